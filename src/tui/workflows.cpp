// The loads and polls of the workflow screens and the handlers of their
// results.
#include <fmt/format.h>

#include <chrono>

#include "api/runs_service.h"
#include "api/workflows_service.h"
#include "base/text.h"
#include "tui/hub.h"
#include "tui/workflow_screens.h"
#include "tui/workflow_settings.h"
#include "ui/output.h"

namespace tamso::tui {

namespace {

std::optional<base::Time> parseRunTime(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto t = base::ParseRFC3339(text);
  if (!t.ok()) return std::nullopt;
  return *t;
}

bool isWorkflowDetailScreen(view v) {
  return v == viewWorkflowDetail || v == viewWorkflowCreate || v == viewWorkflowExecution ||
         v == viewWorkflowSettings;
}

Cmd reloadWorkflows(hubModel& m) {
  if (!m.client) return Cmd();
  m.workflowsView.wfListLoading = true;
  return fetchWorkflowBrowseListCmd(m.client);
}

}  // namespace

Cmd fetchWorkflowBrowseListCmd(std::shared_ptr<const HubClient> client) {
  return [client = std::move(client)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto list = client->workflows->ListWorkflows(ctx);
    cancel();
    if (!list.ok()) return WorkflowBrowseListMsg{{}, list.error()};
    WorkflowBrowseListMsg msg;
    for (const api::SimpleWorkflow& wf : list->data) {
      WorkflowItem item{.ID = wf.id, .Name = wf.name, .TestCount = wf.test_count};
      if (wf.last_execution && wf.last_execution->status != "not_run") {
        item.LastRunStatus = wf.last_execution->status;
        if (wf.last_execution->last_run) {
          if (auto t = parseRunTime(*wf.last_execution->last_run)) item.LastRunTime = *t;
        }
      }
      msg.Workflows.push_back(std::move(item));
    }
    return msg;
  };
}

Cmd fetchWorkflowDetailCmd(std::shared_ptr<const HubClient> client, std::string workflowID) {
  return [client = std::move(client),
          workflowID = std::move(workflowID)](const base::Context& parent) -> term_msg {
    // No workflow, nothing to ask for.
    if (workflowID.empty()) return WorkflowDetailMsg{workflowID, std::nullopt, std::nullopt};
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto wf = client->workflows->GetWorkflow(ctx, workflowID);
    if (!wf.ok()) {
      cancel();
      return WorkflowDetailMsg{workflowID, std::nullopt, wf.error()};
    }
    WorkflowItem item{.ID = wf->id,
                      .Name = wf->name,
                      .TestCount = static_cast<int64_t>(wf->tests.size()),
                      .TestNames = wf->tests};
    if (auto info = client->workflows->GetWorkflowInfo(ctx, workflowID); info.ok()) {
      item.TestInfo = info->test_info;
      item.TestCount = static_cast<int64_t>(info->test_info.size());
      item.TestNames.clear();
      for (const api::WorkflowInfoTestItem& test : info->test_info)
        item.TestNames.push_back(test.name);
    }
    if (auto history = client->runs->GetWorkflowHistory(ctx, workflowID, 1, 0);
        history.ok() && !history->executions.empty()) {
      const api::CLIWorkflowStatusResponse& last = history->executions.front();
      item.LastRunStatus = last.status;
      if (auto t = parseRunTime(last.started_at)) item.LastRunTime = *t;
    }
    cancel();
    return WorkflowDetailMsg{workflowID, std::move(item), std::nullopt};
  };
}

Cmd pollWorkflowStatusCmd(std::shared_ptr<const HubClient> client, std::string taskID) {
  return [client = std::move(client),
          taskID = std::move(taskID)](const base::Context& parent) -> term_msg {
    // No run, nothing to ask for.
    if (taskID.empty()) {
      return WorkflowExecProgressMsg{taskID, std::nullopt, base::Error("no workflow run to poll")};
    }
    (void)base::Sleep(parent, std::chrono::seconds(2));
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto status = client->runs->GetWorkflowStatus(ctx, taskID);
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
    if (!next->has_value()) {
      return WorkflowSyncMsg{.Err = base::Error("sync channel closed unexpectedly")};
    }
    return std::move((*next)->Msg);
  };
}

namespace {

std::optional<std::pair<hubModel, Cmd>> applyWorkflowMessage(const hubModel& model,
                                                             const term_msg& msg) {
  if (const auto* list = std::any_cast<WorkflowBrowseListMsg>(&msg)) {
    hubModel m = model;
    m.workflowsView.wfListLoading = false;
    if (list->Err) {
      m.workflowsView.wfListErr = list->Err->text();
    } else {
      m.workflowsView.wfItems = list->Workflows;
      m.workflowsView.wfListErr.clear();
    }
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* detail = std::any_cast<WorkflowDetailMsg>(&msg)) {
    // The detail of a workflow the user has left.
    if (detail->WorkflowID != model.workflowsView.selectedWfID ||
        !isWorkflowDetailScreen(model.currentView)) {
      return std::pair{model, Cmd()};
    }
    hubModel m = model;
    auto& wf = m.workflowsView;
    wf.wfDetailLoading = false;
    if (detail->Err) {
      wf.wfDetailErr = detail->Err->text();
    } else {
      wf.selectedWfDetail = detail->Workflow;
      wf.wfDetailCursor = 0;
      wf.wfDetailErr.clear();
    }
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* created = std::any_cast<WorkflowCreatedMsg>(&msg)) {
    hubModel m = model;
    m.workflowsView.wfDetailLoading = false;
    if (created->Err) return std::pair{std::move(m), Cmd()};
    m.currentView = viewWorkflowList;
    Cmd cmd = reloadWorkflows(m);
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* deleted = std::any_cast<WorkflowDeletedMsg>(&msg)) {
    hubModel m = model;
    m.workflowsView.wfDetailLoading = false;
    if (deleted->Err) return std::pair{std::move(m), Cmd()};
    m.currentView = viewWorkflowList;
    m.workflowsView.selectedWfDetail.reset();
    m.workflowsView.selectedWfID.clear();
    Cmd cmd = reloadWorkflows(m);
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* started = std::any_cast<WorkflowExecStartedMsg>(&msg)) {
    hubModel m = model;
    auto& wf = m.workflowsView;
    if (started->Err) {
      wf.wfExecDone = true;
      m.err = started->Err;
      return std::pair{std::move(m), Cmd()};
    }
    wf.wfExecTaskID = started->TaskID;
    if (started->TaskID.empty()) {
      // A run without a task id cannot be followed.
      wf.wfExecDone = true;
      m.err = base::Error("workflow run started without a task id");
      return std::pair{std::move(m), Cmd()};
    }
    Cmd cmd = m.client ? pollWorkflowStatusCmd(m.client, started->TaskID) : Cmd();
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* progress = std::any_cast<WorkflowExecProgressMsg>(&msg)) {
    // A run the user has left: its poll ends here.
    if (progress->TaskID != model.workflowsView.wfExecTaskID ||
        model.currentView != viewWorkflowExecution) {
      return std::pair{model, Cmd()};
    }
    hubModel m = model;
    auto& wf = m.workflowsView;
    if (!progress->Err) wf.wfExecStatus = progress->Status;
    Cmd cmd;
    if (m.client && !wf.wfExecTaskID.empty())
      cmd = pollWorkflowStatusCmd(m.client, wf.wfExecTaskID);
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* done = std::any_cast<WorkflowExecDoneMsg>(&msg)) {
    if (done->TaskID != model.workflowsView.wfExecTaskID) return std::pair{model, Cmd()};
    hubModel m = model;
    m.workflowsView.wfExecDone = true;
    if (!done->Err) m.workflowsView.wfExecStatus = done->Status;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* cancelled = std::any_cast<WorkflowCancelledMsg>(&msg)) {
    hubModel m = model;
    m.workflowsView.wfExecDone = true;
    m.workflowsView.wfExecCancelErr = cancelled->Err ? cancelled->Err->text() : "";
    return std::pair{std::move(m), Cmd()};
  }
  if (auto settings = updateWorkflowSettingsMessage(model, msg)) return settings;
  if (const auto* progress = std::any_cast<WorkflowSyncProgressMsg>(&msg)) {
    hubModel m = model;
    auto& wf = m.workflowsView;
    wf.wfSyncProgress = fmt::format("Syncing {}/{}: {}...", progress->Current, progress->Total,
                                    cleanServiceText(progress->TestName));
    wf.wfSyncResults.push_back(fmt::format("{}: {}", progress->TestName, progress->Status));
    Cmd cmd = wf.wfSyncCh ? waitForSyncMsg(wf.wfSyncCh) : Cmd();
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* synced = std::any_cast<WorkflowSyncMsg>(&msg)) {
    hubModel m = model;
    auto& wf = m.workflowsView;
    wf.wfSyncLoading = false;
    wf.wfSyncDone = true;
    wf.wfSyncCh.reset();
    if (synced->Err) {
      wf.wfSyncSummary =
          ui::ErrorStyle.Render("  Sync failed: " + cleanServiceText(synced->Err->text()));
    } else {
      std::vector<std::string> parts = {fmt::format("{}/{} synced", synced->Synced, synced->Total)};
      if (synced->Conflicts > 0) parts.push_back(fmt::format("{} conflicts", synced->Conflicts));
      if (synced->Errors > 0) parts.push_back(fmt::format("{} errors", synced->Errors));
      std::string text = "  Sync: " + base::text::Join(parts, ", ");
      bool trouble = synced->Conflicts > 0 || synced->Errors > 0;
      wf.wfSyncSummary = trouble ? ui::WarningStyle.Render(text) : ui::SuccessStyle.Render(text);
    }
    return std::pair{std::move(m), Cmd()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<hubModel, Cmd>> updateWorkflowMessage(const hubModel& model,
                                                              const term_msg& msg) {
  auto handled = applyWorkflowMessage(model, msg);
  if (handled) *handled = workflowsWithSpinner(model, std::move(*handled));
  return handled;
}

}  // namespace tamso::tui
