// `tamso mcp serve` driven through the real MCP SDK client
// (tests/mcp/sdk/call_tools.mjs under Node) against the stand-in's device
// routes and its fake worker. Every structured result is validated against
// the tool's output schema with ajv.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json/forward.h"
#include "e2e/device_worker_fixture.h"

namespace tamso::harness {

using json = nlohmann::json;

class MCPDeviceTools : public DeviceWorkerTest {
 protected:
  // A session of the n-th start that the service lists, whose worker
  // reports a 1080 by 1920 screen.
  void OfferSession(int n, const std::string& platform = "ios");

  // Runs the calls in one `mcp serve --profile <profile>` through the SDK
  // client; every call must answer (except a cancelled one and one marked
  // "expect_error": true, which must fail) and, unless expect_valid is
  // false, validate against its output schema. Returns the results, and the
  // tools/list answer through `tools` when given.
  json Calls(const std::vector<json>& calls, bool expect_valid = true,
             const std::string& profile = "core", json* tools = nullptr) const;

  // Runs the calls in one `mcp serve --profile <profile>` through the SDK
  // client and then ends it as `close` says ("input", "sdk", "kill",
  // "SIGTERM", "SIGINT", "SIGHUP", "output"; see call_tools.mjs). Returns the script's output
  // without the tool list: {"results", "exit"}; nothing is checked.
  json Host(const std::vector<json>& calls, const std::string& close,
            const std::string& profile = "core") const;

  // The structured content of one result.
  static json Out(const json& results, size_t i);

  // The worker's requests of these actions, in order: {action, body}.
  std::vector<std::pair<std::string, json>> Sent(const std::set<std::string>& actions) const;
  // The same with each body as the bytes the worker received.
  std::vector<std::pair<std::string, std::string>> SentBytes(
      const std::set<std::string>& actions) const;

 private:
  // Runs call_tools.mjs on the request; expects it to end well and print a
  // JSON object, and returns what it printed (described: the run, for
  // messages).
  json RunHost(const json& request, std::string& described) const;
};

// The next_steps list of one suggested call.
nlohmann::json step(const std::string& tool, const std::string& reason,
                    const std::string& params = "");

}  // namespace tamso::harness
