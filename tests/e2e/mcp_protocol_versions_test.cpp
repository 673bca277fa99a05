// `mcp serve` through the real binary where the protocol versions differ,
// for each version it agrees to: JSON-RPC batches (up to 2025-03-26), and
// tool arguments that do not fit the tool (tool results with isError from
// 2025-11-25 on, protocol errors before).
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp_serve_command.h"
#include "platform/proc/proc.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using nlohmann::json;

constexpr int kInvalidRequest = -32600;
constexpr int kInvalidParams = -32602;

// `tamso mcp serve` on pipes, spoken to one line at a time.
class ServeSession {
 public:
  explicit ServeSession(const RunOptions& options) {
    auto started = platform::proc::Process::Start(McpServeCommand(options, home_.path()));
    EXPECT_TRUE(started.ok()) << started.error().text();
    if (started.ok()) process_.emplace(std::move(*started));
  }
  ~ServeSession() {
    if (!process_) return;
    process_->CloseStdin();
    auto [ctx, cancel] = base::WithTimeout(base::Background(), WaitDeadline());
    auto exit = process_->Wait(ctx);
    cancel();
    EXPECT_TRUE(exit.ok() && exit->exit_code == 0) << process_->stderr_text();
  }

  void Send(const std::string& line) {
    ASSERT_TRUE(process_);
    ASSERT_TRUE(process_->WriteStdin(line + "\n").ok());
  }
  // The next line of output, parsed; null when none came by the deadline.
  json Next() {
    if (!process_) return nullptr;
    auto [ctx, cancel] = base::WithTimeout(base::Background(), WaitDeadline());
    auto line = process_->ReadLine(ctx, platform::proc::Process::Stream::kStdout);
    cancel();
    if (!line.ok() || !*line) return nullptr;
    json parsed = json::parse(**line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not a protocol line: " << **line;
    return parsed;
  }
  // Initializes at version and checks that the server agreed to it.
  void Initialize(const std::string& version) {
    Send(json{{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "initialize"},
              {"params",
               {{"protocolVersion", version},
                {"capabilities", json::object()},
                {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}}}
             .dump());
    json answer = Next();
    EXPECT_EQ(answer["result"]["protocolVersion"], version) << answer.dump();
    Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }

 private:
  TempDir home_{"tamso-mcp-home-"};
  std::optional<platform::proc::Process> process_;
};

json Call(const json& id, const std::string& tool, const json& arguments) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "tools/call"},
          {"params", {{"name", tool}, {"arguments", arguments}}}};
}

// The versions the server agrees to, and what each of them says.
struct Version {
  std::string name;
  bool batches;           // JSON-RPC batches are answered
  bool argument_results;  // arguments that do not fit are tool results
};
const Version kVersions[] = {
    {"2024-11-05", true, false},
    {"2025-03-26", true, false},
    {"2025-06-18", false, false},
    {"2025-11-25", false, true},
};

class MCPProtocolVersions : public ::testing::Test {
 protected:
  RunOptions Options() {
    return {.env = {{"TAMSO_API_KEY", "key-1"}, {"TAMSO_PROJECT_DIR", wt_.root()}},
            .service = &svc_};
  }
  FakeService svc_;
  TempWorktree wt_{"project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n"};
};

constexpr char kBogusArgument[] =
    R"(invalid params: validating "arguments": root: additionalProperties: unexpected property "bogus")";

// A call whose arguments do not fit, as the version answers it.
void ExpectArgumentFailure(const Version& v, json answer, const std::string& text) {
  if (v.argument_results) {
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["result"]["isError"], true) << answer.dump();
    EXPECT_EQ(answer["result"]["content"], json::array({{{"type", "text"}, {"text", text}}}))
        << answer.dump();
    EXPECT_FALSE(answer["result"].contains("structuredContent")) << answer.dump();
  } else {
    EXPECT_EQ(answer["error"], json({{"code", kInvalidParams}, {"message", text}}))
        << answer.dump();
  }
}

TEST_F(MCPProtocolVersions, BatchesAreAnsweredOnlyUnderTheVersionsThatHaveThem) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    ServeSession serve(Options());
    serve.Initialize(v.name);

    json batch = json::array({
        {{"jsonrpc", "2.0"}, {"id", 10}, {"method", "ping"}},
        Call(11, "get_schema", {{"format", "llm"}}),
        Call("twelve", "get_schema", {{"bogus", 1}}),
        Call(13, "no_such_tool", json::object()),
        42,
        {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
        {{"jsonrpc", "2.0"}, {"id", 99}, {"result", json::object()}},
        {{"jsonrpc", "2.0"},
         {"id", 14},
         {"method", "initialize"},
         {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()}}}},
    });
    serve.Send(batch.dump());
    json answer = serve.Next();
    if (!v.batches) {
      EXPECT_EQ(answer, json({{"jsonrpc", "2.0"},
                              {"id", nullptr},
                              {"error",
                               {{"code", kInvalidRequest},
                                {"message", "invalid request: batches are not supported"}}}}));
    } else {
      ASSERT_TRUE(answer.is_array()) << answer.dump();
      // One answer for each request and each element that is none; nothing
      // for the notification and the response.
      ASSERT_EQ(answer.size(), 6u) << answer.dump();
      std::map<std::string, json> by_id;
      for (const json& a : answer)
        by_id[a["id"].dump()] = a;
      EXPECT_EQ(by_id["10"]["result"], json::object());
      EXPECT_FALSE(
          by_id["11"]["result"]["structuredContent"]["llm_format"].get<std::string>().empty())
          << by_id["11"].dump();
      ExpectArgumentFailure(v, by_id[R"("twelve")"], kBogusArgument);
      EXPECT_EQ(by_id["13"]["error"]["code"], kInvalidParams) << by_id["13"].dump();
      EXPECT_EQ(by_id["null"]["error"]["code"], kInvalidRequest) << by_id["null"].dump();
      EXPECT_EQ(by_id["14"]["error"]["code"], kInvalidRequest) << by_id["14"].dump();
    }

    // A batch of notifications has no answer; an empty one is one invalid
    // request.
    serve.Send(R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])");
    serve.Send(R"({"jsonrpc":"2.0","id":20,"method":"ping"})");
    answer = serve.Next();
    if (!v.batches) {
      EXPECT_EQ(answer["error"]["code"], kInvalidRequest) << answer.dump();
      answer = serve.Next();
    }
    EXPECT_EQ(answer["id"], 20) << answer.dump();
    serve.Send("[]");
    answer = serve.Next();
    EXPECT_TRUE(answer.is_object()) << answer.dump();
    EXPECT_EQ(answer["id"], nullptr);
    EXPECT_EQ(answer["error"]["code"], kInvalidRequest) << answer.dump();
  }
}

TEST_F(MCPProtocolVersions, ArgumentsThatDoNotFitFollowTheAgreedVersion) {
  struct Case {
    std::string name;
    json params;
    // The text of an argument failure; empty: a protocol error in every version.
    std::string argument_text;
  };
  const Case cases[] = {
      {"an unknown key", {{"name", "get_schema"}, {"arguments", {{"bogus", 1}}}}, kBogusArgument},
      {"a value of the wrong type",
       {{"name", "get_schema"}, {"arguments", {{"format", 5}}}},
       R"(invalid params: validating "arguments": /format: type: 5 has type "integer", want "string")"},
      {"an unknown tool", {{"name", "no_such_tool"}, {"arguments", json::object()}}, ""},
      {"arguments that are no object", {{"name", "get_schema"}, {"arguments", 5}}, ""},
      {"no tool name", {{"arguments", json::object()}}, ""},
  };
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    ServeSession serve(Options());
    serve.Initialize(v.name);
    int id = 100;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      serve.Send(
          json{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "tools/call"}, {"params", c.params}}
              .dump());
      json answer = serve.Next();
      EXPECT_EQ(answer["id"], id) << answer.dump();
      if (c.argument_text.empty()) {
        EXPECT_EQ(answer["error"]["code"], kInvalidParams) << answer.dump();
      } else {
        ExpectArgumentFailure(v, answer, c.argument_text);
      }
    }
  }
}

}  // namespace
}  // namespace tamso::harness
