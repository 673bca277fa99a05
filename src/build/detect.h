// Build-system detection for a local app project: which mobile build system a
// directory uses and, per platform stream ("ios", "android"), the build
// command to propose and the artifact path or glob it leaves behind. It only
// looks at the file system: no tool runs, nothing is cached, nothing fails.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::build {

enum class BuildSystem : int {
  SystemUnknown = 0,
  SystemExpo = 1,
  SystemReactNative = 2,
  SystemFlutter = 3,
  SystemXcode = 4,
  SystemGradle = 5,
  SystemSwift = 6,
  SystemBazel = 7,
  SystemKMP = 8,
};

// The display name ("Gradle (Android)", ...); "Unknown" for any other value.
std::string String(BuildSystem system);
// True for the systems whose apps are rebuilt and reinstalled rather than
// hot-reloaded (Flutter through Kotlin Multiplatform).
bool IsRebuildOnly(BuildSystem system);
// The inverse of String, lenient about case, surrounding white space and, for
// Expo and React Native, anything after the name.
BuildSystem ParseBuildSystem(std::string_view text);

// One proposed platform stream. A placeholder stream has empty Command and
// Output and says why in IncompleteReason.
struct BuildPlatform {
  std::string Command;  // run through the shell in the project directory
  std::string Output;   // relative to the project directory
  std::string IncompleteReason;

  bool operator==(const BuildPlatform&) const = default;
};

struct DetectedBuild {
  BuildSystem System = BuildSystem::SystemUnknown;
  // The default stream's command and artifact; empty when no stream has one.
  std::string Command;
  std::string Output;
  // The default stream's key, set only by the single-platform systems.
  std::string Platform;
  // Streams under "ios" and "android"; absent for an unknown directory.
  std::optional<std::map<std::string, BuildPlatform>> Platforms;

  bool operator==(const DetectedBuild&) const = default;
};

// Detects the build system of the project directory. The error is always
// empty: a directory that matches nothing, or does not exist, is unknown.
base::Result<DetectedBuild> Detect(const std::string& dir);

// Whether the path exists and is a directory (following links); false when
// its status cannot be read.
bool DirExists(const std::string& path);

}  // namespace tamso::build
