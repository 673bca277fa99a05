// Where the credentials stand, as every surface that shows it says it: `auth
// status`, `doctor`, MCP auth_status and the hub's dashboard, help, error
// dashboard, integrations and list headers, through the real program against
// the stand-in service. One table: each row a standing (none, accepted, a
// stored or TAMSO_API_KEY key the service rejects, an expired access token),
// each column a surface.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "hub_journey.h"
#include "support/fake_browser.h"
#include "support/mcp_lines.h"
#include "support/run_tamso.h"
#include "support/stand_in_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;

constexpr char kSignInProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kRevokedKey[] = "revoked-key-0123";

// A standing the test arranges, and what each surface then shows: exact
// lines, or regular expressions over a terminal's pane with its blanks and
// line feeds made one blank.
struct SignInRow {
  std::string name;
  // Writes the credential store of the row; env are the variables it needs.
  std::function<void(const TempDir& home, const SampleOrganisation& org)> store;
  std::map<std::string, std::string> env;

  std::string statusHeadline;  // the first line of `auth status`
  std::string statusAlso;      // another line it prints ("" none)
  bool statusAuthenticated;    // `auth status --json`
  std::string doctorLine;      // doctor's Authentication line
  int doctorExit;
  std::string mcpSignIn;  // auth_status's sign_in
  bool mcpAuthenticated;
  // setup_status's auth_state as the first call of a dev-profile server.
  std::string mcpSetupState;
  // The hub in a configured project: its first screen, the help screen ("?"),
  // the integrations screen ("7") and the apps list ("2") from the dashboard.
  std::string hubFirst, hubHelp, hubIntegrations, hubApps;
  // The hub in a worktree without a configuration: its first screen.
  std::string hubUnconfigured;
};

void StoreSignInKey(const TempDir& home, const std::string& key, const std::string& email) {
  json creds = {{"api_key", key}, {"auth_method", "api_key"}, {"email", email}};
  home.Write(".tamso/credentials.json", creds.dump(), 0600);
}

void StoreExpiredToken(const TempDir& home, const std::string& email) {
  json creds = {{"access_token", "expired-access-token"},
                {"auth_method", "browser"},
                {"email", email},
                {"expires_at", "2020-01-01T00:00:00Z"}};
  home.Write(".tamso/credentials.json", creds.dump(), 0600);
}

constexpr char kSignIn[] = "TAMSO Getting Started .*SIGN IN TO CONTINUE";
// The dashboard, or its form with an error.
constexpr char kDashboard[] = "QUICK ACTIONS|NEXT STEPS";

const std::vector<SignInRow>& SignInRows() {
  static const std::vector<SignInRow> rows = {
      {.name = "None",
       .store = [](const TempDir&, const SampleOrganisation&) {},
       .statusHeadline = "⚠ Not authenticated",
       .statusAuthenticated = false,
       .doctorLine = "  ✗ Authentication:  Not authenticated",
       .doctorExit = 1,
       .mcpSignIn = "none",
       .mcpAuthenticated = false,
       .mcpSetupState = "auth_required",
       .hubFirst = kSignIn,
       .hubHelp = kSignIn,
       .hubIntegrations = kSignIn,
       .hubApps = kSignIn,
       .hubUnconfigured = kSignIn},
      {.name = "Accepted",
       .store = [](const TempDir& home,
                   const SampleOrganisation& org) { StoreSignInKey(home, org.api_key, org.email); },
       .statusHeadline = "✓ Authenticated",
       .statusAuthenticated = true,
       .doctorLine = "  ✓ Authentication:  Authenticated as dev@stand-in.invalid",
       .doctorExit = 0,
       .mcpSignIn = "accepted",
       .mcpAuthenticated = true,
       .mcpSetupState = "authenticated",
       .hubFirst = "QUICK ACTIONS",
       .hubHelp = "Help & Status .* HEALTH CHECKS .* ✓ Authentication Authenticated as "
                  "dev@stand-in\\.invalid",
       .hubIntegrations = "INTEGRATIONS .* GitHub (connected|not connected)",
       .hubApps = "Manage apps .* Apps [0-9]+ ─",
       .hubUnconfigured = "STATUS .* auth ✓ logged in"},
      {.name = "RejectedStoredKey",
       .store = [](const TempDir& home,
                   const SampleOrganisation& org) { StoreSignInKey(home, kRevokedKey, org.email); },
       .statusHeadline = "⚠ Not authenticated: the service rejected these credentials",
       .statusAlso = "Run 'tamso auth login' to re-authenticate",
       .statusAuthenticated = false,
       .doctorLine = "  ✗ Authentication:  Not authenticated: the service rejected these "
                     "credentials",
       .doctorExit = 1,
       .mcpSignIn = "rejected",
       .mcpAuthenticated = false,
       .mcpSetupState = "auth_rejected",
       .hubFirst =
           "failed to fetch tests: .* STATUS .* auth ✗ rejected by the service NEXT STEPS .* "
           "Press \\? then Enter to log in via browser",
       .hubHelp =
           std::string(kSignIn) + ".* ⚠ The service rejected these credentials; sign in again\\.",
       .hubIntegrations = "GitHub status unknown The service rejected these credentials\\. Press "
                          "esc, then \\? to sign in again\\.",
       .hubApps = "Manage apps .* Apps (─)+ ✗ failed to fetch apps: Not authenticated",
       .hubUnconfigured = "STATUS .* auth ✗ rejected by the service"},
      {.name = "RejectedEnvironmentKey",
       .store = [](const TempDir&, const SampleOrganisation&) {},
       .env = {{"TAMSO_API_KEY", kRevokedKey}},
       .statusHeadline = "⚠ Not authenticated: the service rejected these credentials",
       .statusAlso = "Auth Method: env",
       .statusAuthenticated = false,
       .doctorLine = "  ✗ Authentication:  Not authenticated: the service rejected these "
                     "credentials",
       .doctorExit = 1,
       .mcpSignIn = "rejected",
       .mcpAuthenticated = false,
       .mcpSetupState = "auth_rejected",
       .hubFirst = "failed to fetch tests: .* STATUS .* auth ✗ rejected by the service",
       .hubHelp =
           std::string(kSignIn) + ".* ⚠ The service rejected these credentials; sign in again\\.",
       .hubIntegrations = "GitHub status unknown The service rejected these credentials\\.",
       .hubApps = "Manage apps .* Apps (─)+ ✗ failed to fetch apps: Not authenticated",
       .hubUnconfigured = "STATUS .* auth ✗ rejected by the service"},
      {.name = "Expired",
       .store = [](const TempDir& home,
                   const SampleOrganisation& org) { StoreExpiredToken(home, org.email); },
       .statusHeadline = "⚠ Not authenticated: the sign-in has expired",
       .statusAlso = "⚠ Token expired - run 'tamso auth login' to re-authenticate",
       .statusAuthenticated = false,
       .doctorLine = "  ✗ Authentication:  Token expired",
       .doctorExit = 1,
       .mcpSignIn = "expired",
       .mcpAuthenticated = false,
       .mcpSetupState = "auth_expired",
       .hubFirst =
           std::string(kSignIn) + ".* ⚠ token expired — run 'tamso auth login' to sign in again",
       .hubHelp =
           std::string(kSignIn) + ".* ⚠ token expired — run 'tamso auth login' to sign in again",
       .hubIntegrations = kSignIn,
       .hubApps = kSignIn,
       .hubUnconfigured = kSignIn},
  };
  return rows;
}

// The pane with every run of blanks and line feeds one blank.
std::string FlatSignInPane(const std::string& pane) {
  return std::regex_replace(pane, std::regex("[ \n]+"), " ");
}

::testing::AssertionResult ShowsSignIn(const TmuxHub& hub, const std::string& pattern) {
  std::regex re(pattern);
  std::string flat;
  auto shown = WaitFor([&] { return std::regex_search(flat = FlatSignInPane(hub.Pane()), re); },
                       "the pane shows " + pattern);
  if (!shown) return shown << "\n" << hub.Pane();
  return shown;
}

class SignInSurfacesTest : public TamsoTest, public ::testing::WithParamInterface<size_t> {
 protected:
  SignInSurfacesTest() : stand_in_(svc_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
    defaults_ = {.env = row().env, .home = home_.path(), .cwd = project_.root()};
    row().store(home_, org());
  }
  const SignInRow& row() const { return SignInRows()[GetParam()]; }
  const SampleOrganisation& org() const { return stand_in_.org(); }
  std::map<std::string, std::string> hubEnv() const {
    std::map<std::string, std::string> env = row().env;
    env["HOME"] = home_.path();
    return env;
  }

  StandInOrganisation stand_in_;
  TempDir home_{"sign-in-home-"};
  TempWorktree project_{kSignInProject};
  bool have_tmux_ = false;
};

TEST_P(SignInSurfacesTest, AuthStatus) {
  RunResult text = run({"auth", "status"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_EQ(text.err.substr(0, text.err.find('\n')), row().statusHeadline) << text.Describe();
  if (!row().statusAlso.empty()) {
    EXPECT_NE(text.err.find(row().statusAlso + "\n"), std::string::npos) << text.Describe();
  }
  RunResult doc = run({"auth", "status", "--json"});
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  EXPECT_EQ(json::parse(doc.out)["authenticated"], row().statusAuthenticated) << doc.out;
}

TEST_P(SignInSurfacesTest, Doctor) {
  RunResult r = run({"doctor"});
  EXPECT_EQ(r.exit_code, row().doctorExit) << r.Describe();
  EXPECT_NE(r.out.find(row().doctorLine + "\n"), std::string::npos) << r.Describe();
  RunResult doc = run({"doctor", "--json"});
  EXPECT_EQ(doc.exit_code, row().doctorExit) << doc.Describe();
  json parsed = json::parse(doc.out);
  EXPECT_EQ(parsed["checks"][1]["name"], "Authentication");
  EXPECT_EQ(parsed["checks"][1]["status"], row().doctorExit == 0 ? "ok" : "error") << doc.out;
  EXPECT_EQ(parsed["healthy"], row().doctorExit == 0);
}

TEST_P(SignInSurfacesTest, MCPAuthStatus) {
  // The server starts signed in; the row's credentials are in place when the
  // agent asks (a sign-out or an expiry happens while the server runs).
  RunOptions options = runOptions({"mcp", "serve", "--profile", "core"});
  StoreSignInKey(home_, org().api_key, org().email);
  PipeSession server(TamsoBinary(), options);
  server.Send(McpRequestLine(1, "initialize",
                             {{"protocolVersion", "2025-06-18"},
                              {"capabilities", json::object()},
                              {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}) +
              json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n");
  ASSERT_TRUE(
      WaitFor([&] { return McpAnswerOf(server.Out(), 1).has_value(); }, "initialize answers"))
      << server.Err();
  std::remove(home_.Path(".tamso/credentials.json").c_str());
  row().store(home_, org());
  server.Send(
      McpRequestLine(2, "tools/call", {{"name", "auth_status"}, {"arguments", json::object()}}));
  std::optional<json> answer;
  ASSERT_TRUE(WaitFor([&] { return (answer = McpAnswerOf(server.Out(), 2)).has_value(); },
                      "auth_status answers"))
      << server.Err();
  server.CloseInput();
  RunResult ended = server.Wait();
  EXPECT_EQ(ended.exit_code, 0) << ended.Describe();
  const json status = answer->value("/result/structuredContent"_json_pointer, json::object());
  EXPECT_EQ(status.value("authenticated", !row().mcpAuthenticated), row().mcpAuthenticated)
      << answer->dump();
  EXPECT_EQ(status.value("sign_in", ""), row().mcpSignIn) << answer->dump();
  if (!row().mcpAuthenticated) {
    // A key from TAMSO_API_KEY is mended by the variable, not by a sign-in.
    const bool variable = row().env.count("TAMSO_API_KEY") != 0;
    EXPECT_NE(status.value("message", "")
                  .find(variable ? "set it to a valid API key" : "run 'tamso auth login'"),
              std::string::npos)
        << answer->dump();
  }
}

TEST_P(SignInSurfacesTest, MCPSetupStatusAsksTheServiceFirst) {
  // The first call of a server: before it says authenticated or ready, the
  // service is asked whether it takes the key.
  PipeSession server(TamsoBinary(), runOptions({"mcp", "serve", "--profile", "dev"}));
  server.Send(
      McpRequestLine(1, "initialize",
                     {{"protocolVersion", "2025-06-18"},
                      {"capabilities", json::object()},
                      {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}) +
      json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n" +
      McpRequestLine(2, "tools/call", {{"name", "setup_status"}, {"arguments", json::object()}}));
  std::optional<json> answer;
  ASSERT_TRUE(WaitFor([&] { return (answer = McpAnswerOf(server.Out(), 2)).has_value(); },
                      "setup_status answers"))
      << server.Err();
  server.CloseInput();
  (void)server.Wait();
  const json status = answer->value("/result/structuredContent"_json_pointer, json::object());
  EXPECT_EQ(status.value("auth_state", ""), row().mcpSetupState) << answer->dump();
  // The project here is configured: ready rests on the sign-in alone.
  const bool ready = row().mcpSetupState == "authenticated";
  EXPECT_EQ(status.value("ready", !ready), ready) << answer->dump();
  if (ready) {
    EXPECT_EQ(status.value("key_source", ""), "stored_login") << answer->dump();
  } else {
    EXPECT_FALSE(status.contains("key_source")) << answer->dump();
  }
}

TEST_P(SignInSurfacesTest, HubScreens) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TmuxHub hub(svc_, hubEnv(), project_.root());
  ASSERT_TRUE(hub.started());
  if (row().hubFirst == kSignIn || row().hubFirst.starts_with(kSignIn)) {
    // Signed out, the hub opens on the sign-in; its dashboard is behind esc.
    ASSERT_TRUE(ShowsSignIn(hub, kSignIn));
    if (row().hubFirst != kSignIn) EXPECT_TRUE(ShowsSignIn(hub, row().hubFirst));
    hub.Keys("Escape");
    ASSERT_TRUE(ShowsSignIn(hub, "QUICK ACTIONS"));
  } else {
    ASSERT_TRUE(ShowsSignIn(hub, row().hubFirst));
  }
  hub.Keys("?");
  EXPECT_TRUE(ShowsSignIn(hub, row().hubHelp));
  hub.Keys("Escape");
  EXPECT_TRUE(ShowsSignIn(hub, kDashboard));
  hub.Keys("7");
  EXPECT_TRUE(ShowsSignIn(hub, row().hubIntegrations));
  hub.Keys("Escape");
  EXPECT_TRUE(ShowsSignIn(hub, kDashboard));
  hub.Keys("2");
  EXPECT_TRUE(ShowsSignIn(hub, row().hubApps));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_P(SignInSurfacesTest, HubErrorDashboard) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TempWorktree unconfigured("");
  TmuxHub hub(svc_, hubEnv(), unconfigured.root());
  ASSERT_TRUE(hub.started());
  EXPECT_TRUE(ShowsSignIn(hub, row().hubUnconfigured));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

// The hub's way out of a key the service rejects: "sign in again" on the
// help screen, by API key (a) or in the browser (enter), ends on the
// dashboard with the new credentials, also beside a rejected TAMSO_API_KEY.
struct SignInAgain {
  std::string name;
  bool envKey;       // the rejected key is TAMSO_API_KEY's, else the stored one
  std::string keys;  // what starts the sign-in on the help screen
};

class SignInAgainTest : public TamsoTest, public ::testing::WithParamInterface<SignInAgain> {
 protected:
  SignInAgainTest() : stand_in_(svc_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  StandInOrganisation stand_in_;
  TempDir home_{"sign-in-again-home-"};
  TempWorktree project_{kSignInProject};
  FakeBrowser browser_;
  bool have_tmux_ = false;
};

TEST_P(SignInAgainTest, FromTheHelpScreenToTheDashboard) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  const SampleOrganisation& org = stand_in_.org();
  std::map<std::string, std::string> env = {{"HOME", home_.path()}, {"PATH", browser_.PathValue()}};
  if (GetParam().envKey) {
    env["TAMSO_API_KEY"] = kRevokedKey;
  } else {
    StoreSignInKey(home_, kRevokedKey, org.email);
  }
  TmuxHub hub(svc_, env, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(ShowsSignIn(hub, "auth ✗ rejected by the service"));
  hub.Keys("?");
  ASSERT_TRUE(ShowsSignIn(
      hub, std::string(kSignIn) + ".* ⚠ The service rejected these credentials; sign in again\\."));
  hub.Keys(GetParam().keys);
  if (GetParam().keys == "a") {
    ASSERT_TRUE(ShowsSignIn(hub, "Enter your API key:"));
    hub.Keys(org.api_key + " Enter");
  }
  ASSERT_TRUE(ShowsSignIn(hub, "QUICK ACTIONS"));
  EXPECT_TRUE(ShowsSignIn(hub, "Tests 3"));
  hub.Keys("?");
  EXPECT_TRUE(ShowsSignIn(hub, "✓ Authentication Authenticated as dev@stand-in\\.invalid"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);

  // The new credentials are the ones the program's commands now use.
  RunResult status = run(
      {"auth", "status", "--json"},
      {.env = GetParam().envKey ? std::map<std::string, std::string>{{"TAMSO_API_KEY", kRevokedKey}}
                                : std::map<std::string, std::string>{},
       .home = home_.path()});
  ASSERT_EQ(status.exit_code, 0) << status.Describe();
  json doc = json::parse(status.out);
  EXPECT_EQ(doc["authenticated"], true) << status.out;
  EXPECT_NE(doc["auth_method"], "env") << status.out;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, SignInAgainTest,
    ::testing::Values(SignInAgain{"ApiKeyOverAStoredKey", false, "a"},
                      SignInAgain{"ApiKeyBesideTheEnvironmentKey", true, "a"},
                      SignInAgain{"BrowserBesideTheEnvironmentKey", true, "Enter"}),
    [](const ::testing::TestParamInfo<SignInAgain>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Standings, SignInSurfacesTest,
                         ::testing::Range<size_t>(0, SignInRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return SignInRows()[info.param].name;
                         });

}  // namespace
}  // namespace tamso::harness
