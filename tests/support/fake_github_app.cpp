/*
 * Answers the repository listing and the install address of a GitHub App, turning from not
 * installed to installed by counting the listing requests that reach it.
 */
#include "support/fake_github_app.h"

#include <nlohmann/json.hpp>

namespace tamso::harness {

using nlohmann::json;

FakeGithubApp::FakeGithubApp(FakeService& svc, std::string api_key) {
  svc.On(
      "GET", "/api/v1/integrations/github/repositories",
      Authorized(api_key, [this](const RecordedRequest&) {
        std::lock_guard<std::mutex> lock(mu_);
        // Counted before the comparison: after ConnectAfter(2), request 1 sees no installation and
        // request 2 does. The count runs from construction, not from the ConnectAfter call.
        ++requests_;
        const bool installed = connect_after_ > 0 && requests_ >= connect_after_;
        json repositories = json::array();
        // Granted repositories are listed whether or not the app counts as installed.
        for (const auto& [owner, repo] : granted_)
          repositories.push_back({{"owner", owner}, {"repo", repo}, {"installation_id", 7}});
        json body = {{"repositories", repositories}, {"has_access", installed && !without_access_}};
        if (installed) {
          body["installation"] = {{"id", "inst-1"}, {"installation_id", 7}, {"status", "active"}};
        } else {
          // The member is present as null rather than left out.
          body["installation"] = nullptr;
        }
        return Reply::Json(body);
      }));
  svc.On("GET", "/api/v1/integrations/github/install-url",
         Authorized(api_key, [](const RecordedRequest&) {
           return Reply::Json({{"install_url", kInstallURL}, {"state_token", "state"}});
         }));
}

void FakeGithubApp::ConnectAfter(int requests) {
  std::lock_guard<std::mutex> lock(mu_);
  connect_after_ = requests;
}

void FakeGithubApp::InstallWithoutAccess() {
  std::lock_guard<std::mutex> lock(mu_);
  connect_after_ = 1;
  // Nothing resets this flag, so a later ConnectAfter moves the installation but access stays
  // denied.
  without_access_ = true;
}

void FakeGithubApp::Grant(std::string owner, std::string repository) {
  std::lock_guard<std::mutex> lock(mu_);
  granted_.emplace_back(std::move(owner), std::move(repository));
}

int FakeGithubApp::RepositoryRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

}  // namespace tamso::harness
