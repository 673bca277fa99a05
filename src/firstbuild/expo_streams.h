// Expo build streams: the platform-key rules every first-build flow shares,
// the default EAS streams of an Expo project, the normalising of hand-written
// EAS build commands, and the check that each iOS stream's eas.json profile
// builds for the simulator (switching profiles or adding "tamso-build").
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build/detect.h"
#include "firstbuild/eas_auth.h"
#include "firstbuild/wizard_io.h"

namespace tamso::projectinit {
struct initBuildRecipeDraft;
}

namespace tamso::firstbuild {

// The draft build recipes by platform key (projectinit/draft.h declares the
// recipe); the engines read and change them
// in place.
using streamRecipes = std::map<std::string, projectinit::initBuildRecipeDraft>;

// The keys by stream rank (ios, android, ios-dev, ... anything else), equal
// ranks in byte order.
std::vector<std::string> orderedExpoPlatformKeys(const std::vector<std::string>& keys);

// The command with its EAS build invocation replaced by the tool's
// ("npx eas-cli build", "npx eas build", "eas build" or the unpinned
// "npx --yes eas-cli build"), and whether it changed. Other build systems and
// commands that already use the project's tool or a pinned one are left
// alone. The caller asks before it stores a changed user command.
struct normalizedCommand {
  std::string command;
  bool changed = false;
};
normalizedCommand normalizeExpoBuildCommand(std::string_view buildSystem, std::string_view command,
                                            const easTool& tool);

// The normalised primary command of a recipe, offered to the user first:
// the new command when they agreed, nothing when it is unchanged, declined
// or the prompt failed (no terminal).
std::optional<std::string> confirmNormalizedExpoBuildCommand(
    std::string_view buildSystem, const std::string& key,
    const projectinit::initBuildRecipeDraft& recipe, const easTool& tool, progress::Sink& out,
    const wizardPrompts& prompts);

// The two default streams "ios" and "android" with the tool's build
// commands; the iOS profile is eas.json's development simulator profile, or
// "development".
streamRecipes defaultExpoBuildPlatforms(const std::string& projectDir, const easTool& tool);

// The streams an Expo draft takes: the defaults when its keys are only
// "ios" and "android" (or there are none), nothing for custom streams or
// another build system.
struct expoStreamDefaults {
  streamRecipes Recipes;
  std::string DefaultCommand;
  std::string DefaultOutput;
};
std::optional<expoStreamDefaults> configureExpoBuildStreams(build::BuildSystem system,
                                                            const streamRecipes& recipes,
                                                            const std::string& projectDir,
                                                            const easTool& tool);

// Checks every iOS stream's --profile against eas.json and, after asking,
// switches it to a simulator profile, or adds "tamso-build" to eas.json when
// there is none. Returns the keys whose recipes changed.
std::vector<std::string> validateAndFixEASProfiles(build::BuildSystem system,
                                                   streamRecipes& recipes,
                                                   const std::string& projectDir,
                                                   progress::Sink& out,
                                                   const wizardPrompts& prompts);

// An app to create for one Expo stream.
struct pendingApp {
  std::string key;
  std::string platform;  // "ios" or "android"
  std::string appName;   // "<project>-<key>"
};

// What creating the stream apps needs of the init flow.
struct expoAppSteps {
  // The id of the app with that name and platform: found, created or linked.
  std::function<base::Result<std::string>(const std::string& appName, const std::string& platform)>
      ensureNamedApp;
  // Writes the configuration with the recipes as they are now.
  std::function<base::Status()> persist;
};

// One service app per Expo stream without an app, after asking; each linked
// id is stored in its recipe and written at once.
void wizardCreateExpoAppStreams(streamRecipes& recipes, const std::string& projectName,
                                progress::Sink& out, const wizardPrompts& prompts,
                                const expoAppSteps& steps);

}  // namespace tamso::firstbuild
