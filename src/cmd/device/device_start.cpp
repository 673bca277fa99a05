// `device start`: provisions one cloud device for the project, with the
// before-session values, the device choice and the deep link after launch.
#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <iostream>
#include <thread>

#include "api/families.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/device/device_cmd.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/run_start/run_options.h"
#include "cmd/session/before_session.h"
#include "cmd/session/device_target_catalog.h"
#include "config/base_urls.h"
#include "config/device_context.h"
#include "device/session_manager.h"
#include "device/start_artifact.h"
#include "device/start_session.h"
#include "devloop/device_bringup.h"
#include "launcharguments/launcharguments.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "progress/sink.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/spinner.h"

namespace tamso::cmd {

using base::Error;
using base::Result;

namespace {

constexpr auto kHintInterval = std::chrono::seconds(30);
constexpr auto kCleanupBudget = std::chrono::seconds(15);

struct deviceChoice {
  std::string Platform;
  std::string Model;
  std::string OsVersion;
};

Result<deviceChoice> chooseDevice(const deviceStartOptions& opts,
                                  const devicetargets::Catalog& catalog, std::string platform) {
  const std::string& preset = opts.device_name;
  if (!preset.empty()) {
    devicetargets::PresetTarget target = TAMSO_TRY(catalog.ResolvePreset(preset));
    return deviceChoice{target.Platform, target.Model, target.Runtime};
  }
  const std::string& model = opts.device_model;
  const std::string& os = opts.os_version;
  if (!model.empty() || !os.empty()) {
    if (model.empty() || os.empty()) {
      return Error("--device-model and --os-version must both be provided");
    }
    TAMSO_TRY(catalog.ValidateDevicePair(platform, model, os));
    return deviceChoice{platform, model, os};
  }
  if (!opts.device) return deviceChoice{platform, "", ""};

  std::vector<devicetargets::DevicePair> pairs =
      TAMSO_TRY(catalog.GetAvailableTargetPairs(platform));
  Result<devicetargets::DevicePair> def = catalog.GetDefaultPair(platform);
  devicetargets::DevicePair defaultPair = def.ok() ? *def : devicetargets::DevicePair{};
  std::vector<ui::SelectOption> options;
  options.push_back({fmt::format("Auto ({})", devicetargets::FormatPairLabel(defaultPair)), "auto",
                     "Use platform default"});
  for (const devicetargets::DevicePair& pair : pairs) {
    options.push_back({devicetargets::FormatPairLabel(pair), pair.Model + "|" + pair.Runtime, ""});
  }
  Result<ui::Selection> chosen =
      ui::Select("Select device:", options, 0,
                 "name the device with --device-model and --os-version, or --device-name, "
                 "instead of --device");
  if (!chosen.ok()) return Error::Wrap("device selection failed", chosen.error());
  if (chosen->Value == "auto") return deviceChoice{platform, "", ""};
  size_t bar = chosen->Value.find('|');
  if (bar == std::string::npos) {
    return Error(fmt::format("unexpected device selection value: {}", base::Quote(chosen->Value)));
  }
  return deviceChoice{platform, chosen->Value.substr(0, bar), chosen->Value.substr(bar + 1)};
}

std::string quoteGo(std::string_view s) {
  return base::Quote(s);
}

// What --json prints when the navigation after launch failed.
struct deviceStartSessionIdentity {
  int64_t index = 0;
  std::string session_id;  // left out when empty
  std::string workflow_run_id;
};

struct deviceStartPostLaunchCleanup {
  bool attempted = true;
  bool succeeded = false;
  std::string action;  // the retry command; left out when empty
};

struct deviceStartPostLaunchFailure {
  std::string message;
  deviceStartSessionIdentity session;
  deviceStartPostLaunchCleanup cleanup;

  bool ok = false;
  std::string code = "post_launch_navigation_failed";
};
TAMSO_JSON_RECORD(deviceStartSessionIdentity) {
  field("index", &Self::index);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("workflow_run_id", &Self::workflow_run_id);
}
TAMSO_JSON_RECORD(deviceStartPostLaunchCleanup) {
  field("attempted", &Self::attempted);
  field("succeeded", &Self::succeeded);
  field("action", &Self::action, kOmitEmpty);
}
TAMSO_JSON_RECORD(deviceStartPostLaunchFailure) {
  field("ok", &Self::ok);
  field("code", &Self::code);
  field("message", &Self::message);
  field("session", &Self::session);
  field("cleanup", &Self::cleanup);
}

Error handleDeviceStartPostLaunchFailure(bool jsonMode, device::DeviceSessionManager& mgr,
                                         const device::DeviceSession& session,
                                         const Error& postLaunchErr) {
  auto [ctx, release] = base::WithTimeout(base::Background(), kCleanupBudget);
  base::Status stopped = mgr.StopSession(ctx, session.Index);
  release();
  std::string retry =
      base::ShownCommand::Of("tamso", "device", "stop", "-s", std::to_string(session.Index)).Line();
  std::string message =
      stopped.ok() ? "post-launch navigation failed; device session was stopped"
                   : "post-launch navigation failed; automatic device session cleanup failed";
  if (jsonMode) {
    deviceStartPostLaunchFailure record{message,
                                        {session.Index, session.SessionID, session.WorkflowRunID},
                                        {true, stopped.ok(), stopped.ok() ? "" : retry}};
    if (Result<std::string> text = base::json::Encode(record, base::json::kIndented); text.ok()) {
      (void)writeJSONText(*text);
    }
  }
  if (!stopped.ok()) {
    return Error::WithCause(
        fmt::format("{} for session_id={} workflow_run_id={} index={} ({}); retry with {}: {}",
                    message, quoteGo(session.SessionID), quoteGo(session.WorkflowRunID),
                    session.Index, stopped.error().text(), quoteGo(retry), postLaunchErr.text()),
        postLaunchErr);
  }
  return Error::Wrap(message, postLaunchErr);
}

// While the handler runs, the first end of the front end cancels the
// provisioning context: the device is stopped (or, when the service has not
// answered the start yet, cancelled once its answer comes). The same end
// again changes nothing; an interrupt that insists says what the wait is
// for, and a second one leaves it, with status 130.
class provisioningInterrupt {
 public:
  provisioningInterrupt(const base::Context& ctx, base::CancelFunc cancel, bool quietJSON,
                        std::function<void(int)> exit)
      : signals_(2) {
    platform::signal::NotifyEnds(signals_);
    task_ = std::thread([this, ctx, cancel, quietJSON, exit = std::move(exit)] {
      int stage = 0;  // 0: going on; 1: cancelled; 2: told why it waits
      platform::signal::EndTally ends;
      for (;;) {
        base::Selector sel;
        int got = 0;
        bool closed = false;
        sel.OnRecv<int>(signals_, [&](std::optional<int> sig) {
          got = sig.value_or(0);
          closed = !sig;
        });
        sel.OnEvent(done_, [] {});
        // Until the cancel, the context's own end ends the task too.
        if (!sel.Wait(stage == 0 ? ctx : base::Background()).ok() || closed || got == 0) return;
        const bool lost = got == platform::signal::kOutputLost;
        const platform::signal::EndTally::Meaning meant = ends.Take(got);
        if (stage == 0) {
          stage = 1;
          cancel();  // before any line about it
          if (!quietJSON && !lost) {
            ui::StopSpinner();
            ui::PrintWarning("Cancelling device provisioning...");
          }
          continue;
        }
        if (meant != platform::signal::EndTally::Meaning::kInsisted) continue;
        if (stage == 1) {
          stage = 2;
          ui::StopSpinner();
          ui::PrintWarning(
              "Waiting for the service's answer to stop the device (Ctrl+C again leaves it "
              "running until its idle time-out; see 'tamso device list')");
          continue;
        }
        if (exit) {
          exit(130);
        } else {
          ui::SayHeldHints();
          std::_Exit(130);
        }
        return;
      }
    });
  }
  // Call after the context has ended.
  ~provisioningInterrupt() {
    done_.Fire();
    if (task_.joinable()) task_.join();
    platform::signal::Stop(signals_);
  }

 private:
  base::Chan<int> signals_;
  base::Event done_;
  std::thread task_;
};

}  // namespace

Result<std::string> normalizeDeviceStartPlatform(std::string_view raw) {
  std::string platform = base::text::ToLower(base::text::TrimSpace(raw));
  if (platform.empty()) return std::string("ios");
  if (platform != "ios" && platform != "android") {
    return Error("platform must be 'ios' or 'android'");
  }
  return platform;
}

std::string normalizeOptionalDeviceFlagValue(std::string_view raw) {
  return base::text::Trimmed(raw);
}

Result<deviceStartArtifactFlags> normalizeDeviceStartArtifactFlags(std::string_view appID,
                                                                   std::string_view buildVersionID,
                                                                   std::string_view appURL) {
  deviceStartArtifactFlags out{base::text::Trimmed(appID), base::text::Trimmed(buildVersionID),
                               base::text::Trimmed(appURL)};
  int given = !out.AppID.empty() + !out.BuildVersionID.empty() + !out.AppURL.empty();
  if (given >= 2) return Error("provide only one of --app-id, --build-version-id, or --app-url");
  return out;
}

Result<std::string> normalizeRequiredDeviceURLFlag(std::string_view rawValue,
                                                   std::string_view flagName,
                                                   std::string_view usage) {
  std::string value = base::text::Trimmed(rawValue);
  if (value.empty()) {
    if (!usage.empty()) return Error(fmt::format("{} is required ({})", flagName, usage));
    return Error(fmt::format("{} is required", flagName));
  }
  return value;
}

base::Status runDeviceStart(cli::Command& cmd, const std::vector<std::string>&,
                            const deviceStartOptions& opts) {
  const bool jsonMode = opts.json;
  bool platformExplicit = cmd.Changed("platform");
  std::string platform = opts.platform;

  TAMSO_TRY(launcharguments::Validate(opts.launch_args));
  std::optional<StringMap> launchEnv = TAMSO_TRY(parseLaunchEnvVars(opts.launch_env));
  std::string orientation = base::text::ToLower(base::text::TrimSpace(opts.orientation));
  if (!orientation.empty() && orientation != "portrait" && orientation != "landscape") {
    return Error(fmt::format("invalid --orientation value {}: must be 'portrait' or 'landscape'",
                             base::Quote(orientation)));
  }
  deviceStartArtifactFlags artifact = TAMSO_TRY(
      normalizeDeviceStartArtifactFlags(opts.app_id, opts.build_version_id, opts.app_url));
  std::string appLink = base::text::Trimmed(opts.app_link);

  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) return Error(fmt::format("failed to get current directory: {}", ec.message()));
  Result<config::DeviceConfigContext> project = config::ResolveDeviceConfigContext(cwd);
  if (!project.ok()) return actionableLocalConfigError(cmd, project.error());
  Result<config::AuthoredSession> settings = project->ReadSession();
  if (!settings.ok()) return actionableLocalConfigError(cmd, settings.error());

  int64_t idleSeconds = opts.timeout;
  if (!cmd.Changed("timeout") && settings->IdleTimeoutSeconds) {
    idleSeconds = *settings->IdleTimeoutSeconds;
  }
  const Services& s = services(cmd);
  initDevSession(s, project->ProjectRoot, *settings);

  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  const base::Context& cmdCtx = cmd.Context();

  if (!platformExplicit &&
      (!artifact.AppID.empty() || !artifact.BuildVersionID.empty() || !artifact.AppURL.empty())) {
    device::ClientResolver resolver(mgr->families().apps, mgr->families().variables);
    std::string inferred = TAMSO_TRY(
        device::InferPlatform(cmdCtx, resolver,
                              device::StartArtifactOptions{artifact.AppID, artifact.BuildVersionID,
                                                           artifact.AppURL, ""}));
    if (!inferred.empty()) {
      platform = inferred;
      if (!jsonMode) ui::PrintDim("Inferred platform: {}", inferred);
    }
  }
  platform = TAMSO_TRY(normalizeDeviceStartPlatform(platform));

  devicetargets::Catalog catalog = loadCommandDeviceTargetCatalog(cmdCtx, cmd);
  deviceChoice choice = TAMSO_TRY(chooseDevice(opts, catalog, platform));
  if (!jsonMode && !choice.Model.empty()) {
    ui::PrintInfo("Device: {}", devicetargets::FormatPairLabel({choice.Model, choice.OsVersion}));
  }

  // From here to the end of the handler interrupts cancel the context and
  // are then swallowed.
  auto [ctx, cancel] = base::WithCancel(cmdCtx);
  provisioningInterrupt interrupt(ctx, cancel, jsonMode, s.runInterruptExit);
  // Ends the interrupt task however the handler returns.
  struct cancelOnExit {
    base::CancelFunc& cancel;
    ~cancelOnExit() { cancel(); }
  } ender{cancel};

  device::StartSessionOptions start;
  start.Platform = choice.Platform;
  start.AppID = artifact.AppID;
  start.BuildVersionID = artifact.BuildVersionID;
  start.AppURL = artifact.AppURL;
  start.LaunchVars = opts.launch_vars;
  start.LaunchArgSets = opts.launch_arg_sets;
  start.DisableInheritedLaunchVars = opts.no_inherited_launch_vars;
  if (launchEnv) start.LaunchEnv = *launchEnv;
  start.LaunchArguments = opts.launch_args;
  start.InitialOrientation = orientation;
  start.InitialLocale = base::text::Trimmed(opts.locale);
  start.IdleTimeout = std::chrono::seconds(idleSeconds);
  start.DeviceModel = choice.Model;
  start.OsVersion = choice.OsVersion;

  start = TAMSO_TRY(prepareSessionStartOptions(s, ctx, start));
  start.Warn = [](const std::string& text) { TerminalSink().Warning(text); };
  devloop::managerSessionStarter starter(**mgr, TerminalSink());
  device::StartedSession started =
      TAMSO_TRY(jsonMode ? (*mgr)->StartSession(ctx, start)
                         : devloop::startDevSessionWithProgress(ctx, &starter, kHintInterval,
                                                                TerminalSink(), start));
  const device::DeviceSession& session = started.Session;
  rememberBeforeSessionBootValues(s, (*mgr)->WorkDir(), session.SessionID);

  base::Status navigated = base::Ok();
  if (!appLink.empty()) {
    navigated = openURLAfterLaunch(ctx, **mgr, session, appLink);
  } else if (s.devAuthBypass()) {
    navigated = s.devAuthBypass()->FireDeepLink(s, ctx, **mgr, session);
  }
  if (!navigated.ok()) {
    return handleDeviceStartPostLaunchFailure(jsonMode, **mgr, session, navigated.error());
  }

  std::string viewer = fmt::format("{}/tests/report?sessionId={}",
                                   config::GetAppURL(rootFlags(cmd).dev), session.SessionID);
  if (jsonMode) {
    (void)writeJSONText(device::EncodeDeviceSession(session, true) + "\n");
  } else {
    ui::PrintSuccess("Device ready! Session {} ({})", session.Index, session.Platform);
    ui::PrintLink("Session", session.SessionID);
    ui::PrintLink("Live View", viewer);
    ui::PrintNextSteps({{"Take a screenshot", "tamso device screenshot --out screen.png"},
                        {"Stop when done", base::ShownCommand::Of("tamso", "device", "stop", "-s",
                                                                  std::to_string(session.Index))}});
  }
  if (opts.open) (void)ui::OpenBrowser(viewer);
  return base::Ok();
}

}  // namespace tamso::cmd
