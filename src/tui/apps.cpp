// The loads of the app screens and the handlers of their results.
#include <chrono>

#include "api/apps_service.h"
#include "api/listing_walks.h"
#include "tui/hub.h"

namespace tamso::tui {

// Builds commands that fetch the apps or the builds of one app under a ten-second deadline, and
// folds their answers, along with those of deletions, into a copy of the hub model. A failed
// request travels back as a message with Err set. The update functions return nullopt for a
// message they don't know, so a caller can try another handler. client is dereferenced when a
// command runs, so it must not be null.
Cmd fetchAppsCmd(std::shared_ptr<const api::Families> client) {
  return [client = std::move(client)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto apps = api::Whole(api::WalkApps(client->apps, ctx, "", 100));
    cancel();
    if (!apps.ok()) return AppListMsg{{}, base::Error::Wrap("failed to fetch apps", apps.error())};
    return AppListMsg{std::move(*apps), std::nullopt};
  };
}

// appID goes back in the answer so that updateAppDetailMessage can tell whether it still matches
// the selected app.
Cmd fetchAppBuildsCmd(std::shared_ptr<const api::Families> client, std::string appID) {
  return [client = std::move(client),
          appID = std::move(appID)](const base::Context& parent) -> term_msg {
    // No app, nothing to ask for.
    if (appID.empty()) return AppBuildVersionsMsg{appID, {}, std::nullopt};
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto versions = client->apps.ListBuildVersions(ctx, appID);
    cancel();
    if (!versions.ok()) {
      return AppBuildVersionsMsg{
          appID, {}, base::Error::Wrap("failed to fetch builds", versions.error())};
    }
    return AppBuildVersionsMsg{appID, *versions, std::nullopt};
  };
}

namespace {

// Loads the apps again, when there is a client to load them with.
Cmd reloadApps(hubModel& m) {
  // Without a client the flag stays as it was, since no answer would come to clear it.
  if (!m.client) return Cmd();
  m.appsView.appsLoading = true;
  return fetchAppsCmd(m.client);
}

}  // namespace

std::optional<std::pair<hubModel, Cmd>> updateAppListMessage(const hubModel& model,
                                                             const term_msg& msg) {
  if (const auto* list = std::any_cast<AppListMsg>(&msg)) {
    hubModel m = model;
    m.appsView.appsLoading = false;
    m.appsView.appsErr = list->Err;
    if (!list->Err) m.appsView.apps = list->Apps;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* deleted = std::any_cast<AppDeletedMsg>(&msg)) {
    hubModel m = model;
    m.appsView.appsLoading = false;
    // The confirmation ends whether or not the deletion failed.
    m.appsView.confirmDelete = false;
    m.appsView.deleteTarget.clear();
    // A successful deletion starts a reload, which sets appsLoading again in m; it must run before
    // m is moved out.
    Cmd cmd = deleted->Err ? Cmd() : reloadApps(m);
    return std::pair{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

std::optional<std::pair<hubModel, Cmd>> updateAppDetailMessage(const hubModel& model,
                                                               const term_msg& msg) {
  if (const auto* builds = std::any_cast<AppBuildVersionsMsg>(&msg)) {
    // Builds of an app the user has left.
    if (builds->AppID != model.appsView.selectedAppID) return std::pair{model, Cmd()};
    hubModel m = model;
    m.appsView.appsLoading = false;
    m.appsView.buildsErr = builds->Err;
    if (!builds->Err) m.appsView.appBuilds = builds->Versions;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* deleted = std::any_cast<BuildDeletedMsg>(&msg)) {
    hubModel m = model;
    m.appsView.appsLoading = false;
    m.appsView.confirmDelete = false;
    m.appsView.deleteTarget.clear();
    Cmd cmd;
    // The builds are fetched again only after a success, with a client and a selected app;
    // otherwise appsLoading stays false and cmd stays empty.
    if (!deleted->Err && m.client && !m.appsView.selectedAppID.empty()) {
      m.appsView.appsLoading = true;
      cmd = fetchAppBuildsCmd(m.client, m.appsView.selectedAppID);
    }
    return std::pair{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
