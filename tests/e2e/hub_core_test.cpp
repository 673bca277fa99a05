// The hub's dashboard loads and a late answer under tmux, against the
// stand-in.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>

#include "hub_journey.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using nlohmann::json;

constexpr char kCoreProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

std::string MinutesAgo(int minutes) {
  std::time_t at = std::time(nullptr) - minutes * 60;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
  return stamp;
}

class HubCoreJourneyTest : public TamsoTest {
 protected:
  HubCoreJourneyTest() : org_(ServeSampleOrganisation(svc_)) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  SampleOrganisation org_;
  TempWorktree project_{kCoreProject};
  bool have_tmux_ = false;
};

TEST_F(HubCoreJourneyTest, TheDashboardShowsStatsAndTheFiveRecentRunsNewestFirst) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // Seven tests; the dashboard asks the first five (by name) for their
  // latest run. The two left out ran last.
  struct Run {
    std::string name, status;
    int minutes_ago;  // -1: an execution time that does not read
  };
  const std::vector<Run> runs = {{"Test 1", "passed", 50}, {"Test 2", "failed", 10},
                                 {"Test 3", "passed", 30}, {"Test 4", "running", -1},
                                 {"Test 5", "passed", 2},  {"Test 6", "failed", 1},
                                 {"Test 7", "failed", 0}};
  json tests = json::array();
  for (size_t i = 0; i < runs.size(); ++i) {
    // Listed out of order: the hub sorts by name.
    const Run& r = runs[(i * 3) % runs.size()];
    tests.push_back({{"id", "t-" + r.name.substr(5)}, {"name", r.name}, {"platform", "ios"}});
  }
  svc_.On("GET", "/api/v1/tests/get_simple_tests",
          Authorized(org_.api_key, [tests](const RecordedRequest&) {
            return Reply::Json({{"tests", tests}, {"count", tests.size()}});
          }));
  svc_.On("GET", "/api/v1/tests/get_test_enhanced_history",
          Authorized(org_.api_key, [runs](const RecordedRequest& r) {
            json items = json::array();
            for (const Run& run : runs) {
              if ("t-" + run.name.substr(5) != r.Query("test_id")) continue;
              items.push_back(
                  {{"id", "run-" + run.name.substr(5)},
                   {"execution_time", run.minutes_ago < 0 ? "soon" : MinutesAgo(run.minutes_ago)},
                   {"status", run.status},
                   {"duration", 42.0},
                   {"has_report", true}});
            }
            return Reply::Json({{"items", items}, {"total_count", items.size()}});
          }));

  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("STATS"));
  ASSERT_TRUE(hub.WaitForPane("Tests 3 ↑50%    Workflows 1    Runs 12 ↓25%    Fail 8%    Avg 42s"));
  ASSERT_TRUE(hub.WaitForPane("Test 4 +running"));
  // The rows of a whole frame (a capture can fall inside the hub's drawing).
  const std::vector<std::string> newest_first = {"Test 5", "Test 2", "Test 3", "Test 1", "Test 4"};
  std::string pane;
  std::vector<std::string> shown;
  (void)WaitFor(
      [&] {
        pane = hub.Pane();
        static const std::regex row("[✓✗●○]  (Test [0-9]) +[a-z]+");
        shown.clear();
        for (auto it = std::sregex_iterator(pane.begin(), pane.end(), row);
             it != std::sregex_iterator(); ++it) {
          shown.push_back((*it)[1].str());
        }
        return shown == newest_first;
      },
      "the five recent runs newest first", Scaled(std::chrono::seconds(10)));
  EXPECT_EQ(shown, newest_first) << pane;
  EXPECT_EQ(svc_.Count("GET", "/api/v1/tests/get_test_enhanced_history"), 5u);
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubCoreJourneyTest, ALateAnswerForAScreenTheUserLeftChangesNothing) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // The apps load answers, with a failure, only once the user has gone back.
  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false, release = false;
  svc_.On("GET", "/api/v1/apps/", [&](const RecordedRequest&) {
    std::unique_lock lock(mu);
    arrived = true;
    cv.notify_all();
    cv.wait_for(lock, WaitDeadline(), [&] { return release; });
    return Reply::Error(500, "apps answered too late");
  });
  auto releaseApps = [&] {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  };
  struct Release {
    std::function<void()> fn;
    ~Release() { fn(); }
  } release_on_exit{releaseApps};

  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  // The dashboard's runs and figures are in: only the late answer could change it.
  ASSERT_TRUE(hub.WaitForPane("Checkout +failed"));
  ASSERT_TRUE(hub.WaitForPane("Tests 3"));
  hub.Keys("2");
  ASSERT_TRUE(hub.WaitForPane("Manage apps"));
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard lock(mu);
        return arrived;
      },
      "the apps load reaches the stand-in"));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  // Ages aside, the dashboard as it is now must stay.
  auto withoutAges = [](std::string text) {
    return std::regex_replace(text, std::regex("[0-9]+[mhd] ago|just now"), "");
  };
  std::string before = withoutAges(hub.Pane());

  releaseApps();
  ASSERT_TRUE(svc_.WaitForCount("GET", "/api/v1/apps/", 1));
  std::string changed;
  EXPECT_FALSE(WaitFor(
      [&] {
        std::string now = withoutAges(hub.Pane());
        if (now == before) return false;
        changed = now;
        return true;
      },
      "the dashboard changes", std::chrono::milliseconds(2000)))
      << changed;
  EXPECT_EQ(hub.Pane().find("too late"), std::string::npos) << hub.Pane();
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubCoreJourneyTest, ARefreshAnsweredWhileTheCreateTestWizardIsOpenShowsWhenItCloses) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // The first test list answers at once; the refresh's is held, and names the
  // login test anew.
  HeldAnswers refresh;
  auto lists = std::make_shared<std::atomic<int>>(0);
  svc_.On("GET", "/api/v1/tests/get_simple_tests",
          Authorized(org_.api_key, [lists, gate = refresh.Gate(),
                                    id = org_.login_test_id](const RecordedRequest&) {
            bool first = ++*lists == 1;
            if (!first) gate();
            json tests = json::array(
                {{{"id", id}, {"name", first ? "Login" : "Sign in"}, {"platform", "ios"}}});
            return Reply::Json({{"tests", tests}, {"count", tests.size()}});
          }));
  constexpr char kHistory[] = "/api/v1/tests/get_test_enhanced_history";

  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("Login +passed"));
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  ASSERT_EQ(svc_.Count("GET", kHistory), 1u);
  hub.Keys("R");
  ASSERT_TRUE(hub.WaitForPane("Loading\\.\\.\\."));
  ASSERT_TRUE(refresh.WaitForArrived(1));

  // 0 opens the wizard during the refresh; its answer comes while the wizard
  // shows, and the hub asks for the runs of the tests it names.
  hub.Keys("0");
  ASSERT_TRUE(hub.WaitForPane("Test name:"));
  refresh.Release();
  ASSERT_TRUE(svc_.WaitForCount("GET", kHistory, 2));
  EXPECT_TRUE(hub.WaitForPane("Test name:"));

  // esc shows the refreshed dashboard, without another refresh.
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("Sign in +passed"));
  EXPECT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  EXPECT_EQ(hub.Pane().find("Loading..."), std::string::npos) << hub.Pane();
  EXPECT_EQ(svc_.Count("GET", "/api/v1/tests/get_simple_tests"), 2u);
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
