// The library browser's records, result messages and state: modules (with
// their own list and detail screens), launch variables, global variables,
// scripts and organisation files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/forward.h"
#include "platform/term/text_input.h"

namespace tamso::tui {

enum libraryTab : int {
  libTabModules = 0,
  libTabLaunchVars = 1,
  libTabVariables = 2,
  libTabScripts = 3,
  libTabFiles = 4,
};
enum libraryMode : int { libModeList = 0, libModeDetail = 1, libModeEdit = 2, libModeDelete = 3 };

struct ModuleItem {
  std::string ID;
  std::string Name;
  std::string Description;
  int64_t BlockCount = 0;
  // The top-level blocks as decoded; empty in list entries.
  std::shared_ptr<const std::vector<base::json::Value>> Blocks;
};

struct LaunchVarItem {
  std::string ID;
  std::string Key;
  std::string Value;
  bool IsSecret = false;
  std::string Description;
  int64_t AttachedTestCount = 0;
};

struct VariableItem {
  std::string ID;
  std::string Name;
  std::string Value;
  bool IsSecret = false;
};

struct ScriptItem {
  std::string ID;
  std::string Name;
  std::string Runtime;
  std::string Description;
  std::string Code;
};

struct FileItem {
  std::string ID;
  std::string Filename;
  int64_t FileSize = 0;
  std::string ContentType;
  std::string Description;
};

struct ModuleListMsg {
  std::vector<ModuleItem> Modules;
  std::optional<base::Error> Err;
};
struct ModuleDetailMsg {
  std::optional<ModuleItem> Module;
  std::optional<base::Error> Err;
};
struct ModuleDeletedMsg {
  std::optional<base::Error> Err;
};
struct LaunchVarListMsg {
  std::vector<LaunchVarItem> LaunchVars;
  std::optional<base::Error> Err;
};
struct LaunchVarSavedMsg {
  std::optional<base::Error> Err;
};
struct LaunchVarDeletedMsg {
  std::optional<base::Error> Err;
};
struct VariableListMsg {
  std::vector<VariableItem> Variables;
  std::optional<base::Error> Err;
};
struct VariableSavedMsg {
  std::optional<base::Error> Err;
};
struct VariableDeletedMsg {
  std::optional<base::Error> Err;
};
struct ScriptListMsg {
  std::vector<ScriptItem> Scripts;
  std::optional<base::Error> Err;
};
struct ScriptDetailMsg {
  std::optional<ScriptItem> Script;
  std::optional<base::Error> Err;
};
struct ScriptUpdatedMsg {
  std::optional<base::Error> Err;
};
struct ScriptDeletedMsg {
  std::optional<base::Error> Err;
};
struct FileListMsg {
  std::vector<FileItem> Files;
  std::optional<base::Error> Err;
};
struct FileUpdatedMsg {
  std::optional<base::Error> Err;
};
struct FileDeletedMsg {
  std::optional<base::Error> Err;
};

class moduleTreeCache;
std::shared_ptr<moduleTreeCache> newModuleTreeCache();

// The state of the library's five tabs and of the two module screens.
struct libraryState {
  libraryTab libraryTabValue = libTabModules;
  // The mode shared by the tabs and the module screens.
  libraryMode libraryModeValue = libModeList;
  int64_t moduleCursor = 0;
  bool moduleLoading = false;

  // Modules.
  std::vector<ModuleItem> moduleItems;
  std::optional<ModuleItem> selectedModule;
  int64_t moduleDetailScroll = 0;
  bool moduleConfirmDelete = false;
  // The error of the last failed module load or delete ("" when none).
  std::string moduleErr;
  // The failure of the last load of each tab's list; none after one that
  // succeeded.
  std::optional<base::Error> moduleListErr;
  std::optional<base::Error> launchVarListErr;
  std::optional<base::Error> varListErr;
  std::optional<base::Error> scriptListErr;
  std::optional<base::Error> fileListErr;
  // The rendered trees of the module on show; copies of the state share it.
  std::shared_ptr<moduleTreeCache> moduleTrees = newModuleTreeCache();

  // Launch variables (the list also serves the start-device overlay).
  std::vector<LaunchVarItem> launchVarItems;
  int64_t launchVarCursor = 0;
  bool launchVarsLoading = false;
  std::optional<LaunchVarItem> selectedLaunchVar;
  bool launchVarIsCreating = false;
  bool launchVarIsSecret = false;
  int launchVarEditField = 0;
  platform::term::TextInput launchVarKeyInput;
  platform::term::TextInput launchVarValueInput;
  platform::term::TextInput launchVarDescriptionInput;
  // The error of the last failed save or delete ("" when none).
  std::string launchVarErr;

  // Global variables.
  std::vector<VariableItem> varItems;
  int64_t varCursor = 0;
  bool varsLoading = false;
  std::optional<VariableItem> selectedVar;
  bool varIsCreating = false;
  bool varIsSecret = false;
  int varEditField = 0;
  platform::term::TextInput varNameInput;
  platform::term::TextInput varValueInput;
  std::string varErr;

  // Scripts.
  std::vector<ScriptItem> scriptItems;
  int64_t scriptCursor = 0;
  bool scriptsLoading = false;
  std::optional<ScriptItem> selectedScript;
  int scriptEditField = 0;
  platform::term::TextInput scriptEditNameInput;
  platform::term::TextInput scriptEditDescInput;
  std::string scriptErr;

  // Organisation files.
  std::vector<FileItem> fileItems;
  int64_t fileCursor = 0;
  bool filesLoading = false;
  std::optional<FileItem> selectedFile;
  platform::term::TextInput fileEditDescInput;
  std::string fileErr;
};

// The state with its text inputs' placeholders and limits set.
libraryState newLibraryState();

}  // namespace tamso::tui
