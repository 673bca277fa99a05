// The library browser's frame: tab order and strip, the per-tab routing of
// keys, bodies and fetches, the footer and command hints, and the handlers
// of the library's result messages.
#include <fmt/format.h>

#include <algorithm>

#include "base/json/value.h"
#include "base/text.h"
#include "base/text_cut.h"
#include "tui/library_screens.h"
#include "tui/styles.h"

namespace tamso::tui {

using platform::term::KeyMsg;
using platform::term::TextInput;

namespace {

constexpr int kLibraryTabCount = 5;
// The tabs in their order on the strip and for cycling.
constexpr libraryTab libraryTabOrder[kLibraryTabCount] = {
    libTabModules, libTabLaunchVars, libTabVariables, libTabScripts, libTabFiles};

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

std::string libraryHints(
    std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
  std::vector<std::string> parts;
  for (const auto& [key, desc] : keys)
    parts.push_back(helpKeyRender(key, desc));
  return base::text::Join(parts, "  ");
}

// The service's answer nests deeper than the JSON reader goes.
bool tooDeepToRead(const base::Error& err) {
  const auto* syntax = base::As<base::json::SyntaxError>(err);
  return syntax != nullptr && syntax->message.ends_with("exceeded max depth");
}

std::string libraryErrorText(const base::Error& err) {
  return err.text();
}

// A reload after a save or a delete: the loading flag and the fetch, when a
// client exists.
Cmd libraryReload(hubModel& m, bool& loading, Cmd (*fetch)(hubClientPtr)) {
  if (!m.client) return Cmd();
  loading = true;
  return fetch(m.client);
}

template <typename Item>
void libraryTakeList(std::vector<Item>& items, int64_t& cursor, const std::vector<Item>& fresh) {
  items = fresh;
  if (cursor >= static_cast<int64_t>(items.size())) cursor = 0;
}

}  // namespace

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

bool libraryLoading(const hubModel& m) {
  const libraryState& lib = m.library;
  return m.library.moduleLoading || lib.launchVarsLoading || lib.varsLoading ||
         lib.scriptsLoading || lib.filesLoading;
}

hubResult libraryWithSpinner(const hubModel& before, hubResult result) {
  const hubModel& after = result.first;
  const libraryState &was = before.library, &now = after.library;
  bool started =
      (after.library.moduleLoading && !before.library.moduleLoading) ||
      (now.launchVarsLoading && !was.launchVarsLoading) || (now.varsLoading && !was.varsLoading) ||
      (now.scriptsLoading && !was.scriptsLoading) || (now.filesLoading && !was.filesLoading);
  if (!started || !result.second) return result;
  Cmd tick = after.spinner.Tick();
  result.second = platform::term::Batch({std::move(result.second), std::move(tick)});
  return result;
}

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
  Cmd cmd = libraryFetchCurrentTab(m);
  return {std::move(m), std::move(cmd)};
}

std::optional<hubResult> handleLibraryTabNav(const hubModel& m, const KeyMsg& key) {
  std::string name = key.key.String();
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '5') {
    return librarySwitchTab(m, libraryTabOrder[name[0] - '1']);
  }
  int position = libraryTabPosition(m.library.libraryTabValue);
  if (name == "tab" || name == "right" || name == "L") {
    return librarySwitchTab(m, libraryTabOrder[(position + 1) % kLibraryTabCount]);
  }
  if (name == "shift+tab" || name == "left" || name == "H") {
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

std::string renderLibraryFooter(const hubModel& m) {
  switch (m.library.libraryModeValue) {
    case libModeDetail:
      return libraryHints({{"↑/↓", "scroll"}, {"d", "delete"}, {"esc", "back"}});
    case libModeEdit:
      return libraryHints({{"enter", "save"}, {"esc", "cancel"}});
    case libModeDelete:
      return libraryHints({{"y", "confirm"}, {"n", "cancel"}});
    default:
      break;
  }
  switch (m.library.libraryTabValue) {
    case libTabModules:
      return libraryHints({{"tab", "next"}, {"enter", "detail"}, {"esc", "back"}});
    case libTabLaunchVars:
    case libTabVariables:
      return libraryHints(
          {{"tab", "next"}, {"n", "new"}, {"e", "edit"}, {"d", "delete"}, {"esc", "back"}});
    case libTabScripts:
    case libTabFiles:
      return libraryHints(
          {{"tab", "next"}, {"enter", "detail"}, {"e", "edit"}, {"d", "delete"}, {"esc", "back"}});
    default:
      return "";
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

std::string renderLibrary(const hubModel& m) {
  const auto& s = styles();
  int w = innerW(m.width);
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
  out += "\n  " + separator(rule) + "\n";
  out += "  " + renderLibraryFooter(m) + "\n";
  return out;
}

std::string libraryLoadingLine(const hubModel& m, std::string_view text) {
  return "  " + m.spinner.View() + std::string(text) + "\n";
}

std::string libraryShorten(std::string_view s, size_t limit) {
  if (s.size() <= limit) return std::string(s);
  if (limit == 0) return "…";
  return std::string(base::text::PrefixBytes(s, limit - 1)) + "…";
}

int64_t libraryWindowStart(int64_t cursor, int64_t count, int64_t rows, int64_t lead) {
  if (count <= rows) return 0;
  int64_t first = std::max<int64_t>(cursor - lead, 0);
  if (first + rows > count) first = count - rows;
  return first;
}

std::string librarySection(std::string_view title) {
  return styles().sectionStyle.Render(title);
}

std::string libraryErrorLine(std::string_view err) {
  if (err.empty()) return "";
  return "  " + styles().errorStyle.Render(cleanServiceText(err)) + "\n";
}

std::optional<hubResult> updateLibraryMessage(const hubModel& model, const term_msg& msg) {
  if (const auto* list = std::any_cast<ModuleListMsg>(&msg)) {
    hubModel m = model;
    m.library.moduleLoading = false;
    if (!list->Err) m.library.moduleItems = list->Modules;
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* detail = std::any_cast<ModuleDetailMsg>(&msg)) {
    hubModel m = model;
    m.library.moduleLoading = false;
    if (detail->Err && tooDeepToRead(*detail->Err)) {
      m.library.moduleErr =
          fmt::format("This module's blocks are nested too deeply to show (more than {} levels).",
                      base::json::kMaxDepth);
    }
    if (detail->Err || !detail->Module) return hubResult{std::move(m), Cmd()};
    m.library.selectedModule = detail->Module;
    m.library.moduleDetailScroll = 0;
    m.library.moduleErr.clear();
    if (m.currentView == viewLibrary) {
      m.library.libraryModeValue = libModeDetail;
    } else {
      m.currentView = viewModuleDetail;
    }
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* deleted = std::any_cast<ModuleDeletedMsg>(&msg)) {
    hubModel m = model;
    m.library.moduleLoading = false;
    if (deleted->Err) {
      m.library.moduleErr = libraryErrorText(*deleted->Err);
      return hubResult{std::move(m), Cmd()};
    }
    m.library.moduleErr.clear();
    m.library.selectedModule.reset();
    m.library.moduleDetailScroll = 0;
    if (m.currentView == viewLibrary) {
      m.library.libraryModeValue = libModeList;
    } else {
      m.currentView = viewModuleList;
    }
    Cmd cmd = libraryReload(m, m.library.moduleLoading, fetchModulesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }

  if (const auto* list = std::any_cast<LaunchVarListMsg>(&msg)) {
    hubModel m = model;
    m.library.launchVarsLoading = false;
    // The start-device overlay lists the same variables.
    m.devicesView.deviceStartLaunchVarsLoading = false;
    if (!list->Err) {
      libraryTakeList(m.library.launchVarItems, m.library.launchVarCursor, list->LaunchVars);
      if (m.devicesView.deviceStartLaunchVarCursor >=
          static_cast<int64_t>(m.library.launchVarItems.size())) {
        m.devicesView.deviceStartLaunchVarCursor = 0;
      }
    }
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* saved = std::any_cast<LaunchVarSavedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.launchVarsLoading = false;
    // A failed save keeps the form and its texts, with the error.
    if (saved->Err) {
      lib.launchVarErr = libraryErrorText(*saved->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.launchVarErr.clear();
    if (m.library.libraryTabValue == libTabLaunchVars &&
        m.library.libraryModeValue == libModeEdit) {
      m.library.libraryModeValue = libModeList;
      lib.launchVarKeyInput.Blur();
      lib.launchVarValueInput.Blur();
      lib.launchVarDescriptionInput.Blur();
    }
    Cmd cmd = libraryReload(m, lib.launchVarsLoading, fetchLaunchVarsCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  if (const auto* deleted = std::any_cast<LaunchVarDeletedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.launchVarsLoading = false;
    lib.selectedLaunchVar.reset();
    m.library.libraryModeValue = libModeList;
    if (deleted->Err) {
      lib.launchVarErr = libraryErrorText(*deleted->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.launchVarErr.clear();
    Cmd cmd = libraryReload(m, lib.launchVarsLoading, fetchLaunchVarsCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }

  if (const auto* list = std::any_cast<VariableListMsg>(&msg)) {
    hubModel m = model;
    m.library.varsLoading = false;
    if (!list->Err) libraryTakeList(m.library.varItems, m.library.varCursor, list->Variables);
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* saved = std::any_cast<VariableSavedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.varsLoading = false;
    if (saved->Err) {
      lib.varErr = libraryErrorText(*saved->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.varErr.clear();
    if (m.library.libraryTabValue == libTabVariables && m.library.libraryModeValue == libModeEdit) {
      m.library.libraryModeValue = libModeList;
      lib.varNameInput.Blur();
      lib.varValueInput.Blur();
    }
    Cmd cmd = libraryReload(m, lib.varsLoading, fetchVariablesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  if (const auto* deleted = std::any_cast<VariableDeletedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.varsLoading = false;
    lib.selectedVar.reset();
    m.library.libraryModeValue = libModeList;
    if (deleted->Err) {
      lib.varErr = libraryErrorText(*deleted->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.varErr.clear();
    Cmd cmd = libraryReload(m, lib.varsLoading, fetchVariablesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }

  if (const auto* list = std::any_cast<ScriptListMsg>(&msg)) {
    hubModel m = model;
    m.library.scriptsLoading = false;
    if (!list->Err) {
      libraryTakeList(m.library.scriptItems, m.library.scriptCursor, list->Scripts);
    }
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* detail = std::any_cast<ScriptDetailMsg>(&msg)) {
    hubModel m = model;
    m.library.scriptsLoading = false;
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
    if (m.library.libraryTabValue == libTabScripts && m.library.libraryModeValue == libModeEdit) {
      m.library.libraryModeValue = libModeDetail;
      lib.scriptEditNameInput.Blur();
      lib.scriptEditDescInput.Blur();
    }
    Cmd cmd = libraryReload(m, lib.scriptsLoading, fetchScriptsCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  if (const auto* deleted = std::any_cast<ScriptDeletedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.scriptsLoading = false;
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

  if (const auto* list = std::any_cast<FileListMsg>(&msg)) {
    hubModel m = model;
    m.library.filesLoading = false;
    if (!list->Err) libraryTakeList(m.library.fileItems, m.library.fileCursor, list->Files);
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* updated = std::any_cast<FileUpdatedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.filesLoading = false;
    if (updated->Err) {
      lib.fileErr = libraryErrorText(*updated->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.fileErr.clear();
    if (m.library.libraryTabValue == libTabFiles && m.library.libraryModeValue == libModeEdit) {
      m.library.libraryModeValue = libModeDetail;
      lib.fileEditDescInput.Blur();
    }
    Cmd cmd = libraryReload(m, lib.filesLoading, fetchFilesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  if (const auto* deleted = std::any_cast<FileDeletedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.filesLoading = false;
    lib.selectedFile.reset();
    m.library.libraryModeValue = libModeList;
    if (deleted->Err) {
      lib.fileErr = libraryErrorText(*deleted->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.fileErr.clear();
    Cmd cmd = libraryReload(m, lib.filesLoading, fetchFilesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
