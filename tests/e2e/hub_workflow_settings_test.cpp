// The hub's workflow settings editor on a real terminal against the stand-in
// service: a saved edit sends the test list and the three override groups,
// checked through the request log; a failing request chain shows its error
// and keeps the edit; keys pressed before the settings have loaded change
// nothing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "hub_journey.h"
#include "support/fake_workflows.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;

// Drives the hub in tmux by key presses and judges the result by the pane's text, the recorded
// requests and the stored workflow. The fixture seeds one workflow and serves an app list that
// passes through a gate, so that a test can hold the settings load at a known point. Keys act
// asynchronously, so waits on pane text usually separate one batch of keys from the next. Those
// waits take regular expressions, hence the escaped brackets. OpenSettings walks from the start
// screen to a loaded editor; tests that need another workflow or a failing load walk there
// themselves.
constexpr char kWfSettingsProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
// A test of the workflow that the organisation's test list does not hold.
constexpr char kWfSettingsFarTestID[] = "c9b2c3d4-0000-4000-8000-000000000009";
constexpr char kWfSettingsDroidID[] = "a2b2c3d4-0000-4000-8000-000000000002";
constexpr char kWfSettingsTests[] = "/api/v1/workflows/update_tests/{id}";
constexpr char kWfSettingsBuild[] = "/api/v1/workflows/update_build_config/{id}";
constexpr char kWfSettingsLocation[] = "/api/v1/workflows/update_location_config/{id}";
constexpr char kWfSettingsRun[] = "/api/v1/workflows/update_run_config/{id}";

// Holds the app list's answers while closed.
struct WfSettingsGate {
  // Guards closed and held, which the app list's handler and the test body use from different
  // threads.
  std::mutex mu;
  std::condition_variable cv;
  // Starts open, so the load in OpenSettings goes straight through; a test closes it just before
  // the load it wants to hold.
  bool closed = false;
  // Answers held so far.
  int held = 0;

  void Close() {
    std::lock_guard lock(mu);
    closed = true;
  }
  // Wakes all waiters, as more than one answer may be held. Opening an open gate does no harm, so
  // the destructor can call this after a test already has.
  void Open() {
    {
      std::lock_guard lock(mu);
      closed = false;
    }
    cv.notify_all();
  }
  // The count does not go down when the gate opens, so a check for 1 fits the first held answer of
  // a test.
  int Held() {
    std::lock_guard lock(mu);
    return held;
  }
  void Pass() {
    std::unique_lock lock(mu);
    // Counted under the lock that the wait below releases. Once Held() returns 1, the answer is
    // therefore really waiting and not just about to.
    if (closed) ++held;
    // The predicate lets an open gate through at once and ignores spurious wake-ups. The limit of
    // 60 seconds ends the wait even if nobody opens the gate.
    cv.wait_for(lock, std::chrono::seconds(60), [this] { return !closed; });
  }
};

class HubWorkflowSettingsTest : public TamsoTest {
 protected:
  HubWorkflowSettingsTest() : org_(ServeSampleOrganisation(svc_)), wf_(svc_, org_) {
    // The skip macro returns from the function it stands in, so the constructor just notes whether
    // tmux was found and leaves the skipping to the test bodies.
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
    // Two of the three tests are in the organisation's list and the third is not. No build
    // configuration is seeded, so whatever a save sends for it comes from the edit.
    wf_.Add({.id = org_.workflow_id,
             .name = "Smoke",
             .tests = {org_.login_test_id, org_.checkout_test_id, kWfSettingsFarTestID},
             .location_config_json = R"({"latitude":37.5,"longitude":-122.25})",
             .override_location = true,
             .run_config_json = R"({"parallelism":2,"max_retries":1})"});
    const json apps = json::array({{{"id", org_.app_id},
                                    {"name", "Stand-in Shop"},
                                    {"platform", "iOS"},
                                    {"latest_version", "1.0.0"},
                                    {"versions_count", 1}},
                                   {{"id", kWfSettingsDroidID},
                                    {"name", "Stand-in Droid"},
                                    {"platform", "Android"},
                                    {"latest_version", "2.0.0"},
                                    {"versions_count", 1}}});
    // The handler gets its own reference to the gate. The service belongs to the base class and
    // outlives this fixture's members, so a handler reaching through the fixture could find the
    // gate gone.
    auto gate = gate_;
    svc_.On("GET", "/api/v1/apps/", Authorized(org_.api_key, [apps, gate](const RecordedRequest&) {
              gate->Pass();
              return Reply::Json({{"items", apps},
                                  {"total", apps.size()},
                                  {"page", 1},
                                  {"page_size", 100},
                                  {"total_pages", 1},
                                  {"has_next", false},
                                  {"has_previous", false}});
            }));
  }
  // A test that stops early on a failed assertion may leave an answer held; opening the gate here
  // spares it the rest of its 60 seconds.
  ~HubWorkflowSettingsTest() override { gate_->Open(); }

  // The hub on the settings of "Smoke".
  std::unique_ptr<TmuxHub> OpenSettings() {
    auto hub = std::make_unique<TmuxHub>(
        svc_, std::map<std::string, std::string>{{"TAMSO_API_KEY", org_.api_key}}, project_.root());
    // Fatal assertions cannot be used in a function that returns a value, so a screen that fails
    // to appear gives null and the caller asserts on that.
    if (!hub->started() || !hub->WaitForPane("QUICK ACTIONS")) return nullptr;
    hub->Keys("1");
    if (!hub->WaitForPane("▸ Smoke")) return nullptr;
    hub->Keys("Enter");
    // The test count shows that the detail has its data, not just its heading, before the next key
    // goes out.
    if (!hub->WaitForPane("ACTIONS") || !hub->WaitForPane("Tests +\\(3\\)")) return nullptr;
    hub->Keys("s");
    // This heading appears once the settings have loaded. Keys sent after it reach a working
    // editor.
    if (!hub->WaitForPane("TESTS \\(3/3\\)")) return nullptr;
    return hub;
  }

  // Counts requests of any route whose method is not GET, each comparison adding 0 or 1. Zero
  // therefore rules out a save of any kind, not just of the test list.
  size_t Writes() const {
    size_t n = 0;
    for (const RecordedRequest& r : svc_.Requests())
      n += r.method != "GET";
    return n;
  }

  SampleOrganisation org_;
  // Takes org_ by way of the constructor's initialisers, so it has to stay declared after it.
  FakeWorkflows wf_;
  TempWorktree project_{kWfSettingsProject};
  std::shared_ptr<WfSettingsGate> gate_ = std::make_shared<WfSettingsGate>();
  bool have_tmux_ = false;
};

TEST_F(HubWorkflowSettingsTest, ASavedEditSendsTheTestsAndTheThreeOverrideGroups) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  auto hub = OpenSettings();
  ASSERT_TRUE(hub);
  EXPECT_TRUE(hub->WaitForPane("Settings: Smoke"));
  EXPECT_TRUE(hub->WaitForPane("▸ \\[✓\\] Login +ios"));
  EXPECT_TRUE(hub->WaitForPane("\\[ \\] Search +ios"));
  EXPECT_TRUE(hub->WaitForPane("Latitude: +37.5"));
  EXPECT_TRUE(hub->WaitForPane("Parallelism: +2"));
  EXPECT_TRUE(hub->WaitForPane("space toggle  tab section  enter edit  esc back"));

  // Tick Search; the iOS app from the autocomplete; a new latitude; a new
  // parallelism.
  hub->Keys("j j Space");
  // Ticked tests against listed ones. The three seeded tests and Search make 4, while the list
  // holds 3, because the far test is ticked but not listed.
  ASSERT_TRUE(hub->WaitForPane("TESTS \\(4/3\\)"));
  // The footer offers the save key now that there is an unsaved edit; before it, "enter edit" was
  // followed directly by "esc back".
  EXPECT_TRUE(hub->WaitForPane("enter edit  s save  esc back"));
  hub->Keys("Tab Enter");
  ASSERT_TRUE(hub->WaitForPane("▸ Stand-in Shop  iOS"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("iOS: +Stand-in Shop"));
  hub->Keys("Tab Enter");
  ASSERT_TRUE(hub->WaitForPane("Latitude: +> 37.5"));
  // The field opens with its old value, and four backspaces remove the four characters of 37.5.
  hub->Keys("BSpace BSpace BSpace BSpace");
  // With -l tmux types the text literally instead of looking up key names. Enter needs a call of
  // its own, or it would be typed as a word.
  hub->Keys("-l 48.85");
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Latitude: +48.85"));
  hub->Keys("Tab Enter");
  ASSERT_TRUE(hub->WaitForPane("Parallelism: +> 2"));
  hub->Keys("BSpace 3 Enter");
  ASSERT_TRUE(hub->WaitForPane("Parallelism: +3"));

  hub->Keys("s");
  // The run configuration is the last request of its chain, so its arrival covers the build and
  // location requests too. The test list travels separately and needs its own wait.
  ASSERT_TRUE(svc_.WaitForCount("PUT", kWfSettingsRun, 1)) << svc_.Describe();
  ASSERT_TRUE(svc_.WaitForCount("PUT", kWfSettingsTests, 1)) << svc_.Describe();
  // Back on the detail once both chains have answered, which it loads again.
  ASSERT_TRUE(hub->WaitForPane("ACTIONS"));
  EXPECT_TRUE(hub->WaitForPane("Tests +\\(4\\)"));

  // Expects exactly one request on the route, for this workflow. With none it returns a null
  // value, so the comparison fails instead of reading past an empty vector.
  auto body = [&](const char* pattern) {
    auto requests = svc_.Requests("PUT", pattern);
    EXPECT_EQ(requests.size(), 1u) << pattern;
    if (requests.empty()) return json();
    EXPECT_EQ(requests[0].Param("id"), org_.workflow_id);
    return requests[0].Json();
  };
  // Listed tests come first, in list order, so Search lands between Checkout and the unlisted
  // test.
  EXPECT_EQ(body(kWfSettingsTests), json::array({org_.login_test_id, org_.checkout_test_id,
                                                 org_.search_test_id, kWfSettingsFarTestID}))
      << "the workflow's test beyond the listed page is kept";
  EXPECT_EQ(body(kWfSettingsBuild),
            json({{"build_config", {{"ios_build", {{"app_id", org_.app_id}}}}},
                  {"override_build_config", true}}));
  // The edited latitude goes out as a string, while the untouched longitude keeps the number it
  // was seeded with.
  EXPECT_EQ(body(kWfSettingsLocation),
            json({{"location_config", {{"latitude", "48.85"}, {"longitude", -122.25}}},
                  {"override_location", true}}));
  // The retries were not edited but are sent along with the new parallelism.
  EXPECT_EQ(body(kWfSettingsRun), json({{"parallelism", 3}, {"max_retries", 1}}));
  // The chain's order: build, location, then run configuration.
  std::vector<std::string> order;
  // The test list is left out because its place relative to the chain is not fixed. Cutting at the
  // last slash drops the workflow's id, leaving for example /api/v1/workflows/update_run_config.
  for (const RecordedRequest& r : svc_.Requests()) {
    if (r.method == "PUT" && r.path.find("/update_tests/") == std::string::npos) {
      order.push_back(r.path.substr(0, r.path.rfind('/')));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"/api/v1/workflows/update_build_config",
                                             "/api/v1/workflows/update_location_config",
                                             "/api/v1/workflows/update_run_config"}));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubWorkflowSettingsTest, AFailingChainShowsItsErrorAndKeepsTheEdit) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // Fails the first location request alone; the later save gets the normal answer. Location is the
  // middle of its chain, so the build request has gone out and the run request has not.
  svc_.Script("PUT", kWfSettingsLocation, {Reply::Error(422, "Location must be numeric")});
  auto hub = OpenSettings();
  ASSERT_TRUE(hub);
  // The cursor starts on Login, which is ticked, so this takes the count from 3 to 2.
  hub->Keys("Space");
  ASSERT_TRUE(hub->WaitForPane("TESTS \\(2/3\\)"));
  hub->Keys("s");
  ASSERT_TRUE(hub->WaitForPane("Could not save the overrides: .*Location must be numeric"));
  // The test list does not depend on the overrides and is sent even though their chain fails.
  ASSERT_TRUE(svc_.WaitForCount("PUT", kWfSettingsTests, 1));
  EXPECT_EQ(svc_.Count("PUT", kWfSettingsRun), 0u) << "the failure ended its chain";
  // Still the editor, with the edit and the save key.
  EXPECT_TRUE(hub->WaitForPane("▸ \\[ \\] Login"));
  EXPECT_TRUE(hub->WaitForPane("TESTS \\(2/3\\)"));
  EXPECT_TRUE(hub->WaitForPane("s save"));

  // A second save sends it all again and, with both chains through, returns
  // to the detail.
  hub->Keys("s");
  ASSERT_TRUE(svc_.WaitForCount("PUT", kWfSettingsRun, 1)) << svc_.Describe();
  ASSERT_TRUE(hub->WaitForPane("ACTIONS"));
  // Two of each: the second save repeats the test list although the first one had already gone
  // through.
  EXPECT_EQ(svc_.Count("PUT", kWfSettingsTests), 2u);
  EXPECT_EQ(svc_.Count("PUT", kWfSettingsLocation), 2u);
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubWorkflowSettingsTest, KeysPressedBeforeTheSettingsHaveLoadedChangeNothing) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  auto hub = OpenSettings();
  ASSERT_TRUE(hub);
  // A first visit leaves an unsaved toggle behind.
  hub->Keys("Space");
  ASSERT_TRUE(hub->WaitForPane("TESTS \\(2/3\\)"));
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("ACTIONS"));

  // The second visit's load waits on the app list; keys meanwhile, then esc.
  gate_->Close();
  // The gate must be closed before this key, or the load could finish before the keys below
  // arrive.
  hub->Keys("s");
  ASSERT_TRUE(hub->WaitForPane("Loading..."));
  // "Loading..." does not prove that the request has reached the service; the held answer does.
  ASSERT_TRUE(WaitFor([&] { return gate_->Held() == 1; }, "the app list is held"));
  // Save, toggle, section change, field edit and save again: had any of these been queued for
  // later, it would show as a write or a changed setting.
  hub->Keys("s Space Tab Enter s");
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("ACTIONS"));
  // Opened after the editor has been left, so the late answer arrives for a screen that is no
  // longer shown.
  gate_->Open();
  EXPECT_EQ(Writes(), 0u) << svc_.Describe();

  // A third visit shows the stored settings, untouched.
  hub->Keys("s");
  // Back to 3 ticked, so the toggle abandoned on the first visit, which had shown 2/3, was
  // dropped.
  ASSERT_TRUE(hub->WaitForPane("TESTS \\(3/3\\)"));
  EXPECT_TRUE(hub->WaitForPane("▸ \\[✓\\] Login"));
  // Checked again after another full load, which gives a late write time to turn up.
  EXPECT_EQ(Writes(), 0u) << svc_.Describe();
  EXPECT_EQ(wf_.Get(org_.workflow_id)->tests.size(), 3u);
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

// Unticking every test of a workflow sends an empty list, never null.
TEST_F(HubWorkflowSettingsTest, UntickingEveryTestSendsAnEmptyList) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  constexpr char kNightlyID[] = "f9b2c3d4-0000-4000-8000-000000000011";
  // Added before the hub starts and after Smoke, so it is the second entry and one step down
  // reaches it.
  wf_.Add({.id = kNightlyID, .name = "Nightly", .tests = {org_.login_test_id}});
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("1");
  ASSERT_TRUE(hub.WaitForPane("Nightly"));
  hub.Keys("j");
  ASSERT_TRUE(hub.WaitForPane("▸ Nightly"));
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Tests +\\(1\\)"));
  hub.Keys("s");
  ASSERT_TRUE(hub.WaitForPane("TESTS \\(1/3\\)"));
  ASSERT_TRUE(hub.WaitForPane("▸ \\[✓\\] Login"));
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("TESTS \\(0/3\\)"));
  hub.Keys("s");
  ASSERT_TRUE(svc_.WaitForCount("PUT", kWfSettingsTests, 1)) << svc_.Describe();
  auto sent = svc_.Requests("PUT", kWfSettingsTests);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("id"), kNightlyID);
  // The raw body is compared, so that null, an empty body or a wrapping object would all fail.
  EXPECT_EQ(sent[0].body, "[]");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

// The organisation's test list failing to load shows where the tests would
// be, never as an empty list; R loads it again.
TEST_F(HubWorkflowSettingsTest, AFailedTestListShowsItsFailureAndRLoadsItAgain) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // Atomic because the test switches it while the service reads it; shared so that the rewrite
  // callback keeps it alive.
  auto failing = std::make_shared<std::atomic<bool>>(false);
  svc_.RewriteReplies([failing](const RecordedRequest& r, Reply& reply) {
    if (*failing && r.method == "GET" && r.path == "/api/v1/tests/get_simple_tests") {
      reply = Reply::Error(500, "upstream exploded");
    }
  });
  auto hub = std::make_unique<TmuxHub>(
      svc_, std::map<std::string, std::string>{{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub->started());
  ASSERT_TRUE(hub->WaitForPane("QUICK ACTIONS"));
  // Goes step by step because OpenSettings waits for a loaded test list, and the failure must
  // begin after the detail is up and before the settings load.
  hub->Keys("1");
  ASSERT_TRUE(hub->WaitForPane("▸ Smoke"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Tests +\\(3\\)"));
  *failing = true;
  hub->Keys("s");
  ASSERT_TRUE(hub->WaitForPane("failed to load tests: .*upstream exploded"));
  EXPECT_TRUE(hub->WaitForPane("Press R to retry, or esc to go back"));
  // One failed part does not empty the editor: the overrides are still shown.
  EXPECT_TRUE(hub->WaitForPane("Latitude: +37.5"));
  // An absence can be checked at once here, since the waits above have seen the finished screen.
  EXPECT_EQ(hub->Pane().find("No tests available"), std::string::npos) << hub->Pane();
  *failing = false;
  hub->Keys("R");
  ASSERT_TRUE(hub->WaitForPane("TESTS \\(3/3\\)"));
  EXPECT_TRUE(hub->WaitForPane("\\[✓\\] Login"));
  EXPECT_EQ(hub->Pane().find("failed to load tests"), std::string::npos) << hub->Pane();
  EXPECT_EQ(Writes(), 0u) << svc_.Describe();
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
