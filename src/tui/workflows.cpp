// The loads and polls of the workflow screens.
#include <chrono>

#include "api/runs_service.h"
#include "api/workflows_service.h"
#include "tui/hub.h"
#include "tui/workflow_screens.h"

namespace tamso::tui {

namespace {

// Builds the commands behind the workflow screens: the list, one workflow's detail, a run's status
// and the wait for the next sync message. A command does its work when it is run, not when it is
// built, and reports through the message it returns instead of changing the model; only
// reloadWorkflowList touches the model, to mark the list as loading. The three that make requests
// give them a 10-second limit and put a failure into their message. Run times that are empty or
// not RFC 3339 are skipped, leaving the item's time unset.
std::optional<base::Time> parseRunTime(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto t = base::ParseRFC3339(text);
  if (!t.ok()) return std::nullopt;
  return *t;
}

}  // namespace

// Without a client the model is left as it is, so the loading mark is not set for a load that
// would never answer.
Cmd reloadWorkflowList(hubModel& m) {
  if (!m.client) return Cmd();
  m.workflowsView.wfListLoading = true;
  return fetchWorkflowBrowseListCmd(m.client);
}

Cmd fetchWorkflowBrowseListCmd(std::shared_ptr<const api::Families> client) {
  return [client = std::move(client)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    // The whole catalogue, as the command line's workflow list reads it.
    auto list = client->workflows.ListAllWorkflows(ctx, 200);
    cancel();
    if (!list.ok()) return WorkflowBrowseListMsg{{}, list.error()};
    WorkflowBrowseListMsg msg;
    for (const api::SimpleWorkflow& wf : *list) {
      WorkflowItem item{.ID = wf.id, .Name = wf.name, .TestCount = wf.test_count};
      // A workflow that has not run keeps the item's default status and time.
      if (wf.last_execution && wf.last_execution->status != "not_run") {
        const api::CLIWorkflowLastExecution& last = *wf.last_execution;
        item.LastRunStatus = last.status;
        // The time of the last run, else when it started (what the detail
        // shows too).
        for (const auto* when : {&last.last_run, &last.started_at}) {
          if (!*when) continue;
          if (auto t = parseRunTime(**when)) {
            item.LastRunTime = *t;
            break;
          }
        }
      }
      msg.Workflows.push_back(std::move(item));
    }
    return msg;
  };
}

// Only a failure of the first request fails the load. The test info and the history are extras: if
// either fails, the item is still returned with what is known. All three requests share the one
// limit.
Cmd fetchWorkflowDetailCmd(std::shared_ptr<const api::Families> client, std::string workflowID) {
  return [client = std::move(client),
          workflowID = std::move(workflowID)](const base::Context& parent) -> term_msg {
    // No workflow, nothing to ask for.
    if (workflowID.empty()) return WorkflowDetailMsg{workflowID, std::nullopt, std::nullopt};
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto wf = client->workflows.GetWorkflow(ctx, workflowID);
    if (!wf.ok()) {
      cancel();
      return WorkflowDetailMsg{workflowID, std::nullopt, wf.error()};
    }
    WorkflowItem item{.ID = wf->id,
                      .Name = wf->name,
                      .TestCount = static_cast<int64_t>(wf->tests.size()),
                      .TestNames = wf->tests};
    // The info's list replaces the names and count taken from the workflow record, so the two
    // always agree: 4 recorded tests and 3 in the info give a count of 3 and three names. The
    // names are cleared first, or they would be appended to the old ones.
    if (auto info = client->workflows.GetWorkflowInfo(ctx, workflowID); info.ok()) {
      item.TestInfo = info->test_info;
      item.TestCount = static_cast<int64_t>(info->test_info.size());
      item.TestNames.clear();
      for (const api::WorkflowInfoTestItem& test : info->test_info)
        item.TestNames.push_back(test.name);
    }
    if (auto history = client->runs.GetWorkflowHistory(ctx, workflowID, 1, 0);
        history.ok() && !history->executions.empty()) {
      const api::CLIWorkflowStatusResponse& last = history->executions.front();
      item.LastRunStatus = last.status;
      if (auto t = parseRunTime(last.started_at)) item.LastRunTime = *t;
    }
    cancel();
    return WorkflowDetailMsg{workflowID, std::move(item), std::nullopt};
  };
}

// Asks once per command and does not repeat itself; the message type tells whether the run has
// ended. The two-second pause comes before the request, which spaces out successive polls.
Cmd pollWorkflowStatusCmd(std::shared_ptr<const api::Families> client, std::string taskID) {
  return [client = std::move(client),
          taskID = std::move(taskID)](const base::Context& parent) -> term_msg {
    // No run, nothing to ask for.
    if (taskID.empty()) {
      return WorkflowExecProgressMsg{taskID, std::nullopt, base::Error("no workflow run to poll")};
    }
    (void)base::Sleep(parent, std::chrono::seconds(2));
    // The limit is set after the pause, so the request gets the full 10 seconds.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto status = client->runs.GetWorkflowStatus(ctx, taskID);
    cancel();
    if (!status.ok()) return WorkflowExecProgressMsg{taskID, std::nullopt, status.error()};
    if (isFinalWorkflowStatus(status->status)) {
      return WorkflowExecDoneMsg{taskID, *status, "", std::nullopt};
    }
    return WorkflowExecProgressMsg{taskID, *status, std::nullopt};
  };
}

Cmd waitForSyncMsg(std::shared_ptr<workflowSyncQueue> ch) {
  return [ch = std::move(ch)](const base::Context& ctx) -> term_msg {
    auto next = ch->Recv(ctx);
    // The program is stopping.
    if (!next.ok()) return term_msg();
    // A receive that succeeds without a value means the queue was closed. It becomes a failed
    // summary, so the screen leaves its loading state instead of waiting on.
    if (!next->has_value()) {
      return WorkflowSyncMsg{.Err = base::Error("sync channel closed unexpectedly")};
    }
    return std::move((*next)->Msg);
  };
}

}  // namespace tamso::tui
