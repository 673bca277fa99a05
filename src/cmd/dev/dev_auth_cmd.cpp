// `dev auth refresh`: opens the project's auth-bypass deep link again on a
// running device session, with the values the session was started with.
#include <fmt/format.h>

#include <filesystem>
#include <iostream>

#include "analytics/errors.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/io/json_output.h"
#include "cmd/io/record_json.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/session/before_session.h"
#include "cmd/session/session_target.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "device/session_manager.h"
#include "platform/fs/fs.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// What `dev auth refresh --json` prints, its keys in alphabetical order.
struct authRefreshFailure {
  // devAuthRefreshError fills this record by position, as action, code, message. All three are
  // strings, so changing their order here would still compile and put the values under the wrong
  // keys.
  std::string action;
  std::string code;
  std::string message;
  // Left out of that initialiser on purpose of its default: a failure record prints false.
  bool ok = false;
};
TAMSO_JSON_RECORD(authRefreshFailure) {
  field("action", &Self::action);
  field("code", &Self::code);
  field("message", &Self::message);
  field("ok", &Self::ok);
}

// The defaults describe success, so runDevAuthRefresh sets only the two session fields.
struct authRefreshDone {
  bool deep_link_fired = true;
  bool ok = true;
  std::string session_id;
  int64_t session_index = 0;
};
TAMSO_JSON_RECORD(authRefreshDone) {
  field("deep_link_fired", &Self::deep_link_fired);
  field("ok", &Self::ok);
  field("session_id", &Self::session_id);
  field("session_index", &Self::session_index);
}

}  // namespace

// In JSON mode the record is printed first and the error is returned all the same, so the command
// still fails. The result of printing is dropped, which keeps message as the reported error.
// Without JSON, code and action go unused.
base::Error devAuthRefreshError(bool json, std::string_view code, std::string_view message,
                                std::string_view action) {
  if (json) {
    (void)encodeRecordJSON(
        authRefreshFailure{std::string(action), std::string(code), std::string(message)});
  }
  return base::Error(std::string(message));
}

namespace {

// Picks the advice by configuration code. An error that holds no ConfigError counts as an empty
// code and ends at the last sentence, which suggests validation.
std::string configAction(const RootFlags& root, const base::Error& err) {
  const config::ConfigError* e = config::AsConfigError(err);
  const std::string code = e ? e->Code : "";
  auto shown = [](const base::ShownCommand& line) { return base::ShellCommandInText(line, '`'); };
  const std::string refresh = shown(cliRecoveryCommand(root, {"dev", "auth", "refresh"}));
  if (code == "config_not_found") {
    return fmt::format("run {} to restore the project or {} to create it",
                       shown(cliRecoveryCommand(root, {"config", "pull"})),
                       shown(cliRecoveryCommand(root, {"init", "-y"})));
  }
  // Both codes are answered by the migrate command, after which the refresh can be tried again.
  if (code == "mixed_config_formats" || code == "legacy_config_requires_migration") {
    return fmt::format("run {}, then retry {}",
                       shown(cliRecoveryCommand(root, {"config", "migrate"})), refresh);
  }
  return fmt::format("run {}, repair the reported field, then retry {}",
                     shown(cliRecoveryCommand(root, {"config", "validate"})), refresh);
}

}  // namespace

// Checks run from the cheapest to those that need a device: configuration, bypass section and deep
// link are settled before a session is looked up. With JSON on, the failures sent through
// devAuthRefreshError carry a code of their own, such as no_session.
base::Status runDevAuthRefresh(cli::Command& cmd, bool json) {
  std::error_code ec;
  // The overload with an error code reports failure through ec instead of throwing.
  std::filesystem::path wd = std::filesystem::current_path(ec);
  if (ec) {
    return base::Error(
        fmt::format("failed to get current directory: {}", platform::fs::ErrnoText(ec.value())));
  }
  auto project = config::ResolveProjectContext(wd.string(), "");
  if (!project.ok()) {
    base::Error sentence =
        analytics::WithSafeDiagnostic(actionableLocalConfigMessage(cmd, project.error()),
                                      "project configuration could not be used");
    // The helper is called here just for its JSON record. Its return value is dropped because the
    // error returned below must also carry the sentence as its cause.
    std::string message = fmt::format("failed to load project configuration: {}", sentence.text());
    (void)devAuthRefreshError(json, "no_config", message,
                              configAction(rootFlags(cmd), project.error()));
    // Telemetry keeps only the safe text of the sentence.
    return base::Error::WithCause(std::move(message), sentence);
  }
  const config::AuthoredSession& session = project->Aggregate.Session;
  if (!authoredAuthBypassConfigured(session.AuthBypass)) {
    return devAuthRefreshError(
        json, "no_auth_bypass",
        fmt::format("no session.auth_bypass section in {}", project->ConfigPath),
        "add a session.auth_bypass section (see the tamso-cli-auth-bypass skill)");
  }
  // An absent deep_link and one made of blanks are treated alike. There is then nothing to open on
  // a running session, so the action asks for a restart.
  if (base::text::TrimSpace(session.AuthBypass->DeepLink.value_or("")).empty()) {
    return devAuthRefreshError(
        json, "no_deep_link",
        "session.auth_bypass.deep_link is not set — launch vars apply only at session boot",
        "restart_session: run `tamso dev stop` then `tamso dev` so the refreshed launch vars "
        "apply");
  }
  // The same Services object is set up here and then used for hydration and for the bypass
  // runtime, so this call has to stay ahead of both.
  const Services& s = services(cmd);
  initDevSession(s, project->ProjectRoot, session);

  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  auto target = resolveSessionTarget(cmd, **mgr);
  if (!target.ok()) {
    return devAuthRefreshError(json, "no_session",
                               fmt::format("no active device session: {}", target.error().text()),
                               "start one with `tamso dev` or `tamso device start`");
  }
  // Comes before the link is fired, and a failure ends the command here, so the link is not opened
  // after an incomplete hydration.
  if (base::Status st = hydrateBeforeSessionForRefresh(s, (*mgr)->WorkDir(), target->SessionID);
      !st.ok()) {
    return devAuthRefreshError(json, "before_session_hydrate_failed", st.error().text(),
                               "restart_session: run `tamso dev stop` then `tamso dev` so "
                               "session.before_script runs again at boot");
  }
  if (const std::unique_ptr<authBypassRuntime>& runtime = s.devAuthBypass()) {
    if (base::Status st = runtime->FireDeepLink(s, cmd.Context(), **mgr, *target); !st.ok()) {
      return devAuthRefreshError(json, "deep_link_failed", st.error().text(),
                                 "check the device session is alive (`tamso dev status`)");
    }
  }
  // Designated initialisers must follow the order of declaration, so session_id has to stay ahead
  // of session_index in the struct.
  authRefreshDone out{.session_id = target->SessionID, .session_index = target->Index};
  // Encoded before anything is printed, so an encoding failure returns its error without a success
  // message.
  std::string text = TAMSO_TRY(base::json::Encode(out, base::json::WriteOptions{.indent = true}));
  jsonOrPrint(cmd, text, "Auth bypass deep link re-fired");
  return base::Ok();
}

}  // namespace tamso::cmd
