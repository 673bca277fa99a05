// The builds other families start: the build-before-run of `test run` and
// `workflow run` (the project build that --build resolves and runs) and the
// dev loops' dev-client build, done by the build family.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "config/normalize.h"

namespace tamso::api {
struct Families;
struct UploadBuildResponse;
}  // namespace tamso::api
namespace tamso::build {
struct buildProgress;
}  // namespace tamso::build
namespace tamso::cli {
class Command;
}  // namespace tamso::cli

namespace tamso::cmd {

// One resolved project build: a recipe of the project configuration for one
// profile and platform, with what a later compare-and-swap rewrite needs.
struct projectBuildInvocation {
  std::string ProjectRoot;
  std::string WorktreeRoot;
  std::string ConfigPath;
  std::string OriginalConfigBytes;
  std::string Profile;
  std::string Platform;
  std::string AppID;
  config::EffectiveBuildRecipe Recipe;
  std::string BuildDefinitionHash;
  std::string SelectionSource;
};

struct localBuildResult {
  projectBuildInvocation Invocation;
  std::string ArtifactPath;
  base::Duration Duration{0};
  std::shared_ptr<api::UploadBuildResponse> Upload;
};

// The build-before-run entry points of `test run` and `workflow run`; the
// build goes through the families the run goes through.
base::Result<projectBuildInvocation> resolveBuildContinuation(const cli::Command& cmd,
                                                              const std::string& working_directory,
                                                              const std::string& profile,
                                                              const std::string& platform,
                                                              bool quiet);
base::Result<localBuildResult> runBuildContinuation(cli::Command& cmd,
                                                    const projectBuildInvocation& inv,
                                                    const api::Families& families, bool quiet);
// The dev loops' build of a dev client: the recipe run on this machine (not
// quiet), its artifact uploaded and made current; progress records the stage
// a failure stopped at. It goes through the families of the loop.
base::Result<localBuildResult> runDevClientBuild(cli::Command& cmd,
                                                 const projectBuildInvocation& inv,
                                                 const api::Families& families, bool interactive,
                                                 build::buildProgress* progress);

}  // namespace tamso::cmd
