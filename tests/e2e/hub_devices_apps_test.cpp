// The hub's device-session, start-device and app screens on a real terminal
// against the stand-in service, checked through its request log.
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hub_journey.h"
#include "support/fake_builds.h"
#include "support/fake_devices.h"
#include "support/fake_variables.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The id is fixed, and the sessions below carry their own organisation id, "org-1", the same one
// the fixture hands to devices_.
constexpr char kDevicesAppsProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// Fixture for the hub's device and app screens: the sample organisation and three fakes are all
// set up on the one svc_, so a test can mix apps, launch variables and sessions. Members are built
// in the order they are declared, and variables_ takes org_ as an argument, so org_ has to stay
// above it.
class HubDevicesAppsTest : public TamsoTest {
 protected:
  HubDevicesAppsTest()
      : org_(ServeSampleOrganisation(svc_)),
        builds_(svc_),
        variables_(svc_, org_),
        devices_(svc_, "org-1") {
    // The constructor only records whether tmux was found. GTEST_SKIP leaves just the function it
    // stands in, so each test has to check have_tmux_ itself before it opens a hub.
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }

  // The hub on the dashboard, then the quick action of the number key.
  std::unique_ptr<TmuxHub> Open(const std::string& action, const std::string& screen) {
    // Any step that fails gives a null pointer, so callers assert on the result before they use
    // it. The action key is sent only once the dashboard shows; sent earlier, it could reach a hub
    // that is not yet ready for it.
    auto hub = std::make_unique<TmuxHub>(
        svc_, std::map<std::string, std::string>{{"TAMSO_API_KEY", org_.api_key}}, project_.root());
    if (!hub->started()) return nullptr;
    if (!hub->WaitForPane("QUICK ACTIONS")) return nullptr;
    hub->Keys(action);
    if (!hub->WaitForPane(screen)) return nullptr;
    return hub;
  }

  SampleOrganisation org_;
  FakeBuilds builds_;
  FakeVariables variables_;
  FakeDevices devices_;
  TempWorktree project_{kDevicesAppsProject};
  bool have_tmux_ = false;
};

// Only the status varies. The id stays the same, so moving from "starting" to "running" reads as
// one session changing state, not as a second session.
json Session(const std::string& status) {
  return {{"id", "sess-0001"}, {"org_id", "org-1"},
          {"platform", "ios"}, {"status", status},
          {"source", "cli"},   {"workflow_run_id", "00000000-0000-4000-8000-000000000009"}};
}

TEST_F(HubDevicesAppsTest, StartingSessionIsPolledEveryThreeSecondsUntilRunning) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  devices_.AddActive(Session("starting"));
  auto hub = Open("5", "TAMSO  Device sessions");
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->WaitForPane("sess-000 \\[ios\\] starting"));
  // Taken before the key is sent, so the load that Enter causes cannot carry an earlier time and
  // be filtered out by loads().
  auto entered = std::chrono::steady_clock::now();
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Session ID    sess-0001"));
  // When each load reached the service since Enter.
  auto loads = [&] {
    std::vector<std::chrono::steady_clock::time_point> at;
    for (const auto& r : svc_.Requests("GET", FakeDevices::kActive)) {
      if (r.at >= entered) at.push_back(r.at);
    }
    return at;
  };
  // Four loads are needed so that the last three leave out the immediate one. With a late list
  // poll the times might be 0, 0.1, 3.1 and 6.1 s, and the last three are still about 3 s apart.
  ASSERT_TRUE(WaitFor([&] { return loads().size() >= 4; }, "four loads after Enter", 30s));
  // One load at once (a poll of the list may still be on its way too), then
  // one a period: the last three are a period of about 3 s apart.
  auto at = loads();
  // The bound is 2 s, not 3 s, so a load that is logged somewhat late does not fail the test,
  // while polling once a second would.
  EXPECT_GE(at[at.size() - 1] - at[at.size() - 2], 2s);
  EXPECT_GE(at[at.size() - 2] - at[at.size() - 3], 2s);

  devices_.SetActive({Session("running")});
  ASSERT_TRUE(hub->WaitForPane("Status         running"));
  // Counted after the pane shows "running", so the load that brought that status is already
  // included. The wait below is meant to time out: 7 s covers two periods of 3 s, and a single
  // extra load fails the test.
  size_t settled = svc_.Requests("GET", FakeDevices::kActive).size();
  // No further poll: nothing is loaded during the next two periods.
  EXPECT_FALSE(svc_.WaitForCount("GET", FakeDevices::kActive, settled + 1, 7s));
  hub->Keys("q");
}

TEST_F(HubDevicesAppsTest, StartOverlaySendsTheChosenAppAndLaunchVariables) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  std::string app = builds_.AddApp("Shop", "ios");
  builds_.AddVersion(app, "1.0.0");
  // Answers the lookup of a single build. The download address and package name given here must
  // come back as app_url and app_package in the start request, which ties that request to this
  // build. The lambda runs later, on a request, so it holds its own copy of app.
  svc_.On("GET", "/api/v1/apps/builds/{id}", [this, app](const RecordedRequest& r) {
    return Reply::Json({{"id", r.Param("id")},
                        {"app_id", app},
                        {"version", "1.0.0"},
                        {"download_url", svc_.url() + "/artifacts/shop.zip"},
                        {"package_name", "com.example.shop"}});
  });
  // Two variables, of which only the second gets ticked: the body must then hold exactly ["lv-2"],
  // so sending both or the first would show.
  variables_.AddLaunch({.id = "lv-1", .key = "API_HOST", .value = "x"});
  variables_.AddLaunch({.id = "lv-2", .key = "MODE", .value = "y"});
  auto hub = Open("5", "TAMSO  Device sessions");
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->WaitForPane("No active device sessions"));
  hub->Keys("n");
  ASSERT_TRUE(hub->WaitForPane("Select platform:"));
  hub->Keys("1");
  ASSERT_TRUE(hub->WaitForPane("Shop"));
  // Two key presses: j moves one row down before Enter takes the row. The app_url check below
  // confirms that this row was Shop.
  hub->Keys("j Enter");
  ASSERT_TRUE(hub->WaitForPane("Select device:"));
  // The device row is accepted as it stands, and the request is then expected to carry no
  // device_model.
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("MODE"));
  hub->Keys("j Space");
  ASSERT_TRUE(hub->WaitForPane("1 selected"));
  // Read before the Enter that starts the device. Read later, the count could already include the
  // reload, and the wait for one more could run out.
  size_t lists = svc_.Count("GET", FakeDevices::kActive);
  hub->Keys("Enter");
  ASSERT_TRUE(svc_.WaitForCount("POST", FakeDevices::kStart, 1, 30s)) << hub->Pane();
  json body = svc_.Requests("POST", FakeDevices::kStart).back().Json();
  // value() falls back to its default when a field is missing, and each default differs from the
  // expected value, so a missing field fails the check instead of throwing.
  EXPECT_EQ(body.value("platform", ""), "ios");
  EXPECT_EQ(body.value("is_simulation", false), true);
  EXPECT_EQ(body["launch_env_var_ids"], json::array({"lv-2"}));
  EXPECT_EQ(body.value("app_url", ""), svc_.url() + "/artifacts/shop.zip") << body.dump();
  EXPECT_EQ(body.value("app_package", ""), "com.example.shop") << body.dump();
  EXPECT_FALSE(body.contains("device_model")) << body.dump();
  // The overlay closes and the list is loaded again (the empty list's hint
  // shows beneath the open overlay too).
  EXPECT_TRUE(svc_.WaitForCount("GET", FakeDevices::kActive, lists + 1));
  EXPECT_TRUE(WaitFor(
      [&] {
        // Both conditions look at one capture, so they hold for the same frame.
        std::string pane = hub->Pane();
        return pane.find("Start device") == std::string::npos &&
               pane.find("Press 'n' to start a new device") != std::string::npos;
      },
      "the list without the overlay"))
      << hub->Pane();
  hub->Keys("q");
}

TEST_F(HubDevicesAppsTest, AppSearchAndBuildDelete) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  std::string shop = builds_.AddApp("Shop", "ios");
  builds_.AddApp("Maps", "android");
  builds_.AddVersion(shop, "1.0.0");
  // Added last, and expected to be the build that d deletes without any cursor movement.
  std::string doomed = builds_.AddVersion(shop, "1.1.0");
  // This reply only reports success and leaves builds_ as it was, so the test judges the deletion
  // by the request's id, not by the list afterwards.
  svc_.On("DELETE", "/api/v1/apps/builds/{id}", [](const RecordedRequest&) {
    return Reply::Json({{"success", true}});
  });
  auto hub = Open("2", "TAMSO  Manage apps");
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->WaitForPane("Apps 2"));
  // The letters are typed one by one; lower-case "map" has to match "Maps", giving 1 of 2. Escape
  // then drops the filter and both apps return.
  hub->Keys("/ m a p");
  ASSERT_TRUE(hub->WaitForPane("Apps 1/2"));
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("Apps 2"));
  // Here Enter ends the typing but keeps the filter, still 1/2, so a second Enter is needed to
  // open the app.
  hub->Keys("/ s h o p Enter");
  ASSERT_TRUE(hub->WaitForPane("Apps 1/2"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Build Versions 2"));
  hub->Keys("d");
  ASSERT_TRUE(hub->WaitForPane("Delete this build\\? \\(y/n\\)"));
  hub->Keys("y");
  ASSERT_TRUE(svc_.WaitForCount("DELETE", "/api/v1/apps/builds/{id}", 1, 30s));
  auto deleted = svc_.Requests("DELETE", "/api/v1/apps/builds/{id}").back();
  EXPECT_EQ(deleted.Param("id"), doomed);
  hub->Keys("q");
}

}  // namespace
}  // namespace tamso::harness
