// The workflow list (view 14), workflow detail (view 15) and run monitor
// (view 17): their keys, rendering and actions, and the test sync that the
// detail starts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/hub.h"

namespace tamso::config {
struct LocalTest;
}  // namespace tamso::config
namespace tamso::sync {
class Resolver;
}  // namespace tamso::sync

namespace tamso::tui {

struct workflowDetailAction {
  std::string_view Key;
  std::string_view Desc;
};
// The six actions of the detail, in their numbered order.
const std::vector<workflowDetailAction>& workflowDetailActions();
// The place of the action whose key is `key`.
std::optional<int> workflowDetailActionIndexByKey(std::string_view key);

// The rows of the list that pass the search text (name, then last-run
// status, case-insensitive).
std::vector<WorkflowItem> filteredWorkflowItems(const hubModel& m);

std::pair<hubModel, Cmd> handleWorkflowListKey(const hubModel& m,
                                               const platform::term::KeyMsg& key);
std::pair<hubModel, Cmd> handleWorkflowDetailKey(const hubModel& m,
                                                 const platform::term::KeyMsg& key);
std::pair<hubModel, Cmd> executeWorkflowDetailActionByIndex(const hubModel& m, int index);
std::pair<hubModel, Cmd> executeWorkflowDetailActionByKey(const hubModel& m, std::string_view key);
std::pair<hubModel, Cmd> handleWorkflowExecKey(const hubModel& m,
                                               const platform::term::KeyMsg& key);

std::string renderWorkflowList(const hubModel& m);
std::string renderWorkflowDetail(const hubModel& m);
std::string renderWorkflowExecution(const hubModel& m);
// The results of the list's load (and the spinner's ticks while workflow
// work runs), of the detail's load, delete and test sync, and of a run's
// start, polls and cancel; nothing when msg is none of them.
std::optional<std::pair<hubModel, Cmd>> updateWorkflowListMessage(const hubModel& m,
                                                                  const term_msg& msg);
std::optional<std::pair<hubModel, Cmd>> updateWorkflowDetailMessage(const hubModel& m,
                                                                    const term_msg& msg);
std::optional<std::pair<hubModel, Cmd>> updateWorkflowExecMessage(const hubModel& m,
                                                                  const term_msg& msg);
// Loads the list again (its loading flag on) when a client exists.
Cmd reloadWorkflowList(hubModel& m);

// The creation wizard (view 16).
std::vector<TestItem> filteredCreateTests(const hubModel& m);
std::pair<hubModel, Cmd> handleWorkflowCreateKey(const hubModel& m,
                                                 const platform::term::KeyMsg& key);
std::string renderWorkflowCreate(const hubModel& m);
std::optional<std::pair<hubModel, Cmd>> updateWorkflowCreateMessage(const hubModel& m,
                                                                    const term_msg& msg);
Cmd createWorkflowAPICmd(std::shared_ptr<const api::Families> client, std::string name,
                         std::vector<std::string> testIDs);

// Whole seconds as "45s", "1m5s", "1h0m3s" (halves round away from zero).
std::string formatWorkflowElapsed(base::Duration d);
// Whether a run status ends a run.
bool isFinalWorkflowStatus(std::string_view status);

// The workflow screens' service actions (one message each).
Cmd deleteWorkflowCmd(std::shared_ptr<const api::Families> client, std::string workflowID);
Cmd executeWorkflowCmd(std::shared_ptr<const api::Families> client, std::string workflowID);
Cmd cancelWorkflowCmd(std::shared_ptr<const api::Families> client, std::string taskID);

// Starts the test sync of a workflow when the returned command runs: the
// queue its messages come through and the command that starts it and
// waits for the first one.
std::pair<std::shared_ptr<workflowSyncQueue>, Cmd> syncWorkflowTestsCmd(
    std::shared_ptr<const HubServices> services, std::shared_ptr<const api::Families> client,
    std::string workflowID);
// The sync's progress and its end; nothing when msg is neither.
std::optional<std::pair<hubModel, Cmd>> updateWorkflowSyncMessage(const hubModel& m,
                                                                  const term_msg& msg);
// Pulls a linked test into its local file or imports it as a new one; the
// outcome line ("pulled v3", "imported", "conflict (resolve via CLI)",
// "error: ...").
std::string syncOneWorkflowTest(const base::Context& ctx, sync::Resolver& resolver,
                                const std::map<std::string, config::LocalTest>& local,
                                const std::string& testsDir, const api::WorkflowInfoTestItem& test);

// The result, with the spinner's ticks added when it starts workflow work.
std::pair<hubModel, Cmd> workflowsWithSpinner(const hubModel& before,
                                              std::pair<hubModel, Cmd> result);

}  // namespace tamso::tui
