// Provisioning a device: the start request, the wait for the device's worker,
// its health checks and the registration of the new session.
#include <fmt/format.h>

#include <optional>
#include <set>
#include <vector>

#include "api/devices.h"
#include "api/devices_service.h"
#include "api/outcome.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"
#include "device/session_manager.h"
#include "device/session_records.h"
#include "device/start_artifact.h"
#include "device/start_request.h"
#include "device/start_session.h"
#include "launcharguments/launcharguments.h"
#include "launchvars/launchvars.h"
#include "progress/sink.h"

namespace tamso::device {

using base::Error;
using base::Result;
using base::Status;

namespace {

// Stands in only for a requested idle timeout of exactly zero, see resolveIdleTimeout.
constexpr auto kDefaultIdleTimeout = std::chrono::seconds(900);
// Bounds the polling in waitForWorkerURL: 2100 seconds with a pause of 2 seconds between polls
// gives at most about 1050 of them, fewer as the calls themselves take time.
constexpr auto kWorkerURLLimit = std::chrono::seconds(2100);
constexpr auto kWorkerPollPeriod = std::chrono::seconds(2);
// With a 2 second pause after each failed check, 15 checks add up to 30 seconds of pauses on top
// of the checks themselves. Using them all up does not fail the start.
constexpr int kHealthChecks = 15;
constexpr auto kHealthCheckPause = std::chrono::seconds(2);

// The sessions the service lists for this key's user on the platform that
// began since `since` (a minute's slack for the clocks) and that the table
// does not hold: a device a start whose answer was lost may have made. None
// when the list cannot be read.
std::vector<api::ActiveDeviceSessionItem> sessionsBegunSince(
    const std::vector<api::ActiveDeviceSessionItem>& listed, const std::string& email,
    const std::string& platform, base::Time since, const std::set<std::string>& known) {
  // An item is dropped only on a positive mismatch: one without a user email or without any start
  // time stays a candidate. Only the item's platform is lowered here, so the caller has to pass
  // `platform` in lower case already.
  std::vector<api::ActiveDeviceSessionItem> found;
  for (const api::ActiveDeviceSessionItem& item : listed) {
    if (known.count(item.id)) continue;
    if (!email.empty() && item.user_email && *item.user_email != email) continue;
    if (base::text::ToLower(item.platform) != platform) continue;
    const std::optional<base::Time> began = item.created_at ? item.created_at : item.started_at;
    // With a `since` of 12:00:00, a session begun at 11:59:10 is still a candidate and one begun
    // at 11:58:50 is not.
    if (began && *began < since.Add(-std::chrono::minutes(1))) continue;
    found.push_back(item);
  }
  return found;
}

// The error of a start whose answer was lost: the device may have started;
// the service cannot tell its session apart from one another process started
// meanwhile, so each candidate is named with the command that stops it and
// none is stopped here.
Error unknownStartError(const Error& cause,
                        const std::vector<api::ActiveDeviceSessionItem>& candidates) {
  // Each candidate adds one line to the text. With no candidates the text still carries the list
  // command, so the user can look for the device by hand. The cause stays attached to the new
  // error.
  std::string text = api::MayHaveHappenedText("the device may have started", cause.text(),
                                              base::ShownCommand::Of("tamso", "device", "list"));
  for (const api::ActiveDeviceSessionItem& item : candidates) {
    std::string what = item.platform;
    if (item.device_model && !item.device_model->empty()) what += " " + *item.device_model;
    text += fmt::format(
        "\nA session that began meanwhile may be this start's: {} ({}); stop it if it is: {}",
        item.id, what,
        base::ShownCommand::Of("tamso", "device", "stop", "--session-id", item.id).Shown());
  }
  return Error::WithCause(std::move(text), cause);
}

}  // namespace

// Zero means "not given" and becomes 900 seconds. A negative value passes through unchanged and
// means no idle stop: StartSession then sends no timeout to the service, and
// resetIdleTimerForSessionLocked arms no timer for it.
base::Duration resolveIdleTimeout(base::Duration requested) {
  return requested.count() == 0 ? base::Duration(kDefaultIdleTimeout) : requested;
}

// Turns the worker's socket address into the base of its HTTP calls. The counts 6 and 5 are the
// lengths of the two schemes. The cut at "/ws/" drops that part and what follows, query included,
// so the result has no trailing slash there; an address without "/ws/" keeps its path.
std::string wsURLToHTTP(std::string url) {
  if (size_t at = url.find("wss://"); at != std::string::npos) url.replace(at, 6, "https://");
  if (size_t at = url.find("ws://"); at != std::string::npos) url.replace(at, 5, "http://");
  if (size_t at = url.find("/ws/"); at != std::string::npos) url.resize(at);
  return url;
}

// Polls until the service names a worker URL, reports a final status, the context ends or the time
// runs out. The steady clock keeps a change of the wall clock from stretching or cutting the wait.
// The deadline is looked at before each poll, so a timeout of zero asks the service nothing, and a
// poll begun just before the deadline may still succeed after it.
Result<std::string> DeviceSessionManager::waitForWorkerURL(const base::Context& ctx,
                                                           const SessionServices& services,
                                                           const std::string& workflowRunID,
                                                           base::Duration timeout) {
  base::SteadyTime deadline = clock_.Steady() + timeout;
  while (clock_.Steady() < deadline) {
    // A failed call is not the end of the wait: it is dropped and tried again after the pause, so
    // a short network fault does not cost a device that is already starting.
    Result<api::WorkerConnectionResponse> conn =
        services.devices.GetWorkerWSURL(ctx, workflowRunID);
    if (conn.ok()) {
      // The URL is looked at before the status, so an answer that carries both counts as ready
      // whatever its status says.
      if (conn->worker_ws_url && !conn->worker_ws_url->empty()) {
        return wsURLToHTTP(*conn->worker_ws_url);
      }
      std::string status = base::text::ToLower(base::text::TrimSpace(conn->status.value));
      // These statuses end the wait early; any other one, an empty one included, means polling
      // goes on. The service's own message is preferred as the error text, and the status is named
      // only when that message is blank.
      if (status == "failed" || status == "stopped" || status == "cancelled") {
        std::string message = base::text::Trimmed(conn->message.value_or(""));
        if (!message.empty()) return Error(message);
        return Error(fmt::format("worker connection status is {}", status));
      }
    }
    // A sleep that fails, as when the caller's context ends, leaves the method with that error
    // instead of the timeout text.
    TAMSO_TRY(clock_.Sleep(ctx, kWorkerPollPeriod));
  }
  return Error(
      fmt::format("timed out waiting for worker URL after {}", base::FormatDuration(timeout)));
}

// A best effort that only adds detail to an error already being reported: when the organisation or
// the session list cannot be fetched, it answers with no candidates rather than a second error.
std::vector<api::ActiveDeviceSessionItem> DeviceSessionManager::lookForUnknownStart(
    const base::Context& ctx, const SessionServices& services, const std::string& platform,
    base::Time since) {
  std::set<std::string> known;
  std::string cachedOrgID, cachedEmail;
  {
    // The shared lock covers just the copying of ids and cached identity. The service calls below
    // work on these copies, so they do not hold up other session calls.
    std::shared_lock lock(mu_);
    for (const auto& [index, session] : sessions_)
      known.insert(session.SessionID);
    cachedOrgID = orgID_;
    cachedEmail = userEmail_;
  }
  Result<std::pair<std::string, std::string>> who =
      fetchOrgInfo(ctx, services, cachedOrgID, cachedEmail);
  if (!who.ok()) return {};
  Result<api::ActiveDeviceSessionsResponse> active =
      services.devices.GetActiveDeviceSessions(ctx, who->first);
  if (!active.ok()) return {};
  return sessionsBegunSince(active->sessions, who->second, platform, since, known);
}

// Checks the options and resolves the app and launch settings before the service is asked for a
// device, so a bad option costs no device. After that it waits for the worker, probes its health
// and registers the record in the table. An error from the wait, the probe's pauses or the
// registration releases the device again.
Result<StartedSession> DeviceSessionManager::StartSession(const base::Context& ctx,
                                                          const StartSessionOptions& opts) {
  TAMSO_TRY(launcharguments::Validate(opts.LaunchArguments));
  // The manager's lock is taken only to register the new session: a start
  // waits for its device up to 35 minutes, and every other session call
  // would wait as long. The families loaded here serve the whole call, even
  // when the server's key changes meanwhile.
  const std::shared_ptr<const SessionServices> services = Services();
  if (!services) return Error("no API client configured");
  std::string platform = base::text::ToLower(base::text::TrimSpace(opts.Platform));
  if (platform != "ios" && platform != "android") {
    return Error("platform must be 'ios' or 'android'");
  }
  std::string testID = base::text::Trimmed(opts.TestID);
  std::vector<std::string> launchVars = opts.LaunchVars;
  std::vector<std::string> inherited;
  // A test brings its own launch variables, so those given here are dropped with a warning, and
  // further down the inherited ones are not loaded either. Both lists then reach
  // ResolveLaunchConfigurationSelection empty, and just LaunchArgSets can add to the selection.
  if (!testID.empty() && !launchVars.empty()) {
    if (opts.Warn) {
      opts.Warn(
          "Ignoring --launch-var for test-backed device start; attached test launch vars will be "
          "used");
    }
    launchVars.clear();
  }
  if (testID.empty())
    inherited = TAMSO_TRY(launchvars::LoadInheritedIDs(opts.DisableInheritedLaunchVars));

  ClientResolver resolver(services->apps, services->variables);
  ResolvedStartArtifact artifact = TAMSO_TRY(ResolveStartArtifact(
      ctx, resolver,
      StartArtifactOptions{opts.AppID, opts.BuildVersionID, opts.AppURL, opts.AppPackage}));
  std::vector<std::string> configIDs = TAMSO_TRY(ResolveLaunchConfigurationSelection(
      ctx, resolver, inherited, launchVars, opts.LaunchArgSets));

  api::StartDeviceRequest req;
  req.platform = platform;
  req.is_simulation = testID.empty();
  base::Duration idle = resolveIdleTimeout(opts.IdleTimeout);
  // A negative timeout leaves the field unset. The cast cuts off fractions: 1500 milliseconds are
  // sent as 1 second, while the session record keeps the full value for the local timer.
  if (idle.count() > 0) {
    req.idle_timeout_seconds = std::chrono::duration_cast<std::chrono::seconds>(idle).count();
  }
  req.test_id = testID;
  req.app_id = artifact.AppID;
  req.build_id = artifact.BuildID;
  req.app_url = artifact.AppURL;
  req.app_package = artifact.AppPackage;
  req.app_link = base::text::Trimmed(opts.AppLink);
  req.launch_env_var_ids = configIDs;
  req.env_vars = opts.LaunchEnv;
  req.launch_arguments = opts.LaunchArguments;
  std::string orientation = base::text::Trimmed(opts.InitialOrientation);
  std::string locale = base::text::Trimmed(opts.InitialLocale);
  // The run config is attached only when one of its three settings is in use; otherwise the
  // request leaves it unset. Orientation and locale were trimmed first, so a value of blanks
  // counts as not given. The orientation is checked against its two values, the locale is passed
  // on as it is.
  if (opts.SkipAppInstall || !orientation.empty() || !locale.empty()) {
    if (!orientation.empty() && orientation != "portrait" && orientation != "landscape") {
      return Error("initial orientation must be 'portrait' or 'landscape'");
    }
    req.run_config = api::DeviceRunConfig{};
    req.run_config->execution_mode =
        api::DeviceExecutionModeConfig{opts.SkipAppInstall, orientation, locale};
  }
  req.device_model = opts.DeviceModel;
  req.os_version = opts.OsVersion;
  if (!opts.DeviceRunnerID.empty()) req.device_runner_id = base::text::Trimmed(opts.DeviceRunnerID);

  // Taken before the request goes out, so that a device made while the answer was pending is not
  // older than this time when lookForUnknownStart compares the two.
  const base::Time sentAt = clock_.Now();
  Result<api::StartDeviceResponse> started =
      RequestDeviceStart(ctx, services->devices, req,
                         DeviceStartEnds{.grace = startAnswerGrace_,
                                         .ending = sessionsEnding_.get(),
                                         .endingGrace = stopAcceptingGrace_,
                                         .out = out_});
  // Only an error that leaves the outcome open leads to the search for candidates. When the
  // caller's context has ended, the search, which runs on that same context, is skipped and the
  // plain start error below is returned.
  if (!started.ok() && api::OutcomeUnknown(started.error()) && !ctx.Done()) {
    return unknownStartError(started.error(),
                             lookForUnknownStart(ctx, *services, platform, sentAt));
  }
  if (!started.ok()) return Error::Wrap("failed to start device", started.error());
  // An all-zero run id counts as missing, like no id at all. There is nothing to cancel by then,
  // as the cancel needs that id, so the service's own error text is passed on where there is one.
  if (!started->workflow_run_id || *started->workflow_run_id == base::UUID()) {
    std::string why = started->error.value_or("");
    if (why.empty()) why = "no workflow run ID returned";
    return Error(fmt::format("failed to start device: {}", why));
  }
  std::string runID = started->workflow_run_id->String();
  // The session id may be missing without failing the start: the waiting and the cancelling go by
  // run id, and the user is warned further down.
  std::string sessionID = started->session_id ? started->session_id->String() : "";
  std::string traceID = base::text::Trimmed(started->trace_id.value_or(""));

  // From here on the device runs: every failure cancels it, on a context of
  // its own so that the cancel still goes out when the caller's has ended.
  auto cancelDevice = [&] { (void)services->devices.CancelDevice(base::Background(), runID); };

  Result<std::string> worker = waitForWorkerURL(ctx, *services, runID, kWorkerURLLimit);
  if (!worker.ok()) {
    cancelDevice();
    return Error::WithCause(
        fmt::format("device started but worker not ready: {}. Try again or call {} to diagnose",
                    worker.error().text(), ToolCall("device_doctor")),
        worker.error());
  }

  // A temporary record that is not in the table yet, so the health checks can use it without the
  // manager's lock.
  DeviceSession probe;
  probe.WorkerBaseURL = *worker;
  probe.WorkflowRunID = runID;
  probe.TraceID = traceID;
  std::optional<workerHealthResponse> health;
  // The first check that succeeds ends the loop. If all 15 fail, the start goes on without health
  // data and the session is registered with no screen size set. Only a failed pause, as when the
  // caller gives up, cancels the device here.
  for (int i = 0; i < kHealthChecks && !health; ++i) {
    if (Result<workerHealthResponse> checked = healthCheckSession(services.get(), &probe);
        checked.ok()) {
      health = *checked;
      break;
    }
    if (Status slept = clock_.Sleep(ctx, kHealthCheckPause); !slept.ok()) {
      cancelDevice();
      return Error::Wrap("cancelled while waiting for device to connect", slept.error());
    }
  }

  if (sessionID.empty() && opts.Warn) {
    opts.Warn(fmt::format(
        "Device started but its session ID is not available yet, so this session cannot be "
        "targeted by ID (workflow run {}). Run 'tamso device list --json' to look it up.",
        runID));
  }
  DeviceSession session = probe;
  session.SessionID = sessionID;
  session.ViewerURL = viewerURL(sessionID);
  session.Platform = platform;
  noteActivity(session);
  // Read after noteActivity, so the start and the first activity are the same moment and the idle
  // time counts from here.
  session.StartedAt = session.LastActivity;
  session.IdleTimeout = idle;
  if (health) {
    session.ScreenWidth = health->screen_width;
    session.ScreenHeight = health->screen_height;
  }
  std::unique_lock lock(mu_);
  Result<int64_t> index = registerStartedSessionLocked(session);
  if (!index.ok()) {
    Error failed = Error::Wrap("device started but session registration failed", index.error());
    // Unlocked before the cancel, which waits for the service. The cancel is sent directly rather
    // than through cancelDevice because its answer decides which error the user gets.
    lock.unlock();
    Result<api::CancelDeviceResponse> cancelled =
        services->devices.CancelDevice(base::Background(), runID);
    if (!cancelled.ok()) {
      // The device may still be running: say how to stop it. Without a session
      // id no command can target it until the service lists it.
      std::string how =
          sessionID.empty()
              ? fmt::format(
                    "it may still be running (workflow run {}): once 'tamso device list' "
                    "shows it, stop it with 'tamso device stop -s <index>'",
                    runID)
              : fmt::format(
                    "it may still be running: run {} (workflow run {})",
                    base::ShellCommandInText(base::ShownCommand::Of("tamso", "device", "stop",
                                                                    "--session-id", sessionID),
                                             '\''),
                    runID);
      return Error::WithCause(fmt::format("{}; stopping the device failed too ({}), so {}",
                                          failed.text(), cancelled.error().text(), how),
                              failed);
    }
    return failed;
  }
  session.Index = *index;
  // The answer is read from the table under the lock, by the index that registration returned, and
  // not from the local `session`.
  return StartedSession{*index, sessions_.at(*index)};
}

}  // namespace tamso::device
