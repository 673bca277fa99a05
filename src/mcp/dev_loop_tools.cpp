// The dev-loop tools: start (or reuse) the detached dev loop through the
// server's dev-loop runner and attach its device, its status, its stop, one
// rebuild and the wait for it with progress. The server remembers only the
// loop it started last (the delegated loop), so calls without arguments act
// on it. Every failure is a result marked as an error that still carries the
// output record.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/device_authorization.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "device/session_manager.h"
#include "devloop/command_runner.h"
#include "mcp/auth_state.h"
#include "mcp/catalogue.h"
#include "mcp/device_screenshot.h"
#include "mcp/message_output.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/remediation.h"
#include "mcp/server.h"
#include "mcp/setup_state.h"
#include "mcp/tool_bindings.h"
#include "outcome/outcome.h"

namespace tamso::mcp {

namespace {

// The outcome block of the dev-loop outputs.
struct devLoopOutcome {
  // The operation_status and retryable keys carry no omit option, while the other keys drop out
  // when empty. The values set in this code are "completed", "triggered" and "failed"; a project
  // refusal copies whatever its envelope holds.
  std::string operation_status;
  std::string outcome_code;
  std::string reason;
  bool retryable = false;
  std::string session_id;
  // Optional rather than a plain number, because 0 could be a real index. When it is unset the key
  // is left out, so a failed start does not appear to point at session 0.
  std::optional<int64_t> session_index;
  std::string build_job_id;
  std::string viewer_url;
  std::string report_url;
  std::string authorization_url;
  std::string authorization_code;
};
TAMSO_JSON_RECORD(devLoopOutcome) {
  field("operation_status", &Self::operation_status);
  field("outcome_code", &Self::outcome_code, kOmitEmpty);
  field("reason", &Self::reason, kOmitEmpty);
  field("retryable", &Self::retryable);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("session_index", &Self::session_index, kOptional);
  field("build_job_id", &Self::build_job_id, kOmitEmpty);
  field("viewer_url", &Self::viewer_url, kOmitEmpty);
  field("report_url", &Self::report_url, kOmitEmpty);
  field("authorization_url", &Self::authorization_url, kOmitEmpty);
  field("authorization_code", &Self::authorization_code, kOmitEmpty);
}

// Copies the shared outcome envelope field by field. Here only the project resolution refusals use
// it; the other answers build a devLoopOutcome directly. A new field has to be added to the
// struct, the record and this copy, otherwise it stays at its default for those refusals.
devLoopOutcome devLoopOutcomeOf(const outcome::Envelope& e) {
  return {.operation_status = e.OperationStatus,
          .outcome_code = e.OutcomeCode,
          .reason = e.Reason,
          .retryable = e.Retryable,
          .session_id = e.SessionID,
          .session_index = e.SessionIndex,
          .build_job_id = e.BuildJobID,
          .viewer_url = e.ViewerURL,
          .report_url = e.ReportURL,
          .authorization_url = e.AuthorizationURL,
          .authorization_code = e.AuthorizationCode};
}

// Arguments of start_dev_loop, the same in each profile. The start handler copies them into a
// devloop::StartRequest, except project_dir, which the server resolves to a directory first. Only
// remote and seed_latest are also read by the handler itself, to decide on the baseline
// screenshot.
struct StartDevLoopInput {
  std::string context;
  std::string project_dir;
  std::string profile;
  std::string platform;
  // Still declared so that a call that sends it can be answered with an explanation: the start
  // handler hands it to the profile validation, whose failure is reported as
  // dev_loop_platform_key_removed.
  std::string platform_key;
  std::string app_id;
  std::string build_version_id;
  std::vector<std::string> launch_vars;
  std::vector<std::string> launch_arg_sets;
  std::vector<std::string> launch_arguments;
  bool disable_inherited_launch_vars = false;
  // Zero stands for "not given" in both port and timeout. The handler passes the zero on unchanged
  // and applies no default of its own.
  int64_t port = 0;
  int64_t timeout = 0;
  bool remote = false;
  bool seed_latest = false;
};
TAMSO_JSON_RECORD(StartDevLoopInput) {
  field("context", &Self::context, kOmitEmpty, "Optional named dev context.");
  field("project_dir", &Self::project_dir, kOmitEmpty,
        "Optional project or monorepo root. Nested Tamso projects are detected automatically.");
  field("profile", &Self::profile, kOmitEmpty,
        "Optional named build profile. When omitted, Tamso applies deterministic "
        "development-profile selection.");
  field("platform", &Self::platform, kOmitEmpty,
        "Optional target platform for the cloud device (ios or android). Tamso infers it when "
        "only one eligible recipe remains.");
  field("platform_key", &Self::platform_key, kOmitEmpty,
        "Deprecated and rejected. Use profile to select a named build profile.");
  field("app_id", &Self::app_id, kOmitEmpty,
        "Optional app ID override used to resolve latest build.");
  field("build_version_id", &Self::build_version_id, kOmitEmpty,
        "Optional explicit build version ID. Skips latest-build resolution.");
  field("launch_vars", &Self::launch_vars, kOmitEmpty,
        "Additional organization launch-variable keys or IDs.");
  field("launch_arg_sets", &Self::launch_arg_sets, kOmitEmpty,
        "Stored iOS argument-set names or IDs.");
  field("launch_arguments", &Self::launch_arguments, kOmitEmpty,
        "Inline non-secret iOS app argument tokens in exact order.");
  field("disable_inherited_launch_vars", &Self::disable_inherited_launch_vars, kOmitEmpty,
        "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch_vars still apply.");
  field("port", &Self::port, kOmitEmpty, "Optional hot reload dev-server port override.");
  field("timeout", &Self::timeout, kOmitEmpty, "Device idle timeout in seconds (default 300).");
  field("remote", &Self::remote, kOmitEmpty,
        "Build native changes on a remote Tamso build runner.");
  field("seed_latest", &Self::seed_latest, kOmitEmpty,
        "Install the latest existing build while a remote build runs.");
}

// get_dev_status, stop_dev_loop of the dev profile, rebuild.
struct DevLoopTargetInput {
  std::string context;
  std::string project_dir;
};
TAMSO_JSON_RECORD(DevLoopTargetInput) {
  field("context", &Self::context, kOmitEmpty, "Optional named dev context.");
  field("project_dir", &Self::project_dir, kOmitEmpty, "Optional project or monorepo root.");
}

using GetDevStatusInput = DevLoopTargetInput;
using CanonicalStopDevLoopInput = DevLoopTargetInput;
using RebuildInput = DevLoopTargetInput;

// Takes no arguments. The handlers that use it pass an empty target to the canonical stop, which
// then falls back to the delegated loop or the server's project.
struct StopDevLoopInput {};
TAMSO_JSON_RECORD(StopDevLoopInput) {}

struct WaitForRebuildInput {
  // The handle that a rebuild answer carried, sent back whole. Its project_dir selects the loop to
  // wait on, so this wait never consults the delegated loop.
  devloop::RebuildHandle handle;
  int64_t timeout = 0;
};
TAMSO_JSON_RECORD(WaitForRebuildInput) {
  field("handle", &Self::handle, "required,Handle returned by rebuild.");
  field("timeout", &Self::timeout, kOmitEmpty, "Maximum seconds to wait for completion.");
}

struct BuildPreflightInfo {
  std::string build_class;
  bool compatible = false;
  std::string reason;
  std::vector<std::string> fix_commands;
};
TAMSO_JSON_RECORD(BuildPreflightInfo) {
  field("build_class", &Self::build_class, kOmitEmpty);
  field("compatible", &Self::compatible);
  field("reason", &Self::reason, kOmitEmpty);
  field("fix_commands", &Self::fix_commands, kOmitEmpty);
}

// Lists its keys itself instead of using declareOutcomeFields, because the screenshot stands
// between the result and the remediation.
struct DevLoopStartOutput {
  bool success = false;
  devLoopOutcome outcome;
  devloop::StartResult result;
  // Set only when a baseline screenshot was taken successfully. A missing screenshot does not make
  // the start a failure.
  std::optional<ScreenshotOutput> screenshot;
  std::optional<mcp::Remediation> remediation;
  std::string error;
};
TAMSO_JSON_RECORD(DevLoopStartOutput) {
  field("success", &Self::success);
  field("outcome", &Self::outcome);
  field("result", &Self::result);
  field("screenshot", &Self::screenshot, kOptional);
  field("remediation", &Self::remediation, kOptional);
  field("error", &Self::error, kOmitEmpty);
}

// The keys that the start outputs of every profile but the dev one begin with.
template <class Builder>
void declareStartFields(Builder& b) {
  using S = typename Builder::Self;
  // Called from inside a record body with *this as the builder, so S is the output type being
  // declared. That type must have members with exactly these names, or the instantiation fails to
  // compile.
  b.field("success", &S::success);
  b.field("session_index", &S::session_index);
  b.field("manual_step_required", &S::manual_step_required, Builder::kOmitEmpty);
  b.field("deep_link_url", &S::deep_link_url, Builder::kOmitEmpty);
  b.field("viewer_url", &S::viewer_url, Builder::kOmitEmpty);
  b.field("build_selection", &S::build_selection, Builder::kOptional);
  b.field("preflight", &S::preflight, Builder::kOptional);
  b.field("warnings", &S::warnings, Builder::kOmitEmpty);
}

// The keys of an output that carries an outcome: success, the outcome, the
// answer under its key, then remediation and error.
template <class Builder, class M>
void declareOutcomeFields(Builder& b, std::string_view key, M Builder::Self::*answer) {
  using S = typename Builder::Self;
  // The answer arrives as a pointer to member, so one function serves outputs whose payload
  // differs in name and type: result for status and stop, handle for the trigger and rebuild for
  // the wait.
  b.field("success", &S::success);
  b.field("outcome", &S::outcome);
  b.field(key, answer);
  b.field("remediation", &S::remediation, Builder::kOptional);
  b.field("error", &S::error, Builder::kOmitEmpty);
}

// The start output of core and full, reduced from the canonical one.
struct StartDevLoopCoreOutput {
  bool success = false;
  int64_t session_index = 0;
  bool manual_step_required = false;
  std::string deep_link_url;
  std::string viewer_url;
  std::optional<base::json::Object> build_selection;
  std::optional<BuildPreflightInfo> preflight;
  std::vector<std::string> warnings;
  devLoopOutcome outcome;
  std::optional<mcp::Remediation> remediation;
  std::string error;
};
TAMSO_JSON_RECORD(StartDevLoopCoreOutput) {
  declareStartFields(*this);
  field("outcome", &Self::outcome);
  field("remediation", &Self::remediation, kOptional);
  field("error", &Self::error, kOmitEmpty);
}

// The start output of flat mode.
struct StartDevLoopOutput {
  bool success = false;
  int64_t session_index = 0;
  bool manual_step_required = false;
  std::string deep_link_url;
  std::string viewer_url;
  std::optional<base::json::Object> build_selection;
  std::optional<BuildPreflightInfo> preflight;
  std::vector<std::string> warnings;
  std::string error;
};
TAMSO_JSON_RECORD(StartDevLoopOutput) {
  declareStartFields(*this);
  field("error", &Self::error, kOmitEmpty);
}

// Shared shape of the canonical status and stop outputs; only the type of the runner's answer
// differs. The record is declared for each alias separately, so a further alias needs its own
// declaration.
template <class Result>
struct DevLoopResultOutput {
  bool success = false;
  devLoopOutcome outcome;
  Result result;
  std::optional<mcp::Remediation> remediation;
  std::string error;
};
using GetDevStatusOutput = DevLoopResultOutput<devloop::StatusResult>;
using CanonicalStopDevLoopOutput = DevLoopResultOutput<devloop::StopResult>;
TAMSO_JSON_RECORD(GetDevStatusOutput) {
  declareOutcomeFields(*this, "result", &Self::result);
}
TAMSO_JSON_RECORD(CanonicalStopDevLoopOutput) {
  declareOutcomeFields(*this, "result", &Self::result);
}

// The stop output of core and full. It replaces the runner's stop result with a fixed message,
// which is set only on success and therefore omitted from failures.
struct StopDevLoopCoreOutput {
  bool success = false;
  std::string message;
  devLoopOutcome outcome;
  std::optional<mcp::Remediation> remediation;
  std::string error;
};
TAMSO_JSON_RECORD(StopDevLoopCoreOutput) {
  field("success", &Self::success);
  field("message", &Self::message, kOmitEmpty);
  field("outcome", &Self::outcome);
  field("remediation", &Self::remediation, kOptional);
  field("error", &Self::error, kOmitEmpty);
}

using StopDevLoopOutput = MessageOutput;

// Answers as soon as the rebuild is triggered, without its outcome. The handle is what the caller
// passes to wait_for_rebuild to learn how the build ended.
struct TriggerRebuildOutput {
  bool success = false;
  devLoopOutcome outcome;
  devloop::RebuildHandle handle;
  std::optional<mcp::Remediation> remediation;
  std::string error;
};
TAMSO_JSON_RECORD(TriggerRebuildOutput) {
  declareOutcomeFields(*this, "handle", &Self::handle);
}

// Keeps the runner's rebuild record on failure too, so the caller can still read the build's state
// next to the error text.
struct RebuildOutput {
  bool success = false;
  devLoopOutcome outcome;
  devloop::RebuildResult rebuild;
  std::optional<mcp::Remediation> remediation;
  std::string error;
};
TAMSO_JSON_RECORD(RebuildOutput) {
  declareOutcomeFields(*this, "rebuild", &Self::rebuild);
}

// A result marked as an error; the output record still becomes its
// structured content.
protocol::ToolResult devLoopErrorResult() {
  protocol::ToolResult result;
  result.is_error = true;
  return result;
}

// Builds the outcome block of a failure. The ids and addresses stay empty and are omitted; a
// caller that knows them adds them afterwards, as the attach failure does with the session id and
// viewer address.
devLoopOutcome devLoopFailed(std::string code, std::string reason, bool retryable) {
  return {.operation_status = "failed",
          .outcome_code = std::move(code),
          .reason = std::move(reason),
          .retryable = retryable};
}

// A refusal of the credential gate or a project resolution failure, written
// into an output record that has outcome, remediation and error.
struct devLoopRefusal {
  devLoopOutcome outcome;
  std::optional<Remediation> remediation;
  std::string error;
  std::optional<protocol::ToolResult> result;

  template <class Out>
  protocol::TypedAnswer<Out> answer(Out out) && {
    out.success = false;
    out.outcome = std::move(outcome);
    out.remediation = std::move(remediation);
    out.error = std::move(error);
    return {.result = std::move(result), .output = std::move(out)};
  }
};

// Refreshes the authentication and returns nothing when the call may go on. Otherwise it returns a
// ready refusal, marked not retryable because repeating the same call does not by itself sign the
// user in.
std::optional<devLoopRefusal> devLoopCredentialGate(Server& server) {
  std::optional<devAuthenticationFailure> failure = server.refreshDevAuthentication();
  if (!failure) return std::nullopt;
  devLoopRefusal refusal{.outcome = devLoopFailed(failure->Code, failure->Message, false),
                         .remediation = authenticationRemediation(failure->Code),
                         .error = failure->Message,
                         .result = devLoopErrorResult()};
  // When the failure brings a device authorization, the outcome carries the verification address
  // and the user code, and the tool result's meta refers to the authorization page. Without one,
  // only the code, message and remediation explain the refusal.
  if (failure->Authorization) {
    refusal.outcome.authorization_url = failure->Authorization->VerificationUriComplete;
    refusal.outcome.authorization_code = failure->Authorization->UserCode;
    refusal.result->meta = protocol::UIResourceMeta(kAuthorizePageURI);
  }
  return refusal;
}

// Turns a project error into a refusal. The outcome code, the retryable flag and the remediation
// come from projectResolutionFailure, while the error text is the original one.
devLoopRefusal devLoopProjectRefusal(const base::Error& err) {
  auto [envelope, remediation] = projectResolutionFailure(err);
  return {.outcome = devLoopOutcomeOf(envelope),
          .remediation = std::move(remediation),
          .error = err.text(),
          .result = devLoopErrorResult()};
}

struct devLoopTarget {
  std::string dir;
  std::string context;
};

// The loop a status, stop or rebuild acts on: the named project directory,
// else the delegated loop, else the server's project.
base::Result<devLoopTarget> delegatedDevTarget(Server& server, const DevLoopTargetInput& in) {
  // Trimmed first, so a context made only of spaces counts as not given and does not hide the
  // remembered one.
  std::string context(base::text::TrimSpace(in.context));
  if (!base::text::TrimSpace(in.project_dir).empty()) {
    // With a named project the remembered loop is ignored completely, its context included. If the
    // loop started last was /work/app with context "qa" and the call names only /work/web, the
    // target is /work/web with an empty context. A resolution error returns from here at once.
    return devLoopTarget{TAMSO_TRY(server.resolveDevProjectDir(in.project_dir)), context};
  }
  auto [dir, remembered] = server.delegatedDevLoop();
  if (!base::text::TrimSpace(dir).empty()) {
    // The remembered directory is used as stored, without resolving it again. A context in the
    // call wins over the remembered one: with /work/app and "qa" remembered, an empty call gives
    // "qa", while a call with context "staging" gives /work/app and "staging".
    return devLoopTarget{dir, context.empty() ? remembered : context};
  }
  return devLoopTarget{TAMSO_TRY(server.resolveDevProjectDir("")), context};
}

// The loop a status, stop or rebuild acts on, or, when the credential gate
// or the project refuses the call, the refusal to answer with.
struct gatedDevLoopTarget {
  // When this is set, target is empty and must not be used. The handlers therefore test the
  // refusal before they read the target.
  std::optional<devLoopRefusal> refusal;
  devLoopTarget target;
};
gatedDevLoopTarget gatedDevTarget(Server& server, const DevLoopTargetInput& in) {
  // The credential gate comes before the project lookup, so a caller who is not signed in gets the
  // authentication refusal even if the directory is wrong as well.
  if (auto refused = devLoopCredentialGate(server)) return {std::move(refused), {}};
  auto target = delegatedDevTarget(server, in);
  if (!target.ok()) return {devLoopProjectRefusal(target.error()), {}};
  return {std::nullopt, std::move(*target)};
}

// Polls the loop's status until its app is installed (ready), its build
// failed or was cancelled, or the budget runs out.
std::pair<std::optional<devloop::StatusResult>, bool> waitForDevAppReady(
    const base::Context& ctx, devloop::Runner& runner, const std::string& dir,
    const std::string& context, std::chrono::milliseconds budget, std::chrono::milliseconds poll) {
  // A zero or negative budget turns waiting off: the status is not asked for even once, and the
  // caller sees "not ready" with no status.
  if (budget.count() <= 0) return {std::nullopt, false};
  // A pause of zero or less would make the loop query the runner without rest until the deadline,
  // so it becomes half a second.
  if (poll.count() <= 0) poll = std::chrono::milliseconds(500);
  // Measured on the steady clock, so a change of the system time neither shortens nor lengthens
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + budget;
  std::optional<devloop::StatusResult> last;
  for (;;) {
    // A failed status query does not end the wait; the loop tries again after the pause. The
    // status returned in the end may therefore be older than the last attempt, or absent if no
    // query succeeded.
    if (auto status = runner.Status(ctx, dir, context); status.ok()) {
      last = *status;
      // Tested before the build state on purpose. With seed_latest the existing build may already
      // be installed although the fresh build failed, and then there is an app to show, so the
      // answer is "ready".
      if (status->installed_seed || status->build.fresh_build_applied) return {last, true};
      if (status->build.state == "failed" || status->build.state == "cancelled") {
        return {last, false};
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return {last, false};
    // Never sleeps past the deadline. With a poll of 500 ms and 200 ms left it pauses 200 ms,
    // queries the status one last time and then stops, so the total exceeds the budget only by the
    // time of that query.
    const base::Duration pause = std::min<base::Duration>(poll, deadline - now);
    // A sleep that fails, as when the context is cancelled, ends the wait early with the last
    // status seen instead of an error.
    if (!base::Sleep(ctx, pause).ok()) return {last, false};
  }
}

// The canonical start behind each profile. It validates, passes the credential gate, resolves the
// project, starts or reuses the loop, remembers it, attaches its session and possibly takes a
// screenshot. A failure up to and including the attach is an error result; what happens after it
// can only leave out the screenshot.
protocol::TypedAnswer<DevLoopStartOutput> handleStartDevLoopCommand(
    Server& server, const base::Context& ctx, const protocol::CallRequest& call,
    const StartDevLoopInput& in) {
  devloop::StartRequest req{.Context = in.context,
                            .Profile = in.profile,
                            .Platform = in.platform,
                            .PlatformKey = in.platform_key,
                            .AppID = in.app_id,
                            .BuildVersionID = in.build_version_id,
                            .LaunchVars = in.launch_vars,
                            .LaunchArgSets = in.launch_arg_sets,
                            .LaunchArguments = in.launch_arguments,
                            .DisableInheritedLaunchVars = in.disable_inherited_launch_vars,
                            .Port = in.port,
                            .TimeoutSeconds = in.timeout,
                            .Remote = in.remote,
                            .SeedLatest = in.seed_latest};
  // Checked before the credential gate and the project lookup, so a request that can never be
  // accepted is refused without refreshing the authentication.
  if (auto valid = devloop::ValidateStartProfileSelection(req); !valid.ok()) {
    return devLoopRefusal{
        .outcome = devLoopFailed("dev_loop_platform_key_removed", valid.error().text(), false),
        .error = valid.error().text(),
        .result = devLoopErrorResult()}
        .answer(DevLoopStartOutput{});
  }
  if (auto refused = devLoopCredentialGate(server)) {
    return std::move(*refused).answer(DevLoopStartOutput{});
  }
  auto dir = server.resolveValidatedDevProjectDir(in.project_dir);
  if (!dir.ok()) return devLoopProjectRefusal(dir.error()).answer(DevLoopStartOutput{});

  auto started = server.loopRunner().StartOutcome(ctx, *dir, req);
  // The runner may return an error together with a partial result. That result is kept in the
  // output, and the failure is marked retryable, unlike the refusals built in this function before
  // and after it.
  if (started.error) {
    return devLoopRefusal{
        .outcome = devLoopFailed("dev_loop_start_failed", started.error->text(), true),
        .error = started.error->text(),
        .result = devLoopErrorResult()}
        .answer(DevLoopStartOutput{.result = std::move(started.value)});
  }
  devloop::StartResult result = std::move(started.value);
  // Must happen before the attach. If the attach fails the loop is still running, and the error
  // text tells the caller to use stop_dev_loop; a stop without arguments finds this loop only
  // because it is already remembered. The context stored is the one the runner reported, which
  // need not equal the one in the call.
  server.rememberDelegatedDevLoop(*dir, result.context);

  // Without a session id there is nothing to attach, so the index stays as the runner returned it.
  if (!result.session_id.empty()) {
    auto attached = server.sessionMgr().AttachBySessionID(ctx, result.session_id);
    if (!attached.ok()) {
      // Marks that no session is attached, since 0 could be taken for a real index. The outcome's
      // own session_index stays unset, so the reduced outputs fall back to this value and report
      // -1.
      result.session_index = -1;
      std::string text = "dev loop started, but MCP could not attach session " +
                         base::Quote(result.session_id) +
                         " for device interaction: " + attached.error().text() +
                         "; call stop_dev_loop before retrying start_dev_loop";
      // Not retryable as it stands, because the loop has to be stopped first. The session id and
      // viewer address are copied here, before result is moved into the output, so the caller can
      // still find the device.
      devLoopOutcome failed = devLoopFailed("dev_loop_session_attach_failed", text, false);
      failed.session_id = result.session_id;
      failed.viewer_url = result.viewer_url;
      return {.result = devLoopErrorResult(),
              .output = DevLoopStartOutput{.success = false,
                                           .outcome = std::move(failed),
                                           .result = std::move(result),
                                           .error = std::move(text)}};
    }
    // Stops the session manager's idle timer for this session. The idle timeout of the call went
    // to the runner with the start request. The index stored next is the one the device tools use
    // to address the session.
    server.sessionMgr().StopIdleTimer(attached->Index);
    result.session_index = attached->Index;
  }

  // A baseline screenshot shows the agent the device at once; a remote build
  // has nothing to show until the latest build it installs meanwhile is in.
  bool capture = !in.remote;
  if (in.remote && in.seed_latest) {
    if (result.installed_seed || result.build.fresh_build_applied) {
      capture = true;
    } else {
      const DevAppReadyWait& wait = server.devAppReadyWait();
      auto [status, ready] = waitForDevAppReady(ctx, server.loopRunner(), *dir, result.context,
                                                wait.budget, wait.poll);
      // Only the install and build fields are taken from the later status; the session, viewer and
      // context stay those of the start. If the app is not ready in time, the result keeps its
      // original values and the start still succeeds, without a screenshot.
      if (ready && status) {
        result.installed_seed = status->installed_seed;
        result.seeded_version = status->seeded_version;
        result.build = status->build;
        capture = true;
      }
    }
  }
  // Built before result is moved into the answer, because it copies the ids and the viewer address
  // from it.
  devLoopOutcome done{.operation_status = "completed",
                      .session_id = result.session_id,
                      .session_index = result.session_index,
                      .viewer_url = result.viewer_url};
  protocol::TypedAnswer<DevLoopStartOutput> answer{
      .output = DevLoopStartOutput{
          .success = true, .outcome = std::move(done), .result = std::move(result)}};
  if (capture) {
    // The index is read from the answer, as result has been moved from by now. The call is passed
    // along because the screenshot is taken on its behalf.
    ScreenshotAnswer shot = handleScreenshot(
        server, ctx, &call, ScreenshotInput{.SessionIndex = answer.output.result.session_index});
    // All three conditions must hold before the answer changes. Otherwise the screenshot's failure
    // is dropped without a message and the start is still reported as successful, since the loop
    // is running either way.
    if (!shot.IsError && shot.Output.Success && shot.Image) {
      protocol::ToolResult image;
      fillScreenshotResult(shot, image);
      answer.result = std::move(image);
      answer.output.screenshot = std::move(shot.Output);
    }
  }
  return answer;
}

// The canonical answer's tool result and error with a reduced output.
template <class Reduced, class Full>
protocol::TypedAnswer<Reduced> reducedAnswer(protocol::TypedAnswer<Full>& full, Reduced reduced) {
  return {.result = std::move(full.result),
          .output = std::move(reduced),
          .error = std::move(full.error)};
}

// The starts of the other profiles: the canonical start, its tool result
// and error unchanged, its output reduced.
protocol::TypedAnswer<StartDevLoopCoreOutput> handleStartDevLoopCoreCompat(
    Server& server, const base::Context& ctx, const protocol::CallRequest& call,
    const StartDevLoopInput& in) {
  protocol::TypedAnswer<DevLoopStartOutput> full = handleStartDevLoopCommand(server, ctx, call, in);
  DevLoopStartOutput& out = full.output;
  StartDevLoopCoreOutput reduced{
      .success = out.success,
      .session_index = out.outcome.session_index.value_or(out.result.session_index),
      .viewer_url = !out.result.viewer_url.empty() ? out.result.viewer_url : out.outcome.viewer_url,
      .outcome = std::move(out.outcome),
      .remediation = std::move(out.remediation),
      .error = std::move(out.error)};
  return reducedAnswer(full, std::move(reduced));
}

// Like the core variant, but without outcome and remediation, so in flat mode a failure is told by
// success, the error text and the marked tool result.
protocol::TypedAnswer<StartDevLoopOutput> handleStartDevLoopCompat(
    Server& server, const base::Context& ctx, const protocol::CallRequest& call,
    const StartDevLoopInput& in) {
  protocol::TypedAnswer<DevLoopStartOutput> full = handleStartDevLoopCommand(server, ctx, call, in);
  DevLoopStartOutput& out = full.output;
  StartDevLoopOutput reduced{
      .success = out.success,
      .session_index = out.outcome.session_index.value_or(out.result.session_index),
      .viewer_url = !out.result.viewer_url.empty() ? out.result.viewer_url : out.outcome.viewer_url,
      .error = std::move(out.error)};
  return reducedAnswer(full, std::move(reduced));
}

protocol::TypedAnswer<GetDevStatusOutput> handleGetDevStatusCommand(Server& server,
                                                                    const base::Context& ctx,
                                                                    const DevLoopTargetInput& in) {
  gatedDevLoopTarget gated = gatedDevTarget(server, in);
  if (gated.refusal) return std::move(*gated.refusal).answer(GetDevStatusOutput{});
  const devLoopTarget& target = gated.target;
  auto run = server.loopRunner().StatusOutcome(ctx, target.dir, target.context);
  // As with the start, a failed status query still hands over whatever the runner had collected,
  // and it is marked retryable.
  if (run.error) {
    return devLoopRefusal{.outcome = devLoopFailed("dev_status_failed", run.error->text(), true),
                          .error = run.error->text(),
                          .result = devLoopErrorResult()}
        .answer(GetDevStatusOutput{.result = std::move(run.value)});
  }
  devloop::StatusResult* status = &run.value;
  // Copies the ids and the viewer address before the status is moved into the output. No
  // session_index is given, because a status query does not attach the session.
  devLoopOutcome done{.operation_status = "completed",
                      .session_id = status->session_id,
                      .build_job_id = status->build.remote_job_id,
                      .viewer_url = status->viewer_url};
  return {.output = GetDevStatusOutput{
              .success = true, .outcome = std::move(done), .result = std::move(*status)}};
}

protocol::TypedAnswer<CanonicalStopDevLoopOutput> handleStopDevLoopCommand(
    Server& server, const base::Context& ctx, const CanonicalStopDevLoopInput& in) {
  gatedDevLoopTarget gated = gatedDevTarget(server, in);
  if (gated.refusal) return std::move(*gated.refusal).answer(CanonicalStopDevLoopOutput{});
  const devLoopTarget& target = gated.target;
  auto stopped = server.loopRunner().StopOutcome(ctx, target.dir, target.context);
  if (stopped.error) {
    return devLoopRefusal{
        .outcome = devLoopFailed("dev_loop_stop_failed", stopped.error->text(), true),
        .error = stopped.error->text(),
        .result = devLoopErrorResult()}
        .answer(CanonicalStopDevLoopOutput{.result = std::move(stopped.value)});
  }
  // Reached only after a successful stop. When the stop fails the loop stays remembered, so a
  // repeated call without arguments aims at the same loop again.
  server.clearDelegatedDevLoopIfMatches(target.dir, target.context);
  return {.output = CanonicalStopDevLoopOutput{.success = true,
                                               .outcome = {.operation_status = "completed"},
                                               .result = std::move(stopped.value)}};
}

// The stops of the other profiles: the canonical stop of the delegated loop
// (else the server's project), reduced.
protocol::TypedAnswer<StopDevLoopCoreOutput> handleStopDevLoopCoreCompat(Server& server,
                                                                         const base::Context& ctx,
                                                                         const StopDevLoopInput&) {
  protocol::TypedAnswer<CanonicalStopDevLoopOutput> full =
      handleStopDevLoopCommand(server, ctx, CanonicalStopDevLoopInput{});
  CanonicalStopDevLoopOutput& out = full.output;
  StopDevLoopCoreOutput reduced{.success = out.success,
                                .outcome = std::move(out.outcome),
                                .remediation = std::move(out.remediation),
                                .error = std::move(out.error)};
  // Set only on success; on failure the message stays empty and the error speaks instead.
  if (reduced.success) reduced.message = "Dev loop stopped";
  return reducedAnswer(full, std::move(reduced));
}

protocol::TypedAnswer<StopDevLoopOutput> handleStopDevLoopCompat(Server& server,
                                                                 const base::Context& ctx,
                                                                 const StopDevLoopInput&) {
  protocol::TypedAnswer<CanonicalStopDevLoopOutput> full =
      handleStopDevLoopCommand(server, ctx, CanonicalStopDevLoopInput{});
  CanonicalStopDevLoopOutput& out = full.output;
  StopDevLoopOutput reduced{.Success = out.success, .Error = std::move(out.error)};
  if (reduced.Success) reduced.Message = "Dev loop stopped";
  return reducedAnswer(full, std::move(reduced));
}

protocol::TypedAnswer<TriggerRebuildOutput> handleRebuildCommand(Server& server,
                                                                 const base::Context& ctx,
                                                                 const RebuildInput& in) {
  gatedDevLoopTarget gated = gatedDevTarget(server, in);
  if (gated.refusal) return std::move(*gated.refusal).answer(TriggerRebuildOutput{});
  const devLoopTarget& target = gated.target;
  // A directory that resolves may still lack a usable project configuration, and a remembered
  // directory was not resolved again at all. Checking the state here turns that into the same
  // setup refusal, with remediation, that a failed resolution gives, instead of a failed trigger.
  setupProjectStatus inspected =
      inspectProjectConfigStateForMode(target.dir, server.worktreeRoots());
  if (inspected.State != kProjectInitialized) {
    return devLoopProjectRefusal(ToError(projectSetupError{std::move(inspected)}))
        .answer(TriggerRebuildOutput{});
  }
  auto handle = server.loopRunner().TriggerRebuild(ctx, target.dir, {.Context = target.context});
  if (!handle.ok()) {
    return devLoopRefusal{
        .outcome = devLoopFailed("rebuild_trigger_failed", handle.error().text(), true),
        .error = handle.error().text(),
        .result = devLoopErrorResult()}
        .answer(TriggerRebuildOutput{});
  }
  // The status is "triggered" and not "completed", since the build has only been requested.
  // Success here says nothing about whether it will succeed.
  return {.output = TriggerRebuildOutput{.success = true,
                                         .outcome = {.operation_status = "triggered"},
                                         .handle = std::move(*handle)}};
}

// Progress notifications of one wait: only when the call asked for them.
class rebuildProgressNotifier {
 public:
  explicit rebuildProgressNotifier(protocol::Progress* progress) : progress_(progress) {}

  // Blank messages are dropped before counting, so the numbers sent rise by one without gaps: 1,
  // 2, 3. MCP requires the progress value to increase with each notification, so the count must
  // not be reset during a wait.
  void notify(std::string_view message) {
    std::string_view text = base::text::TrimSpace(message);
    if (!progress_ || !progress_->wanted() || text.empty()) return;
    count_ += 1;
    progress_->Notify(count_, std::nullopt, std::string(text));
  }

 private:
  // Borrowed from the call and null when no progress is wanted. The notifier must not outlive the
  // call it was made for.
  protocol::Progress* progress_;
  double count_ = 0;
};

// None without a progress token in the call.
rebuildProgressNotifier newRebuildProgressNotifier(const protocol::CallRequest& call) {
  return rebuildProgressNotifier(call.progress != nullptr && call.progress->wanted() ? call.progress
                                                                                     : nullptr);
}

// Picks the most specific text available: the event's own message, then state with phase, then
// state alone, then status. State "running" with phase "install" gives "Rebuild running: install".
// A phase without a state is not used, and an event with none of these gives an empty string,
// which the notifier skips.
std::string rebuildProgressEventMessage(const devloop::RebuildProgressEvent& event) {
  std::string_view message = base::text::TrimSpace(event.message);
  if (!message.empty()) return std::string(message);
  std::string_view state = base::text::TrimSpace(event.state);
  std::string_view phase = base::text::TrimSpace(event.phase);
  if (!state.empty() && !phase.empty()) {
    return "Rebuild " + std::string(state) + ": " + std::string(phase);
  }
  if (!state.empty()) return "Rebuild " + std::string(state);
  std::string_view status = base::text::TrimSpace(event.status);
  if (!status.empty()) return "Rebuild " + std::string(status);
  return {};
}

// A non-blank failure wins over the status. Otherwise status "success" with 1200 ms gives "Rebuild
// success in 1200ms", and a duration of zero or less leaves the time out.
std::string rebuildProgressMessage(std::string_view failure, const devloop::RebuildResult& r) {
  std::string_view text = base::text::TrimSpace(failure);
  if (!text.empty()) return "Rebuild failed: " + std::string(text);
  std::string status(base::text::TrimSpace(r.status));
  if (r.duration_ms <= 0) return "Rebuild " + status;
  return "Rebuild " + status + " in " + std::to_string(r.duration_ms) + "ms";
}

// Ignores case and surrounding spaces, so " Skipped " counts as success. Any other status, an
// empty one included, makes the wait report a failure.
bool successfulRebuildStatus(std::string_view status) {
  std::string lowered = base::text::ToLower(base::text::TrimSpace(status));
  return lowered == "success" || lowered == "skipped" || lowered == "completed";
}

protocol::TypedAnswer<RebuildOutput> handleWaitForRebuildCommand(Server& server,
                                                                 const base::Context& ctx,
                                                                 const protocol::CallRequest& call,
                                                                 const WaitForRebuildInput& in) {
  if (auto refused = devLoopCredentialGate(server)) {
    return std::move(*refused).answer(RebuildOutput{});
  }
  // The directory in the handle comes back from the client, so it is resolved anew. A handle with
  // an empty directory is resolved like a call that names no project.
  auto dir = server.resolveDevProjectDir(in.handle.project_dir);
  if (!dir.ok()) return devLoopProjectRefusal(dir.error()).answer(RebuildOutput{});
  rebuildProgressNotifier notifier = newRebuildProgressNotifier(call);
  notifier.notify("Waiting for rebuild");
  devloop::WaitForRebuildRequest req{.Handle = in.handle, .TimeoutSeconds = in.timeout};
  // Captures the notifier by reference so that the opening message, the runner's events and the
  // closing message share one count. The callback is valid only while this function runs.
  req.OnProgress = [&notifier](const devloop::RebuildProgressEvent& event) {
    notifier.notify(rebuildProgressEventMessage(event));
  };
  auto waited = server.loopRunner().WaitForRebuildOutcome(ctx, *dir, req);
  // A first version that assumes completion; both failure paths below replace the outcome. Moving
  // the value out leaves waited.error intact for the test that follows.
  RebuildOutput out{.success = !waited.error,
                    .outcome = {.operation_status = "completed"},
                    .rebuild = std::move(waited.value)};
  if (waited.error) {
    out.error = waited.error->text();
    // The outcome code is the state of the build, and whether a retry makes sense is also taken
    // from the build. If the state is empty, the outcome_code key is omitted.
    out.outcome = devLoopFailed(out.rebuild.build.state, out.error, out.rebuild.build.retryable);
    notifier.notify(rebuildProgressMessage(out.error, out.rebuild));
    return {.result = devLoopErrorResult(), .output = std::move(out)};
  }
  if (successfulRebuildStatus(out.rebuild.status)) {
    notifier.notify(rebuildProgressMessage("", out.rebuild));
    return {.output = std::move(out)};
  }
  // The wait itself worked, but the rebuild ended badly, so success is taken back. The runner's
  // error text is used if there is one; otherwise a status such as "cancelled" gives: rebuild
  // ended with status "cancelled".
  out.success = false;
  out.error = base::text::Trimmed(out.rebuild.error);
  if (out.error.empty()) {
    out.error = "rebuild ended with status " + base::Quote(out.rebuild.status);
  }
  out.outcome = devLoopFailed(out.rebuild.build.state, out.error, out.rebuild.build.retryable);
  notifier.notify("Rebuild failed: " + out.error);
  return {.result = devLoopErrorResult(), .output = std::move(out)};
}

// The starts need the call itself: the baseline screenshot is taken for it.
template <class Out>
void addStartDevLoopTool(protocol::Server& protocol_server, protocol::ToolDef def, Server& server,
                         protocol::TypedAnswer<Out> (*handler)(Server&, const base::Context&,
                                                               const protocol::CallRequest&,
                                                               const StartDevLoopInput&)) {
  // Out is deduced from the handler, so each variant registers with its own output type. The
  // lambda holds the server by reference, so the server must outlive the registered tool.
  protocol::AddTypedTool<StartDevLoopInput, Out>(
      protocol_server, std::move(def),
      [&server, handler](const base::Context& ctx, const protocol::CallRequest& call,
                         const StartDevLoopInput& in) { return handler(server, ctx, call, in); });
}

// The starts and stops answer by profile: the dev profile's own commands,
// and the older answers of the composite and flat profiles.
void bindStartDevLoop(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  // The branches must fit the output type that clients of a profile expect. Only one branch runs,
  // so def is moved from exactly once and must not be used after the call.
  const Profile& profile = server.profile();
  if (profile == kProfileDev) {
    addStartDevLoopTool(protocol_server, std::move(def), server, handleStartDevLoopCommand);
  } else if (profile == kProfileCore || profile == kProfileFull) {
    addStartDevLoopTool(protocol_server, std::move(def), server, handleStartDevLoopCoreCompat);
  } else {
    addStartDevLoopTool(protocol_server, std::move(def), server, handleStartDevLoopCompat);
  }
}

void bindStopDevLoop(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  const Profile& profile = server.profile();
  if (profile == kProfileDev) {
    protocol::AddAnswerTool(protocol_server, std::move(def), server, handleStopDevLoopCommand);
  } else if (profile == kProfileCore || profile == kProfileFull) {
    protocol::AddAnswerTool(protocol_server, std::move(def), server, handleStopDevLoopCoreCompat);
  } else {
    protocol::AddAnswerTool(protocol_server, std::move(def), server, handleStopDevLoopCompat);
  }
}

void bindWaitForRebuild(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  // Registered with a lambda because the handler needs the call to find its progress channel,
  // which the plain answer tools do not receive.
  protocol::AddTypedTool<WaitForRebuildInput, RebuildOutput>(
      protocol_server, std::move(def),
      [&server](const base::Context& ctx, const protocol::CallRequest& call,
                const WaitForRebuildInput& in) {
        return handleWaitForRebuildCommand(server, ctx, call, in);
      });
}

}  // namespace

std::span<const ToolBinding> devLoopToolBindings() {
  // Static, because the returned span only points at the array and would dangle if it were local.
  // Status and rebuild answer alike in each profile and are bound directly; start and stop choose
  // their handler when they are bound.
  static constexpr ToolBinding kBindings[] = {
      {"start_dev_loop", bindStartDevLoop},
      {"get_dev_status", protocol::BindAnswerTool<&handleGetDevStatusCommand>},
      {"stop_dev_loop", bindStopDevLoop},
      {"rebuild", protocol::BindAnswerTool<&handleRebuildCommand>},
      {"wait_for_rebuild", bindWaitForRebuild},
  };
  return kBindings;
}

}  // namespace tamso::mcp
