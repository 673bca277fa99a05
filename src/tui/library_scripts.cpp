// The library's Scripts tab: the organisation's scripts listed, shown with a
// preview of their code, renamed or re-described, and deleted.
#include <fmt/format.h>

#include "base/text.h"
#include "base/text_cut.h"
#include "platform/term/width.h"
#include "tui/layout.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;
using platform::term::TextInput;

namespace {

// Code of 15 lines shows the first 12 and then "… 3 more lines".
constexpr int kScriptPreviewLines = 12;

// Sets both inputs on each call, so at most one has the focus whatever held it before. Field 0 is
// the name, 1 the description, and another value such as -1 blurs both. It leaves scriptEditField
// alone; callers keep the two in step.
void scriptFocus(libraryState& lib, int field) {
  if (field == 0) {
    lib.scriptEditNameInput.Focus();
  } else {
    lib.scriptEditNameInput.Blur();
  }
  if (field == 1) {
    lib.scriptEditDescInput.Focus();
  } else {
    lib.scriptEditDescInput.Blur();
  }
}

// A code line cut to fit the content width in bytes.
std::string scriptPreviewLine(std::string_view line, int inner_w) {
  std::string clean = ui::StripToOneLine(line);
  // Handled apart because the cut below would otherwise be asked to keep a negative number of
  // bytes, for example -1 at width 0.
  if (inner_w < 1) return clean.empty() ? clean : "…";
  return platform::term::Cut(clean, inner_w, inner_w - 1, "…", platform::term::Measure::kBytes);
}

// Splits at each newline and keeps empty pieces: "a\nb\n" gives "a", "b" and "", and empty code
// gives one empty line. The views point into the code, which must outlive them.
std::vector<std::string_view> scriptCodeLines(std::string_view code) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t end = code.find('\n', start);
    if (end == std::string_view::npos) {
      // After a final newline, start equals the code's size; substr allows that and returns an
      // empty view.
      lines.push_back(code.substr(start));
      return lines;
    }
    lines.push_back(code.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// Works on a copy of the model, so script may refer to a row or the selection inside the model
// passed in. It stores the script as selected, which gives the later save its id even when editing
// starts from the list.
hubModel libraryScriptsBeginEdit(const hubModel& model, const ScriptItem& script) {
  hubModel m = model;
  libraryState& lib = m.library;
  lib.selectedScript = script;
  m.library.libraryModeValue = libModeEdit;
  lib.scriptEditField = 0;
  lib.scriptErr.clear();
  lib.scriptEditNameInput.SetValue(script.Name);
  lib.scriptEditDescInput.SetValue(script.Description);
  scriptFocus(lib, 0);
  return m;
}

// Esc, tab and enter are taken first; other keys go to the focused input, so letters that are
// commands elsewhere are typed as text here.
hubResult handleLibraryScriptsEditKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  hubModel m = model;
  libraryState& lib = m.library;
  if (name == "esc") {
    // Esc shows the detail even when the edit began on a list row, which works because beginning
    // an edit sets the selected script.
    m.library.libraryModeValue = libModeDetail;
    scriptFocus(lib, -1);
    return {std::move(m), Cmd()};
  }
  if (name == "tab") {
    lib.scriptEditField = (lib.scriptEditField + 1) % 2;
    scriptFocus(lib, lib.scriptEditField);
    return {std::move(m), Cmd()};
  }
  if (name == "enter") {
    // While a call is running, a second enter is ignored, so one edit cannot start two saves at
    // once.
    if (!lib.selectedScript || !m.client || lib.scriptsLoading) return {model, Cmd()};
    std::string new_name(base::text::TrimSpace(lib.scriptEditNameInput.Value()));
    // The name is trimmed and must not be blank: "  a " is saved as "a", and spaces alone do
    // nothing. The description goes out as typed.
    if (new_name.empty()) return {model, Cmd()};
    // The mode stays on edit until the result arrives, so a failed save still has the typed text
    // in its inputs.
    lib.scriptsLoading = true;
    lib.scriptErr.clear();
    Cmd cmd = updateScriptMetaCmd(m.client, lib.selectedScript->ID, std::move(new_name),
                                  lib.scriptEditDescInput.Value());
    return {std::move(m), std::move(cmd)};
  }
  // The reference points into the copy, so Update must run before m is moved into the result.
  TextInput& input = lib.scriptEditField == 1 ? lib.scriptEditDescInput : lib.scriptEditNameInput;
  Cmd cmd = input.Update(term_msg(key));
  return {std::move(m), std::move(cmd)};
}

hubResult handleLibraryScriptsKey(const hubModel& m, const KeyMsg& key) {
  std::string name = key.key.String();
  const libraryState& lib = m.library;
  switch (m.library.libraryModeValue) {
    case libModeEdit:
      return handleLibraryScriptsEditKey(m, key);
    case libModeDetail: {
      if (name == "q" || name == "ctrl+c") return {m, platform::term::Quit()};
      hubModel next = m;
      if (name == "d") {
        next.library.libraryModeValue = libModeDelete;
      } else if (name == "e" && lib.selectedScript) {
        return {libraryScriptsBeginEdit(m, *lib.selectedScript), Cmd()};
      } else if (name == "esc") {
        next.library.libraryModeValue = libModeList;
      }
      return {std::move(next), Cmd()};
    }
    case libModeDelete: {
      // Other keys leave the question standing, so a stray key neither deletes nor cancels.
      if (name != "y" && name != "n" && name != "esc") return {m, Cmd()};
      hubModel next = m;
      // Each answer leads to the list, also when the question was asked from the detail. The
      // selected script is kept until the delete's result clears it.
      next.library.libraryModeValue = libModeList;
      if (name != "y" || !lib.selectedScript || !m.client) return {std::move(next), Cmd()};
      next.library.scriptsLoading = true;
      next.library.scriptErr.clear();
      Cmd cmd = deleteScriptCmd(next.client, lib.selectedScript->ID);
      return {std::move(next), std::move(cmd)};
    }
    default:
      break;
  }
  // Reached in list mode only. The frame's keys come first, so a key it handles never gets to the
  // row commands below.
  if (auto nav = handleLibraryTabNav(m, key)) return std::move(*nav);
  int64_t count = static_cast<int64_t>(lib.scriptItems.size());
  // Guards the row lookups below: with an empty list, cursor 0 is not less than count 0, so enter,
  // e and d do nothing.
  bool on_row = lib.scriptCursor >= 0 && lib.scriptCursor < count;
  hubModel next = m;
  if (name == "j" || name == "down") {
    // The signed count matters: for an empty list count - 1 is -1 and the cursor stays, where an
    // unsigned size would wrap to a huge number.
    if (next.library.scriptCursor < count - 1) ++next.library.scriptCursor;
  } else if (name == "k" || name == "up") {
    if (next.library.scriptCursor > 0) --next.library.scriptCursor;
  } else if (name == "enter" && on_row && m.client) {
    next.library.scriptsLoading = true;
    Cmd cmd = fetchScriptDetailCmd(next.client,
                                   lib.scriptItems[static_cast<size_t>(lib.scriptCursor)].ID);
    return {std::move(next), std::move(cmd)};
  } else if (name == "e" && on_row) {
    return {libraryScriptsBeginEdit(m, lib.scriptItems[static_cast<size_t>(lib.scriptCursor)]),
            Cmd()};
  } else if (name == "d" && on_row) {
    // The script is copied rather than remembered by row, so the question and the delete keep
    // their target even if the list or cursor changes.
    next.library.selectedScript = lib.scriptItems[static_cast<size_t>(lib.scriptCursor)];
    next.library.libraryModeValue = libModeDelete;
    next.library.scriptErr.clear();
  }
  return {std::move(next), Cmd()};
}

std::string renderLibraryScriptsBody(int inner_w, const hubModel& m) {
  const auto& s = styles();
  const libraryState& lib = m.library;
  // Tested before the modes, so a running call replaces the form, the question or the detail with
  // the loading line. A mode that lacks its selected script falls through to the list.
  if (lib.scriptsLoading) return libraryLoadingLine(m);
  if (m.library.libraryModeValue == libModeEdit && lib.selectedScript) {
    std::string out = s.sectionStyle.Render("  Edit script metadata") + "\n\n";
    // Both forms of each label take 15 cells, so the inputs stay aligned when the focus moves.
    out += lib.scriptEditField == 0 ? "  " + s.selectedStyle.Render("Name:       ") + " "
                                    : std::string("  Name:        ");
    out += lib.scriptEditNameInput.View() + "\n";
    out += lib.scriptEditField == 1 ? "  " + s.selectedStyle.Render("Description:") + " "
                                    : std::string("  Description: ");
    out += lib.scriptEditDescInput.View() + "\n\n";
    out += "  " + s.dimStyle.Render("tab: switch field  enter: save  esc: cancel") + "\n";
    out += libraryErrorLine(lib.scriptErr, m.width);
    return out;
  }
  if (m.library.libraryModeValue == libModeDelete && lib.selectedScript) {
    return "  " +
           s.errorStyle.Render("Delete script \"" + ui::StripToOneLine(lib.selectedScript->Name) +
                               "\"? (y/n)") +
           "\n";
  }
  if (m.library.libraryModeValue == libModeDetail && lib.selectedScript) {
    const ScriptItem& script = *lib.selectedScript;
    std::string out = "  " + s.normalStyle.Render(ui::StripToOneLine(script.Name)) + "  " +
                      s.dimStyle.Render(ui::StripToOneLine(script.Runtime)) + "\n";
    std::string description = ui::StripToOneLine(script.Description);
    if (!description.empty()) out += "  " + s.dimStyle.Render(description) + "\n";
    out += libraryErrorLine(lib.scriptErr, m.width);
    out += "\n" + s.sectionStyle.Render("  CODE PREVIEW") + "\n";
    std::vector<std::string_view> lines = scriptCodeLines(script.Code);
    size_t shown = std::min(lines.size(), static_cast<size_t>(kScriptPreviewLines));
    for (size_t i = 0; i < shown; ++i)
      out += "  " + s.dimStyle.Render(scriptPreviewLine(lines[i], inner_w)) + "\n";
    if (lines.size() > shown) {
      out += "  " + s.dimStyle.Render(fmt::format("… {} more lines", lines.size() - shown)) + "\n";
    }
    out += "\n  " + renderLibraryCLIHint(libTabScripts) + "\n";
    return out;
  }
  std::string out =
      librarySection("  Scripts" + listCount(lib.scriptListErr, lib.scriptItems.size(),
                                             fmt::format("  {}", lib.scriptItems.size()))) +
      "\n";
  out += libraryErrorLine(lib.scriptErr, m.width);
  std::string empty = "  " + s.dimStyle.Render("No scripts found") + "\n" + "  " +
                      renderLibraryCLIHint(libTabScripts) + "\n";
  std::string rows;
  if (lib.scriptItems.empty()) {
    return out + listBody(lib.scriptListErr, rows, empty, "4", failureWindow(m.width));
  }
  int64_t count = static_cast<int64_t>(lib.scriptItems.size());
  // Shows at most 12 rows with the cursor about in the middle: with 30 scripts and the cursor at
  // 10, first is 4 and the rows run from 4 to 15.
  int64_t first = libraryWindowStart(lib.scriptCursor, count, 12, 6);
  int64_t last = std::min<int64_t>(count, first + 12);
  for (int64_t i = first; i < last; ++i) {
    const ScriptItem& item = lib.scriptItems[static_cast<size_t>(i)];
    std::string row = "  ";
    row += i == lib.scriptCursor ? s.selectedStyle.Render("▸ ") : "  ";
    row += s.normalStyle.Render(padCells(ui::StripToOneLine(item.Name), 22));
    row += "  " + s.dimStyle.Render(padCells(ui::StripToOneLine(item.Runtime), 10));
    std::string description = ui::StripToOneLine(item.Description);
    if (!description.empty()) row += "   " + s.dimStyle.Render(libraryShorten(description, 24));
    rows += row + "\n";
  }
  rows += "\n  " + renderLibraryCLIHint(libTabScripts) + "\n";
  return out + listBody(lib.scriptListErr, rows, empty, "4", failureWindow(m.width));
}

// Takes the four script results and returns nullopt for other messages, so the caller can offer
// them elsewhere. Each branch first clears the loading flag, since its call has ended either way.
std::optional<hubResult> updateScriptMessage(const hubModel& model, const term_msg& msg) {
  if (const auto* list = std::any_cast<ScriptListMsg>(&msg)) {
    hubModel m = model;
    m.library.scriptsLoading = false;
    m.library.scriptListErr = loadFailure("failed to load scripts", list->Err);
    // After a failed load the earlier rows and cursor stay. After a good one, cursor 4 with only 4
    // fresh rows goes back to 0.
    if (!list->Err) {
      libraryTakeList(m.library.scriptItems, m.library.scriptCursor, list->Scripts);
    }
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* detail = std::any_cast<ScriptDetailMsg>(&msg)) {
    hubModel m = model;
    m.library.scriptsLoading = false;
    // A failed load leaves the mode and the selection as they were.
    if (detail->Err || !detail->Script) return hubResult{std::move(m), Cmd()};
    m.library.selectedScript = detail->Script;
    m.library.libraryModeValue = libModeDetail;
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* updated = std::any_cast<ScriptUpdatedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.scriptsLoading = false;
    if (updated->Err) {
      lib.scriptErr = libraryErrorText(*updated->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.scriptErr.clear();
    // Esc still works during a save, so the user may have left the form by now. The mode is
    // changed only if this tab's form is still open.
    if (m.library.libraryTabValue == libTabScripts && m.library.libraryModeValue == libModeEdit) {
      m.library.libraryModeValue = libModeDetail;
      lib.scriptEditNameInput.Blur();
      lib.scriptEditDescInput.Blur();
    }
    // The reload gets the flag inside m by reference and can turn it on again, so it must follow
    // the clearing above and precede the move of m.
    Cmd cmd = libraryReload(m, lib.scriptsLoading, fetchScriptsCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  if (const auto* deleted = std::any_cast<ScriptDeletedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.scriptsLoading = false;
    // The selection is dropped whether or not the delete succeeded; on failure the error appears
    // above the list, whose rows are unchanged.
    lib.selectedScript.reset();
    m.library.libraryModeValue = libModeList;
    if (deleted->Err) {
      lib.scriptErr = libraryErrorText(*deleted->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.scriptErr.clear();
    Cmd cmd = libraryReload(m, lib.scriptsLoading, fetchScriptsCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
