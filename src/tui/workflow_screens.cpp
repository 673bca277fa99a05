// The workflow list, workflow detail and run monitor screens.
#include "tui/workflow_screens.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "api/outcome.h"
#include "api/runs_service.h"
#include "api/workflows_service.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/url.h"
#include "status/status.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"
#include "tui/run_history.h"
#include "tui/styles.h"
#include "tui/workflow_settings.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;

namespace {

// The detail's label columns are widened after styling, escape sequences
// counted, so a coloured label is followed by a single blank.
std::string widenStyled(const std::string& styled, int width) {
  // The inner braces take the width. Shorter text is filled with blanks on the right; longer text
  // is neither cut nor padded.
  return fmt::format("{:<{}}", styled, width);
}

// Rows of the workflow list drawn at once.
constexpr int64_t kListWindow = 12;
// Result lines that stay on the detail screen once a sync is over; while it runs, all of them
// show.
constexpr size_t kSyncTailLines = 8;

// The subtitle comes in already styled, so each screen picks its colour; the run monitor uses that
// to show how the run stands.
std::string banner(const hubModel& m, const std::string& subtitle_styled) {
  const auto& s = styles();
  int w = std::max(innerW(m.width), 0);
  return s.headerBannerStyle.Width(w).Render(s.titleStyle.Render("TAMSO") + "  " +
                                             subtitle_styled) +
         "\n";
}

std::string rule(const hubModel& m) {
  return "  " + separator(std::max(innerW(m.width), 0)) + "\n";
}

std::string loadingLine(const hubModel& m) {
  return "  " + m.spinner.View() + " Loading...\n";
}

// The services' clock comes first when there is one, so the times on screen follow it; otherwise
// the system time is used.
base::Time nowOf(const hubModel& m) {
  return m.services && m.services->now ? m.services->now() : base::Time::Now();
}

// A filter can shorten the list under the cursor. With three rows left, a cursor at 7 goes to 2;
// with none left it goes to 0 and not to -1.
void clampListCursor(hubModel& m) {
  auto n = static_cast<int64_t>(filteredWorkflowItems(m).size());
  if (m.workflowsView.wfCursor >= n) m.workflowsView.wfCursor = n > 0 ? n - 1 : 0;
}

// Clears the monitor's fields and shows it for the workflow.
hubModel prepareRun(hubModel m, int returnView) {
  auto& wf = m.workflowsView;
  // The task id and status of an earlier run must go first. Progress and end messages are matched
  // against the task id, so old ones no longer fit, and a missing status is what makes the monitor
  // say that the run is starting.
  wf.wfExecTaskID.clear();
  wf.wfExecStatus.reset();
  wf.wfExecDone = false;
  wf.wfExecCancelErr.clear();
  // The monitor counts its elapsed time from here until the service reports a duration.
  wf.wfExecStartTime = nowOf(m);
  wf.wfExecReturnView = returnView;
  // The monitor shows m.err as the reason a run did not start, so an error left from elsewhere
  // must not remain.
  m.err.reset();
  m.currentView = viewWorkflowExecution;
  return m;
}

// Does nothing unless both the browser function and the address function are there. The id is
// escaped so that a character such as a slash cannot change the path.
void openWorkflowPage(const hubModel& m, const std::string& id) {
  if (!m.services || !m.services->openBrowserFn || !m.services->appURL) return;
  (void)m.services->openBrowserFn(m.services->appURL(m.devMode) + "/workflows/" +
                                  base::url::PathEscape(id));
}

// Tells whether work is under way that turns the spinner. workflowsWithSpinner compares the answer
// before and after a key to start the ticks, and updateWorkflowSpinner asks for the next tick only
// while it is true. A new kind of loading has to be added here for its spinner to move.
bool spinning(const hubModel& m) {
  const auto& wf = m.workflowsView;
  // A run counts only until its first status arrives or it ends; from then on the monitor draws no
  // spinner.
  bool starting = m.currentView == viewWorkflowExecution && !wf.wfExecDone && !wf.wfExecStatus;
  bool settings =
      m.currentView == viewWorkflowSettings && (wf.wfSettingsLoading || wf.wfSettingsListsLoading);
  return m.workflowsView.wfListLoading || wf.wfDetailLoading || wf.wfSyncLoading || starting ||
         settings;
}

}  // namespace

// The order here is both the order of the rows and that of the number keys, so moving an entry
// changes its number: r is 1 and y is 6. Each key must be one that
// executeWorkflowDetailActionByKey knows, and not one that handleWorkflowDetailKey takes earlier,
// such as j or k. The table is static, so the returned reference stays valid.
const std::vector<workflowDetailAction>& workflowDetailActions() {
  static const std::vector<workflowDetailAction> actions = {
      {"r", "Run workflow"},    {"o", "Open in browser"}, {"h", "Run history"},
      {"x", "Delete workflow"}, {"s", "Settings"},        {"y", "Sync tests"},
  };
  return actions;
}

// Exact and case-sensitive: "r" gives 0, while "R" gives nullopt.
std::optional<int> workflowDetailActionIndexByKey(std::string_view key) {
  const auto& actions = workflowDetailActions();
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i].Key == key) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Keeps the workflows whose name or last status contains the query, in list order and without
// regard to case, so "fail" also finds a workflow whose last run reads "Failed". A query of blanks
// keeps them all.
std::vector<WorkflowItem> filteredWorkflowItems(const hubModel& m) {
  std::string query =
      base::text::ToLower(base::text::TrimSpace(m.workflowsView.wfFilterInput.Value()));
  const auto& items = m.workflowsView.wfItems;
  if (query.empty()) return items;
  std::vector<WorkflowItem> out;
  for (const WorkflowItem& item : items) {
    if (base::text::ToLower(item.Name).find(query) != std::string::npos ||
        base::text::ToLower(item.LastRunStatus).find(query) != std::string::npos) {
      out.push_back(item);
    }
  }
  return out;
}

// Passed and error are accepted here besides the words that status::IsTerminal knows. The word is
// lowered first, so "Passed" counts too.
bool isFinalWorkflowStatus(std::string_view status) {
  std::string word = base::text::ToLower(status);
  return word == "passed" || word == "error" || status::IsTerminal(word);
}

// Rounds to the nearest whole second before formatting, so 90.6 seconds is shown as 91 and no
// fraction appears.
std::string formatWorkflowElapsed(base::Duration d) {
  double seconds = std::chrono::duration<double>(d).count();
  auto whole = static_cast<int64_t>(std::round(seconds));
  return base::FormatDuration(std::chrono::seconds(whole));
}

// --- Keys ---

std::pair<hubModel, Cmd> handleWorkflowListKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  hubModel m = model;
  // While the search is open, keys other than esc and enter are text for it, so letters that are
  // commands further down, such as r or c, can be typed.
  if (m.workflowsView.wfFilterMode) {
    if (name == "esc" || name == "enter") {
      m.workflowsView.wfFilterMode = false;
      m.workflowsView.wfFilterInput.Blur();
      // Both keys close the search, but only esc drops the query; after enter the list stays
      // filtered.
      if (name == "esc") m.workflowsView.wfFilterInput.Reset();
      clampListCursor(m);
      return {std::move(m), Cmd()};
    }
    Cmd cmd = m.workflowsView.wfFilterInput.Update(key);
    // The new text may leave fewer rows than the cursor's position.
    clampListCursor(m);
    return {std::move(m), std::move(cmd)};
  }
  // A separate copy, so the row references taken from it below stay valid while m is changed and
  // moved.
  std::vector<WorkflowItem> rows = filteredWorkflowItems(m);
  auto count = static_cast<int64_t>(rows.size());
  // With no rows the cursor rests at 0 and points at nothing, so enter and r check this before
  // they index.
  bool on_row = m.workflowsView.wfCursor >= 0 && m.workflowsView.wfCursor < count;
  if (name == "j" || name == "down") {
    if (m.workflowsView.wfCursor < count - 1) ++m.workflowsView.wfCursor;
  } else if (name == "k" || name == "up") {
    if (m.workflowsView.wfCursor > 0) --m.workflowsView.wfCursor;
  } else if (name == "enter") {
    if (!on_row) return {std::move(m), Cmd()};
    const WorkflowItem& row = rows[m.workflowsView.wfCursor];
    auto& wf = m.workflowsView;
    wf.wfDetailLoading = true;
    wf.wfDetailCursor = 0;
    // A delete question or a load failure left from another workflow must not show for the one
    // being opened.
    wf.wfConfirmDelete = false;
    wf.wfDetailErr.reset();
    // updateWorkflowDetailMessage compares the answer with this id, so a late answer for another
    // workflow is not taken for this one.
    wf.selectedWfID = row.ID;
    m.currentView = viewWorkflowDetail;
    Cmd cmd = m.client ? fetchWorkflowDetailCmd(m.client, row.ID) : Cmd();
    return {std::move(m), std::move(cmd)};
  } else if (name == "r") {
    if (!on_row) return {std::move(m), Cmd()};
    const WorkflowItem& row = rows[m.workflowsView.wfCursor];
    // The list row stands in for the detail: the monitor needs its name and its id, and no detail
    // is fetched for a run started here.
    m.workflowsView.selectedWfDetail = row;
    m.workflowsView.selectedWfID = row.ID;
    m = prepareRun(std::move(m), viewWorkflowList);
    Cmd cmd = m.client ? executeWorkflowCmd(m.client, row.ID) : Cmd();
    return {std::move(m), std::move(cmd)};
  } else if (name == "/") {
    m.workflowsView.wfFilterMode = true;
    Cmd cmd = m.workflowsView.wfFilterInput.Focus();
    return {std::move(m), std::move(cmd)};
  } else if (name == "R") {
    // Without a client no fetch would follow, and so no answer to lower the loading flag; it is
    // therefore left alone.
    if (!m.client) return {std::move(m), Cmd()};
    m.workflowsView.wfListLoading = true;
    return {std::move(m), fetchWorkflowBrowseListCmd(m.client)};
  } else if (name == "c") {
    auto& wf = m.workflowsView;
    m.currentView = viewWorkflowCreate;
    // The wizard starts afresh on each opening: name, selection and both filters are cleared. The
    // selection table is absent until the name step is left.
    wf.wfCreateStep = 0;
    wf.wfCreateNameInput.Reset();
    wf.wfCreateSelectedTests.reset();
    wf.wfCreateTestFilterMode = false;
    wf.wfCreateTestFilterInput.Reset();
    wf.wfCreateTestPlatformFilter.clear();
    Cmd cmd = wf.wfCreateNameInput.Focus();
    return {std::move(m), std::move(cmd)};
  } else if (name == "esc") {
    // Drops the query, so that the list is not still filtered when it is opened again.
    m.workflowsView.wfFilterInput.Reset();
    m.currentView = viewDashboard;
  } else if (name == "q" || name == "ctrl+c") {
    return {std::move(m), platform::term::Quit()};
  }
  return {std::move(m), Cmd()};
}

// Tries keys in a fixed order: an open delete question takes them all, then come numbers, moves,
// enter and the action letters, and last esc and the quit keys. The actions themselves run in
// executeWorkflowDetailActionByKey.
std::pair<hubModel, Cmd> handleWorkflowDetailKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  hubModel m = model;
  auto& wf = m.workflowsView;
  // While the question is open, keys other than y, n and esc do nothing, so no other action can
  // start beneath it.
  if (wf.wfConfirmDelete) {
    if (name == "y") {
      wf.wfConfirmDelete = false;
      if (!wf.selectedWfDetail || !m.client) return {std::move(m), Cmd()};
      // Lowered again when the WorkflowDeletedMsg comes, whether the deletion worked or not.
      wf.wfDetailLoading = true;
      // The id comes from the detail on screen, the same workflow that the question names.
      Cmd cmd = deleteWorkflowCmd(m.client, wf.selectedWfDetail->ID);
      return {std::move(m), std::move(cmd)};
    }
    if (name == "n" || name == "esc") wf.wfConfirmDelete = false;
    return {std::move(m), Cmd()};
  }
  auto count = static_cast<int>(workflowDetailActions().size());
  // A number runs its action at once; there is no need to move to the row and press enter.
  if (auto index = actionNumberIndex(name, count)) {
    return executeWorkflowDetailActionByIndex(m, *index);
  }
  if (name == "j" || name == "down") {
    if (wf.wfDetailCursor < count - 1) ++wf.wfDetailCursor;
    return {std::move(m), Cmd()};
  }
  if (name == "k" || name == "up") {
    if (wf.wfDetailCursor > 0) --wf.wfDetailCursor;
    return {std::move(m), Cmd()};
  }
  if (name == "enter") return executeWorkflowDetailActionByIndex(m, wf.wfDetailCursor);
  if (auto index = workflowDetailActionIndexByKey(name)) {
    return executeWorkflowDetailActionByIndex(m, *index);
  }
  if (name == "esc") {
    m.currentView = viewWorkflowList;
    wf.selectedWfDetail.reset();
    // With the id gone, an answer still on its way for this workflow no longer matches and is
    // ignored.
    wf.selectedWfID.clear();
    wf.wfDetailCursor = 0;
    wf.wfDetailErr.reset();
    return {std::move(m), Cmd()};
  }
  if (name == "q" || name == "ctrl+c") return {std::move(m), platform::term::Quit()};
  return {std::move(m), Cmd()};
}

// Numbers, enter and letters all lead here, so the cursor ends on the action that was run, however
// it was chosen. An index outside the table changes nothing.
std::pair<hubModel, Cmd> executeWorkflowDetailActionByIndex(const hubModel& model, int index) {
  const auto& actions = workflowDetailActions();
  if (index < 0 || index >= static_cast<int>(actions.size())) return {model, Cmd()};
  hubModel m = model;
  m.workflowsView.wfDetailCursor = index;
  return executeWorkflowDetailActionByKey(m, actions[index].Key);
}

std::pair<hubModel, Cmd> executeWorkflowDetailActionByKey(const hubModel& model,
                                                          std::string_view key) {
  hubModel m = model;
  auto& wf = m.workflowsView;
  // This only opens the question; the deletion starts in handleWorkflowDetailKey once y is
  // pressed. The other actions act on the loaded detail and so come after the check for it.
  if (key == "x") {
    wf.wfConfirmDelete = true;
    return {std::move(m), Cmd()};
  }
  if (!wf.selectedWfDetail) return {std::move(m), Cmd()};
  // A copy and not a reference, because m is moved into prepareRun below while the id is still
  // needed.
  const WorkflowItem selected = *wf.selectedWfDetail;
  if (key == "r") {
    m = prepareRun(std::move(m), viewWorkflowDetail);
    Cmd cmd = m.client ? executeWorkflowCmd(m.client, selected.ID) : Cmd();
    return {std::move(m), std::move(cmd)};
  }
  if (key == "o") {
    openWorkflowPage(m, selected.ID);
    return {std::move(m), Cmd()};
  }
  if (key == "h") return openWorkflowRuns(m, selected.ID, selected.Name);
  if (key == "s") {
    // Without a client the settings screen is not opened at all.
    if (!m.client) return {std::move(m), Cmd()};
    return openWorkflowSettings(m, selected.ID);
  }
  if (key == "y") {
    // One sync at a time: a second one while it runs starts nothing.
    if (wf.wfSyncLoading || !m.client) return {std::move(m), Cmd()};
    auto [ch, cmd] = syncWorkflowTestsCmd(m.services, m.client, selected.ID);
    // Raised in the step that returns the command, since the check above relies on it. Lines and
    // summary of an earlier sync are cleared so they do not mix with the new ones.
    wf.wfSyncLoading = true;
    wf.wfSyncDone = false;
    wf.wfSyncResults.clear();
    wf.wfSyncProgress = "Syncing tests...";
    wf.wfSyncSummary.clear();
    wf.wfSyncCh = std::move(ch);
    return {std::move(m), std::move(cmd)};
  }
  return {std::move(m), Cmd()};
}

// Until the run is over, ctrl+c is the only key that acts. It cancels a run that can be cancelled
// and quits otherwise; o and esc work once the run is done.
std::pair<hubModel, Cmd> handleWorkflowExecKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  const auto& wf = model.workflowsView;
  if (name == "ctrl+c") {
    // Before the start is answered there is no task id, hence nothing to cancel, and ctrl+c quits.
    // It also quits once the run is done.
    if (!wf.wfExecDone && !wf.wfExecTaskID.empty() && model.client) {
      hubModel m = model;
      // The message of a failed earlier attempt goes away while the new one is tried.
      m.workflowsView.wfExecCancelErr.clear();
      return {std::move(m), cancelWorkflowCmd(m.client, wf.wfExecTaskID)};
    }
    return {model, platform::term::Quit()};
  }
  if (!wf.wfExecDone) return {model, Cmd()};
  if (name == "o") {
    if (wf.selectedWfDetail) openWorkflowPage(model, wf.selectedWfDetail->ID);
    return {model, Cmd()};
  }
  if (name == "esc") {
    hubModel m = model;
    // 0 stands for a return view that was not set. A run started from the list goes back to the
    // list, one started from the detail to the detail.
    m.currentView = wf.wfExecReturnView == 0 ? viewWorkflowDetail : view(wf.wfExecReturnView);
    return {std::move(m), Cmd()};
  }
  return {model, Cmd()};
}

// --- Rendering ---

std::string renderWorkflowList(const hubModel& m) {
  const auto& s = styles();
  std::string out = banner(m, s.dimStyle.Render("Workflows"));
  if (m.workflowsView.wfFilterMode) {
    out += "\n  " + s.filterPromptStyle.Render("/") + " " + m.workflowsView.wfFilterInput.View() +
           "\n";
  }
  std::vector<WorkflowItem> rows = filteredWorkflowItems(m);
  // Blanks alone do not count as a query, just as in filteredWorkflowItems, so the count and the
  // text for an empty list agree with the rows.
  bool searching = !base::text::TrimSpace(m.workflowsView.wfFilterInput.Value()).empty();
  // Reads "3/10" while searching and plain "10" otherwise.
  std::string count = searching ? fmt::format("{}/{}", rows.size(), m.workflowsView.wfItems.size())
                                : fmt::format("{}", rows.size());
  out += s.sectionStyle.Render("  Workflows" + listCount(m.workflowsView.wfListErr,
                                                         m.workflowsView.wfItems.size(),
                                                         "  " + count)) +
         "\n";
  out += rule(m);
  // A load under way replaces rows and key help with the spinner line, even if older rows are at
  // hand.
  if (m.workflowsView.wfListLoading) return out + loadingLine(m);
  auto n = static_cast<int64_t>(rows.size());
  int64_t start = 0;
  if (n > kListWindow) {
    // Keeps six rows above the cursor and the last page full. With 30 rows and the cursor at 20,
    // rows 14 to 25 show; with the cursor at 28, a start of 22 would leave just 8 rows, so it
    // becomes 18.
    start = std::max<int64_t>(m.workflowsView.wfCursor - 6, 0);
    if (n - start < kListWindow) start = n - kListWindow;
  }
  base::Time now = nowOf(m);
  // The rows are gathered apart from out because listBody takes them together with the load
  // failure and the text for an empty list.
  std::string lines;
  for (int64_t i = start; i < n && i < start + kListWindow; ++i) {
    const WorkflowItem& row = rows[i];
    std::string mark = i == m.workflowsView.wfCursor ? s.selectedStyle.Render("▸ ") : "  ";
    // Padded before styling, so that colour codes do not count towards the 22 cells and the status
    // column lines up.
    std::string name = s.normalStyle.Render(padCells(ui::StripToOneLine(row.Name), 22));
    std::string status =
        row.LastRunStatus.empty()
            ? s.dimStyle.Render("--")
            : statusStyle(row.LastRunStatus).Render(ui::StripToOneLine(row.LastRunStatus));
    // Needs both a status and a time; when either is missing the row reads "never".
    std::string when = !row.LastRunStatus.empty() && !row.LastRunTime.IsZero()
                           ? s.dimStyle.Render(relativeTime(row.LastRunTime, now))
                           : s.dimStyle.Render("never");
    lines += "  " + mark + name + "  " + status + "  " + when + "\n";
  }
  std::string empty =
      "  " + s.dimStyle.Render(searching ? "No workflows match filter" : "No workflows found") +
      "\n";
  out += listBody(m.workflowsView.wfListErr, lines, empty, "R", failureWindow(m.width));
  out += "\n" + rule(m);
  out += keyHelp({{"enter", "detail"},
                  {"r", "run"},
                  {"c", "create"},
                  {"/", "search"},
                  {"R", "refresh"},
                  {"esc", "back"},
                  {"q", "quit"}},
                 m.width);
  return out;
}

std::string renderWorkflowDetail(const hubModel& m) {
  const auto& s = styles();
  const auto& wf = m.workflowsView;
  // An old failure is held back while a new load is under way.
  std::string failure = wf.wfDetailErr && !wf.wfDetailLoading
                            ? loadFailureBlock(*wf.wfDetailErr, "", failureWindow(m.width))
                            : std::string();
  // With no detail to draw, the failure fills the screen and only the keys for leaving are
  // offered. When there is a detail, the failure is put above it instead and the actions stay
  // available.
  if (!wf.selectedWfDetail && !failure.empty()) {
    return banner(m, s.dimStyle.Render("Workflow")) + failure + "\n" + rule(m) +
           keyHelp({{"esc", "back"}, {"q", "quit"}}, m.width);
  }
  // Loading hides a detail that is already there, because it may still be that of the workflow
  // selected before.
  if (!wf.selectedWfDetail || wf.wfDetailLoading) {
    return banner(m, s.dimStyle.Render("Workflow")) + loadingLine(m);
  }
  const WorkflowItem& item = *wf.selectedWfDetail;
  std::string out = banner(m, s.dimStyle.Render(ui::StripToOneLine(item.Name))) + failure;
  // The tests themselves give the count when they are known; a list row without them falls back to
  // its own TestCount.
  int64_t tests =
      item.TestInfo.empty() ? item.TestCount : static_cast<int64_t>(item.TestInfo.size());
  out += "  " + widenStyled(s.dimStyle.Render("Tests"), 12) + " " +
         s.dimStyle.Render(fmt::format("({})", tests)) + "\n";
  for (const api::WorkflowInfoTestItem& test : item.TestInfo) {
    out += "    " + widenStyled(s.normalStyle.Render(ui::StripToOneLine(test.name)), 22) + " " +
           s.dimStyle.Render(ui::StripToOneLine(test.platform)) + "\n";
  }
  std::string last_run = widenStyled(s.dimStyle.Render("Last Run"), 12);
  if (!item.LastRunStatus.empty()) {
    std::string when = item.LastRunTime.IsZero() ? "" : relativeTime(item.LastRunTime, nowOf(m));
    out += "  " + last_run + " " + statusIcon(item.LastRunStatus) + " " +
           statusStyle(item.LastRunStatus).Render(ui::StripToOneLine(item.LastRunStatus)) + "  " +
           s.dimStyle.Render(when) + "\n";
  } else {
    out += "  " + last_run + " " + s.dimStyle.Render("no runs yet") + "\n";
  }
  // The open question takes the place of sync lines, actions and key help, which matches the keys
  // that work at that moment.
  if (wf.wfConfirmDelete) {
    out += "\n  " +
           s.errorStyle.Render("Delete workflow \"" + ui::StripToOneLine(item.Name) + "\"? (y/n)") +
           "\n";
    return out;
  }
  if (wf.wfSyncLoading) {
    out += "\n  " + s.dimStyle.Render(wf.wfSyncProgress) + "\n";
    for (const std::string& line : wf.wfSyncResults)
      out += "    " + s.dimStyle.Render(ui::StripToOneLine(line)) + "\n";
  } else if (wf.wfSyncDone) {
    out += "\n  " + wf.wfSyncSummary + "\n";
    // The sizes are unsigned, so they are compared before subtracting: 20 lines start at 12, while
    // 5 lines start at 0 instead of wrapping round.
    size_t from =
        wf.wfSyncResults.size() > kSyncTailLines ? wf.wfSyncResults.size() - kSyncTailLines : 0;
    for (size_t i = from; i < wf.wfSyncResults.size(); ++i)
      out += "    " + s.dimStyle.Render(ui::StripToOneLine(wf.wfSyncResults[i])) + "\n";
  }
  out += "\n" + s.sectionStyle.Render("  ACTIONS") + "\n" + rule(m);
  // Static, so the style is built on the first draw and reused afterwards.
  static const platform::term::Style key_style =
      platform::term::Style().Bold().Foreground(platform::term::Color(purple));
  const auto& actions = workflowDetailActions();
  for (size_t i = 0; i < actions.size(); ++i) {
    bool here = static_cast<int64_t>(i) == wf.wfDetailCursor;
    std::string mark = here ? s.selectedStyle.Render("▸ ") : "  ";
    std::string desc(actions[i].Desc);
    // Numbers shown start at 1 while the table starts at 0.
    out += "  " + mark + key_style.Render(fmt::format("[{}]", i + 1)) + " " +
           (here ? s.normalStyle.Render(desc) : s.dimStyle.Render(desc)) + "\n";
  }
  out += "\n" + rule(m);
  // Taken from the table, so the hint follows when an action is added; with six actions it reads
  // "1-6".
  std::string jump = fmt::format("1-{}", actions.size());
  out += keyHelp(
      {{"↑/↓", "move"}, {"enter", "select"}, {jump, "jump"}, {"esc", "back"}, {"q", "quit"}},
      m.width);
  return out;
}

// Draws three stages: starting, while there is neither a status nor an end; running, once a status
// has come; and done. A run can be done without a status, for instance when its start failed, and
// then m.err supplies the reason.
std::string renderWorkflowExecution(const hubModel& m) {
  const auto& s = styles();
  const auto& wf = m.workflowsView;
  std::string name =
      wf.selectedWfDetail ? ui::StripToOneLine(wf.selectedWfDetail->Name) : std::string("Workflow");
  if (!wf.wfExecStatus && !wf.wfExecDone) {
    return banner(m, s.runningStyle.Render("Starting: " + name)) + "  " + m.spinner.View() +
           " Starting workflow...\n";
  }
  std::string status = wf.wfExecStatus ? wf.wfExecStatus->status : "";
  std::string lower = base::text::ToLower(status);
  std::string label = ui::StripToOneLine(status);
  platform::term::Style style = s.runningStyle;
  // Until the run is marked done the label is "Running", whatever word the status holds.
  // Afterwards known words choose label and colour, and an unknown word keeps its own text in the
  // running style.
  if (!wf.wfExecDone) {
    label = "Running";
  } else if (lower == "error" || lower == "failed") {
    label = "Failed";
    style = s.errorStyle;
  } else if (lower == "passed" || lower == "success" || lower == "completed") {
    label = "Passed";
    style = s.successStyle;
  } else if (lower == "cancelled") {
    label = "Cancelled";
    style = s.warningStyle;
  }
  // With no status word there is no label, and the name stands alone without a colon.
  std::string subtitle = label.empty() ? name : label + ": " + name;
  std::string out = banner(m, style.Render(subtitle));
  out += rule(m);
  if (wf.wfExecStatus) {
    const api::CLIWorkflowStatusResponse& st = *wf.wfExecStatus;
    out += "  Overall  " +
           s.normalStyle.Render(
               fmt::format("{}/{} tests complete", st.completed_tests, st.total_tests)) +
           "  " + s.successStyle.Render(fmt::format("{} passed", st.passed_tests)) + "  " +
           s.errorStyle.Render(fmt::format("{} failed", st.failed_tests)) + "\n";
    int bar = innerW(m.width) - 4;
    // Leaves the bar out when the window is too narrow for it or when there are no tests, which
    // would mean dividing by zero.
    if (bar > 0 && st.total_tests > 0) {
      // The fraction is cut off: a bar of 40 cells with 3 of 7 tests complete gives 17.14, so 17
      // cells are full and 23 empty.
      auto filled =
          static_cast<int64_t>(static_cast<double>(bar) * static_cast<double>(st.completed_tests) /
                               static_cast<double>(st.total_tests));
      // Holds the bar to its width if more tests are reported complete than the total.
      filled = std::clamp<int64_t>(filled, 0, bar);
      std::string full, empty;
      for (int64_t i = 0; i < filled; ++i)
        full += "█";
      for (int64_t i = filled; i < bar; ++i)
        empty += "░";
      out += "  " + style.Render(full) + s.dimStyle.Render(empty) + "\n";
    }
    std::string duration = ui::StripToOneLine(st.duration);
    // The duration reported by the service wins; until there is one, the time since prepareRun is
    // shown.
    if (!duration.empty()) {
      out += "  " + s.dimStyle.Render("Duration: " + duration) + "\n";
    } else {
      out +=
          "  " +
          s.dimStyle.Render("Elapsed: " + formatWorkflowElapsed(nowOf(m).Sub(wf.wfExecStartTime))) +
          "\n";
    }
  } else if (m.err) {
    out +=
        errorLines("Workflow run failed to start: " + failureText(*m.err), failureWindow(m.width));
  }
  // Kept apart from m.err, so a failed cancel can show beside the progress of the run.
  if (!wf.wfExecCancelErr.empty()) {
    out += errorLines("Cancel failed: " + wf.wfExecCancelErr, failureWindow(m.width));
  }
  out += "\n" + rule(m);
  // The hints follow handleWorkflowExecKey, where o and esc act only after the run is done.
  if (wf.wfExecDone) {
    out += keyHelp({{"o", "open report"}, {"esc", "back"}}, m.width);
  } else {
    out += keyHelp({{"ctrl+c", "cancel"}}, m.width);
  }
  return out;
}

// --- Commands ---

Cmd deleteWorkflowCmd(std::shared_ptr<const api::Families> client, std::string workflowID) {
  return [client = std::move(client),
          workflowID = std::move(workflowID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto done = client->workflows.DeleteWorkflow(ctx, workflowID);
    cancel();
    if (!done.ok()) return WorkflowDeletedMsg{done.error()};
    // A message without an error is what updateWorkflowDetailMessage takes as deleted.
    return WorkflowDeletedMsg{};
  };
}

// Starts a run and reports its task id, by which the run is then followed. Failures come in two
// kinds: those where the run may have begun all the same, and those passed on as they are.
Cmd executeWorkflowCmd(std::shared_ptr<const api::Families> client, std::string workflowID) {
  return [client = std::move(client),
          workflowID = std::move(workflowID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(30));
    api::ExecuteWorkflowRequest req;
    req.workflow_id = workflowID;
    auto started = client->runs.ExecuteWorkflow(ctx, req);
    cancel();
    // Checked before the plain failure below, which would catch this case too. When it is unknown
    // whether the run began, the user is pointed to the workflow's history instead of being told
    // simply that it failed.
    if (!started.ok() && api::OutcomeUnknown(started.error())) {
      return WorkflowExecStartedMsg{
          "", api::MayHaveHappenedError(
                  "the workflow run may have started", started.error(),
                  base::ShownCommand::Of("tamso", "workflow", "history", workflowID))};
    }
    if (!started.ok()) return WorkflowExecStartedMsg{"", started.error()};
    return WorkflowExecStartedMsg{started->task_id, std::nullopt};
  };
}

// The run is named by its task id, the one that the start message brought, and not by the id of
// its workflow.
Cmd cancelWorkflowCmd(std::shared_ptr<const api::Families> client, std::string taskID) {
  return [client = std::move(client),
          taskID = std::move(taskID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto done = client->runs.CancelWorkflow(ctx, taskID);
    cancel();
    if (!done.ok()) return WorkflowCancelledMsg{done.error()};
    return WorkflowCancelledMsg{};
  };
}

// --- Spinner ---

std::pair<hubModel, Cmd> workflowsWithSpinner(const hubModel& before,
                                              std::pair<hubModel, Cmd> result) {
  // Adds a tick only on the change from idle to busy. If the spinner was turning already, another
  // tick would start a second chain beside the first; without a command no work was started, so
  // the result is returned as it is.
  if (spinning(before) || !spinning(result.first) || !result.second) return result;
  Cmd tick = result.first.spinner.Tick();
  result.second = platform::term::Batch({std::move(result.second), std::move(tick)});
  return result;
}

namespace {

// The screens that show the selected workflow.
bool isWorkflowDetailScreen(view v) {
  return v == viewWorkflowDetail || v == viewWorkflowCreate || v == viewWorkflowExecution ||
         v == viewWorkflowSettings;
}

// The spinner keeps turning while a workflow load, run start or sync is
// under way; nothing when msg is not the hub spinner's tick or no such work
// runs.
std::optional<std::pair<hubModel, Cmd>> updateWorkflowSpinner(const hubModel& model,
                                                              const term_msg& msg) {
  // Once the work is over no next tick is asked for here, which lets the turning end.
  if (!std::any_cast<platform::term::SpinnerTickMsg>(&msg) || !spinning(model)) {
    return std::nullopt;
  }
  hubModel m = model;
  // Handling one tick yields the command for the next, and so the spinner goes on.
  Cmd next = m.spinner.Update(msg);
  return std::pair{std::move(m), std::move(next)};
}

}  // namespace

// Takes the loaded list, and tries any other message as a spinner tick. After a failed load the
// old items stay next to the new error; a good load replaces the items and clears the error.
std::optional<std::pair<hubModel, Cmd>> updateWorkflowListMessage(const hubModel& model,
                                                                  const term_msg& msg) {
  if (const auto* list = std::any_cast<WorkflowBrowseListMsg>(&msg)) {
    hubModel m = model;
    m.workflowsView.wfListLoading = false;
    if (list->Err) {
      m.workflowsView.wfListErr = loadFailure("failed to load workflows", list->Err);
    } else {
      m.workflowsView.wfItems = list->Workflows;
      m.workflowsView.wfListErr.reset();
    }
    return std::pair{std::move(m), Cmd()};
  }
  return updateWorkflowSpinner(model, msg);
}

// Handles the detail and deletion answers and passes the rest on to the sync handler, whose
// nullopt means that the message belongs elsewhere.
std::optional<std::pair<hubModel, Cmd>> updateWorkflowDetailMessage(const hubModel& model,
                                                                    const term_msg& msg) {
  if (const auto* detail = std::any_cast<WorkflowDetailMsg>(&msg)) {
    // The detail of a workflow the user has left.
    if (detail->WorkflowID != model.workflowsView.selectedWfID ||
        !isWorkflowDetailScreen(model.currentView)) {
      // Gives the model back unchanged and not nullopt: the message is dealt with, and no other
      // handler needs to try it. The loading flag stays up for the workflow that is still awaited.
      return std::pair{model, Cmd()};
    }
    hubModel m = model;
    auto& wf = m.workflowsView;
    wf.wfDetailLoading = false;
    if (detail->Err) {
      wf.wfDetailErr = loadFailure("failed to load the workflow", detail->Err);
      // Another workflow selected before (a run started from the list) must
      // not show, nor take the actions, in place of the one asked for.
      if (wf.selectedWfDetail && wf.selectedWfDetail->ID != wf.selectedWfID) {
        wf.selectedWfDetail.reset();
      }
    } else {
      wf.selectedWfDetail = detail->Workflow;
      // The new detail starts with its first action marked.
      wf.wfDetailCursor = 0;
      wf.wfDetailErr.reset();
    }
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* deleted = std::any_cast<WorkflowDeletedMsg>(&msg)) {
    hubModel m = model;
    m.workflowsView.wfDetailLoading = false;
    // After a failure the detail and its selection stay on screen.
    if (deleted->Err) return std::pair{std::move(m), Cmd()};
    m.currentView = viewWorkflowList;
    m.workflowsView.selectedWfDetail.reset();
    m.workflowsView.selectedWfID.clear();
    // Fetches the list again, so that the deleted workflow drops out of it.
    Cmd cmd = reloadWorkflowList(m);
    return std::pair{std::move(m), std::move(cmd)};
  }
  return updateWorkflowSyncMessage(model, msg);
}

// Follows a run from its start to its end. The start message brings the task id and sets off the
// first poll, each progress message sets off the next, and a done or cancelled message ends the
// chain by asking for no more. Messages of another kind give nullopt.
std::optional<std::pair<hubModel, Cmd>> updateWorkflowExecMessage(const hubModel& model,
                                                                  const term_msg& msg) {
  if (const auto* started = std::any_cast<WorkflowExecStartedMsg>(&msg)) {
    hubModel m = model;
    auto& wf = m.workflowsView;
    if (started->Err) {
      // Done without a status makes the monitor show m.err, and it lets esc leave the screen.
      wf.wfExecDone = true;
      m.err = started->Err;
      return std::pair{std::move(m), Cmd()};
    }
    wf.wfExecTaskID = started->TaskID;
    if (started->TaskID.empty()) {
      // A run without a task id cannot be followed.
      wf.wfExecDone = true;
      m.err = base::Error("workflow run started without a task id");
      return std::pair{std::move(m), Cmd()};
    }
    Cmd cmd = m.client ? pollWorkflowStatusCmd(m.client, started->TaskID) : Cmd();
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* progress = std::any_cast<WorkflowExecProgressMsg>(&msg)) {
    // A run the user has left: its poll ends here.
    if (progress->TaskID != model.workflowsView.wfExecTaskID ||
        model.currentView != viewWorkflowExecution) {
      // Returning no command is what stops the polling. It happens for the progress of an earlier
      // run and also when another screen is showing.
      return std::pair{model, Cmd()};
    }
    hubModel m = model;
    auto& wf = m.workflowsView;
    // A failed poll keeps the last known status on screen, and the next poll follows all the same.
    if (!progress->Err) wf.wfExecStatus = progress->Status;
    Cmd cmd;
    if (m.client && !wf.wfExecTaskID.empty())
      cmd = pollWorkflowStatusCmd(m.client, wf.wfExecTaskID);
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* done = std::any_cast<WorkflowExecDoneMsg>(&msg)) {
    // Unlike progress, the end of the current run is recorded whichever screen is showing; only
    // another run's end is ignored.
    if (done->TaskID != model.workflowsView.wfExecTaskID) return std::pair{model, Cmd()};
    hubModel m = model;
    m.workflowsView.wfExecDone = true;
    // If the final answer is an error, the last status received stays as the result shown.
    if (!done->Err) m.workflowsView.wfExecStatus = done->Status;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* cancelled = std::any_cast<WorkflowCancelledMsg>(&msg)) {
    hubModel m = model;
    m.workflowsView.wfExecDone = true;
    // Empty after a successful cancel, which keeps the "Cancel failed" line off the screen.
    m.workflowsView.wfExecCancelErr = cancelled->Err ? failureText(*cancelled->Err) : "";
    return std::pair{std::move(m), Cmd()};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
