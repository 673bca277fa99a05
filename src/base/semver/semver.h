// Semantic versions (Semantic Versioning 2.0.0): strict parsing and
// precedence.
//
//   auto v = semver::Parse("1.2.3-beta.1+build.5");   // std::optional<Version>
//   semver::Compare(*a, *b) < 0                         // a has lower precedence
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::base::semver {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  // Dot-separated identifiers after "-"; empty for a release.
  std::vector<std::string> prerelease;
  // Dot-separated identifiers after "+"; never part of precedence.
  std::vector<std::string> build;

  bool operator==(const Version&) const = default;
};

// Parses text as a strict semantic version: three dot-separated numbers
// without leading zeros, then an optional pre-release ("-" and identifiers of
// ASCII letters, digits and hyphens, numeric ones without leading zeros) and
// optional build metadata ("+" and such identifiers, leading zeros allowed).
// No leading "v", no blanks. Nothing when text is not of that form or a
// number does not fit 64 bits.
std::optional<Version> Parse(std::string_view text);

// Precedence: -1 when a is lower, 0 when equal, 1 when higher. Build metadata
// is ignored; a pre-release is lower than its release; pre-release
// identifiers compare numerically when both are numeric, numeric below
// alphanumeric, alphanumeric in ASCII order, and a longer list wins a tie.
int Compare(const Version& a, const Version& b);

// text without one leading "v".
std::string_view TrimV(std::string_view text);

}  // namespace tamso::base::semver
