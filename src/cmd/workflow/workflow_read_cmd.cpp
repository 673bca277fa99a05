// `workflow list`, `workflow info` and `workflow open`.
#include <fmt/format.h>

#include <cmath>
#include <iostream>
#include <optional>
#include <thread>

#include "api/executions.h"
#include "api/families.h"
#include "api/runs_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/shown_command.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/workflow/workflow_cmd.h"
#include "config/base_urls.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Implements the three workflow commands that only read: listing, details and opening in a
// browser. Each handler gets the API families from its command, calls the workflow service, and
// then prints either one JSON document or text. The details and open handlers first resolve the
// argument to a workflow ID, so later calls and links use the ID and not what was typed. The
// details handler gathers its reads into one struct, which is handed to either the JSON builder or
// the text renderer. The builders at the end tie flags and handlers together through a shared
// options object.
constexpr int kReadCataloguePageSize = 200;

// One element of the JSON array that the list command writes. It is filled by position, so the
// order of the members has to match the braces in runWorkflowList.
struct workflowListItemOutput {
  std::string id;
  std::string name;
};
TAMSO_JSON_RECORD(workflowListItemOutput) {
  field("id", &Self::id);
  field("name", &Self::name);
}

// Quiet mode for the handler of a command whose own --json is set.
struct quietWhile {
  // Remembers the constructor's choice, so the destructor only switches quiet mode off if this
  // object switched it on.
  bool on;
  explicit quietWhile(bool json) : on(json) {
    if (on) ui::SetQuietMode(true);
  }
  // Runs on every way out of the handler, early error returns included. It sets quiet mode to off
  // instead of bringing back an earlier value, so two active scopes must not overlap.
  ~quietWhile() {
    if (on) ui::SetQuietMode(false);
  }
};

// The --json of `workflow list` and `workflow info`.
struct workflowReadOptions {
  bool json = false;
};

// The command's own --json or the root's.
bool workflowReadJSONMode(const cli::Command& cmd, const workflowReadOptions& opts) {
  return jsonOutput(cmd, opts.json);
}

// Fetches the whole list before printing anything, so a failed fetch gives one error and no
// partial output.
base::Status runWorkflowList(cli::Command& cmd, const std::vector<std::string>&,
                             const workflowReadOptions& opts) {
  const bool json = workflowReadJSONMode(cmd, opts);
  quietWhile quiet(opts.json);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));

  if (!json) ui::StartSpinner("Fetching workflows...");
  auto workflows = families->workflows.ListAllWorkflows(cmd.Context(), kReadCataloguePageSize);
  // Called in JSON mode too, where no spinner was started. It comes before the result check so
  // that the error text and the table both start after the spinner has ended.
  ui::StopSpinner();
  if (!workflows.ok()) {
    ui::PrintError("Failed to list workflows: {}", workflows.error().text());
    return workflows.error();
  }

  // Handled before the empty check: with no workflows, JSON mode still encodes a list, an empty
  // one, and the hint about creating a workflow stays out of the output.
  if (json) {
    std::vector<workflowListItemOutput> list;
    for (const api::SimpleWorkflow& w : *workflows)
      list.push_back({w.id, w.name});
    return encodeRecordJSON(list);
  }

  if (workflows->empty()) {
    ui::PrintInfo("No workflows found");
    ui::Println();
    ui::PrintNextSteps({{"Create a workflow:", "tamso workflow create <name>"}});
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Workflows ({})", workflows->size());
  ui::Println();
  // The cells added below must follow the header order, name first and then ID, which is the
  // reverse of the JSON record. The pairs in MinWidths start with a column index.
  ui::Table table{.Headers = {"NAME", "ID"}, .MinWidths = {{0, 20}, {1, 36}}};
  for (const api::SimpleWorkflow& w : *workflows)
    table.AddRow({w.name, w.id});
  table.Render();
  ui::PrintNextSteps({{"Run a workflow:", "tamso workflow run <name>"},
                      {"Create a workflow:", "tamso workflow create <name>"}});
  return base::Ok();
}

// "59s", "1m 1s": whole seconds.
std::string infoDuration(double seconds) {
  auto whole = static_cast<int64_t>(std::trunc(seconds));
  if (whole < 60) return fmt::format("{}s", whole);
  return fmt::format("{}m {}s", whole / 60, whole % 60);
}

// The app_id text of build_config[entry] when it is a non-empty text.
std::string buildConfigApp(const base::json::Object& build_config, const std::string& entry) {
  auto it = build_config.find(entry);
  if (it == build_config.end() || !it->second.is_object()) return "";
  auto app = it->second.find("app_id");
  if (app == it->second.end() || !app->is_string()) return "";
  return app->get<std::string>();
}

// True only if the override is switched on and both coordinates are present and not null. The
// values themselves are not judged, so a latitude of 0 counts. The renderer relies on this check
// before it reads both keys with at().
bool locationCounts(const api::Workflow& w) {
  if (!w.override_location || !w.location_config) return false;
  auto lat = w.location_config->find("latitude");
  auto lng = w.location_config->find("longitude");
  return lat != w.location_config->end() && !lat->second.is_null() &&
         lng != w.location_config->end() && !lng->second.is_null();
}

// The document of `info`, keys in alphabetical order.
struct workflowInfoTestOutput {
  std::string id;
  std::optional<double> last_duration;
  std::optional<std::string> last_status;
  std::string name;
  std::string platform;
};
TAMSO_JSON_RECORD(workflowInfoTestOutput) {
  field("id", &Self::id);
  field("last_duration", &Self::last_duration, kOptional);
  field("last_status", &Self::last_status, kOptional);
  field("name", &Self::name);
  field("platform", &Self::platform);
}

// Nothing here is optional, because the struct is only built when a last run exists. An empty
// duration is therefore carried into the JSON, while the text output leaves that line out.
struct workflowLastRunOutput {
  std::string duration;
  std::string started_at;
  std::string status;
};
TAMSO_JSON_RECORD(workflowLastRunOutput) {
  field("duration", &Self::duration);
  field("started_at", &Self::started_at);
  field("status", &Self::status);
}

// Holds the raw configuration objects, so the JSON carries all their keys and not just the app IDs
// and coordinates that the text output picks out.
struct workflowOverridesOutput {
  std::optional<base::json::Object> app;
  std::optional<base::json::Object> location;
};
TAMSO_JSON_RECORD(workflowOverridesOutput) {
  field("app", &Self::app, kOptional);
  field("location", &Self::location, kOptional);
}

// The optional members depend on reads that may fail without failing the command, so a consumer
// has to expect a document without them. The ID, name and tests come from the one read that must
// succeed.
struct workflowInfoOutput {
  std::string id;
  std::optional<workflowLastRunOutput> last_run;
  std::string name;
  std::optional<workflowOverridesOutput> overrides;
  std::optional<api::WorkflowRunConfig> run_config;
  std::vector<workflowInfoTestOutput> tests;
};
TAMSO_JSON_RECORD(workflowInfoOutput) {
  field("id", &Self::id);
  field("last_run", &Self::last_run, kOptional);
  field("name", &Self::name);
  field("overrides", &Self::overrides, kOptional);
  field("run_config", &Self::run_config, kOptional);
  field("tests", &Self::tests);
}

// What the two output functions share. Only info is sure to be there; settings and last_run stay
// empty when their read failed, and last_run also when the workflow has no executions.
struct infoParts {
  api::WorkflowInfoResponse info;
  std::optional<api::Workflow> settings;
  std::optional<api::CLIWorkflowStatusResponse> last_run;
};

// Copies the parts into the output records and encodes them once at the end.
base::Status outputWorkflowInfoJSON(const infoParts& parts) {
  workflowInfoOutput doc{.id = parts.info.id, .name = parts.info.name};
  for (const api::WorkflowInfoTestItem& t : parts.info.test_info)
    doc.tests.push_back({t.id, t.last_duration, t.last_status, t.name, t.platform});
  if (parts.last_run) {
    doc.last_run = workflowLastRunOutput{parts.last_run->duration, parts.last_run->started_at,
                                         parts.last_run->status};
  }
  if (parts.settings) {
    const api::Workflow& w = *parts.settings;
    workflowOverridesOutput overrides;
    // The flag and the configuration are both needed: a stored configuration whose override is
    // switched off is not reported. Unlike the text output, this does not look inside the object,
    // so a location with a null coordinate still appears here.
    if (w.override_build_config && w.build_config) overrides.app = *w.build_config;
    if (w.override_location && w.location_config) overrides.location = *w.location_config;
    // Set only if at least one override was taken over, so a workflow without overrides gets no
    // empty object. The move comes last because the condition still reads both members.
    if (overrides.app || overrides.location) doc.overrides = std::move(overrides);
    doc.run_config = w.run_config;
  }
  return encodeRecordJSON(doc);
}

// Prints the sections in a fixed order: tests, overrides, run config, last run, next steps. A
// section with nothing to say is left out with its heading, except for tests, which reports zero.
void renderWorkflowInfoCLI(const infoParts& parts, const std::string& display_name) {
  ui::Println();
  ui::PrintKeyValue("Workflow:", display_name);
  ui::PrintKeyValue("ID:", parts.info.id);
  ui::Println();

  const auto& tests = parts.info.test_info;
  if (tests.empty()) {
    ui::PrintInfo("Tests (0)");
    ui::PrintDim("  No tests in this workflow");
  } else {
    ui::PrintInfo("Tests ({})", tests.size());
    ui::Println();
    ui::Table table{.Headers = {"NAME", "PLATFORM", "LAST STATUS", "DURATION"},
                    .MinWidths = {{0, 20}, {1, 10}, {2, 12}}};
    for (const api::WorkflowInfoTestItem& t : tests) {
      // A missing status and an empty one both show as a dash. For the duration only a missing
      // value does, so a duration of 0 prints "0s".
      std::string status = t.last_status && !t.last_status->empty() ? *t.last_status : "–";
      std::string duration = t.last_duration ? infoDuration(*t.last_duration) : "–";
      table.AddRow({t.name, t.platform, status, duration});
    }
    table.Render();
  }

  if (parts.settings) {
    const api::Workflow& w = *parts.settings;
    // Collected first and printed afterwards, because the heading may appear only if at least one
    // of the three has text.
    std::string ios, android, location;
    if (w.override_build_config && w.build_config) {
      ios = buildConfigApp(*w.build_config, "ios_build");
      android = buildConfigApp(*w.build_config, "android_build");
    }
    if (locationCounts(w)) {
      location = fmt::format("{}, {}", goValueText(w.location_config->at("latitude")),
                             goValueText(w.location_config->at("longitude")));
    }
    if (!ios.empty() || !android.empty() || !location.empty()) {
      ui::Println();
      ui::PrintInfo("Overrides");
      if (!ios.empty()) ui::PrintKeyValue("App (iOS):", ios);
      if (!android.empty()) ui::PrintKeyValue("App (Android):", android);
      if (!location.empty()) ui::PrintKeyValue("Location:", location);
    }
    // Zero counts as not configured. With parallelism 2 and max_retries 0 the heading and the
    // parallelism line are printed; with both at 0 the whole section is dropped.
    if (w.run_config && (w.run_config->parallelism > 0 || w.run_config->max_retries > 0)) {
      ui::Println();
      ui::PrintInfo("Run Config");
      if (w.run_config->parallelism > 0) {
        ui::PrintKeyValue("Parallelism:", std::to_string(w.run_config->parallelism));
      }
      if (w.run_config->max_retries > 0) {
        ui::PrintKeyValue("Max Retries:", std::to_string(w.run_config->max_retries));
      }
    }
  }

  if (parts.last_run) {
    ui::Println();
    ui::PrintInfo("Last Run");
    ui::PrintKeyValue("Status:", parts.last_run->status);
    if (!parts.last_run->duration.empty()) ui::PrintKeyValue("Duration:", parts.last_run->duration);
  }

  ui::PrintNextSteps(
      {{"Run this workflow:", base::ShownCommand::Of("tamso", "workflow", "run", display_name)},
       {"Execution history:",
        base::ShownCommand::Of("tamso", "workflow", "history", display_name)}});
}

// Resolves the argument, runs three reads in parallel and passes the results to one of the two
// output functions. Only the resolution and the workflow info read can fail the command.
base::Status runWorkflowInfo(cli::Command& cmd, const std::vector<std::string>& args,
                             const workflowReadOptions& opts) {
  const std::string& arg = args.at(0);
  const bool json = workflowReadJSONMode(cmd, opts);
  // Declared before the first step that can return early, so quiet mode is ended on those paths
  // too.
  quietWhile quiet(json);

  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (!json) ui::StartSpinner("Loading workflow info...");
  const base::Context& ctx = cmd.Context();
  auto resolved = resolveWorkflowID(ctx, arg, families->workflows);
  if (!resolved.ok()) {
    ui::StopSpinner();
    ui::PrintError("{}", resolved.error().text());
    // The detailed reason has just been printed, so the returned error is only a short general
    // one.
    return base::Error("workflow not found");
  }
  // Falls back to the typed argument when the resolver gives no name, so the heading and the
  // suggested commands always have something to show.
  const std::string display_name = resolved->name.empty() ? arg : resolved->name;
  // A reference into resolved, which the three tasks below read at the same time; resolved must
  // stay unchanged and alive until they have finished.
  const std::string& id = resolved->id;

  // Three reads at once, each into a slot of its own.
  std::optional<base::Result<api::WorkflowInfoResponse>> info;
  std::optional<base::Result<api::Workflow>> settings;
  std::optional<base::Result<api::CLIWorkflowHistoryResponse>> history;
  {
    // The destructors of the jthreads join at the closing brace of this block. After it all three
    // slots are filled and can be read without a lock. The slots, ctx, id and families are
    // captured by reference and so have to be declared outside the block.
    std::jthread info_task([&] { info.emplace(families->workflows.GetWorkflowInfo(ctx, id)); });
    std::jthread settings_task([&] { settings.emplace(families->workflows.GetWorkflow(ctx, id)); });
    std::jthread history_task(
        [&] { history.emplace(families->runs.GetWorkflowHistory(ctx, id, 1, 0)); });
  }
  ui::StopSpinner();
  if (!info->ok()) {
    ui::PrintError("Failed to fetch workflow info: {}", info->error().text());
    return info->error();
  }

  infoParts parts{.info = std::move(**info)};
  // Failures of the settings and history reads are passed over without a message; the sections
  // that depend on them are simply absent.
  if (settings->ok()) parts.settings = std::move(**settings);
  // The empty check is needed because front() on an empty list is undefined. A workflow that has
  // never run ends up without a last run.
  if (history->ok() && !(*history)->executions.empty()) {
    parts.last_run = (*history)->executions.front();
  }
  if (json) return outputWorkflowInfoJSON(parts);
  renderWorkflowInfoCLI(parts, display_name);
  return base::Ok();
}

// Resolves the argument first, so an unknown workflow is reported in the terminal and no browser
// is opened for it.
base::Status runOpenWorkflow(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& arg = args.at(0);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const bool dev_mode = rootFlags(cmd).dev;
  auto resolved = resolveWorkflowID(cmd.Context(), arg, families->workflows);
  if (!resolved.ok()) {
    ui::PrintError("{}", resolved.error().text());
    ui::PrintInfo("Use 'tamso workflow create <name>' to create a new workflow");
    return base::Error("workflow not found");
  }
  // The path uses the resolved ID, so opening by name and by ID leads to the same page. The dev
  // flag of the root command selects the base address.
  const std::string address =
      fmt::format("{}/workflows/{}", config::GetAppURL(dev_mode), resolved->id);
  ui::PrintInfo("Opening workflow '{}'...", arg);
  ui::PrintLink("Workflow", address);
  // The link is already on screen, so a browser that won't start, as on a machine without a
  // display, gives a warning and the command still succeeds.
  if (auto opened = ui::OpenBrowser(address); !opened.ok()) {
    ui::PrintWarning("Could not open browser: {}", opened.error().text());
    ui::PrintInfo("Open manually: {}", address);
  }
  return base::Ok();
}

}  // namespace

// The flag writes into the same shared options object that the handler receives, so the parsed
// value reaches runWorkflowList without a global.
std::unique_ptr<cli::Command> newWorkflowListCmd() {
  auto opts = std::make_shared<workflowReadOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List all workflows",
      .long_help = "List all workflows in your organization.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow list\n"
                   "  tamso workflow list --json",
      .example = "  tamso workflow list\n"
                 "  tamso workflow list --json",
      .run = withOptions(opts, runWorkflowList),
  });
  cmd->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  return cmd;
}

// Exactly one argument is enforced here, which is what lets runWorkflowInfo read args.at(0)
// without a check of its own.
std::unique_ptr<cli::Command> newWorkflowInfoCmd() {
  auto opts = std::make_shared<workflowReadOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "info <name|id>",
      .short_help = "Show workflow details (tests, overrides, config)",
      .long_help = "Show workflow details: its tests, app and location overrides, run\n"
                   "configuration and last execution.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow info smoke-tests\n"
                   "  tamso workflow info smoke-tests --json\n"
                   "  tamso workflow info <workflow-uuid>",
      .example = "  tamso workflow info smoke-tests\n"
                 "  tamso workflow info smoke-tests --json",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runWorkflowInfo),
  });
  cmd->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  return cmd;
}

// Has no flags of its own, so the handler is attached directly, without an options object.
std::unique_ptr<cli::Command> newWorkflowOpenCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "open <name>",
      .short_help = "Open a workflow in the browser",
      .long_help = "Open a workflow in your default browser editor.",
      .args = cli::ExactArgs(1),
      .run = runOpenWorkflow,
  });
}

}  // namespace tamso::cmd
