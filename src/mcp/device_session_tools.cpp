// The session management tools: start, stop, list, switch, info and report.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "api/devices.h"
#include "api/errors.h"
#include "api/families.h"
#include "api/outcome.h"
#include "api/reports_service.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/authored_config.h"
#include "config/base_urls.h"
#include "config/project_context.h"
#include "device/session_manager.h"
#include "device/start_session.h"
#include "mcp/catalogue.h"
#include "mcp/device_frame.h"
#include "mcp/device_records.h"
#include "mcp/device_tools.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "ui/output.h"

namespace tamso::mcp {

using base::Result;

namespace {

// Seconds used when neither the call nor the project gives a positive timeout: 900 s is 15
// minutes.
constexpr int64_t kDefaultIdleTimeoutSeconds = 900;

// Never below zero: a start ahead of the local clock is a session that just
// started.
double secondsOf(base::Duration d) {
  // The conversion to double keeps fractions, so 1500 ms gives 1.5, while a difference of -2 s
  // gives 0.0.
  return std::max(0.0, std::chrono::duration<double>(d).count());
}

// The configured idle timeout of the project, when it sets one.
int64_t idleTimeoutSecondsFor(const Server& server, int64_t requested) {
  // The call's own value wins. Zero or a negative number counts as not given: a request of 120
  // returns 120, while a request of 0 in a project that sets 600 returns 600.
  if (requested > 0) return requested;
  const config::ProjectContext* project = server.project();
  // Each test guards the dereference after it, as the project, its session section and the timeout
  // can each be absent. A configured value of zero or less is passed over like a missing one.
  if (project && project->Authored.Session && project->Authored.Session->IdleTimeoutSeconds &&
      *project->Authored.Session->IdleTimeoutSeconds > 0) {
    return *project->Authored.Session->IdleTimeoutSeconds;
  }
  return kDefaultIdleTimeoutSeconds;
}

// The suggestion carries a platform argument because handleStartDeviceSession refuses a start
// without one.
NextStep startSessionStep(std::string reason) {
  return NextStep{.Tool = "start_device_session",
                  .Params = "platform=\"android\"",
                  .Reason = std::move(reason)};
}

// An absent URL becomes an empty string, so the list and info answers can fill a plain string. The
// start answer copies the URL untrimmed instead.
std::string trimmedWhep(const device::DeviceSession& session) {
  return session.WhepURL ? base::text::Trimmed(*session.WhepURL) : std::string();
}

}  // namespace

// Checks the platform, then the artifact inputs, and asks the manager for a device only when both
// pass. Each failure comes back as text in the output's Error. A started session is copied into
// the output together with suggested next steps.
StartDeviceSessionOutput handleStartDeviceSession(Server& server, const base::Context& ctx,
                                                  const StartDeviceSessionInput& in) {
  StartDeviceSessionOutput out;
  // Resets the whole output before setting the error, so a failed answer never carries fields from
  // an earlier step. It changes out by reference and also returns a copy, which lets the checks
  // below use it in a return statement.
  auto fail = [&](std::string message) {
    out = StartDeviceSessionOutput{};
    out.Error = std::move(message);
    return out;
  };
  // Case and outer spaces are forgiven: " iOS " becomes "ios". The cleaned value, not the raw
  // input, is what goes into the start options.
  std::string platform = base::text::ToLower(base::text::Trimmed(in.Platform));
  if (platform.empty()) return fail("platform is required (ios or android)");
  if (platform != "ios" && platform != "android") {
    return fail("platform must be 'ios' or 'android'");
  }
  // Inputs the helper refuses end the call here, before a device is asked for. The options below
  // take the normalised artifact fields, so nothing later should read AppID, BuildVersionID or
  // AppURL from the input.
  Result<StartArtifactInputs> artifact =
      normalizeStartArtifactInputs(in.AppID, in.BuildVersionID, in.AppURL);
  if (!artifact.ok()) return fail(artifact.error().text());
  // Resolved once, because the same number goes into the start options and into the answer.
  int64_t idle_seconds = idleTimeoutSecondsFor(server, in.IdleTimeout);

  device::StartSessionOptions opts;
  opts.Platform = platform;
  opts.AppID = artifact->AppID;
  opts.BuildVersionID = artifact->BuildVersionID;
  opts.AppURL = artifact->AppURL;
  opts.AppLink = base::text::Trimmed(in.AppLink);
  opts.LaunchVars = in.LaunchVars;
  opts.LaunchArgSets = in.LaunchArgSets;
  opts.LaunchArguments = in.LaunchArguments;
  opts.DisableInheritedLaunchVars = in.DisableInheritedLaunchVars;
  opts.TestID = in.TestID;
  opts.IdleTimeout = std::chrono::seconds(idle_seconds);
  Result<device::StartedSession> started = server.sessionMgr().StartSession(ctx, opts);
  if (!started.ok()) {
    // fail has already written the error into out, so its returned copy is dropped and a next step
    // can still be added. Calling fail after setting NextSteps would wipe them.
    fail(started.error().text());
    // The start's answer was lost: look before starting another device.
    if (api::OutcomeUnknown(started.error())) {
      out.NextSteps = {{.Tool = "list_device_sessions",
                        .Params = "",
                        .Reason = "See whether the device started (and stop it if it is not "
                                  "wanted) before starting another"}};
    }
    return out;
  }

  // Refers into started, which lives to the end of the function, so started must not be moved from
  // while session is in use.
  const device::DeviceSession& session = started->Session;
  // The result of opening the browser is discarded: the device is already running, and a missing
  // browser must not turn the start into a failure.
  if (!in.NoOpen) {
    (void)ui::OpenBrowser(fmt::format("{}/tests/report?sessionId={}",
                                      config::GetAppURL(server.devMode()), session.SessionID));
  }
  out.Success = true;
  out.SessionID = session.SessionID;
  out.SessionIndex = started->Index;
  out.Platform = session.Platform;
  out.ViewerURL = session.ViewerURL;
  if (session.WhepURL) out.WhepURL = *session.WhepURL;
  // This is the timeout that was asked for, whereas the list and info tools report the one held in
  // the session.
  out.IdleTimeoutSeconds = static_cast<double>(idle_seconds);
  out.NextSteps = {screenshotStep("See the current device screen"),
                   {.Tool = "install_app", .Params = "", .Reason = "Install an app on the device"}};
  return out;
}

// Stops either the project's sessions as a batch or one resolved session. Both ways report three
// separate stages: the request was accepted, the session settled, the device was released. Success
// needs only the first, so a caller that must know the device is free has to read DeviceReleased.
StopDeviceSessionOutput handleStopDeviceSession(Server& server, const base::Context& ctx,
                                                const StopDeviceSessionInput& in) {
  StopDeviceSessionOutput out;
  device::DeviceSessionManager& mgr = server.sessionMgr();
  if (in.All) {
    // Only a rejected key ends the call here. After another sync failure the batch still runs on
    // the sessions the manager holds.
    if (base::Status synced = syncSessionsBestEffort(server, ctx);
        !synced.ok() && api::IsKeyRejected(synced.error())) {
      out.Error = synced.error().text();
      out.NextSteps = errorNextSteps(out.Error);
      return out;
    }
    // All of this project's sessions: the ones its front ends started or
    // attached. The user's other sessions (another project's, the
    // browser's) are named and left running.
    device::StopAllOutcome stopped = mgr.StopAllSessions(ctx, device::StopScope::kProjectSessions);
    const device::DeviceSessionStopBatchResult& batch = stopped.Batch;
    // An accepted batch with a device not yet released gives Success true and DeviceReleased
    // false, and the check further down then adds the list step.
    out.Success = batch.RequestAccepted;
    out.RequestAccepted = batch.RequestAccepted;
    out.SessionSettled = batch.SessionSettled;
    out.DeviceReleased = batch.DeviceReleased;
    for (const device::DeviceSessionStopResult& r : batch.Results) {
      // The values are matched to the record's members by position, so their order here must
      // follow the record's declaration.
      out.Results.push_back({r.SessionIndex, r.SessionID, r.WorkflowRunID, r.RequestAccepted,
                             r.SessionSettled, r.DeviceReleased, r.Error});
    }
    for (const device::DeviceSession& s : stopped.LeftRunning) {
      out.LeftRunning.push_back({.SessionIndex = s.Index,
                                 .SessionID = s.SessionID,
                                 .Platform = s.Platform,
                                 .Reason = "not started by this project"});
    }
    // The overall error is added beside the results for each session rather than replacing them,
    // so a partly failed batch still shows what happened to each one.
    if (!stopped.Status.ok()) out.Error = stopped.Status.error().text();
    if (!batch.SessionSettled || !batch.DeviceReleased) {
      out.NextSteps = {{.Tool = "list_device_sessions",
                        .Params = "",
                        .Reason = "Check remaining sessions and retry Stop if needed"}};
    }
    return out;
  }
  // An omitted index is settled by the resolver. The stop below uses the resolved session's index,
  // not the input, so both cases take the same path.
  Result<device::DeviceSession> session =
      resolveSessionWithHydration(server, ctx, requestedSessionIndex(in.SessionIndex));
  if (!session.ok()) {
    out.Error = session.error().text();
    return out;
  }
  base::Status stopped = mgr.StopSession(ctx, session->Index);
  if (stopped.ok()) {
    // A plain success from StopSession stands for all three stages at once.
    out.Success = out.RequestAccepted = out.SessionSettled = out.DeviceReleased = true;
    out.NextSteps = {
        {.Tool = "create_test", .Params = "", .Reason = "Save the session as a reusable test"}};
    return out;
  }
  // A pending stop arrives as an error but is reported as success, since the request was taken and
  // only the cleanup remains. A flag missing from the response reads as false: session_settled
  // true with no device_released gives SessionSettled true and DeviceReleased false.
  if (const auto* pending = base::As<api::DeviceSessionStopPendingError>(stopped.error())) {
    out.Success = out.RequestAccepted = true;
    out.SessionSettled = pending->Response.session_settled.value_or(false);
    out.DeviceReleased = pending->Response.device_released.value_or(false);
    out.NextSteps = {{.Tool = "list_device_sessions",
                      .Params = "",
                      .Reason = "Stop requested; check the session while cleanup finishes"}};
    return out;
  }
  out.Error = stopped.error().text();
  return out;
}

ListDeviceSessionsOutput handleListDeviceSessions(Server& server, const base::Context& ctx,
                                                  const ListDeviceSessionsInput&) {
  ListDeviceSessionsOutput out;
  // A rejected key ends the call, since asking again with it would not help. With another sync
  // failure the manager's own sessions are still listed, and LocalView tells the reader that the
  // list was not refreshed.
  if (base::Status synced = syncSessionsBestEffort(server, ctx); !synced.ok()) {
    if (api::IsKeyRejected(synced.error())) {
      out.Error = synced.error().text();
      out.NextSteps = errorNextSteps(out.Error);
      return out;
    }
    out.LocalView = "the service could not be asked for the sessions: " + synced.error().text();
  }
  device::DeviceSessionManager& mgr = server.sessionMgr();
  std::vector<device::DeviceSession> sessions = mgr.ListSessions();
  int64_t active = mgr.ActiveIndex();
  // One clock reading serves the whole list, so the uptimes of different sessions can be compared.
  base::Time now = base::Time::Now();
  for (const device::DeviceSession& s : sessions) {
    // The status is a fixed text: being in the manager's list is what makes a session count as
    // running here. At most the row whose index equals the active one read above is marked Active.
    out.Sessions.push_back({
        .Index = s.Index,
        .Platform = s.Platform,
        .Status = "running",
        .UptimeSeconds = secondsOf(now.Sub(s.StartedAt)),
        .IdleSeconds = secondsOf(mgr.IdleFor(s)),
        .IdleTimeoutSeconds = secondsOf(s.IdleTimeout),
        .Active = s.Index == active,
        .WhepURL = trimmedWhep(s),
    });
  }
  out.ActiveIndex = active;
  if (!out.Sessions.empty()) {
    out.NextSteps = {screenshotStep("See the active session's screen")};
  } else {
    out.NextSteps = {startSessionStep("No sessions -- start one")};
  }
  return out;
}

// Works on the manager's sessions alone, with no sync first and the context unused. A refused
// index returns before anything else is touched.
SwitchDeviceSessionOutput handleSwitchDeviceSession(Server& server, const base::Context&,
                                                    const SwitchDeviceSessionInput& in) {
  SwitchDeviceSessionOutput out;
  device::DeviceSessionManager& mgr = server.sessionMgr();
  base::Status set = mgr.SetActive(in.Index);
  if (!set.ok()) {
    out.Error = set.error().text();
    return out;
  }
  // The lookup only adds details. If the session is gone by now, the switch still counts as done
  // and Platform stays unset.
  if (std::optional<device::DeviceSession> session = mgr.GetSession(in.Index)) {
    out.Platform = session->Platform;
    // The anchor kept from an earlier screenshot is dropped on a switch, and the next step asks
    // for a new screenshot.
    mgr.ClearScreenshotAnchor(in.Index);
  }
  out.Success = true;
  out.Index = in.Index;
  out.NextSteps = {screenshotStep("See the newly active session's screen")};
  return out;
}

GetSessionInfoOutput handleGetSessionInfo(Server& server, const base::Context& ctx,
                                          const GetSessionInfoInput& in) {
  GetSessionInfoOutput out;
  if (base::Status synced = syncSessionsBestEffort(server, ctx);
      !synced.ok() && api::IsKeyRejected(synced.error())) {
    out.Error = synced.error().text();
    out.NextSteps = errorNextSteps(out.Error);
    return out;
  }
  device::DeviceSessionManager& mgr = server.sessionMgr();
  Result<device::DeviceSession> session =
      resolveSessionWithHydration(server, ctx, requestedSessionIndex(in.SessionIndex));
  // Having no session is a normal answer here, so Error is not set, unlike in the stop and report
  // tools. The count separates two cases: asking for index 5 while two sessions run gives
  // TotalSessions 2, and an empty manager gives 0.
  if (!session.ok()) {
    out.TotalSessions = static_cast<int64_t>(mgr.SessionCount());
    out.NextSteps = {startSessionStep("Start a device session")};
    return out;
  }
  base::Time now = base::Time::Now();
  out.Active = true;
  out.SessionID = session->SessionID;
  out.SessionIndex = session->Index;
  out.Platform = session->Platform;
  out.ViewerURL = session->ViewerURL;
  out.WhepURL = trimmedWhep(*session);
  out.UptimeSeconds = secondsOf(now.Sub(session->StartedAt));
  out.IdleSeconds = secondsOf(server.sessionMgr().IdleFor(*session));
  out.IdleTimeoutSeconds = secondsOf(session->IdleTimeout);
  base::Time last = session->LastActivity.UTC();
  // Cuts the time to whole seconds before formatting, so 10:15:30.75 is reported as 10:15:30 in
  // UTC.
  last.nanos = 0;
  out.LastActivityAt = base::FormatRFC3339(last);
  out.TotalSessions = static_cast<int64_t>(mgr.SessionCount());
  out.NextSteps = {screenshotStep("Re-anchor on the current screen before taking action")};
  return out;
}

GetSessionReportOutput handleGetSessionReport(Server& server, const base::Context& ctx,
                                              const GetSessionReportInput& in) {
  GetSessionReportOutput out;
  Result<device::DeviceSession> session =
      resolveSessionWithHydration(server, ctx, requestedSessionIndex(in.SessionIndex));
  if (!session.ok()) {
    out.Error = session.error().text();
    out.NextSteps = errorNextSteps(out.Error);
    return out;
  }
  // Set before the report is requested, so an answer without a report still names the session it
  // was about.
  out.SessionID = session->SessionID;
  Result<api::CLIReportContextEnvelope> report =
      server.services().reports.GetReportBySession(ctx, session->SessionID, true, true, false);
  if (!report.ok()) {
    out.Error = fmt::format("No report available: {}", report.error().text());
    out.NextSteps = {screenshotStep("Session may still be active - take a screenshot to verify")};
    return out;
  }
  const api::ReportContextResponse& r = report->Report;
  out.Success = true;
  // Missing optional fields become an empty string or zero. A TotalSteps of 0 can therefore mean
  // that the service sent no count, not only that there were no steps.
  out.ReportURL = r.report_url.value_or("");
  out.SessionStatus = r.session_status.value_or("");
  out.Platform = r.platform.value_or("");
  out.DeviceModel = r.device_model.value_or("");
  out.TotalSteps = r.total_steps.value_or(0);
  out.PassedSteps = r.passed_steps.value_or(0);
  out.FailedSteps = r.failed_steps.value_or(0);
  out.VideoURL = r.video_url.value_or("");
  if (r.steps) out.Steps = *r.steps;
  return out;
}

// Pairs each tool name with the handler that serves it. The handler is a template argument, so a
// new tool needs just one more row.
std::span<const ToolBinding> deviceSessionToolBindings() {
  // Static storage is required because the returned span only points at the array; a plain local
  // array would be gone once the function returned.
  static constexpr ToolBinding kBindings[] = {
      {"start_device_session", protocol::BindRecordTool<&handleStartDeviceSession>},
      {"stop_device_session", protocol::BindRecordTool<&handleStopDeviceSession>},
      {"list_device_sessions", protocol::BindRecordTool<&handleListDeviceSessions>},
      {"switch_device_session", protocol::BindRecordTool<&handleSwitchDeviceSession>},
      {"get_session_info", protocol::BindRecordTool<&handleGetSessionInfo>},
      {"get_session_report", protocol::BindRecordTool<&handleGetSessionReport>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
