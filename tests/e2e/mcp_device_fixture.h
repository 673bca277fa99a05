// The flat device tools of `mcp serve --profile core` through the real MCP
// SDK client (tests/mcp/sdk/call_tools.mjs under Node) against the
// stand-in's device routes and its fake worker.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json/forward.h"
#include "device_worker_fixture.h"

namespace tamso::harness {

class MCPDeviceTools : public DeviceWorkerTest {
 protected:
  // A session of the n-th start that the service lists, whose worker
  // reports a 1080 by 1920 screen.
  void OfferSession(int n, const std::string& platform = "ios");

  // Runs the calls in one `mcp serve --profile core` through the SDK
  // client; every call must answer and validate against its output schema.
  nlohmann::json Calls(const std::vector<nlohmann::json>& calls, bool expect_valid = true) const;

  // The structured content of one result.
  static nlohmann::json Out(const nlohmann::json& results, size_t i);

  // The worker's requests of these actions, in order: {action, body}.
  std::vector<std::pair<std::string, nlohmann::json>> Sent(
      const std::set<std::string>& actions) const;
};

// A next_steps list of one step.
nlohmann::json step(const std::string& tool, const std::string& reason,
                    const std::string& params = "");

}  // namespace tamso::harness
