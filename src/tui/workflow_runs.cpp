// The run history of one workflow (view 6): the fetch and its answer, the
// keys and the drawing.
#include <fmt/format.h>

#include <algorithm>

#include "api/runs_service.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/run_report_url.h"
#include "platform/term/keys.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/run_history.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;
using platform::term::KeyMsg;

// The command owns its client and id, so it does not depend on the model it was made from. The
// answer carries the service's total beside the runs, which lets the screen say when there are
// more runs than it lists.
Cmd fetchWorkflowHistoryCmd(std::shared_ptr<const api::Families> client, std::string workflowID) {
  return [client = std::move(client),
          workflowID = std::move(workflowID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto history = client->runs.GetWorkflowHistory(ctx, workflowID, kHistoryRunsShown, 0);
    cancel();
    if (!history.ok()) {
      return WorkflowHistoryMsg{
          {}, base::Error::Wrap("failed to fetch workflow history", history.error())};
    }
    return WorkflowHistoryMsg{history->executions, std::nullopt, history->total_count};
  };
}

// Gives nullopt for a message that is not a history answer, leaving it to other handlers.
std::optional<std::pair<hubModel, Cmd>> updateWorkflowRunsMessage(const hubModel& model,
                                                                  const term_msg& msg) {
  const auto* history = std::any_cast<WorkflowHistoryMsg>(&msg);
  if (!history) return std::nullopt;
  hubModel m = model;
  // Runs and total are replaced together, and only when historyArrived accepts the answer;
  // otherwise both stay as they were.
  if (historyArrived(m.runHistory, history->Err)) {
    m.runHistory.workflowRuns = history->Runs;
    m.runHistory.workflowRunsTotal = history->Total;
  }
  return std::pair{std::move(m), Cmd()};
}

// Shows the screen at once in its loading state and fetches the runs behind it. Runs, cursor and
// error of the workflow seen before are cleared first, so they cannot appear under the new name.
std::pair<hubModel, Cmd> openWorkflowRuns(const hubModel& model, std::string workflowID,
                                          std::string workflowName) {
  hubModel m = model;
  auto& h = m.runHistory;
  h.selectedWorkflowID = std::move(workflowID);
  h.selectedWorkflowName = std::move(workflowName);
  h.workflowRuns.clear();
  h.workflowRunCursor = 0;
  h.historyError.clear();
  h.reportLoading = true;
  // handleWorkflowRunsKey reads this on esc to find the way back.
  h.reportReturnView = viewWorkflowDetail;
  m.currentView = viewWorkflowRuns;
  if (!m.client) return {std::move(m), Cmd()};
  // Made before m is moved, since h refers into m. The tick starts the spinner together with the
  // fetch.
  Cmd cmd =
      term::Batch({m.spinner.Tick(), fetchWorkflowHistoryCmd(m.client, h.selectedWorkflowID)});
  return {std::move(m), std::move(cmd)};
}

// The link of the run under the cursor, or an empty string when no run is there or it has no id.
// The drawing and the open key both use it, so the link on screen is the one that opens.
std::string selectedWorkflowRunReportURL(const hubModel& model) {
  const auto& h = model.runHistory;
  if (h.workflowRunCursor < 0 || h.workflowRunCursor >= static_cast<int64_t>(h.workflowRuns.size()))
    return "";
  const auto& run = h.workflowRuns[static_cast<size_t>(h.workflowRunCursor)];
  std::string id(base::text::TrimSpace(run.execution_id));
  // An execution id made of blanks counts as missing, and the run's workflow_id takes its place.
  if (id.empty()) id = base::text::Trimmed(run.workflow_id);
  if (id.empty()) return "";
  return config::RunReportURL(model.services->appURL(model.devMode), config::kWorkflowReports, id);
}

std::pair<hubModel, Cmd> handleWorkflowRunsKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  hubModel m = model;
  auto& h = m.runHistory;
  // Signed, so that an empty list gives n - 1 = -1 and the down key does nothing; an unsigned size
  // would wrap round to a huge number.
  int64_t n = static_cast<int64_t>(h.workflowRuns.size());
  if (k == "k" || k == "up") {
    if (h.workflowRunCursor > 0) --h.workflowRunCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "j" || k == "down") {
    if (h.workflowRunCursor < n - 1) ++h.workflowRunCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "o" || k == "enter") {
    std::string url = selectedWorkflowRunReportURL(model);
    // An empty link means there is no report to open, so the browser is left alone.
    if (!url.empty()) (void)model.services->openBrowserFn(url);
    return {model, Cmd()};
  }
  if (k == "R") {
    // The loading flag is raised only after this check: without a client or a workflow id there
    // would be no fetch whose answer could lower it.
    if (!m.client || h.selectedWorkflowID.empty()) return {model, Cmd()};
    h.reportLoading = true;
    h.workflowRuns.clear();
    h.historyError.clear();
    Cmd cmd =
        term::Batch({m.spinner.Tick(), fetchWorkflowHistoryCmd(m.client, h.selectedWorkflowID)});
    return {std::move(m), std::move(cmd)};
  }
  if (k == "esc") {
    // 0 stands for a return view that was not set and leads to the workflow detail.
    m.currentView =
        h.reportReturnView == 0 ? viewWorkflowDetail : static_cast<view>(h.reportReturnView);
    return {std::move(m), Cmd()};
  }
  if (k == "q" || k == "ctrl+c") return {model, term::Quit()};
  return {model, Cmd()};
}

// Leaves the frame of the screen to renderRunHistoryRuns and hands it a function that draws run i.
// That function captures the locals here by reference, so it must not be kept beyond this call.
std::string renderWorkflowRuns(const hubModel& model) {
  const auto& s = styles();
  const auto& h = model.runHistory;
  int w = runHistoryWidth(model);
  std::string out = renderRunHistoryRuns(
      model, h.selectedWorkflowName, static_cast<int64_t>(h.workflowRuns.size()),
      h.workflowRunCursor, w, [&](size_t i, base::Time now) {
        const auto& run = h.workflowRuns[i];
        std::string duration =
            run.duration.empty() ? "" : s.dimStyle.Render("  " + ui::StripToOneLine(run.duration));
        base::Time when;
        // A start time that does not parse leaves the zero time in place, and the row is still
        // drawn.
        if (auto t = base::ParseRFC3339(run.started_at); t.ok()) when = *t;
        // The status is padded to 12 cells before it is styled, so colour codes do not count and
        // the test counts line up: "passed" gets six blanks.
        return iconColumn(statusIcon(run.status), 2) +
               statusStyle(run.status).Render(padCells(ui::StripToOneLine(run.status), 12)) + "  " +
               s.dimStyle.Render(fmt::format("{}/{} tests", run.completed_tests, run.total_tests)) +
               duration + "  " + s.dimStyle.Render(relativeTime(when, now));
      });
  std::string more = moreRunsLine(model, static_cast<int64_t>(h.workflowRuns.size()),
                                  h.workflowRunsTotal, "workflow", h.selectedWorkflowID);
  // An empty text is caught here, so it adds no line whatever wrapHubText makes of it.
  for (const std::string& line : more.empty() ? std::vector<std::string>{} : wrapHubText(more, w))
    out += "  " + s.dimStyle.Render(line) + "\n";
  out += "\n  " + separator(w) + "\n";
  std::string url = selectedWorkflowRunReportURL(model);
  // Shown as text too, cut to the width so that it stays on one line.
  if (!url.empty()) out += "  " + s.dimStyle.Render(truncateText("link: " + url, w)) + "\n";
  return out +
         keyHelp({{"enter/o", "open report"}, {"R", "refresh"}, {"esc", "back"}, {"q", "quit"}},
                 model.width);
}

}  // namespace tamso::tui
