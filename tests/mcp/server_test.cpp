// The server built for real: credentials from a temporary home, the project
// of a real git worktree, the stand-in service on 127.0.0.1.
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/families.h"
#include "base/json/value.h"
#include "config/project_context.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/server.h"
#include "mcp/setup_state.h"
#include "mcp/status_records.h"
#include "mcp_fixture.h"
#include "support/fake_service.h"

namespace tamso::mcp {
namespace {

using harness::TempDir;
using harness::TempWorktree;
using testing::ScopedEnv;

// The environment of one server: a fresh home, a key or none, a project
// directory and the stand-in.
class ServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<ScopedEnv> Env(std::optional<std::string> key, const std::string& project_dir) {
    return std::make_unique<ScopedEnv>(std::map<std::string, std::optional<std::string>>{
        {"HOME", home_.path()},
        {"TAMSO_API_KEY", key},
        {"TAMSO_PROJECT_DIR", project_dir},
        {"TAMSO_BACKEND_URL", svc_.url()},
        {"TAMSO_APP_URL", svc_.url()},
        {"TAMSO_MCP_EXECUTABLE", std::nullopt},
    });
  }

  // An empty profile passes no option at all, which selects the server's default tool set. A
  // failed start is recorded as a test failure and gives null, so callers assert on the pointer
  // before using it. Tests that expect a failed start call NewServer themselves.
  std::unique_ptr<Server> Build(Profile profile) {
    std::vector<ServerOption> options;
    if (!profile.empty()) options.push_back(WithProfile(profile));
    auto server = NewServer("1.2.3", false, std::move(options));
    EXPECT_TRUE(server.ok()) << server.error().text();
    return server.ok() ? std::move(*server) : nullptr;
  }

  // Gives the tool names in the order in which the server lists them, which the profile test
  // compares exactly.
  static std::vector<std::string> Names(Server& server) {
    std::vector<std::string> names;
    base::json::OrderedValue list = server.mcpServer().ListTools();
    // Accepts both shapes of listing: a bare array, or an object with the array under "tools".
    if (list.is_object()) list = list["tools"];
    for (const auto& tool : list)
      names.push_back(tool["name"].get<std::string>());
    return names;
  }

  // googletest builds a new fixture for each test, so neither credentials nor recorded requests
  // carry over from one test to another.
  TempDir home_{"tamso-mcp-home-"};
  harness::FakeService svc_;
};

// These 40 names open the core, full and default listings in this order. The offsets 40 and 47 in
// the profile test count from the length of this list, so adding a name here shifts them.
const std::vector<std::string> kDeviceToolNames = {"start_device_session",
                                                   "stop_device_session",
                                                   "device_tap",
                                                   "device_double_tap",
                                                   "device_long_press",
                                                   "device_type",
                                                   "device_swipe",
                                                   "device_drag",
                                                   "device_pinch",
                                                   "device_clear_text",
                                                   "device_wait",
                                                   "device_back",
                                                   "device_key",
                                                   "device_shake",
                                                   "screenshot",
                                                   "install_app",
                                                   "launch_app",
                                                   "device_go_home",
                                                   "device_kill_app",
                                                   "device_open_app",
                                                   "device_navigate",
                                                   "device_set_location",
                                                   "device_download_file",
                                                   "device_instruction",
                                                   "device_validation",
                                                   "device_extract",
                                                   "device_code_execution",
                                                   "get_session_info",
                                                   "get_session_report",
                                                   "device_doctor",
                                                   "list_device_sessions",
                                                   "switch_device_session",
                                                   "rebuild",
                                                   "wait_for_rebuild",
                                                   "poll_performance_metrics",
                                                   "device_state_list",
                                                   "device_state_snapshot",
                                                   "device_state_diff",
                                                   "device_state_query",
                                                   "poll_network_requests"};

// Joins the lists in the order given and keeps duplicates, so a name repeated across parts would
// show up in the comparison.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Checks order as well as membership: moving a registration fails this test even when the set of
// tools stays the same.
TEST_F(ServerTest, EachProfileRegistersItsToolsInOrder) {
  TempWorktree wt(testing::kProjectConfig);
  auto env = Env("key-1", wt.root());
  const std::vector<std::string> dev_loop = {"start_dev_loop", "get_dev_status", "stop_dev_loop"};
  const std::vector<std::string> core =
      concat({kDeviceToolNames,
              dev_loop,
              {"manage_tests", "manage_builds", "setup_status", "auth_status", "get_schema"}});
  const std::vector<std::string> full = concat(
      {core,
       {"manage_workflows", "manage_modules", "manage_scripts", "manage_tags", "manage_files",
        "manage_variables", "open_test_editor", "stop_hot_reload", "hot_reload_status"}});
  struct Case {
    Profile profile;
    size_t count;
    std::vector<std::string> names;  // empty: only the count and the head
  };
  // The counts follow from the lists: core is 40 device tools + 3 for the dev loop + 5 more = 48,
  // and full adds 9 to make 57. The dev profile is no prefix of these; it has its own order, and
  // names such as interact that the core and full lists lack.
  const Case cases[] = {
      {"dev",
       11,
       {"setup_status", "screenshot", "device_navigate", "start_dev_loop", "get_dev_status",
        "stop_dev_loop", "interact", "device_session", "rebuild", "wait_for_rebuild",
        "device_validation"}},
      {"core", 48, core},
      {"full", 57, full},
      {"", 104, {}},
  };
  for (const Case& c : cases) {
    auto server = Build(c.profile);
    ASSERT_TRUE(server) << c.profile;
    std::vector<std::string> names = Names(*server);
    EXPECT_EQ(server->mcpServer().ToolCount(), c.count) << c.profile;
    EXPECT_EQ(names.size(), c.count) << c.profile;
    if (!c.names.empty()) EXPECT_EQ(names, c.names) << c.profile;
    // For the default profile, whose names are not all spelled out, this is the check that catches
    // a name listed twice among the 104.
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << c.profile << ": a name registered twice";
  }
  // Samples the default listing at fixed places: the 40 device tools, then 3 + 4 names at 40 to
  // 46, run_test at 47, and the last entry. setup_status must be absent, though the other three
  // profiles have it.
  auto flat = Build("");
  std::vector<std::string> names = Names(*flat);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 40), kDeviceToolNames);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 40, names.begin() + 47),
            concat({dev_loop,
                    {"get_run_summary", "get_run_identity", "get_run_state", "get_run_traces"}}));
  EXPECT_EQ(names[47], "run_test");
  EXPECT_EQ(names.back(), "hot_reload_status");
  EXPECT_EQ(std::count(names.begin(), names.end(), "setup_status"), 0);
}

TEST_F(ServerTest, WithoutCredentialsOnlyTheDevProfileStarts) {
  TempWorktree wt(testing::kProjectConfig);
  auto env = Env(std::nullopt, wt.root());
  // Calls NewServer directly because Build would record the expected refusal as a failure.
  for (const Profile& profile : {Profile(""), Profile("core"), Profile("full")}) {
    std::vector<ServerOption> options;
    if (!profile.empty()) options.push_back(WithProfile(profile));
    auto server = NewServer("1.2.3", false, std::move(options));
    ASSERT_FALSE(server.ok()) << profile;
    EXPECT_EQ(server.error().text(),
              "not authenticated: set TAMSO_API_KEY or run 'tamso auth login'");
  }
  auto dev = Build("dev");
  ASSERT_TRUE(dev);
  // The dev server starts with an empty key, so that its tools can report the missing login and
  // explain how to sign in.
  EXPECT_EQ(dev->apiKey(), "");
}

// A credentials file that exists but does not parse is reported as a loading error, not as "not
// authenticated", so the user is not told merely to log in again. The dev profile starts even so.
TEST_F(ServerTest, UnreadableCredentialsFailOutsideTheDevProfile) {
  TempWorktree wt(testing::kProjectConfig);
  auto env = Env(std::nullopt, wt.root());
  home_.Write(".tamso/credentials.json", "{not json", 0600);
  auto server = NewServer("1.2.3", false, {WithProfile("core")});
  ASSERT_FALSE(server.ok());
  EXPECT_EQ(server.error().text().rfind("could not load Tamso credentials: ", 0), 0u)
      << server.error().text();
  EXPECT_TRUE(Build("dev"));
}

TEST_F(ServerTest, WorkingDirectoryBecomesTheProjectRoot) {
  TempWorktree wt(testing::kProjectConfig, {{"src/app/main.c", ""}});
  {
    // Starts two levels below the root. The server must climb to the worktree's root and report
    // that as its working directory, not the directory it was given.
    auto env = Env("key-1", wt.Path("src/app"));
    auto server = Build("core");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->workDir(), wt.root());
    ASSERT_TRUE(server->project());
    EXPECT_EQ(server->project()->ProjectRoot, wt.root());
    EXPECT_EQ(server->version(), "1.2.3");
    EXPECT_EQ(server->apiKey(), "key-1");
  }
  TempDir outside("tamso-mcp-outside-");
  // The trailing "/./" must be cleaned away: the working directory is compared with the plain
  // path.
  auto env = Env("key-1", outside.path() + "/./");
  auto server = Build("core");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->workDir(), outside.path());
  // Having no project does not stop the start. The project stays empty and the reason is kept in
  // projectErr.
  EXPECT_FALSE(server->project());
  EXPECT_TRUE(server->projectErr());
}

TEST_F(ServerTest, SetupStatusAnswersEveryState) {
  struct Case {
    std::string name;
    std::optional<std::string> key;
    std::string state;
    bool ready;
    std::string remediation_command;  // "" when the remedy has none
  };
  // Three layouts: a config at the root, one only under apps/mobile, and none at all. The last two
  // pass an empty config so that the root has none.
  TempWorktree initialized(testing::kProjectConfig);
  TempWorktree nested({}, {{"apps/mobile/.tamso/config.yaml", testing::kProjectConfig}});
  TempWorktree missing({}, {{"README", ""}});
  // Being ready takes both a usable project and a key. In the last case the project is still
  // reported as initialized, but ready is false and the remedy is the login. The remedy for a
  // missing config names the root with -C, so it works from any directory.
  const Case cases[] = {
      {"initialized", "key-1", "initialized", true, ""},
      {"nested", "key-1", "nested", true, ""},
      {"not initialized", "key-1", "not_initialized", false,
       "tamso -C " + missing.root() + " config pull"},
      {"no credentials hide the project's state", std::nullopt, "initialized", false,
       "tamso auth login"},
  };
  for (const Case& c : cases) {
    // The worktree is chosen by the case's name, so renaming a case silently moves it to the
    // initialized tree.
    const TempWorktree& wt = c.name == "nested"            ? nested
                             : c.name == "not initialized" ? missing
                                                           : initialized;
    auto env = Env(c.key, wt.root());
    // Uses the dev profile because the case without a key could not start a server in any of the
    // others.
    auto server = Build("dev");
    ASSERT_TRUE(server);
    SetupStatusOutput out = server->handleSetupStatus(base::Background());
    EXPECT_EQ(out.ProjectState, c.state) << c.name;
    EXPECT_EQ(out.Ready, c.ready) << c.name;
    EXPECT_EQ(out.AuthState, c.key ? "authenticated" : "auth_required") << c.name;
    EXPECT_EQ(out.Environment, "local");
    if (c.remediation_command.empty()) {
      EXPECT_FALSE(out.Remediation) << c.name;
    } else {
      ASSERT_TRUE(out.Remediation) << c.name;
      EXPECT_EQ(out.Remediation->Command, c.remediation_command) << c.name;
    }
  }
}

TEST_F(ServerTest, SetupStatusRefreshesTheClientKeyInEveryProfile) {
  TempWorktree wt(testing::kProjectConfig);
  auto env = Env("key-1", wt.root());
  auto server = Build("core");
  ASSERT_TRUE(server);
  // Changes the key after the server was built, so the new value can be seen only by a call that
  // reads the environment again.
  ScopedEnv changed({{"TAMSO_API_KEY", "key-2"}});
  // An empty return also means success in the dev profile, so the unchanged key on the next line
  // is what shows that nothing was done here.
  EXPECT_FALSE(server->refreshDevAuthentication()) << "outside dev nothing is refreshed";
  EXPECT_EQ(server->apiKey(), "key-1");
  // Asking for the setup status does pick up the new key, even in core, and the server then holds
  // key-2 for its later calls.
  SetupStatusOutput out = server->handleSetupStatus(base::Background());
  EXPECT_TRUE(out.Ready);
  EXPECT_EQ(server->apiKey(), "key-2");
}

TEST_F(ServerTest, DevProfileRefusesWithoutCredentialsAndOffersTheAuthorization) {
  TempWorktree wt(testing::kProjectConfig);
  auto env = Env(std::nullopt, wt.root());
  int created = 0;
  // Stands in for the service's device sign-in and counts how many authorizations are created. The
  // 600 seconds until expiry leave the first one pending when the second call comes.
  svc_.On(
      "POST", "/api/v1/entity/users/cli-device-authorizations",
      [&](const harness::RecordedRequest&) {
        ++created;
        return harness::Reply::Json({{"device_code", "dc"},
                                     {"expires_in", 600},
                                     {"interval", 5},
                                     {"user_code", "WXYZ-1234"},
                                     {"verification_uri", svc_.url() + "/device"},
                                     {"verification_uri_complete", svc_.url() + "/device?c=1"}});
      });
  auto server = Build("dev");
  ASSERT_TRUE(server);
  // The first refusal creates the authorization; the second must hand out the same one. A new code
  // per call would leave the user approving a code that has been replaced.
  auto first = server->refreshDevAuthentication();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Code, "auth_required");
  auto second = server->refreshDevAuthentication();
  ASSERT_TRUE(second);
  ASSERT_TRUE(first->Authorization);
  EXPECT_EQ(first->Authorization->UserCode, "WXYZ-1234");
  // The address shown is the complete one, with ?c=1, not the shorter verification_uri. The
  // message also names both terminal commands, for users who cannot open the address.
  EXPECT_EQ(first->Message,
            "Tamso authentication required; approve at " + svc_.url() +
                "/device?c=1 (code WXYZ-1234), run 'tamso auth login' to do the same from a "
                "terminal, or 'tamso auth persist-cloud-env' when TAMSO_API_KEY is set for this "
                "agent");
  EXPECT_EQ(second->Authorization, first->Authorization);
  EXPECT_EQ(created, 1) << "a pending authorization is reused";

  // Once a key appears, the same server stops refusing and adopts it; no restart is needed.
  ScopedEnv login({{"TAMSO_API_KEY", "key-9"}});
  EXPECT_FALSE(server->refreshDevAuthentication());
  EXPECT_EQ(server->apiKey(), "key-9");
}

// An approval address that a browser may not be sent to (user information
// before its host, another host than the web app's or the service's) is not
// handed to the agent: the refusal names the sign-in command alone.
TEST_F(ServerTest, DevProfileOffersNoAuthorizationAtAnotherHost) {
  TempWorktree wt(testing::kProjectConfig);
  auto env = Env(std::nullopt, wt.root());
  // In the first and third address the part before the @ is user information, so the host is
  // evil.example although the text begins with a familiar one. A comparison of prefixes would
  // accept them; the host has to be parsed out.
  for (const std::string address :
       {"https://app.example.com@evil.example/device?c=1", "https://evil.example/device?c=1",
        "http://127.0.0.1@evil.example/device?c=1"}) {
    SCOPED_TRACE(address);
    svc_.On("POST", "/api/v1/entity/users/cli-device-authorizations",
            harness::Reply::Json({{"device_code", "dc"},
                                  {"expires_in", 600},
                                  {"interval", 5},
                                  {"user_code", "WXYZ-1234"},
                                  {"verification_uri", address},
                                  {"verification_uri_complete", address}}));
    auto server = Build("dev");
    ASSERT_TRUE(server);
    auto refused = server->refreshDevAuthentication();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Code, "auth_required");
    // The call is still refused with auth_required; only the offer is missing. The next check
    // makes sure that the address does not slip into the message text either.
    EXPECT_FALSE(refused->Authorization);
    EXPECT_EQ(refused->Message.find("evil.example"), std::string::npos) << refused->Message;
    EXPECT_NE(refused->Message.find("run 'tamso auth login'"), std::string::npos)
        << refused->Message;
  }
}

// Walks through the ways a test can be named: a local alias first, then text with the length of an
// ID, then the exact name as the service lists it.
TEST_F(ServerTest, ResolvesTestsByAliasIDAndExactName) {
  TempWorktree wt(testing::kProjectConfig);
  wt.WriteTestFile("login", "_meta:\n    remote_id: 11111111-2222-3333-4444-555555555555\n");
  nlohmann::json tests = nlohmann::json::array();
  // Makes 101 tests so that a listing cut at 100 would miss the last one, "Test 101".
  for (int i = 1; i <= 101; ++i) {
    tests.push_back({{"id", "id-" + std::to_string(i)}, {"name", "Test " + std::to_string(i)}});
  }
  // The service also has a test called login, with the ID id-1. Only if the local alias wins does
  // the lookup give the remote_id from the file.
  tests[0]["name"] = "login";
  // Honours limit alone: offset is ignored, and count is the full 101 whatever the page holds.
  svc_.On("GET", "/api/v1/tests/get_simple_tests", [&](const harness::RecordedRequest& r) {
    size_t limit = std::stoul(r.query.find("limit")->second);
    nlohmann::json page = nlohmann::json::array();
    for (size_t i = 0; i < limit && i < tests.size(); ++i)
      page.push_back(tests[i]);
    return harness::Reply::Json({{"tests", page}, {"count", tests.size()}});
  });
  auto env = Env("key-1", wt.root());
  auto server = Build("");
  ASSERT_TRUE(server);
  auto ctx = base::Background();
  // The shared pointer is kept in a local variable so that the reference taken from it stays valid
  // through all the lookups below.
  const std::shared_ptr<const api::Families> held = server->callFamilies();
  const api::Families& families = *held;
  EXPECT_EQ(*server->resolveTestID(ctx, families, "login"), "11111111-2222-3333-4444-555555555555");
  // Must stay ahead of the lookups by name, which do list the tests and would leave requests
  // behind.
  EXPECT_TRUE(svc_.Requests("GET", "/api/v1/tests/get_simple_tests").empty())
      << "an alias needs no service call";
  // 36 characters is the length of a UUID. The text is taken as an ID by its length and returned
  // as it is, even though z is no hexadecimal digit and the service knows no such test.
  std::string arbitrary(36, 'z');
  EXPECT_EQ(*server->resolveTestID(ctx, families, arbitrary), arbitrary);
  EXPECT_EQ(*server->resolveTestID(ctx, families, "Test 7"), "id-7");
  // Names match exactly, case included: "test 7" does not find "Test 7".
  auto wrong_case = server->resolveTestID(ctx, families, "test 7");
  ASSERT_FALSE(wrong_case.ok());
  EXPECT_EQ(wrong_case.error().text(), "test 'test 7' not found");
  auto past_a_page = server->resolveTestID(ctx, families, "Test 101");
  ASSERT_TRUE(past_a_page.ok()) << "every test is searched, not the first page only";
  EXPECT_EQ(*past_a_page, "id-101");
  // One request with a limit of 200 covers all 101 tests, so the last recorded listing starts at
  // offset 0.
  auto listed = svc_.Requests("GET", "/api/v1/tests/get_simple_tests");
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back().raw_query, "limit=200&offset=0");

  // A listing that fails must not be mistaken for a test that does not exist: the error says that
  // the search failed and names the test.
  svc_.Script("GET", "/api/v1/tests/get_simple_tests", {harness::Reply::Error(400, "bad request")});
  auto failed = server->resolveTestID(ctx, families, "Test 7");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text().rfind("failed to search for test 'Test 7': ", 0), 0u)
      << failed.error().text();
}

TEST_F(ServerTest, LocalAliasesOutsideAProjectAndInABrokenOne) {
  TempDir outside("tamso-mcp-outside-");
  {
    auto env = Env("key-1", outside.path());
    auto server = Build("core");
    ASSERT_TRUE(server);
    // Outside a project there are no aliases, which is a normal answer: success with an empty
    // string, so the caller can go on to ask the service.
    auto remote = server->localTestRemoteID("login");
    ASSERT_TRUE(remote.ok()) << remote.error().text();
    EXPECT_EQ(*remote, "");
    auto optional = server->resolveOptionalCanonicalProject();
    ASSERT_TRUE(optional.ok());
    EXPECT_FALSE(*optional);
  }
  // The same directory now has a config but is still in no git worktree. That turns "no project"
  // into an error with the state outside_git.
  outside.Write(".tamso/config.yaml", testing::kProjectConfig);
  {
    auto env = Env("key-1", outside.path());
    auto server = Build("core");
    ASSERT_TRUE(server);
    auto optional = server->resolveOptionalCanonicalProject();
    ASSERT_FALSE(optional.ok());
    const projectSetupError* setup = base::As<projectSetupError>(optional.error());
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->Status.State, "outside_git");
  }
  // The bracket is never closed, so the config exists but is not valid YAML.
  TempWorktree broken("project: [\n");
  for (const Profile& profile : {Profile("core"), Profile("full"), Profile(""), Profile("dev")}) {
    auto env = Env("key-1", broken.root());
    auto server = Build(profile);
    ASSERT_TRUE(server);
    auto remote = server->localTestRemoteID("login");
    ASSERT_FALSE(remote.ok()) << profile;
    const projectSetupError* setup = base::As<projectSetupError>(remote.error());
    ASSERT_TRUE(setup) << profile;
    EXPECT_EQ(setup->Status.State, "invalid");
    // The same error is turned into a setup answer only in core and full; the default and dev
    // profiles give none. A plain error gives none in any profile.
    bool composite = profile == "core" || profile == "full";
    EXPECT_EQ(server->compositeProjectSetupError(remote.error()).has_value(), composite) << profile;
    EXPECT_FALSE(server->compositeProjectSetupError(base::Error("plain")).has_value());
  }
}

TEST_F(ServerTest, ProjectOperationsResolveAgainEachCall) {
  TempWorktree wt({}, {{"README", ""}});
  auto env = Env("key-1", wt.root());
  auto server = Build("core");
  ASSERT_TRUE(server);
  // The two lookups differ for a worktree without a config: the required one fails with
  // not_initialized, the optional one succeeds and holds nothing.
  auto missing = server->requireCanonicalProject();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(base::As<projectSetupError>(missing.error())->Status.State, "not_initialized");
  auto optional = server->resolveOptionalCanonicalProject();
  ASSERT_TRUE(optional.ok());
  EXPECT_FALSE(*optional);

  // The config is written while the server runs. The next call must find it, so the project cannot
  // be taken from what was stored at the start.
  wt.Write("apps/mobile/.tamso/config.yaml", testing::kProjectConfig);
  auto nested = server->requireCanonicalProject();
  ASSERT_TRUE(nested.ok()) << nested.error().text();
  EXPECT_EQ(nested->ProjectRoot, wt.Path("apps/mobile"));
  EXPECT_FALSE(server->project()) << "the start-time project is never replaced";

  // An empty argument finds the one nested project; a relative one is trimmed of blanks and
  // resolved against the worktree's root. Both give the same directory.
  EXPECT_EQ(*server->resolveDevProjectDir(""), wt.Path("apps/mobile"));
  EXPECT_EQ(*server->resolveDevProjectDir("  apps/mobile  "), wt.Path("apps/mobile"));
  // With the config now broken, the plain lookup still succeeds because it settles only the
  // directory. The validated one also reads the config and reports it as invalid.
  wt.Write("apps/mobile/.tamso/config.yaml", "project: [\n");
  EXPECT_TRUE(server->resolveDevProjectDir("apps/mobile").ok());
  auto validated = server->resolveValidatedDevProjectDir("apps/mobile");
  ASSERT_FALSE(validated.ok());
  EXPECT_EQ(base::As<projectSetupError>(validated.error())->Status.State, "invalid");
}

TEST_F(ServerTest, OrganisationGuardNeverBlocksWithoutABinding) {
  TempWorktree wt(testing::kProjectConfig);
  auto env = Env("key-1", wt.root());
  auto server = Build("");
  ASSERT_TRUE(server);
  // An empty message means that there is no mismatch to report.
  EXPECT_EQ(server->orgMismatchMessage(base::Background()), "");
}

TEST_F(ServerTest, ShutdownStopsTheSessionsThisServerStartedAndClearsTheLoop) {
  TempWorktree wt(testing::kProjectConfig);
  auto env = Env("key-1", wt.root());
  svc_.On("POST", "/api/v1/execution/device/status/cancel/{id}",
          [](const harness::RecordedRequest&) {
            return harness::Reply::Json({{"success", true},
                                         {"message", "cancelled"},
                                         {"request_accepted", true},
                                         {"session_settled", true},
                                         {"device_released", true}});
          });
  auto server = Build("core");
  ASSERT_TRUE(server);
  device::DeviceSession session;
  session.SessionID = "sess-1";
  session.WorkflowRunID = "run-1";
  session.Platform = "android";
  // Registers the session as one that this server started, without starting a device. Shutdown
  // stops only such sessions, so the cancel request below depends on this step.
  ASSERT_TRUE(server->sessionMgr().registerStartedSession(session).ok());
  server->rememberDelegatedDevLoop(wt.root(), "default");

  server->Shutdown();
  auto stop = svc_.WaitForRequest("POST", "/api/v1/execution/device/status/cancel/{id}");
  ASSERT_TRUE(stop) << svc_.Describe();
  // The request is addressed by the workflow run's ID, run-1, not by the session's ID, sess-1.
  EXPECT_EQ(stop->params.at("id"), "run-1");
  EXPECT_EQ(server->sessionMgr().SessionCount(), 0u);
  // A pair of empty strings is the state with no remembered loop.
  EXPECT_EQ(server->delegatedDevLoop(), (std::pair<std::string, std::string>{}));

  // Calling it again has to be harmless: the count of cancel requests stays at one.
  server->Shutdown();
  EXPECT_EQ(svc_.Requests("POST", "/api/v1/execution/device/status/cancel/{id}").size(), 1u)
      << "shutdown runs once";
}

TEST_F(ServerTest, UnbuiltToolsTakeAnyObjectAndHaveNoOutputSchema) {
  TempWorktree wt(testing::kProjectConfig);
  auto env = Env("key-1", wt.root());
  auto server = Build("");
  ASSERT_TRUE(server);
  base::json::OrderedValue list = server->mcpServer().ListTools();
  if (list.is_object()) list = list["tools"];
  // A tool without a handler yet has no output schema and takes any object.
  for (const auto& tool : list) {
    if (!tool.contains("outputSchema")) {
      // Compares the entire schema, so a stray "properties" or "required" on such a tool fails as
      // well.
      EXPECT_EQ(tool["inputSchema"], base::json::OrderedValue({{"type", "object"}}))
          << tool["name"];
    }
    // Pins two tools as built. Without this, a tool that lost its handler and fell back to the
    // bare object schema would still satisfy the check above.
    if (tool["name"] == "auth_status" || tool["name"] == "run_test") {
      EXPECT_TRUE(tool.contains("outputSchema")) << tool["name"];
    }
  }
}

TEST_F(ServerTest, AuthStatusReportsTheStoredLoginAndItsIdentity) {
  TempWorktree wt(testing::kProjectConfig);
  // No key in the environment, so the login has to come from the credentials file written next.
  auto env = Env(std::nullopt, wt.root());
  home_.Write(".tamso/credentials.json",
              R"({"api_key":"key-5","email":"a@example.com","org_id":"org-old",)"
              R"("auth_method":"api_key"})",
              0600);
  // The service's answer differs from the file in both email and organisation, so the checks below
  // can tell which source each field came from.
  svc_.On("GET", "/api/v1/entity/users/get_user_uuid", [](const harness::RecordedRequest&) {
    return harness::Reply::Json({{"user_id", "u-1"},
                                 {"org_id", "org-new"},
                                 {"org_name", "Acme"},
                                 {"email", "b@example.com"}});
  });
  auto server = Build("core");
  ASSERT_TRUE(server);
  AuthStatusOutput out = server->handleAuthStatus(base::Background());
  EXPECT_TRUE(out.Authenticated);
  EXPECT_EQ(out.Email, "a@example.com");
  EXPECT_EQ(out.UserID, "u-1");
  EXPECT_EQ(out.OrgID, "org-new");
  EXPECT_EQ(out.OrgName, "Acme");
  EXPECT_EQ(out.AuthMethod, "api_key");
  // The check sends the stored key and the server's version.
  auto checked = svc_.Requests("GET", "/api/v1/entity/users/get_user_uuid");
  ASSERT_FALSE(checked.empty());
  EXPECT_EQ(checked.back().Header("Authorization"), "Bearer key-5");
  EXPECT_EQ(checked.back().Header("User-Agent"), "tamso-cli/1.2.3");

  // Replaces the file under the running server. The handler must read it again, see that the token
  // ran out in 2000, and report neither a login nor the email from the earlier answer.
  home_.Write(".tamso/credentials.json",
              R"({"access_token":"t","expires_at":"2000-01-01T00:00:00Z"})", 0600);
  AuthStatusOutput expired = server->handleAuthStatus(base::Background());
  EXPECT_FALSE(expired.Authenticated);
  EXPECT_EQ(expired.Email, "");
}

}  // namespace
}  // namespace tamso::mcp
