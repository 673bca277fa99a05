// `test status` (the latest execution of a test) and `test history` (its
// recent executions).
#include <fmt/format.h>

#include <algorithm>
#include <iostream>

#include "api/executions.h"
#include "api/runs_service.h"
#include "api/tests_service.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "cmd/report_print/report_cmds.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test/test_cmds.h"
#include "config/run_report_url.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Looks up a test and prints its newest execution or a table of recent ones, either for reading or
// as JSON. Both handlers follow the same path: startStatus resolves the argument,
// GetTestEnhancedHistory fetches the entries, and an empty list ends early with its own message or
// document. After that, JSON output fills one of the record structs and text output goes through
// ui. An entry may lack its enhanced_task, so both handlers start from the entry's basic fields
// and use the task's data where it exists.
struct testStatusOptions {
  bool json = false;
  bool open = false;
};
struct testHistoryOptions {
  bool json = false;
  // Repeats the default given to the "limit" flag in newTestHistoryCmd; change both together.
  int64_t limit = 10;
};

// Quiet output for the rest of a JSON command.
struct statusStart {
  std::shared_ptr<const api::Families> families;
  std::string id;
  std::string display;
  bool dev = false;
};

// Common first step of both handlers. If resolution fails, the cause and a hint to list the tests
// are printed here, and the caller just passes on the short error.
base::Result<statusStart> startStatus(cli::Command& cmd, const std::string& arg) {
  const bool dev = rootFlags(cmd).dev;
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  auto resolved = resolveTestID(cmd, arg, families->tests);
  if (!resolved.ok()) {
    ui::PrintError("{}", resolved.error().text());
    ui::PrintPlainError("  Run: tamso test list\n");
    return base::Error("test not found");
  }
  // The test's own name is preferred for display; when resolution gives none, the argument as
  // typed is shown instead.
  return statusStart{std::move(families), resolved->id,
                     resolved->name.empty() ? arg : resolved->name, dev};
}

// The documents of `status` and `history`, keys in alphabetical order.
struct testNoExecutionsOutput {
  std::string message = "No executions found for this test";
  std::string status = "no_executions";
  std::string test_id;
};
TAMSO_JSON_RECORD(testNoExecutionsOutput) {
  field("message", &Self::message);
  field("status", &Self::status);
  field("test_id", &Self::test_id);
}

// Optional members stand for values an execution may not have. duration is a plain string, so an
// unknown duration appears as empty text and its key stays in the document.
struct testStatusOutput {
  std::optional<std::string> completed_at;
  std::string duration;
  bool has_report = false;
  std::string report_url;
  std::optional<std::string> started_at;
  std::string status;
  std::optional<int64_t> steps_completed;
  std::optional<bool> success;
  std::string task_id;
  std::string test_id;
  std::optional<int64_t> total_steps;
};
TAMSO_JSON_RECORD(testStatusOutput) {
  field("completed_at", &Self::completed_at, kOptional);
  field("duration", &Self::duration);
  field("has_report", &Self::has_report);
  field("report_url", &Self::report_url);
  field("started_at", &Self::started_at, kOptional);
  field("status", &Self::status);
  field("steps_completed", &Self::steps_completed, kOptional);
  // Tagged kNullable where the other optional members are tagged kOptional. Keep the difference,
  // since it is part of the document's shape that scripts read.
  field("success", &Self::success, kNullable);
  field("task_id", &Self::task_id);
  field("test_id", &Self::test_id);
  field("total_steps", &Self::total_steps, kOptional);
}

// One row of the history document. duration holds the number and duration_formatted its readable
// text; runTestHistory sets both or neither.
struct testHistoryItemOutput {
  std::optional<double> duration;
  std::optional<std::string> duration_formatted;
  std::string execution_time;
  bool has_report = false;
  std::string id;
  int64_t index = 0;
  std::optional<std::string> started_at;
  std::string status;
  std::optional<int64_t> steps_completed;
  std::optional<bool> success;
  std::optional<std::string> task_id;
  std::optional<int64_t> total_steps;
};
TAMSO_JSON_RECORD(testHistoryItemOutput) {
  field("duration", &Self::duration, kOptional);
  field("duration_formatted", &Self::duration_formatted, kOptional);
  field("execution_time", &Self::execution_time);
  field("has_report", &Self::has_report);
  field("id", &Self::id);
  field("index", &Self::index);
  field("started_at", &Self::started_at, kOptional);
  field("status", &Self::status);
  field("steps_completed", &Self::steps_completed, kOptional);
  field("success", &Self::success, kNullable);
  field("task_id", &Self::task_id, kOptional);
  field("total_steps", &Self::total_steps, kOptional);
}

// The document for a test with no executions. Its defaults already give an empty list and a total
// of 0, so only test_id has to be set.
struct testNoHistoryOutput {
  std::vector<testHistoryItemOutput> items;
  std::string test_id;
  int64_t total_count = 0;
};
TAMSO_JSON_RECORD(testNoHistoryOutput) {
  field("items", &Self::items);
  field("test_id", &Self::test_id);
  field("total_count", &Self::total_count);
}

// shown_count is the number of items in this document, while total_count is the total the service
// reports. With the default limit and 23 executions, they can be 10 and 23.
struct testHistoryOutput {
  std::vector<testHistoryItemOutput> items;
  uint64_t shown_count = 0;
  std::string test_id;
  std::string test_name;
  int64_t total_count = 0;
};
TAMSO_JSON_RECORD(testHistoryOutput) {
  field("items", &Self::items);
  field("shown_count", &Self::shown_count);
  field("test_id", &Self::test_id);
  field("test_name", &Self::test_name);
  field("total_count", &Self::total_count);
}

// Works for any type that has a TAMSO_JSON_RECORD, which is how the four documents above share one
// way of being printed.
template <class T>
void printTestStatusJSON(const T& doc) {
  auto text = base::json::Encode(doc, base::json::kIndented);
  if (text.ok()) (void)writeJSONText(*text);
}

// Text counterpart of the two empty documents. The message uses the display name, but the
// suggested command uses the argument, which is known to resolve.
void printNoExecutions(const std::string& display, const std::string& arg) {
  ui::PrintInfo("No executions found for '{}'", display);
  ui::Println();
  ui::PrintNextSteps({{"Run this test:", base::ShownCommand::Of("tamso", "test", "run", arg)}});
}

base::Status runTestStatus(cli::Command& cmd, const std::vector<std::string>& args,
                           const testStatusOptions& opts) {
  const std::string& arg = args.at(0);
  const bool json = jsonOutput(cmd, opts.json);
  // Created before startStatus so that resolving the test already happens within the quiet scope.
  reportQuietScope quiet(json);
  statusStart s = TAMSO_TRY(startStatus(cmd, arg));

  if (!json) ui::StartSpinner("Fetching latest execution...");
  // Requests a single entry and treats it as the latest execution.
  auto history = s.families->runs.GetTestEnhancedHistory(cmd.Context(), s.id, 1, 0);
  // Stopped before the result is looked at, so that no error or report line is written over a
  // running spinner.
  ui::StopSpinner();
  if (!history.ok()) {
    ui::PrintError("Failed to fetch execution status: {}", history.error().text());
    return history.error();
  }
  // No executions is a normal outcome, not a failure, so the command returns Ok. The check also
  // guards the front() call below, which needs a non-empty list.
  if (history->items.empty()) {
    if (json) {
      printTestStatusJSON(testNoExecutionsOutput{.test_id = s.id});
    } else {
      printNoExecutions(s.display, arg);
    }
    return base::Ok();
  }
  const api::CLIEnhancedHistoryItem& item = history->items.front();
  // These start with the entry's own values and are replaced when an enhanced task is present.
  // Without one, the step counts stay 0, success stays unset and both times stay empty, which the
  // output code below reads as unknown.
  std::string task_id = item.id;
  std::string status = item.status;
  std::string duration;
  int64_t done = 0;
  int64_t total = 0;
  std::optional<bool> success;
  std::string started;
  std::string completed;
  if (item.enhanced_task) {
    const api::CLIEnhancedTask& t = *item.enhanced_task;
    task_id = t.id;
    status = t.status;
    done = t.steps_completed;
    total = t.total_steps;
    success = t.success;
    started = t.started_at;
    completed = t.completed_at;
    // A time of 0 counts as unknown and leaves the text empty, so the entry's own duration is used
    // next. For example, a task with 0 seconds in an entry with duration 42 shows the formatted
    // 42.
    if (t.execution_time_seconds > 0) duration = formatDurationSecs(t.execution_time_seconds);
  }
  if (duration.empty() && item.duration) duration = formatDurationSecs(*item.duration);
  // Must come after the enhanced task has been read, because that may replace the task ID used in
  // the link.
  const std::string report = config::TestReportURL(s.dev, task_id, config::TaskIDText::kVerbatim);

  if (json) {
    testStatusOutput doc{.duration = duration,
                         .has_report = item.has_report,
                         .report_url = report,
                         .status = status,
                         .success = success,
                         .task_id = task_id,
                         .test_id = s.id};
    // Both counts are written or neither. With 0 of 12 steps done they appear as 0 and 12; when
    // both are 0 they are left out, which also covers an entry without an enhanced task.
    if (done > 0 || total > 0) {
      doc.steps_completed = done;
      doc.total_steps = total;
    }
    // Empty text means the time is unknown, so the member stays unset instead of carrying an empty
    // string.
    if (!started.empty()) doc.started_at = started;
    if (!completed.empty()) doc.completed_at = completed;
    printTestStatusJSON(doc);
    return base::Ok();
  }
  ui::Println();
  ui::PrintKeyValue("Test:", s.display);
  ui::PrintKeyValue("Status:", status);
  if (!duration.empty()) ui::PrintKeyValue("Duration:", duration);
  if (total > 0) ui::PrintKeyValue("Steps:", fmt::format("{}/{} passed", done, total));
  // formatAbsoluteTime answers "-" when it has no date to show. The start time is tried first,
  // then the entry's execution time, and if both give "-" the line is dropped.
  std::string date = formatAbsoluteTime(started);
  if (date == "-") date = formatAbsoluteTime(item.execution_time);
  if (date != "-") ui::PrintKeyValue("Date:", date);
  ui::Println();
  ui::PrintLink("Report", report);
  if (opts.open) (void)ui::OpenBrowser(report);
  ui::PrintNextSteps({{"View full report:", base::ShownCommand::Of("tamso", "test", "report", arg)},
                      {"View history:", base::ShownCommand::Of("tamso", "test", "history", arg)}});
  return base::Ok();
}

// Same sequence as runTestStatus, but with the user's limit and a list as the result. JSON output
// returns before the table is built.
base::Status runTestHistory(cli::Command& cmd, const std::vector<std::string>& args,
                            const testHistoryOptions& opts) {
  const std::string& arg = args.at(0);
  const bool json = jsonOutput(cmd, opts.json);
  reportQuietScope quiet(json);
  statusStart s = TAMSO_TRY(startStatus(cmd, arg));

  if (!json) ui::StartSpinner("Fetching execution history...");
  auto history =
      s.families->runs.GetTestEnhancedHistory(cmd.Context(), s.id, static_cast<int>(opts.limit), 0);
  ui::StopSpinner();
  if (!history.ok()) {
    ui::PrintError("Failed to fetch history: {}", history.error().text());
    return history.error();
  }
  if (history->items.empty()) {
    if (json) {
      printTestStatusJSON(testNoHistoryOutput{.test_id = s.id});
    } else {
      printNoExecutions(s.display, arg);
    }
    return base::Ok();
  }
  if (json) {
    testHistoryOutput doc{.shown_count = history->items.size(),
                          .test_id = s.id,
                          .test_name = s.display,
                          .total_count = history->total_count};
    int64_t index = 0;
    for (const api::CLIEnhancedHistoryItem& item : history->items) {
      // The reference is valid only until the next emplace_back, which may move the items, so it
      // is taken afresh in each round.
      testHistoryItemOutput& o = doc.items.emplace_back();
      // Incremented before use, so the numbering starts at 1 and matches the "#" column of the
      // table.
      o.index = ++index;
      o.id = item.id;
      o.status = item.status;
      o.has_report = item.has_report;
      o.execution_time = item.execution_time;
      if (item.duration) {
        o.duration = *item.duration;
        o.duration_formatted = formatDurationSecs(*item.duration);
      }
      // Without an enhanced task these members stay unset; in particular, task_id is not filled
      // from the entry's ID, which is always available as id.
      if (item.enhanced_task) {
        const api::CLIEnhancedTask& t = *item.enhanced_task;
        o.task_id = t.id;
        o.steps_completed = t.steps_completed;
        o.total_steps = t.total_steps;
        o.started_at = t.started_at;
        o.success = t.success;
      }
    }
    printTestStatusJSON(doc);
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Execution history for \"{}\" ({} total)", s.display, history->total_count);
  ui::Println();
  ui::Table table = ui::NewTable({"#", "STATUS", "DURATION", "STEPS", "DATE"});
  // The first argument is the column position, in the order of the headers above, so adding or
  // moving a column means renumbering these calls.
  table.SetMinWidth(0, 3);
  table.SetMinWidth(1, 10);
  table.SetMinWidth(2, 8);
  table.SetMinWidth(3, 7);
  table.SetMinWidth(4, 14);
  int index = 0;
  for (const api::CLIEnhancedHistoryItem& item : history->items) {
    // Lowercased on a copy for the table only; the JSON document keeps the status as received. The
    // lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::string status = item.status;
    std::transform(status.begin(), status.end(), status.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string steps = "-";
    // A total of 0 is shown as "-" and not as "0/0"; a task with 3 of 8 steps completed gives
    // "3/8".
    if (item.enhanced_task && item.enhanced_task->total_steps > 0) {
      steps = fmt::format("{}/{}", item.enhanced_task->steps_completed,
                          item.enhanced_task->total_steps);
    }
    // Tries the two times in the opposite order to runTestStatus: the execution time first, the
    // task's start time second. If neither can be shown, the cell keeps "-".
    std::string date = formatAbsoluteTime(item.execution_time);
    if (date == "-" && item.enhanced_task)
      date = formatAbsoluteTime(item.enhanced_task->started_at);
    table.AddRow({std::to_string(++index), status,
                  item.duration ? formatDurationSecs(*item.duration) : "-", steps, date});
  }
  table.Render();
  const int64_t shown = static_cast<int64_t>(history->items.size());
  // The hint appears only when the service knows of more executions than were listed. The
  // suggested limit is the total, capped at 50: 10 shown of 23 suggests 23, and 10 of 120 suggests
  // 50.
  if (shown < history->total_count) {
    ui::Println();
    ui::PrintDim("Showing {} of {}. Use --limit {} to see more.", shown, history->total_count,
                 std::min<int64_t>(history->total_count, 50));
  }
  ui::PrintNextSteps(
      {{"View latest report:", base::ShownCommand::Of("tamso", "test", "report", arg)},
       {"Run again:", base::ShownCommand::Of("tamso", "test", "run", arg)}});
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newTestStatusCmd() {
  // Shared with the run handler because the flags write into it through raw pointers after this
  // function has returned.
  auto opts = std::make_shared<testStatusOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "status <name|id>",
      .short_help = "Show latest execution status",
      .long_help = "Show the latest execution of a test: status, duration, steps, date and the\n"
                   "report link. The test may be a config alias, its display name or its UUID.",
      .example = "  tamso test status login-flow\n"
                 "  tamso test status login-flow --json\n"
                 "  tamso test status login-flow --open",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runTestStatus),
  });
  cmd->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  cmd->Flags().Bool("open", false, "Open report in browser", &opts->open);
  return cmd;
}

std::unique_ptr<cli::Command> newTestHistoryCmd() {
  auto opts = std::make_shared<testHistoryOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "history <name|id>",
      .short_help = "Show execution history",
      .long_help = "Show the recent executions of a test in a table. The test may be a config\n"
                   "alias, its display name or its UUID.",
      .example = "  tamso test history login-flow\n"
                 "  tamso test history login-flow --limit 20\n"
                 "  tamso test history login-flow --json",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runTestHistory),
  });
  cmd->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  // Stored as a 64-bit value and narrowed to int when runTestHistory makes the request. The long
  // help does not state the default, so this flag is where a user sees it.
  cmd->Flags().Int("limit", 10, "Maximum number of executions to show", &opts->limit);
  return cmd;
}

}  // namespace tamso::cmd
