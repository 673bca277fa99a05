// EAS build profiles of an Expo project's "eas.json": which profiles build
// for the iOS simulator, the profile named in an EAS build command, and the
// program's own simulator profile "tamso-build" added to the file in place.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::build {

// The name of the profile that AddTamsoBuildProfile writes.
inline constexpr std::string_view kTamsoBuildProfile = "tamso-build";

struct EASPlatformConfig {
  bool Simulator = false;  // "simulator"
};

struct EASBuildProfile {
  bool DevelopmentClient = false;        // "developmentClient"
  std::string Distribution;              // "distribution"
  std::optional<EASPlatformConfig> IOS;  // "ios"
};

// The parts of eas.json that are read; "extends" is not resolved, so a
// profile that only inherits the simulator setting is not a simulator
// profile.
struct EASConfig {
  std::map<std::string, EASBuildProfile> Build;  // "build"

  bool IsSimulatorProfile(std::string_view name) const;
  // Every simulator profile, in ascending order of names.
  std::vector<std::string> FindSimulatorProfiles() const;
  // "development", else "development-simulator", else the first development
  // client, else the first simulator profile, else empty.
  std::string FindDevSimulatorProfile() const;
  // "preview", else the first simulator profile that is no development
  // client, else the first simulator profile, else empty.
  std::string FindCISimulatorProfile() const;
};

// The verdict on the profile named in one build command.
struct SimulatorValidationResult {
  bool Valid = false;
  std::string ProfileName;
  std::vector<std::string> Alternatives;  // set only when not Valid
  bool NoEASConfig = false;
  bool ProfileNotFound = false;

  bool operator==(const SimulatorValidationResult&) const = default;
};

// The eas.json of dir; nothing (and no error) when the file does not exist.
base::Result<std::optional<EASConfig>> LoadEASConfig(const std::string& dir);
// The configuration that eas.json text holds ("failed to parse eas.json: %w").
base::Result<EASConfig> parseEASConfig(std::string_view text);

// The name after the first "--profile" and white space, or empty.
std::string ExtractProfileFromCommand(std::string_view command);
// Every "--profile <name>" becomes "--profile " and the new name.
std::string ReplaceProfileInCommand(std::string_view command, std::string_view profile);

SimulatorValidationResult ValidateEASSimulatorProfile(const std::optional<EASConfig>& config,
                                                      std::string_view command);

// Sets build."tamso-build" of dir/eas.json to a development-client simulator
// profile extending `extends`, changing no other text of the file. The new
// text replaces the file atomically and keeps its permission bits.
base::Status AddTamsoBuildProfile(const std::string& dir, std::string_view extends);

// Whether a build profile's platform key names iOS (contains "ios").
bool IsIOSPlatformKey(std::string_view key);

}  // namespace tamso::build
