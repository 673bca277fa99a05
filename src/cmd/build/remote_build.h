// Cloud builds: one platform's cloud build settings, their conversion into
// the service's build configuration, and the trigger of a build job. The
// remote dev loop builds on the same conversions; the source packaging is
// in build/remote_build_source.h, the wait for a job and its JSON result in
// remote_build_poll.h.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/build_source.h"
#include "config/build_steps.h"
#include "config/normalize.h"

namespace tamso::api {
class Client;
struct BuildArtifact;
struct BuildConfig;
struct BuildStep;
struct RemoteBuildRequest;
struct RemoteBuildStatusResponse;
struct RemoteBuildLogEvent;
}  // namespace tamso::api
namespace tamso::base {
class Context;
struct UUID;
}  // namespace tamso::base
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

struct projectBuildInvocation;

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

// What a caller asks of runRemoteBuildWithOptions.
struct remoteBuildOptions {
  std::string Profile;
  std::string ProjectRoot;
  std::string WorktreeRoot;
  const remoteBuildPlatformConfig* Resolved = nullptr;
  std::string Platform;  // not read: the recipe's platform is used
  std::string AppID;     // not read: the recipe's app is used
  std::string Version;
  std::string Image;
  std::map<std::string, std::string> Env;
  std::vector<std::string> Secrets;
  bool SetCurrent = false;
  bool Clean = false;
  bool JSON = false;
  bool Wait = false;
  bool IncludeDirty = false;
  bool CommittedOnly = false;
  bool LegacyUpload = false;
  std::optional<int64_t> TimeoutSeconds;
  std::string BuildDefinitionHash;
  std::function<void(const std::string& stage)> SetFailureStage;
};

// --- Configuration ---

// The effective recipe with the command-line overrides and its build
// definition hash.
base::Result<std::pair<config::EffectiveBuildRecipe, std::string>> applyRemoteBuildOverrides(
    const config::EffectiveBuildRecipe& recipe,
    const std::optional<std::map<std::string, std::string>>& env_overrides,
    const std::vector<std::string>& secrets, const std::string& image_override,
    std::optional<int64_t> timeout_override, bool disable_caches);
remoteBuildPlatformConfig remoteBuildPlatformConfigFromProject(const projectBuildInvocation& inv);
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

// --- Trigger ---

base::Status runRemoteBuildWithOptions(cli::Command& cmd, const std::string& api_key,
                                       const remoteBuildOptions& opts);
base::Result<api::RemoteBuildRequest> newRemoteBuildTriggerRequest(
    const std::string& source_json, const base::UUID& app_id,
    const remoteBuildPlatformConfig& recipe, const remoteBuildOptions& opts);
// "<web app>/apps/<app>/builds/<job>#logs".
std::string remoteBuildDashboardURL(bool dev_mode, const std::string& app_id,
                                    const std::string& job_id);
// "Build started" with the dashboard link.
void printRemoteBuildStarted(bool dev_mode, const std::string& app_id, const std::string& job_id);
// The follow and cancel commands of a queued job.
void printRemoteBuildQueuedNextSteps(const std::string& job_id);

}  // namespace tamso::cmd
