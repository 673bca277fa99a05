// The library browser (view 24) with its five tabs, the module list and
// module detail screens (views 19 and 20), their background commands and
// the handlers of their result messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/hub.h"

namespace tamso::tui {

using hubResult = std::pair<hubModel, Cmd>;

// --- Frame ---
hubResult handleLibraryKey(const hubModel& m, const platform::term::KeyMsg& key);
// The frame's own keys; nothing when the key is not one of them.
std::optional<hubResult> handleLibraryTabNav(const hubModel& m, const platform::term::KeyMsg& key);
// Shows the tab: mode list, its loading flag on, its fetch.
hubResult librarySwitchTab(const hubModel& m, int tab);
Cmd libraryFetchCurrentTab(const hubModel& m);
std::string renderLibrary(const hubModel& m);
std::string renderLibraryTabStrip(int active);
// The key help of the tab and mode shown.
std::string renderLibraryFooter(const hubModel& m);
std::string renderLibraryCLIHint(int tab);
// The result messages of the library's tabs (launch variables, variables,
// scripts, files) and the spinner's ticks while a library call runs,
// whatever view is shown.
std::optional<hubResult> updateLibraryMessage(const hubModel& m, const term_msg& msg);
// Whether a call of the library is under way (the spinner turns meanwhile).
bool libraryLoading(const hubModel& m);
// The result, with the spinner's ticks added when it starts a library call.
hubResult libraryWithSpinner(const hubModel& before, hubResult result);

// Shared pieces of the tab bodies.
std::string libraryLoadingLine(const hubModel& m, std::string_view text = " Loading...");
// Over limit bytes: the longest start of whole characters within limit - 1
// bytes and "…".
std::string libraryShorten(std::string_view s, size_t limit);
// The first row of a window of `rows` rows that keeps the cursor `lead`
// rows from its top where it can.
int64_t libraryWindowStart(int64_t cursor, int64_t count, int64_t rows, int64_t lead);
// A section title with its one line of top margin.
std::string librarySection(std::string_view title);
// The error lines of a failed save, edit or delete ("" when none), wrapped at
// the edge of a window `width` cells wide (the terminal's; 0 while unknown).
std::string libraryErrorLine(std::string_view err, int64_t width);
// The text of a failed load, save or delete.
std::string libraryErrorText(const base::Error& err);
// A reload after a save or a delete: the loading flag and the fetch, when a
// client exists.
Cmd libraryReload(hubModel& m, bool& loading, Cmd (*fetch)(std::shared_ptr<const api::Families>));
// A fresh list; a cursor past its end goes back to the first row.
template <typename Item>
void libraryTakeList(std::vector<Item>& items, int64_t& cursor, const std::vector<Item>& fresh) {
  items = fresh;
  if (cursor >= static_cast<int64_t>(items.size())) cursor = 0;
}

// --- Modules tab and module screens ---
hubResult handleLibraryModulesKey(const hubModel& m, const platform::term::KeyMsg& key);
std::string renderLibraryModulesBody(const hubModel& m, int inner_w);
hubResult handleModuleListKey(const hubModel& m, const platform::term::KeyMsg& key);
hubResult handleModuleDetailKey(const hubModel& m, const platform::term::KeyMsg& key);
std::string renderModuleList(const hubModel& m);
std::string renderModuleDetail(const hubModel& m);
int64_t moduleDetailMaxScroll(const hubModel& m);
// The module list's load; the module detail's load and delete.
std::optional<hubResult> updateModuleListMessage(const hubModel& m, const term_msg& msg);
std::optional<hubResult> updateModuleDetailMessage(const hubModel& m, const term_msg& msg);

// --- Launch variables tab ---
inline constexpr std::string_view librarySecretMask = "********";
hubResult handleLibraryLaunchVarsKey(const hubModel& m, const platform::term::KeyMsg& key);
hubModel libraryLaunchVarsBeginEdit(const hubModel& m, const std::optional<LaunchVarItem>& item);
hubResult handleLibraryLaunchVarsEditKey(const hubModel& m, const platform::term::KeyMsg& key);
std::string renderLibraryLaunchVarsBody(const hubModel& m, int inner_w);
std::optional<hubResult> updateLaunchVarMessage(const hubModel& m, const term_msg& msg);

// --- Global variables tab ---
hubResult handleLibraryVariablesKey(const hubModel& m, const platform::term::KeyMsg& key);
hubModel libraryVariablesBeginEdit(const hubModel& m, const std::optional<VariableItem>& item);
hubResult handleLibraryVariablesEditKey(const hubModel& m, const platform::term::KeyMsg& key);
std::string renderLibraryVariablesBody(const hubModel& m, int inner_w);
std::optional<hubResult> updateVariableMessage(const hubModel& m, const term_msg& msg);

// --- Scripts tab ---
hubResult handleLibraryScriptsKey(const hubModel& m, const platform::term::KeyMsg& key);
hubModel libraryScriptsBeginEdit(const hubModel& m, const ScriptItem& script);
hubResult handleLibraryScriptsEditKey(const hubModel& m, const platform::term::KeyMsg& key);
std::string renderLibraryScriptsBody(int inner_w, const hubModel& m);
std::optional<hubResult> updateScriptMessage(const hubModel& m, const term_msg& msg);

// --- Files tab ---
hubResult handleLibraryFilesKey(const hubModel& m, const platform::term::KeyMsg& key);
std::string renderLibraryFilesBody(int inner_w, const hubModel& m);
// Sizes in multiples of 1,024: "%d B", "%.1f KB", "%.1f MB", "%.1f GB".
std::string formatLibraryFileSize(int64_t size);
std::optional<hubResult> updateFileMessage(const hubModel& m, const term_msg& msg);

// --- Background commands (10-second limits, one message each) ---
using hubClientPtr = std::shared_ptr<const api::Families>;
Cmd fetchModulesCmd(hubClientPtr client);
Cmd fetchModuleDetailCmd(hubClientPtr client, std::string id);
Cmd deleteModuleCmd(hubClientPtr client, std::string id);
Cmd fetchLaunchVarsCmd(hubClientPtr client);
// An empty id creates; an absent value is left out of an update.
Cmd saveLaunchVarCmd(hubClientPtr client, std::string id, std::string key,
                     std::optional<std::string> value, std::string description, bool secret);
Cmd deleteLaunchVarCmd(hubClientPtr client, std::string id);
Cmd fetchVariablesCmd(hubClientPtr client);
Cmd saveVariableCmd(hubClientPtr client, std::string id, std::string name,
                    std::optional<std::string> value, bool secret);
Cmd deleteVariableCmd(hubClientPtr client, std::string id);
Cmd fetchScriptsCmd(hubClientPtr client);
Cmd fetchScriptDetailCmd(hubClientPtr client, std::string id);
Cmd updateScriptMetaCmd(hubClientPtr client, std::string id, std::string name,
                        std::string description);
Cmd deleteScriptCmd(hubClientPtr client, std::string id);
Cmd fetchFilesCmd(hubClientPtr client);
Cmd updateFileDescCmd(std::string description, hubClientPtr client, std::string id);
Cmd deleteFileCmd(hubClientPtr client, std::string id);

}  // namespace tamso::tui
