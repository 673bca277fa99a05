// What the `build` command family offers the other commands: one resolved
// project build and its failure stage, the choice of profile and platform,
// the local build and upload of the dev loop, the build-before-run entry
// points of the run commands and the rendering of remote build logs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/upload_build.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"
#include "build/build_progress.h"
#include "build/expo_dev_client.h"
#include "cli/command.h"
#include "cmd/build_continuation.h"
#include "cmd/profile_recipe_choice.h"
#include "cmd/remote_build_log.h"
#include "config/normalize.h"
#include "config/project_context.h"
#include "config/selection.h"
#include "devloop/progress_durations.h"

namespace tamso::api {
class AppsService;
struct RemoteBuildLogEvent;
}  // namespace tamso::api
namespace tamso::config {
struct ProviderConfig;
}

namespace tamso::cmd {

// --- Shared records and rules ---

// The stage a build is in: build/build_progress.h.
using build::buildProgress;
using build::markFailureStage;

using devloop::formatBuildProgressDuration;

// The profile and platform: cmd/profile_recipe_choice.h.

// --- Local build ---

// What `tamso build --local` adds to the recipe: more secret names and the
// version of the upload (generated when empty).
struct localBuildOverrides {
  std::vector<std::string> secrets;
  std::string version;
};

// The recipe run on this machine and its artifact uploaded; without an app
// in the recipe the services' selectOrCreateBuildAppForInvocation picks one.
base::Result<localBuildResult> performLocalBuild(cli::Command& cmd,
                                                 const projectBuildInvocation& inv,
                                                 const std::string& token, bool quiet,
                                                 bool interactive, bool make_current,
                                                 buildProgress* progress,
                                                 const localBuildOverrides& overrides = {});

// The app choice of a local build without a configured app: the picker, then
// the offer to save the app into the recipe.
base::Result<std::string> selectOrCreateBuildApp(cli::Command& cmd, const api::AppsService& apps,
                                                 const projectBuildInvocation& inv);

}  // namespace tamso::cmd
