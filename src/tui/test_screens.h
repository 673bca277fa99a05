// The state and messages of the hub's test list and test detail screens: the
// filter pickers, the delete prompts, the detail shown with its sync actions
// and the rename overlay.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/apps.h"
#include "api/tests.h"
#include "base/error.h"
#include "base/time.h"
#include "platform/term/runtime.h"
#include "platform/term/text_input.h"

namespace tamso::config {
struct LocalTest;
}  // namespace tamso::config

namespace tamso::platform::term {
struct KeyMsg;
}  // namespace tamso::platform::term

namespace tamso::tui {

struct hubModel;

struct TestItem;

struct TagItem {
  std::string ID;
  std::string Name;
  std::string Color;
  std::string Description;
  int64_t TestCount = 0;
};

// One test as the detail screen shows it.
struct TestDetail {
  std::string ID;
  std::string Name;
  std::string Platform;
  std::string SyncStatus;
  std::string SyncVersion;
  std::string LastRunStatus;
  base::Time LastRunTime;
  std::string LastRunDuration;
  std::string LastRunTaskID;
  std::vector<TagItem> Tags;
  int64_t EnvVarCount = 0;
};

struct TestDetailMsg {
  std::shared_ptr<const TestDetail> Detail;
  std::optional<base::Error> Err;
};

struct TestSyncActionMsg {
  std::string Action;
  // The test the action ran for.
  std::string TestID;
  std::string Result;
  std::optional<base::Error> Err;
  // Err is a conflict with the service's version or the file's own edits.
  bool Conflict = false;
};

struct TestRenamedMsg {
  std::string OldName;
  std::string NewName;
  std::string ID;
  std::string Summary;
  std::optional<base::Error> Err;
  // The test the rename ran for, also on failure.
  std::string ForID;
};

struct TestDeletedMsg {
  std::string Name;
  std::string ID;
  bool RemoteDeleted = false;
  bool LocalDeleted = false;
  std::string Warning;
  std::optional<base::Error> Err;
};

struct FilterTagsMsg {
  std::vector<api::CLITagResponse> Tags;
  std::optional<base::Error> Err;
};

struct FilterAppsMsg {
  std::vector<api::App> Apps;
  std::optional<base::Error> Err;
};

struct testDetailAction {
  std::string_view Key;
  std::string_view Desc;
};
// The detail's nine actions in menu order.
const std::vector<testDetailAction>& testDetailActions();

// State of the test list and test detail screens, held by the hub model.
struct testScreensState {
  // Filter lists offered by the pickers, and their cursors.
  std::vector<api::CLITagResponse> filterTags;
  std::vector<api::App> filterApps;
  int64_t filterTagCursor = 0;
  int64_t filterAppCursor = 0;

  // The list's delete prompt.
  bool testListConfirmDelete = false;
  std::shared_ptr<const TestItem> testListDeleteTarget;
  // The outcome of the last deletion when it went wrong or left something
  // behind. It stays through the reload the deletion starts (Keep) and goes
  // with the next test list after that.
  std::string testDeleteStatus;
  bool testDeleteStatusError = false;
  bool testDeleteStatusKeep = false;

  // The detail.
  std::shared_ptr<const TestDetail> selectedTestDetail;
  // The test the detail was opened for; a detail of another test that
  // arrives late is dropped.
  std::string openTestID;
  bool testDetailLoading = false;
  int64_t testDetailCursor = 0;
  bool testDetailConfirmDelete = false;
  std::string testSyncResult;
  // Why the last push or pull of the open test failed; the sync row shows it
  // until one succeeds, whatever status a later check reads.
  std::string testSyncFailure;
  // Tests whose push, pull or rename is running; a second one is refused.
  std::set<std::string> busyTests;

  // The rename overlay.
  bool testRenameActive = false;
  bool testRenameConfirm = false;
  bool testRenameLoading = false;
  platform::term::TextInput testRenameInput;
  std::string testRenameTargetName;
  std::string testRenamePreview;
  std::string testRenameError;
};

// Closes and clears the rename overlay.
void resetTestRenameState(testScreensState& ts);

// The coloured one-character mark of a sync-state word.
std::string syncStatusIcon(std::string_view status);
// The style name's colour of a sync-state word, applied to text.
std::string syncStatusText(std::string_view status);

// Why a name cannot be given to a resource of this kind; none when it can.
std::optional<base::Error> validateTUIResourceName(std::string_view name, std::string_view kind);
std::string buildTestRenamePreview(std::string_view oldName, std::string_view newName);

std::pair<std::string, bool> chooseAliasForTestRenameTUI(
    const std::map<std::string, std::string>& testAliases, const std::string& oldNameOrID,
    const std::string& remoteName, const std::string& testID);
std::pair<std::string, bool> chooseLocalFileForTestRenameTUI(
    const std::map<std::string, config::LocalTest>& localTests, const std::string& aliasToRename,
    const std::string& oldNameOrID, const std::string& remoteName, const std::string& testID);
std::vector<std::string> aliasesForRemoteIDTUI(
    const std::map<std::string, std::string>& testAliases, const std::string& testID);
std::vector<std::string> localAliasesForRemoteIDTUI(
    const std::map<std::string, config::LocalTest>& localTests, const std::string& testID);

// The keys and drawing of the test list (with its tag and app filter
// pickers) and of the test detail (with its rename overlay).
using testScreenResult = std::pair<hubModel, platform::term::Cmd>;
testScreenResult handleTestListKey(const hubModel& model, const platform::term::KeyMsg& key);
testScreenResult handleTagPickerKey(const hubModel& model, const platform::term::KeyMsg& key);
testScreenResult handleAppPickerKey(const hubModel& model, const platform::term::KeyMsg& key);
testScreenResult handleTestDetailKey(const hubModel& model, const platform::term::KeyMsg& key);
testScreenResult executeTestDetailActionByIndex(const hubModel& model, int64_t index);
testScreenResult executeTestDetailActionByKey(const hubModel& model, std::string_view key);
testScreenResult handleTestRenameKey(const hubModel& model, const platform::term::KeyMsg& key);
// The results of the screens' commands; nothing when msg is none of them:
// the list's (the tests, the filters' tags and apps, a test deleted) and the
// detail's (the detail, a sync action, a rename).
std::optional<testScreenResult> updateTestListMessage(const hubModel& model,
                                                      const platform::term::Msg& msg);
std::optional<testScreenResult> updateTestDetailMessage(const hubModel& model,
                                                        const platform::term::Msg& msg);
std::string renderTestList(const hubModel& model);
std::string renderFilterBadges(const hubModel& model);
std::string renderTagPicker(const hubModel& model);
std::string renderAppPicker(const hubModel& model);
std::string renderTestDetail(const hubModel& model);
std::string renderTestRenameOverlay(const hubModel& model, int inner_w);

}  // namespace tamso::tui
