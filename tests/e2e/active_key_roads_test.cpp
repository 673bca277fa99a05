// Which key each road sends, through the real program against the stand-in,
// which records the Authorization of every request. One table: each row a
// way the credentials can stand (the variable unset, blank, the unexpanded
// placeholder or a key; a login that overrides it; a cloud runtime context;
// a login holding only an access token; a login or a logout made while a
// long-running front end runs), each column a road (`auth status`, a service
// command, `device list`, `device start`, a dev command, MCP device_session
// in the dev profile, a device tool of the core profile, MCP start_dev_loop's
// child and the hub). Every row that signs in chooses the stand-in's key over
// a decoy the rule passes over; a row without a key sends none and says how
// to sign in.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hub_journey.h"
#include "support/mcp_lines.h"
#include "support/run_tamso.h"
#include "support/stand_in_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;

// A key the precedence rule must pass over in every row.
constexpr char kDecoy[] = "decoy-key-never-chosen";

void StoreKey(const TempDir& home, const std::string& key, bool local_override = false) {
  json creds = {{"api_key", key}, {"auth_method", "api_key"}, {"email", "dev@stand-in.invalid"}};
  if (local_override) creds["local_auth_override"] = true;
  home.Write(".tamso/credentials.json", creds.dump(), 0600);
}

void StoreAccessToken(const TempDir& home, const std::string& token) {
  json creds = {{"access_token", token},
                {"auth_method", "browser"},
                {"email", "dev@stand-in.invalid"},
                {"expires_at", "2099-01-01T00:00:00Z"}};
  home.Write(".tamso/credentials.json", creds.dump(), 0600);
}

void StoreCloudContext(const TempDir& home, const std::string& key) {
  json ctx = {{"schema_version", 1}, {"api_key_configured", true}, {"api_key", key}};
  home.Write(".tamso/cloud-runtime.json", ctx.dump(), 0600);
}

void RemoveLogin(const TempDir& home) {
  std::remove(home.Path(".tamso/credentials.json").c_str());
}

using Arrange = std::function<void(const TempDir& home, const std::string& key)>;

struct KeyRow {
  std::string name;
  std::map<std::string, std::string> env;
  // The credential store when the program starts.
  Arrange store;
  // A change made while a long-running front end runs (a command that runs
  // once starts after it); none when unset.
  Arrange change;
  // The stand-in's key in the end; else no key at all.
  bool signedIn = true;
  // Where the key came from, as `auth status --json` and setup_status name
  // it, and as `doctor` says it.
  std::string source;
  std::string described;
};

const std::vector<KeyRow>& KeyRows() {
  static const std::vector<KeyRow> rows = {
      {.name = "Unset", .store = [](const TempDir&, const std::string&) {}, .signedIn = false},
      {.name = "Blank",
       .env = {{"TAMSO_API_KEY", "   "}},
       .store = [](const TempDir& home, const std::string& key) { StoreKey(home, key); },
       .source = "stored_login",
       .described = "the stored login"},
      {.name = "Placeholder",
       .env = {{"TAMSO_API_KEY", "${env:TAMSO_API_KEY}"}},
       .store = [](const TempDir& home, const std::string& key) { StoreKey(home, key); },
       .source = "stored_login",
       .described = "the stored login"},
      {.name = "Environment",
       .env = {{"TAMSO_API_KEY", "%KEY%"}},
       .store = [](const TempDir& home, const std::string&) { StoreKey(home, kDecoy); },
       .source = "environment",
       .described = "TAMSO_API_KEY"},
      {.name = "EnvironmentAndLocalOverride",
       .env = {{"TAMSO_API_KEY", kDecoy}},
       .store = [](const TempDir& home,
                   const std::string& key) { StoreKey(home, key, /*local_override=*/true); },
       .source = "local_override",
       .described = "the stored login (it overrides TAMSO_API_KEY for local commands)"},
      {.name = "CloudContext",
       .store =
           [](const TempDir& home, const std::string& key) {
             StoreKey(home, kDecoy);
             StoreCloudContext(home, key);
           },
       .source = "cloud_context",
       .described = "the cloud runtime context"},
      {.name = "AccessTokenOnly",
       .store = [](const TempDir& home, const std::string& key) { StoreAccessToken(home, key); },
       .source = "stored_login",
       .described = "the stored login"},
      {.name = "LoginWhileRunning",
       .store = [](const TempDir& home, const std::string&) { StoreKey(home, kDecoy); },
       .change = [](const TempDir& home, const std::string& key) { StoreKey(home, key); },
       .source = "stored_login",
       .described = "the stored login"},
      {.name = "LogoutWhileRunning",
       .store = [](const TempDir& home, const std::string& key) { StoreKey(home, key); },
       .change = [](const TempDir& home, const std::string&) { RemoveLogin(home); },
       .signedIn = false},
  };
  return rows;
}

constexpr char kKeyRoadsConfig[] =
    "project:\n"
    "    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n"
    "build:\n"
    "    framework: expo\n"
    "    profiles:\n"
    "        dev:\n"
    "            android:\n"
    "                app_id: a1b2c3d4-0000-4000-8000-000000000001\n"
    "                build_commands:\n"
    "                    - \"true\"\n"
    "session:\n"
    "    auth_bypass:\n"
    "        deep_link: \"myapp://login\"\n";

class ActiveKeyRoadsTest : public TamsoTest, public ::testing::WithParamInterface<size_t> {
 protected:
  ActiveKeyRoadsTest() : stand_in_(svc_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
    defaults_ = {.env = rowEnv(),
                 .home = home_.path(),
                 .cwd = project_.root(),
                 .unset = {"CI", "GITHUB_ACTIONS", "TAMSO_DEV_DETACHED"},
                 .timeout = std::chrono::milliseconds(90000)};
    row().store(home_, key());
  }
  const KeyRow& row() const { return KeyRows()[GetParam()]; }
  const std::string& key() const { return stand_in_.org().api_key; }
  std::map<std::string, std::string> rowEnv() const {
    std::map<std::string, std::string> env = row().env;
    for (auto& [name, value] : env) {
      if (value == "%KEY%") value = key();
    }
    return env;
  }
  // A command that runs once sees the row's credentials as they end.
  void ArrangeForOneRun() const {
    if (row().change) row().change(home_, key());
  }
  // The arrival number of the last request so far.
  uint64_t Mark() const {
    std::vector<RecordedRequest> seen = svc_.Requests();
    return seen.empty() ? 0 : seen.back().seq;
  }
  std::vector<std::string> AuthorizationsSince(uint64_t mark) const {
    std::vector<std::string> sent;
    for (const RecordedRequest& r : svc_.Requests()) {
      if (r.seq > mark && r.HasHeader("Authorization")) sent.push_back(r.Header("Authorization"));
    }
    return sent;
  }
  // Waits until a request after mark carried the stand-in's key.
  bool WaitForTheKey(uint64_t mark) const {
    const std::string bearer = "Bearer " + key();
    return static_cast<bool>(WaitFor(
        [&] {
          for (const std::string& sent : AuthorizationsSince(mark)) {
            if (sent == bearer) return true;
          }
          return false;
        },
        "a request with the stand-in's key"));
  }
  // Every request after mark sent the key the rule chooses: the stand-in's
  // when the row signs in, else none.
  void ExpectTheRowsKey(uint64_t mark, const std::string& road) const {
    const std::vector<std::string> sent = AuthorizationsSince(mark);
    if (row().signedIn) {
      EXPECT_FALSE(sent.empty()) << road << ": no request carried a key";
    }
    for (const std::string& s : sent) {
      EXPECT_EQ(s, row().signedIn ? "Bearer " + key() : std::string("(none)"))
          << road << " sent another key";
    }
  }

  StandInOrganisation stand_in_;
  TempDir home_{"key-roads-home-"};
  TempWorktree project_{kKeyRoadsConfig};
  bool have_tmux_ = false;
};

constexpr char kSignInHint[] = "tamso auth login";

TEST_P(ActiveKeyRoadsTest, AuthStatusAndDoctorNameTheSource) {
  ArrangeForOneRun();
  const uint64_t mark = Mark();
  RunResult r = run({"auth", "status", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out, nullptr, false);
  EXPECT_EQ(doc.value("authenticated", !row().signedIn), row().signedIn) << r.out;
  EXPECT_EQ(doc.value("key_source", ""), row().source) << r.out;
  RunResult text = run({"auth", "status"});
  if (row().signedIn) {
    EXPECT_NE(text.err.find("Key from: " + row().described + "\n"), std::string::npos)
        << text.Describe();
  }
  RunResult doctor = run({"doctor", "--json"});
  json checks = json::parse(doctor.out, nullptr, false);
  ASSERT_TRUE(checks.is_object()) << doctor.Describe();
  const json& authentication = checks["checks"][1];
  EXPECT_EQ(authentication.value("status", ""), row().signedIn ? "ok" : "error") << doctor.out;
  if (row().signedIn) {
    EXPECT_NE(authentication.value("details", "").find("key from " + row().described),
              std::string::npos)
        << doctor.out;
  }
  ExpectTheRowsKey(mark, "auth status and doctor");
}

TEST_P(ActiveKeyRoadsTest, AServiceCommand) {
  ArrangeForOneRun();
  const uint64_t mark = Mark();
  RunResult r = run({"app", "list"});
  if (row().signedIn) {
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
  } else {
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_NE(r.err.find(kSignInHint), std::string::npos) << r.Describe();
  }
  ExpectTheRowsKey(mark, "app list");
}

TEST_P(ActiveKeyRoadsTest, DeviceList) {
  ArrangeForOneRun();
  const uint64_t mark = Mark();
  RunResult r = run({"device", "list", "--json"});
  if (row().signedIn) {
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
  } else {
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_NE(r.err.find(kSignInHint), std::string::npos) << r.Describe();
  }
  ExpectTheRowsKey(mark, "device list");
}

TEST_P(ActiveKeyRoadsTest, DeviceStart) {
  ArrangeForOneRun();
  const uint64_t mark = Mark();
  PipeSession start(TamsoBinary(), runOptions({"device", "start", "--platform", "android"}));
  if (row().signedIn) {
    // The start itself carries the key; what follows (the worker's wait) is
    // not this table's.
    EXPECT_TRUE(svc_.WaitForRequest("POST", "/api/v1/execution/start_device")) << start.Err();
    start.CloseInput();
    (void)start.Wait(std::chrono::milliseconds(1));
  } else {
    RunResult r = start.Wait();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_NE(r.err.find(kSignInHint), std::string::npos) << r.Describe();
  }
  ExpectTheRowsKey(mark, "device start");
}

TEST_P(ActiveKeyRoadsTest, ADevCommand) {
  ArrangeForOneRun();
  const uint64_t mark = Mark();
  // Reaches the device sessions through the dev commands' session manager;
  // no session is running, so it ends there.
  RunResult r = run({"dev", "auth", "refresh", "--json"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  if (row().signedIn) {
    EXPECT_NE(r.err.find("no active device session"), std::string::npos) << r.Describe();
  } else {
    EXPECT_NE(r.err.find(kSignInHint), std::string::npos) << r.Describe();
  }
  ExpectTheRowsKey(mark, "dev auth refresh");
}

// One MCP server over the row: a first call before the row's change, one
// after it (with the key the rule then chooses).
class MCPRoad {
 public:
  MCPRoad(const RunOptions& options) : server_(TamsoBinary(), options) {
    server_.Send(McpRequestLine(1, "initialize",
                                {{"protocolVersion", "2025-06-18"},
                                 {"capabilities", json::object()},
                                 {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}) +
                 json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n");
  }
  ~MCPRoad() {
    server_.CloseInput();
    (void)server_.Wait();
  }
  // The answer of a tools/call, or none when the server gave none.
  std::optional<json> Call(const std::string& tool, const json& arguments) {
    const int id = ++id_;
    server_.Send(McpRequestLine(id, "tools/call", {{"name", tool}, {"arguments", arguments}}));
    std::optional<json> answer;
    if (!WaitFor([&] { return (answer = McpAnswerOf(server_.Out(), id)).has_value(); },
                 tool + " answers")) {
      ADD_FAILURE() << server_.Err();
    }
    return answer;
  }
  bool Initialized() {
    return static_cast<bool>(
        WaitFor([&] { return McpAnswerOf(server_.Out(), 1).has_value(); }, "initialize answers"));
  }
  std::string Err() const { return server_.Err(); }
  RunResult End() {
    server_.CloseInput();
    return server_.Wait();
  }

 private:
  PipeSession server_;
  int id_ = 1;
};

std::string KeyRoadText(const json& answer) {
  return answer.value("/result/content/0/text"_json_pointer, std::string()) +
         answer.value("/result/structuredContent"_json_pointer, json::object()).dump();
}

TEST_P(ActiveKeyRoadsTest, MCPDeviceSessionOfTheDevProfile) {
  MCPRoad server(runOptions({"mcp", "serve", "--profile", "dev"}));
  ASSERT_TRUE(server.Initialized()) << server.Err();
  const json list = {{"action", "list"}};
  if (row().change) {
    (void)server.Call("device_session", list);
    row().change(home_, key());
  }
  const uint64_t mark = Mark();
  std::optional<json> answer = server.Call("device_session", list);
  ASSERT_TRUE(answer);
  if (!row().signedIn) {
    EXPECT_NE(KeyRoadText(*answer).find(kSignInHint), std::string::npos) << *answer;
  }
  std::optional<json> setup = server.Call("setup_status", json::object());
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->value("/result/structuredContent/key_source"_json_pointer, std::string()),
            row().source)
      << *setup;
  ExpectTheRowsKey(mark, "MCP device_session");
}

TEST_P(ActiveKeyRoadsTest, MCPDeviceToolOfTheCoreProfile) {
  if (!row().signedIn && !row().change) {
    // Without a key the profile does not start, and says how to sign in.
    RunResult r = run({"mcp", "serve", "--profile", "core"});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_NE(r.err.find(kSignInHint), std::string::npos) << r.Describe();
    return;
  }
  MCPRoad server(runOptions({"mcp", "serve", "--profile", "core"}));
  ASSERT_TRUE(server.Initialized()) << server.Err();
  if (row().change) {
    (void)server.Call("list_device_sessions", json::object());
    row().change(home_, key());
  }
  const uint64_t mark = Mark();
  std::optional<json> answer = server.Call("list_device_sessions", json::object());
  ASSERT_TRUE(answer);
  const json listed = answer->value("/result/structuredContent"_json_pointer, json::object());
  if (row().signedIn) {
    EXPECT_FALSE(listed.contains("error")) << *answer;
  } else {
    // No key: nothing is listed, not even the local table, and the answer
    // says how to sign in.
    EXPECT_NE(listed.value("error", "").find(kSignInHint), std::string::npos) << *answer;
    EXPECT_EQ(listed.value("sessions", json::array()), json::array()) << *answer;
  }
  ExpectTheRowsKey(mark, "MCP list_device_sessions");
}

TEST_P(ActiveKeyRoadsTest, MCPStartDevLoopsChild) {
  MCPRoad server(runOptions({"mcp", "serve", "--profile", "dev"},
                            {.env = {{"TAMSO_PROJECT_DIR", project_.root()}}}));
  ASSERT_TRUE(server.Initialized()) << server.Err();
  if (row().change) {
    (void)server.Call("device_session", {{"action", "list"}});
    row().change(home_, key());
  }
  const uint64_t mark = Mark();
  std::optional<json> answer = server.Call("start_dev_loop", {{"platform", "android"}});
  ASSERT_TRUE(answer);
  if (row().signedIn) {
    // The loop it starts asks for the app's builds with the key the rule
    // chooses in its own process.
    bool asked = false;
    for (const RecordedRequest& r : svc_.Requests()) {
      if (r.seq > mark && r.path.rfind("/api/v1/apps", 0) == 0) asked = true;
    }
    EXPECT_TRUE(asked) << *answer;
  } else {
    EXPECT_NE(KeyRoadText(*answer).find(kSignInHint), std::string::npos) << *answer;
  }
  ExpectTheRowsKey(mark, "MCP start_dev_loop");
}

TEST_P(ActiveKeyRoadsTest, TheHub) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  std::map<std::string, std::string> env = rowEnv();
  env["HOME"] = home_.path();
  TmuxHub hub(svc_, env, project_.root());
  ASSERT_TRUE(hub.started());
  if (row().change) {
    // The hub settles on what it started with, then the store changes and
    // the next key acts on the new credentials.
    ASSERT_TRUE(WaitFor([&] { return !AuthorizationsSince(0).empty(); }, "the hub signs in"))
        << hub.Pane();
    ASSERT_TRUE(hub.WaitForPane("rejected by the service|QUICK ACTIONS"));
    // Settled: no request has come for a second, so none that the hub sent
    // before the change arrives after it.
    ASSERT_TRUE(WaitFor(
        [&] {
          const uint64_t before = Mark();
          std::this_thread::sleep_for(std::chrono::seconds(1));
          return Mark() == before;
        },
        "the hub's first loads end"))
        << hub.Pane();
    row().change(home_, key());
  }
  const uint64_t mark = row().change ? Mark() : 0;
  if (row().change) hub.Keys("?");
  if (row().signedIn) {
    EXPECT_TRUE(WaitForTheKey(mark)) << hub.Pane();
    EXPECT_TRUE(hub.WaitForPane("Authenticated as dev@stand-in\\.invalid|QUICK ACTIONS"));
  } else {
    EXPECT_TRUE(hub.WaitForPane("SIGN IN TO CONTINUE"));
  }
  hub.Keys("q");
  (void)hub.WaitForExit();
  ExpectTheRowsKey(mark, "the hub");
}

INSTANTIATE_TEST_SUITE_P(Rows, ActiveKeyRoadsTest, ::testing::Range<size_t>(0, KeyRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return KeyRows()[info.param].name;
                         });

}  // namespace
}  // namespace tamso::harness
