// The `explore` command group: `run` checks its flags, finds the app,
// launches the exploration and waits for its outcome; `status` shows one
// run; `cancel` asks the service to stop one. The wait and the outcome rules
// are in the exploration package.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <set>

#include "analytics/recorder.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/explorations.h"
#include "api/explorations_service.h"
#include "api/families.h"
#include "api/variables.h"
#include "base/context.h"
#include "base/gotext.h"
#include "base/past_end.h"
#include "base/text.h"
#include "base/uuid.h"
#include "cli/command.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/explore_steps.h"
#include "cmd/kit/services.h"
#include "cmd/resources/org_resources.h"
#include "cmd/run_start/run_options.h"
#include "config/project_context.h"
#include "device/start_artifact.h"
#include "execution/create.h"
#include "exploration/launch.h"
#include "exploration/monitor.h"
#include "exploration/outcome.h"
#include "launchvars/launchvars.h"
#include "platform/fs/working_dir.h"

namespace tamso::cmd {

namespace {

using exploration::exploreOutput;
using exploration::exploreRunOptions;

// The name search reads a single page of this many results, so an app of the exact name that the
// service ranks after the twentieth is not found by name. Its UUID still finds it.
constexpr int kExploreAppSearchPageSize = 20;

// One app by UUID, or the one app of exactly that name among the first
// search results.
base::Result<api::App> resolveExploreAppNameOrID(const base::Context& ctx,
                                                 const api::AppsService& client,
                                                 std::string_view reference) {
  // Spaces around the reference do not count: " Shop " looks for "Shop", and a reference of spaces
  // alone fails here, before any request.
  const std::string text(base::text::TrimSpace(reference));
  if (text.empty()) return base::Error("app name or ID cannot be empty");
  // Whatever parses as a UUID is taken as an ID and never tried as a name, so an app whose name
  // looks like a UUID can be reached by its ID only.
  if (base::UUID::Parse(text)) {
    auto app = client.GetApp(ctx, text);
    if (!app.ok()) return base::Error::Wrap(fmt::format("resolve app {}", text), app.error());
    return app;
  }
  auto page = client.SearchApps(ctx, text, "", kExploreAppSearchPageSize);
  if (!page.ok()) return base::Error::Wrap("search apps", page.error());
  return selectExactNameApp(page->items, text);
}

// The one app that the project's configuration names.
base::Result<api::App> resolveCanonicalConfiguredExploreApp(const base::Context& ctx,
                                                            const api::AppsService& client,
                                                            const config::ProjectContext& project,
                                                            const std::string& platform) {
  std::string id;
  // With a platform the configuration is asked for that platform's app. Without one, the app IDs
  // of all build profiles are collected, and the choice stands only if they agree on one.
  if (!platform.empty()) {
    auto configured = execution::ResolveCanonicalConfiguredAppID(&project, platform);
    if (!configured.ok()) {
      // The original error opens the new sentence and stays attached as its cause; the added half
      // tells the user how to get past the configuration.
      return base::Error::WithCause(
          fmt::format("{}; pass --platform {} with an explicit app name or ID",
                      configured.error().text(), platform),
          configured.error());
    }
    // An empty ID is a successful answer that names no app. It is refused here, or it would go on
    // to GetApp as an ID.
    if (configured->empty()) {
      return base::Error(
          fmt::format("no configured app for platform {}; pass an app name or ID", platform));
    }
    id = *configured;
  } else {
    // A set, so that an ID repeated across profiles counts once. Two profiles that both name app A
    // leave one entry and A is chosen; an iOS app A and an Android app B leave two, and the user
    // has to choose.
    std::set<std::string> ids;
    for (const config::NormalizedBuildProfile& profile : project.Aggregate.Profiles) {
      for (const config::NormalizedPlatformConfiguration& c : profile.Configurations) {
        if (!c.AppID) continue;
        std::string trimmed(base::text::TrimSpace(*c.AppID));
        // A blank AppID counts as none. Kept, it would add an empty entry and make a project with
        // one real app look like one with several.
        if (!trimmed.empty()) ids.insert(std::move(trimmed));
      }
    }
    if (ids.empty()) return base::Error("no configured app found; pass an app name or ID");
    if (ids.size() > 1) {
      return base::Error(
          "multiple configured apps found; pass --platform ios|android or an app name or ID");
    }
    id = *ids.begin();
  }
  auto app = client.GetApp(ctx, id);
  if (!app.ok()) {
    return base::Error::Wrap(fmt::format("resolve configured app {}", id), app.error());
  }
  return app;
}

// An argument wins over the configuration and returns before the working directory is read, so a
// named app needs no project at all. The platform does not narrow that lookup;
// buildExploreLaunchRequest hands the flags and the found app's platform to
// checkExploreAppPlatform afterwards.
base::Result<api::App> resolveExploreApp(const cli::Command& cmd, const api::AppsService& client,
                                         const std::vector<std::string>& args,
                                         const std::string& platform) {
  if (!args.empty()) return resolveExploreAppNameOrID(cmd.Context(), client, args[0]);
  auto wd = platform::fs::Getwd();
  if (!wd.ok()) return base::Error::Wrap("get working directory", wd.error());
  auto project = config::ResolveProjectContext(*wd, "");
  if (!project.ok()) return actionableLocalConfigError(cmd, project.error());
  return resolveCanonicalConfiguredExploreApp(cmd.Context(), client, *project, platform);
}

// What the launch needs once the checks are done. The app stays beside the request because its ID
// addresses the launch and its name appears in the progress line.
struct exploreLaunchPlan {
  api::ExplorationLaunchRequest request;
  api::App app;
};

// The checks in their order, the app, the launch variables and the request.
base::Result<exploreLaunchPlan> buildExploreLaunchRequest(const cli::Command& cmd,
                                                          const api::Families& families,
                                                          const std::vector<std::string>& args,
                                                          const exploreRunOptions& opts) {
  // The flags are checked before the app is looked up, so a bad flag is reported without a request
  // to the service.
  exploration::checkedExploreFlags flags = TAMSO_TRY(exploration::checkExploreRunFlags(opts));
  api::App app = TAMSO_TRY(resolveExploreApp(cmd, families.apps, args, flags.platform));
  // The request is built with the platform that this check returns, not with the flag, which may
  // have been left empty.
  std::string platform =
      TAMSO_TRY(exploration::checkExploreAppPlatform(flags, app.id, app.platform));
  std::optional<StringMap> env_vars = TAMSO_TRY(parseLaunchEnvVars(opts.launch_env));
  auto inherited = launchvars::LoadInheritedIDs(opts.no_inherited_launch_vars);
  if (!inherited.ok()) {
    return base::Error::Wrap("load inherited launch variables", inherited.error());
  }
  device::VariablesResolver source(families.variables);
  // Inherited IDs and the --launch-var values go through one selection. The flag takes keys as
  // well as IDs, while the request takes UUIDs, so the keys have to be resolved before the parse
  // below.
  std::vector<std::string> ids = TAMSO_TRY(device::ResolveLaunchConfigurationSelection(
      cmd.Context(), source, *inherited, opts.launch_vars, {}));
  std::vector<base::UUID> launch_var_ids = TAMSO_TRY(exploration::parseExploreLaunchVarIDs(ids));
  std::optional<base::UUID> build_id = TAMSO_TRY(exploration::parseExploreBuildID(opts.build_id));
  exploreLaunchPlan plan;
  // The variables and their IDs are moved into the request and must not be read after this call.
  plan.request = exploration::exploreLaunchRequest(opts, flags, platform, std::move(env_vars),
                                                   std::move(launch_var_ids), build_id);
  plan.app = std::move(app);
  return plan;
}

// The wait's service operations over families that they keep alive.
exploration::exploreMonitorClient exploreMonitorClientOf(
    std::shared_ptr<const api::Families> families) {
  exploration::exploreMonitorClient out;
  out.GetExplorationReport = [families](const base::Context& ctx, std::string_view id) {
    return families->explorations.GetExplorationReport(ctx, id);
  };
  out.CancelExploration = [families](const base::Context& ctx,
                                     std::string_view id) -> base::Status {
    // The monitor only learns whether the cancellation was accepted; the service's answer itself
    // is dropped.
    auto answer = families->explorations.CancelExploration(ctx, id);
    if (!answer.ok()) return answer.error();
    return base::Ok();
  };
  return out;
}

// A context also reports an error when it is cancelled, so the kind of error is compared: only a
// passed deadline may turn the outcome into "timeout".
bool exploreWaitEndedByDeadline(const base::Context& ctx) {
  std::optional<base::Error> err = ctx.Err();
  return err && base::Is(*err, base::DeadlineExceeded());
}

// Runs in stages: key, plan, signal subscription, launch, optional return without waiting, then
// the wait. A failure up to and including the launch returns an error without a record. Once the
// launch has succeeded, each way out writes the record first, so the user learns which exploration
// exists even when the command fails.
base::Status runExploreRun(cli::Command& cmd, const std::vector<std::string>& args,
                           const exploreRunOptions& opts) {
  const api::Credential key = TAMSO_TRY(getAPIKey());
  const RootFlags root = rootFlags(cmd);
  const Services& s = services(cmd);
  // Shared, because the callbacks given to the monitor hold the families too.
  std::shared_ptr<const api::Families> families = s.serviceFamiliesFor(key, root.dev);
  exploreLaunchPlan plan = TAMSO_TRY(buildExploreLaunchRequest(cmd, *families, args, opts));
  // A JSON document passes as written; text is made safe for a terminal.
  std::ostream& out = root.json ? cmd.DocumentOut() : cmd.Out();
  std::ostream& err = cmd.Err();
  // Progress goes to the error stream, which leaves the output stream to the record. Both --json
  // and --quiet silence this line.
  if (!root.json && !root.quiet) {
    err << fmt::format("Starting exploration of {} with {} explorers...\n", plan.app.name,
                       opts.explorers)
        << std::flush;
  }
  // The ends of the front end are taken before the launch: one that comes
  // during it cancels what the launch's answer names.
  exploreSignalQueue signals = s.exploreSignals();
  // Ends the signal subscription on the early returns between here and the wait. It refers to
  // signals.stop and is declared after signals, so it is destroyed first, while the function still
  // exists. An emptied function is skipped, which lets the code after the wait stop by hand
  // without a second call.
  struct stopAtEnd {
    std::function<void()>& stop;
    ~stopAtEnd() {
      if (stop) stop();
    }
  } stop_signals{signals.stop};
  bool unanswered = false;
  // The launch request runs on the context that launchUnderEnds passes in, not on the command's
  // own, so that an end arriving meanwhile can act on the request. The second callback reports
  // through the captured flag that no answer came.
  auto launched = exploration::launchUnderEnds(
      cmd.Context(), signals.signals.get(),
      [&](const base::Context& c) {
        return families->explorations.LaunchExploration(c, plan.app.id, plan.request);
      },
      [&] { unanswered = true; });
  // Tested before launched.ok(), because this case needs more than a plain launch error: an
  // exploration may be running that the command has no ID for and cannot cancel.
  if (unanswered) {
    err << fmt::format(
               "Warning: The service did not answer the exploration start within {} of its "
               "cancellation; the exploration may have started (it ends by itself within its "
               "--max-duration of {})\n",
               base::FormatDuration(base::kStartAnswerGrace),
               base::FormatDuration(opts.max_duration))
        << std::flush;
    return base::Error("exploration cancelled before the service answered its start");
  }
  if (!launched.ok()) return base::Error::Wrap("launch exploration", launched.error());
  // No report exists yet, hence the null. This record is what gets written if the wait brings no
  // report either.
  exploreOutput record = exploration::exploreOutputFromRun(nullptr, launched->report_url,
                                                           opts.explorers, launched->run);
  // With --explorers 5 and 3 launched, the warning reads "from 5 to 3". A launched count of 0
  // prints nothing, nor does a count equal to the request.
  if (!root.quiet && record.ExplorersLaunched > 0 && record.ExplorersLaunched < opts.explorers) {
    err << fmt::format("Warning: available concurrency trimmed explorers from {} to {}.\n",
                       opts.explorers, record.ExplorersLaunched)
        << "Upgrade your plan for more concurrency: tamso auth billing\n"
        << std::flush;
  }
  // A browser that cannot be opened only causes a warning, since the exploration is already
  // running and the URL is part of what the record is built from.
  if (opts.open && !base::text::TrimSpace(launched->report_url).empty()) {
    if (base::Status opened = s.openBrowser(launched->report_url); !opened.ok()) {
      err << "Warning: could not open report: " << opened.error().text() << "\n" << std::flush;
    }
  }
  // Even with --no-wait the queue is looked at once, without blocking. If an end came in during
  // the launch, returning now would leave the exploration running although the user asked to stop.
  if (opts.no_wait) {
    std::optional<int> ended = signals.signals->TryRecv();
    if (!ended) {
      record.Outcome = "queued";
      return exploration::writeExploreOutput(out, err, root.json, record);
    }
    // TryRecv took the signal out of the queue, so it is put back for the monitor, which reads the
    // same queue.
    signals.signals->TrySend(*ended);  // the wait below cancels what was launched
  }

  // The longest durations would overflow the clock: such a wait has no deadline to speak of.
  const std::chrono::nanoseconds room =
      base::SteadyTime::max() - std::chrono::steady_clock::now() - std::chrono::hours(1);
  // The default of 45 minutes is far below the room left and is used as it is; only an extreme
  // --timeout is cut. The hour held back keeps the deadline below the clock's maximum although
  // time passes between reading the clock and setting the deadline.
  auto [wait_ctx, release] = base::WithTimeout(cmd.Context(), std::min(opts.timeout, room));
  exploration::exploreMonitorResult waited =
      exploration::monitorExploration(wait_ctx, exploreMonitorClientOf(families), launched->run.id,
                                      err, !root.quiet, signals.signals.get());
  // The subscription ends as soon as the wait does. Clearing the function afterwards keeps
  // stop_signals from calling it again on return.
  signals.stop();
  signals.stop = nullptr;
  // Read before release(), so that it describes how the wait ended and not the state the context
  // is left in.
  const bool deadline_passed = exploreWaitEndedByDeadline(wait_ctx);
  release();
  // A report can come together with an error. The record is rebuilt from it in either case, so
  // that the output shows the latest known state instead of the one at launch.
  if (waited.report) {
    record = exploration::exploreOutputFromRun(waited.report.get(), launched->report_url,
                                               opts.explorers, waited.report->run);
  }
  if (waited.err) {
    // The last report may still show a run in progress. When the local deadline ended the wait,
    // the record says "timeout" and no success, whatever that report says.
    if (deadline_passed) {
      record.Outcome = "timeout";
      record.Success = false;
    }
    (void)exploration::writeExploreOutput(out, err, root.json, record);
    // The wait's error is the one returned; a failure to write the record is dropped in its
    // favour. Below, where the wait itself succeeded, a write failure is returned.
    return exploration::exploreFailure(*waited.err, record);
  }
  TAMSO_TRY(exploration::writeExploreOutput(out, err, root.json, record));
  // A run that ended without success makes the command fail, although waiting for it worked.
  if (record.Success) return base::Ok();
  return exploration::exploreFailure(
      base::Error(fmt::format("exploration ended with outcome {}", record.Outcome)), record);
}

// The run ID argument of status and cancel: a UUID, sent as given.
base::Status checkExploreRunID(const std::string& arg) {
  if (!base::UUID::Parse(arg))
    return base::Error(fmt::format("invalid run ID {}", base::Quote(arg)));
  return base::Ok();
}

// Shows the state once, without waiting. A run still in progress is a success for this command
// even though its record is not yet successful; a run that has ended unsuccessfully returns a
// failure after its record is written.
base::Status runExploreStatus(cli::Command& cmd, const std::vector<std::string>& args) {
  const api::Credential key = TAMSO_TRY(getAPIKey());
  // ExactArgs(1) on the command guarantees that this argument exists.
  const std::string& run_id = args.at(0);
  TAMSO_TRY(checkExploreRunID(run_id));
  const RootFlags root = rootFlags(cmd);
  const Services& s = services(cmd);
  std::shared_ptr<const api::Families> families = s.serviceFamiliesFor(key, root.dev);
  auto report = families->explorations.GetExplorationReport(cmd.Context(), run_id);
  if (!report.ok()) return base::Error::Wrap("get exploration status", report.error());
  // There is no launch answer and no --explorers flag here, so the report URL is built from the
  // run's ID and --dev, and the explorer count is taken from the run's own configuration.
  exploreOutput record = exploration::exploreOutputFromRun(
      &*report, exploration::exploreReportURL(root.dev, report->run.id),
      exploration::exploreConfiguredLaneCount(report->run), report->run);
  TAMSO_TRY(exploration::writeExploreOutput(root.json ? cmd.DocumentOut() : cmd.Out(), cmd.Err(),
                                            root.json, record));
  if (!exploration::isExploreTerminal(report->run) || record.Success) return base::Ok();
  return exploration::exploreFailure(
      base::Error(fmt::format("exploration ended with outcome {}", record.Outcome)), record);
}

// Returns with the service's answer to the request and does not wait for the exploration to stop;
// status shows what became of it.
base::Status runExploreCancel(cli::Command& cmd, const std::vector<std::string>& args) {
  const api::Credential key = TAMSO_TRY(getAPIKey());
  const std::string& run_id = args.at(0);
  TAMSO_TRY(checkExploreRunID(run_id));
  const RootFlags root = rootFlags(cmd);
  const Services& s = services(cmd);
  std::shared_ptr<const api::Families> families = s.serviceFamiliesFor(key, root.dev);
  auto answer = families->explorations.CancelExploration(cmd.Context(), run_id);
  if (!answer.ok()) return base::Error::Wrap("cancel exploration", answer.error());
  return exploration::writeExploreOutput(root.json ? cmd.DocumentOut() : cmd.Out(), cmd.Err(),
                                         root.json,
                                         exploration::exploreCancelOutput(*answer, root.dev));
}

// The flags write straight into the options, so these must outlive the command. newExploreCmd
// ensures this by sharing them with the run handler.
void configureExploreRunFlags(cli::Command& cmd, exploreRunOptions& o) {
  cli::FlagSet& f = cmd.Flags();
  f.String("build-id", "", "Explore a specific build ID (default: latest)", &o.build_id);
  f.String("platform", "", "Configured platform mapping: ios or android", &o.platform);
  f.Int("explorers", 3, "Number of parallel explorers", &o.explorers);
  f.String("strategy", "balanced",
           "Exploration strategy: balanced, surface-sweep, journey-focus, or hard-edges",
           &o.strategy);
  f.String("instructions", "", "Instructions shared by every explorer", &o.instructions);
  f.String("auth-instructions", "", "Authentication guidance shared by every explorer",
           &o.auth_instructions);
  f.StringArray("launch-var", {}, "Stored launch variable key or ID (repeatable)", &o.launch_vars);
  f.StringArray("launch-env", {}, "Inline launch variable KEY=VALUE (repeatable; avoid secrets)",
                &o.launch_env);
  f.Bool("no-inherited-launch-vars", false, "Ignore inherited launch variables",
         &o.no_inherited_launch_vars);
  f.String("device-model", "", "Device model target", &o.device_model);
  f.String("os-version", "", "OS version target", &o.os_version);
  f.Duration("max-duration", std::chrono::minutes(30), "Maximum exploration duration",
             &o.max_duration);
  f.Duration("idle-timeout", std::chrono::minutes(15), "Stop an idle explorer after this duration",
             &o.idle_timeout);
  // This bounds the local wait, which starts after the launch. With the defaults it leaves 15
  // minutes beyond the 30 of --max-duration.
  f.Duration("timeout", std::chrono::minutes(45), "Maximum time to wait locally", &o.timeout);
  f.Bool("no-wait", false, "Return after the exploration is queued", &o.no_wait);
  f.Bool("open", false, "Open the report in a browser", &o.open);
  // Only values that cannot carry free text or secrets reach telemetry.
  for (std::string_view name : {"platform", "explorers", "strategy", "no-inherited-launch-vars",
                                "max-duration", "idle-timeout", "timeout", "no-wait", "open"}) {
    // The names must match the flags registered above. Instructions, launch variables, the build
    // ID and the device targets are left out on purpose.
    analytics::MarkFlagValue(cmd, name);
  }
}

}  // namespace

std::unique_ptr<cli::Command> newExploreCmd() {
  auto explore = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "explore",
      .short_help = "Explore an app and build its Tovra map",
      .run = printOwnHelp,
  });
  // Shared between the flags, which fill it during parsing, and the handler, whose captured copy
  // keeps it alive as long as the command.
  auto opts = std::make_shared<exploreRunOptions>();
  // AddCommand takes ownership and returns a reference to the stored command, which is what the
  // flags are then attached to.
  cli::Command& run = explore->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "run [app-name|app-id]",
      .short_help = "Start an app exploration",
      .args = cli::MaximumNArgs(1),
      .run = [opts](
                 cli::Command& cmd,
                 const std::vector<std::string>& args) { return runExploreRun(cmd, args, *opts); },
  }));
  configureExploreRunFlags(run, *opts);
  explore->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "status <run-id>",
      .short_help = "Show exploration progress",
      .args = cli::ExactArgs(1),
      .run = runExploreStatus,
  }));
  explore->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "cancel <run-id>",
      .short_help = "Cancel an exploration",
      .args = cli::ExactArgs(1),
      .run = runExploreCancel,
  }));
  return explore;
}

}  // namespace tamso::cmd
