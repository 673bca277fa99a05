// The first build of an Expo project's dev streams: which streams are
// ready, the best stream per mobile platform and for the host, the choice of
// one, both or existing artifacts, and the build passes through the batch
// with a retry of the failed streams.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "build/expo_dev_client.h"
#include "firstbuild/first_build.h"

namespace tamso::firstbuild {

// The best dev-stream key for "ios" or "android" (ios-dev before
// ios-development before other dev keys before plain ios); empty when none.
std::string bestExpoDevPlatformForMobile(const std::vector<std::string>& keys,
                                         std::string_view platform);

// The one key to build by default on the host: the best key of its preferred
// platform (iOS on "darwin"), else of the other, else the smallest key.
std::vector<std::string> defaultExpoDevBuildTargetsForHost(const std::vector<std::string>& keys,
                                                           std::string_view hostOS);

// After a build pass whose first key is `built.front()`, names the best
// eligible key of the other mobile platform, unless that key was built too.
void printExpoDeferredDevBuildHint(const std::vector<std::string>& eligible,
                                   const std::vector<std::string>& built, progress::Sink& out);

// What the Expo flow needs of the init run beyond the shared environment.
struct expoFirstBuildSteps {
  // The build system name the draft was detected as.
  std::string buildSystem;
  // The EAS tool build commands are normalised to.
  easTool tool;
  // Writes the configuration with the recipes as they are now.
  std::function<base::Status()> persist;
  // Checks the dev-client scheme and gives the record every upload carries;
  // none (having printed why) stops the flow.
  std::function<std::optional<build::expoDevClientBuildMetadata>()> ensureScheme;
  // The EAS sign-in check; false when the build must not go ahead.
  std::function<bool()> ensureEASAuth;
  buildBatchOptions batch;
};

// The flow over the dev-stream keys (sorted). Returns false when the section
// must end (a failed configuration write).
bool wizardFirstBuildExpo(const firstBuildEnv& env, streamRecipes& recipes,
                          const std::vector<std::string>& keys, firstBuildOutcome& outcome,
                          const expoFirstBuildSteps& steps);

}  // namespace tamso::firstbuild
