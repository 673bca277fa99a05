// Service and web-app addresses with user information (a password in
// TAMSO_BACKEND_URL or TAMSO_APP_URL): every surface that shows or records
// them (ping, auth status, doctor, their --json documents, a run's report
// link and the MCP server's doctor) shows the address without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/stand_in_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kAddressSecret[] = "s3cr3t-pass";
constexpr char kAddressProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

std::string mcpHandshake() {
  return json{{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "initialize"},
              {"params",
               {{"protocolVersion", "2025-06-18"},
                {"capabilities", json::object()},
                {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}}}
             .dump() +
         "\n" + json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n";
}

std::string toolCall(const std::string& tool) {
  return json{{"jsonrpc", "2.0"},
              {"id", 2},
              {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", json::object()}}}}
             .dump() +
         "\n";
}

// The structured result of the answer to id 2 on the server's output.
json doctorResult(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    json msg = json::parse(line, nullptr, false);
    if (msg.is_object() && msg.value("id", 0) == 2) return msg["result"]["structuredContent"];
  }
  return json();
}

class ShownAddressTest : public TamsoTest {
 protected:
  ShownAddressTest() : stand_in_(svc_) {
    // The stand-in's address with user information; the transfer sends it
    // as basic authorisation, which the stand-in ignores.
    const std::string url = svc_.url();
    with_password_ = url.substr(0, 7) + "deploy:" + kAddressSecret + "@" + url.substr(7);
    defaults_ = {.env = {{"TAMSO_API_KEY", stand_in_.org().api_key},
                         {"TAMSO_BACKEND_URL", with_password_},
                         {"TAMSO_APP_URL", with_password_}},
                 .cwd = project_.root()};
  }

  StandInOrganisation stand_in_;
  TempWorktree project_{kAddressProject};
  std::string with_password_;
};

TEST_F(ShownAddressTest, NoSurfaceShowsThePasswordOfAnAddress) {
  const std::string shown = svc_.url();
  struct Surface {
    const char* name;
    std::vector<std::string> args;
    // What the surface shows of the address, in standard output and error.
    std::vector<std::string> shows;
    // Members of its JSON document that hold the address, by JSON pointer.
    std::vector<std::string> members;
  };
  const Surface surfaces[] = {
      {"ping", {"ping"}, {"Pinging " + shown + "..."}, {}},
      {"ping --json", {"ping", "--json"}, {}, {}},
      {"auth status", {"auth", "status"}, {"Backend: " + shown, "App: " + shown}, {}},
      {"auth status --json", {"auth", "status", "--json"}, {}, {"/backend_url", "/app_url"}},
      {"doctor", {"doctor"}, {"Using custom environment: " + shown}, {}},
      {"doctor --json", {"doctor", "--json"}, {"Using custom environment: " + shown}, {}},
      {"test run", {"test", "run", "Login", "--no-open"}, {shown + "/tests/report?taskId="}, {}},
  };
  for (const Surface& s : surfaces) {
    SCOPED_TRACE(s.name);
    RunResult r = run(s.args);
    const std::string all = r.out + r.err;
    EXPECT_THAT(all, Not(HasSubstr(kAddressSecret))) << r.Describe();
    EXPECT_THAT(all, Not(HasSubstr("deploy:"))) << r.Describe();
    for (const std::string& text : s.shows)
      EXPECT_THAT(all, HasSubstr(text)) << r.Describe();
    if (!s.members.empty()) {
      const json doc = json::parse(r.out, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << r.Describe();
      for (const std::string& member : s.members)
        EXPECT_EQ(doc.at(json::json_pointer(member)), shown) << member;
    }
  }

  // Unreachable, the address the doctor names is the shown one as well.
  RunResult closed =
      run({"doctor"}, {.env = {{"TAMSO_BACKEND_URL",
                                "http://deploy:" + std::string(kAddressSecret) + "@127.0.0.1:9"}}});
  EXPECT_THAT(closed.out + closed.err, HasSubstr("Could not reach http://127.0.0.1:9: "))
      << closed.Describe();
  EXPECT_THAT(closed.out + closed.err, Not(HasSubstr(kAddressSecret))) << closed.Describe();

  // The MCP server's doctor, over its protocol.
  RunResult served = run({"mcp", "serve", "--profile", "core"},
                         {.env = {{"TAMSO_PROJECT_DIR", project_.root()}},
                          .stdin_data = mcpHandshake() + toolCall("device_doctor")});
  EXPECT_THAT(served.out + served.err, Not(HasSubstr(kAddressSecret))) << served.Describe();
  const json doctor = doctorResult(served.out);
  ASSERT_TRUE(doctor.is_object()) << served.Describe();
  bool named = false;
  for (const json& check : doctor["checks"]) {
    if (check.value("name", "") != "mcp_backend_url") continue;
    named = true;
    EXPECT_EQ(check.value("detail", ""), shown) << check.dump();
  }
  EXPECT_TRUE(named) << doctor.dump();
}

}  // namespace
}  // namespace tamso::harness
