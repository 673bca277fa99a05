// What the files of the `build` family share: the project build, its failure
// stage, the choice of profile and platform and the local build of the
// shared layer (build_start), and the family's own app choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "build/build_progress.h"
#include "cli/command.h"
#include "cmd/build_start/build_continuation.h"
#include "cmd/build_start/local_build.h"
#include "cmd/build_start/profile_recipe_choice.h"
#include "devloop/progress_durations.h"

namespace tamso::api {
class AppsService;
}  // namespace tamso::api

namespace tamso::cmd {

// --- Shared records and rules ---

using devloop::formatBuildProgressDuration;

// The profile and platform: cmd/build_start/profile_recipe_choice.h.

// --- Local build ---

// The app choice of a local build without a configured app: the picker, then
// the offer to save the app into the recipe.
base::Result<std::string> selectOrCreateBuildApp(cli::Command& cmd, const api::AppsService& apps,
                                                 const projectBuildInvocation& inv);

// The app listing of the platform, set between a sentence's single quotes.
std::string buildAppListCommand(std::string_view platform);

}  // namespace tamso::cmd
