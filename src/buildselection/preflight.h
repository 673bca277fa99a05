// Whether an uploaded build can take part in hot reload, judged from its
// metadata, with the commands that would make one that can and warnings
// about its age and package name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json/value.h"

namespace tamso::buildselection {

enum class Compatibility : int {
  CompatibleYes = 0,
  CompatibleNo = 1,
  CompatibleUnknown = 2,
};

// A build this many days old or older is stale.
inline constexpr int staleThresholdDays = 14;

struct PreflightResult {
  std::string Class;  // "Debug", "Dev Client", "Release" or "Unknown"
  Compatibility Compatible = Compatibility::CompatibleUnknown;
  std::string Reason;                    // empty for compatible builds
  std::vector<std::string> FixCommands;  // only for CompatibleNo
  std::vector<std::string> Warnings;     // age, then package name

  bool operator==(const PreflightResult&) const = default;
};

// Classifies a build from its metadata ("build_command", "built_at",
// "package_name", "package_id"). provider is the hot reload provider
// ("expo", "react-native" or another); platformKey the build profile's
// platform key (may be empty).
PreflightResult ClassifyBuild(const base::json::Object& metadata, std::string_view provider,
                              std::string_view platformKey,
                              const base::Clock& clock = base::RealClock());

}  // namespace tamso::buildselection
