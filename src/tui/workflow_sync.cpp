// The test sync of a workflow: every test of the workflow pulled into its
// linked local file or imported as a new one, reported test by test.
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "api/families.h"
#include "api/workflows_service.h"
#include "base/text.h"
#include "config/local_tests.h"
#include "sync/sync.h"
#include "tui/load_failure.h"
#include "tui/test_project.h"
#include "tui/workflow_screens.h"
#include "ui/output.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace {

// Runs a workflow's test sync on a detached thread and passes its messages to the hub through a
// queue. syncWorkflowTestsCmd creates the queue and the command that starts the thread; the thread
// sends a progress message after each test and a summary at the end, then closes the queue.
// updateWorkflowSyncMessage applies one message to a copy of the model and, after a progress
// message, returns the command that waits for the next one. Outcomes travel as plain text whose
// first word decides how they are counted, so the "error" and "conflict" prefixes must stay.
std::string errorOutcome(const base::Error& err) {
  return "error: " + err.text();
}

// Runs the sync to its end, writing each message into ch, the last one
// before ch closes.
void runWorkflowSync(const base::Context& parent, const HubServices& services,
                     const api::Families& client, const std::string& workflowID,
                     workflowSyncQueue& ch) {
  // One 60-second limit covers the workflow request, the project load and all the tests together,
  // so a slow test leaves less time for those after it.
  auto deadline = base::WithTimeout(parent, std::chrono::seconds(60));
  const base::Context& ctx = deadline.first;
  const base::CancelFunc& cancel = deadline.second;
  // Sends on parent, not ctx: ctx is already cancelled here, and may have run out before, yet the
  // summary still has to reach the reader. Closing comes last so that the summary is in the queue
  // first.
  auto finish = [&](WorkflowSyncMsg msg) {
    cancel();
    (void)ch.Send(parent, workflowSyncItem{std::move(msg)});
    ch.Close();
  };
  auto info = client.workflows.GetWorkflowInfo(ctx, workflowID);
  if (!info.ok()) {
    return finish({.Err = base::Error::Wrap("failed to fetch workflow info", info.error())});
  }
  if (info->test_info.empty()) return finish({});
  auto project =
      loadProjectTestsToWrite(ctx, services, /*require_local=*/false, std::chrono::seconds(30));
  if (!project.ok()) return finish({.Err = project.error()});
  // The local tests are moved into the resolver, so from here on they are read through
  // resolver.localTests and no longer through project->local.
  sync::Resolver resolver =
      sync::NewResolver(sync::resolverServicesOf(client), std::move(project->local));
  WorkflowSyncMsg counts;
  counts.Total = static_cast<int64_t>(info->test_info.size());
  int64_t place = 0;
  for (const api::WorkflowInfoTestItem& test : info->test_info) {
    ++place;
    std::string outcome =
        syncOneWorkflowTest(ctx, resolver, resolver.localTests, project->tests_dir, test);
    // A failed test is counted and the loop goes on. Anything without the two prefixes counts as
    // synced, "up to date" included: five tests with one error and one conflict give Synced 3,
    // Conflicts 1, Errors 1.
    if (outcome.starts_with("error")) {
      ++counts.Errors;
    } else if (outcome.starts_with("conflict")) {
      ++counts.Conflicts;
    } else {
      ++counts.Synced;
    }
    WorkflowSyncProgressMsg progress{test.name, outcome, place, counts.Total};
    if (!ch.Send(parent, workflowSyncItem{std::move(progress)}).ok()) {
      // Nobody reads any more: the program is stopping.
      cancel();
      ch.Close();
      return;
    }
  }
  finish(counts);
}

}  // namespace

// Matches by remote id, not by name, so a local test stored under another name is still pulled
// into its own file. The returned text is both shown to the user and classified by
// runWorkflowSync.
std::string syncOneWorkflowTest(const base::Context& ctx, sync::Resolver& resolver,
                                const std::map<std::string, config::LocalTest>& local,
                                const std::string& testsDir,
                                const api::WorkflowInfoTestItem& test) {
  // A test without an id cannot be looked up or asked for.
  if (test.id.empty()) return "error: test has no id";
  std::string alias;
  // The map is walked in name order, so when several local tests carry the same remote id, the
  // first name in that order is the one pulled.
  for (const auto& [name, localTest] : local) {
    if (localTest.Meta.RemoteID == test.id) {
      alias = name;
      break;
    }
  }
  if (!alias.empty()) {
    auto results = resolver.PullFromRemote(ctx, alias, testsDir, false);
    if (!results.ok()) return errorOutcome(results.error());
    if (results->empty()) return "up to date";
    const sync::SyncResult& first = results->front();
    // Conflict is tested before Error, so a result that has both is reported as a conflict.
    if (first.Conflict) return "conflict (resolve via CLI)";
    if (first.Error) return errorOutcome(*first.Error);
    return fmt::format("pulled v{}", first.NewVersion);
  }
  auto results = resolver.ImportRemoteTest(ctx, test.id, test.name, testsDir, false);
  if (!results.ok()) return errorOutcome(results.error());
  if (!results->empty() && results->front().Error) return errorOutcome(*results->front().Error);
  return "imported";
}

// Nothing starts until the returned command runs. The queue is handed back beside it so the caller
// can keep it for the later waits.
std::pair<std::shared_ptr<workflowSyncQueue>, Cmd> syncWorkflowTestsCmd(
    std::shared_ptr<const HubServices> services, std::shared_ptr<const api::Families> client,
    std::string workflowID) {
  auto ch = std::make_shared<workflowSyncQueue>(1);
  Cmd start = [services = std::move(services), client = std::move(client),
               workflowID = std::move(workflowID), ch](const base::Context& ctx) -> term_msg {
    // The thread captures the shared pointers and the id by value because, being detached, it can
    // outlive the command that started it.
    std::thread([ctx, services, client, workflowID, ch] {
      runWorkflowSync(ctx, *services, *client, workflowID, *ch);
    }).detach();
    return waitForSyncMsg(ch)(ctx);
  };
  return {ch, std::move(start)};
}

std::optional<std::pair<hubModel, Cmd>> updateWorkflowSyncMessage(const hubModel& model,
                                                                  const term_msg& msg) {
  if (const auto* progress = std::any_cast<WorkflowSyncProgressMsg>(&msg)) {
    hubModel m = model;
    auto& wf = m.workflowsView;
    wf.wfSyncProgress = fmt::format("Syncing {}/{}: {}...", progress->Current, progress->Total,
                                    ui::StripToOneLine(progress->TestName));
    wf.wfSyncResults.push_back(fmt::format("{}: {}", progress->TestName, progress->Status));
    // Each wait yields a single message, so it has to be renewed here or the rest of the sync
    // would go unread.
    Cmd cmd = wf.wfSyncCh ? waitForSyncMsg(wf.wfSyncCh) : Cmd();
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* synced = std::any_cast<WorkflowSyncMsg>(&msg)) {
    hubModel m = model;
    auto& wf = m.workflowsView;
    wf.wfSyncLoading = false;
    wf.wfSyncDone = true;
    // The summary is the last message, so the queue is dropped and no further wait is returned.
    wf.wfSyncCh.reset();
    if (synced->Err) {
      wf.wfSyncSummary = ui::ErrorStyle.Render("  Sync failed: " + failureText(*synced->Err));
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

}  // namespace tamso::tui
