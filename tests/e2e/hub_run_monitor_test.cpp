// The hub's single-test run monitor on a real terminal against the stand-in:
// the start request, the live pipeline and steps from the event stream, the
// fallback to polling and the cancel.
#include <nlohmann/json.hpp>

#include "hub_journey.h"
#include "support/fake_browser.h"
#include "support/fake_tests.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;

constexpr char kRunMonitorProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kExecuteTest[] = "/api/v1/execution/api/execute_test_id_async";
constexpr char kCancelTest[] = "/api/v1/execution/tests/status/cancel/{id}";
constexpr char kTestStatus[] = "/api/v1/tests/get_test_execution_task";
// The start reply, the pushed events and the cancel check all use this id, so the events belong to
// the run the hub has just started.
constexpr char kTaskID[] = "7a000000-0000-4000-8000-000000000001";

// Builds the body of one stream event. The monitor works out the percentage from the two counts: 2
// of 5 is expected on screen as "2/5 steps  40%". The body has no "success" key; a finished run
// adds it.
json testItem(const std::string& status, int completed, int total, const std::string& step) {
  return {{"test",
           {{"id", kTaskID},
            {"task_id", kTaskID},
            {"status", status},
            {"steps_completed", completed},
            {"total_steps", total},
            {"current_step", step},
            {"test_name", "Login"}}}};
}

class HubRunMonitorTest : public TamsoTest {
 protected:
  // Records whether the shell finds tmux. The tests do the skipping themselves, because GTEST_SKIP
  // returns from the function it stands in.
  HubRunMonitorTest() : org_(ServeSampleOrganisation(svc_)) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
    // Set before any hub starts, so the start request finds its answer whichever test sends it.
    svc_.On("POST", kExecuteTest, Reply::Json({{"task_id", kTaskID}, {"status", "queued"}}));
  }
  TmuxHub Start() { return TmuxHub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root()); }
  // From the dashboard: the list filtered to the login test, then its run.
  void RunLogin(const TmuxHub& hub) {
    ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
    // A digit after "Tests" means the figure is drawn, not just its label.
    ASSERT_TRUE(hub.WaitForPane("Tests [0-9]"));
    hub.Keys("/");
    ASSERT_TRUE(hub.WaitForPane("Browse tests"));
    // With -l, tmux send-keys types the word as literal characters instead of looking it up as a
    // key name; Enter below is a key name.
    hub.Keys("-l Login");
    hub.Keys("Enter");
    // The filter has left one test, so the r that follows can only run the login test.
    ASSERT_TRUE(hub.WaitForPane("Tests 1/"));
    hub.Keys("r");
    ASSERT_TRUE(hub.WaitForPane("Pipeline"));
  }

  SampleOrganisation org_;
  TempWorktree project_{kRunMonitorProject};
  bool have_tmux_ = false;
};

TEST_F(HubRunMonitorTest, RunStartsTheTestAndFollowsItsStepsToThePassLine) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  RunLogin(hub);
  auto start = svc_.WaitForRequest("POST", kExecuteTest);
  ASSERT_TRUE(start) << svc_.Describe();
  // Compared as parsed JSON, so key order and spacing do not matter, but an extra or missing key
  // fails.
  EXPECT_EQ(json::parse(start->body), json({{"test_id", org_.login_test_id}, {"retries", 1}}));
  // No event has been pushed yet, so this text cannot depend on the stream.
  ASSERT_TRUE(hub.WaitForPane("Starting execution"));

  EventStream& ev = svc_.Events();
  ev.Push("test_updated", testItem("running", 2, 5, "Tap login"));
  ASSERT_TRUE(hub.WaitForPane("2/5 steps  40%"));
  ASSERT_TRUE(hub.WaitForPane("Tap login"));
  ASSERT_TRUE(hub.WaitForPane("Running test"));
  // The question mark is escaped because the text is a pattern; the id holds only hex digits and
  // hyphens and needs no escaping.
  ASSERT_TRUE(hub.WaitForPane(std::string("report: .*/tests/report\\?taskId=") + kTaskID));

  json done = testItem("completed", 5, 5, "");
  // The pass line is expected from a completed status together with this flag, which testItem
  // leaves out.
  done["test"]["success"] = true;
  ev.Push("test_completed", done);
  ASSERT_TRUE(hub.WaitForPane("✓ Test passed"));
  ASSERT_TRUE(hub.WaitForPane("esc back"));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubRunMonitorTest, AStreamThatClosesEarlyFallsBackToPolling) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // The only place this test says the run has finished: the stream below stops at step 1 of 3 and
  // never sends a completion.
  svc_.On("GET", kTestStatus,
          Reply::Json({{"status", "completed"}, {"progress", 100}, {"success", true}}));
  EventStream& ev = svc_.Events();
  ev.Push("test_updated", testItem("running", 1, 3, "Open app"));
  // Ended before the hub starts, so the monitor cannot receive a later event and has to ask for
  // the status.
  ev.End();
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  RunLogin(hub);
  ASSERT_TRUE(hub.WaitForPane("✓ Test passed"));
  // A lower bound, as the number of polls depends on timing.
  EXPECT_GE(svc_.Count("GET", kTestStatus), 1u) << svc_.Describe();
}

TEST_F(HubRunMonitorTest, CtrlCSendsTheCancel) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  svc_.On("POST", kCancelTest,
          Reply::Json({{"message", "Cancelled"}, {"status", "cancelled"}, {"success", true}}));
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  RunLogin(hub);
  svc_.Events().Push("test_updated", testItem("running", 0, 2, "Launch"));
  // Zero steps done must still give a progress line, 0 of 2 as 0%. Waiting for it also makes sure
  // the run is being shown before it is cancelled.
  ASSERT_TRUE(hub.WaitForPane("0/2 steps  0%"));
  // C-c is tmux's name for Ctrl-C. It must cancel the run and not end the hub, which is still
  // there to show the result and to take the q.
  hub.Keys("C-c");
  auto cancel = svc_.WaitForRequest("POST", kCancelTest);
  ASSERT_TRUE(cancel) << svc_.Describe();
  EXPECT_EQ(cancel->Param("id"), kTaskID);
  ASSERT_TRUE(hub.WaitForPane("⊘ Execution cancelled"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubRunMonitorTest, TheWizardCreatesATestForAnAppWithBuildsAndOpensTheEditor) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  FakeTestLibrary lib(svc_);
  lib.AddApp(org_.app_id, "Stand-in Shop", "ios");
  // The app list answers with the app's builds; one app without builds is
  // not offered.
  json shop = {{"id", org_.app_id},
               {"name", "Stand-in Shop"},
               {"platform", "ios"},
               {"latest_version", "1.0.0"},
               {"versions_count", 1}};
  // Has no version fields and stands first in the reply, ahead of the one app that should be
  // offered.
  json bare = {
      {"id", "a0000000-0000-4000-8000-00000000000b"}, {"name", "Bare App"}, {"platform", "ios"}};
  svc_.On("GET", "/api/v1/apps/",
          Reply::Json({{"items", {bare, shop}}, {"page", 1}, {"has_next", false}}));
  FakeBrowser browser;
  const char* path = ::getenv("PATH");
  // The fake browser's directory goes first on the search path so its program is the one found;
  // the rest of the path stays for other tools, with a plain default when PATH is unset.
  TmuxHub hub(svc_,
              {{"TAMSO_API_KEY", org_.api_key},
               {"PATH", browser.bin_dir() + ":" + (path ? path : "/usr/bin:/bin")}},
              project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  ASSERT_TRUE(hub.WaitForPane("Tests [0-9]"));
  hub.Keys("0");
  ASSERT_TRUE(hub.WaitForPane("Test name:"));
  hub.Keys("-l wizard-made");
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Select platform:"));
  // Moves down one entry, so Enter takes the second platform.
  hub.Keys("j");
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Stand-in Shop +latest 1.0.0 • 1 builds"));
  // Checked only after the shop's row is visible; on a list not drawn yet the absence would prove
  // nothing.
  EXPECT_EQ(hub.Pane().find("Bare App"), std::string::npos);
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Review:"));
  hub.Keys("y");
  ASSERT_TRUE(hub.WaitForPane("Created test: wizard-made"));
  auto created = svc_.WaitForRequest("POST", "/api/v1/tests/create");
  ASSERT_TRUE(created) << svc_.Describe();
  EXPECT_NE(created->body.find("wizard-made"), std::string::npos) << created->body;
  hub.Keys("Enter");
  auto opened = browser.WaitForOpened();
  ASSERT_TRUE(opened);
  // Checks the editor's address up to the parameter name; the id after it is not compared.
  EXPECT_NE(opened->find("/tests/execute?testUid="), std::string::npos) << *opened;
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
}

}  // namespace
}  // namespace tamso::harness
