/*
 * Checks the URL scheme of an Expo dev client and records it in build metadata. The rules sit in
 * validate, and both the factory and attachTo go through it: the factory trims the scheme first,
 * and attachTo checks again because the fields are public and can be set directly. The scheme is
 * stored without its prefix, with the flag beside it.
 */
#include "build/expo_dev_client.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/gotext.h"
#include "base/json/value.h"
#include "base/text.h"
#include "base/trimmed.h"

namespace tamso::build {

namespace {

constexpr size_t kMaxSchemeBytes = 128;

bool asciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The next UTF-8 character of text at i (advancing i), as its bytes.
std::string nextCharacter(std::string_view text, size_t& i) {
  // The lead byte gives the length, so 0xE2 means 3 bytes. A stray continuation byte counts as
  // one, and a character cut off by the end of the text yields what is left.
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t len = 1;
  if (c >= 0xF0) {
    len = 4;
  } else if (c >= 0xE0) {
    len = 3;
  } else if (c >= 0xC0) {
    len = 2;
  }
  len = std::min(len, text.size() - i);
  std::string out(text.substr(i, len));
  i += len;
  return out;
}

}  // namespace

base::Status expoDevClientBuildMetadata::validate() const {
  std::string scheme(base::text::TrimSpace(Scheme));
  if (scheme.empty()) {
    return base::Error(
        "Expo config must resolve expo.scheme or expo.slug before creating a dev build");
  }
  // The limit applies to the prefixed form: exp+ takes 4 of the 128 bytes, leaving 124 for the
  // scheme.
  std::string effective = UseExpPrefix ? "exp+" + scheme : scheme;
  if (effective.size() > kMaxSchemeBytes) {
    return base::Error(fmt::format("Expo dev-client URL scheme exceeds {} bytes", kMaxSchemeBytes));
  }
  if (!asciiLetter(static_cast<unsigned char>(scheme[0]))) {
    return base::Error("Expo dev-client URL scheme must start with an ASCII letter");
  }
  size_t i = 1;
  while (i < scheme.size()) {
    unsigned char c = static_cast<unsigned char>(scheme[i]);
    if (c < 0x80 &&
        (asciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      ++i;
      continue;
    }
    // Takes the whole character, so the message does not quote half of a multi-byte one.
    std::string ch = nextCharacter(scheme, i);
    return base::Error(
        fmt::format("Expo dev-client URL scheme contains unsupported character '{}'", ch));
  }
  return base::Ok();
}

base::Result<expoDevClientBuildMetadata> newExpoDevClientBuildMetadata(std::string_view scheme,
                                                                       bool use_exp_prefix) {
  expoDevClientBuildMetadata m{base::text::Trimmed(scheme), use_exp_prefix};
  TAMSO_TRY(m.validate());
  return m;
}

base::Status expoDevClientBuildMetadata::attachTo(base::json::Object* metadata) const {
  if (!metadata) return base::Error("build metadata map is required");
  TAMSO_TRY(validate());
  base::json::Value artifact = base::json::Value::object();
  auto it = metadata->find("artifact_metadata");
  if (it != metadata->end() && !it->second.is_null()) {
    if (!it->second.is_object()) {
      return base::Error(
          fmt::format("build metadata {} must be an object", base::Quote("artifact_metadata")));
    }
    // Edits a copy; the map is written after the last check, so a failure leaves it unchanged.
    artifact = it->second;
  }
  artifact["expo_dev_client"] = {{"scheme", base::text::Trimmed(Scheme)},
                                 {"use_exp_prefix", UseExpPrefix}};
  (*metadata)["artifact_metadata"] = std::move(artifact);
  return base::Ok();
}

}  // namespace tamso::build
