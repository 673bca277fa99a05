// The state of the workflow screens (list, detail, run, settings, test sync)
// and the messages of their loads and actions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/apps.h"
#include "api/executions.h"
#include "api/workflows.h"
#include "base/chan.h"
#include "base/error.h"
#include "base/time.h"
#include "platform/term/runtime.h"
#include "platform/term/text_input.h"

namespace tamso::tui {

struct TestItem;

struct WorkflowItem {
  std::string ID;
  std::string Name;
  int64_t TestCount = 0;
  std::vector<std::string> TestNames;
  std::vector<api::WorkflowInfoTestItem> TestInfo;
  // Empty when the workflow never ran.
  std::string LastRunStatus;
  base::Time LastRunTime;
};

// One message of the workflow test sync (a WorkflowSyncProgressMsg or the
// closing WorkflowSyncMsg), from its producer to the hub.
struct workflowSyncItem {
  platform::term::Msg Msg;
};
using workflowSyncQueue = base::Chan<workflowSyncItem>;

struct workflowsState {
  int64_t wfCursor = 0;
  bool wfListLoading = false;
  bool wfFilterMode = false;
  platform::term::TextInput wfFilterInput;
  std::vector<WorkflowItem> wfItems;
  // The failure of the last list load; none after one that succeeded.
  std::optional<base::Error> wfListErr;

  // The workflow whose detail is shown, set when a screen opens it (before
  // its detail or settings load); a detail or settings loaded for another
  // workflow, or arriving once the workflow screens are left, is dropped.
  std::string selectedWfID;
  std::optional<WorkflowItem> selectedWfDetail;
  bool wfDetailLoading = false;
  int64_t wfDetailCursor = 0;
  // The failure of the last detail load; none after one that succeeded.
  std::optional<base::Error> wfDetailErr;
  bool wfConfirmDelete = false;

  // The creation wizard: 0 name, 1 tests, 2 confirmation.
  int wfCreateStep = 0;
  platform::term::TextInput wfCreateNameInput;
  int64_t wfCreateTestCursor = 0;
  // Test id to whether it is selected.
  std::optional<std::map<std::string, bool>> wfCreateSelectedTests;
  bool wfCreateTestFilterMode = false;
  platform::term::TextInput wfCreateTestFilterInput;
  // "", "Android" or "iOS".
  std::string wfCreateTestPlatformFilter;

  // The run on show; progress of another run is dropped.
  std::string wfExecTaskID;
  std::optional<api::CLIWorkflowStatusResponse> wfExecStatus;
  bool wfExecDone = false;
  base::Time wfExecStartTime;
  // The screen esc returns to once the run has ended (0: the detail).
  int wfExecReturnView = 0;
  // Why the last cancel request failed ("" when it did not).
  std::string wfExecCancelErr;

  bool wfSettingsLoading = false;
  std::optional<api::Workflow> wfSettingsWorkflow;
  std::vector<TestItem> wfSettingsAllTests;
  std::vector<api::App> wfSettingsApps;
  // The failures of the last load: of the workflow itself, of the
  // organisation's test list and of its app list (none after a load that
  // succeeded); "R" loads again (only the two lists once the workflow is in).
  std::optional<base::Error> wfSettingsLoadErr;
  std::optional<base::Error> wfSettingsTestsErr;
  std::optional<base::Error> wfSettingsAppsErr;
  bool wfSettingsListsLoading = false;
  std::set<std::string> wfSettingsTestToggle;
  int64_t wfSettingsSection = 0;
  int64_t wfSettingsCursor = 0;
  bool wfSettingsDirty = false;
  bool wfSettingsEditing = false;
  std::vector<api::App> wfSettingsAppMatches;
  int64_t wfSettingsAppCursor = 0;
  // The field being edited ("ios_app", "android_app", "latitude",
  // "longitude", "parallelism" or "max_retries") and its editor.
  std::string wfSettingsEditField;
  platform::term::TextInput wfSettingsInput;
  // The workflow whose settings the fields hold ("" until they have loaded);
  // keys are refused until it is the selected workflow.
  std::string wfSettingsLoadedID;
  // A save: the workflow it writes, its request chains still running, and
  // the errors of the chains that failed (shown once both have answered).
  std::string wfSettingsSaveID;
  bool wfSettingsSavingTests = false;
  bool wfSettingsSavingOverrides = false;
  std::vector<std::string> wfSettingsSaveErrs;

  bool wfSyncLoading = false;
  bool wfSyncDone = false;
  std::shared_ptr<workflowSyncQueue> wfSyncCh;
  std::string wfSyncProgress;
  std::vector<std::string> wfSyncResults;
  std::string wfSyncSummary;
};

struct WorkflowBrowseListMsg {
  std::vector<WorkflowItem> Workflows;
  std::optional<base::Error> Err;
};
struct WorkflowDetailMsg {
  // The workflow the detail was loaded for.
  std::string WorkflowID;
  std::optional<WorkflowItem> Workflow;
  std::optional<base::Error> Err;
};
struct WorkflowCreatedMsg {
  std::string ID;
  std::string Name;
  std::optional<base::Error> Err;
};
struct WorkflowDeletedMsg {
  std::optional<base::Error> Err;
};
struct WorkflowExecStartedMsg {
  std::string TaskID;
  std::optional<base::Error> Err;
};
struct WorkflowExecProgressMsg {
  // The run the status was polled for.
  std::string TaskID;
  std::optional<api::CLIWorkflowStatusResponse> Status;
  std::optional<base::Error> Err;
};
struct WorkflowExecDoneMsg {
  std::string TaskID;
  std::optional<api::CLIWorkflowStatusResponse> Status;
  std::string ReportURL;
  std::optional<base::Error> Err;
};
struct WorkflowCancelledMsg {
  std::optional<base::Error> Err;
};
struct WorkflowSettingsMsg {
  // The workflow the settings were loaded for.
  std::string WorkflowID;
  std::optional<api::Workflow> Workflow;
  std::vector<TestItem> AllTests;
  std::vector<api::App> AllApps;
  // The workflow could not be loaded.
  std::optional<base::Error> Err;
  // The test list, or the app list, could not be loaded.
  std::optional<base::Error> TestsErr;
  std::optional<base::Error> AppsErr;
  // A load of the two lists alone, for a workflow already loaded.
  bool ListsOnly = false;
};
struct WorkflowSettingsSavedMsg {
  std::optional<base::Error> Err;
  // The workflow saved, and which of the save's two request chains answers:
  // the test list, or the build, location and run overrides.
  std::string WorkflowID;
  bool Overrides = false;
};
struct WorkflowSyncProgressMsg {
  std::string TestName;
  std::string Status;
  int64_t Current = 0;
  int64_t Total = 0;
};
struct WorkflowSyncMsg {
  int64_t Synced = 0;
  int64_t Conflicts = 0;
  int64_t Errors = 0;
  int64_t Total = 0;
  std::optional<base::Error> Err;
};

}  // namespace tamso::tui
