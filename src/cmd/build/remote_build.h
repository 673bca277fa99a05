// Cloud builds: the command-line overrides of a recipe and the trigger of a
// build job. The recipe's conversion into the service's build configuration
// is in build/remote_build_config.h, the source packaging in
// build/remote_build_source.h, the wait for a job in cmd/remote_build/remote_build_wait.h
// and its JSON result in cmd/build/remote_build_poll.h.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "build/remote_build_config.h"
#include "config/normalize.h"

namespace tamso::api {
struct Families;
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

// The recipe of a cloud build as the service takes it: build/remote_build_config.h.
using build::normalizeRemoteGitSource;
using build::remoteBuildConfigFromResolved;
using build::remoteBuildPlatformConfig;
using build::remoteBuildUsesGitSource;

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

// --- Trigger ---

// The cloud build through the command's families, which it keeps while it
// runs.
base::Status runRemoteBuildWithOptions(cli::Command& cmd,
                                       std::shared_ptr<const api::Families> families,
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
