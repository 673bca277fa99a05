// The help screen, the getting-started guide and the GitHub integration
// screen on a real terminal against the stand-in service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "hub_journey.h"
#include "support/fake_browser.h"
#include "support/fake_github_app.h"
#include "support/fake_project_configurations.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

// Shared by the project file and the configuration store, so that the lookup after publishing
// finds the entry of the project the hub runs in.
constexpr char kProjectID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
// Each GET of this path is one connection check; the GitHub test counts them and measures the time
// between them.
constexpr char kRepositories[] = "/api/v1/integrations/github/repositories";
// The service path the hub asks for the install page. FakeGithubApp::kInstallURL is a different
// value: the address the browser is then expected to open.
constexpr char kInstallURL[] = "/api/v1/integrations/github/install-url";

// Without an app id the file holds just the project id, so no app is linked. With one, it gains a
// react_native build section whose dev profile links that app for ios. The spaces inside the
// literals are YAML nesting: app_id and build_commands must line up beneath ios.
std::string Project(const std::string& app_id = "") {
  std::string out = std::string("project:\n    id: ") + kProjectID + "\n";
  if (app_id.empty()) return out;
  return out +
         "build:\n"
         "    framework: react_native\n"
         "    profiles:\n"
         "        dev:\n"
         "            ios:\n"
         "                app_id: " +
         app_id +
         "\n"
         "                build_commands:\n"
         "                    - yarn build:ios\n";
}

// The older layout, which the migration rewrites.
constexpr char kGuideLegacyProject[] = R"(project:
  id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e
  name: Shop
defaults:
  timeout: 600
tests:
  login: 5F0E4A3B-2C1D-4E5F-8A9B-0C1D2E3F4A5B
)";

// Unlike a fixture with one fixed project, this one leaves the worktree to each test, because the
// tests start from different project files: plain, linked to an app, or in the legacy layout.
class HubGuideTest : public TamsoTest {
 protected:
  HubGuideTest() : org_(ServeSampleOrganisation(svc_)) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  SampleOrganisation org_;
  bool have_tmux_ = false;
};

TEST_F(HubGuideTest, SignedOutTheGuideSignsInOnTheTerminalAndTheDashboardFollows) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TempWorktree project(Project());
  // The authorisation is a fixed reply: the hub's child is told to ask again every second and that
  // the code lasts 60 s, far longer than the test should need.
  svc_.On("POST", "/api/v1/entity/users/cli-device-authorizations",
          Reply::Json({{"device_code", "dev-code"},
                       {"expires_in", 60},
                       {"interval", 1},
                       {"user_code", "ABCD-EFGH"},
                       {"verification_uri", svc_.url() + "/device"},
                       {"verification_uri_complete", svc_.url() + "/device?code=ABCD-EFGH"}}));
  // Approved from the first time it is asked, so no waiting state is played through. The key
  // handed out is the sample organisation's own, which lets the dashboard load that organisation's
  // data, such as its 3 tests.
  svc_.On("POST", "/api/v1/entity/users/cli-device-authorizations/credentials",
          Reply::Json({{"state", "approved"},
                       {"api_key_token", org_.api_key},
                       {"api_key_id", org_.api_key_id},
                       {"email", org_.email},
                       {"org_id", org_.org_id},
                       {"user_id", org_.user_id}}));
  FakeBrowser browser;
  // No TAMSO_API_KEY is passed, and that is what makes the hub open on the guide instead of the
  // dashboard. PATH comes from the fake browser, so the opened address can be read back below.
  TmuxHub hub(svc_, {{"PATH", browser.PathValue()}}, project.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("TAMSO  Getting Started"));
  EXPECT_TRUE(hub.WaitForPane("SIGN IN TO CONTINUE"));
  EXPECT_TRUE(hub.WaitForPane("▸ enter Continue with browser login"));
  EXPECT_TRUE(hub.WaitForPane("enter browser login  a api key  R refresh  q quit"));

  // enter hands the terminal to the sign-in child; the dashboard follows.
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  EXPECT_TRUE(hub.WaitForPane("Tests 3"));
  // tmux reports 1 while a program uses the alternate screen: the hub has taken its full screen
  // back after the child ended.
  EXPECT_EQ(hub.Format("#{alternate_on}"), "1");
  EXPECT_EQ(svc_.Count("POST", "/api/v1/entity/users/cli-device-authorizations"), 1u);
  ASSERT_TRUE(browser.WaitForOpened());
  EXPECT_EQ(browser.Opened().front(), svc_.url() + "/device?code=ABCD-EFGH");

  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  // The child's own lines were written while the hub's screen was released.
  EXPECT_TRUE(hub.WaitForPane("Code: ABCD-EFGH"));
}

TEST_F(HubGuideTest, SignedInTheHelpScreenShowsSevenHealthRows) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // The project is arranged so that every check can pass: the app id links an app, package.json
  // gives the build system away, and the one test file, tied to a test of the organisation, yields
  // "1 tests".
  TempWorktree project(Project(org_.app_id));
  project.Write("package.json", R"({"dependencies": {"react-native": "0.74.0"}})");
  project.WriteTestFile("login", "_meta:\n    remote_id: " + org_.login_test_id +
                                     "\ntest:\n    metadata:\n        name: Login\n");
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("?");
  ASSERT_TRUE(hub.WaitForPane("TAMSO  Help & Status"));
  ASSERT_TRUE(hub.WaitForPane("✓ Tests Configured +1 tests configured"));
  EXPECT_TRUE(hub.WaitForPane("✓ Authentication +Authenticated"));
  EXPECT_TRUE(hub.WaitForPane("✓ API Connection +Connected \\(latency: [0-9]+ms\\)"));
  EXPECT_TRUE(hub.WaitForPane("✓ Project Config +Configured, 1 tests"));
  EXPECT_TRUE(hub.WaitForPane("✓ Build System +Detected: React Native"));
  EXPECT_TRUE(hub.WaitForPane("✓ App Linked +App linked"));
  EXPECT_TRUE(hub.WaitForPane("✓ Build Uploaded +Build available"));
  // Captured only after each of the seven rows has been waited for, so a check still running
  // cannot lower the count.
  std::string pane = hub.Pane();
  size_t rows = 0;
  // The pattern starts with the line break, so it counts only ticks that open a row. Stepping one
  // past each match keeps the search from finding the same row again; the loop ends when find
  // returns npos.
  for (size_t at = 0; (at = pane.find("\n  ✓ ", at)) != std::string::npos; ++at)
    ++rows;
  EXPECT_EQ(rows, 7u) << pane;
  EXPECT_EQ(pane.find("GETTING STARTED"), std::string::npos) << "every step is done";
  EXPECT_TRUE(hub.WaitForPane("KEYBOARD SHORTCUTS"));
  // Opening the screen must check the service's health exactly once; this also gives R a known
  // starting point, so a count of 2 can only come from the second run.
  EXPECT_EQ(svc_.Count("GET", "/health_check"), 1u);
  // R runs the checks again.
  hub.Keys("R");
  EXPECT_TRUE(svc_.WaitForCount("GET", "/health_check", 2));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubGuideTest, TheGuideMigratesALegacyProjectOnTheTerminalAndReloads) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TempWorktree legacy(kGuideLegacyProject);
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, legacy.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("Local configuration uses the legacy format"));
  hub.Keys("?");
  // The guide starts at step 3 because the two before it are already done; the legacy file is what
  // holds it there.
  ASSERT_TRUE(hub.WaitForPane("GETTING STARTED +step 3 of 6"));
  EXPECT_TRUE(
      hub.WaitForPane("⚠ Project Config +Local configuration uses the legacy format — "
                      "run 'tamso config migrate'"));
  EXPECT_TRUE(hub.WaitForPane("▸ 3\\. Migrate project config +enter: review proposal and confirm"));

  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Continue with migration\\?"));
  // 0 means the normal screen is showing: the hub has let go of the terminal, so the migration's
  // question can be read and answered there. After the answer the flag must return to 1.
  EXPECT_EQ(hub.Format("#{alternate_on}"), "0");
  hub.Keys("y Enter");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  EXPECT_TRUE(hub.WaitForPane("Tests 3"));
  EXPECT_EQ(hub.Format("#{alternate_on}"), "1");
  // Any change to the file satisfies this; what the migration wrote is not compared.
  EXPECT_NE(legacy.Read(".tamso/config.yaml"), kGuideLegacyProject);
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

// Time from a to b, negative if b came first. The result is a double, so a gap of 2.95 s is not
// cut down to 2 before it is compared with 2.9.
double SecondsBetween(const RecordedRequest& a, const RecordedRequest& b) {
  return std::chrono::duration<double>(b.at - a.at).count();
}

TEST_F(HubGuideTest, TheGithubScreenConnectsPollingEveryThreeSecondsAndPublishes) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  FakeGithubApp app(svc_, org_.api_key);
  app.ConnectAfter(3);  // the screen's status, then two checks
  // The store is set up for Acme/Shop, the repository that the worktree's origin remote names
  // below. The hash function gives the same text for every input, so no real digest is worked out.
  FakeProjectConfigurations store(svc_, org_.api_key, "Acme", "Shop",
                                  [](const std::string&, const std::string&) { return "hash"; });
  store.Add({.project_id = kProjectID});
  TempWorktree project(Project());
  project.Git({"remote", "add", "origin", "https://github.com/Acme/Shop.git"});
  FakeBrowser browser;
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}, {"PATH", browser.PathValue()}},
              project.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("7");
  ASSERT_TRUE(hub.WaitForPane("  INTEGRATIONS"));
  ASSERT_TRUE(hub.WaitForPane("GitHub   not connected"));
  EXPECT_TRUE(hub.WaitForPane("Press c to install the Tamso GitHub App in your browser\\."));

  hub.Keys("c");
  ASSERT_TRUE(browser.WaitForOpened());
  // Comparing the whole list also shows that just one page was opened.
  EXPECT_EQ(browser.Opened(), std::vector<std::string>{FakeGithubApp::kInstallURL});
  ASSERT_TRUE(hub.WaitForPane("✓ GitHub connected\\."));
  EXPECT_TRUE(hub.WaitForPane("GitHub   connected · PR automation available"));
  // Read after the pane reports the connection, so the three expected checks are already in the
  // log: index 0 is the screen's own status, 1 and 2 are the polls. The asserts on size protect
  // the indexing below.
  auto install = svc_.Requests("GET", kInstallURL);
  auto checks = svc_.Requests("GET", kRepositories);
  ASSERT_EQ(install.size(), 1u);
  ASSERT_EQ(checks.size(), 3u);
  // The first check 3 s after the install page, the next 3 s after that.
  EXPECT_GE(SecondsBetween(install[0], checks[1]), 2.9);
  EXPECT_GE(SecondsBetween(checks[1], checks[2]), 2.9);
  EXPECT_LT(SecondsBetween(checks[1], checks[2]), 30.0);

  hub.Keys("p");
  ASSERT_TRUE(hub.WaitForPane("✓ Published the complete project configuration\\."));
  auto published = store.Get(kProjectID);
  // Get may find nothing, so this has to hold before the result is dereferenced.
  ASSERT_TRUE(published);
  EXPECT_FALSE(published->configuration.empty());
  // Again: the service already has it.
  hub.Keys("p");
  ASSERT_TRUE(hub.WaitForPane("✓ Tamso already has this project configuration\\."));

  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
