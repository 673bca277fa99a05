/*
 * Words failures of the GitHub repositories request as one sentence of advice, polls that request
 * until an installation is connected, and reads review status and repository access out of service
 * answers. waitForGithubInstallation hands each failed poll to
 * terminalGithubInstallationPollingError, which either ends the wait with a sentence from
 * actionableGithubStatusError or returns nothing so that polling goes on. The two functions at the
 * end only read answers already fetched and accept a null one.
 */
#include "githubapp/githubapp.h"

#include <fmt/format.h>

#include "api/errors.h"
#include "api/integrations.h"
#include "api/projects.h"
#include "base/clock.h"
#include "base/shown_command.h"
#include "base/text.h"

namespace tamso::githubapp {

base::Error actionableGithubStatusError(const base::Error& err,
                                        const base::ShownCommand& retry_command) {
  const std::string retry = base::ShellCommandInText(retry_command, '\'');
  const api::APIError* api_err = api::AsAPIError(err);
  // An error that is no API error gets status 0, so it passes the status tests and reaches the
  // last return, which keeps its own text.
  const int status = api_err != nullptr ? api_err->StatusCode : 0;
  // Tested before the statuses, or a rejected key arriving with a 401 would be answered with
  // advice to log in again.
  if (api::IsVariableKeyRejected(err)) return base::Error(api::RejectedVariableKeyRetry(retry));
  if (status == 401) {
    return base::Error(fmt::format(
        "Tamso authentication is no longer valid; run 'tamso auth login', then retry {}", retry));
  }
  if (status == 403) {
    return base::Error(
        fmt::format("the active Tamso account cannot access GitHub integration status; run 'tamso "
                    "auth status' to verify the account and organization, then retry {}",
                    retry));
  }
  if (status >= 400 && status <= 499) {
    return base::Error(fmt::format(
        "Tamso rejected the GitHub installation status request; run 'tamso auth status' to verify "
        "the active account and organization, then retry {}; run 'tamso doctor' if it still "
        "fails",
        retry));
  }
  return base::Error(fmt::format(
      "could not fetch GitHub status: {}; retry {}, then run 'tamso doctor' if it still fails",
      err.text(), retry));
}

std::optional<base::Error> terminalGithubInstallationPollingError(const base::Error& err) {
  const api::APIError* api_err = api::AsAPIError(err);
  if (api_err == nullptr) return std::nullopt;
  const int status = api_err->StatusCode;
  // 408 (request timeout) and 429 (too many requests) can pass by themselves. So a 404 ends the
  // wait, while a 429 or a 503 is polled again.
  if (status >= 400 && status <= 499 && status != 408 && status != 429)
    return actionableGithubStatusError(err, "tamso github connect");
  return std::nullopt;
}

base::Result<api::GithubRepositoriesResponse> waitForGithubInstallation(
    const base::Context& ctx, const repositoriesRequest& request, base::Clock& clock,
    base::Duration interval, base::Duration timeout) {
  const base::SteadyTime start = clock.Steady();
  const base::SteadyTime deadline = start + timeout;
  base::SteadyTime next_tick = start + interval;
  for (;;) {
    const base::SteadyTime now = clock.Steady();
    // When the last request outlasted its tick there is no sleep to notice an ended context, so
    // the other branch checks it.
    if (next_tick > now) {
      if (auto slept = clock.Sleep(ctx, next_tick - now); !slept.ok()) return slept.error();
    } else if (ctx.Done()) {
      return *ctx.Err();
    }
    // Ticks missed while a request ran are delivered once.
    const base::SteadyTime woke = clock.Steady();
    // With a 3 s interval, a request sent at 3 s that returns at 10 s is followed by another at
    // once, and next_tick moves from 6 to 12. The interval must be positive, or this loop never
    // ends.
    while (next_tick <= woke)
      next_tick += interval;

    auto answer = request(ctx);
    if (answer.ok() && api::IsConnected(&*answer)) return std::move(*answer);
    if (!answer.ok()) {
      if (auto terminal = terminalGithubInstallationPollingError(answer.error())) return *terminal;
    }
    // Checked after the answer, so a connected answer counts even when it arrives past the
    // deadline.
    if (clock.Steady() > deadline) {
      return base::Error(
          "timed out waiting for the GitHub App install; finish it in the browser, then run "
          "'tamso github status'");
    }
  }
}

githubProjectStatus githubProjectStatusFromRead(const api::ProjectConfigurationReadResponse* read) {
  if (read == nullptr || read->state == "absent") return {"not_published", ""};
  if (read->state == "present" && read->resource) {
    const api::ProjectConfigurationResource& resource = *read->resource;
    const auto& review = resource.configuration.pr_review;
    std::string status = "not_configured";
    // An unset flag counts as enabled; only an explicit false gives "disabled".
    if (review) status = (!review->enabled || *review->enabled) ? "enabled" : "disabled";
    return {status, resource.authority.value};
  }
  // Reached for an unknown state and for "present" without a resource.
  return {"invalid", ""};
}

bool githubRepositoryAvailable(const api::GithubRepositoriesResponse* answer,
                               std::string_view owner, std::string_view repository) {
  if (answer == nullptr) return false;
  for (const auto& entry : answer->repositories) {
    if (base::text::EqualFold(entry.owner, owner) && base::text::EqualFold(entry.repo, repository))
      return true;
  }
  return false;
}

}  // namespace tamso::githubapp
