// The integrations family: the code host's repositories and install address.
#pragma once

#include <algorithm>
#include <vector>

#include "api/integrations.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

// Plays back a scripted series of repository answers, picking each by how many such calls the log
// already holds, and gives one fixed answer for the install address.
class FakeIntegrations : public tamso::testing::UnfakedIntegrations, public virtual CallLog {
 public:
  // Answers in order, the last one repeated.
  std::vector<base::Result<api::GithubRepositoriesResponse>> github_repos;
  base::Result<api::GithubInstallURLResponse> github_install = api::GithubInstallURLResponse{};

  base::Result<api::GithubRepositoriesResponse> GetGithubRepositories(
      const base::Context&) const override {
    size_t n = Record("GetGithubRepositories");
    if (github_repos.empty()) return api::GithubRepositoriesResponse{};
    // Record counts this call too, so n is at least 1. With two answers, calls 1, 2 and 3 take
    // indexes 0, 1 and 1. The empty check above keeps the size from being 0, where subtracting 1
    // would wrap.
    return github_repos[std::min(n, github_repos.size()) - 1];
  }
  base::Result<api::GithubInstallURLResponse> GetGithubInstallURL(
      const base::Context&) const override {
    Record("GetGithubInstallURL");
    return github_install;
  }
};

}  // namespace tamso::tui::testing_support
