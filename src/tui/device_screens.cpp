// The device-session list (view 22) and the detail of one session (view 23).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "api/devices.h"
#include "api/devices_service.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "tui/device_app_screens.h"
#include "tui/key_help.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;

namespace {

// Handles the keys of the device-session list and detail screens, draws both and stops sessions.
// The list works with a cursor, while the detail screen looks its session up by id each time, so a
// reload that reorders the list can't switch it to another device. Stopping takes two keys: the
// first stores the target and raises a question, the next answers it. Polling is tied to sequence
// numbers, which are raised on entering or leaving a screen. Text of a session is stripped to one
// line before it is styled.
bool deviceIsSet(const std::optional<std::string>& v) {
  return v && !v->empty();
}

// The longest start of whole characters of s within max bytes.
std::string_view deviceBytePrefix(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  // Steps back while the first byte left out is a UTF-8 continuation byte, since the cut would
  // then split a character. For "abcdefgé" (9 bytes) and max 8, byte 8 is the second half of "é",
  // so end drops to 7 and "abcdefg" remains.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
    --end;
  return s.substr(0, end);
}

// The pointer leads into the session list of m, so it is valid only while that list is unchanged.
// It is null when the selected id is not in the list, as can happen after a reload.
const api::ActiveDeviceSessionItem* deviceSelectedSession(const hubModel& m) {
  for (const auto& session : m.devicesView.deviceSessions) {
    if (session.id == m.devicesView.selectedDeviceID) return &session;
  }
  return nullptr;
}

// The zero time is no start time: such a session shows no uptime.
bool deviceHasStart(const api::ActiveDeviceSessionItem& session) {
  return session.started_at && !session.started_at->IsZero();
}

// Needs a start time: callers test deviceHasStart first, because the optional is read here without
// a check.
std::string deviceUptimeOf(const hubModel& m, const api::ActiveDeviceSessionItem& session) {
  return formatDeviceUptime(m.services->now().Sub(*session.started_at));
}

}  // namespace

std::string deviceStatusBadge(std::string_view status) {
  const auto& s = styles();
  if (status == "running") return s.runningStyle.Render(" running");
  // The status comes from the service as free text, so it is stripped before styling. The leading
  // space belongs to the badge and sets it off from what stands before it.
  return s.dimStyle.Render(" " + ui::StripToOneLine(status));
}

// Never below zero: a start ahead of the local clock is a session that has
// just started.
std::string formatDeviceUptime(std::chrono::nanoseconds d) {
  auto secs = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
  if (secs < 60) return fmt::format("{}s", secs);
  // From an hour on the seconds are dropped: 3725 seconds give 3725 / 3600 = 1 hour and 62 % 60 =
  // 2 minutes, so "1h 2m". Below that, 125 seconds give "2m 5s".
  if (secs >= 3600) return fmt::format("{}h {}m", secs / 3600, (secs / 60) % 60);
  return fmt::format("{}m {}s", secs / 60, secs % 60);
}

std::string selectedDeviceViewerURL(const hubModel& m) {
  const api::ActiveDeviceSessionItem* session = deviceSelectedSession(m);
  if (session == nullptr) return "";
  std::string_view id = base::text::TrimSpace(session->id);
  // The session's own page comes first, with the id escaped as a path segment. The stream address
  // is used only when the id is blank.
  if (!id.empty()) return m.services->appURL(m.devMode) + "/sessions/" + base::url::PathEscape(id);
  if (session->whep_url) return base::text::Trimmed(*session->whep_url);
  return "";
}

std::string selectedDeviceReportURL(const hubModel& m) {
  const api::ActiveDeviceSessionItem* session = deviceSelectedSession(m);
  if (session == nullptr) return "";
  // Here the id is a query value, so it is escaped by the query rules and not as a path. Only a
  // missing session gives an empty result.
  return m.services->appURL(m.devMode) +
         "/tests/report?sessionId=" + base::url::QueryEscape(session->id);
}

Cmd stopDeviceSessionCmd(std::shared_ptr<const api::Families> client, std::string workflowRunID) {
  // The closure owns the client and the id, because it runs later, when the model that supplied
  // them may be gone.
  return [client = std::move(client),
          workflowRunID = std::move(workflowRunID)](const base::Context& parent) -> term_msg {
    // The limit hangs on the parent context, so cancelling the parent ends the request before the
    // 15 seconds are up.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(15));
    // Fails also when the service accepted the stop without confirming the
    // clean-up (api::DeviceSessionStopPendingError).
    auto stopped = client->devices.CancelDevice(ctx, workflowRunID);
    // Called before the result is looked at, so the timeout is released on success and on failure
    // alike.
    cancel();
    if (!stopped.ok()) return DeviceStoppedMsg{stopped.error()};
    return DeviceStoppedMsg{std::nullopt};
  };
}

std::pair<hubModel, Cmd> handleDeviceListKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  hubModel m = model;
  // A reference into the copy m, so writes through d end up in the returned model.
  devicesState& d = m.devicesView;
  d.deviceStopNotice.clear();
  const auto& sessions = d.deviceSessions;
  auto count = static_cast<int64_t>(sessions.size());
  // False for an empty list and for a cursor left beyond a list that has shrunk; the keys that
  // read a row depend on it.
  bool on_row = m.devicesView.deviceCursor >= 0 && m.devicesView.deviceCursor < count;

  // While the question stands it takes the next key, whatever it is. Only "y" or "Y" confirms;
  // anything else, "esc" and "q" included, just cancels and stays on the screen.
  if (d.deviceConfirmStop) {
    d.deviceConfirmStop = false;
    if (k == "y" || k == "Y") {
      if (d.deviceStopTarget.empty() || !m.client) return {std::move(m), Cmd()};
      m.devicesView.devicesLoading = true;
      return {std::move(m), stopDeviceSessionCmd(m.client, d.deviceStopTarget)};
    }
    d.deviceStopTarget.clear();
    return {std::move(m), Cmd()};
  }
  // Must come before the list's own keys, or letters typed into the overlay would quit the hub or
  // ask to stop a session.
  if (d.deviceStartPicking) return handleDeviceStartKey(model, key);
  if (k == "j" || k == "down") {
    if (m.devicesView.deviceCursor < count - 1) ++m.devicesView.deviceCursor;
  } else if (k == "k" || k == "up") {
    if (m.devicesView.deviceCursor > 0) --m.devicesView.deviceCursor;
  } else if (k == "n") {
    return beginDeviceStart(m);
  } else if (k == "d") {
    if (on_row &&
        deviceIsSet(sessions[static_cast<size_t>(m.devicesView.deviceCursor)].workflow_run_id)) {
      d.deviceConfirmStop = true;
      // The run id is copied when the question is raised, so the answer still applies to that
      // session if the list is reloaded or the order changes in between. Rows without a run id
      // can't be stopped and raise no question.
      d.deviceStopTarget =
          *sessions[static_cast<size_t>(m.devicesView.deviceCursor)].workflow_run_id;
    }
  } else if (k == "R") {
    if (!m.client) return {std::move(m), Cmd()};
    m.devicesView.devicesLoading = true;
    return {std::move(m), fetchDeviceSessionsCmd(m.client, m.devicesView.deviceOrgID)};
  } else if (k == "enter") {
    if (!on_row) return {std::move(m), Cmd()};
    const auto& session = sessions[static_cast<size_t>(m.devicesView.deviceCursor)];
    d.selectedDeviceID = session.id;
    m.currentView = viewDeviceDetail;
    // Raised before the tick below takes the number, so ticks from an earlier visit to the detail
    // screen no longer match.
    ++d.deviceDetailPollSeq;
    // Only a session in a changing state is fetched again and polled. For the others the detail
    // screen shows what the list already holds.
    if (m.client && isDeviceStatusTransitional(session.status)) {
      m.devicesView.devicesLoading = true;
      Cmd cmd = platform::term::Batch({fetchDeviceSessionsCmd(m.client, m.devicesView.deviceOrgID),
                                       deviceDetailPollTickCmd(d.deviceDetailPollSeq)});
      return {std::move(m), std::move(cmd)};
    }
  } else if (k == "esc") {
    m.resetDeviceStartOverlay();
    m.currentView = viewDashboard;
    // Leaving the list outdates its pending poll tick.
    ++m.devicesView.deviceListPollSeq;
  } else if (k == "q") {
    return {std::move(m), platform::term::Quit()};
  }
  return {std::move(m), Cmd()};
}

std::pair<hubModel, Cmd> handleDeviceDetailKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  hubModel m = model;
  devicesState& d = m.devicesView;
  d.deviceStopNotice.clear();
  // Works as on the list screen, with one difference: a confirmed stop returns to the list and
  // outdates the detail poll, since the session shown is about to end.
  if (d.deviceConfirmStop) {
    d.deviceConfirmStop = false;
    if (k == "y" || k == "Y") {
      if (d.deviceStopTarget.empty() || !m.client) return {std::move(m), Cmd()};
      m.devicesView.devicesLoading = true;
      m.currentView = viewDeviceList;
      ++d.deviceDetailPollSeq;
      return {std::move(m), stopDeviceSessionCmd(m.client, d.deviceStopTarget)};
    }
    d.deviceStopTarget.clear();
    return {std::move(m), Cmd()};
  }
  const api::ActiveDeviceSessionItem* session = deviceSelectedSession(m);
  if (k == "o" || k == "r") {
    // Either address can be empty, when the session is gone or has no viewer; the browser is then
    // left alone.
    std::string url = k == "o" ? selectedDeviceViewerURL(m) : selectedDeviceReportURL(m);
    if (!url.empty()) (void)m.services->openBrowserFn(url);
  } else if (k == "d") {
    if (session != nullptr && deviceIsSet(session->workflow_run_id)) {
      std::string target = *session->workflow_run_id;
      d.deviceConfirmStop = true;
      d.deviceStopTarget = std::move(target);
    }
  } else if (k == "esc") {
    m.currentView = viewDeviceList;
    ++d.deviceDetailPollSeq;
  } else if (k == "q") {
    return {std::move(m), platform::term::Quit()};
  }
  return {std::move(m), Cmd()};
}

std::string renderDeviceList(const hubModel& m) {
  const auto& s = styles();
  const devicesState& d = m.devicesView;
  int inner_w = innerW(m.width);
  auto count = static_cast<int64_t>(d.deviceSessions.size());

  std::string out = screenBanner("Device sessions", inner_w);
  out += s.sectionStyle.Render("  Sessions") +
         listCount(d.devicesErr, d.deviceSessions.size(),
                   " " + s.dimStyle.Render(fmt::format("{}", count))) +
         "\n";
  out += "  " + separator(inner_w) + "\n";
  if (d.deviceConfirmStop) {
    out += "\n  " + s.warningStyle.Render("Stop this device session? (y/n)") + "\n\n";
  }
  if (!d.deviceStopNotice.empty()) {
    out += "\n  " + s.warningStyle.Render(ui::StripToOneLine(d.deviceStopNotice)) + "\n\n";
  }
  if (d.deviceStartPicking) out += "\n" + renderDeviceStartOverlay(m, inner_w);
  // While a load runs, the spinner takes the place of the rows and of any load error.
  if (m.devicesView.devicesLoading) {
    out += "  " + m.spinner.View() + " Loading sessions...\n";
  } else {
    std::string lines;
    // The list gets what the height leaves after 12 rows, but at least 5. A height of 30 gives 18
    // rows; a height of 10 would give -2 and so gets 5.
    int64_t rows = std::max<int64_t>(m.height - 12, 5);
    // The window is half-open: end is the first row not drawn. The arrows therefore appear only
    // when rows are hidden on that side.
    auto [first, end] = centredWindow(m.devicesView.deviceCursor, count, rows);
    if (first > 0) lines += s.dimStyle.Render("  ↑ more") + "\n";
    for (int64_t i = first; i < end; ++i) {
      const auto& session = d.deviceSessions[static_cast<size_t>(i)];
      bool selected = i == m.devicesView.deviceCursor;
      // The id is stripped before it is cut, so the 8 bytes are counted on the text that is really
      // shown.
      std::string id(deviceBytePrefix(ui::StripToOneLine(session.id), 8));
      lines += "  ";
      lines += selected ? s.selectedStyle.Render("▸ ") : "  ";
      lines += selected ? s.selectedRowStyle.Render(id) : s.normalStyle.Render(id);
      lines += " [" + s.platformStyle.Render(ui::StripToOneLine(session.platform)) + "]";
      lines += deviceStatusBadge(session.status);
      if (deviceHasStart(session)) lines += s.dimStyle.Render("  " + deviceUptimeOf(m, session));
      lines += "\n";
    }
    if (end < count) lines += s.dimStyle.Render("  ↓ more") + "\n";
    std::string empty = "  " + s.dimStyle.Render("No active device sessions") + "\n" + "  " +
                        s.dimStyle.Render("Press 'n' to start a new device") + "\n";
    out += listBody(d.devicesErr, lines, empty, "R", failureWindow(m.width));
  }
  out += "\n  " + separator(inner_w) + "\n";
  out += keyHelp({{"enter", "details"},
                  {"n", "new device"},
                  {"d", "stop"},
                  {"R", "refresh"},
                  {"esc", "back"},
                  {"q", "quit"}},
                 m.width);
  return out;
}

std::string renderDeviceDetail(const hubModel& m) {
  const auto& s = styles();
  const devicesState& d = m.devicesView;
  int inner_w = innerW(m.width);
  std::string out = screenBanner("Device detail", inner_w) + "\n";
  // A failed refresh: what is shown below is the session as last loaded.
  if (d.devicesErr && !d.devicesLoading) {
    out += loadFailureBlock(*d.devicesErr, "", failureWindow(m.width)) + "\n";
  }
  const api::ActiveDeviceSessionItem* session = deviceSelectedSession(m);
  if (session != nullptr) {
    if (d.deviceConfirmStop) {
      out += "  " + s.warningStyle.Render("Stop this device session? (y/n)") + "\n\n";
    }
    // Field labels share the heading colours, not the heading's empty line.
    const platform::term::Style label_style = s.sectionStyle.MarginTop(0);
    auto line = [&](std::string_view label, const std::string& value) {
      // Values start in one column: "Session ID" has 10 characters and gets 4 spaces. The padding
      // is counted on the plain label, as styling may add invisible bytes, and the size test keeps
      // the unsigned subtraction from wrapping on a long label.
      out += "  " + label_style.Render(label) +
             std::string(label.size() < 14 ? 14 - label.size() : 0, ' ') + value + "\n";
    };
    line("Session ID", s.normalStyle.Render(ui::StripToOneLine(session->id)));
    line("Platform", s.platformStyle.Render(ui::StripToOneLine(session->platform)));
    line("Status", deviceStatusBadge(session->status));
    if (deviceIsSet(session->device_model)) {
      line("Device", s.normalStyle.Render(ui::StripToOneLine(*session->device_model)));
    }
    if (deviceIsSet(session->os_version)) {
      line("OS", s.normalStyle.Render(ui::StripToOneLine(*session->os_version)));
    }
    // Worked out from the current time at each drawing, so it grows without a reload.
    if (deviceHasStart(*session)) line("Uptime", s.normalStyle.Render(deviceUptimeOf(m, *session)));
    if (deviceIsSet(session->user_email)) {
      line("User", s.dimStyle.Render(ui::StripToOneLine(*session->user_email)));
    }
    // Both sides are needed; one alone would not make a size.
    if (session->screen_width && session->screen_height) {
      line("Screen", s.dimStyle.Render(
                         fmt::format("{}x{}", *session->screen_width, *session->screen_height)));
    }
    std::string viewer = selectedDeviceViewerURL(m);
    if (!viewer.empty()) {
      out +=
          "\n  " + s.dimStyle.Render("Viewer URL available — press 'o' to open in browser") + "\n";
      // Only the displayed text is stripped; the "o" key opens the address as
      // selectedDeviceViewerURL returns it.
      out += "  " + s.dimStyle.Render("viewer: ") + s.linkStyle.Render(ui::StripToOneLine(viewer)) +
             "\n";
    }
    std::string report = selectedDeviceReportURL(m);
    if (!report.empty()) {
      out += "  " + s.dimStyle.Render("Report URL available — press 'r' to open in browser") + "\n";
      out += "  " + s.dimStyle.Render("report: ") + s.linkStyle.Render(ui::StripToOneLine(report)) +
             "\n";
    }
  } else {
    // Shown when the selected id is no longer in the loaded list. The keys below are still drawn,
    // and "esc" leads back to the list.
    out += "  " + s.dimStyle.Render("Session not found") + "\n";
  }
  out += "\n  " + separator(inner_w) + "\n";
  out += keyHelp(
      {{"o", "open viewer"}, {"r", "open report"}, {"d", "stop"}, {"esc", "back"}, {"q", "quit"}},
      m.width);
  return out;
}

}  // namespace tamso::tui
