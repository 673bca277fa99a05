// The recipe run on this machine and its artifact uploaded: the local build
// of `tamso build --local`, the build-before-run of `test run` and `workflow
// run`, and the dev loops' dev-client build.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "build/build_progress.h"
#include "cmd/build_start/build_continuation.h"

namespace tamso::api {
struct Families;
}  // namespace tamso::api
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// The stage a build is in: build/build_progress.h.
using build::buildProgress;
using build::markFailureStage;

// What `tamso build --local` adds to the recipe: more secret names and the
// version of the upload (generated when empty).
struct localBuildOverrides {
  std::vector<std::string> secrets;
  std::string version;
};

// The recipe run on this machine and its artifact uploaded through the
// command's families; without an app in the recipe the services'
// selectOrCreateBuildAppForInvocation picks one.
base::Result<localBuildResult> performLocalBuild(cli::Command& cmd,
                                                 const projectBuildInvocation& inv,
                                                 const api::Families& families, bool quiet,
                                                 bool interactive, bool make_current,
                                                 buildProgress* progress,
                                                 const localBuildOverrides& overrides = {});
// performLocalBuild with the command's context cancelled by Ctrl-C or
// SIGTERM: the build commands' process tree is then killed and the build
// fails with the interrupted-command error (exit status 130).
base::Result<localBuildResult> performInterruptibleLocalBuild(
    cli::Command& cmd, const projectBuildInvocation& inv, const api::Families& families, bool quiet,
    bool interactive, bool make_current, const localBuildOverrides& overrides,
    buildProgress* progress);
base::Error missingNonInteractiveBuildAppError(const projectBuildInvocation& inv);

}  // namespace tamso::cmd
