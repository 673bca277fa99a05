// Pull request automation for one project: connect the GitHub App, check the
// repository is granted, complete the pr_review section, let the service
// validate the result, confirm, then rewrite the file and publish, or only
// rewrite it when the default branch owns the service's copy.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/shown_command.h"
#include "githubapp/review_prompts.h"

namespace tamso::api {
struct GithubRepositoriesResponse;
struct ProjectConfigurationValidateResponse;
}  // namespace tamso::api
namespace tamso::config {
struct AuthoredReviewBuild;
struct ProjectContext;
}  // namespace tamso::config

namespace tamso::githubapp {

// Outcomes recorded for telemetry.
inline constexpr char kGithubSetupTelemetryDomain[] = "github_setup";
inline constexpr char kGithubSetupFailed[] = "failed";
inline constexpr char kGithubSetupPublished[] = "published";
inline constexpr char kGithubSetupPreserved[] = "proposal_preserved_for_commit";
inline constexpr char kGithubSetupDeclined[] = "declined";

// Where the flow's lines go.
class githubSetupOutput {
 public:
  virtual ~githubSetupOutput() = default;
  virtual void Blank() = 0;
  virtual void Info(std::string_view line) = 0;
  virtual void Success(std::string_view line) = 0;
  virtual void Dim(std::string_view line) = 0;
  virtual void KeyValue(std::string_view key, std::string_view value) = 0;
};

// What the flow takes of the outside world. The project handed to the
// validation and the publication is the local one with the completed
// configuration; each binds it to the repository itself.
struct githubSetupSteps {
  std::function<bool()> githubSetupInputTTY;
  std::function<base::Result<api::GithubRepositoriesResponse>()> ensureGithubSetupConnected;
  std::function<base::Result<api::ProjectConfigurationValidateResponse>(
      const config::ProjectContext& updated)>
      validateGithubSetupConfig;
  std::function<base::Result<bool>(std::string_view question, bool default_yes)> confirmGithubSetup;
  std::function<base::Status(const config::ProjectContext& updated)> publishGithubSetupConfig;
  // The compare-and-swap rewrite of the configuration file.
  std::function<base::Status(const std::string& config_path, std::string_view replacement,
                             std::string_view expected)>
      replaceGithubSetupConfig;
  std::function<void(std::string_view outcome)> recordGithubSetupOutcome;
  reviewBuildPrompts prompts;
};

struct githubSetupProject {
  // The GitHub owner and repository the project is bound to.
  std::string owner;
  std::string repository;
  // The recovery lines of "config validate" and "config push".
  base::ShownCommand validate_command;
  base::ShownCommand push_command;
};

// Runs the flow; no error after "published", "proposal_preserved_for_commit"
// and "declined".
base::Status runGithubSetupForProject(const config::ProjectContext& local,
                                      const githubSetupProject& project,
                                      const githubSetupSteps& steps, githubSetupOutput& out);

// The name offered for a created app: the project directory's last element,
// "project" when there is none.
std::string githubSetupProjectName(std::string_view project_root);

// The review build's summary line.
void printGithubSetupBuildSummary(const config::AuthoredReviewBuild& build, githubSetupOutput& out);

// Whether the validation answer shows the default branch owning the copy.
bool githubSetupGitManaged(const api::ProjectConfigurationValidateResponse& answer);

}  // namespace tamso::githubapp
