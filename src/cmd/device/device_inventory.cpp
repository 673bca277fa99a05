// The session inventory: list, use, attach, info, doctor and history.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "api/devices.h"
#include "api/devices_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/device/device_cmd.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "device/session_manager.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/spinner.h"

namespace tamso::cmd {

using base::Error;
using base::Result;

namespace {

// Never below zero: a start ahead of the local clock (the service's clock
// runs ahead) is a session that just started.
double secondsSince(const base::Time& t) {
  return std::max(0.0, std::chrono::duration<double>(base::Time::Now().Sub(t)).count());
}

// The age rounded to whole seconds; below the longest duration by a second,
// so that the rounding cannot overflow it.
std::string uptimeText(const base::Time& t) {
  const base::Duration age = std::clamp(base::Time::Now().Sub(t), base::Duration{0},
                                        base::Duration::max() - std::chrono::seconds(1));
  return base::FormatDuration(std::chrono::round<std::chrono::seconds>(age));
}

// The record indented, with a final line feed ("" should it fail).
template <class T>
std::string inventoryJSON(const T& record) {
  return base::json::Encode(record, base::json::kIndented).value_or("");
}

// `device info --json` without a session.
struct deviceInfoInactive {
  bool active = false;
  int64_t total_sessions = 0;
};
TAMSO_JSON_RECORD(deviceInfoInactive) {
  field("active", &Self::active);
  field("total_sessions", &Self::total_sessions);
}

// One row of `device history --json`: the duration is written even when 0.
struct deviceHistoryRow {
  std::string id;
  std::string platform;
  std::string status;
  std::string created_at;
  double duration_seconds = 0;
};
TAMSO_JSON_RECORD(deviceHistoryRow) {
  field("id", &Self::id);
  field("platform", &Self::platform);
  field("status", &Self::status);
  field("created_at", &Self::created_at);
  field("duration_seconds", &Self::duration_seconds);
}

struct deviceHistoryOutput {
  std::vector<deviceHistoryRow> sessions;
  int64_t total = 0;
};
TAMSO_JSON_RECORD(deviceHistoryOutput) {
  field("sessions", &Self::sessions);
  field("total", &Self::total);
}

std::string formatDeviceInfoFallback(const device::DeviceSession& s) {
  std::string out = fmt::format("Session {}\nPlatform: {}\nViewer: {}", sessionDisplayLabel(&s),
                                s.Platform, s.ViewerURL);
  if (s.ScreenWidth > 0 && s.ScreenHeight > 0) {
    out += fmt::format("\nScreen: {}x{}", s.ScreenWidth, s.ScreenHeight);
  }
  if (s.WhepURL && !s.WhepURL->empty()) out += fmt::format("\nWHEP: {}", *s.WhepURL);
  out += fmt::format("\nUptime: {:.0f}s", secondsSince(s.StartedAt));
  return out;
}

// One finding of `device doctor`; detail and fix are left out when empty.
struct DiagnosticCheck {
  std::string name, status, detail, fix;
};

// What `device doctor` prints; the tips and next steps it never fills are
// left out.
struct DeviceDoctorOutput {
  std::vector<DiagnosticCheck> checks;
  bool all_passed = false;
};

TAMSO_JSON_RECORD(DiagnosticCheck) {
  field("name", &Self::name);
  field("status", &Self::status);
  field("detail", &Self::detail, kOmitEmpty);
  field("fix", &Self::fix, kOmitEmpty);
}
TAMSO_JSON_RECORD(DeviceDoctorOutput) {
  field("checks", &Self::checks);
  field("all_passed", &Self::all_passed);
}

std::string doctorRecord(const std::vector<DiagnosticCheck>& checks, bool allPassed) {
  return inventoryJSON(DeviceDoctorOutput{checks, allPassed});
}

}  // namespace

base::Status runDeviceList(cli::Command& cmd, const std::vector<std::string>&,
                           const deviceJSONOptions& opts) {
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getReadOnlyDeviceSessionMgr(cmd));
  std::vector<device::DeviceSession> sessions = (*mgr)->ListSessions();
  // Without the service's word the table shown is the local one: said above
  // it, and the command fails, since the service's list was not had.
  const bool local = mgr->localView().has_value();
  if (local) ui::PrintWarning("{}", mgr->localViewLine());
  const base::Status listed =
      local ? base::Status(Error("the device sessions were not listed by the service"))
            : base::Ok();
  if (opts.json) {
    std::vector<base::json::RawJSON> records;
    for (const device::DeviceSession& s : sessions)
      records.push_back({device::EncodeDeviceSession(s)});
    (void)writeJSONText(base::json::Encode(records, base::json::kIndented).value_or("[]\n"));
    return listed;
  }
  if (sessions.empty()) {
    ui::PrintInfo(local ? "No sessions in the project's local table."
                        : "No active device sessions.");
    return listed;
  }
  int64_t active = (*mgr)->ActiveIndex();
  std::string out = fmt::format("  {:<3} {:<10} {:<10} {:<12} {}\n", "#", "PLATFORM", "STATUS",
                                "SESSION ID", "UPTIME");
  for (const device::DeviceSession& s : sessions) {
    out += fmt::format("{} {:<3} {:<10} {:<10} {:<12} {}\n", s.Index == active ? "*" : " ", s.Index,
                       s.Platform, local ? "unknown" : "running", truncatePrefix(s.SessionID, 8),
                       uptimeText(s.StartedAt));
  }
  ui::PrintPlain(out);
  return listed;
}

base::Status runDeviceUse(cli::Command& cmd, const std::vector<std::string>& args) {
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  const std::string& arg = args.at(0);
  // A decimal integer at the start, as a scanf of "%d" reads it.
  const char* begin = arg.c_str();
  char* end = nullptr;
  errno = 0;
  long long index = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE) {
    return Error(fmt::format("invalid session index: {} (must be an integer)", arg));
  }
  TAMSO_TRY((*mgr)->SetActive(index));
  if (std::optional<device::DeviceSession> s = (*mgr)->GetSession(index)) {
    ui::PrintSuccess("Switched to session {} ({})", index, s->Platform);
  } else {
    ui::PrintSuccess("Switched to session {}", index);
  }
  return base::Ok();
}

base::Status runDeviceAttach(cli::Command& cmd, const std::vector<std::string>& args) {
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  Result<device::AttachedSession> attached = (*mgr)->AttachBySessionID(cmd.Context(), args.at(0));
  if (!attached.ok()) return Error::Wrap("failed to attach", attached.error());
  const device::DeviceSession& s = attached->Session;
  ui::PrintSuccess("Attached to session {} ({})", attached->Index, s.Platform);
  if (!s.ViewerURL.empty()) ui::PrintInfo("Viewer:    {}", s.ViewerURL);
  ui::PrintInfo("Session:   {}", s.SessionID);
  ui::PrintDim("");
  ui::PrintDim("Device ready. Run commands against this {} session:", s.Platform);
  ui::PrintDim("  tamso device screenshot");
  ui::PrintDim("  tamso device tap --x 200 --y 400");
  ui::PrintDim("  tamso device instruction \"tap the login button\"");
  return base::Ok();
}

base::Status runDeviceInfo(cli::Command& cmd, const std::vector<std::string>&,
                           const deviceJSONOptions& opts) {
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getReadOnlyDeviceSessionMgr(cmd));
  // Without the service's word the record is the local table's: said, and
  // the command fails.
  const bool local = mgr->localView().has_value();
  if (local) ui::PrintWarning("{}", mgr->localViewLine());
  const base::Status described =
      local ? base::Status(Error("the device session was not looked up on the service"))
            : base::Ok();
  Result<device::DeviceSession> session = resolveSessionTarget(cmd, **mgr);
  if (!session.ok()) {
    if (!isNoActiveDeviceSessionError(session.error())) return session.error();
    jsonOrPrint(
        opts.json,
        inventoryJSON(deviceInfoInactive{false, static_cast<int64_t>((*mgr)->SessionCount())}),
        "No active device session.");
    return described;
  }
  std::string record = device::EncodeDeviceSession(*session, true);
  jsonOrPrint(opts.json, record, formatDeviceInfoFallback(*session));
  return described;
}

base::Status runDeviceDoctor(cli::Command& cmd, const std::vector<std::string>&,
                             const deviceJSONOptions& opts) {
  std::vector<DiagnosticCheck> checks;
  Result<std::unique_ptr<deviceSessionMgr>> built = getDeviceSessionMgr(cmd);
  if (!built.ok()) {
    checks.push_back(
        {"auth", "fail", built.error().text(), "Set TAMSO_API_KEY or run 'tamso auth login'"});
    jsonOrPrint(opts.json, doctorRecord(checks, false),
                "Auth check: FAIL (" + built.error().text() + ")");
    return base::Ok();
  }
  deviceSessionMgr& mgr = **built;
  checks.push_back({"auth", "pass", "", ""});
  bool allPassed = false;
  const std::string startFix = "Start a session with 'tamso device start'";
  Result<device::DeviceSession> session = resolveSessionTarget(cmd, *mgr);
  if (!session.ok()) {
    if (isNoActiveDeviceSessionError(session.error())) {
      checks.push_back({"session", "none", "No active session", startFix});
    } else if (mgr->SessionCount() == 0) {
      checks.push_back({"session", "fail", session.error().text(), startFix});
    } else {
      checks.push_back({"session", "fail",
                        fmt::format("could not resolve ({}). {} session(s) exist",
                                    session.error().text(), mgr->SessionCount()),
                        startFix});
    }
  } else {
    checks.push_back({"session", "pass",
                      fmt::format("platform={}, uptime={:.0f}s", session->Platform,
                                  secondsSince(session->StartedAt)),
                      ""});
    Result<std::string> health = mgr->WorkerRequestOnSession(cmd.Context(), &*session, "/health");
    if (!health.ok()) {
      checks.push_back({"worker", "fail", health.error().text(), "Stop and start a new session"});
    } else {
      checks.push_back({"worker", "pass", "", ""});
      Result<base::json::Value> doc = base::json::Parse(*health);
      if (!doc.ok()) {
        allPassed = true;
      } else {
        bool connected = doc->is_object() && doc->contains("device_connected") &&
                         (*doc)["device_connected"].is_boolean() &&
                         (*doc)["device_connected"].get<bool>();
        if (connected) {
          checks.push_back({"device", "pass", "", ""});
        } else {
          checks.push_back({"device", "fail", "Worker running but device not connected",
                            "Wait a few seconds or stop and start a new session"});
        }
        allPassed = connected;
      }
    }
  }

  if (opts.json) {
    (void)writeJSONText(doctorRecord(checks, allPassed));
    return base::Ok();
  }
  for (const DiagnosticCheck& c : checks) {
    std::string status = base::text::ToUpper(c.status);
    if (c.detail.empty()) {
      ui::PrintInfo("{}: {}", c.name, status);
    } else {
      ui::PrintInfo("{}: {} ({})", c.name, status, c.detail);
    }
  }
  std::vector<device::DeviceSession> sessions = mgr->ListSessions();
  if (!sessions.empty()) {
    int64_t active = mgr->ActiveIndex();
    ui::PrintInfo("Active sessions: {}", sessions.size());
    for (const device::DeviceSession& s : sessions) {
      ui::PrintInfo("  {}{}  {}  {}  {:.0f}s", s.Index == active ? "*" : " ", s.Index, s.Platform,
                    truncatePrefix(s.SessionID, 8), secondsSince(s.StartedAt));
    }
  }
  return base::Ok();
}

base::Status runDeviceHistory(cli::Command& cmd, const std::vector<std::string>&,
                              const deviceHistoryOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  bool jsonMode = opts.json;
  int limit = static_cast<int>(opts.limit);
  if (!jsonMode) ui::StartSpinner("Fetching session history...");
  Result<api::DeviceSessionHistoryResponse> page =
      families->devices.GetDeviceSessionHistory(cmd.Context(), limit, 0);
  if (!jsonMode) ui::StopSpinner();
  if (!page.ok()) return Error::Wrap("failed to fetch session history", page.error());
  if (jsonMode) {
    deviceHistoryOutput out{.total = page->total};
    for (const api::DeviceSessionHistoryItem& item : page->sessions) {
      out.sessions.push_back(
          {item.id, item.platform, item.status, item.created_at, item.duration_seconds});
    }
    (void)writeJSONText(inventoryJSON(out));
    return base::Ok();
  }
  if (page->sessions.empty()) {
    ui::PrintInfo("No device session history found.");
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Device Sessions ({} total)", page->total);
  ui::Println();
  ui::Table table = ui::NewTable({"ID", "PLATFORM", "STATUS", "CREATED", "DURATION"});
  table.SetMinWidth(0, 12);
  for (const api::DeviceSessionHistoryItem& item : page->sessions) {
    table.AddRow({truncatePrefix(item.id, 8), item.platform, item.status, item.created_at,
                  item.duration_seconds > 0 ? fmt::format("{:.0f}s", item.duration_seconds) : "-"});
  }
  table.Render();
  if (static_cast<int64_t>(page->sessions.size()) < page->total) {
    ui::Println();
    ui::PrintDim("Showing {} of {} sessions. Use --limit to see more.", page->sessions.size(),
                 page->total);
  }
  return base::Ok();
}

}  // namespace tamso::cmd
