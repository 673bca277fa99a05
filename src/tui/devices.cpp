// The loads and polls of the device-session screens and the handlers of
// their results.
#include "api/devices.h"

#include <chrono>

#include "api/account_service.h"
#include "api/devices_service.h"
#include "api/records.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "tui/hub.h"
#include "tui/load_failure.h"

namespace tamso::tui {

// Loads the device sessions, asks for them again every three seconds while one is changing state,
// and folds the answers of loads, starts and stops into a copy of the hub model. Each update
// function returns nothing for a message it does not handle, and otherwise the new model with the
// command to run next. A poll is a chain of single ticks: a handler that returns no command ends
// it. Both screens' polls share the devicesLoading flag, which keeps a tick from starting a load
// while another is under way.
bool isDeviceStatusTransitional(std::string_view status) {
  std::string s = base::text::ToLower(base::text::TrimSpace(status));
  return s == "queued" || s == "provisioning" || s == "starting" || s == "stopping";
}

// Only the app's own platform is trimmed and lowered, so the platform passed in must already be in
// that form: "iOS" would match no app.
std::vector<api::App> filterCreateApps(const std::vector<api::App>& apps,
                                       std::string_view platform) {
  std::vector<api::App> out;
  for (const api::App& app : apps) {
    if (base::text::ToLower(base::text::TrimSpace(app.platform)) != platform) continue;
    // One sign of a version is enough: an app with a count of 0 but a latest version set is kept.
    if (app.versions_count > 0 || !app.current_version.empty() || !app.latest_version.empty()) {
      out.push_back(app);
    }
  }
  return out;
}

// Touches only the overlay's fields; the session list, its organisation and the stop notice
// survive. With picking cleared, an app list that arrives late is ignored by
// updateDeviceListMessage.
void hubModel::resetDeviceStartOverlay() {
  devicesState& d = devicesView;
  d.deviceStartPicking = false;
  d.deviceStarting = false;
  d.deviceStartLoading = false;
  d.deviceStartFilterMode = false;
  d.deviceStartLaunchVarsLoading = false;
  d.deviceStartStep = 0;
  d.deviceStartCursor = 0;
  d.deviceStartAppCursor = 0;
  d.deviceStartLaunchVarCursor = 0;
  d.deviceStartDeviceCursor = 0;
  d.deviceStartPlatform.clear();
  d.deviceStartApps.clear();
  d.deviceStartDeviceModel.clear();
  d.deviceStartOSVersion.clear();
  d.deviceStartLaunchVarSelection.clear();
  d.deviceStartErr.clear();
  d.deviceStartFilterInput.Blur();
  d.deviceStartFilterInput.Reset();
}

// A blank organisation is looked up through the API key first. The answer carries the organisation
// used, which the handler stores, so later loads skip that lookup.
Cmd fetchDeviceSessionsCmd(std::shared_ptr<const api::Families> client, std::string orgID) {
  return [client = std::move(client),
          orgID = std::move(orgID)](const base::Context& parent) -> term_msg {
    // One deadline covers both requests: a key check that takes 10 seconds leaves 5 for the list.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(15));
    std::string org(base::text::TrimSpace(orgID));
    if (org.empty()) {
      auto key = client->account.ValidateAPIKey(ctx);
      if (!key.ok()) {
        cancel();
        return DeviceSessionListMsg{
            {}, "", base::Error::Wrap("failed to authenticate", key.error())};
      }
      org = base::text::Trimmed(key->org_id);
      if (org.empty()) {
        cancel();
        return DeviceSessionListMsg{
            {}, "", base::Error("failed to authenticate: organization ID missing")};
      }
    }
    auto sessions = client->devices.GetActiveDeviceSessions(ctx, org);
    cancel();
    if (!sessions.ok()) return DeviceSessionListMsg{{}, "", sessions.error()};
    return DeviceSessionListMsg{sessions->sessions, org, std::nullopt};
  };
}

Cmd deviceListPollTickCmd(int64_t seq) {
  return platform::term::Tick(std::chrono::seconds(3),
                              [seq]() -> term_msg { return DeviceListPollTickMsg{seq}; });
}

Cmd deviceDetailPollTickCmd(int64_t seq) {
  return platform::term::Tick(std::chrono::seconds(3),
                              [seq]() -> term_msg { return DeviceDetailPollTickMsg{seq}; });
}

namespace {

// Changes the model it is given, so that same model must be the one returned to the hub. Without a
// client the flag stays as it was, since no answer would come to clear it.
Cmd reloadSessions(hubModel& m) {
  if (!m.client) return Cmd();
  m.devicesView.devicesLoading = true;
  return fetchDeviceSessionsCmd(m.client, m.devicesView.deviceOrgID);
}

// The poll goes on while a watched session is on its way: the next tick and,
// unless a load is running, a load.
Cmd continuePoll(hubModel& m, Cmd next_tick) {
  // With a load that takes 10 seconds, the ticks at 3, 6 and 9 seconds only arm the next one
  // instead of piling up requests.
  if (m.devicesView.devicesLoading) return next_tick;
  Cmd load = reloadSessions(m);
  return platform::term::Batch({std::move(load), std::move(next_tick)});
}

}  // namespace

std::optional<std::pair<hubModel, Cmd>> updateDeviceListMessage(const hubModel& model,
                                                                const term_msg& msg) {
  if (const auto* list = std::any_cast<DeviceSessionListMsg>(&msg)) {
    hubModel m = model;
    // Cleared on failure too; left set, it would make continuePoll skip its loads from then on.
    m.devicesView.devicesLoading = false;
    if (list->Err) {
      // The old sessions stay in place, so one that was starting still keeps the poll alive and
      // the next tick tries again.
      m.devicesView.devicesErr = loadFailure("failed to load device sessions", list->Err);
      return std::pair{std::move(m), Cmd()};
    }
    m.devicesView.deviceSessions = list->Sessions;
    m.devicesView.devicesErr.reset();
    std::string_view org = base::text::TrimSpace(list->OrgID);
    if (!org.empty()) m.devicesView.deviceOrgID = std::string(org);
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* tick = std::any_cast<DeviceListPollTickMsg>(&msg)) {
    // A tick numbered 4 when the model is at 5 belongs to an older chain. Returning no command
    // lets that chain die, so two chains do not run side by side.
    if (tick->Seq != model.devicesView.deviceListPollSeq || model.currentView != viewDeviceList ||
        !model.client) {
      return std::pair{model, Cmd()};
    }
    bool moving = false;
    for (const auto& session : model.devicesView.deviceSessions) {
      if (isDeviceStatusTransitional(session.status)) moving = true;
    }
    if (!moving) return std::pair{model, Cmd()};
    hubModel m = model;
    // The command is built before the model is moved out, because continuePoll may set
    // devicesLoading on it.
    Cmd cmd = continuePoll(m, deviceListPollTickCmd(tick->Seq));
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* apps = std::any_cast<DeviceStartAppListMsg>(&msg)) {
    const devicesState& d = model.devicesView;
    if (!d.deviceStartPicking || d.deviceStartStep != 1) return std::pair{model, Cmd()};
    // An answer that names no platform is accepted; one for "android" is dropped once the user has
    // gone over to "ios".
    std::string_view platform = base::text::TrimSpace(apps->Platform);
    std::string_view wanted = base::text::TrimSpace(d.deviceStartPlatform);
    // Apps of a platform the user has since left.
    if (!platform.empty() && platform != wanted) return std::pair{model, Cmd()};
    hubModel m = model;
    devicesState& s = m.devicesView;
    s.deviceStartLoading = false;
    // The list is about to be replaced, and the old position could lie past its new end.
    s.deviceStartAppCursor = 0;
    if (apps->Err) {
      s.deviceStartErr = failureText(*apps->Err);
      s.deviceStartApps.clear();
    } else {
      s.deviceStartApps = filterCreateApps(apps->Apps, s.deviceStartPlatform);
      s.deviceStartErr.clear();
    }
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* started = std::any_cast<DeviceStartedMsg>(&msg)) {
    hubModel m = model;
    m.devicesView.deviceStarting = false;
    if (started->Err) {
      // The overlay stays open with the choices made so far, and the error is shown in it.
      m.devicesView.devicesLoading = false;
      m.devicesView.deviceStartErr = failureText(*started->Err);
      return std::pair{std::move(m), Cmd()};
    }
    m.resetDeviceStartOverlay();
    m.devicesView.devicesLoading = true;
    Cmd cmd = m.client ? fetchDeviceSessionsCmd(m.client, m.devicesView.deviceOrgID) : Cmd();
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* stopped = std::any_cast<DeviceStoppedMsg>(&msg)) {
    hubModel m = model;
    m.devicesView.devicesLoading = false;
    m.devicesView.deviceConfirmStop = false;
    m.devicesView.deviceStopTarget.clear();
    // Accepted but not confirmed: the user is told, and the list shows where
    // the session stands.
    bool pending =
        stopped->Err && base::As<api::DeviceSessionStopPendingError>(*stopped->Err) != nullptr;
    if (pending) m.devicesView.deviceStopNotice = failureText(*stopped->Err);
    // A pending stop reloads like a confirmed one. This comes after the flag was cleared above,
    // because reloadSessions sets it again for the new load.
    Cmd cmd = stopped->Err && !pending ? Cmd() : reloadSessions(m);
    return std::pair{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

std::optional<std::pair<hubModel, Cmd>> updateDeviceDetailMessage(const hubModel& model,
                                                                  const term_msg& msg) {
  if (const auto* tick = std::any_cast<DeviceDetailPollTickMsg>(&msg)) {
    const devicesState& d = model.devicesView;
    if (tick->Seq != d.deviceDetailPollSeq || model.currentView != viewDeviceDetail ||
        !model.client) {
      return std::pair{model, Cmd()};
    }
    // Points into the incoming model's list, which is not changed here. It stays null when the
    // session is no longer listed, and the poll then ends.
    const api::ActiveDeviceSessionItem* watched = nullptr;
    for (const auto& session : d.deviceSessions) {
      if (session.id == d.selectedDeviceID) watched = &session;
    }
    if (watched == nullptr || !isDeviceStatusTransitional(watched->status)) {
      return std::pair{model, Cmd()};
    }
    hubModel m = model;
    Cmd cmd = continuePoll(m, deviceDetailPollTickCmd(tick->Seq));
    return std::pair{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
