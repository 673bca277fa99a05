// Which session a command acts on, the manager of one command run, the
// command-line wording of resolution errors, and the one result printer.
#include "cmd/session/session_target.h"

#include <re2/re2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "analytics/errors.h"
#include "api/errors.h"
#include "api/families.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "config/device_context.h"
#include "device/session_manager.h"
#include "ui/output.h"

namespace tamso::cmd {

using base::Error;
using base::Result;

namespace {

constexpr std::string_view kProgram = "tamso";

// A decimal integer with an optional sign, and nothing else.
std::optional<int64_t> parseSelectorIndex(std::string_view text) {
  static const re2::RE2 pattern("^[+-]?[0-9]+$");
  if (!re2::RE2::FullMatch(text, pattern)) return std::nullopt;
  errno = 0;
  std::string s(text);
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<int64_t>(v);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

void registerSessionTargetFlags(cli::Command& cmd) {
  cmd.Flags()
      .String("s", "",
              "Session to target: local index (e.g. 0) or server-issued session ID. Defaults to "
              "the active session.")
      .Short('s');
  cmd.Flags().String("session-id", "",
                     "Server-issued session ID to target (parallel-safe; ignores local session "
                     "indexes)");
}

void registerPersistentSessionTargetFlags(cli::Command& cmd) {
  cmd.PersistentFlags()
      .String("s", "",
              "Session to target: local index (e.g. 0) or server-issued session ID. Defaults to "
              "the active session.")
      .Short('s');
  cmd.PersistentFlags().String("session-id", "",
                               "Server-issued session ID to target (parallel-safe; ignores local "
                               "session indexes)");
}

std::string lookupSessionFlag(const cli::Command& cmd, std::string_view name) {
  cli::Flag* flag = cmd.LookupFlag(name);
  if (!flag) return "";
  const std::string* value = flag->ValueAs<std::string>();
  return value ? *value : "";
}

bool commandSupportsSessionTargeting(const cli::Command* cmd) {
  return cmd && cmd->LookupFlag("session-id") != nullptr;
}

bool commandNeedsSessionInventory(const cli::Command& cmd) {
  cli::Flag* flag = cmd.LookupFlag("all");
  if (!flag) return false;
  const bool* value = flag->ValueAs<bool>();
  return value && *value;
}

// The canonical 8-4-4-4-12 hexadecimal form, either case.
const re2::RE2& sessionUUIDPattern() {
  static const re2::RE2 pattern(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return pattern;
}

bool looksLikeSessionUUID(std::string_view text) {
  return re2::RE2::FullMatch(text, sessionUUIDPattern());
}

Result<sessionTarget> sessionTargetFromCommand(const cli::Command& cmd) {
  std::string explicitID = base::text::Trimmed(lookupSessionFlag(cmd, "session-id"));
  std::string selector = base::text::Trimmed(lookupSessionFlag(cmd, "s"));
  std::optional<int64_t> selectorIndex;
  std::string selectorID;
  if (!selector.empty()) {
    selectorIndex = parseSelectorIndex(selector);
    if (!selectorIndex) {
      if (!looksLikeSessionUUID(selector)) {
        return Error(fmt::format(
            "invalid -{} {}: expected a session index (e.g. 0) or a server-issued session ID "
            "(run '{} device list' to see active sessions)",
            "s", base::Quote(selector), kProgram));
      }
      selectorID = selector;
    }
  }
  if (!explicitID.empty()) {
    if (!selectorID.empty() && !base::text::EqualFold(selectorID, explicitID)) {
      return Error(
          fmt::format("conflicting session targets: --{} {} and -{} {} name different sessions",
                      "session-id", explicitID, "s", selectorID));
    }
    if (selectorIndex && *selectorIndex >= 0) {
      return Error(fmt::format(
          "conflicting session targets: --{} selects a session ID while -{} selects index {}",
          "session-id", "s", *selectorIndex));
    }
    return sessionTarget{explicitID, -1};
  }
  if (!selectorID.empty()) return sessionTarget{selectorID, -1};
  if (selectorIndex) return sessionTarget{"", *selectorIndex};
  if (commandSupportsSessionTargeting(&cmd)) {
    const char* env = std::getenv("TAMSO_SESSION_ID");
    std::string fromEnv = base::text::Trimmed(env ? env : "");
    if (!fromEnv.empty()) return sessionTarget{fromEnv, -1};
  }
  return sessionTarget{"", -1};
}

std::string sessionDisplayLabel(const device::DeviceSession* session) {
  if (!session) return "unknown";
  if (session->Index == -1) return session->SessionID;
  return fmt::format("{} ({})", session->Index, session->SessionID);
}

bool isNoActiveDeviceSessionError(const Error& err) {
  return err.text().find("no active device sessions") != std::string::npos;
}

Error humanizeDeviceSessionResolveError(const cli::Command&, const Error& err) {
  std::string text = base::text::Trimmed(err.text());
  std::string hint =
      fmt::format("run '{} device list --json' to see active sessions and their IDs", kProgram);
  auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
  if (has("multiple sessions active")) {
    return Error(
        fmt::format("multiple sessions active. Specify -s <index or session ID> or {}", hint));
  }
  if (has("session not found or not accessible")) {
    // Only the service's "not found" says the ID may be wrong; a rejected
    // key or a service that did not answer keeps its own words and hint.
    const api::APIError* answer = api::AsAPIError(err);
    if (answer == nullptr || answer->StatusCode != 404) return err;
    return Error(fmt::format("{}. The session ID may be wrong or owned by another organization; {}",
                             text, hint));
  }
  if (has("is in terminal state")) {
    return Error(fmt::format(
        "{}. Start a new session with '{} device start', or read results with '{} device report "
        "--session-id <id>'",
        text, kProgram, kProgram));
  }
  if (has("has no workflow run ID")) {
    return Error(
        fmt::format("{}. Wait for the device to finish provisioning, then retry; {}", text, hint));
  }
  replaceAll(text, "Call list_device_sessions() to see active sessions",
             fmt::format("Run '{} device list' to see active sessions", kProgram));
  replaceAll(text, "call list_device_sessions() to see them",
             fmt::format("run '{} device list' to see active sessions", kProgram));
  replaceAll(text,
             "Start one with start_device_session(platform='ios') or "
             "start_device_session(platform='android')",
             fmt::format("Start one with '{} device start'", kProgram));
  return Error(text);
}

std::vector<std::string> getExactStringArrayFlag(const cli::Command& cmd, std::string_view name) {
  Result<std::vector<std::string>> values = cmd.GetStringArray(name);
  if (!values.ok()) return {};
  return *values;
}

deviceSessionMgr::deviceSessionMgr(std::shared_ptr<const api::Families> families,
                                   std::string workDir, bool devMode)
    : families_(std::move(families)),
      mgr_(std::make_unique<device::DeviceSessionManager>(
          device::sessionServicesOf(families_, *families_), std::move(workDir))) {
  mgr_->SetDevMode(devMode);
  mgr_->SetProgressSink(&TerminalSink());
}

deviceSessionMgr::~deviceSessionMgr() = default;

std::string deviceSessionMgr::localViewLine() const {
  return fmt::format(
      "This is the project's local session table; the service could not be asked for the "
      "sessions: {}",
      localView_ ? localView_->text() : std::string());
}

namespace {

// The manager over families, else over those of the active key.
Result<std::unique_ptr<deviceSessionMgr>> sessionMgrOf(
    cli::Command& cmd, bool readOnly, std::shared_ptr<const api::Families> families = nullptr) {
  bool devMode = rootFlags(cmd).dev;
  if (!families) families = services(cmd).serviceFamiliesFor(TAMSO_TRY(deviceAPIKey()), devMode);

  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) return Error(fmt::format("failed to get current directory: {}", ec.message()));
  Result<config::DeviceConfigContext> project = config::ResolveDeviceConfigContext(cwd);
  if (!project.ok()) return actionableLocalConfigError(cmd, project.error());

  auto mgr = std::make_unique<deviceSessionMgr>(std::move(families), project->ProjectRoot, devMode);
  if (readOnly) (*mgr)->DisablePersistence();

  if (!commandNeedsSessionInventory(cmd)) {
    Result<sessionTarget> target = sessionTargetFromCommand(cmd);
    if (target.ok() && target->ByDurableID()) {
      (*mgr)->DisablePersistence();
      return mgr;
    }
  }
  if (base::Status synced = (*mgr)->SyncSessions(cmd.Context()); !synced.ok()) {
    ui::PrintDebug("session sync: {}", synced.error().text());
    // A key the service refuses is a sign-in to mend: the project's stored
    // table is no answer then.
    if (api::IsKeyRejected(synced.error())) return synced.error();
    (void)(*mgr)->LoadPersistedSession();
    mgr->setLocalView(synced.error());
  }
  return mgr;
}

}  // namespace

Result<std::unique_ptr<deviceSessionMgr>> getDeviceSessionMgr(cli::Command& cmd) {
  return sessionMgrOf(cmd, /*readOnly=*/false);
}

Result<std::unique_ptr<deviceSessionMgr>> getDeviceSessionMgr(
    cli::Command& cmd, std::shared_ptr<const api::Families> families) {
  return sessionMgrOf(cmd, /*readOnly=*/false, std::move(families));
}

Result<std::unique_ptr<deviceSessionMgr>> getReadOnlyDeviceSessionMgr(cli::Command& cmd) {
  return sessionMgrOf(cmd, /*readOnly=*/true);
}

Result<device::DeviceSession> resolveSessionTarget(cli::Command& cmd,
                                                   device::DeviceSessionManager& mgr) {
  sessionTarget target = TAMSO_TRY(sessionTargetFromCommand(cmd));
  Result<device::DeviceSession> session =
      target.ByDurableID() ? mgr.ResolveSessionByID(cmd.Context(), target.SessionID)
                           : mgr.ResolveSession(target.Index);
  if (!session.ok()) return humanizeDeviceSessionResolveError(cmd, session.error());
  return session;
}

void jsonOrPrint(const cli::Command& cmd, std::string_view json, std::string_view fallback) {
  jsonOrPrint(boolFlag(cmd, "json"), json, fallback);
}

void jsonOrPrint(bool json_mode, std::string_view json, std::string_view fallback) {
  if (json_mode) {
    std::string text(json);
    if (text.empty() || text.back() != '\n') text += '\n';
    (void)writeJSONText(text);
    return;
  }
  ui::PrintInfo(fallback);
}

}  // namespace tamso::cmd
