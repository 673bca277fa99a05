// The Expo dev-client URL scheme a build was made with, as it is checked and
// recorded in the build's upload metadata under
// artifact_metadata.expo_dev_client; hot reload reads it back to open the
// dev client on the device.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::build {

struct expoDevClientBuildMetadata {
  std::string Scheme;  // trimmed, without the "exp+" prefix
  bool UseExpPrefix = false;

  base::Status validate() const;
  // Sets artifact_metadata.expo_dev_client in the map, keeping the other
  // entries of artifact_metadata.
  base::Status attachTo(base::json::Object* metadata) const;
};

// The record with the scheme trimmed, or the validation error.
base::Result<expoDevClientBuildMetadata> newExpoDevClientBuildMetadata(std::string_view scheme,
                                                                       bool use_exp_prefix);

}  // namespace tamso::build
