// The run history of one test (view 5): the fetch, the report JSON and report
// command copies, the keys and the drawing.
#include <fmt/format.h>

#include <algorithm>

#include "api/reports.h"
#include "api/reports_service.h"
#include "api/runs_service.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/run_report_url.h"
#include "platform/term/keys.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/load_failure.h"
#include "tui/run_history.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;
using platform::term::KeyMsg;

// The command owns its client and test id, so it does not depend on the model that created it. The
// client is dereferenced without a check: openTestRuns and the "R" key both test it for null
// before they build this command. A failure travels back inside the message, with no runs in it.
Cmd fetchTestHistoryCmd(std::shared_ptr<const api::Families> client, std::string testID) {
  return [client = std::move(client),
          testID = std::move(testID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto history = client->runs.GetTestEnhancedHistory(ctx, testID, kHistoryRunsShown, 0);
    cancel();
    if (!history.ok()) {
      return TestHistoryMsg{{}, base::Error::Wrap("failed to fetch test history", history.error())};
    }
    // The total can exceed the number of items fetched; moreRunsLine compares the two to tell the
    // user that older runs exist.
    return TestHistoryMsg{history->items, std::nullopt, history->total_count};
  };
}

// Builds the command line that is shown, copied and quoted in error texts. A blank task id gives
// an empty string, which callers take as "no run selected". With id "abc" in dev mode and no name
// function set, the words are tamso, test, report, abc, --json, --dev.
std::string testRunReportJSONCommand(const HubServices& services, std::string_view taskID,
                                     bool devMode) {
  std::string id(base::text::TrimSpace(taskID));
  if (id.empty()) return "";
  std::string name = services.currentReportCommandName ? services.currentReportCommandName()
                                                       : std::string("tamso");
  base::ShownCommand command = base::ShownCommand::Of(name, "test", "report", id, "--json");
  if (devMode) command.Arg("--dev");
  return command.Shown();
}

Cmd fetchTestRunReportJSONCmd(std::shared_ptr<const HubServices> services,
                              std::shared_ptr<const api::Families> client, std::string taskID,
                              bool devMode) {
  return [services = std::move(services), client = std::move(client), taskID = std::move(taskID),
          devMode](const base::Context& parent) -> term_msg {
    std::string id(base::text::TrimSpace(taskID));
    // The command goes into the message before anything can fail, because updateTestRunsMessage
    // appends it to the error text as something to run by hand.
    ReportJSONActionMsg msg{id, testRunReportJSONCommand(*services, id, devMode), std::nullopt};
    // The "c" key starts this command without looking at the client, so a missing one is reported
    // from here.
    if (!client) {
      msg.Err = base::Error("no authenticated client available");
      return msg;
    }
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(15));
    // With steps, actions and model calls; the body is kept.
    auto report = client->reports.GetReportContextByExecution(ctx, id, true, true, true);
    cancel();
    if (!report.ok()) {
      msg.Err = base::Error::Wrap("failed to fetch report JSON", report.error());
      return msg;
    }
    // The raw body is what reaches the clipboard, not a re-encoding of the parsed report. A
    // clipboard failure sets the error on the same message, which keeps its id and command.
    if (auto written = services->writeClipboardText(report->Raw); !written.ok()) {
      msg.Err = base::Error::Wrap("failed to copy report JSON", written.error());
    }
    return msg;
  };
}

Cmd copyTestRunReportCommandCmd(std::shared_ptr<const HubServices> services, std::string command) {
  return [services = std::move(services),
          command = std::move(command)](const base::Context&) -> term_msg {
    ReportCommandActionMsg msg{command, std::nullopt};
    // A blank command is refused before the write, so the clipboard keeps what it held.
    if (base::text::TrimSpace(command).empty()) {
      msg.Err = base::Error("no report command available");
      return msg;
    }
    if (auto written = services->writeClipboardText(command); !written.ok()) {
      msg.Err = base::Error::Wrap("failed to copy report command", written.error());
    }
    return msg;
  };
}

// Moves the hub to the run list of one test: the selection, cursor, old runs and old error are
// reset first, so nothing of the previous test's list is drawn while the fetch runs. The return
// view is recorded here for the "esc" key.
std::pair<hubModel, Cmd> openTestRuns(const hubModel& model, std::string testID,
                                      std::string testName) {
  hubModel m = model;
  auto& h = m.runHistory;
  h.selectedTestID = std::move(testID);
  h.selectedTestName = std::move(testName);
  h.testRunCursor = 0;
  h.testRuns.clear();
  h.historyError.clear();
  h.reportLoading = true;
  h.reportReturnView = viewTestDetail;
  m.currentView = viewTestRuns;
  if (!m.client) return {std::move(m), Cmd()};
  // The command is built in its own statement, before m is moved into the result, because h refers
  // into m.
  Cmd cmd = term::Batch({m.spinner.Tick(), fetchTestHistoryCmd(m.client, h.selectedTestID)});
  return {std::move(m), std::move(cmd)};
}

// Picks the id that the link, the JSON copy and the shown command all use, so they agree on the
// run. The enhanced task's id is preferred: a run "r1" whose enhanced task is " t9 " gives "t9",
// and one whose enhanced task id is blank gives "r1".
std::string selectedTestRunTaskID(const hubModel& model) {
  const auto& h = model.runHistory;
  // An empty list ends here too: cursor 0 is not below size 0. Callers read the empty id as
  // "nothing selected".
  if (h.testRunCursor < 0 || h.testRunCursor >= static_cast<int64_t>(h.testRuns.size())) return "";
  const auto& run = h.testRuns[static_cast<size_t>(h.testRunCursor)];
  if (run.enhanced_task && !base::text::TrimSpace(run.enhanced_task->id).empty()) {
    return base::text::Trimmed(run.enhanced_task->id);
  }
  return base::text::Trimmed(run.id);
}

std::string selectedTestRunJSONCommand(const hubModel& model) {
  return testRunReportJSONCommand(*model.services, selectedTestRunTaskID(model), model.devMode);
}

std::string selectedTestRunReportURL(const hubModel& model) {
  std::string id = selectedTestRunTaskID(model);
  // The key handler and the drawing both test for an empty link before they use it.
  if (id.empty()) return "";
  return config::RunReportURL(model.services->appURL(model.devMode), config::kTestReports, id,
                              config::TaskIDText::kVerbatim);
}

namespace {

// Drops the outcome of the last copy, which belonged to the run selected at that time.
// reportJSONCommand is left alone, so a command line once opened with "y" stays visible and
// follows the cursor.
void clearStatus(runHistoryState& h) {
  h.reportJSONStatus.clear();
  h.reportJSONError = false;
  h.reportJSONPending = false;
}

}  // namespace

// Edits a copy of the model and returns it. Branches that have nothing to do return the untouched
// original instead, so a refused key changes no state.
std::pair<hubModel, Cmd> handleTestRunsKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  hubModel m = model;
  auto& h = m.runHistory;
  int64_t n = static_cast<int64_t>(h.testRuns.size());
  if (k == "k" || k == "up") {
    clearStatus(h);
    if (h.testRunCursor > 0) --h.testRunCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "j" || k == "down") {
    clearStatus(h);
    // n is signed for this comparison: with no runs n - 1 is -1 and the cursor stays at 0, where
    // an unsigned size would wrap to a huge bound.
    if (h.testRunCursor < n - 1) ++h.testRunCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "o" || k == "enter") {
    std::string url = selectedTestRunReportURL(model);
    // The result of opening the browser is discarded; the link remains readable on the screen.
    if (!url.empty()) (void)model.services->openBrowserFn(url);
    return {model, Cmd()};
  }
  if (k == "c") {
    std::string id = selectedTestRunTaskID(model);
    if (id.empty()) return {model, Cmd()};
    h.reportJSONStatus = "Fetching report JSON...";
    h.reportJSONError = false;
    // Pending holds until the ReportJSONActionMsg arrives and gives the status line its warning
    // style meanwhile.
    h.reportJSONPending = true;
    // std::move is only a cast here: m is moved from inside the pair's constructor, after the
    // second argument has read its fields.
    return {std::move(m), fetchTestRunReportJSONCmd(m.services, m.client, id, m.devMode)};
  }
  if (k == "y") {
    std::string command = selectedTestRunJSONCommand(model);
    if (command.empty()) return {model, Cmd()};
    // Shows the command line from now on, so it can be read even when the clipboard write fails.
    h.reportJSONCommand = true;
    h.reportJSONStatus.clear();
    h.reportJSONError = false;
    return {std::move(m), copyTestRunReportCommandCmd(m.services, command)};
  }
  if (k == "R") {
    if (!m.client || h.selectedTestID.empty()) return {model, Cmd()};
    h.reportLoading = true;
    clearStatus(h);
    // With the runs cleared, "o", "c" and "y" find no selected run until the new list arrives.
    h.testRuns.clear();
    h.historyError.clear();
    Cmd cmd = term::Batch({m.spinner.Tick(), fetchTestHistoryCmd(m.client, h.selectedTestID)});
    return {std::move(m), std::move(cmd)};
  }
  if (k == "esc") {
    // A return view of 0 counts as not set and falls back to the test detail.
    m.currentView =
        h.reportReturnView == 0 ? viewTestDetail : static_cast<view>(h.reportReturnView);
    return {std::move(m), Cmd()};
  }
  if (k == "q" || k == "ctrl+c") return {model, term::Quit()};
  return {model, Cmd()};
}

// Empty when everything is already shown or there is no id. With 20 shown of 57 for family "test",
// the line names both numbers and a history command ending in --limit 57, which asks for the whole
// history.
std::string moreRunsLine(const hubModel& model, int64_t shown, int64_t total,
                         std::string_view family, std::string_view id) {
  if (total <= shown || id.empty()) return "";
  std::string name = model.services->currentReportCommandName
                         ? model.services->currentReportCommandName()
                         : std::string("tamso");
  base::ShownCommand all = base::ShownCommand::Of(
      name, std::string(family), "history", std::string(id), "--limit", std::to_string(total));
  return fmt::format("The newest {} of {} runs; all of them: {}", shown, total, all.Shown());
}

// Ends the loading state on success and failure alike, and returns whether the caller should store
// the runs it received. On failure the runs already held are left as they are.
bool historyArrived(runHistoryState& h, const std::optional<base::Error>& err) {
  h.reportLoading = false;
  if (err) {
    h.historyError = failureText(*err);
    return false;
  }
  h.historyError.clear();
  return true;
}

// An empty optional means the message is of none of the three kinds handled here; a handled one
// returns a model with an empty command, since no result here starts further work.
std::optional<std::pair<hubModel, Cmd>> updateTestRunsMessage(const hubModel& model,
                                                              const term_msg& msg) {
  if (const auto* history = std::any_cast<TestHistoryMsg>(&msg)) {
    hubModel m = model;
    if (historyArrived(m.runHistory, history->Err)) {
      m.runHistory.testRuns = history->Runs;
      m.runHistory.testRunsTotal = history->Total;
    }
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* json = std::any_cast<ReportJSONActionMsg>(&msg)) {
    hubModel m = model;
    auto& h = m.runHistory;
    h.reportJSONPending = false;
    h.reportJSONError = json->Err.has_value();
    h.reportJSONStatus = json->Err ? json->Err->text() + ". Run: " + json->Command
                                   : "Copied report JSON to clipboard for " + json->TaskID;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* copied = std::any_cast<ReportCommandActionMsg>(&msg)) {
    hubModel m = model;
    auto& h = m.runHistory;
    h.reportJSONError = copied->Err.has_value();
    h.reportJSONStatus =
        copied->Err ? copied->Err->text() : std::string("Copied report command to clipboard");
    return std::pair{std::move(m), Cmd()};
  }
  return std::nullopt;
}

// Leaves four columns of margin, capped at 58 and never negative. A width of 0 is taken as 80:
// that gives 58, a width of 50 gives 46, and a width of 3 gives 0.
int runHistoryWidth(const hubModel& model) {
  return std::max(std::min<int>(static_cast<int>((model.width == 0 ? 80 : model.width) - 4), 58),
                  0);
}

// Draws the frame around a run list while the caller's row function draws each line, so the
// function needs only a count and a cursor. Loading hides the list, and a stored error is drawn
// only when there are no runs.
std::string renderRunHistoryRuns(
    const hubModel& model, std::string_view name, int64_t count, int64_t cursor, int w,
    const std::function<std::string(size_t index, base::Time now)>& row) {
  const auto& s = styles();
  const auto& h = model.runHistory;
  std::string out =
      s.headerBannerStyle.Width(w).Render(s.titleStyle.Render("TAMSO") + "  " +
                                          s.dimStyle.Render(ui::StripToOneLine(name))) +
      "\n";
  out += s.sectionStyle.Render("  Runs") + " " + s.dimStyle.Render(std::to_string(count)) + "\n";
  out += "  " + separator(w) + "\n";
  if (h.reportLoading) {
    out += "  " + model.spinner.View() + " Loading runs...\n";
  } else if (count == 0) {
    out += "  " + s.dimStyle.Render("No runs found") + "\n";
    if (!h.historyError.empty()) {
      out += errorLines(h.historyError, failureWindow(model.width));
    }
  } else {
    // Ten lines are set aside for the rest of the screen, but at least five rows are requested:
    // height 24 gives 14, height 12 gives 5.
    int64_t rows = std::max<int64_t>(model.height - 10, 5);
    auto [first, end] = scrollWindow(cursor, count, rows);
    if (first > 0) out += s.dimStyle.Render("  ↑ more") + "\n";
    // Read once, so that all rows measure their age from the same moment.
    base::Time now = model.services->now();
    for (int64_t i = first; i < end; ++i) {
      std::string marker = i == cursor ? s.selectedStyle.Render("▸ ") : "  ";
      out += "  " + marker + row(static_cast<size_t>(i), now) + "\n";
    }
    if (end < count) out += s.dimStyle.Render("  ↓ more") + "\n";
  }
  return out;
}

std::string renderTestRuns(const hubModel& model) {
  const auto& s = styles();
  const auto& h = model.runHistory;
  int w = runHistoryWidth(model);
  std::string out = renderRunHistoryRuns(
      model, h.selectedTestName, static_cast<int64_t>(h.testRuns.size()), h.testRunCursor, w,
      [&](size_t i, base::Time now) {
        const auto& run = h.testRuns[i];
        std::string status = ui::StripToOneLine(run.status);
        // A run without a duration leaves the text empty; padCells still fills the column, so the
        // times after it stay aligned.
        std::string duration = run.duration ? fmt::format("{:.0f}s", *run.duration) : "";
        base::Time when;
        if (auto t = base::ParseRFC3339(run.execution_time); t.ok()) when = *t;
        return iconColumn(statusIcon(run.status), 2) +
               statusStyle(run.status).Render(padCells(status, 12)) + "  " +
               s.dimStyle.Render(padCells(duration, 14)) + "  " +
               s.dimStyle.Render(relativeTime(when, now));
      });
  std::string more = moreRunsLine(model, static_cast<int64_t>(h.testRuns.size()), h.testRunsTotal,
                                  "test", h.selectedTestID);
  for (const std::string& line : more.empty() ? std::vector<std::string>{} : wrapHubText(more, w))
    out += "  " + s.dimStyle.Render(line) + "\n";
  out += "\n  " + separator(w) + "\n";
  std::string url = selectedTestRunReportURL(model);
  if (!url.empty()) out += "  " + s.dimStyle.Render(truncateText("link: " + url, w)) + "\n";
  std::string command = selectedTestRunJSONCommand(model);
  if (h.reportJSONCommand && !command.empty()) {
    for (const std::string& line : wrappedLabelLines("json", command, w))
      out += "  " + line + "\n";
  }
  if (!h.reportJSONStatus.empty()) {
    // Pending is tested first, then the error flag; success is what remains.
    const auto& style = h.reportJSONPending ? s.warningStyle
                        : h.reportJSONError ? s.errorStyle
                                            : s.successStyle;
    out += "  " + style.Render(truncateText(ui::StripToOneLine(h.reportJSONStatus), w)) + "\n";
  }
  return out + keyHelp({{"enter/o", "open report"},
                        {"c", "copy report JSON"},
                        {"y", "show/copy command"},
                        {"R", "refresh"},
                        {"esc", "back"},
                        {"q", "quit"}},
                       model.width);
}

}  // namespace tamso::tui
