// The stored settings of a workflow: `workflow location`, `workflow app` and
// `workflow config`, each with set, clear or show.
#include <fmt/format.h>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/workflow/workflow_cmd.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

using base::json::Object;
using base::json::Value;

// Values of `location set`. newWorkflowLocationCmd points --lat and --lng at these members, and
// runWorkflowLocationSet reads them once the command line is parsed. Zero is a real coordinate on
// both axes, so the value cannot tell whether a flag was given; the flags are marked Require
// instead.
struct workflowLocationSetOptions {
  double lat = 0;
  double lng = 0;
};

// App ids of `app set`. An empty string stands for "this platform was not asked for", so `--ios
// ""` is handled just like leaving --ios out.
struct workflowAppSetOptions {
  std::string ios;
  std::string android;
};

// Numbers of `config set`. Zero is the default here and also a legal retry count, so
// runWorkflowConfigSet asks cmd.Changed whether a flag was given and does not infer it from the
// value.
struct workflowConfigSetOptions {
  int64_t parallel = 0;
  int64_t retries = 0;
};

// Checks both coordinates before the workflow is looked up, then stores them and turns the
// override on in a single update. Failures of the update are printed here and also returned, so
// the caller receives the service's error unchanged.
base::Status runWorkflowLocationSet(cli::Command& cmd, const std::vector<std::string>& args,
                                    const workflowLocationSetOptions& opts) {
  const double lat = opts.lat;
  const double lng = opts.lng;
  // The bounds are inclusive: 90 and -90 pass, while 90.5 ends the command with the offending
  // number in the message.
  if (lat < -90 || lat > 90) {
    return base::Error(
        fmt::format("latitude must be between -90 and 90 (got {})", plainDecimal(lat)));
  }
  if (lng < -180 || lng > 180) {
    return base::Error(
        fmt::format("longitude must be between -180 and 180 (got {})", plainDecimal(lng)));
  }
  // The first argument is the name or id as typed; target carries the id used in requests together
  // with the service families to send them through. A failure here ends the command before
  // anything is changed.
  workflowTarget target = TAMSO_TRY(services(cmd).wfSettingsSetupClient(cmd, args.at(0)));

  // runWorkflowLocationShow looks up these same two key names, so renaming one here means renaming
  // it there too.
  const Object location{{"latitude", lat}, {"longitude", lng}};
  ui::StartSpinner("Updating location config...");
  // The object and the flag travel together: an object with true stores and enables the override,
  // while runWorkflowLocationClear passes nullptr with false to the same call.
  auto updated = target.families->workflows.UpdateWorkflowLocationConfig(cmd.Context(), target.id,
                                                                         &location, true);
  // The spinner stops before the result is examined, so neither the error line nor the success
  // line is printed while it is still running.
  ui::StopSpinner();
  if (!updated.ok()) {
    ui::PrintError("Failed to update location config: {}", updated.error().text());
    return updated.error();
  }
  // Six decimals are for display only: 37.7749 is shown as 37.774900, while the request above
  // carries the double as parsed.
  ui::PrintSuccess("Location set for workflow '{}': {:.6f}, {:.6f}", args.at(0), lat, lng);
  ui::PrintInfo("Override enabled: all tests in this workflow will use this location");
  return base::Ok();
}

// Removes the location and switches the override off in one update. The current settings are not
// read first, so the same request goes out whether or not a location was stored.
base::Status runWorkflowLocationClear(cli::Command& cmd, const std::vector<std::string>& args) {
  workflowTarget target = TAMSO_TRY(services(cmd).wfSettingsSetupClient(cmd, args.at(0)));
  ui::StartSpinner("Clearing location config...");
  auto updated = target.families->workflows.UpdateWorkflowLocationConfig(cmd.Context(), target.id,
                                                                         nullptr, false);
  ui::StopSpinner();
  if (!updated.ok()) {
    ui::PrintError("Failed to clear location config: {}", updated.error().text());
    return updated.error();
  }
  ui::PrintSuccess("Location override cleared for workflow '{}'", args.at(0));
  return base::Ok();
}

// Reads the workflow and prints its location settings as text. The settings are not modified, and
// a failed lookup or fetch returns before the first line is printed.
base::Status runWorkflowLocationShow(cli::Command& cmd, const std::vector<std::string>& args) {
  workflowTarget target = TAMSO_TRY(services(cmd).wfSettingsSetupClient(cmd, args.at(0)));
  api::Workflow workflow = TAMSO_TRY(fetchWorkflow(cmd, target));
  ui::Println();
  ui::PrintInfo("Location Config for '{}'", args.at(0));
  ui::Println();
  // Both the flag and the stored object must be present. A location that is still stored while the
  // override is off is therefore reported as "(not set)", because it is not in force.
  if (workflow.override_location && workflow.location_config) {
    // Looks up one key of the stored object and yields "<nil>" when it is absent, so a location
    // holding just a latitude still prints both lines. The lambda dereferences location_config
    // without a test and must stay inside this branch, where the optional is known to hold a
    // value.
    auto value = [&](const char* key) {
      auto it = workflow.location_config->find(key);
      return it == workflow.location_config->end() ? std::string("<nil>") : goValueText(it->second);
    };
    ui::PrintInfo("  Override: enabled");
    ui::PrintInfo("  Latitude:  {}", value("latitude"));
    ui::PrintInfo("  Longitude: {}", value("longitude"));
  } else {
    ui::PrintInfo("  Override: disabled");
    ui::PrintInfo("  Location: (not set)");
  }
  ui::Println();
  return base::Ok();
}

// The app_id of build_config[entry], or "(not set)".
std::string appIDOrNotSet(const Object& build_config, const std::string& entry) {
  auto it = build_config.find(entry);
  // An entry that is missing and one that is not an object are treated alike. The type is tested
  // before the inner find, which needs an object to search.
  if (it != build_config.end() && it->second.is_object()) {
    auto app = it->second.find("app_id");
    // The checks run from left to right: present, then a string, then not empty, so get is reached
    // only for a string. For example, {"ios_build": {"app_id": ""}} gives "(not set)", and so does
    // an app_id stored as a number.
    if (app != it->second.end() && app->is_string() && !app->get<std::string>().empty()) {
      return app->get<std::string>();
    }
  }
  return "(not set)";
}

// The app behind a flag, reported; fails with "invalid <label> app ID".
base::Status validateSettingsApp(cli::Command& cmd, const api::AppsService& apps,
                                 const std::string& app_id, std::string_view label) {
  // The label goes into the spinner, the printed lines and the returned error, so one function
  // serves both platforms with the caller's "iOS" or "Android".
  ui::StartSpinner(fmt::format("Validating {} app...", label));
  auto app = apps.GetApp(cmd.Context(), app_id);
  ui::StopSpinner();
  // The printed line names the id that was tried, while the returned error carries just the label.
  // The caller passes that error on, which stops `app set` before its update.
  if (!app.ok()) {
    ui::PrintError("{} app '{}' not found", label, app_id);
    return base::Error(fmt::format("invalid {} app ID", label));
  }
  ui::PrintInfo("Found {} app: {} ({})", label, app->name, app->platform);
  return base::Ok();
}

// Works in the order check flags, find workflow, look up each given app, read stored config,
// write. The write comes last, so a bad app id or a failed read leaves the stored settings as they
// were.
base::Status runWorkflowAppSet(cli::Command& cmd, const std::vector<std::string>& args,
                               const workflowAppSetOptions& opts) {
  const std::string& ios = opts.ios;
  const std::string& android = opts.android;
  // This rule lives in the handler because neither flag is required by itself: one of them is
  // enough, and no single flag declaration can express that.
  if (ios.empty() && android.empty()) {
    ui::PrintError("At least one of --ios or --android is required");
    return base::Error("no app specified");
  }
  workflowTarget target = TAMSO_TRY(services(cmd).wfSettingsSetupClient(cmd, args.at(0)));
  // iOS is looked up first. When both ids are given and the iOS one fails, the command ends
  // without asking about the Android one.
  if (!ios.empty()) TAMSO_TRY(validateSettingsApp(cmd, target.families->apps, ios, "iOS"));
  if (!android.empty())
    TAMSO_TRY(validateSettingsApp(cmd, target.families->apps, android, "Android"));

  // The stored object is the base of the merge: without it the other
  // platform's app would be dropped, so a failed read ends the command.
  auto workflow = target.families->workflows.GetWorkflow(cmd.Context(), target.id);
  if (!workflow.ok()) {
    ui::PrintError("Failed to get workflow: {}", workflow.error().text());
    return workflow.error();
  }
  // The workflow's build configuration from the service, edited in place and sent back.
  Object build_config = workflow->build_config.value_or(Object{});
  // Each given platform replaces its whole entry with an object holding just app_id; a platform
  // not given keeps its entry untouched. With iOS app A and Android app B stored, `--ios C` sends
  // ios_build with C and android_build with B. If nothing was stored, the object starts empty and
  // contains just the given platforms.
  if (!ios.empty()) build_config["ios_build"] = Value{{"app_id", ios}};
  if (!android.empty()) build_config["android_build"] = Value{{"app_id", android}};

  ui::StartSpinner("Updating app config...");
  // The complete merged object is sent, not just the difference, and true switches the override on
  // along with it.
  auto updated = target.families->workflows.UpdateWorkflowBuildConfig(cmd.Context(), target.id,
                                                                      &build_config, true);
  ui::StopSpinner();
  if (!updated.ok()) {
    ui::PrintError("Failed to update app config: {}", updated.error().text());
    return updated.error();
  }
  ui::PrintSuccess("App config set for workflow '{}'", args.at(0));
  // Only ids given in this call are listed. An app of the other platform that was carried over by
  // the merge is part of the request but is not printed here; `app show` displays both.
  if (!ios.empty()) ui::PrintInfo("  iOS App: {}", ios);
  if (!android.empty()) ui::PrintInfo("  Android App: {}", android);
  ui::PrintInfo("Override enabled: all tests in this workflow will use these apps");
  return base::Ok();
}

// Drops the app config as a whole, both platforms at once, by sending nullptr with the override
// off. There is no merge, so unlike runWorkflowAppSet it does not need to read the workflow
// beforehand.
base::Status runWorkflowAppClear(cli::Command& cmd, const std::vector<std::string>& args) {
  workflowTarget target = TAMSO_TRY(services(cmd).wfSettingsSetupClient(cmd, args.at(0)));
  ui::StartSpinner("Clearing app config...");
  auto updated = target.families->workflows.UpdateWorkflowBuildConfig(cmd.Context(), target.id,
                                                                      nullptr, false);
  ui::StopSpinner();
  if (!updated.ok()) {
    ui::PrintError("Failed to clear app config: {}", updated.error().text());
    return updated.error();
  }
  ui::PrintSuccess("App override cleared for workflow '{}'", args.at(0));
  return base::Ok();
}

// Prints the app ids in force, following the same pattern as runWorkflowLocationShow: find the
// workflow, fetch it, then print.
base::Status runWorkflowAppShow(cli::Command& cmd, const std::vector<std::string>& args) {
  workflowTarget target = TAMSO_TRY(services(cmd).wfSettingsSetupClient(cmd, args.at(0)));
  api::Workflow workflow = TAMSO_TRY(fetchWorkflow(cmd, target));
  ui::Println();
  ui::PrintInfo("App Config for '{}'", args.at(0));
  ui::Println();
  // As with the location, a stored config counts only while its override flag is on. The test also
  // guards the two dereferences of build_config below.
  if (workflow.override_build_config && workflow.build_config) {
    ui::PrintInfo("  Override: enabled");
    // The entry names must match the ones runWorkflowAppSet writes. One platform may be set
    // without the other, in which case appIDOrNotSet fills the gap with "(not set)".
    ui::PrintInfo("  iOS App:     {}", appIDOrNotSet(*workflow.build_config, "ios_build"));
    ui::PrintInfo("  Android App: {}", appIDOrNotSet(*workflow.build_config, "android_build"));
  } else {
    ui::PrintInfo("  Override: disabled");
    ui::PrintInfo("  iOS App:     (not set)");
    ui::PrintInfo("  Android App: (not set)");
  }
  ui::Println();
  return base::Ok();
}

// Shows the run configuration as text, or as a JSON document when the root json flag is set.
base::Status runWorkflowConfigShow(cli::Command& cmd, const std::vector<std::string>& args) {
  workflowTarget target = TAMSO_TRY(services(cmd).wfSettingsSetupClient(cmd, args.at(0)));
  api::Workflow workflow = TAMSO_TRY(fetchWorkflow(cmd, target));
  // A workflow without a stored run config is read as a default-constructed record, so neither
  // output form below needs a separate branch for the missing case.
  const api::WorkflowRunConfig run_config = workflow.run_config.value_or(api::WorkflowRunConfig{});

  // This returns before the function prints its first text line, so the heading and blank lines
  // below do not get mixed into the JSON.
  if (rootFlags(cmd).json) {
    return encodeRecordJSON(run_config);
  }
  ui::Println();
  ui::PrintInfo("Run Config for '{}'", args.at(0));
  ui::Println();
  // Only a positive number is shown as such. Zero counts as "no own value" here and prints as
  // "(default)", and the retry count below follows the same rule.
  if (run_config.parallelism > 0) {
    ui::PrintInfo("  Parallelism: {}", run_config.parallelism);
  } else {
    ui::PrintInfo("  Parallelism: (default)");
  }
  if (run_config.max_retries > 0) {
    ui::PrintInfo("  Max Retries: {}", run_config.max_retries);
  } else {
    ui::PrintInfo("  Max Retries: (default)");
  }
  ui::Println();
  return base::Ok();
}

// Updates one or both run settings. The flags are checked first, so a bad number ends the command
// before the workflow is looked up; the members to send are then chosen one by one from the
// command line or the stored config.
base::Status runWorkflowConfigSet(cli::Command& cmd, const std::vector<std::string>& args,
                                  const workflowConfigSetOptions& opts) {
  // Changed reports whether the flag appeared on the command line, which is what separates
  // `--retries 0` from no --retries at all. The limits below are applied only to flags that were
  // given; otherwise the default of 0 would trip the --parallel check.
  const bool parallel_given = cmd.Changed("parallel");
  const bool retries_given = cmd.Changed("retries");
  if (!parallel_given && !retries_given) {
    return base::Error("at least one of --parallel or --retries is required");
  }
  // The two limits differ on purpose of meaning: zero parallel tests could run nothing, so
  // `--parallel 0` is rejected with "(got 0)", whereas zero retries is a valid choice and only
  // negative counts are refused.
  if (parallel_given && opts.parallel <= 0) {
    return base::Error(fmt::format("--parallel must be >= 1 (got {})", opts.parallel));
  }
  if (retries_given && opts.retries < 0) {
    return base::Error(fmt::format("--retries must be >= 0 (got {})", opts.retries));
  }
  workflowTarget target = TAMSO_TRY(services(cmd).wfSettingsSetupClient(cmd, args.at(0)));

  api::WorkflowRunConfig stored;
  if (auto workflow = target.families->workflows.GetWorkflow(cmd.Context(), target.id);
      workflow.ok() && workflow->run_config) {
    stored = *workflow->run_config;
  }
  // A member given on the command line is sent even when zero, so the
  // request carries what the success lines report; stored members keep
  // their values.
  std::optional<int64_t> parallelism, max_retries;
  // For each member the command line wins, then a nonzero stored value, and otherwise the optional
  // stays empty. With parallelism 3 and max_retries 2 read from the workflow, `--retries 0` sends
  // parallelism 3 and max_retries 0. Plain integers would not do here, since a requested 0 would
  // look the same as an absent value.
  if (parallel_given) {
    parallelism = opts.parallel;
  } else if (stored.parallelism != 0) {
    parallelism = stored.parallelism;
  }
  if (retries_given) {
    max_retries = opts.retries;
  } else if (stored.max_retries != 0) {
    max_retries = stored.max_retries;
  }

  ui::StartSpinner("Updating run config...");
  // Takes optionals instead of a WorkflowRunConfig, which lets the call tell a member set to zero
  // from one that has no value.
  auto updated = target.families->workflows.UpdateWorkflowRunConfigMembers(
      cmd.Context(), target.id, parallelism, max_retries);
  ui::StopSpinner();
  if (!updated.ok()) {
    ui::PrintError("Failed to update run config: {}", updated.error().text());
    return updated.error();
  }
  ui::PrintSuccess("Run config updated for workflow '{}'", args.at(0));
  // Echoes just the flags of this call, so a stored member that was sent along again is not
  // reported as a change.
  if (parallel_given) ui::PrintInfo("  Parallelism: {}", opts.parallel);
  if (retries_given) ui::PrintInfo("  Max Retries: {}", opts.retries);
  return base::Ok();
}

// Builds the subcommands of all three groups. ExactArgs(1) is set here for each of them, and the
// handlers rely on it when they take args.at(0) without looking at the size. The long help may be
// left out, as the clear and show commands do.
std::unique_ptr<cli::Command> settingLeaf(std::string use, std::string short_help, cli::Handler run,
                                          std::string long_help = "") {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = std::move(use),
      .short_help = std::move(short_help),
      .long_help = std::move(long_help),
      .args = cli::ExactArgs(1),
      .run = std::move(run),
  });
}

}  // namespace

// Builds the `location` group. The parent has no run handler of its own; it carries the help text
// and owns the three subcommands.
std::unique_ptr<cli::Command> newWorkflowLocationCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "location",
      .short_help = "Manage workflow GPS location override",
      .long_help = "Manage the stored GPS location override for a workflow.\n"
                   "\n"
                   "When set, the location overrides the individual test locations of all\n"
                   "tests in the workflow.\n"
                   "\n"
                   "COMMANDS:\n"
                   "  set    Set the location override\n"
                   "  clear  Remove the location override\n"
                   "  show   Show the current location config\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow location set my-workflow --lat 37.7749 --lng -122.4194\n"
                   "  tamso workflow location show my-workflow\n"
                   "  tamso workflow location clear my-workflow",
  });
  // The flags write through raw pointers into this struct when the command line is parsed, which
  // is after this function has returned. It therefore lives on the heap behind a shared_ptr that
  // is also handed to withOptions; a local struct would leave the pointers dangling.
  auto opts = std::make_shared<workflowLocationSetOptions>();
  auto set = settingLeaf("set <name|id>", "Set the GPS location override for a workflow",
                         withOptions(opts, runWorkflowLocationSet),
                         "Set a stored GPS location that overrides individual test locations.\n"
                         "Both --lat and --lng are required.\n"
                         "\n"
                         "EXAMPLES:\n"
                         "  tamso workflow location set my-workflow --lat 37.7749 --lng -122.4194");
  // Require makes both flags mandatory, so the default of 0 is not mistaken for a chosen
  // coordinate.
  set->Flags().Float64("lat", 0, "Latitude (-90 to 90)", &opts->lat).Require();
  set->Flags().Float64("lng", 0, "Longitude (-180 to 180)", &opts->lng).Require();
  // Ownership passes to the parent here and set is null afterwards, so flags have to be added
  // above this line.
  cmd->AddCommand(std::move(set));
  cmd->AddCommand(settingLeaf("clear <name|id>", "Remove the location override from a workflow",
                              runWorkflowLocationClear));
  cmd->AddCommand(settingLeaf("show <name|id>", "Show current location config for a workflow",
                              runWorkflowLocationShow));
  return cmd;
}

// Builds the `app` group in the same shape as newWorkflowLocationCmd, with the option struct
// shared between the flags and the set handler.
std::unique_ptr<cli::Command> newWorkflowAppCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "app",
      .short_help = "Manage workflow app overrides",
      .long_help = "Manage the stored app overrides for a workflow.\n"
                   "\n"
                   "When set, the apps override the individual tests' app configurations for\n"
                   "matching platforms across all tests in the workflow.\n"
                   "\n"
                   "COMMANDS:\n"
                   "  set    Set app overrides\n"
                   "  clear  Remove app overrides\n"
                   "  show   Show the current app config\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow app set my-workflow --ios <app-id> --android <app-id>\n"
                   "  tamso workflow app show my-workflow\n"
                   "  tamso workflow app clear my-workflow",
  });
  auto opts = std::make_shared<workflowAppSetOptions>();
  auto set = settingLeaf("set <name|id>", "Set app overrides for a workflow",
                         withOptions(opts, runWorkflowAppSet),
                         "Set stored app overrides that apply to all tests in the workflow.\n"
                         "At least one of --ios or --android is required.\n"
                         "\n"
                         "EXAMPLES:\n"
                         "  tamso workflow app set my-workflow --ios <app-id>\n"
                         "  tamso workflow app set my-workflow --android <app-id>\n"
                         "  tamso workflow app set my-workflow --ios <app-id> --android <app-id>");
  // Neither flag is marked Require, because either one alone is valid; runWorkflowAppSet rejects
  // the call when both are empty.
  set->Flags().String("ios", "", "iOS app ID", &opts->ios);
  set->Flags().String("android", "", "Android app ID", &opts->android);
  cmd->AddCommand(std::move(set));
  cmd->AddCommand(
      settingLeaf("clear <name|id>", "Remove app overrides from a workflow", runWorkflowAppClear));
  cmd->AddCommand(
      settingLeaf("show <name|id>", "Show current app config for a workflow", runWorkflowAppShow));
  return cmd;
}

// Builds the `config` group, which has show and set but no clear.
std::unique_ptr<cli::Command> newWorkflowConfigCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "config",
      .short_help = "Manage workflow run configuration",
      .long_help = "Manage the run configuration for a workflow (parallelism, retries).\n"
                   "\n"
                   "COMMANDS:\n"
                   "  show  Show the current run configuration\n"
                   "  set   Set the run configuration\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow config show my-workflow\n"
                   "  tamso workflow config set my-workflow --parallel 3 --retries 1",
  });
  cmd->AddCommand(settingLeaf("show <name|id>", "Show current run configuration for a workflow",
                              runWorkflowConfigShow));
  auto opts = std::make_shared<workflowConfigSetOptions>();
  auto set = settingLeaf("set <name|id>", "Set run configuration for a workflow",
                         withOptions(opts, runWorkflowConfigSet),
                         "Set the run configuration for a workflow.\n"
                         "At least one of --parallel or --retries must be provided.\n"
                         "\n"
                         "EXAMPLES:\n"
                         "  tamso workflow config set my-workflow --parallel 3\n"
                         "  tamso workflow config set my-workflow --retries 2\n"
                         "  tamso workflow config set my-workflow --parallel 3 --retries 1");
  // The default of 0 is not a valid --parallel value and is never checked as one: the handler
  // validates a number only if its flag was given.
  set->Flags().Int("parallel", 0, "Number of tests to run in parallel", &opts->parallel);
  set->Flags().Int("retries", 0, "Max retries for failed tests", &opts->retries);
  cmd->AddCommand(std::move(set));
  return cmd;
}

}  // namespace tamso::cmd
