// The hub's run history of one test: its state, messages, commands, keys and
// drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/executions.h"
#include "base/error.h"
#include "base/time.h"
#include "platform/term/runtime.h"
#include "tui/layout.h"

namespace tamso::platform::term {
struct KeyMsg;
}  // namespace tamso::platform::term

namespace tamso::api {
struct Families;
}  // namespace tamso::api

namespace tamso::tui {

struct hubModel;
struct HubServices;

struct TestHistoryMsg {
  std::vector<api::CLIEnhancedHistoryItem> Runs;
  std::optional<base::Error> Err;
  // How many runs the service has; the list holds the newest of them.
  int64_t Total = 0;
};
struct ReportJSONActionMsg {
  std::string TaskID;
  std::string Command;
  std::optional<base::Error> Err;
};
struct ReportCommandActionMsg {
  std::string Command;
  std::optional<base::Error> Err;
};

struct WorkflowHistoryMsg {
  std::vector<api::CLIWorkflowStatusResponse> Runs;
  std::optional<base::Error> Err;
  int64_t Total = 0;
};

struct runHistoryState {
  std::string selectedTestID;
  std::string selectedTestName;
  std::vector<api::CLIEnhancedHistoryItem> testRuns;
  int64_t testRunsTotal = 0;  // the service's count of the test's runs
  int64_t testRunCursor = 0;
  // The view esc returns to; 0 means the test detail.
  int reportReturnView = 0;
  bool reportLoading = false;
  std::string reportJSONStatus;
  bool reportJSONError = false;
  bool reportJSONPending = false;
  bool reportJSONCommand = false;
  // Why the last history fetch failed; shown in place of the list.
  std::string historyError;

  // A workflow's run history.
  std::string selectedWorkflowID;
  std::string selectedWorkflowName;
  std::vector<api::CLIWorkflowStatusResponse> workflowRuns;
  int64_t workflowRunsTotal = 0;
  int64_t workflowRunCursor = 0;
};

// The runs a history fetches: the newest of them.
inline constexpr int kHistoryRunsShown = 20;

// Under a history that holds fewer runs than the service has, how many
// there are and the command that lists them all; empty otherwise.
std::string moreRunsLine(const hubModel& model, int64_t shown, int64_t total,
                         std::string_view family, std::string_view id);

// A history load's answer: loading ends; an error is kept for the empty
// list. Whether the answer's runs replace the list.
bool historyArrived(runHistoryState& h, const std::optional<base::Error>& err);

platform::term::Cmd fetchWorkflowHistoryCmd(std::shared_ptr<const api::Families> client,
                                            std::string workflowID);
// The workflow history's answer; nothing when msg is not it.
std::optional<std::pair<hubModel, platform::term::Cmd>> updateWorkflowRunsMessage(
    const hubModel& model, const platform::term::Msg& msg);
// Opens the history of a workflow from its detail.
std::pair<hubModel, platform::term::Cmd> openWorkflowRuns(const hubModel& model,
                                                          std::string workflowID,
                                                          std::string workflowName);
std::string selectedWorkflowRunReportURL(const hubModel& model);
std::pair<hubModel, platform::term::Cmd> handleWorkflowRunsKey(const hubModel& model,
                                                               const platform::term::KeyMsg& key);
// The width both run histories draw at.
int runHistoryWidth(const hubModel& model);

// What both run histories draw above their footer: the banner with the
// subject's name, the run count, then the loading line, "No runs found" with
// the fetch's error, or the window of rows around the cursor. row draws the
// run at an index after its marker.
std::string renderRunHistoryRuns(
    const hubModel& model, std::string_view name, int64_t count, int64_t cursor, int w,
    const std::function<std::string(size_t index, base::Time now)>& row);

std::string renderWorkflowRuns(const hubModel& model);

platform::term::Cmd fetchTestHistoryCmd(std::shared_ptr<const api::Families> client,
                                        std::string testID);
platform::term::Cmd fetchTestRunReportJSONCmd(std::shared_ptr<const HubServices> services,
                                              std::shared_ptr<const api::Families> client,
                                              std::string taskID, bool devMode);
platform::term::Cmd copyTestRunReportCommandCmd(std::shared_ptr<const HubServices> services,
                                                std::string command);
// "<name> test report <task> --json" (" --dev" in dev mode); "" for no task.
std::string testRunReportJSONCommand(const HubServices& services, std::string_view taskID,
                                     bool devMode);

// Opens the history of a test from its detail.
std::pair<hubModel, platform::term::Cmd> openTestRuns(const hubModel& model, std::string testID,
                                                      std::string testName);
std::string selectedTestRunTaskID(const hubModel& model);
// The report command of the selected run; "" when no run is selected.
std::string selectedTestRunJSONCommand(const hubModel& model);
std::string selectedTestRunReportURL(const hubModel& model);
std::pair<hubModel, platform::term::Cmd> handleTestRunsKey(const hubModel& model,
                                                           const platform::term::KeyMsg& key);
std::string renderTestRuns(const hubModel& model);
// The results of the test history's commands (its load, the report JSON
// and report command copies); nothing when msg is none of them.
std::optional<std::pair<hubModel, platform::term::Cmd>> updateTestRunsMessage(
    const hubModel& model, const platform::term::Msg& msg);

}  // namespace tamso::tui
