// What each front end advises when the service rejects the key, or when
// TAMSO_API_KEY is set but blank and nothing else gives a key: the command
// line (commands of several families, a device command among them), the MCP
// server (its tools through the real MCP SDK client, and its refusal to start)
// and the hub, through the real program against the stand-in service. One
// table: each row a credential, each test a front end. A key from the
// variable is mended by changing the variable, which a CI job can do and a
// sign-in does not; a stored key by signing in again.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hub_journey.h"
#include "support/mcp_lines.h"
#include "support/run_tamso.h"
#include "support/stand_in_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;

constexpr char kAdviceProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kAdviceRevokedKey[] = "revoked-key-0123";

constexpr char kVariableRejected[] =
    "Hint: TAMSO_API_KEY holds a key the service rejects: set it to a valid API key, or unset it "
    "to use a stored sign-in.";
constexpr char kStoredRejected[] =
    "Session may have expired. Run 'tamso auth login' to re-authenticate.";
constexpr char kVariableBlank[] =
    "TAMSO_API_KEY is set but empty: set it to an API key, or unset it and run 'tamso auth "
    "login'";

struct KeyAdviceRow {
  std::string name;
  // TAMSO_API_KEY's value; unset when absent.
  std::optional<std::string> variable;
  // A stored sign-in with this key ("" none).
  std::string storedKey;
  // What every front end says, and what none of them says.
  std::string said;
  std::vector<std::string> neverSaid;
  // Nothing is sent: no key counts.
  bool noKey = false;
  // What `auth status` and doctor's Authentication check advise, and the
  // message of MCP auth_status.
  std::string statusAdvice;
  std::string mcpStatusAdvice;
  // setup_status's auth_state and remediation: a command to run, or the
  // variable to set before the server starts again.
  std::string setupState;
  json setupRemediation;
};

const std::vector<KeyAdviceRow>& KeyAdviceRows() {
  static const std::vector<KeyAdviceRow> rows = {
      {.name = "RejectedVariableKey",
       .variable = kAdviceRevokedKey,
       .said = kVariableRejected,
       .neverSaid = {"tamso auth login", "Session may have expired"},
       .statusAdvice = "Set TAMSO_API_KEY to a valid API key, or unset it to use a stored sign-in",
       .mcpStatusAdvice = "The service rejected the key in TAMSO_API_KEY; set it to a valid API "
                          "key, or unset it to use a stored sign-in",
       .setupState = "auth_rejected",
       .setupRemediation = {{"action_kind", "restart_session"},
                            {"env_name", "TAMSO_API_KEY"},
                            {"restart_required", true}}},
      {.name = "RejectedStoredKey",
       .storedKey = kAdviceRevokedKey,
       .said = kStoredRejected,
       .neverSaid = {"TAMSO_API_KEY holds", "TAMSO_API_KEY is set but empty"},
       .statusAdvice = "Run 'tamso auth login' to re-authenticate",
       .mcpStatusAdvice = "The service rejected the Tamso credentials; run 'tamso auth login'",
       .setupState = "auth_rejected",
       .setupRemediation = {{"action_kind", "command"},
                            {"command", "tamso auth login"},
                            {"restart_required", false}}},
      {.name = "BlankVariable",
       .variable = "",
       .said = kVariableBlank,
       .neverSaid = {"Run 'tamso auth login' to authenticate", "Session may have expired",
                     "set TAMSO_API_KEY or run"},
       .noKey = true,
       .statusAdvice = kVariableBlank,
       .mcpStatusAdvice = std::string("Tamso authentication required: ") + kVariableBlank,
       .setupState = "auth_required",
       .setupRemediation = {{"action_kind", "restart_session"},
                            {"env_name", "TAMSO_API_KEY"},
                            {"restart_required", true}}},
  };
  return rows;
}

void StoreAdviceKey(const TempDir& home, const std::string& key) {
  json creds = {{"api_key", key}, {"auth_method", "api_key"}, {"email", "dev@stand-in.invalid"}};
  home.Write(".tamso/credentials.json", creds.dump(), 0600);
}

size_t AdviceOccurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// The pane with every run of blanks and line feeds one blank.
std::string FlatAdvicePane(const std::string& pane) {
  return std::regex_replace(pane, std::regex("[ \n]+"), " ");
}

class KeyAdviceTest : public TamsoTest, public ::testing::WithParamInterface<size_t> {
 protected:
  KeyAdviceTest() : stand_in_(svc_) {
    if (!row().storedKey.empty()) StoreAdviceKey(home_, row().storedKey);
    defaults_ = {.env = env(), .home = home_.path(), .cwd = project_.root()};
    if (!row().variable) defaults_.unset = {"TAMSO_API_KEY"};
  }
  const KeyAdviceRow& row() const { return KeyAdviceRows()[GetParam()]; }
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> out;
    if (row().variable) out["TAMSO_API_KEY"] = *row().variable;
    return out;
  }
  void ExpectAdvice(const std::string& said) const {
    EXPECT_EQ(AdviceOccurrences(said, row().said), 1u) << said;
    for (const std::string& never : row().neverSaid) {
      EXPECT_EQ(said.find(never), std::string::npos) << never << " in:\n" << said;
    }
  }
  // Nothing reached the service with a key, when none counts.
  void ExpectNothingSentWithAKey() const {
    if (!row().noKey) return;
    for (const RecordedRequest& req : svc_.Requests()) {
      EXPECT_EQ(req.Header("Authorization"), "") << req.method << " " << req.path;
    }
  }

  StandInOrganisation stand_in_;
  TempDir home_{"key-advice-home-"};
  TempWorktree project_{kAdviceProject};
};

TEST_P(KeyAdviceTest, CommandLine) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"app", "list"}, {"tag", "list"}, {"workflow", "list"}, {"device", "list"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = run(args);
    EXPECT_NE(r.exit_code, 0) << r.Describe();
    ExpectAdvice(r.err);
    // A hint is the last thing said; the blank variable's sentence is the
    // reason itself.
    if (!row().noKey) EXPECT_TRUE(r.err.ends_with(row().said + "\n")) << r.Describe();
  }
  ExpectNothingSentWithAKey();
}

TEST_P(KeyAdviceTest, MCPServer) {
  if (row().noKey) {
    // Without a key the server does not start, and says why.
    RunResult r = run({"mcp", "serve"});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_NE(r.err.find("not authenticated: " + row().said), std::string::npos) << r.Describe();
    for (const std::string& never : row().neverSaid) {
      EXPECT_EQ(r.err.find(never), std::string::npos) << never << " in:\n" << r.err;
    }
    return;
  }
  int code = 0;
  if (Shell("command -v node", &code), code != 0) GTEST_SKIP() << "node is not installed";
  json request = {{"args", {"mcp", "serve"}},
                  {"calls",
                   {{{"name", "list_tags"}, {"arguments", json::object()}},
                    {{"name", "list_workflows"}, {"arguments", json::object()}}}}};
  RunResult r = RunProgram(
      "node", runOptions({SourceDir() + "/tests/mcp/sdk/call_tools.mjs"},
                         {.env = {{"TAMSO_BINARY", TamsoBinary()}}, .stdin_data = request.dump()}));
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json out = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << r.Describe();
  ASSERT_EQ(out["results"].size(), 2u) << r.out;
  for (const json& result : out["results"]) {
    SCOPED_TRACE(result.value("name", ""));
    const json& answer = result["result"];
    // The tool's error, with the advice once.
    ExpectAdvice(answer.value("/structuredContent/error"_json_pointer, std::string()));
    for (const std::string& never : row().neverSaid) {
      EXPECT_EQ(answer.dump().find(never), std::string::npos) << never << " in " << answer.dump();
    }
  }
}

TEST_P(KeyAdviceTest, AuthStatusAndDoctor) {
  RunResult status = run({"auth", "status"});
  EXPECT_EQ(status.exit_code, 0) << status.Describe();
  EXPECT_EQ(AdviceOccurrences(status.err, row().statusAdvice), 1u) << status.Describe();
  RunResult doctor = run({"doctor"});
  EXPECT_EQ(doctor.exit_code, 1) << doctor.Describe();
  EXPECT_EQ(AdviceOccurrences(doctor.out, row().statusAdvice), 1u) << doctor.Describe();
  for (const std::string& never : row().neverSaid) {
    EXPECT_EQ((status.err + doctor.out).find(never), std::string::npos) << never << " in:\n"
                                                                        << status.err << doctor.out;
  }
}

// auth_status of a server that started signed in: the row's credentials are
// in place when the agent asks (a logout or a revoked key while it runs).
TEST_P(KeyAdviceTest, MCPAuthStatus) {
  StoreAdviceKey(home_, stand_in_.org().api_key);
  PipeSession server(TamsoBinary(), runOptions({"mcp", "serve", "--profile", "core"}));
  server.Send(McpRequestLine(1, "initialize",
                             {{"protocolVersion", "2025-06-18"},
                              {"capabilities", json::object()},
                              {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}) +
              json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n");
  ASSERT_TRUE(
      WaitFor([&] { return McpAnswerOf(server.Out(), 1).has_value(); }, "initialize answers"))
      << server.Err();
  std::remove(home_.Path(".tamso/credentials.json").c_str());
  if (!row().storedKey.empty()) StoreAdviceKey(home_, row().storedKey);
  server.Send(
      McpRequestLine(2, "tools/call", {{"name", "auth_status"}, {"arguments", json::object()}}));
  std::optional<json> answer;
  ASSERT_TRUE(WaitFor([&] { return (answer = McpAnswerOf(server.Out(), 2)).has_value(); },
                      "auth_status answers"))
      << server.Err();
  server.CloseInput();
  EXPECT_EQ(server.Wait().exit_code, 0);
  const json status = answer->value("/result/structuredContent"_json_pointer, json::object());
  EXPECT_EQ(status.value("authenticated", true), false) << answer->dump();
  const std::string message = status.value("message", "");
  EXPECT_NE(message.find(row().mcpStatusAdvice), std::string::npos) << answer->dump();
  for (const std::string& never : row().neverSaid) {
    EXPECT_EQ(message.find(never), std::string::npos) << never << " in " << answer->dump();
  }
}

// setup_status of a dev-profile server, which starts whatever the
// credentials, through the MCP SDK client.
TEST_P(KeyAdviceTest, MCPSetupStatus) {
  int code = 0;
  if (Shell("command -v node", &code), code != 0) GTEST_SKIP() << "node is not installed";
  json request = {{"args", {"mcp", "serve", "--profile", "dev"}},
                  {"calls", {{{"name", "setup_status"}, {"arguments", json::object()}}}}};
  RunResult r = RunProgram(
      "node", runOptions({SourceDir() + "/tests/mcp/sdk/call_tools.mjs"},
                         {.env = {{"TAMSO_BINARY", TamsoBinary()}}, .stdin_data = request.dump()}));
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json out = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << r.Describe();
  ASSERT_EQ(out["results"].size(), 1u) << r.out;
  const json status =
      out["results"][0].value("/result/structuredContent"_json_pointer, json::object());
  EXPECT_EQ(status.value("auth_state", ""), row().setupState) << status.dump();
  EXPECT_EQ(status.value("remediation", json::object()), row().setupRemediation) << status.dump();
}

TEST_P(KeyAdviceTest, Hub) {
  int code = 0;
  if (Shell("command -v tmux", &code), code != 0) {
    GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  }
  std::map<std::string, std::string> hub_env = env();
  hub_env["HOME"] = home_.path();
  TmuxHub hub(svc_, hub_env, project_.root());
  ASSERT_TRUE(hub.started());
  std::string flat;
  EXPECT_TRUE(WaitFor(
      [&] { return (flat = FlatAdvicePane(hub.Pane())).find(row().said) != std::string::npos; },
      "the pane shows " + row().said))
      << hub.Pane();
  for (const std::string& never : row().neverSaid) {
    EXPECT_EQ(flat.find(never), std::string::npos) << never << " in:\n" << hub.Pane();
  }
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  ExpectNothingSentWithAKey();
}

INSTANTIATE_TEST_SUITE_P(Credentials, KeyAdviceTest,
                         ::testing::Range<size_t>(0, KeyAdviceRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return KeyAdviceRows()[info.param].name;
                         });

class BlankKeyVariableTest : public TamsoTest {};

// Blank, the variable counts as absent: the stored sign-in is the key in
// force, and nothing speaks of the variable.
TEST_F(BlankKeyVariableTest, LeavesTheStoredSignInInForce) {
  StandInOrganisation stand_in(svc_);
  TempDir home("key-advice-home-");
  StoreAdviceKey(home, stand_in.org().api_key);
  RunResult r = run({"tag", "list"}, {.env = {{"TAMSO_API_KEY", ""}}, .home = home.path()});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.err.find("TAMSO_API_KEY"), std::string::npos) << r.Describe();
}

// The repository-bound configuration commands say the blank variable as
// the other commands do, before anything is sent.
TEST_F(BlankKeyVariableTest, TheConfigurationCommandsNameIt) {
  TempDir home("key-advice-home-");
  TempWorktree project(kAdviceProject);
  int code = 0;
  Shell("git -C " + ShellQuote(project.root()) +
            " remote add origin https://github.com/acme/shop.git",
        &code);
  ASSERT_EQ(code, 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"config", "push"}, {"config", "pull"}, {"config", "authorize-cursor-proof"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r =
        run(args, {.env = {{"TAMSO_API_KEY", " "}}, .home = home.path(), .cwd = project.root()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_NE(r.err.find("Not authenticated\n" + std::string(kVariableBlank) + "\n"),
              std::string::npos)
        << r.Describe();
    EXPECT_EQ(r.err.find("Run 'tamso auth login' to authenticate"), std::string::npos)
        << r.Describe();
  }
  EXPECT_TRUE(svc_.Requests().empty()) << svc_.Describe();
}

}  // namespace
}  // namespace tamso::harness
