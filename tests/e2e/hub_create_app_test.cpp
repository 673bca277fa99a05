// The hub's create-app wizard on a real terminal against the stand-in
// service: the body the service receives, the app list afterwards, a refused
// create that keeps the form, and the list's loads around the open wizard.
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "hub_journey.h"
#include "support/fake_builds.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kCreateAppProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

class HubCreateAppTest : public TamsoTest {
 protected:
  HubCreateAppTest() : org_(ServeSampleOrganisation(svc_)), builds_(svc_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }

  // The hub on the app list as it opens.
  std::unique_ptr<TmuxHub> StartAppList() {
    auto hub = std::make_unique<TmuxHub>(
        svc_, std::map<std::string, std::string>{{"TAMSO_API_KEY", org_.api_key}}, project_.root());
    if (!hub->started()) return nullptr;
    if (!hub->WaitForPane("QUICK ACTIONS")) return nullptr;
    hub->Keys("2");
    if (!hub->WaitForPane("TAMSO  Manage apps")) return nullptr;
    return hub;
  }

  // The hub on the app list, its apps loaded.
  std::unique_ptr<TmuxHub> OpenAppList(const std::string& count) {
    auto hub = StartAppList();
    if (!hub || !hub->WaitForPane("Apps " + count)) return nullptr;
    return hub;
  }

  // c, the name, the platform ("down" presses) and the review.
  static ::testing::AssertionResult FillWizard(const TmuxHub& hub, const std::string& name,
                                               int downs) {
    hub.Keys("c");
    if (auto shown = hub.WaitForPane("TAMSO  Create an app"); !shown) return shown;
    if (auto shown = hub.WaitForPane("App name:"); !shown) return shown;
    hub.Keys("-l " + ShellQuote(name));
    hub.Keys("Enter");
    if (auto shown = hub.WaitForPane("Select platform:"); !shown) return shown;
    for (int i = 0; i < downs; ++i)
      hub.Keys("j");
    hub.Keys("Enter");
    return hub.WaitForPane("Review:");
  }

  SampleOrganisation org_;
  FakeBuilds builds_;
  TempWorktree project_{kCreateAppProject};
  bool have_tmux_ = false;
};

TEST_F(HubCreateAppTest, CreatesTheAppAndTheListShowsIt) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  builds_.AddApp("Maps", "android");
  auto hub = OpenAppList("1");
  ASSERT_TRUE(hub);
  ASSERT_TRUE(FillWizard(*hub, "  My Shop ", 1));
  ASSERT_TRUE(hub->WaitForPane("Name:     My Shop\\s*\n\\s*Platform: ios"));
  hub->Keys("y");
  ASSERT_TRUE(hub->WaitForPane("✓ Created app: My Shop"));
  ASSERT_TRUE(hub->WaitForPane("ID: a[0-9]+"));
  ASSERT_TRUE(hub->WaitForPane("Upload a build now\\?"));

  // The service got the trimmed name and its platform spelling, nothing else.
  auto created = svc_.Requests("POST", "/api/v1/apps/");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(json::parse(created[0].body), json({{"name", "My Shop"}, {"platform", "iOS"}}))
      << created[0].body;
  EXPECT_EQ(created[0].body, R"({"name":"My Shop","platform":"iOS"})");

  // "Maybe later" opens the new app's builds; back on the list it is there.
  hub->Keys("j");
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("TAMSO  My Shop"));
  ASSERT_TRUE(hub->WaitForPane("No builds found"));
  std::string app_id = builds_.Apps()[1]["id"];
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const RecordedRequest& r : svc_.Requests("GET", "/api/v1/apps/{id}/builds")) {
          if (r.Param("id") == app_id && r.Query("page_size") == "20") return true;
        }
        return false;
      },
      "the new app's builds are fetched"));
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("Apps 2"));
  ASSERT_TRUE(hub->WaitForPane("My Shop \\[iOS\\]"));
  ASSERT_TRUE(hub->WaitForPane("Maps \\[android\\]"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubCreateAppTest, ARefusedCreateShowsTheErrorAndKeepsTheForm) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  builds_.AddApp("Shop", "Android");
  auto hub = OpenAppList("1");
  ASSERT_TRUE(hub);
  ASSERT_TRUE(FillWizard(*hub, "Shop", 0));
  hub->Keys("Enter");
  ASSERT_TRUE(
      hub->WaitForPane("  failed to create app: Conflict: App with this name already exists\n"));
  EXPECT_TRUE(hub->WaitForPane("Name:     Shop\\s*\n\\s*Platform: android"));
  EXPECT_TRUE(hub->WaitForPane("enter/y to create, backspace/n to go back, esc to cancel"));
  ASSERT_EQ(svc_.Requests("POST", "/api/v1/apps/").size(), 1u);
  EXPECT_EQ(svc_.Requests("POST", "/api/v1/apps/")[0].status, 409);

  // The kept form goes back to the platform, picks the other one and creates.
  hub->Keys("n");
  ASSERT_TRUE(hub->WaitForPane("Select platform:"));
  hub->Keys("j");
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Platform: ios"));
  hub->Keys("y");
  ASSERT_TRUE(hub->WaitForPane("✓ Created app: Shop"));
  auto sent = svc_.Requests("POST", "/api/v1/apps/");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, R"({"name":"Shop","platform":"iOS"})");

  // esc on the done step returns to the list without fetching it again.
  size_t lists = svc_.Requests("GET", "/api/v1/apps/").size();
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("Apps 1"));
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/apps/").size(), lists);
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubCreateAppTest, TheListsAnswerThatArrivesWhileTheWizardIsOpenShowsWhenItCloses) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  builds_.AddApp("Maps", "android");
  HeldAnswers list;
  builds_.GateAppList(list.Gate());
  auto hub = StartAppList();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->WaitForPane("Loading apps\\.\\.\\."));
  ASSERT_TRUE(list.WaitForArrived(1));

  // c before the list has loaded; the answer comes while the wizard shows,
  // which still takes its keys.
  hub->Keys("c");
  ASSERT_TRUE(hub->WaitForPane("App name:"));
  list.Release();
  // The list's load ends with the build count of each app it names.
  std::string maps = builds_.Apps()[0]["id"];
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const RecordedRequest& r : svc_.Requests("GET", "/api/v1/apps/{id}/builds")) {
          if (r.Param("id") == maps) return true;
        }
        return false;
      },
      "the listed app's builds are counted"));
  hub->Keys("-l Shop");
  ASSERT_TRUE(hub->WaitForPane("> Shop"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Select platform:"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Name:     Shop\\s*\n\\s*Platform: android"));

  // esc shows the loaded list, without a refresh.
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("Maps \\[android\\]"));
  EXPECT_TRUE(hub->WaitForPane("Apps 1"));
  EXPECT_EQ(hub->Pane().find("Loading apps"), std::string::npos) << hub->Pane();
  EXPECT_EQ(svc_.Count("GET", "/api/v1/apps/"), 1u);
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
