// The recipe of a cloud build as the service takes it: one platform's cloud
// build settings and their conversion into the build configuration of the
// trigger request (steps, artifacts, source directory), and the rules of a
// repository source.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/build_source.h"

namespace tamso::api {
struct BuildArtifact;
struct BuildConfig;
struct BuildStep;
}  // namespace tamso::api
namespace tamso::base {
struct UUID;
}
// Complete where a platform record is made or copied (config/build_steps.h,
// config/authored_config.h, config/normalize.h).
namespace tamso::config {
struct BuildCache;
struct BuildStepItem;
struct EffectiveBuildRecipe;
}  // namespace tamso::config

namespace tamso::build {

// One platform's cloud build settings.
struct remoteBuildPlatformConfig {
  std::string Platform;
  std::string PlatformKey;
  // Used only when Commands is empty.
  std::string Command;
  std::vector<config::BuildStepItem> Commands;
  // Used only when SetupCommands is empty.
  std::string Setup;
  std::vector<config::BuildStepItem> SetupCommands;
  std::string Output;
  std::string Image;
  // Written into plain build command lines.
  std::string Scheme;
  std::string AppID;
  config::BuildSource Source;
  // The directory inside the uploaded source where the build runs.
  std::string SourceSubdir;
  std::optional<std::map<std::string, std::string>> Env;
  std::vector<std::string> Secrets;
  std::vector<config::BuildCache> Caches;
  std::string Framework;
  std::optional<int64_t> TimeoutSeconds;
};

// The platform record of a resolved recipe; its source directory is left to
// the caller.
remoteBuildPlatformConfig remoteBuildPlatformConfigFromRecipe(
    const std::string& platform, const std::string& app_id,
    const config::EffectiveBuildRecipe& recipe);
base::Result<api::BuildConfig> remoteBuildConfigFromResolved(const base::UUID& app_id,
                                                             const remoteBuildPlatformConfig& cfg);
std::vector<config::BuildStepItem> remoteBuildSetupCommands(const remoteBuildPlatformConfig& cfg);
std::vector<config::BuildStepItem> remoteBuildCommands(const remoteBuildPlatformConfig& cfg);
base::Result<std::vector<api::BuildStep>> remoteBuildStepsFromCommands(
    const std::vector<config::BuildStepItem>& setup,
    const std::vector<config::BuildStepItem>& build);
base::Result<std::vector<api::BuildStep>> remoteBuildStepsFromItems(
    const std::string& phase, const std::vector<config::BuildStepItem>& items);
std::vector<api::BuildArtifact> remoteBuildArtifacts(const std::string& artifact_type,
                                                     const std::string& output);

// A repository source: type "git" in any case and a non-blank address.
bool remoteBuildUsesGitSource(const config::BuildSource& source);
config::BuildSource normalizeRemoteGitSource(const config::BuildSource& source);

}  // namespace tamso::build
