// The hub's workflow screens on a real terminal against the stand-in service:
// the list and its search, the detail with its tests, opening, deleting, a
// run followed to its end and a cancelled one, and the sync of a workflow's
// tests into the project's files, checked through the request log.
#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "hub_journey.h"
#include "support/fake_browser.h"
#include "support/fake_tests.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;

// Serves a small workflow API from handlers that share state, and drives the hub in tmux through
// its list, detail, run and sync screens. A delete leaves its id in a shared set that the list
// handler consults, and counters decide which run a status poll belongs to and when that run ends.
// Each test goes through OpenWorkflows to a loaded list and then alternates keys with waits on the
// pane or the request log. The tests of the workflows come from a fake library, whose ids must be
// known before the routes are registered.
constexpr char kWorkflowsProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kCheckoutID[] = "c2000000-0000-4000-8000-000000000002";
constexpr char kWorkflowsNightlyID[] = "c3000000-0000-4000-8000-000000000003";

// Counts the finished tests as passed and none as failed: 1 of 2 done reads as 1/2 complete, 1
// passed, 0 failed. The duration stays empty until a run has ended.
json Status(const std::string& task, const std::string& status, int done, int total,
            const std::string& duration = "") {
  return {{"execution_id", task}, {"status", status},     {"completed_tests", done},
          {"total_tests", total}, {"passed_tests", done}, {"failed_tests", 0},
          {"duration", duration}, {"started_at", ""}};
}

// State that handlers change sits behind shared pointers, so a handler and the test body see the
// same value.
class HubWorkflowsTest : public TamsoTest {
 protected:
  HubWorkflowsTest() : org_(ServeSampleOrganisation(svc_)), lib_(svc_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
    // The library assigns the ids. Both must be set before Serve, which copies them into the
    // replies it prepares.
    login_ = lib_.AddTest({{"name", "Login"}, {"platform", "ios"}, {"tasks", json::array()}});
    checkout_ =
        lib_.AddTest({{"name", "Checkout"}, {"platform", "android"}, {"tasks", json::array()}});
    Serve();
  }

  // Registers the routes for listing, describing, deleting, running, polling and cancelling.
  // Handlers read the shared state at request time, so a delete or cancel shows in the next
  // answer.
  void Serve() {
    const std::string key = org_.api_key;
    const std::string smoke = org_.workflow_id;
    auto deleted = deleted_;
    svc_.On("GET", "/api/v1/workflows/get_with_last_status",
            Authorized(key, [smoke, deleted](const RecordedRequest&) {
              json data = json::array();
              auto add = [&](const std::string& id, const std::string& name,
                             const std::string& status) {
                // A deleted workflow is left out, and the count below follows from what remains: 3
                // becomes 2 after one delete.
                if (deleted->count(id)) return;
                data.push_back({{"id", id},
                                {"name", name},
                                {"test_count", 2},
                                {"last_execution",
                                 {{"status", status}, {"last_run", "2025-01-01T12:05:00Z"}}}});
              };
              add(smoke, "Smoke", "completed");
              add(kCheckoutID, "Checkout flow", "failed");
              // The hub shows this status as "--" and "never", although the entry carries a last
              // run time like the others.
              add(kWorkflowsNightlyID, "Nightly", "not_run");
              return Reply::Json({{"data", data}, {"count", data.size()}, {"has_more", false}});
            }));
    const json tests = {{{"id", login_}, {"name", "Login"}, {"platform", "ios"}},
                        {{"id", checkout_}, {"name", "Checkout"}, {"platform", "android"}}};
    // Answers with the tests' ids alone; the route after it adds their names and platforms.
    svc_.On("GET", "/api/v1/workflows/get_workflow_info",
            Authorized(key, [this, tests](const RecordedRequest& r) {
              std::string id = r.Query("workflow_id");
              return Reply::Json(
                  {{"id", id}, {"name", NameOf(id)}, {"tests", json::array({login_, checkout_})}});
            }));
    svc_.On(
        "GET", "/api/v1/workflows/get_info/{id}",
        Authorized(key, [this, tests](const RecordedRequest& r) {
          std::string id = r.Param("id");
          return Reply::Json({{"data", {{"id", id}, {"name", NameOf(id)}, {"test_info", tests}}}});
        }));
    svc_.On(
        "DELETE", "/api/v1/workflows/delete/{id}",
        Authorized(key, [deleted](const RecordedRequest& r) {
          // Recorded before the reply is made, so a list requested after the answer no longer
          // holds the workflow.
          deleted->insert(r.Param("id"));
          return Reply::Json({{"data", {{"id", r.Param("id")}, {"name", "x"}, {"deleted", true}}},
                              {"message", "deleted"}});
        }));
    auto runs = runs_;
    svc_.On("POST", "/api/v1/workflow-executions", Authorized(key, [runs](const RecordedRequest&) {
              // Counts up before use: the first run is wf-task-1 and the second wf-task-2. The
              // status handler relies on these names.
              return Reply::Json({{"task_id", "wf-task-" + std::to_string(++*runs)}});
            }));
    auto polls = polls_;
    auto cancelled = cancelled_;
    svc_.On("GET", "/api/v1/workflows/status/{task}",
            Authorized(key, [polls, cancelled](const RecordedRequest& r) {
              std::string task = r.Param("task");
              if (task == "wf-task-1") {
                // Two polls running, then the end.
                if (++*polls <= 2) return Reply::Json(Status(task, "running", 1, 2));
                // The third poll of the first run and any later one get the finished state.
                return Reply::Json(Status(task, "completed", 2, 2, "1m2s"));
              }
              // Runs other than the first have no end of their own; they stay at 0 of 2 until the
              // cancel route has been called.
              if (*cancelled) return Reply::Json(Status(task, "cancelled", 0, 2));
              return Reply::Json(Status(task, "running", 0, 2));
            }));
    svc_.On("POST", "/api/v1/workflows/status/cancel/{task}",
            Authorized(key, [cancelled](const RecordedRequest& r) {
              *cancelled = true;
              return Reply::Json(
                  {{"message", "cancelled"}, {"success", true}, {"task_id", r.Param("task")}});
            }));
  }

  // An id that is neither of the first two is taken for Nightly, so unknown ids get a name as
  // well.
  std::string NameOf(const std::string& id) const {
    if (id == org_.workflow_id) return "Smoke";
    if (id == kCheckoutID) return "Checkout flow";
    return "Nightly";
  }

  // The hub on the workflow list.
  std::unique_ptr<TmuxHub> OpenWorkflows(std::map<std::string, std::string> env = {}) {
    // Set after the caller's values, so the sample organisation's key wins over one passed in.
    env["TAMSO_API_KEY"] = org_.api_key;
    auto hub = std::make_unique<TmuxHub>(svc_, env, project_.root());
    if (!hub->started() || !hub->WaitForPane("QUICK ACTIONS")) return nullptr;
    hub->Keys("1");
    // The count is shown once the list has loaded, so callers can send keys to its entries
    // straight away.
    if (!hub->WaitForPane("Workflows  3")) return nullptr;
    return hub;
  }

  SampleOrganisation org_;
  FakeTestLibrary lib_;
  TempWorktree project_{kWorkflowsProject};
  std::string login_;
  std::string checkout_;
  // Filled by the delete handler and read by the list handler.
  std::shared_ptr<std::set<std::string>> deleted_ = std::make_shared<std::set<std::string>>();
  std::shared_ptr<std::atomic<int>> runs_ = std::make_shared<std::atomic<int>>(0);
  // Counts polls of the first run alone, so polling the second one does not disturb its course.
  std::shared_ptr<std::atomic<int>> polls_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  bool have_tmux_ = false;
};

TEST_F(HubWorkflowsTest, TheListFiltersAndTheDetailShowsItsTestsOpensAndDeletes) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  FakeBrowser browser;
  // The fake browser is found through PATH, which is how the test learns what the hub opened.
  auto hub = OpenWorkflows({{"PATH", browser.PathValue()}});
  ASSERT_TRUE(hub);
  EXPECT_TRUE(hub->WaitForPane("▸ Smoke +completed"));
  EXPECT_TRUE(hub->WaitForPane("Nightly +-- +never"));

  // The search matches the last run's status too.
  hub->Keys("/");
  // No workflow has "fail" in its name, so the single match must come from the status "failed".
  hub->Keys("-l fail");
  ASSERT_TRUE(hub->WaitForPane("Workflows  1/3"));
  EXPECT_TRUE(hub->WaitForPane("▸ Checkout flow +failed"));
  // Escape drops the filter. The detail opened next is that of Smoke, on which the page and delete
  // checks depend.
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("Workflows  3"));

  // The detail shows the workflow's tests.
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("ACTIONS"));
  EXPECT_TRUE(hub->WaitForPane("Tests +\\(2\\)"));
  EXPECT_TRUE(hub->WaitForPane("Login +ios"));
  EXPECT_TRUE(hub->WaitForPane("Checkout +android"));

  // o opens the workflow's page in the web app.
  hub->Keys("o");
  auto opened = browser.WaitForOpened();
  ASSERT_TRUE(opened);
  EXPECT_NE(opened->find("/workflows/" + org_.workflow_id), std::string::npos) << *opened;

  // x asks, y deletes and the list comes back without it.
  size_t lists = svc_.Count("GET", "/api/v1/workflows/get_with_last_status");
  hub->Keys("x");
  ASSERT_TRUE(hub->WaitForPane("Delete workflow \"Smoke\"\\? \\(y/n\\)"));
  hub->Keys("y");
  ASSERT_TRUE(svc_.WaitForCount("DELETE", "/api/v1/workflows/delete/{id}", 1));
  EXPECT_EQ(svc_.Requests("DELETE", "/api/v1/workflows/delete/{id}")[0].Param("id"),
            org_.workflow_id);
  // Compared with the count taken before the delete, so an earlier load of the list cannot satisfy
  // it.
  ASSERT_TRUE(svc_.WaitForCount("GET", "/api/v1/workflows/get_with_last_status", lists + 1));
  ASSERT_TRUE(hub->WaitForPane("Workflows  2"));
  EXPECT_TRUE(hub->WaitForPane("▸ Checkout flow"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubWorkflowsTest, ARunShowsItsProgressToTheEndAndCtrlCCancelsAnother) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  auto hub = OpenWorkflows();
  ASSERT_TRUE(hub);
  hub->Keys("r");
  // The start is shown before the service has given the run an id; "Running" follows once it has
  // one.
  ASSERT_TRUE(hub->WaitForPane("Starting: Smoke"));
  ASSERT_TRUE(svc_.WaitForCount("POST", "/api/v1/workflow-executions", 1));
  auto start = svc_.Requests("POST", "/api/v1/workflow-executions")[0].Json();
  EXPECT_EQ(start["workflow_id"], org_.workflow_id);
  ASSERT_TRUE(hub->WaitForPane("Running: Smoke"));
  // Comes from the two polls that answer "running" with 1 of 2 done.
  EXPECT_TRUE(hub->WaitForPane("1/2 tests complete +1 passed +0 failed"));
  EXPECT_TRUE(hub->WaitForPane("█+░+"));
  ASSERT_TRUE(hub->WaitForPane("Passed: Smoke"));
  EXPECT_TRUE(hub->WaitForPane("Duration: 1m2s"));
  EXPECT_TRUE(hub->WaitForPane("o open report +esc back"));
  // Taken after the end is on screen, as the limit for the check at the bottom of this test.
  size_t polls = svc_.Count("GET", "/api/v1/workflows/status/{task}");
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("Workflows  3"));

  // A second run: ctrl+c while it runs asks the service to cancel it.
  hub->Keys("r");
  ASSERT_TRUE(hub->WaitForPane("Running: Smoke"));
  hub->Keys("C-c");
  ASSERT_TRUE(svc_.WaitForCount("POST", "/api/v1/workflows/status/cancel/{task}", 1));
  // The task is the second one, so the cancel went to the current run and not to the finished one.
  EXPECT_EQ(svc_.Requests("POST", "/api/v1/workflows/status/cancel/{task}")[0].Param("task"),
            "wf-task-2");
  ASSERT_TRUE(hub->WaitForPane("o open report +esc back"));
  // The run ends by a poll that answers "cancelled", not by the key press alone.
  ASSERT_TRUE(hub->WaitForPane("Cancelled: Smoke"));
  // The first run was polled no more once it ended.
  size_t first_run_polls = 0;
  for (const RecordedRequest& r : svc_.Requests("GET", "/api/v1/workflows/status/{task}")) {
    // Both runs use the same route, so the second run's polls have to be left out.
    if (r.Param("task") == "wf-task-1") ++first_run_polls;
  }
  // If three polls had been counted when the run ended, a fourth for wf-task-1 would break this.
  EXPECT_LE(first_run_polls, polls);
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("Workflows  3"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubWorkflowsTest, SyncWritesTheTestsAndLeavesAnEditedFileAlone) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // A file linked to Login whose content no longer matches its checksum.
  const std::string edited =
      "_meta:\n    remote_id: " + login_ +
      "\n    remote_version: 1\n    local_version: 1\n    checksum: " + std::string(64, '0') +
      "\ntest:\n    metadata:\n        name: login\n        platform: ios\n";
  // Has to be on disk before the sync, which compares it with the workflow's tests.
  project_.WriteTestFile("login", edited);
  auto hub = OpenWorkflows();
  ASSERT_TRUE(hub);
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("ACTIONS"));
  hub->Keys("6");
  // Of the two tests, Checkout is new to the project and gets written, while Login is the
  // conflict.
  ASSERT_TRUE(hub->WaitForPane("Sync: 1/2 synced, 1 conflicts"));
  EXPECT_TRUE(hub->WaitForPane("Login: conflict \\(resolve via CLI\\)"));
  EXPECT_TRUE(hub->WaitForPane("Checkout: imported"));
  // The edited file must be unchanged byte for byte.
  EXPECT_EQ(project_.Read(".tamso/tests/login.yaml"), edited);
  bool imported = false;
  // The imported file's name is not assumed: any other YAML file that holds Checkout's id will do.
  for (const auto& entry : std::filesystem::directory_iterator(project_.root() + "/.tamso/tests")) {
    if (entry.path().extension() != ".yaml" || entry.path().filename() == "login.yaml") continue;
    std::string text = project_.Read(".tamso/tests/" + entry.path().filename().string());
    if (text.find(checkout_) != std::string::npos) imported = true;
  }
  EXPECT_TRUE(imported);
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
