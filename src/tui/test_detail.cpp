// The test detail screen: its fetch, its nine actions and their keys, the
// push, pull and diff of its test, the results of their commands and its
// rendering.
#include <fmt/format.h>

#include <algorithm>

#include "api/executions.h"
#include "api/families.h"
#include "api/runs_service.h"
#include "api/tags_service.h"
#include "api/tests_service.h"
#include "base/text.h"
#include "base/text_split.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "config/test_files_lock.h"
#include "platform/term/width.h"
#include "sync/sync.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "tui/test_project.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;
using platform::term::KeyMsg;

// Row order matters here: the digit keys, the cursor and the drawn numbers are positions in this
// table, while executeTestDetailActionByKey acts on the letter. Moving a row changes its digit but
// not its letter. A new row also needs a branch for its letter there, or choosing it does nothing.
const std::vector<testDetailAction>& testDetailActions() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for the
  // whole run.
  static const std::vector<testDetailAction> actions = {
      {"r", "Run this test"},       {"o", "Open in browser"},     {"h", "Run history"},
      {"p", "Push local → remote"}, {"l", "Pull remote → local"}, {"d", "View diff"},
      {"t", "Manage tags"},         {"x", "Delete test"},         {"n", "Rename test"},
  };
  return actions;
}

// --- The project's local tests ---

namespace {

// A null ctx means a plain read; with a ctx the test files are locked first and wait bounds how
// long that may take. Both public loaders below come through here, so they find the project and
// report its errors in the same way.
base::Result<projectTests> loadProject(const base::Context* ctx, const HubServices& services,
                                       bool require_local, std::chrono::milliseconds wait) {
  auto wd = services.workingDirectory();
  if (!wd.ok()) return base::Error::Wrap("failed to get working directory", wd.error());
  auto project = config::ResolveProjectContext(*wd, "");
  if (!project.ok()) {
    // programArgs may be unset. The root then stays empty and the error is built without a root
    // taken from the command line.
    std::string root = services.programArgs ? commandRootFromArgs(services.programArgs(), *wd) : "";
    return actionableProjectConfigError(
        base::Error::Wrap("resolve current project", project.error()), root);
  }
  projectTests out;
  out.tests_dir = project->TestsDir;
  // The lock is taken before the files are loaded, so what the caller edits is what was on disk
  // under the lock. It travels inside the result, so a caller must keep its projectTests until its
  // last write.
  if (ctx) {
    out.lock = TAMSO_TRY(config::LockTestFiles(
        *ctx, out.tests_dir, {.holder = "tamso hub", .timeout = wait, .notice_after = wait}));
  }
  auto local = config::LoadLocalTests(out.tests_dir);
  if (local.ok()) {
    // With require_local false, a failed load is passed over and local stays empty, so a caller
    // can't tell unreadable tests from a project that has none.
    out.local = std::move(*local);
  } else if (require_local) {
    return base::Error::Wrap("failed to load local tests", local.error());
  }
  return out;
}

}  // namespace

// For callers that write nothing: no lock is taken, so another process may change the files while
// the result is in use.
base::Result<projectTests> loadProjectTests(const HubServices& services, bool require_local) {
  return loadProject(nullptr, services, require_local, {});
}

// For callers that will save test files. The call can block for up to wait, so it belongs in a
// command and not in a key handler.
base::Result<projectTests> loadProjectTestsToWrite(const base::Context& ctx,
                                                   const HubServices& services, bool require_local,
                                                   std::chrono::milliseconds wait) {
  return loadProject(&ctx, services, require_local, wait);
}

// --- Commands ---

Cmd fetchTestDetailCmd(std::shared_ptr<const HubServices> services,
                       std::shared_ptr<const api::Families> client, std::string testID,
                       std::string testName, std::string platform) {
  // The lambda owns copies of its strings and shared pointers, because it runs after the key
  // handler has returned and the model may have been replaced by then.
  return [services = std::move(services), client = std::move(client), testID = std::move(testID),
          testName = std::move(testName),
          platform = std::move(platform)](const base::Context& parent) -> term_msg {
    // One ten second budget covers the history, the tags and the sync check together, so a slow
    // first request leaves less time for the others.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto detail = std::make_shared<TestDetail>();
    // The detail starts from what the caller knows. Each lookup below fills in its part if it
    // succeeds, and a failed one leaves its default, such as the status "unknown". The message
    // therefore carries a detail even when all of the requests fail.
    detail->ID = testID;
    detail->Name = testName;
    detail->Platform = platform;
    detail->SyncStatus = "unknown";
    if (auto history = client->runs.GetTestEnhancedHistory(ctx, testID, 1, 0);
        history.ok() && !history->items.empty()) {
      // The front item is taken as the last run. With no items LastRunStatus stays empty, which
      // renderTestDetail shows as "no runs yet".
      const api::CLIEnhancedHistoryItem& item = history->items.front();
      detail->LastRunStatus = item.status;
      detail->LastRunTaskID = item.id;
      // Rounded to whole seconds: 12.4 becomes "12s". Without a duration the text stays empty and
      // the row leaves out its brackets.
      if (item.duration) detail->LastRunDuration = fmt::format("{:.0f}s", *item.duration);
      if (!item.execution_time.empty()) {
        // A time that doesn't parse leaves LastRunTime at its default; the run's status is shown
        // all the same.
        if (auto t = base::ParseRFC3339(item.execution_time); t.ok()) detail->LastRunTime = *t;
      }
    }
    if (auto tags = client->tags.GetTestTags(ctx, testID); tags.ok()) {
      for (const api::CLITagResponse& tag : *tags)
        detail->Tags.push_back(TagItem{.ID = tag.id, .Name = tag.name, .Color = tag.color});
    }
    if (auto project = loadProjectTests(*services); project.ok()) {
      for (const sync::TestSyncStatus& status :
           sync::NewResolver(sync::resolverServicesOf(*client), std::move(project->local))
               .GetAllStatuses(ctx)) {
        // The name is compared as well as the ID, so a local test not yet linked to a remote one
        // can still be found. The first match ends the search.
        if (status.RemoteID == testID || status.Name == testName) {
          detail->SyncStatus = sync::String(status.Status);
          detail->SyncVersion = fmt::format("v{}", status.RemoteVersion);
          break;
        }
      }
    }
    cancel();
    return TestDetailMsg{std::move(detail), std::nullopt};
  };
}

// Runs one push, pull or diff. The answer carries TestID on success and on failure, because
// updateTestDetailMessage uses it to release the busyTests entry and to tell whether the user
// still has that test open.
Cmd syncTestActionCmd(std::shared_ptr<const HubServices> services,
                      std::shared_ptr<const api::Families> client, std::string action,
                      std::string testName, std::string testID) {
  return [services = std::move(services), client = std::move(client), action = std::move(action),
          testName = std::move(testName),
          testID = std::move(testID)](const base::Context& parent) -> term_msg {
    TestSyncActionMsg msg{.Action = action, .TestID = testID};
    auto deadline = base::WithTimeout(parent, std::chrono::seconds(15));
    const base::Context& ctx = deadline.first;
    const base::CancelFunc& cancel = deadline.second;
    // Each exit below goes through finish, which ends the deadline and fills in either Err or
    // Result. It moves msg's contents in place, so a flag such as Conflict has to be set before
    // the call.
    auto finish = [&](std::optional<base::Error> err, std::string result) -> term_msg {
      cancel();
      if (err) {
        msg.Err = std::move(err);
      } else {
        msg.Result = std::move(result);
      }
      return msg;
    };
    // A diff writes nothing; a push or pull holds the test files while it
    // reads, asks and saves.
    auto project = action == "diff"
                       ? loadProjectTests(*services)
                       : loadProjectTestsToWrite(ctx, *services, true, std::chrono::seconds(10));
    if (!project.ok()) return finish(project.error(), "");
    std::string alias = testName;
    // Push and pull work by local alias, which may differ from the remote name. For example, a
    // file "login" linked to the ID of a test named "Sign in" gives the alias "login". An empty
    // testID skips the search, since it would match any local test without a remote ID. With no
    // match the test's name serves as the alias.
    if (!testID.empty()) {
      for (const auto& [name, test] : project->local) {
        if (test.Meta.RemoteID == testID) {
          alias = name;
          break;
        }
      }
    }
    // An empty alias would make push and pull act on every local test.
    if (alias.empty()) return finish(base::Error("test not found: " + alias), "");
    const std::string tests_dir = project->tests_dir;
    // Has to be worked out before project->local is moved into the resolver below. A RemoteID of
    // blanks alone counts as not linked.
    bool linked = project->local.count(alias) &&
                  !base::text::TrimSpace(project->local.at(alias).Meta.RemoteID).empty();
    sync::Resolver resolver =
        sync::NewResolver(sync::resolverServicesOf(*client), std::move(project->local));
    // A diff is answered here with plain text and never reaches the result list that push and pull
    // share.
    if (action == "diff") {
      auto diff = resolver.GetDiff(ctx, alias);
      if (!diff.ok()) return finish(diff.error(), "");
      return finish(std::nullopt, diff->empty() ? "No differences found" : *diff);
    }
    // A pull has two routes: a local test that is already linked is updated by its alias, while a
    // test with no linked local file is imported by its ID and name.
    base::Result<std::vector<sync::SyncResult>> results =
        action == "push"
            ? resolver.Push(ctx, alias, tests_dir, false)
            : (linked ? resolver.PullFromRemote(ctx, alias, tests_dir, false)
                      : resolver.ImportRemoteTest(ctx, testID, testName, tests_dir, false));
    if (!results.ok()) return finish(results.error(), "");
    // An empty list is a success with nothing to do, and has to be ruled out before front() is
    // called below.
    if (results->empty()) {
      return finish(std::nullopt, action == "push" ? "No changes to push" : "No changes to pull");
    }
    // One alias was asked for, so the first result speaks for the whole action. Its flags are
    // tested in order: an error or a conflict wins over UpToDate and Behind, and the version line
    // at the end is reached when none of them is set.
    const sync::SyncResult& first = results->front();
    if (first.Error) return finish(first.Error, "");
    if (first.Conflict) {
      // A conflict sets the flag as well as Err. The user sees the error text, while
      // updateTestDetailMessage reads the flag and doesn't record a sync failure, so the Sync row
      // goes on showing the fetched status.
      msg.Conflict = true;
      return finish(base::Error("conflict detected"), "");
    }
    if (first.UpToDate) {
      return finish(std::nullopt,
                    fmt::format("{} is up to date (v{})", first.Name, first.NewVersion));
    }
    if (first.Behind) {
      return finish(std::nullopt,
                    fmt::format("{}: the service holds a newer version (v{}); nothing to push, "
                                "pull it instead",
                                first.Name, first.NewVersion));
    }
    return finish(std::nullopt, fmt::format("{} {} → v{}", action == "push" ? "Pushed" : "Pulled",
                                            first.Name, first.NewVersion));
  };
}

namespace {

// The caller has checked that client is set. The answer is a TestDeletedMsg, which
// updateTestDetailMessage doesn't take: it returns nullopt for it.
Cmd deleteTestCmd(std::shared_ptr<const api::Families> client, std::string testID) {
  return [client = std::move(client),
          testID = std::move(testID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto deleted = client->tests.DeleteTest(ctx, testID);
    cancel();
    TestDeletedMsg msg;
    if (!deleted.ok()) msg.Err = deleted.error();
    return msg;
  };
}

// The action row a digit key names: "1" to "9"; -1 for any other key.
int64_t digitActionIndex(std::string_view key) {
  // "0" is refused because the rows are numbered from 1; keys with longer names, such as "esc",
  // fail the size test.
  if (key.size() != 1 || key[0] < '1' || key[0] > '9') return -1;
  int64_t index = key[0] - '1';
  // "1" gives 0 and "9" gives 8. The bound follows the table, so with seven rows "8" would give
  // -1.
  return index < static_cast<int64_t>(testDetailActions().size()) ? index : -1;
}

// The argument follows "a", so "push, pull or rename" reads "Busy: a push, pull or rename of this
// test is already running; wait for it to finish".
std::string busyText(std::string_view what) {
  return std::string("Busy: a ") + std::string(what) +
         " of this test is already running; wait for it to finish";
}

}  // namespace

// --- Keys and actions ---

std::pair<hubModel, Cmd> executeTestDetailActionByIndex(const hubModel& model, int64_t index) {
  // The digits, the letters and enter all arrive here with a row number. One outside the table
  // returns the model unchanged.
  const auto& actions = testDetailActions();
  if (index < 0 || index >= static_cast<int64_t>(actions.size())) return {model, Cmd()};
  return executeTestDetailActionByKey(model, actions[static_cast<size_t>(index)].Key);
}

std::pair<hubModel, Cmd> executeTestDetailActionByKey(const hubModel& model, std::string_view key) {
  // This refers into model and not into the copy m. The returns below move m away while still
  // reading detail->Name and detail->ID, which a reference into m would not allow.
  const std::shared_ptr<const TestDetail>& detail = model.testScreens.selectedTestDetail;
  hubModel m = model;
  auto& ts = m.testScreens;
  // Delete only opens the question here. The command starts in handleTestDetailKey after "y",
  // which also checks that there is a client and a loaded detail.
  if (key == "x") {
    ts.testDetailConfirmDelete = true;
    return {std::move(m), Cmd()};
  }
  // The actions from here on need the ID or name of a loaded test, so nothing happens while the
  // detail is still being fetched.
  if (!detail) return {model, Cmd()};
  if (key == "r") return openExecution(model, detail->ID, detail->Name);
  if (key == "h") return openTestRuns(m, detail->ID, detail->Name);
  if (key == "t") return openTagPicker(model);
  if (key == "o") {
    (void)model.services->openBrowserFn(model.services->appURL(model.devMode) + "/tests/" +
                                        detail->ID);
    return {model, Cmd()};
  }
  if (key == "p" || key == "l" || key == "d") {
    if (!model.client) return {model, Cmd()};
    std::string action = key == "p" ? "push" : key == "l" ? "pull" : "diff";
    // A diff writes nothing, so it neither waits for a running push, pull or rename nor takes a
    // busyTests entry.
    if (action != "diff") {
      if (ts.busyTests.count(detail->ID)) {
        ts.testSyncResult = busyText("push, pull or rename");
        return {std::move(m), Cmd()};
      }
      // The entry stays until the command's TestSyncActionMsg arrives. It is keyed by test ID, so
      // it still blocks a second push, pull or rename if the user leaves this test and opens it
      // again meanwhile.
      ts.busyTests.insert(detail->ID);
    }
    // Makes renderTestDetail show "Working..." in place of the action list until the answer for
    // this test clears it.
    ts.testDetailLoading = true;
    return {std::move(m),
            syncTestActionCmd(model.services, model.client, action, detail->Name, detail->ID)};
  }
  if (key == "n") {
    // Clears whatever an earlier rename left behind and starts on the input step, filled with the
    // present name so that it can be edited. The command from Focus has to be returned, or it
    // would never run.
    ts.testRenameActive = true;
    ts.testRenameConfirm = false;
    ts.testRenameLoading = false;
    ts.testRenameError.clear();
    ts.testRenameTargetName.clear();
    ts.testRenamePreview.clear();
    ts.testRenameInput.SetValue(detail->Name);
    Cmd blink = ts.testRenameInput.Focus();
    return {std::move(m), std::move(blink)};
  }
  return {model, Cmd()};
}

// The modes are tested before the plain keys because they give the same letters other meanings:
// "n" answers no to the delete question, is typed text in the rename input, and opens the rename
// elsewhere. A new mode belongs above the digit and letter handling.
std::pair<hubModel, Cmd> handleTestDetailKey(const hubModel& model, const KeyMsg& key) {
  const auto& ts = model.testScreens;
  std::string k = key.key.String();
  if (model.tagsView.tagPickerActive) return handleTagPickerKeyFromDetail(model, key);
  if (ts.testRenameActive) return handleTestRenameKey(model, key);
  if (ts.testDetailConfirmDelete) {
    // The question is closed first, so it goes away even if there is no client or detail to delete
    // with.
    if (k == "y") {
      hubModel m = model;
      m.testScreens.testDetailConfirmDelete = false;
      if (!m.client || !ts.selectedTestDetail) return {std::move(m), Cmd()};
      return {std::move(m), deleteTestCmd(model.client, ts.selectedTestDetail->ID)};
    }
    if (k == "n" || k == "esc") {
      hubModel m = model;
      m.testScreens.testDetailConfirmDelete = false;
      return {std::move(m), Cmd()};
    }
    // While the question is open all other keys are ignored, "q" and "ctrl+c" included.
    return {model, Cmd()};
  }
  // A result on screen takes the next key as its dismissal and uses it up: "r" closes the result
  // without running the test. The two quit keys still quit.
  if (!ts.testSyncResult.empty()) {
    if (k == "q" || k == "ctrl+c") return {model, term::Quit()};
    hubModel m = model;
    m.testScreens.testSyncResult.clear();
    return {std::move(m), Cmd()};
  }
  if (int64_t index = digitActionIndex(k); index >= 0) {
    hubModel m = model;
    // The cursor follows the jump, so the chosen row is the marked one when the action list is
    // drawn again.
    m.testScreens.testDetailCursor = index;
    return executeTestDetailActionByIndex(m, index);
  }
  // The cursor runs from 0 to last and stops at both ends without wrapping; with nine rows that is
  // 0 to 8.
  int64_t last = static_cast<int64_t>(testDetailActions().size()) - 1;
  if (k == "j" || k == "down") {
    hubModel m = model;
    if (m.testScreens.testDetailCursor < last) ++m.testScreens.testDetailCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "k" || k == "up") {
    hubModel m = model;
    if (m.testScreens.testDetailCursor > 0) --m.testScreens.testDetailCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "enter") return executeTestDetailActionByIndex(model, ts.testDetailCursor);
  if (k == "esc") {
    hubModel m = model;
    // Leaving clears openTestID, so answers still on their way no longer match and can't bring
    // this test back. busyTests is left alone, because a running push, pull or rename goes on
    // after the user has left.
    resetTestRenameState(m.testScreens);
    m.currentView = viewTestList;
    m.testScreens.selectedTestDetail.reset();
    m.testScreens.openTestID.clear();
    m.testScreens.testDetailCursor = 0;
    return {std::move(m), Cmd()};
  }
  if (k == "q" || k == "ctrl+c") return {model, term::Quit()};
  const auto& actions = testDetailActions();
  // The action letters come last, so a letter used above, such as "j", "k" or "q", would never be
  // reached as an action key.
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i].Key == k) {
      hubModel m = model;
      m.testScreens.testDetailCursor = static_cast<int64_t>(i);
      return executeTestDetailActionByIndex(m, static_cast<int64_t>(i));
    }
  }
  return {model, Cmd()};
}

// --- Results of the screens' commands ---

std::optional<std::pair<hubModel, Cmd>> updateTestDetailMessage(const hubModel& model,
                                                                const term_msg& msg) {
  // any_cast on a pointer gives null when the message holds another type, so each block below is
  // entered for its own message alone.
  if (const auto* got = std::any_cast<TestDetailMsg>(&msg)) {
    hubModel m = model;
    // openTestID names the test the user has open, even before its detail has loaded. A message
    // without a detail can't be matched and counts as not current.
    bool current = got->Detail && got->Detail->ID == m.testScreens.openTestID;
    // A detail of a test the user has left is dropped.
    if (!current) return std::pair{std::move(m), Cmd()};
    m.testScreens.testDetailLoading = false;
    // With an error the detail already on screen stays; a failed refresh doesn't blank it.
    if (!got->Err) m.testScreens.selectedTestDetail = got->Detail;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* synced = std::any_cast<TestSyncActionMsg>(&msg)) {
    hubModel m = model;
    auto& ts = m.testScreens;
    // Released before the check on the open test. Otherwise a push that ends after the user has
    // left would keep its test busy for good.
    if (synced->Action != "diff") ts.busyTests.erase(synced->TestID);
    if (synced->TestID != ts.openTestID) {
      // The user has left that test: its result is not shown on another.
      Cmd cmd = m.client && synced->Action != "diff" ? fetchTestsCmd(m.services, m.client) : Cmd();
      return std::pair{std::move(m), std::move(cmd)};
    }
    ts.testDetailLoading = false;
    // Any text here puts the screen into its result mode, where handleTestDetailKey takes the next
    // key as a dismissal.
    ts.testSyncResult = synced->Err ? "Error: " + synced->Err->text() : synced->Result;
    // A conflict is the status the row shows; any other failure of a push
    // or pull is the row until one succeeds.
    if (synced->Action == "push" || synced->Action == "pull") {
      // Gives, for example, "push failed: " and the error's text. A success or a conflict sets it
      // back to empty, and a diff doesn't touch it.
      ts.testSyncFailure = synced->Err && !synced->Conflict
                               ? fmt::format("{} failed: {}", synced->Action, synced->Err->text())
                               : "";
    }
    // Without a detail or a client there is nothing to refresh, but the result set above is still
    // shown.
    if (!ts.selectedTestDetail || !m.client) return std::pair{std::move(m), Cmd()};
    const TestDetail& d = *ts.selectedTestDetail;
    // The detail is read again after a failure too, since the sync state may have changed. The
    // test list is fetched as well after a push or pull. The commands are built before m is moved,
    // because d is reached through m.
    std::vector<Cmd> cmds = {fetchTestDetailCmd(m.services, m.client, d.ID, d.Name, d.Platform)};
    if (synced->Action == "push" || synced->Action == "pull") {
      cmds.push_back(fetchTestsCmd(m.services, m.client));
    }
    return std::pair{std::move(m), term::Batch(std::move(cmds))};
  }
  if (const auto* renamed = std::any_cast<TestRenamedMsg>(&msg)) {
    hubModel m = model;
    auto& ts = m.testScreens;
    // ForID is filled in on success and on failure, whereas ID is set on success alone, so
    // releasing and matching go by ForID.
    ts.busyTests.erase(renamed->ForID);
    if (renamed->ForID != ts.openTestID) {
      // The user has left that test: the overlay of another is not touched.
      Cmd cmd = m.client && !renamed->Err ? fetchTestsCmd(m.services, m.client) : Cmd();
      return std::pair{std::move(m), std::move(cmd)};
    }
    ts.testRenameLoading = false;
    // A failure leads back to the input step. The input still holds the typed name, since moving
    // on to the confirmation only took its focus away, so the user can correct it and try again.
    if (renamed->Err) {
      ts.testRenameError = failureText(*renamed->Err);
      ts.testRenameActive = true;
      ts.testRenameConfirm = false;
      Cmd blink = ts.testRenameInput.Focus();
      return std::pair{std::move(m), std::move(blink)};
    }
    // Success closes the overlay, and the summary then shows as a result. An older push or pull
    // failure is dropped too, so the Sync row returns to the fetched status.
    resetTestRenameState(m.testScreens);
    ts.testSyncResult = renamed->Summary;
    ts.testSyncFailure.clear();
    bool shown = ts.selectedTestDetail && ts.selectedTestDetail->ID == renamed->ID;
    if (shown) {
      // The detail is shared as const with other copies of the model, so the new name goes into a
      // fresh copy that replaces the pointer. The header then changes at once, without waiting for
      // the fetch.
      auto updated = std::make_shared<TestDetail>(*ts.selectedTestDetail);
      updated->Name = renamed->NewName;
      ts.selectedTestDetail = std::move(updated);
    }
    if (!m.client) return std::pair{std::move(m), Cmd()};
    std::vector<Cmd> cmds;
    if (shown) {
      // The new name is passed on because the fetch matches local tests by name as well as by ID.
      cmds.push_back(fetchTestDetailCmd(m.services, m.client, renamed->ID, renamed->NewName,
                                        ts.selectedTestDetail->Platform));
    }
    cmds.push_back(fetchTestsCmd(m.services, m.client));
    return std::pair{std::move(m), term::Batch(std::move(cmds))};
  }
  // Tells the caller that the message is none of the three handled here, as distinct from one that
  // was handled without a change.
  return std::nullopt;
}

// --- Rendering ---

std::string renderTestDetail(const hubModel& model) {
  const auto& s = styles();
  const auto& ts = model.testScreens;
  // There is nothing to draw until the first TestDetailMsg for this test has been accepted.
  if (!ts.selectedTestDetail) return "  " + model.spinner.View() + " Loading test detail...\n";
  const TestDetail& d = *ts.selectedTestDetail;
  int inner_w = std::max(innerW(model.width), 0);

  std::string left =
      s.titleStyle.Render("TAMSO") + "  " + s.dimStyle.Render(ui::StripToOneLine(d.Name));
  // The first eight characters of the ID are shown; substr gives a shorter ID whole and an empty
  // one as empty.
  std::string right = s.dimStyle.Render(ui::StripToOneLine(d.Platform) + "  " +
                                        ui::StripToOneLine(d.ID.substr(0, 8)));
  // The right part ends at the banner's inner edge (one cell of padding on
  // each side), so the ID is never cut.
  int gap = std::max(inner_w - 2 - term::StringWidth(left) - term::StringWidth(right), 1);
  std::string out =
      s.headerBannerStyle.Width(inner_w).Render(left + std::string(gap, ' ') + right) + "\n";

  out += s.sectionStyle.Render("  STATUS") + "\n";
  out += "  " + separator(inner_w) + "\n";
  auto label = [&](std::string_view text) {
    std::string styled = s.dimStyle.Render(text);
    return fmt::format("{:<12}", styled);
  };
  if (!d.LastRunStatus.empty()) {
    std::string status = ui::StripToOneLine(d.LastRunStatus);
    // The two leading spaces are part of the text, so a run without a duration leaves no gap at
    // the end of the row.
    std::string duration =
        d.LastRunDuration.empty() ? "" : s.dimStyle.Render("  (" + d.LastRunDuration + ")");
    // The age is measured against the services' clock and not against a direct reading of the
    // system time.
    out += "  " + label("Last Run") + " " + statusIcon(status) + " " +
           statusStyle(status).Render(status) + "  " +
           s.dimStyle.Render(relativeTime(d.LastRunTime, model.services->now())) + duration + "\n";
  } else {
    out += "  " + label("Last Run") + " " + s.dimStyle.Render("no runs yet") + "\n";
  }
  if (!ts.testSyncFailure.empty()) {
    // A failed push or pull is the test's sync state, not what a check
    // of the files reads after it.
    out += "  " + label("Sync") + " " + s.errorStyle.Render("✗") + " " +
           s.errorStyle.Render(ui::StripToOneLine(ts.testSyncFailure)) + "\n";
  } else {
    // SyncVersion is filled in when the fetch finds the test among the local ones; otherwise the
    // status stands alone.
    std::string version =
        d.SyncVersion.empty() ? "" : s.dimStyle.Render("  (" + d.SyncVersion + ")");
    out += "  " + label("Sync") + " " + syncStatusIcon(d.SyncStatus) + " " +
           syncStatusText(d.SyncStatus) + version + "\n";
  }
  std::string tags;
  if (d.Tags.empty()) {
    tags = s.dimStyle.Render("none");
  } else {
    std::vector<std::string> names;
    for (const TagItem& tag : d.Tags) {
      std::string name = ui::StripToOneLine(tag.Name);
      // A tag with a colour of its own is drawn in it; the others take the normal style.
      names.push_back(tag.Color.empty()
                          ? s.normalStyle.Render(name)
                          : term::Style().Foreground(term::Color(tag.Color)).Render(name));
    }
    tags = base::text::Join(names, ", ");
  }
  out += "  " + label("Tags") + " " + tags + "\n";

  // From here on one block is drawn below the status: the result, the spinner, the delete
  // question, the tag picker, the rename overlay or the action list. Each of the first five
  // returns, so their order decides which one shows when several states are set.
  if (!ts.testSyncResult.empty()) {
    out += "\n" + s.sectionStyle.Render("  RESULT") + "\n";
    out += "  " + separator(inner_w) + "\n";
    // A diff or a rename summary can span lines. The text is split before StripToOneLine, which
    // would otherwise be given the whole of it as a single line.
    for (std::string_view line : base::text::SplitLines(ts.testSyncResult))
      out += "  " + s.normalStyle.Render(ui::StripToOneLine(line)) + "\n";
    out += "\n  " + s.dimStyle.Render("press any key to dismiss") + "\n";
    return out;
  }
  if (ts.testDetailLoading) return out + "\n  " + model.spinner.View() + " Working...\n";
  if (ts.testDetailConfirmDelete) {
    return out + "\n  " +
           s.errorStyle.Render("Delete test \"" + ui::StripToOneLine(d.Name) + "\"? (y/n)") + "\n";
  }
  if (model.tagsView.tagPickerActive) return out + "\n" + renderTagPickerOverlay(model, inner_w);
  if (ts.testRenameActive) return out + "\n" + renderTestRenameOverlay(model, inner_w);

  out += "\n" + s.sectionStyle.Render("  ACTIONS") + "\n";
  out += "  " + separator(inner_w) + "\n";
  static const term::Style number_style = term::Style().Bold().Foreground(term::Color(purple));
  const auto& actions = testDetailActions();
  // Row i is labelled i + 1, the reverse of digitActionIndex: the row at index 0 shows [1], and
  // key "1" gives index 0.
  for (size_t i = 0; i < actions.size(); ++i) {
    bool at = static_cast<int64_t>(i) == ts.testDetailCursor;
    out += "  " + (at ? s.selectedStyle.Render("▸ ") : std::string("  ")) +
           number_style.Render(fmt::format("[{}]", i + 1)) + " " +
           (at ? s.normalStyle : s.dimStyle).Render(actions[i].Desc) + "\n";
  }
  out += "\n  " + separator(inner_w) + "\n";
  // The jump range is taken from the table, so nine actions read "1-9" and the hint follows when a
  // row is added.
  out += keyHelp({{"↑/↓", "move"},
                  {"enter", "select"},
                  {fmt::format("1-{}", actions.size()), "jump"},
                  {"esc", "back"},
                  {"q", "quit"}},
                 model.width);
  return out;
}

}  // namespace tamso::tui
