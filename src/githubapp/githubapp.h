// The service's GitHub App as the github commands see it: the repositories
// request's failures as one sentence, the wait for an installation, and the
// review status of a project's published copy.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/shown_command.h"

namespace tamso::base {
class Clock;
}
namespace tamso::api {
struct GithubRepositoriesResponse;
struct ProjectConfigurationReadResponse;
}  // namespace tamso::api

namespace tamso::githubapp {

inline constexpr std::chrono::seconds githubConnectPollInterval{3};
inline constexpr std::chrono::seconds githubConnectPollTimeout{180};

// A failed repositories request as one sentence ending with the retry; only
// the text is kept.
base::Error actionableGithubStatusError(const base::Error& err,
                                        const base::ShownCommand& retry_command);

// The error that ends the wait for a polling failure (a refusal of 400-499
// other than 408 and 429), or none to poll again.
std::optional<base::Error> terminalGithubInstallationPollingError(const base::Error& err);

using repositoriesRequest =
    std::function<base::Result<api::GithubRepositoriesResponse>(const base::Context& ctx)>;

// Polls every interval (the first request one interval after the start) until
// an answer is connected, a refusal ends the wait, the context ends, or a
// request returns after the deadline.
base::Result<api::GithubRepositoriesResponse> waitForGithubInstallation(
    const base::Context& ctx, const repositoriesRequest& request, base::Clock& clock,
    base::Duration interval = githubConnectPollInterval,
    base::Duration timeout = githubConnectPollTimeout);

// "not_published", "not_configured", "enabled", "disabled" or "invalid", and
// the copy's authority (empty without a copy).
struct githubProjectStatus {
  std::string status;
  std::string authority;
};
githubProjectStatus githubProjectStatusFromRead(const api::ProjectConfigurationReadResponse* read);

// Whether the answer lists owner/repository (both compared ignoring case);
// false without an answer.
bool githubRepositoryAvailable(const api::GithubRepositoriesResponse* answer,
                               std::string_view owner, std::string_view repository);

}  // namespace tamso::githubapp
