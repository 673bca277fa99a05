// The build-before-run of `test run` and `workflow run`: the project build
// that --build resolves and runs, done by the build family.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "config/normalize.h"

namespace tamso::api {
struct UploadBuildResponse;
}  // namespace tamso::api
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

// The build-before-run entry points of `test run` and `workflow run`.
base::Result<projectBuildInvocation> resolveBuildContinuation(const cli::Command& cmd,
                                                              const std::string& working_directory,
                                                              const std::string& profile,
                                                              const std::string& platform,
                                                              bool quiet);
base::Result<localBuildResult> runBuildContinuation(cli::Command& cmd,
                                                    const projectBuildInvocation& inv,
                                                    const std::string& token, bool quiet);

}  // namespace tamso::cmd
