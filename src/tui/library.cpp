// The library browser's frame: tab order and strip, the per-tab routing of
// keys, bodies, fetches and result messages, the footer and command hints.
#include <fmt/format.h>

#include <algorithm>

#include "base/json/value.h"
#include "base/text.h"
#include "base/text_cut.h"
#include "platform/term/width.h"
#include "tui/key_help.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;
using platform::term::TextInput;

namespace {

// Frames the library browser and routes what reaches it: the tab on show decides which handler
// gets a key, which body is drawn and which list is fetched. Handlers take the model by const
// reference and return a changed copy with a command, so a state change and its request travel
// together. The loading flags in the library state link the parts: they go up when a request is
// made, and spinner ticks are answered while one of them is up. Result messages are offered to the
// tabs' updaters in turn before a tick is considered.
constexpr int kLibraryTabCount = 5;
// The tabs in their order on the strip and for cycling.
constexpr libraryTab libraryTabOrder[kLibraryTabCount] = {
    libTabModules, libTabLaunchVars, libTabVariables, libTabScripts, libTabFiles};

// The views point at string literals, so they outlive the call; an unknown tab gives an empty
// label.
std::string_view libraryTabLabel(int tab) {
  switch (tab) {
    case libTabModules:
      return "Modules";
    case libTabLaunchVars:
      return "Launch Vars";
    case libTabVariables:
      return "Variables";
    case libTabScripts:
      return "Scripts";
    case libTabFiles:
      return "Files";
    default:
      return "";
  }
}

// The position of a tab in the order; a value not in it counts as 0.
int libraryTabPosition(int tab) {
  for (int i = 0; i < kLibraryTabCount; ++i) {
    if (libraryTabOrder[i] == tab) return i;
  }
  return 0;
}

TextInput libraryInput(std::string placeholder, int limit) {
  TextInput input;
  input.placeholder = std::move(placeholder);
  input.char_limit = limit;
  return input;
}

}  // namespace

std::string libraryErrorText(const base::Error& err) {
  return failureText(err);
}

// Raises the flag and builds the fetch in one step. Without a client the flag is left alone, since
// no result would come to lower it. The flag must be a field of the model the caller returns, or
// the change is lost with the copy.
Cmd libraryReload(hubModel& m, bool& loading, Cmd (*fetch)(hubClientPtr)) {
  if (!m.client) return Cmd();
  loading = true;
  return fetch(m.client);
}

// The limits go by kind of field: 128 for names and keys, 256 for descriptions and 1024 for
// values.
libraryState newLibraryState() {
  libraryState s;
  s.launchVarKeyInput = libraryInput("LAUNCH_ARG_KEY", 128);
  s.launchVarValueInput = libraryInput("value...", 1024);
  s.launchVarDescriptionInput = libraryInput("description...", 256);
  s.varNameInput = libraryInput("VARIABLE_NAME", 128);
  s.varValueInput = libraryInput("value...", 1024);
  s.scriptEditNameInput = libraryInput("script name...", 128);
  s.scriptEditDescInput = libraryInput("description...", 256);
  s.fileEditDescInput = libraryInput("description...", 256);
  return s;
}

// Looks at all five tabs, not just the one on show, so a load begun on one tab keeps the spinner
// going after a switch to another. Saves and deletes that raise the same flags count too.
bool libraryLoading(const hubModel& m) {
  const libraryState& lib = m.library;
  return m.library.moduleLoading || lib.launchVarsLoading || lib.varsLoading ||
         lib.scriptsLoading || lib.filesLoading;
}

// Adds the first spinner tick to a result that starts a load. It compares the flags before and
// after the key: varsLoading going from false to true with a fetch command gives a batch of fetch
// and tick, while a flag that was already up adds nothing.
hubResult libraryWithSpinner(const hubModel& before, hubResult result) {
  const hubModel& after = result.first;
  const libraryState &was = before.library, &now = after.library;
  bool started =
      (after.library.moduleLoading && !before.library.moduleLoading) ||
      (now.launchVarsLoading && !was.launchVarsLoading) || (now.varsLoading && !was.varsLoading) ||
      (now.scriptsLoading && !was.scriptsLoading) || (now.filesLoading && !was.filesLoading);
  // An empty command means no request goes out, so the result passes through without a tick.
  if (!started || !result.second) return result;
  Cmd tick = after.spinner.Tick();
  result.second = platform::term::Batch({std::move(result.second), std::move(tick)});
  return result;
}

// Hands the key to the tab's own handler, with the unchanged model kept as the "before" side of
// the spinner comparison. The tab handlers deal with their modes first and turn to
// handleLibraryTabNav from the list.
hubResult handleLibraryKey(const hubModel& m, const KeyMsg& key) {
  switch (m.library.libraryTabValue) {
    case libTabModules:
      return libraryWithSpinner(m, handleLibraryModulesKey(m, key));
    case libTabLaunchVars:
      return libraryWithSpinner(m, handleLibraryLaunchVarsKey(m, key));
    case libTabVariables:
      return libraryWithSpinner(m, handleLibraryVariablesKey(m, key));
    case libTabScripts:
      return libraryWithSpinner(m, handleLibraryScriptsKey(m, key));
    case libTabFiles:
      return libraryWithSpinner(m, handleLibraryFilesKey(m, key));
    default:
      return {m, Cmd()};
  }
}

// Switching also reloads: the new tab's flag goes up and its last action error is cleared, while
// its items and cursor stay until the result arrives. Choosing the tab already on show therefore
// works as a refresh. The mode is shared by the tabs, so it must return to the list, or an open
// form's mode would carry over to the next tab.
hubResult librarySwitchTab(const hubModel& model, int tab) {
  hubModel m = model;
  m.library.libraryTabValue = static_cast<libraryTab>(tab);
  m.library.libraryModeValue = libModeList;
  libraryState& lib = m.library;
  switch (tab) {
    case libTabModules:
      m.library.moduleLoading = true;
      lib.moduleErr.clear();
      break;
    case libTabLaunchVars:
      lib.launchVarsLoading = true;
      lib.launchVarErr.clear();
      break;
    case libTabVariables:
      lib.varsLoading = true;
      lib.varErr.clear();
      break;
    case libTabScripts:
      lib.scriptsLoading = true;
      lib.scriptErr.clear();
      break;
    case libTabFiles:
      lib.filesLoading = true;
      lib.fileErr.clear();
      break;
    default:
      break;
  }
  // The fetch picks its request from libraryTabValue, so the new tab has to be stored before this
  // call, and the call has to come before the model is moved out.
  Cmd cmd = libraryFetchCurrentTab(m);
  return {std::move(m), std::move(cmd)};
}

// Returns nothing for a key that is not navigation, which leaves it to the calling tab. Call it
// after the edit mode has been dealt with: otherwise a "3" typed into a description would switch
// tabs.
std::optional<hubResult> handleLibraryTabNav(const hubModel& m, const KeyMsg& key) {
  std::string name = key.key.String();
  // The digit is the position shown on the strip plus one: "4" gives index 3, Scripts. The upper
  // digit is written out by hand and has to change with kLibraryTabCount, as it guards the array
  // index.
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '5') {
    return librarySwitchTab(m, libraryTabOrder[name[0] - '1']);
  }
  int position = libraryTabPosition(m.library.libraryTabValue);
  if (name == "tab" || name == "right" || name == "L") {
    // Wraps at the end: from position 4, (4 + 1) % 5 is 0.
    return librarySwitchTab(m, libraryTabOrder[(position + 1) % kLibraryTabCount]);
  }
  if (name == "shift+tab" || name == "left" || name == "H") {
    // The count is added before the remainder because -1 % 5 is -1 in C++. From position 0 this
    // gives (0 + 5 - 1) % 5 = 4, the last tab.
    return librarySwitchTab(m,
                            libraryTabOrder[(position + kLibraryTabCount - 1) % kLibraryTabCount]);
  }
  if (name == "esc") {
    hubModel next = m;
    next.currentView = viewDashboard;
    return hubResult{std::move(next), Cmd()};
  }
  if (name == "q" || name == "ctrl+c") return hubResult{m, platform::term::Quit()};
  return std::nullopt;
}

// Builds the request but leaves the loading flag to the caller, unlike libraryReload.
Cmd libraryFetchCurrentTab(const hubModel& m) {
  if (!m.client) return Cmd();
  switch (m.library.libraryTabValue) {
    case libTabModules:
      return fetchModulesCmd(m.client);
    case libTabLaunchVars:
      return fetchLaunchVarsCmd(m.client);
    case libTabVariables:
      return fetchVariablesCmd(m.client);
    case libTabScripts:
      return fetchScriptsCmd(m.client);
    case libTabFiles:
      return fetchFilesCmd(m.client);
    default:
      return Cmd();
  }
}

// The number in front of each label is the digit key that opens the tab. Brackets around the
// active label and spaces around the others take the same width, so the strip does not shift when
// the tab changes.
std::string renderLibraryTabStrip(int active) {
  const auto& s = styles();
  std::vector<std::string> pieces;
  for (int position = 0; position < kLibraryTabCount; ++position) {
    libraryTab tab = libraryTabOrder[position];
    std::string text = fmt::format("{} {}", position + 1, libraryTabLabel(tab));
    pieces.push_back(tab == active ? s.selectedStyle.Render("[" + text + "]")
                                   : s.dimStyle.Render(" " + text + " "));
  }
  return "  " + base::text::Join(pieces, "  ");
}

// The mode decides before the tab, since the keys of a detail, edit or delete screen are hinted
// alike for every tab. List mode falls through to the hints by tab.
std::string renderLibraryFooter(const hubModel& m) {
  switch (m.library.libraryModeValue) {
    case libModeDetail:
      return keyHelp({{"↑/↓", "scroll"}, {"d", "delete"}, {"esc", "back"}}, m.width);
    case libModeEdit:
      return keyHelp({{"enter", "save"}, {"esc", "cancel"}}, m.width);
    case libModeDelete:
      return keyHelp({{"y", "confirm"}, {"n", "cancel"}}, m.width);
    default:
      break;
  }
  switch (m.library.libraryTabValue) {
    case libTabModules:
      return keyHelp({{"tab", "next"}, {"enter", "detail"}, {"esc", "back"}}, m.width);
    case libTabLaunchVars:
    case libTabVariables:
      return keyHelp(
          {{"tab", "next"}, {"n", "new"}, {"e", "edit"}, {"d", "delete"}, {"esc", "back"}},
          m.width);
    case libTabScripts:
    case libTabFiles:
      return keyHelp(
          {{"tab", "next"}, {"enter", "detail"}, {"e", "edit"}, {"d", "delete"}, {"esc", "back"}},
          m.width);
    default:
      return keyHelp({}, m.width);
  }
}

std::string renderLibraryCLIHint(int tab) {
  std::string_view text;
  switch (tab) {
    case libTabModules:
      text = "Create/edit modules: tamso module create <name> --from-file blocks.yaml";
      break;
    case libTabLaunchVars:
      text = "Or via CLI: tamso global launch-var list";
      break;
    case libTabVariables:
      text = "Or via CLI: tamso global var set NAME=VALUE";
      break;
    case libTabScripts:
      text =
          "Create/edit script code: tamso script create <name> --runtime python --file script.py";
      break;
    case libTabFiles:
      text = "Upload/download files: tamso file upload <path> | tamso file download <name>";
      break;
    default:
      return "";
  }
  return styles().dimStyle.Render(text);
}

// Puts the frame together from top to bottom: banner, tab strip, rule, the tab's body, rule and
// footer.
std::string renderLibrary(const hubModel& m) {
  const auto& s = styles();
  int w = innerW(m.width);
  // Keeps the rule's width from going below zero when the inner width does.
  int rule = std::max(w, 0);
  std::string out = s.headerBannerStyle.Width(rule).Render(s.titleStyle.Render("TAMSO") + "  " +
                                                           s.dimStyle.Render("Library")) +
                    "\n";
  out += renderLibraryTabStrip(m.library.libraryTabValue) + "\n";
  out += "  " + separator(rule) + "\n";
  switch (m.library.libraryTabValue) {
    case libTabModules:
      out += renderLibraryModulesBody(m, w);
      break;
    case libTabLaunchVars:
      out += renderLibraryLaunchVarsBody(m, w);
      break;
    case libTabVariables:
      out += renderLibraryVariablesBody(m, w);
      break;
    case libTabScripts:
      out += renderLibraryScriptsBody(w, m);
      break;
    case libTabFiles:
      out += renderLibraryFilesBody(w, m);
      break;
    default:
      break;
  }
  // The file and launch variable bodies end with a line break, so the break at the start here
  // leaves one blank line above the rule.
  out += "\n  " + separator(rule) + "\n";
  out += renderLibraryFooter(m);
  return out;
}

std::string libraryLoadingLine(const hubModel& m, std::string_view text) {
  return "  " + m.spinner.View() + std::string(text) + "\n";
}

// The limit counts bytes, not cells, so text with multi-byte characters is cut after fewer
// characters than plain ASCII. Callers that need a column pad the result afterwards.
std::string libraryShorten(std::string_view s, size_t limit) {
  // Zero is handled apart because limit - 1 would otherwise pass -1 to Cut.
  if (limit == 0) return s.empty() ? "" : "…";
  return platform::term::Cut(s, static_cast<int>(limit), static_cast<int>(limit) - 1, "…",
                             platform::term::Measure::kBytes);
}

// Finds the first row to draw so that the cursor stays in view with up to lead rows above it. With
// 20 items, 12 rows and a lead of 6, cursor 3 gives 0, cursor 10 gives 4 and cursor 19 gives 13,
// pulled back to 8 so that the last page is full. The lead must be smaller than rows, or the
// cursor can fall below the window.
int64_t libraryWindowStart(int64_t cursor, int64_t count, int64_t rows, int64_t lead) {
  if (count <= rows) return 0;
  int64_t first = std::max<int64_t>(cursor - lead, 0);
  // Cannot turn negative, as count is greater than rows by now.
  if (first + rows > count) first = count - rows;
  return first;
}

std::string librarySection(std::string_view title) {
  return styles().sectionStyle.Render(title);
}

std::string libraryErrorLine(std::string_view err, int64_t width) {
  return errorLines(err, failureWindow(width));
}

// Each updater returns nothing for a message that is not its own, so the first one that answers
// ends the search.
std::optional<hubResult> updateLibraryMessage(const hubModel& model, const term_msg& msg) {
  if (auto handled = updateLaunchVarMessage(model, msg)) return handled;
  if (auto handled = updateVariableMessage(model, msg)) return handled;
  if (auto handled = updateScriptMessage(model, msg)) return handled;
  if (auto handled = updateFileMessage(model, msg)) return handled;
  // The pointer form of any_cast gives null on another type instead of throwing. A tick that comes
  // when no load is running is left unhandled, so no further tick is asked for here.
  if (!std::any_cast<platform::term::SpinnerTickMsg>(&msg) || !libraryLoading(model)) {
    return std::nullopt;
  }
  hubModel m = model;
  // Update works on the copy's spinner, so that copy has to be the model returned.
  Cmd next = m.spinner.Update(msg);
  return hubResult{std::move(m), std::move(next)};
}

}  // namespace tamso::tui
