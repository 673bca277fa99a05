// The hub on a real terminal against a service whose list loads fail on
// purpose: each list screen shows what failed and what to do (never the text
// of an empty list), and esc, the retry key and ctrl+c work, a load that
// hangs included. A table of faults × list screens.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "hub_journey.h"
#include "support/fake_devices.h"
#include "support/fake_library.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using namespace std::chrono_literals;

constexpr char kFailedLoadsProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// How the service fails an answer, and what the screen then says after what
// failed (a regular expression over the pane with its lines joined).
struct LoadFault {
  std::string name;
  void (*apply)(Reply& reply);
  std::string shows;
  std::string whatToDo;  // "R" stands for the screen's retry key
  bool hangs = false;
};

const std::vector<LoadFault>& LoadFaults() {
  static const std::vector<LoadFault> faults = {
      {"Unauthorized", [](Reply& r) { r = Reply::Error(401, "Invalid or expired token"); },
       // The hub's key is TAMSO_API_KEY's: the hint names the variable.
       "Invalid or expired token\\. Hint: TAMSO_API_KEY holds a key the service rejects: set it "
       "to a valid API key, or unset it to use a stored sign-in\\.",
       "Press esc, then \\? to sign in again, or R to retry\\."},
      {"HtmlServerError",
       [](Reply& r) {
         r = Reply::Html(500,
                         "<html><body><h1>Server Error</h1><pre>upstream exploded</pre>"
                         "</body></html>");
       },
       "upstream exploded", "Press R to retry, or esc to go back\\."},
      {"ConnectionReset", [](Reply& r) { r = Reply::Drop(); }, "request failed: Get \"http://",
       "Press R to retry, or esc to go back\\."},
      {"CutBody", [](Reply& r) { r.truncate_at = r.body.size() / 2; },
       "the connection closed before the service's whole answer arrived \\(Get \"http://",
       "Press R to retry, or esc to go back\\."},
      {"Hang", [](Reply& r) { r.delay = std::chrono::minutes(10); }, "", "", true},
  };
  return faults;
}

// A list screen: the route of its load, how it opens and is left, and what
// it shows once it has loaded.
struct ListScreen {
  std::string name;
  std::string route;
  std::string open;              // tmux keys from the screen left with `back`
  std::string opened;            // the screen's title
  std::string back;              // what shows after esc
  std::string retry;             // the key that loads the list again
  std::string headline;          // what failed
  std::string emptyText;         // the list's text when it holds nothing
  std::string loading;           // its loading line
  std::string loaded;            // a row of the loaded list
  bool faultyFromStart = false;  // the hub's first load is this one
};

const std::vector<ListScreen>& ListScreens() {
  static const std::vector<ListScreen> screens = {
      {"Workflows", "/api/v1/workflows/get_with_last_status", "1", "TAMSO  Workflows",
       "QUICK ACTIONS", "R", "failed to load workflows", "No workflows found", "Loading\\.\\.\\.",
       "Smoke +completed"},
      {"Apps", "/api/v1/apps/", "2", "TAMSO  Manage apps", "QUICK ACTIONS", "R",
       "failed to fetch apps", "No apps found", "Loading apps\\.\\.\\.", "Shop \\[iOS\\]"},
      {"Builds", "/api/v1/apps/{id}/builds", "Enter", "Build Versions", "TAMSO  Manage apps", "R",
       "failed to fetch builds", "No builds found", "Loading builds\\.\\.\\.",
       "1\\.0\\.0 \\(current\\)"},
      {"DeviceSessions", FakeDevices::kActive, "5", "TAMSO  Device sessions", "QUICK ACTIONS", "R",
       "failed to load device sessions", "No active device sessions", "Loading sessions\\.\\.\\.",
       "sess-000 \\[ios\\] running"},
      {"LibraryModules", "/api/v1/modules/list", "3", "TAMSO  Library", "QUICK ACTIONS", "1",
       "failed to load modules", "No modules found", "Loading\\.\\.\\.", "Checkout flow"},
      {"Tests", "/api/v1/tests/get_simple_tests", "/ Enter", "TAMSO  Browse tests", "NEXT STEPS",
       "S", "failed to fetch tests", "No tests found", "Loading tests\\.\\.\\.", "Login", true},
  };
  return screens;
}

// The pane's text with its lines joined and every run of blanks one blank:
// a sentence reads the same wherever the window wraps it.
std::string Flat(const std::string& pane) {
  return std::regex_replace(pane, std::regex("[ \n]+"), " ");
}

std::string Retried(std::string what_to_do, const std::string& key) {
  return std::regex_replace(what_to_do, std::regex(" R "), " " + key + " ");
}

struct Cell {
  size_t fault;
  size_t screen;
};

class HubLoadFailureTest : public TamsoTest, public ::testing::WithParamInterface<Cell> {
 protected:
  HubLoadFailureTest() : org_(ServeSampleOrganisation(svc_)), library_(svc_, org_), devices_(svc_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
    library_.AddModule({.id = "m1", .name = "Checkout flow"});
    devices_.AddActive({{"id", "sess-0001"},
                        {"org_id", "org-1"},
                        {"platform", "ios"},
                        {"status", "running"},
                        {"workflow_run_id", "00000000-0000-4000-8000-000000000009"}});
    // The fault is laid over the route's own answer while `faulty_` is on.
    svc_.RewriteReplies([this](const RecordedRequest& r, Reply& reply) {
      if (faulty_ && r.method == "GET" && FakeService::MatchPath(screen().route, r.raw_path)) {
        fault().apply(reply);
      }
    });
  }

  const LoadFault& fault() const { return LoadFaults()[GetParam().fault]; }
  const ListScreen& screen() const { return ListScreens()[GetParam().screen]; }
  size_t loads() const { return svc_.Count("GET", screen().route); }

  ::testing::AssertionResult Shows(const TmuxHub& hub, const std::string& pattern) const {
    std::regex re(std::regex_replace(pattern, std::regex("  +"), " "));
    std::string flat;
    auto shown = WaitFor([&] { return std::regex_search(flat = Flat(hub.Pane()), re); },
                         "the pane shows " + pattern);
    if (!shown) return shown << "\n" << hub.Pane() << "\n" << svc_.Describe();
    return shown;
  }

  // Opens the screen from the dashboard (or, for the test list, from the
  // error dashboard that its failed load brings up).
  void Open(const TmuxHub& hub) const {
    if (screen().name == "Builds") {
      hub.Keys("2");
      ASSERT_TRUE(Shows(hub, "Shop \\[iOS\\]"));
    }
    hub.Keys(screen().open);
    ASSERT_TRUE(Shows(hub, screen().opened));
  }

  // What the screen shows of the failed load: what failed, why and what to
  // do; never its empty text.
  void ExpectFailureShown(const TmuxHub& hub) const {
    const ListScreen& s = screen();
    ASSERT_TRUE(Shows(hub, "✗ " + s.headline + ": " + fault().shows));
    ASSERT_TRUE(Shows(hub, Retried(fault().whatToDo, s.retry)));
    EXPECT_EQ(hub.Pane().find(s.emptyText), std::string::npos) << hub.Pane();
  }

  SampleOrganisation org_;
  FakeLibrary library_;
  FakeDevices devices_;
  TempWorktree project_{kFailedLoadsProject};
  std::atomic<bool> faulty_{false};
  bool have_tmux_ = false;
};

TEST_P(HubLoadFailureTest, TheScreenShowsTheFailureAndEscRetryAndCtrlCWork) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  const ListScreen& s = screen();
  faulty_ = s.faultyFromStart;
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  if (!s.faultyFromStart) {
    ASSERT_TRUE(Shows(hub, "QUICK ACTIONS"));
    faulty_ = true;
  } else if (!fault().hangs) {
    // The hub's first load failed: the error dashboard, from which the
    // other screens open too.
    ASSERT_TRUE(Shows(hub, "✗ " + s.headline + ": " + fault().shows));
    ASSERT_TRUE(Shows(hub, "1-9,0,t screens"));
  }
  size_t before = loads();

  if (fault().hangs) {
    // The hub's first load is out (and signed in) before the screen opens.
    if (s.faultyFromStart) ASSERT_TRUE(svc_.WaitForCount("GET", s.route, 1));
    before = loads();
    ASSERT_NO_FATAL_FAILURE(Open(hub));
    ASSERT_TRUE(Shows(hub, s.loading));
    if (!s.faultyFromStart) ASSERT_TRUE(svc_.WaitForCount("GET", s.route, before + 1));
    EXPECT_EQ(hub.Pane().find(s.emptyText), std::string::npos) << hub.Pane();
    hub.Keys("Escape");
    ASSERT_TRUE(Shows(hub, s.faultyFromStart ? "Loading\\.\\.\\." : s.back));
    ASSERT_NO_FATAL_FAILURE(Open(hub));
    ASSERT_TRUE(Shows(hub, s.loading));
    EXPECT_EQ(hub.Pane().find(s.emptyText), std::string::npos) << hub.Pane();
    // The retry key asks again while the answer is still out.
    size_t hung = loads();
    hub.Keys(s.retry);
    ASSERT_TRUE(svc_.WaitForCount("GET", s.route, hung + 1)) << hub.Pane();
    ASSERT_TRUE(Shows(hub, s.loading));
  } else {
    ASSERT_NO_FATAL_FAILURE(Open(hub));
    ASSERT_NO_FATAL_FAILURE(ExpectFailureShown(hub));
    hub.Keys("Escape");
    ASSERT_TRUE(Shows(hub, s.back));
    ASSERT_NO_FATAL_FAILURE(Open(hub));
    ASSERT_NO_FATAL_FAILURE(ExpectFailureShown(hub));
    // The service answers again: the retry key loads the list.
    faulty_ = false;
    hub.Keys(s.retry);
    ASSERT_TRUE(Shows(hub, s.loaded));
    EXPECT_EQ(Flat(hub.Pane()).find("✗ "), std::string::npos) << hub.Pane();
  }
  // ctrl+c quits at once, a load that hangs or not.
  hub.Keys("C-c");
  auto status = hub.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << hub.Pane();
}

std::vector<Cell> AllCells() {
  std::vector<Cell> cells;
  for (size_t f = 0; f < LoadFaults().size(); ++f) {
    for (size_t s = 0; s < ListScreens().size(); ++s)
      cells.push_back({f, s});
  }
  return cells;
}

INSTANTIATE_TEST_SUITE_P(FaultsByScreen, HubLoadFailureTest, ::testing::ValuesIn(AllCells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                           return LoadFaults()[info.param.fault].name + "_" +
                                  ListScreens()[info.param.screen].name;
                         });

// A large organisation on a slow service: every page of its tests takes a
// good part of the 15 seconds a page has, and all of them together more.
class HubSlowListTest : public TamsoTest {
 protected:
  HubSlowListTest() : org_(ServeSampleOrganisation(svc_)) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  SampleOrganisation org_;
  TempWorktree project_{kFailedLoadsProject};
  bool have_tmux_ = false;
};

TEST_F(HubSlowListTest, EachPageOfTheTestListHasItsOwnTimeLimit) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  static constexpr int kTests = 201;
  svc_.On("GET", "/api/v1/tests/get_simple_tests", [](const RecordedRequest& r) {
    int limit = std::max(1, IntQuery(r, "limit", 100));
    int offset = std::max(0, IntQuery(r, "offset", 0));
    nlohmann::json page = nlohmann::json::array();
    for (int i = offset; i < kTests && i < offset + limit; ++i) {
      page.push_back({{"id", "t-" + std::to_string(i)},
                      {"name", "test " + std::to_string(i)},
                      {"platform", "ios"}});
    }
    return Reply::Json({{"tests", page}, {"count", kTests}}).WithDelay(8s);
  });
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  EXPECT_EQ(svc_.Count("GET", "/api/v1/tests/get_simple_tests"), 2u) << svc_.Describe();
  EXPECT_EQ(hub.Pane().find("failed to fetch tests"), std::string::npos) << hub.Pane();
  hub.Keys("/");
  EXPECT_TRUE(hub.WaitForPane("Tests 201"));
  hub.Keys("C-c");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
