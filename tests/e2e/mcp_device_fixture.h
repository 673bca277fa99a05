// The flat device tools of `mcp serve --profile core` through the real MCP
// SDK client (tests/mcp/sdk/call_tools.mjs under Node) against the
// stand-in's device routes and its fake worker.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device_worker_fixture.h"

namespace tamso::harness {

using json = nlohmann::json;

class MCPDeviceTools : public DeviceWorkerTest {
 protected:
  // A session of the n-th start that the service lists, whose worker
  // reports a 1080 by 1920 screen.
  void OfferSession(int n, const std::string& platform = "ios") {
    devices_.SetWorkerURL(RunID(n), "wss://worker.example/ws/" + RunID(n));
    devices_.SetHealth(RunID(n), Reply::Json({{"status", "ok"},
                                              {"device_connected", true},
                                              {"screen_width", 1080},
                                              {"screen_height", 1920}}));
    devices_.AddActive(ActiveItem(n, platform));
  }

  // Runs the calls in one `mcp serve --profile core` through the SDK
  // client; every call must answer and validate against its output schema.
  json Calls(const std::vector<json>& calls, bool expect_valid = true) const {
    json request = {{"args", {"mcp", "serve", "--profile", "core"}}, {"calls", calls}};
    RunResult r = RunProgram(
        "node",
        runOptions({std::string(TAMSO_TEST_SOURCE_DIR) + "/tests/mcp/sdk/call_tools.mjs"},
                   {.env = {{"TAMSO_BINARY", TamsoBinary()}, {"TAMSO_PROJECT_DIR", repo_.root()}},
                    .stdin_data = request.dump()}));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    json out = json::parse(r.out, nullptr, false);
    EXPECT_TRUE(out.is_object()) << r.Describe();
    if (!out.is_object()) return json::array();
    json results = out["results"];
    EXPECT_EQ(results.size(), calls.size()) << r.Describe();
    for (const json& entry : results) {
      EXPECT_FALSE(entry.contains("error")) << entry.dump();
      if (expect_valid) EXPECT_EQ(entry.value("valid", false), true) << entry.dump();
    }
    return results;
  }

  // The structured content of one result.
  static json Out(const json& results, size_t i) {
    if (i >= results.size()) return json::object();
    return results[i]["result"].value("structuredContent", json::object());
  }

  // The worker's requests of these actions, in order: {action, body}.
  std::vector<std::pair<std::string, json>> Sent(const std::set<std::string>& actions) const {
    std::vector<std::pair<std::string, json>> out;
    for (const FakeWorker::Call& c : worker_.Calls()) {
      if (actions.count(c.action)) out.emplace_back(c.action, c.body());
    }
    return out;
  }
};

inline json step(const std::string& tool, const std::string& reason,
                 const std::string& params = "") {
  json s = {{"tool", tool}, {"reason", reason}};
  if (!params.empty()) s["params"] = params;
  return json::array({s});
}

}  // namespace tamso::harness
