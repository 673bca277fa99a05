/*
 * Tests `mcp serve` by running a Node script as a child process: the calls go in as one JSON
 * document on stdin and the results come back as one on stdout. RunHost does that run, while Calls
 * and Host build its request and differ in what they check and keep. Out then takes one tool's
 * structured answer from the results, and Sent and SentBytes show the other end, the requests the
 * fake worker recorded.
 */
#include "e2e/mcp_device_fixture.h"

#include <nlohmann/json.hpp>

#include "support/tree_paths.h"

namespace tamso::harness {

// The run ID of n ties the worker's address, its health answer and the listed item together, so a
// test must use the same n to find the session again.
void MCPDeviceTools::OfferSession(int n, const std::string& platform) {
  devices_.SetWorkerURL(RunID(n), "wss://worker.example/ws/" + RunID(n));
  devices_.SetHealth(RunID(n), Reply::Json({{"status", "ok"},
                                            {"device_connected", true},
                                            {"screen_width", 1080},
                                            {"screen_height", 1920}}));
  devices_.AddActive(ActiveItem(n, platform));
}

nlohmann::json MCPDeviceTools::Out(const json& results, size_t i) {
  // An index past the end gives an empty object, so a short result list shows up as a failed
  // comparison in the test.
  if (i >= results.size()) return json::object();
  return results[i]["result"].value("structuredContent", json::object());
}

std::vector<std::pair<std::string, nlohmann::json>> MCPDeviceTools::Sent(
    const std::set<std::string>& actions) const {
  std::vector<std::pair<std::string, json>> out;
  for (const FakeWorker::Call& c : worker_.Calls()) {
    if (actions.count(c.action)) out.emplace_back(c.action, c.body());
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> MCPDeviceTools::SentBytes(
    const std::set<std::string>& actions) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const FakeWorker::Call& c : worker_.Calls()) {
    if (actions.count(c.action)) out.emplace_back(c.action, c.body_text);
  }
  return out;
}

nlohmann::json step(const std::string& tool, const std::string& reason, const std::string& params) {
  nlohmann::json s = {{"tool", tool}, {"reason", reason}};
  if (!params.empty()) s["params"] = params;
  return nlohmann::json::array({s});
}

nlohmann::json MCPDeviceTools::RunHost(const json& request, std::string& described) const {
  RunResult r = RunProgram(
      "node",
      runOptions({harness::SourceDir() + "/tests/mcp/sdk/call_tools.mjs"},
                 {.env = {{"TAMSO_BINARY", TamsoBinary()}, {"TAMSO_PROJECT_DIR", repo_.root()}},
                  .stdin_data = request.dump()}));
  described = r.Describe();
  EXPECT_EQ(r.exit_code, 0) << described;
  // With exceptions off, bad output parses to a discarded value, which is no object, so the next
  // check fails with the run's description instead of a throw.
  json out = json::parse(r.out, nullptr, false);
  EXPECT_TRUE(out.is_object()) << described;
  return out;
}

nlohmann::json MCPDeviceTools::Host(const std::vector<json>& calls, const std::string& close,
                                    const std::string& profile) const {
  std::string described;
  json out = RunHost(
      {{"args", {"mcp", "serve", "--profile", profile}}, {"calls", calls}, {"close", close}},
      described);
  if (!out.is_object()) return json::object();
  out.erase("tools");  // long, and no test of a host's end looks at it
  return out;
}

nlohmann::json MCPDeviceTools::Calls(const std::vector<json>& calls, bool expect_valid,
                                     const std::string& profile, json* tools) const {
  std::string described;
  json out =
      RunHost({{"args", {"mcp", "serve", "--profile", profile}}, {"calls", calls}}, described);
  if (!out.is_object()) return json::array();
  if (tools) *tools = out["tools"];
  json results = out["results"];
  EXPECT_EQ(results.size(), calls.size()) << described;
  // EXPECT_EQ does not stop the function, so the loop is bound by both sizes.
  for (size_t i = 0; i < results.size() && i < calls.size(); ++i) {
    const json& entry = results[i];
    if (entry.value("cancelled", false)) continue;
    if (calls[i].value("expect_error", false)) {
      EXPECT_TRUE(entry.contains("error")) << entry.dump();
      continue;
    }
    EXPECT_FALSE(entry.contains("error")) << entry.dump();
    if (expect_valid) EXPECT_EQ(entry.value("valid", false), true) << entry.dump();
  }
  return results;
}

}  // namespace tamso::harness
