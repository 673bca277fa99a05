/*
 * Turns a comma-separated environment variable into a list of canonical UUIDs, or into one error
 * for the whole list. Loading and the presence test share the same trimmed read, so a value of
 * white space alone counts as absent for both. Nothing is cached: each enabled call reads the
 * environment again.
 */
#include "launchvars/launchvars.h"

#include <fmt/format.h>

#include <cstdlib>
#include <set>

#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"

namespace tamso::launchvars {

namespace {

std::string inheritedValue() {
  const char* raw = std::getenv(std::string(kInheritedEnvVar).c_str());
  return base::text::Trimmed(raw ? raw : "");
}

}  // namespace

base::Result<std::vector<std::string>> LoadInheritedIDs(bool disabled) {
  if (disabled) return std::vector<std::string>{};
  const std::string value = inheritedValue();
  if (value.empty()) return std::vector<std::string>{};
  std::vector<std::string_view> parts;
  std::string_view rest = value;
  for (;;) {
    size_t comma = rest.find(',');
    parts.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Counted before any id is parsed, empty parts included: 50 commas give 51 parts and fail here.
  if (parts.size() > static_cast<size_t>(kMaxInheritedIDs)) {
    return base::Error(fmt::format("{} contains more than {} launch configurations",
                                   kInheritedEnvVar, kMaxInheritedIDs));
  }
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (std::string_view part : parts) {
    auto id = base::CanonicalUUID(base::text::TrimSpace(part));
    if (!id) {
      return base::Error(
          fmt::format("{} contains an invalid launch-configuration ID", kInheritedEnvVar));
    }
    // Compares canonical forms, so one UUID in upper and lower case is a duplicate.
    if (!seen.insert(*id).second) {
      return base::Error(
          fmt::format("{} contains duplicate launch-configuration IDs", kInheritedEnvVar));
    }
    ids.push_back(*id);
  }
  return ids;
}

bool HasInherited(bool disabled) {
  return !disabled && !inheritedValue().empty();
}

}  // namespace tamso::launchvars
