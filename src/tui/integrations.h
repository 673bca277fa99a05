// The GitHub integration screen: whether the organisation has connected the
// service's GitHub App, the connect attempt that polls for the install, the
// publication of the project's configuration and the web dashboard's page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/term/runtime.h"

namespace tamso::api {
struct Families;
struct GithubRepositoriesResponse;
struct GithubInstallURLResponse;
}  // namespace tamso::api

namespace tamso::tui {

struct hubModel;

struct integrationAction {
  std::string_view key;
  std::string_view label;
  std::string_view desc;
};
// "connect", "publish" and "open", in the screen's order.
const std::vector<integrationAction>& githubIntegrationActions();

struct integrationsState {
  int64_t integrationsCursor = 0;
  // A status fetch is in flight.
  bool integrationsLoading = false;
  // The last status the service delivered; absent until one arrives.
  std::shared_ptr<const api::GithubRepositoriesResponse> integrationsRepos;
  // Whether the last status fetch failed: the connection is then unknown.
  bool integrationsLoadFailed = false;
  std::string integrationsStatus;
  bool integrationsStatusErr = false;
  bool integrationsConnecting = false;
  bool integrationsPublishing = false;
  // Only the polls of this connect attempt count.
  int64_t integrationsPollSeq = 0;
  base::Time integrationsConnectDeadline;
};

struct IntegrationsStatusMsg {
  std::shared_ptr<const api::GithubRepositoriesResponse> Repos;
  std::optional<base::Error> Err;
};
struct IntegrationsConnectStartedMsg {
  std::shared_ptr<const api::GithubInstallURLResponse> Install;
  std::optional<base::Error> BrowserErr;
  std::optional<base::Error> Err;
};
struct IntegrationsPollTickMsg {
  int64_t Seq = 0;
};
struct IntegrationsConnectCheckMsg {
  std::shared_ptr<const api::GithubRepositoriesResponse> Repos;
  std::optional<base::Error> Err;
  int64_t Seq = 0;
};
struct IntegrationsPublishDoneMsg {
  // "applied" or "unchanged".
  std::string Outcome;
  std::optional<base::Error> Err;
};

using integrationsUpdate = std::pair<hubModel, platform::term::Cmd>;

integrationsUpdate handleIntegrationsKey(const hubModel& model, const platform::term::KeyMsg& key);
integrationsUpdate updateIntegrationsStatus(const hubModel& model,
                                            const IntegrationsStatusMsg& msg);
integrationsUpdate updateIntegrationsConnectStarted(const hubModel& model,
                                                    const IntegrationsConnectStartedMsg& msg);
integrationsUpdate updateIntegrationsPollTick(const hubModel& model,
                                              const IntegrationsPollTickMsg& msg);
integrationsUpdate updateIntegrationsConnectCheck(const hubModel& model,
                                                  const IntegrationsConnectCheckMsg& msg);
integrationsUpdate updateIntegrationsPublishDone(const hubModel& model,
                                                 const IntegrationsPublishDoneMsg& msg);
// The hub's handling of the five messages above; nothing for others.
std::optional<integrationsUpdate> updateIntegrationsMessage(const hubModel& model,
                                                            const platform::term::Msg& msg);

platform::term::Cmd fetchIntegrationsStatusCmd(std::shared_ptr<const api::Families> client);
platform::term::Cmd startIntegrationsConnectCmd(
    std::shared_ptr<const api::Families> client,
    std::function<base::Status(std::string_view)> openBrowserFn);
platform::term::Cmd integrationsPollTickCmd(int64_t seq);
platform::term::Cmd integrationsConnectCheckCmd(std::shared_ptr<const api::Families> client,
                                                int64_t seq);
platform::term::Cmd publishProjectConfigurationCmd(std::shared_ptr<const api::Families> client,
                                                   std::string dir);

// The integrations screen: its opening, its actions and its drawing.
std::pair<hubModel, platform::term::Cmd> enterIntegrationsView(const hubModel& model);
std::pair<hubModel, platform::term::Cmd> refreshIntegrationsStatus(const hubModel& model);
std::pair<hubModel, platform::term::Cmd> startGithubConnect(const hubModel& model);
std::pair<hubModel, platform::term::Cmd> startProjectConfigurationPublish(const hubModel& model);
std::pair<hubModel, platform::term::Cmd> openIntegrationsDashboard(const hubModel& model);
std::string renderIntegrations(const hubModel& model);
std::string renderGithubStatusBadge(const hubModel& model);
std::string githubStatusDetail(const hubModel& model);

}  // namespace tamso::tui
