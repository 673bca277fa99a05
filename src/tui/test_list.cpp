// The test list screen: its keys, the text, tag and app filters with their
// pickers, its rendering and the answers of its loads (the tests, the
// filters' tags and apps, a test deleted).
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "api/apps_service.h"
#include "api/listing_walks.h"
#include "api/tags_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/text_split.h"
#include "tui/create_test.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "tui/test_delete.h"
#include "tui/test_project.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;
using platform::term::KeyMsg;

// Statuses are matched exactly, case included. Four of them share the warning style, so colour
// alone can't separate them. Anything unrecognised, such as "unknown", falls through to the dim
// style.
const term::Style& syncStatusStyle(std::string_view status) {
  const auto& s = styles();
  if (status == "synced") return s.successStyle;
  if (status == "conflict") return s.errorStyle;
  if (status == "modified" || status == "outdated" || status == "local-only" || status == "stale")
    return s.warningStyle;
  if (status == "remote-only") return s.runningStyle;
  return s.dimStyle;
}

std::string syncStatusText(std::string_view status) {
  return syncStatusStyle(status).Render(status);
}

// Splits the warning group further than the style does: "modified" and "outdated" share "~", while
// "local-only" and "stale" get signs of their own. A new status needs a branch both here and in
// syncStatusStyle, or it shows as a dim "?".
std::string syncStatusIcon(std::string_view status) {
  const auto& s = styles();
  if (status == "synced") return s.successStyle.Render("✓");
  if (status == "conflict") return s.errorStyle.Render("✗");
  if (status == "modified" || status == "outdated") return s.warningStyle.Render("~");
  if (status == "local-only") return s.warningStyle.Render("L");
  if (status == "remote-only") return s.runningStyle.Render("R");
  if (status == "stale") return s.warningStyle.Render("!");
  return s.dimStyle.Render("?");
}

// --- Filters ---

const std::vector<TestItem>& visibleTests(const testListState& list,
                                          const std::vector<TestItem>& tests) {
  // An engaged but empty filteredTests means that nothing matched and must not fall back to all
  // tests. The result is a reference into one of the two arguments, so it goes stale once that
  // vector is reset or replaced.
  return list.filteredTests ? *list.filteredTests : tests;
}

// The text is trimmed first, so typing just spaces leaves the list unfiltered.
bool filterActive(const testListState& list) {
  return !base::text::TrimSpace(list.filterInput.Value()).empty() || !list.filterTagIDs.empty() ||
         !list.filterAppID.empty();
}

// Only the fields are lowered here, so the caller must lower the query: "log" finds "Login flow",
// but "Log" would find nothing. applyFilter does this.
bool matchesTextFilter(std::string_view query, const TestItem& test) {
  if (query.empty()) return true;
  auto holds = [&](std::string_view field) {
    return base::text::ToLower(field).find(query) != std::string::npos;
  };
  if (holds(test.Name) || holds(test.Platform) || holds(test.AppName)) return true;
  return std::any_of(test.Tags.begin(), test.Tags.end(),
                     [&](const api::TestTag& tag) { return holds(tag.name); });
}

// The text, tag and app filters must all pass. The result holds copies of the rows, so this has to
// run again after a change to the tests or to a filter, otherwise the screen shows old rows.
void applyFilter(testListState& list, const std::vector<TestItem>& tests) {
  if (!filterActive(list)) {
    list.filteredTests.reset();
    return;
  }
  std::string query = base::text::ToLower(base::text::TrimSpace(list.filterInput.Value()));
  std::vector<TestItem> passing;
  for (const TestItem& test : tests) {
    if (!matchesTextFilter(query, test)) continue;
    // One shared tag is enough: with tags A and B chosen, a test that carries just B stays in the
    // list.
    if (!list.filterTagIDs.empty() &&
        std::none_of(test.Tags.begin(), test.Tags.end(),
                     [&](const api::TestTag& tag) { return list.filterTagIDs.count(tag.id) > 0; }))
      continue;
    if (!list.filterAppID.empty()) {
      // The value "none" is reserved for tests without an app; other values must equal the test's
      // app ID exactly.
      bool app_ok =
          list.filterAppID == "none" ? test.AppID.empty() : list.filterAppID == test.AppID;
      if (!app_ok) continue;
    }
    passing.push_back(test);
  }
  int64_t n = static_cast<int64_t>(passing.size());
  // The cursor is only ever pulled back: at 7 with three tests passing it becomes 2, and with none
  // passing it becomes 0. The early return above skips this step, so the list load does its own
  // clamping.
  if (list.cursor >= n) list.cursor = n > 0 ? n - 1 : 0;
  list.filteredTests = std::move(passing);
}

// Works on a copy of the model and hands back the untouched original for a key it doesn't know.
// That includes "q", which therefore doesn't quit while the picker is open.
std::pair<hubModel, Cmd> handleTagPickerKey(const hubModel& model, const KeyMsg& key) {
  hubModel m = model;
  auto& ts = m.testScreens;
  std::string k = key.key.String();
  int64_t n = static_cast<int64_t>(ts.filterTags.size());
  if (k == "j" || k == "down") {
    if (ts.filterTagCursor < n - 1) ++ts.filterTagCursor;
  } else if (k == "k" || k == "up") {
    if (ts.filterTagCursor > 0) --ts.filterTagCursor;
  } else if (k == "space" || k == " " || k == "enter") {
    // The range check also covers a picker with no tags, where the cursor is 0 and n is 0.
    if (ts.filterTagCursor >= 0 && ts.filterTagCursor < n) {
      const std::string& id = ts.filterTags[ts.filterTagCursor].id;
      // erase returns 0 when the tag was not chosen, and then it is inserted, which makes this a
      // toggle. The id refers into filterTags, not into the set, so erasing can't invalidate it.
      // The list is refiltered at once while the picker stays open.
      if (!m.testList.filterTagIDs.erase(id)) m.testList.filterTagIDs.insert(id);
      applyFilter(m.testList, m.tests);
    }
  } else if (k == "t" || k == "esc") {
    m.testList.filterTagPickerOn = false;
  } else {
    return {model, Cmd()};
  }
  return {std::move(m), Cmd()};
}

std::pair<hubModel, Cmd> handleAppPickerKey(const hubModel& model, const KeyMsg& key) {
  hubModel m = model;
  auto& ts = m.testScreens;
  std::string k = key.key.String();
  // Two fixed rows come before the apps: 0 for all apps and 1 for tests without one. With three
  // apps the last row is 4, which maps to filterApps[2]. renderAppPicker builds its rows in the
  // same order, and the two must stay in step.
  int64_t last = static_cast<int64_t>(ts.filterApps.size()) + 1;
  if (k == "j" || k == "down") {
    if (ts.filterAppCursor < last) ++ts.filterAppCursor;
  } else if (k == "k" || k == "up") {
    if (ts.filterAppCursor > 0) --ts.filterAppCursor;
  } else if (k == "space" || k == " " || k == "enter") {
    if (ts.filterAppCursor == 0) {
      // An empty ID means that no app filter is set.
      m.testList.filterAppID.clear();
    } else if (ts.filterAppCursor == 1) {
      // An answer with a new app list can arrive while the picker is open and leaves the cursor as
      // it was, so the index is checked against the current size. A cursor past the end keeps the
      // filter already set.
      m.testList.filterAppID = "none";
    } else if (ts.filterAppCursor - 2 < static_cast<int64_t>(ts.filterApps.size())) {
      m.testList.filterAppID = ts.filterApps[ts.filterAppCursor - 2].id;
    }
    // A choice closes the picker, unlike in the tag picker, because just one app can be chosen.
    m.testList.filterAppPickerOn = false;
    applyFilter(m.testList, m.tests);
  } else if (k == "a" || k == "esc") {
    m.testList.filterAppPickerOn = false;
  } else {
    return {model, Cmd()};
  }
  return {std::move(m), Cmd()};
}

// --- Keys ---

std::pair<hubModel, Cmd> handleTestListKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  // The modes are tested from the most to the least exclusive: delete question, pickers, text
  // entry, then the plain list. The order matters because the same letters mean different things
  // in each; "a" typed into the search must not open the app picker.
  if (model.testScreens.testListConfirmDelete) {
    if (k == "y" || k == "Y") {
      hubModel m = model;
      m.testScreens.testListConfirmDelete = false;
      // The target is taken out before the state is cleared, so the question is closed in the
      // returned model while the command can still be built from the test.
      std::shared_ptr<const TestItem> target = std::move(m.testScreens.testListDeleteTarget);
      m.testScreens.testListDeleteTarget.reset();
      m.testScreens.testDeleteStatus.clear();
      m.testScreens.testDeleteStatusError = false;
      if (!target) return {std::move(m), Cmd()};
      // Stays set until a message handler clears it; for this list, updateTestListMessage does so
      // on the answer to the delete.
      m.loading = true;
      Cmd spin = m.spinner.Tick();
      return {std::move(m),
              term::Batch(
                  {std::move(spin), deleteTestFromListCmd(model.services, *target, model.client)})};
    }
    if (k == "n" || k == "N" || k == "esc") {
      hubModel m = model;
      m.testScreens.testListConfirmDelete = false;
      m.testScreens.testListDeleteTarget.reset();
      return {std::move(m), Cmd()};
    }
    // Quitting still works while the question is open. Other keys are swallowed, so a stray
    // "enter" neither confirms nor opens a test.
    if (k == "q" || k == "ctrl+c") return {model, term::Quit()};
    return {model, Cmd()};
  }
  if (model.testList.filterTagPickerOn) return handleTagPickerKey(model, key);
  if (model.testList.filterAppPickerOn) return handleAppPickerKey(model, key);
  if (model.testList.filterMode) {
    hubModel m = model;
    // Esc throws the typed text away but leaves the tag and app filters, so the list may still be
    // filtered afterwards. Enter below keeps the text and just gives the keys back to the list.
    if (k == "esc") {
      m.testList.filterMode = false;
      m.testList.filterInput.Blur();
      m.testList.filterInput.Reset();
      applyFilter(m.testList, m.tests);
      return {std::move(m), Cmd()};
    }
    if (k == "enter") {
      m.testList.filterMode = false;
      m.testList.filterInput.Blur();
      return {std::move(m), Cmd()};
    }
    // Everything else belongs to the input, so letters such as "q" and "x" are typed here. The
    // filter runs after the update because it reads the input's new value.
    Cmd cmd = m.testList.filterInput.Update(term_msg(key));
    applyFilter(m.testList, m.tests);
    return {std::move(m), std::move(cmd)};
  }

  // Taken from the model passed in, not from the copy made below. The reference and the selected
  // pointer therefore stay valid while the copy is changed and moved out.
  const std::vector<TestItem>& visible = visibleTests(model.testList, model.tests);
  int64_t n = static_cast<int64_t>(visible.size());
  // Null when the list is empty or the cursor is out of range; the commands that act on a row
  // check it first.
  const TestItem* selected = model.testList.cursor >= 0 && model.testList.cursor < n
                                 ? &visible[static_cast<size_t>(model.testList.cursor)]
                                 : nullptr;
  hubModel m = model;
  if (k == "up" || k == "k") {
    if (m.testList.cursor > 0) --m.testList.cursor;
    return {std::move(m), Cmd()};
  }
  if (k == "down" || k == "j") {
    if (m.testList.cursor < n - 1) ++m.testList.cursor;
    return {std::move(m), Cmd()};
  }
  if (k == "enter") {
    if (!selected) return {model, Cmd()};
    // A test can be listed without a remote ID. Its detail and its run are both looked up by that
    // ID, so they stop here with an error and the list stays on screen.
    if (selected->ID.empty()) {
      m.err = base::Error("test '" + selected->Name +
                          "' has no remote ID yet; run 'tamso sync' to reconcile");
      return {std::move(m), Cmd()};
    }
    // The view switches before the detail has arrived, so the loading flag goes up and what is
    // left of the previously opened test's cursor, sync failure and rename is cleared in the same
    // step.
    m.currentView = viewTestDetail;
    m.testScreens.testDetailLoading = true;
    m.testScreens.testDetailCursor = 0;
    m.testScreens.openTestID = selected->ID;
    m.testScreens.testSyncFailure.clear();
    resetTestRenameState(m.testScreens);
    return {std::move(m), fetchTestDetailCmd(model.services, model.client, selected->ID,
                                             selected->Name, selected->Platform)};
  }
  if (k == "r") {
    if (!selected) return {model, Cmd()};
    if (selected->ID.empty()) {
      m.err = base::Error("test '" + selected->Name + "' has no remote ID and cannot be run yet");
      return {std::move(m), Cmd()};
    }
    return openExecution(model, selected->ID, selected->Name);
  }
  // This only raises the question; the delete starts on "y" in the confirmation branch above. A
  // missing remote ID does not stop it here.
  if (k == "x" || k == "X") {
    if (!selected) return {model, Cmd()};
    m.testScreens.testListConfirmDelete = true;
    // A copy rather than an index: if a reload reorders the rows while the question is open, "y"
    // still deletes the test that was named.
    m.testScreens.testListDeleteTarget = std::make_shared<const TestItem>(*selected);
    return {std::move(m), Cmd()};
  }
  if (k == "/") {
    m.testList.filterMode = true;
    Cmd blink = m.testList.filterInput.Focus();
    return {std::move(m), std::move(blink)};
  }
  if (k == "t") {
    m.testList.filterTagPickerOn = true;
    // The picker opens at the top each time, but the tags already chosen stay ticked.
    m.testScreens.filterTagCursor = 0;
    return {std::move(m), Cmd()};
  }
  if (k == "a") {
    m.testList.filterAppPickerOn = true;
    m.testScreens.filterAppCursor = 0;
    return {std::move(m), Cmd()};
  }
  // With all three filters emptied, applyFilter drops the filtered copy. The cursor keeps its
  // number, not its test: row 2 of the filtered list becomes row 2 of the full one.
  if (k == "c") {
    m.testList.filterTagIDs.clear();
    m.testList.filterAppID.clear();
    m.testList.filterInput.Reset();
    applyFilter(m.testList, m.tests);
    return {std::move(m), Cmd()};
  }
  // The old errors are cleared, but the tests are kept, so there is something to show until the
  // answer replaces them.
  if (k == "S" || k == "s" || k == "R") {
    m.loading = true;
    m.err.reset();
    m.testList.loadErr.reset();
    Cmd tick = m.spinner.Tick();
    return {std::move(m),
            term::Batch({fetchTestsCmd(model.services, model.client), std::move(tick)})};
  }
  // Leaving drops the filters, and since none remains the filtered copy can be reset directly. The
  // loaded tests and the cursor are kept for the next visit.
  if (k == "esc") {
    m.currentView = viewDashboard;
    m.testList.filterInput.Reset();
    m.testList.filterTagIDs.clear();
    m.testList.filterAppID.clear();
    m.testList.filteredTests.reset();
    m.testScreens.testListDeleteTarget.reset();
    return {std::move(m), Cmd()};
  }
  if (k == "q" || k == "ctrl+c") return {model, term::Quit()};
  return {model, Cmd()};
}

// --- Rendering ---

namespace {

// The content width: never below 0, so rules and the banner stay valid on a
// terminal narrower than four columns.
int contentWidth(int64_t width) {
  return std::max(innerW(width), 0);
}

std::string renderRow(const TestItem& test, bool selected) {
  const auto& s = styles();
  std::string row = "  ";
  // Both branches are two columns wide, which keeps the names aligned as the cursor moves.
  row += selected ? s.selectedStyle.Render("▸ ") : "  ";
  std::string state = test.SyncStatus.empty() ? "unknown" : test.SyncStatus;
  row += syncStatusIcon(state);
  row += " ";
  // Names are reduced to one line because the scrolling in renderTestList counts one screen line
  // per test.
  std::string name = ui::StripToOneLine(test.Name);
  row += selected ? s.selectedRowStyle.Render(name) : s.normalStyle.Render(name);
  if (!test.Platform.empty())
    row += s.platformStyle.Render(" [" + ui::StripToOneLine(test.Platform) + "]");
  for (const api::TestTag& tag : test.Tags)
    row += s.dimStyle.Render(" [" + ui::StripToOneLine(tag.name) + "]");
  if (!test.AppName.empty())
    row += s.dimStyle.Render(" {" + ui::StripToOneLine(test.AppName) + "}");
  row += s.dimStyle.Render(" " + syncStatusText(state));
  if (!test.Source.empty()) row += s.dimStyle.Render(" (" + test.Source + ")");
  if (test.RemoteMissing) row += s.warningStyle.Render(" [missing-upstream]");
  return row + "\n";
}

}  // namespace

std::string renderFilterBadges(const hubModel& model) {
  const auto& s = styles();
  std::vector<std::string> parts;
  // The filter holds IDs, so the names come from the loaded tag list. Chosen tags that are not in
  // that list add no name, and with no name found the whole "Tags" part is left out although the
  // filter still applies.
  if (!model.testList.filterTagIDs.empty()) {
    std::vector<std::string> names;
    for (const api::CLITagResponse& tag : model.testScreens.filterTags) {
      if (model.testList.filterTagIDs.count(tag.id)) names.push_back(ui::StripToOneLine(tag.name));
    }
    if (!names.empty()) parts.push_back("Tags: " + base::text::Join(names, ", "));
  }
  if (!model.testList.filterAppID.empty()) {
    std::string label;
    if (model.testList.filterAppID == "none") {
      label = "None";
    } else {
      // Until the app is found in the loaded list, the first eight characters of its ID stand in
      // for the name: "3f9a1c2b-77d0" shows as "3f9a1c2b". A shorter ID is shown whole.
      auto app =
          std::find_if(model.testScreens.filterApps.begin(), model.testScreens.filterApps.end(),
                       [&](const api::App& a) { return a.id == model.testList.filterAppID; });
      label = app != model.testScreens.filterApps.end()
                  ? ui::StripToOneLine(app->name)
                  : ui::StripToOneLine(model.testList.filterAppID.substr(0, 8));
    }
    parts.push_back("App: " + label);
  }
  // The text filter has no badge, so with just that one set nothing is added, not even a blank
  // line.
  if (parts.empty()) return "";
  return "\n  " + s.dimStyle.Render("Filters: ") +
         s.normalStyle.Render(base::text::Join(parts, " | ")) + "\n";
}

std::string renderTagPicker(const hubModel& model) {
  const auto& s = styles();
  std::string out = "\n" + s.sectionStyle.Render("  Filter by Tag") + " " +
                    s.dimStyle.Render("(space toggle, esc close)") + "\n";
  out += "  " + separator(contentWidth(model.width)) + "\n";
  if (model.testScreens.filterTags.empty())
    return out + s.dimStyle.Render("  No tags available") + "\n";
  for (size_t i = 0; i < model.testScreens.filterTags.size(); ++i) {
    const api::CLITagResponse& tag = model.testScreens.filterTags[i];
    bool at = static_cast<int64_t>(i) == model.testScreens.filterTagCursor;
    out += "  ";
    out += at ? s.selectedStyle.Render("▸ ") : "  ";
    // The tick follows the tag's ID, not its position, so it survives a reload that reorders the
    // tags.
    out += s.dimStyle.Render(model.testList.filterTagIDs.count(tag.id) ? "[×]" : "[ ]");
    out += " " + s.normalStyle.Render(ui::StripToOneLine(tag.name));
    if (tag.test_count > 0) out += s.dimStyle.Render(fmt::format(" ({})", tag.test_count));
    out += "\n";
  }
  return out;
}

std::string renderAppPicker(const hubModel& model) {
  const auto& s = styles();
  std::string out = "\n" + s.sectionStyle.Render("  Filter by App") + " " +
                    s.dimStyle.Render("(enter select, esc close)") + "\n";
  out += "  " + separator(contentWidth(model.width)) + "\n";
  // The second value of each pair is exactly what handleAppPickerKey stores in filterAppID, "" and
  // "none" included, so a single comparison below marks the current choice for the fixed rows too.
  std::vector<std::pair<std::string, std::string>> entries = {{"All Apps", ""},
                                                              {"None (no app)", "none"}};
  for (const api::App& app : model.testScreens.filterApps) {
    std::string label = ui::StripToOneLine(app.name);
    if (!app.platform.empty()) label += " [" + ui::StripToOneLine(app.platform) + "]";
    entries.emplace_back(label, app.id);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    bool at = static_cast<int64_t>(i) == model.testScreens.filterAppCursor;
    out += "  ";
    out += at ? s.selectedStyle.Render("▸ ") : "  ";
    out += s.dimStyle.Render(entries[i].second == model.testList.filterAppID ? "●" : " ");
    out += " " + s.normalStyle.Render(entries[i].first) + "\n";
  }
  return out;
}

std::string renderTestList(const hubModel& model) {
  const auto& s = styles();
  int w = contentWidth(model.width);
  std::string out = s.headerBannerStyle.Width(w).Render(s.titleStyle.Render("TAMSO") + "  " +
                                                        s.dimStyle.Render("Browse tests")) +
                    "\n";
  if (model.testList.filterMode) {
    out +=
        "\n  " + s.filterPromptStyle.Render("/") + " " + model.testList.filterInput.View() + "\n";
  }
  out += renderFilterBadges(model);
  // An open picker takes the place of the tests: the function returns early with that picker's own
  // key hints. The tag picker is checked first, as in the key handler.
  if (model.testList.filterTagPickerOn) {
    out += renderTagPicker(model);
    out += "\n  " + separator(w) + "\n";
    return out + keyHelp({{"space", "toggle"}, {"esc", "close"}}, model.width);
  }
  if (model.testList.filterAppPickerOn) {
    out += renderAppPicker(model);
    out += "\n  " + separator(w) + "\n";
    return out + keyHelp({{"enter", "select"}, {"esc", "close"}}, model.width);
  }
  if (!base::text::TrimSpace(model.testList.warning).empty()) {
    // The pieces are views into the model's warning, which outlives them here. The first line
    // carries the sign; later ones are dimmed, and blank ones are skipped.
    std::vector<std::string_view> pieces = base::text::SplitLines(model.testList.warning);
    out += "\n  " + s.warningStyle.Render("⚠ " + ui::StripToOneLine(pieces[0])) + "\n";
    for (size_t i = 1; i < pieces.size(); ++i) {
      std::string_view piece = base::text::TrimSpace(pieces[i]);
      if (!piece.empty()) out += "  " + s.dimStyle.Render(ui::StripToOneLine(piece)) + "\n";
    }
  }
  if (!model.testScreens.testDeleteStatus.empty()) {
    const auto& style = model.testScreens.testDeleteStatusError ? s.errorStyle : s.warningStyle;
    out += "\n  " + style.Render(ui::StripToOneLine(model.testScreens.testDeleteStatus)) + "\n";
  }
  // Reads "3/12" while a filter is set and "12" otherwise.
  std::string count =
      model.testList.filteredTests
          ? fmt::format("{}/{}", model.testList.filteredTests->size(), model.tests.size())
          : fmt::format("{}", model.tests.size());
  out += s.sectionStyle.Render("  Tests") +
         listCount(model.testList.loadErr, model.tests.size(), " " + s.dimStyle.Render(count)) +
         "\n";
  out += "  " + separator(w) + "\n";

  const std::vector<TestItem>& shown = visibleTests(model.testList, model.tests);
  int64_t n = static_cast<int64_t>(shown.size());
  // The number of tests shown follows the terminal height but never drops below five: a height of
  // 40 gives 26 rows, a height of 10 gives 5.
  int64_t rows = std::max<int64_t>(model.height - 14, 5);
  std::string lines;
  if (n > 0) {
    int64_t first = 0, end = n;
    if (n > rows) {
      // Keeps the cursor near the middle of the window. With 100 tests, 26 rows and the cursor at
      // 50, rows 37 to 62 are shown. At 95 the start would be 82 and run past the end, so it is
      // pulled back to 74. It can't go negative, as this branch needs n > rows.
      first = std::max<int64_t>(model.testList.cursor - rows / 2, 0);
      if (first + rows > n) first = n - rows;
      end = std::min(first + rows, n);
    }
    // The "more" markers are added on top of the counted rows, so a window in the middle of the
    // list takes two extra lines.
    if (first > 0) lines += s.dimStyle.Render("  ↑ more") + "\n";
    for (int64_t i = first; i < end; ++i)
      lines += renderRow(shown[static_cast<size_t>(i)], i == model.testList.cursor);
    if (end < n) lines += s.dimStyle.Render("  ↓ more") + "\n";
  }
  if (model.loading && n == 0) {
    // The rows held stay on show while a reload runs; with none, the list
    // is not known to be empty yet.
    out += "  " + model.spinner.View() + " Loading tests...\n";
  } else {
    std::string empty = model.testList.filteredTests
                            ? s.dimStyle.Render("  No tests match filter") + "\n"
                            : s.dimStyle.Render("  No tests found. Press esc to go back.") + "\n";
    out += listBody(model.testList.loadErr, lines, empty, "S", failureWindow(model.width));
  }
  if (model.testScreens.testListConfirmDelete) {
    std::string name =
        model.testScreens.testListDeleteTarget ? model.testScreens.testListDeleteTarget->Name : "";
    out += "\n  " +
           s.errorStyle.Render("Delete test " + base::Quote(ui::StripToOneLine(name)) + "? (y/n)") +
           "\n";
    out += "  " + s.dimStyle.Render("Deletes remote + local artifacts when available.") + "\n";
  }
  out += "\n  " + separator(w) + "\n";
  // The hints switch with the mode, since the list's own keys do nothing while the question is
  // open.
  if (model.testScreens.testListConfirmDelete) {
    return out + keyHelp({{"y", "confirm"}, {"n", "cancel"}, {"esc", "cancel"}, {"q", "quit"}},
                         model.width);
  }
  std::vector<keyHint> hints = {{"enter", "detail"}, {"r", "run"},  {"x", "delete"},
                                {"/", "search"},     {"t", "tags"}, {"a", "app"}};
  // The key works without a filter too; the hint appears just when there is something to clear.
  if (filterActive(model.testList)) hints.push_back({"c", "clear"});
  hints.push_back({"S", "refresh"});
  hints.push_back({"esc", "back"});
  hints.push_back({"q", "quit"});
  return out + keyHelp(hints, model.width);
}

// --- Filter list loads ---

Cmd fetchFilterTagsCmd(std::shared_ptr<const api::Families> client) {
  // The closure owns a share of the client, which keeps it alive until the command has run.
  return [client = std::move(client)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(8));
    auto tags = client->tags.ListTags(ctx);
    // Called before the result is examined, so the timeout is released on failure as well as on
    // success.
    cancel();
    if (!tags.ok()) return FilterTagsMsg{{}, tags.error()};
    return FilterTagsMsg{tags->tags, std::nullopt};
  };
}

Cmd fetchFilterAppsCmd(std::shared_ptr<const api::Families> client) {
  return [client = std::move(client)](const base::Context& parent) -> term_msg {
    // One context serves the whole walk, so the eight seconds are a limit for the full app list
    // and not for a single request.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(8));
    auto apps = api::Whole(api::WalkApps(client->apps, ctx, "", 100));
    cancel();
    if (!apps.ok()) return FilterAppsMsg{{}, apps.error()};
    return FilterAppsMsg{std::move(*apps), std::nullopt};
  };
}

// Gives -1 when nothing matches. An empty ID would match the first test without a remote ID, so
// the caller checks for that beforehand.
int testItemIndexByID(const std::vector<TestItem>& tests, std::string_view id) {
  for (size_t i = 0; i < tests.size(); ++i) {
    if (tests[i].ID == id) return static_cast<int>(i);
  }
  return -1;
}

// Returns no value for a message of another type, which tells the caller that it was not handled
// here. A handled message yields a model even if there is no command to run.
std::optional<std::pair<hubModel, Cmd>> updateTestListMessage(const hubModel& model,
                                                              const term_msg& msg) {
  if (const auto* list = std::any_cast<TestListMsg>(&msg)) {
    hubModel m = model;
    m.loading = false;
    m.testList.warning = list->Warning;
    // The flag spares a delete's status from exactly one list answer, the reload that the delete
    // itself starts. Without it that reload would wipe the warning almost at once; the exchange
    // lowers the flag so that the next load clears it.
    if (!std::exchange(m.testScreens.testDeleteStatusKeep, false)) {
      m.testScreens.testDeleteStatus.clear();
      m.testScreens.testDeleteStatusError = false;
    }
    // The pending creation is used up by the first list answer, failed or not, so a later refresh
    // doesn't report it again.
    std::string pending_id = std::exchange(m.pendingCreatedTestID, "");
    std::string pending_name = std::exchange(m.pendingCreatedTestName, "");
    m.testList.loadErr = list->Err;
    // On failure the tests held are left in place, and the error mentions the created test if one
    // was pending.
    if (list->Err) {
      m.err = pending_id.empty() ? *list->Err
                                 : createdTestRefreshError(m.err, pending_name, list->Err->text());
      return std::pair{std::move(m), Cmd()};
    }
    // The load worked but the test just created is not in it. That is reported as an error, and
    // the new list is still taken over below.
    if (!pending_id.empty() && testItemIndexByID(list->Tests, pending_id) == -1) {
      m.err = createdTestRefreshError(m.err, pending_name, "");
    }
    // The tests must be replaced before filtering, because the filtered rows are copies of them.
    m.tests = list->Tests;
    applyFilter(m.testList, m.tests);
    const auto& visible = visibleTests(m.testList, m.tests);
    // Needed when no filter is set, since applyFilter then leaves the cursor alone: at 11 after a
    // reload to nine tests, it moves to 8.
    if (visible.empty()) {
      m.testList.cursor = 0;
    } else if (m.testList.cursor >= static_cast<int64_t>(visible.size())) {
      m.testList.cursor = static_cast<int64_t>(visible.size()) - 1;
    }
    Cmd cmd = m.client ? fetchRecentRunsCmd(m.client, m.tests, 5) : Cmd();
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* tags = std::any_cast<FilterTagsMsg>(&msg)) {
    hubModel m = model;
    // A failed load keeps the tags from before and leaves the hub's error as it is. The apps below
    // are treated the same way.
    if (!tags->Err) m.testScreens.filterTags = tags->Tags;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* apps = std::any_cast<FilterAppsMsg>(&msg)) {
    hubModel m = model;
    if (!apps->Err) m.testScreens.filterApps = apps->Apps;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* deleted = std::any_cast<TestDeletedMsg>(&msg)) {
    hubModel m = model;
    m.loading = false;
    m.testScreens.testListConfirmDelete = false;
    m.testScreens.testListDeleteTarget.reset();
    // One field carries either the error or the warning of a successful delete, and the flag on
    // the next line picks its colour. An empty text shows nothing.
    m.testScreens.testDeleteStatus = deleted->Err ? deleted->Err->text() : deleted->Warning;
    m.testScreens.testDeleteStatusError = deleted->Err.has_value();
    // Raised only when a reload follows, that is, on success with a client. Otherwise it would
    // linger and shield the status from some later, unrelated load.
    m.testScreens.testDeleteStatusKeep = !deleted->Err && m.client != nullptr;
    if (deleted->Err) {
      m.err = deleted->Err;
      return std::pair{std::move(m), Cmd()};
    }
    // The delete may finish while a test's detail is open. Its view goes back to the list, and the
    // detail it held is dropped.
    if (m.currentView == viewTestDetail) {
      m.currentView = viewTestList;
      m.testScreens.selectedTestDetail.reset();
      m.testScreens.openTestID.clear();
    }
    m.err.reset();
    if (!m.client) return std::pair{std::move(m), Cmd()};
    return std::pair{std::move(m), fetchTestsCmd(m.services, m.client)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
