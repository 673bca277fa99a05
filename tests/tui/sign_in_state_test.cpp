// Where the hub's credential stands, on every hub surface that shows it, at
// model level: a table of standings (none, not yet checked, accepted,
// rejected by the service, expired) × surfaces (the dashboard's error form,
// the help screen after its checks, the integrations screen, a list's
// header) and the way back to signing in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/errors.h"
#include "support/temp_dirs.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"
#include "tui/sign_in_text.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

base::Error Unauthorized() {
  return base::Error::Of(api::parseAPIErrorBody(401, R"({"error":"Invalid or missing API key"})"));
}

struct StandingRow {
  std::string name;
  api::SignInState standing;
  // The dashboard error form's sign-in row, after "auth".
  std::string authRow;
  // Whether the help screen, after its checks, asks to sign in; and the
  // warning it then gives ("" none: the choices say it).
  bool asksSignIn;
  std::string signInWarning;
  // The integrations screen's badge and detail once its load answered; none
  // when the screen asks to sign in first.
  std::string githubBadge, githubDetail;
};

const std::vector<StandingRow>& Rows() {
  static const std::vector<StandingRow> rows = {
      {"none", api::SignInState::kNone, "✗ not logged in", true, "", "", ""},
      {"unchecked", api::SignInState::kUnchecked, "✓ logged in", false, "", "not connected",
       "Press c to install the Tamso GitHub App in your browser."},
      {"accepted", api::SignInState::kAccepted, "✓ logged in", false, "", "not connected",
       "Press c to install the Tamso GitHub App in your browser."},
      {"rejected", api::SignInState::kRejected, "✗ rejected by the service", true,
       "The service rejected these credentials; sign in again.", "status unknown",
       "The service rejected these credentials. Press esc, then ? to sign in again."},
      {"expired", api::SignInState::kExpired, "✗ token expired", true,
       "token expired — run 'tamso auth login' to sign in again", "", ""},
  };
  return rows;
}

bool HasClient(const StandingRow& row) {
  return row.standing != api::SignInState::kNone && row.standing != api::SignInState::kExpired;
}

class SignInStateTest : public ::testing::TestWithParam<size_t> {
 protected:
  SignInStateTest() {
    world_.cwd = project_.root();
    world_.client.Standing().Reset(row().standing);
    if (row().standing == api::SignInState::kRejected) {
      world_.client.tests().fail_tests = Unauthorized();
      world_.client.apps().fail_apps = Unauthorized();
      world_.client.integrations().github_repos = {Unauthorized()};
    } else {
      world_.client.tests();
      world_.client.apps();
      world_.client.integrations();
    }
  }
  const StandingRow& row() const { return Rows()[GetParam()]; }

  // The services of the world, with the credentials the row's standing
  // resolves to.
  std::shared_ptr<const HubServices> Services() const {
    auto s = std::make_shared<HubServices>(*world_.Services());
    api::SignInState stored = HasClient(row()) ? api::SignInState::kUnchecked : row().standing;
    s->storedCredentials = [stored] { return storedSignIn{stored, "dev@example.com"}; };
    return s;
  }
  // The hub after its sign-in and the loads that follow it.
  hubModel Started() const {
    hubModel m = newHubModel("v1.2.3", false, Services());
    AuthMsg auth;
    if (HasClient(row())) {
      auth = {world_.client, "key-1", std::nullopt};
    } else if (row().standing == api::SignInState::kExpired) {
      auth = {nullptr, "", base::Error(expiredSignInText()), row().standing};
    } else {
      auth = {nullptr, "", base::Error("not authenticated — run 'tamso auth login' first")};
    }
    auto [signed_in, loads] = m.Update(term::Msg(auth));
    return SettleCmd(std::move(signed_in), loads);
  }

  harness::TempWorktree project_{kProjectYAML};
  FakeWorld world_;
};

TEST_P(SignInStateTest, TheDashboardsErrorFormSaysWhereTheSignInStands) {
  hubModel m = Started();
  m.currentView = viewDashboard;
  m.err = base::Error("failed to fetch tests: something went wrong");
  std::string shown = Flat(m.View());
  EXPECT_NE(shown.find("STATUS "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" auth " + row().authRow + " "), std::string::npos) << shown;
  const bool signed_in = !row().asksSignIn;
  EXPECT_EQ(shown.find("Press ? then Enter to log in via browser, or a for API key "
                       "authentication.") != std::string::npos,
            !signed_in)
      << shown;
}

TEST_P(SignInStateTest, TheHelpScreenLandsOnLogInWhenTheCredentialsDoNotSignIn) {
  hubModel m = PressKeys(Started(), {"esc", "?"});
  ASSERT_EQ(m.currentView, viewHelp);
  ASSERT_FALSE(m.healthChecks.empty());
  const HealthCheck& auth = m.healthChecks.front();
  EXPECT_EQ(auth.Name, "Authentication");
  EXPECT_EQ(auth.Status, row().asksSignIn ? "error" : "ok") << auth.Message;
  std::string shown = Flat(m.View());
  if (!row().asksSignIn) {
    EXPECT_NE(shown.find("Help & Status"), std::string::npos) << shown;
    EXPECT_NE(shown.find("✓ Authentication Authenticated as dev@example.com"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("✓ 1. Log in authenticated"), std::string::npos) << shown;
    auto [pressed, cmd] = Press(m, "a");
    EXPECT_FALSE(cmd) << "a does nothing once signed in";
    return;
  }
  // One step, Log in, under the cursor: a and enter both start the sign-in.
  ASSERT_EQ(m.guide.setupSteps.size(), 1u);
  EXPECT_EQ(m.guide.setupSteps[0].Label, "Log in");
  EXPECT_EQ(m.guide.setupCursor, 0);
  EXPECT_NE(shown.find("Getting Started"), std::string::npos) << shown;
  EXPECT_NE(shown.find("SIGN IN TO CONTINUE"), std::string::npos) << shown;
  if (row().signInWarning.empty()) {
    // Signed out, the choices above say how to sign in: no warning repeats it.
    EXPECT_EQ(shown.find("⚠ "), std::string::npos) << shown;
  } else {
    EXPECT_NE(shown.find("⚠ " + row().signInWarning), std::string::npos) << shown;
  }
  EXPECT_EQ(shown.find("Authenticated"), std::string::npos) << shown;
  for (const char* key : {"a", "enter"}) {
    auto [pressed, cmd] = Press(m, key);
    EXPECT_TRUE(cmd) << key;
    EXPECT_TRUE(pressed.returnToDashboardAfterAuth) << key;
    EXPECT_TRUE(pressed.guide.running.contains("login")) << key;
  }
  // Neither arrow leaves the step.
  EXPECT_EQ(PressKeys(m, {"up", "k", "down", "j"}).guide.setupCursor, 0);
}

TEST_P(SignInStateTest, TheIntegrationsScreenNeverCallsUnknownDisconnected) {
  hubModel m = PressKeys(Started(), {"esc", "7"});
  if (row().githubBadge.empty()) {
    // Without a client the screen asks to sign in first.
    EXPECT_EQ(m.currentView, viewHelp);
    return;
  }
  ASSERT_EQ(m.currentView, viewIntegrations);
  std::string shown = Flat(m.View());
  EXPECT_NE(shown.find("GitHub " + row().githubBadge + " " + row().githubDetail), std::string::npos)
      << shown;
  if (row().standing == api::SignInState::kRejected) {
    // The failure reads as sentences, and connecting leads to the sign-in.
    EXPECT_NE(shown.find("✗ Failed to load GitHub status: Invalid or missing API key. Session "
                         "may have expired."),
              std::string::npos)
        << shown;
    EXPECT_EQ(PressKeys(m, {"c"}).currentView, viewHelp);
  }
}

TEST_P(SignInStateTest, AListThatDidNotLoadCountsNothing) {
  world_.client.apps().apps = {};
  hubModel m = PressKeys(Started(), {"esc", "2"});
  if (!HasClient(row())) {
    EXPECT_EQ(m.currentView, viewHelp);
    return;
  }
  ASSERT_EQ(m.currentView, viewAppList);
  std::string shown = Flat(m.View());
  if (row().standing == api::SignInState::kRejected) {
    EXPECT_NE(shown.find(" Apps ─"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" Apps 0 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Press esc, then ? to sign in again"), std::string::npos) << shown;
  } else {
    EXPECT_NE(shown.find(" Apps 0 "), std::string::npos) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(Standings, SignInStateTest, ::testing::Range<size_t>(0, Rows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return Rows()[info.param].name;
                         });

}  // namespace
}  // namespace tamso::tui
