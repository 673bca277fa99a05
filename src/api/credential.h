// The key a client sends and where it came from. The origin decides what a
// refusal of the key advises: signing in again replaces a stored key, but not
// one the environment hands in.
#pragma once

#include <cstdint>
#include <string>

namespace tamso::api {

enum class KeyOrigin : uint8_t {
  // The credential store, the cloud runtime context, or no key at all.
  kStored,
  // TAMSO_API_KEY.
  kEnvironment,
};

struct Credential {
  // What goes after "Bearer "; "" for none.
  std::string key;
  KeyOrigin origin = KeyOrigin::kStored;
};

}  // namespace tamso::api
