// The workflow creation wizard: a name, the tests picked from the hub's
// list, and a confirmation before the workflow is created.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "api/account_service.h"
#include "api/records.h"
#include "api/workflows_service.h"
#include "base/text.h"
#include "tui/key_help.h"
#include "tui/library_screens.h"
#include "tui/styles.h"
#include "tui/workflow_screens.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;

namespace {

// Rows of the test picker drawn at once; a longer list scrolls with the cursor.
constexpr int64_t kPickerWindow = 12;

// The selected ids, in the table's order; tests without an id are never
// sent.
std::vector<std::string> selectedIDs(const workflowsState& wf) {
  std::vector<std::string> ids;
  if (!wf.wfCreateSelectedTests) return ids;
  // A test switched off again keeps its entry with the value false, so the flag has to be looked
  // at and not just the key.
  for (const auto& [id, on] : *wf.wfCreateSelectedTests) {
    if (on && !id.empty()) ids.push_back(id);
  }
  return ids;
}

// True only when the test has an entry and that entry is on. No table yet, an empty id and a test
// switched off again all give false.
bool isSelected(const workflowsState& wf, const std::string& id) {
  if (!wf.wfCreateSelectedTests || id.empty()) return false;
  auto it = wf.wfCreateSelectedTests->find(id);
  return it != wf.wfCreateSelectedTests->end() && it->second;
}

// The cursor counts rows of the filtered list, not of m.tests, so the filter is run again here to
// find the test the user sees highlighted.
void toggleHighlighted(hubModel& m) {
  auto& wf = m.workflowsView;
  std::vector<TestItem> rows = filteredCreateTests(m);
  // A filter that matches nothing leaves the cursor at 0 with no row under it, so the cursor is
  // checked against the rows before it is used as an index.
  if (wf.wfCreateTestCursor < 0 || wf.wfCreateTestCursor >= static_cast<int64_t>(rows.size()))
    return;
  const std::string& id = rows[wf.wfCreateTestCursor].ID;
  // A test that exists only as a local file has no id to send.
  if (id.empty()) return;
  // The table is normally made when the name step is left; making it here if it is absent keeps
  // the dereference below valid.
  if (!wf.wfCreateSelectedTests) wf.wfCreateSelectedTests.emplace();
  // A new id is inserted as false, so the first toggle selects the test and the second one clears
  // it.
  bool& flag = (*wf.wfCreateSelectedTests)[id];
  flag = !flag;
}

// Moves by one row, whatever the size of delta: its sign alone counts. The cursor stops at both
// ends, and with no rows n - 1 is -1, so a cursor at 0 stays where it is.
void moveCursor(hubModel& m, int delta) {
  auto& wf = m.workflowsView;
  auto n = static_cast<int64_t>(filteredCreateTests(m).size());
  if (delta > 0 && wf.wfCreateTestCursor < n - 1) ++wf.wfCreateTestCursor;
  if (delta < 0 && wf.wfCreateTestCursor > 0) --wf.wfCreateTestCursor;
}

// Starts nothing when no test is selected or there is no client. Otherwise wfDetailLoading goes up
// in the same step that returns the command, and updateWorkflowCreateMessage lowers it when the
// answer comes; between the two, a second enter has no effect.
std::pair<hubModel, Cmd> confirmCreate(const hubModel& model) {
  const auto& wf = model.workflowsView;
  std::vector<std::string> ids = selectedIDs(wf);
  // A creation under way is not started twice.
  if (ids.empty() || !model.client || wf.wfDetailLoading) return {model, Cmd()};
  hubModel m = model;
  m.workflowsView.wfDetailLoading = true;
  // std::move is only a cast here: the pair takes the model over after both arguments are
  // evaluated, so m.client can still be read for the command.
  return {std::move(m),
          createWorkflowAPICmd(m.client, wf.wfCreateNameInput.Value(), std::move(ids))};
}

}  // namespace

// Keeps the tests that pass both the text and the platform filter, in the order of m.tests. Key
// handling and drawing both call this, so a cursor value means the same test in each; a filter
// applied in one place alone would toggle a row other than the marked one.
std::vector<TestItem> filteredCreateTests(const hubModel& m) {
  const auto& wf = m.workflowsView;
  // Query and names are both lowered, so the search ignores case: " Log " becomes "log" and finds
  // "User login".
  std::string query =
      base::text::ToLower(base::text::TrimSpace(wf.wfCreateTestFilterInput.Value()));
  if (query.empty() && wf.wfCreateTestPlatformFilter.empty()) return m.tests;
  std::vector<TestItem> out;
  for (const TestItem& test : m.tests) {
    // The platform is compared exactly, case included, so the values that the p key sets must be
    // spelled as the tests spell them.
    bool platform_ok =
        wf.wfCreateTestPlatformFilter.empty() || test.Platform == wf.wfCreateTestPlatformFilter;
    bool query_ok =
        query.empty() || base::text::ToLower(test.Name).find(query) != std::string::npos;
    if (platform_ok && query_ok) out.push_back(test);
  }
  return out;
}

// Runs the wizard by wfCreateStep: 0 is the name, 1 the tests, and anything else the confirmation.
// Each step returns before the next one is looked at. The search mode of step 1 comes before its
// plain mode because the same keys differ there: enter toggles a test while searching but goes on
// to the confirmation otherwise.
std::pair<hubModel, Cmd> handleWorkflowCreateKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  hubModel m = model;
  // wf refers into m, so commands that read it are made before m is moved into the result.
  auto& wf = m.workflowsView;
  if (wf.wfCreateStep == 0) {
    if (name == "esc") {
      m.currentView = viewWorkflowList;
      return {std::move(m), Cmd()};
    }
    if (name == "enter") {
      // Enter on an empty name stays on this step.
      if (wf.wfCreateNameInput.Value().empty()) return {std::move(m), Cmd()};
      wf.wfCreateStep = 1;
      wf.wfCreateNameInput.Blur();
      wf.wfCreateTestCursor = 0;
      // Replaces the table with an empty one, so going back to the name and on again drops the
      // tests picked before.
      wf.wfCreateSelectedTests.emplace();
      wf.wfCreateTestFilterMode = false;
      wf.wfCreateTestFilterInput.Reset();
      wf.wfCreateTestPlatformFilter.clear();
      return {std::move(m), Cmd()};
    }
    // Keys not taken above are text for the name field.
    Cmd cmd = wf.wfCreateNameInput.Update(key);
    return {std::move(m), std::move(cmd)};
  }
  if (wf.wfCreateStep == 1 && wf.wfCreateTestFilterMode) {
    if (name == "enter") {
      toggleHighlighted(m);
    } else if (name == "j" || name == "down") {
      moveCursor(m, 1);
    } else if (name == "k" || name == "up") {
      moveCursor(m, -1);
    } else if (name == "c") {
      // Goes straight to the confirmation. The query is kept while the field loses its focus, so
      // coming back with esc shows the same filtered list.
      wf.wfCreateTestFilterMode = false;
      wf.wfCreateTestFilterInput.Blur();
      wf.wfCreateStep = 2;
    } else if (name == "esc") {
      wf.wfCreateTestFilterMode = false;
      wf.wfCreateTestFilterInput.Blur();
      // Esc throws the query away, and the cursor returns to the first row as the list grows back.
      // The selected tests and the platform filter stay.
      wf.wfCreateTestFilterInput.Reset();
      wf.wfCreateTestCursor = 0;
    } else {
      Cmd cmd = wf.wfCreateTestFilterInput.Update(key);
      // New text can shorten the list, so the cursor goes back to the top and cannot point past
      // its end.
      wf.wfCreateTestCursor = 0;
      return {std::move(m), std::move(cmd)};
    }
    return {std::move(m), Cmd()};
  }
  if (wf.wfCreateStep == 1) {
    if (name == "j" || name == "down") {
      moveCursor(m, 1);
    } else if (name == "k" || name == "up") {
      moveCursor(m, -1);
    } else if (name == " " || name == "space") {
      toggleHighlighted(m);
    } else if (name == "p") {
      std::string& f = wf.wfCreateTestPlatformFilter;
      // Successive presses go from empty to Android, to iOS and back to empty, which stands for
      // all platforms.
      f = f.empty() ? "Android" : f == "Android" ? "iOS" : "";
      wf.wfCreateTestCursor = 0;
    } else if (name == "/") {
      wf.wfCreateTestFilterMode = true;
      Cmd cmd = wf.wfCreateTestFilterInput.Focus();
      return {std::move(m), std::move(cmd)};
    } else if (name == "enter") {
      // Moves on even with no test picked; it is confirmCreate that refuses an empty selection.
      wf.wfCreateStep = 2;
    } else if (name == "esc") {
      // The name is still there as typed, since its field is not reset; both filters are dropped.
      wf.wfCreateStep = 0;
      wf.wfCreateTestFilterInput.Reset();
      wf.wfCreateTestPlatformFilter.clear();
      Cmd cmd = wf.wfCreateNameInput.Focus();
      return {std::move(m), std::move(cmd)};
    }
    return {std::move(m), Cmd()};
  }
  if (name == "y" || name == "enter") return confirmCreate(m);
  if (name == "n") {
    m.currentView = viewWorkflowList;
  } else if (name == "esc") {
    // Back to the picker, with its selection and cursor as they were left.
    wf.wfCreateStep = 1;
  }
  return {std::move(m), Cmd()};
}

// Draws the current step from the model alone. Steps 0 and 1 return from their own blocks, and
// what follows them is the confirmation.
std::string renderWorkflowCreate(const hubModel& m) {
  const auto& s = styles();
  const auto& wf = m.workflowsView;
  // The lower bound keeps a negative inner width away from the banner and the separator.
  int w = std::max(innerW(m.width), 0);
  std::string out = s.headerBannerStyle.Width(w).Render(s.titleStyle.Render("TAMSO") + "  " +
                                                        s.dimStyle.Render("Create Workflow")) +
                    "\n";
  std::string rule = "  " + separator(w) + "\n";
  if (wf.wfCreateStep == 0) {
    out += s.sectionStyle.Render("  Step 1: Name") + "\n" + rule;
    out += "  " + wf.wfCreateNameInput.View() + "\n";
    out += "\n" + keyHelpSentence("enter to continue, esc to cancel", s.dimStyle, m.width);
    return out;
  }
  if (wf.wfCreateStep == 1) {
    out += s.sectionStyle.Render("  Step 2: Select Tests") + "\n" + rule;
    std::string raw = wf.wfCreateTestFilterInput.Value();
    std::string query(base::text::TrimSpace(raw));
    if (wf.wfCreateTestFilterMode) {
      out +=
          "  " + s.filterPromptStyle.Render("/") + " " + wf.wfCreateTestFilterInput.View() + "\n";
    } else if (!query.empty()) {
      // With the search closed, a query still in force is shown dimmed, so the user can see why
      // rows are absent.
      out += "  " + s.filterPromptStyle.Render("/") + " " + s.dimStyle.Render(query) + "\n";
    }
    std::string platform =
        wf.wfCreateTestPlatformFilter.empty() ? "All" : wf.wfCreateTestPlatformFilter;
    out += "  " + s.dimStyle.Render("Platform: ") + s.normalStyle.Render(platform) + "\n";
    std::vector<TestItem> rows = filteredCreateTests(m);
    // The count appears only when a filter hides something, as in "3/10 tests".
    if (rows.size() < m.tests.size()) {
      out +=
          "  " + s.dimStyle.Render(fmt::format("{}/{} tests", rows.size(), m.tests.size())) + "\n";
    }
    // Rows are empty in both of these cases, so the empty library is tested first to get its own
    // message.
    if (m.tests.empty()) {
      out += "  " + s.dimStyle.Render("No tests available") + "\n";
    } else if (rows.empty()) {
      out += "  " + s.dimStyle.Render("No tests match filter") + "\n";
    } else {
      auto n = static_cast<int64_t>(rows.size());
      int64_t start = 0;
      if (n > kPickerWindow) {
        // Keeps six rows above the cursor where it can and the last page full. With 20 rows and
        // the cursor at 10, rows 4 to 15 show; with the cursor at 19, a start of 13 is pulled back
        // to 20 - 12 = 8.
        start = std::max<int64_t>(wf.wfCreateTestCursor - 6, 0);
        start = std::min(start, n - kPickerWindow);
      }
      for (int64_t i = start; i < n && i < start + kPickerWindow; ++i) {
        const TestItem& test = rows[i];
        std::string mark = i == wf.wfCreateTestCursor ? s.selectedStyle.Render("▸ ") : "  ";
        std::string box = isSelected(wf, test.ID) ? s.successStyle.Render("[✓]") : "[ ]";
        out += "  " + mark + box + " " + s.normalStyle.Render(ui::StripToOneLine(test.Name)) +
               "  " + s.dimStyle.Render(ui::StripToOneLine(test.Platform)) + "\n";
      }
    }
    // Counts the table and not the rows on screen, so selected tests that a filter hides are
    // included.
    size_t selected = selectedIDs(wf).size();
    if (selected > 0)
      out += "  " + s.successStyle.Render(fmt::format("{} selected", selected)) + "\n";
    out += "\n";
    if (wf.wfCreateTestFilterMode) {
      out += keyHelp(
          {{"enter", "toggle"}, {"↑/↓", "navigate"}, {"c", "continue"}, {"esc", "clear"}}, m.width);
    } else {
      out += keyHelp({{"/", "search"},
                      {"p", "platform"},
                      {"space", "toggle"},
                      {"enter", "confirm"},
                      {"esc", "back"}},
                     m.width);
    }
    return out;
  }
  out += s.sectionStyle.Render("  Step 3: Confirm") + "\n" + rule;
  out += "  Name: " + s.normalStyle.Render(ui::StripToOneLine(wf.wfCreateNameInput.Value())) + "\n";
  std::vector<std::string> names;
  // The table holds ids alone, so the names are looked up in m.tests, filters left aside, and come
  // out in that list's order.
  for (const TestItem& test : m.tests) {
    if (isSelected(wf, test.ID)) names.push_back(ui::StripToOneLine(test.Name));
  }
  out += "  Tests: " + s.dimStyle.Render(base::text::Join(names, ", ")) +
         fmt::format(" ({})", names.size()) + "\n";
  out += "\n  " + s.normalStyle.Render("Create this workflow? (enter/y to confirm, n to cancel)") +
         "\n";
  return out;
}

// Makes the command that creates the workflow. It first asks whose API key is in use, because the
// request needs that user's id as the owner, and then sends the name and the tests. Success and
// failure both come back as a WorkflowCreatedMsg.
Cmd createWorkflowAPICmd(std::shared_ptr<const api::Families> client, std::string name,
                         std::vector<std::string> testIDs) {
  return [client = std::move(client), name = std::move(name),
          testIDs = std::move(testIDs)](const base::Context& parent) -> term_msg {
    // One limit covers both requests: if the first takes eight seconds, the second has two left.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto who = client->account.ValidateAPIKey(ctx);
    if (!who.ok()) {
      cancel();
      return WorkflowCreatedMsg{"", "", base::Error::Wrap("failed to resolve user", who.error())};
    }
    api::CLICreateWorkflowRequest req;
    req.name = name;
    req.tests = testIDs;
    req.owner = who->user_id;
    // The wizard does not ask for a schedule, so each workflow it creates gets this fixed value.
    req.schedule = "No Schedule";
    auto created = client->workflows.CreateWorkflow(ctx, req);
    cancel();
    if (!created.ok()) return WorkflowCreatedMsg{"", "", created.error()};
    return WorkflowCreatedMsg{created->data.id, created->data.name, std::nullopt};
  };
}

// Gives nullopt for a message of another kind, so that other handlers can try it. The loading flag
// is lowered whatever the outcome; after a failure the wizard stays on the confirmation, where
// enter can send the request again.
std::optional<std::pair<hubModel, Cmd>> updateWorkflowCreateMessage(const hubModel& model,
                                                                    const term_msg& msg) {
  if (const auto* created = std::any_cast<WorkflowCreatedMsg>(&msg)) {
    hubModel m = model;
    m.workflowsView.wfDetailLoading = false;
    if (created->Err) return std::pair{std::move(m), Cmd()};
    m.currentView = viewWorkflowList;
    // The list is loaded again, so that it can show the new workflow.
    Cmd cmd = reloadWorkflowList(m);
    return std::pair{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
