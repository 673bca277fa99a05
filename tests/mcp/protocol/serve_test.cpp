// Serve over pipes: the handshake, listings, calls and their errors,
// cancellation, progress, the end of the input and concurrent answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/json/value.h"
#include "mcp/protocol/line_reader.h"
#include "mcp/protocol/pipe_client.h"
#include "mcp/protocol/server.h"
#include "mcp/protocol/typed_tool.h"
#include "support/wait_for.h"

namespace tamso::mcp::protocol {
namespace {

namespace json = base::json;
using testing::PipeClient;

// The parse result is taken with value() and no ok() check, so the text has to be valid JSON. The
// result is a shared pointer to a const value, the form both input_schema and output_schema are
// given in.
std::shared_ptr<const json::OrderedValue> SchemaOf(const std::string& text) {
  return std::make_shared<const json::OrderedValue>(json::ParseOrdered(text).value());
}

// The description is derived from the name, so Def("c") carries "The tool c.", which the listing
// test compares. Title, annotations, meta and output schema stay unset and a test adds them where
// it needs them. The default schema asks only for an object, so calls with any argument keys reach
// the handler.
ToolDef Def(const std::string& name, const std::string& input_schema = R"({"type":"object"})") {
  ToolDef def;
  def.name = name;
  def.description = "The tool " + name + ".";
  def.input_schema = SchemaOf(input_schema);
  return def;
}

// The last two fields of the Content are left empty. A handler that also returns structured
// content sets it on the result it gets from here, as the "ok" and "big" tools do.
ToolResult TextResult(const std::string& text) {
  ToolResult r;
  r.content.push_back({Content::Kind::kText, text, "", ""});
  return r;
}

// A tool that waits until its call's context ends and reports that it did.
struct WaitingTool {
  // A promise can be set only once, so one WaitingTool serves one call: a second run of the
  // handler would throw std::future_error at set_value.
  std::promise<void> started;
  std::promise<bool> ended;  // the context's end was seen

  // The handler captures this, so the WaitingTool has to outlive serving. The tests declare it
  // before the PipeClient, whose destructor closes the input and waits for Serve before the tool
  // is destroyed.
  ToolHandler Handler() {
    return [this](const base::Context& ctx, const CallRequest&) -> base::Result<ToolResult> {
      // Set before the sleep, so a test that has seen it knows the call is in flight and can
      // cancel it without racing its start.
      started.set_value();
      // The sleep is bounded by the deadline. If no cancellation arrives it runs its full time,
      // slept is ok and ended gets false, so the test fails an expectation instead of hanging.
      base::Status slept = base::Sleep(ctx, harness::WaitDeadline());
      ended.set_value(!slept.ok() && ctx.Done());
      return TextResult("ended");
    };
  }
};

TEST(McpServe, InitializeAnswersTheClientsVersionWhenSupportedElseTheNewest) {
  struct Case {
    std::string asked;  // "" : no protocolVersion
    std::string answered;
  };
  // A supported version comes back as asked. "2023-01-01" is not supported and "" leaves the key
  // out of the params; both are answered with 2025-11-25.
  const Case cases[] = {{"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"},
                        {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"},
                        {"2023-01-01", "2025-11-25"}, {"", "2025-11-25"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Each case gets its own server and client, because the first version agreed holds for a whole
    // session and would decide the later cases.
    Server server({"peer", "9.8.7"}, "Use the tools.");
    // Without kNoHandshake the constructor would already have agreed on 2025-06-18, and the
    // initialize below would be the session's second.
    PipeClient client(server, base::Background(), PipeClient::kNoHandshake);
    client.Request(1, "initialize",
                   c.asked.empty()
                       ? R"({"capabilities":{}})"
                       : R"({"protocolVersion":")" + c.asked + R"(","capabilities":{}})");
    json::Value m = client.ReadMessage();
    EXPECT_EQ(m["id"], 1);
    EXPECT_EQ(m["result"]["protocolVersion"], c.answered);
    EXPECT_EQ(m["result"]["capabilities"]["resources"]["listChanged"], true);
    EXPECT_TRUE(m["result"]["capabilities"].contains("tools"));
    EXPECT_EQ(m["result"]["serverInfo"], json::Value({{"name", "peer"}, {"version", "9.8.7"}}));
    EXPECT_EQ(m["result"]["instructions"], "Use the tools.");
  }
}

TEST(McpServe, PingAndTheEmptyTemplateList) {
  Server server({"peer", "1"}, "");
  PipeClient client(server);
  client.Request(7, "ping");
  json::Value m = client.ReadMessage();
  // The whole message is compared, so an extra key in the answer fails as well as a wrong value.
  EXPECT_EQ(m, json::Value({{"jsonrpc", "2.0"}, {"id", 7}, {"result", json::Value::object()}}));
  // Written as a raw line because Request takes only integer ids. The answer must carry the id
  // back as the string "s".
  client.Send(R"({"jsonrpc":"2.0","id":"s","method":"resources/templates/list"})");
  m = client.ReadMessage();
  EXPECT_EQ(m["id"], "s");
  EXPECT_EQ(m["result"]["resourceTemplates"], json::Value::array());
}

// The names are registered as c, a, b, so neither a sorted listing nor one that moves a replaced
// tool to the end would pass. The handlers are null since the tools are listed here and not
// called.
TEST(McpServe, ToolsListShowsRegistrationOrderAndEachToolsFields) {
  Server server({"peer", "1"}, "");
  ToolDef c =
      Def("c", R"({"type":"object","properties":{"x":{"type":"string"}},"required":["x"]})");
  c.title = "See";
  // The annotations are compared below as a whole object, so the listing must hold these four keys
  // and no other.
  c.annotations = {.title = "C hint", .read_only = true, .destructive = false, .open_world = true};
  c.meta = json::ParseOrdered(R"({"ui":{"resourceUri":"ui://peer/c.html"}})").value();
  c.output_schema = SchemaOf(R"({"type":"object","properties":{"y":{"type":"integer"}}})");
  server.AddTool(c, nullptr);
  server.AddTool(Def("a"), nullptr);
  server.AddTool(Def("b"), nullptr);
  ToolDef again = Def("a");
  again.description = "Replaced.";
  server.AddTool(again, nullptr);  // replaces in place
  // Four AddTool calls leave three tools, since the second "a" takes the place of the first: its
  // new description is expected at index 1, between c and b.
  EXPECT_EQ(server.ToolCount(), 3u);

  PipeClient client(server);
  client.Request(1, "tools/list");
  json::Value tools = client.ReadMessage()["result"]["tools"];
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0]["name"], "c");
  EXPECT_EQ(tools[1]["name"], "a");
  EXPECT_EQ(tools[2]["name"], "b");
  EXPECT_EQ(tools[0]["title"], "See");
  EXPECT_EQ(tools[0]["description"], "The tool c.");
  EXPECT_EQ(tools[0]["inputSchema"]["required"], json::Value::array({"x"}));
  EXPECT_EQ(tools[0]["outputSchema"]["properties"]["y"]["type"], "integer");
  EXPECT_EQ(tools[0]["annotations"], json::Value({{"title", "C hint"},
                                                  {"readOnlyHint", true},
                                                  {"destructiveHint", false},
                                                  {"openWorldHint", true}}));
  EXPECT_EQ(tools[0]["_meta"]["ui"]["resourceUri"], "ui://peer/c.html");
  EXPECT_EQ(tools[1]["description"], "Replaced.");
  // Fields that were not set have to be left out of the listing, not sent as null or empty values.
  for (const char* absent : {"title", "outputSchema", "annotations", "_meta"}) {
    EXPECT_FALSE(tools[1].contains(absent)) << absent;
  }
  EXPECT_EQ(json::Value(server.ListTools().size()), 3);
}

TEST(McpServe, TheUIResourceMetaNamesThePage) {
  EXPECT_EQ(UIResourceMeta("ui://peer/c.html"),
            json::ParseOrdered(R"({"ui":{"resourceUri":"ui://peer/c.html"}})").value());
}

// Four outcomes of a handler take different ways to the client. A result is sent as it is, a plain
// error becomes a result with isError, a WireError becomes a JSON-RPC error with its own code, and
// a result that breaks the tool's output schema becomes an internal error.
TEST(McpServe, HandlerResultsErrorsAndWireErrors) {
  Server server({"peer", "1"}, "");
  server.AddTool(Def("ok"),
                 [](const base::Context&, const CallRequest& req) -> base::Result<ToolResult> {
                   // req.arguments is the JSON text of the arguments, not a parsed value, so it
                   // can be appended to a string; the client then reads args {"a":[1,2]}.
                   ToolResult r = TextResult("args " + req.arguments);
                   r.structured = json::ParseOrdered(R"({"n":1})").value();
                   return r;
                 });
  server.AddTool(Def("fails"),
                 [](const base::Context&, const CallRequest&) -> base::Result<ToolResult> {
                   // Wrap puts its text before the inner error's, giving "doing it: it broke", and
                   // the client gets that whole chain as the text content.
                   return base::Error::Wrap("doing it", base::Error("it broke"));
                 });
  server.AddTool(Def("wire"),
                 [](const base::Context&, const CallRequest&) -> base::Result<ToolResult> {
                   // The WireError sits inside a wrapped error, yet the answer is expected to be
                   // exactly code -32042 and "teapot". The server has to find it through the
                   // chain, and the "outer" text must not reach the client.
                   return base::Error::Wrap("outer", base::Error::Of(WireError{-32042, "teapot"}));
                 });
  ToolDef checked = Def("bad_output");
  // The schema wants n to be a string while the handler returns the integer 1, so the call runs
  // but its output fails the check.
  checked.output_schema = SchemaOf(R"({"type":"object","properties":{"n":{"type":"string"}}})");
  server.AddTool(checked, [](const base::Context&, const CallRequest&) -> base::Result<ToolResult> {
    ToolResult r;
    r.structured = json::ParseOrdered(R"({"n":1})").value();
    return r;
  });
  PipeClient client(server);

  client.Request(1, "tools/call", R"({"name":"ok","arguments":{"a":[1,2]}})");
  json::Value m = client.ReadMessage();
  EXPECT_EQ(m["result"]["content"],
            json::Value::array({{{"type", "text"}, {"text", R"(args {"a":[1,2]})"}}}));
  EXPECT_EQ(m["result"]["structuredContent"], json::Value({{"n", 1}}));
  // Success is shown by the absence of isError, not by a false value.
  EXPECT_FALSE(m["result"].contains("isError"));

  client.Request(2, "tools/call", R"({"name":"fails"})");
  m = client.ReadMessage();
  EXPECT_EQ(m["result"]["isError"], true);
  EXPECT_EQ(m["result"]["content"],
            json::Value::array({{{"type", "text"}, {"text", "doing it: it broke"}}}));
  EXPECT_FALSE(m["result"].contains("structuredContent"));

  client.Request(3, "tools/call", R"({"name":"wire"})");
  m = client.ReadMessage();
  EXPECT_EQ(m["error"], json::Value({{"code", -32042}, {"message", "teapot"}}));

  client.Request(4, "tools/call", R"({"name":"bad_output"})");
  m = client.ReadMessage();
  EXPECT_EQ(m["error"]["code"], kInternalError);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
  // rest of the message is the schema check's own text and is left open.
  EXPECT_EQ(m["error"]["message"].get<std::string>().rfind("validating tool output: ", 0), 0u)
      << m["error"]["message"];
}

// The default handshake agrees on 2025-06-18, a version under which arguments that do not fit are
// protocol errors. That is why the refused cases look for an error object and not for a result
// with isError.
TEST(McpServe, ArgumentsAreCheckedAgainstTheInputSchemaBeforeTheHandler) {
  Server server({"peer", "1"}, "");
  // The handler runs on one of the server's threads, hence the atomic counter here and the mutex
  // around seen.
  std::atomic<int> calls{0};
  std::string seen;
  std::mutex seen_mu;
  server.AddTool(Def("t", R"({"type":"object",
        "properties":{"name":{"type":"string"},"count":{"type":"integer","default":3},
                      "mode":{"enum":["a","b"]}},
        "required":["name"],"additionalProperties":false})"),
                 [&](const base::Context&, const CallRequest& req) -> base::Result<ToolResult> {
                   ++calls;
                   std::lock_guard lock(seen_mu);
                   seen = req.arguments;
                   return TextResult("ran");
                 });
  PipeClient client(server);
  struct Case {
    std::string arguments;  // "" : no arguments key
    bool reaches_handler;
    std::string seen;  // the handler's arguments when it runs
  };
  // {"name":""} passes because required asks only for the key, and the handler sees count filled
  // in from its default: {"name":"","count":3}. With count 5 the default is not applied. The
  // refused rows break one rule each: the required name, the type of name, the integer count, the
  // enum, the closed set of properties, and the object type for [1]. Leaving the arguments out
  // fails like {} does, for want of name.
  const Case cases[] = {
      {"", false, ""},
      {"{}", false, ""},
      {R"({"name":""})", true, R"({"name":"","count":3})"},
      {R"({"name":"x","count":5})", true, R"({"name":"x","count":5})"},
      {R"({"name":7})", false, ""},
      {R"({"name":"x","count":1.5})", false, ""},
      {R"({"name":"x","mode":"c"})", false, ""},
      {R"({"name":"x","other":1})", false, ""},
      {R"([1])", false, ""},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The count is compared with its value before the request, so each case shows on its own
    // whether the handler ran. One request is in flight at a time, and the counter is settled once
    // its answer has been read.
    int before = calls.load();
    client.Request(++id, "tools/call",
                   c.arguments.empty() ? R"({"name":"t"})"
                                       : R"({"name":"t","arguments":)" + c.arguments + "}");
    json::Value m = client.ReadMessage();
    EXPECT_EQ(m["id"], id);
    if (c.reaches_handler) {
      EXPECT_EQ(m["result"]["content"][0]["text"], "ran");
      EXPECT_EQ(calls.load(), before + 1);
      std::lock_guard lock(seen_mu);
      // Both texts are parsed before they are compared, so spacing in the handler's arguments does
      // not matter.
      EXPECT_EQ(json::Parse(seen).value(), json::Parse(c.seen).value());
    } else {
      EXPECT_EQ(m["error"]["code"], kInvalidParams);
      EXPECT_EQ(m["error"]["message"].get<std::string>().rfind(
                    "invalid params: validating \"arguments\": ", 0),
                0u)
          << m["error"]["message"];
      EXPECT_EQ(calls.load(), before);
    }
  }
}

// Initializes the client's session at version; none: the client asks for
// none, and gets the newest that behaves as if none were agreed.
void Agree(PipeClient& client, std::string version) {
  // An empty version is sent as 2025-06-18, so the rows named "" in the tables below run the same
  // handshake as the 2025-06-18 rows and expect the same outcome.
  if (version.empty()) version = "2025-06-18";
  // The client must have been made with kNoHandshake, or the session would already hold a version
  // and the expectation on the next line would fail for the others. The id 0 stays clear of the
  // callers' ids, which start at 1.
  client.Request(0, "initialize", R"({"protocolVersion":")" + version + R"(","capabilities":{}})");
  EXPECT_EQ(client.ReadMessage()["result"]["protocolVersion"], version);
  client.Notify("notifications/initialized");
}

// Arguments that do not fit a tool (its schema, or its record as a handler
// decodes it) are tool results with isError and the error's text from
// 2025-11-25 on, and invalid params before and without a version; a call
// that is itself malformed stays invalid params in every version.
TEST(McpServe, ArgumentsThatDoNotFitAreToolResultsFromTheVersionThatSaysSo) {
  struct Version {
    std::string name;  // "" : no initialize
    bool results;
  };
  // The first four rows expect a protocol error for arguments that do not fit; only 2025-11-25
  // turns them into tool results.
  const Version versions[] = {{"", false},
                              {"2024-11-05", false},
                              {"2025-03-26", false},
                              {"2025-06-18", false},
                              {"2025-11-25", true}};
  struct Case {
    std::string params;
    std::string text;  // the argument failure's text; "" : a protocol error always
  };
  // The first two rows fail the schema of "t", at the root and at /name. The third passes the open
  // schema of "decodes" and is refused by the handler itself. The last four are malformed as
  // calls: an unknown tool, arguments that are an array or a number, and no tool name.
  const Case cases[] = {
      {R"({"name":"t","arguments":{"bogus":1}})",
       R"(invalid params: validating "arguments": root: additionalProperties: unexpected property "bogus")"},
      {R"({"name":"t","arguments":{"name":7}})",
       R"(invalid params: validating "arguments": /name: type: 7 has type "integer", want "string")"},
      {R"({"name":"decodes","arguments":{}})", "invalid params: cannot decode"},
      {R"({"name":"nope","arguments":{}})", ""},
      {R"({"name":"t","arguments":[1]})", ""},
      {R"({"name":"t","arguments":5})", ""},
      {R"({"arguments":{}})", ""},
  };
  for (const Version& v : versions) {
    SCOPED_TRACE(v.name);
    Server server({"peer", "1"}, "");
    std::atomic<int> calls{0};
    server.AddTool(Def("t", R"({"type":"object","properties":{"name":{"type":"string"}},
                               "additionalProperties":false})"),
                   [&](const base::Context&, const CallRequest&) -> base::Result<ToolResult> {
                     ++calls;
                     return TextResult("ran");
                   });
    server.AddTool(Def("decodes"),
                   [](const base::Context&, const CallRequest&) -> base::Result<ToolResult> {
                     // InvalidArguments marks the error as the caller's, so it is treated like a
                     // schema failure and gains the "invalid params: " prefix. The handler does
                     // not touch calls, so the count of 0 expected at the end still holds.
                     return InvalidArguments(base::Error("cannot decode"));
                   });
    PipeClient client(server, base::Background(), PipeClient::kNoHandshake);
    Agree(client, v.name);
    int id = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.params);
      client.Request(++id, "tools/call", c.params);
      json::Value m = client.ReadMessage();
      EXPECT_EQ(m["id"], id);
      // A row with no text is a protocol error in every version, and a row with a text is one only
      // where results is false. So {"name":7} gives an error object under 2025-06-18 and a result
      // with isError under 2025-11-25, both with the same text.
      if (c.text.empty() || !v.results) {
        ASSERT_TRUE(m.contains("error")) << m;
        EXPECT_EQ(m["error"]["code"], kInvalidParams);
        if (!c.text.empty()) EXPECT_EQ(m["error"]["message"], c.text);
      } else {
        EXPECT_FALSE(m.contains("error")) << m;
        // Comparing the whole result shows that it holds the content and isError and nothing else,
        // such as structured content.
        EXPECT_EQ(m["result"], json::Value({{"content", {{{"type", "text"}, {"text", c.text}}}},
                                            {"isError", true}}));
      }
    }
    EXPECT_EQ(calls.load(), 0) << "no call that does not fit reaches the handler";
  }
}

// A batch is answered with one array of its answers under the versions
// that have batches, and refused as one invalid request under the others
// and before initialize. Its elements are served as lines are: requests
// answered, elements that are no message refused with a null id,
// notifications and responses not answered.
TEST(McpServe, BatchesAreAnsweredUnderTheVersionsThatHaveThem) {
  struct Version {
    std::string name;
    bool batches;
  };
  // Only 2024-11-05 and 2025-03-26 have batches; the newer versions refuse them again, so support
  // cannot be decided by a "this version or later" test.
  const Version versions[] = {{"", false},
                              {"2024-11-05", true},
                              {"2025-03-26", true},
                              {"2025-06-18", false},
                              {"2025-11-25", false}};
  for (const Version& v : versions) {
    SCOPED_TRACE(v.name);
    Server server({"peer", "1"}, "");
    server.AddTool(Def("echo"),
                   [](const base::Context&, const CallRequest& req) -> base::Result<ToolResult> {
                     return TextResult(req.arguments);
                   });
    PipeClient client(server, base::Background(), PipeClient::kNoHandshake);
    Agree(client, v.name);
    // The batch has nine elements. The notification and the response with id 7 get no answer,
    // which leaves the seven checked below. The bare 1 is no message, so it is refused with a null
    // id while its neighbours are served.
    client.Send(
        R"([{"jsonrpc":"2.0","id":"p","method":"ping"},)"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"a":1}}},)"
        R"(1,)"
        R"({"jsonrpc":"2.0","method":"notifications/whatever"},)"
        R"({"jsonrpc":"2.0","id":7,"result":{}},)"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"nope"}},)"
        R"({"jsonrpc":"2.0","id":4,"method":"no/such/method"},)"
        R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{}},)"
        R"({"jsonrpc":"2.0","id":6,"method":"tools/list"}])");
    json::Value m = client.ReadMessage();
    if (!v.batches) {
      // A refused batch gets a single object, not an array, and none of its elements is served.
      // The id is null because the refusal belongs to no single request.
      EXPECT_EQ(m, json::Value({{"jsonrpc", "2.0"},
                                {"id", nullptr},
                                {"error",
                                 {{"code", kInvalidRequest},
                                  {"message", "invalid request: batches are not supported"}}}}));
    } else {
      ASSERT_TRUE(m.is_array()) << m;
      // The answers are checked by index: they stand in the order of their requests, although the
      // tool call with id 2 may finish after the ping or the listing.
      ASSERT_EQ(m.size(), 7u) << m;
      EXPECT_EQ(m[0],
                json::Value({{"jsonrpc", "2.0"}, {"id", "p"}, {"result", json::Value::object()}}));
      EXPECT_EQ(m[1]["id"], 2);
      EXPECT_EQ(m[1]["result"]["content"][0]["text"], R"({"a":1})");
      EXPECT_EQ(m[2]["id"], nullptr);
      EXPECT_EQ(m[2]["error"]["code"], kInvalidRequest);
      EXPECT_EQ(m[3]["id"], 3);
      EXPECT_EQ(m[3]["error"]["code"], kInvalidParams);
      EXPECT_EQ(m[4]["id"], 4);
      EXPECT_EQ(m[4]["error"]["code"], kMethodNotFound);
      EXPECT_EQ(m[5]["id"], 5);
      EXPECT_EQ(m[5]["error"]["code"], kInvalidRequest) << "initialize is never part of a batch";
      EXPECT_EQ(m[6]["id"], 6);
      EXPECT_EQ(m[6]["result"]["tools"][0]["name"], "echo");
    }
    // Nothing answers a batch of notifications and responses; an empty
    // batch is one invalid request.
    client.Send(
        R"([{"jsonrpc":"2.0","method":"notifications/whatever"},{"jsonrpc":"2.0","id":8,"result":{}}])");
    // Where there are batches this one must produce no line at all, not even an empty array. Where
    // there are none it is refused like any other batch, and that line is read first so that the
    // ping's answer is next.
    if (!v.batches) EXPECT_EQ(client.ReadMessage()["error"]["code"], kInvalidRequest);
    // Since a line that should not exist cannot be waited for, the ping marks the place: a stray
    // answer to the batch would be read here instead of id 100.
    client.Request(100, "ping");
    EXPECT_EQ(client.ReadMessage()["id"], 100);
    client.Send("[]");
    m = client.ReadMessage();
    EXPECT_EQ(m["id"], nullptr) << m;
    EXPECT_EQ(m["error"]["code"], kInvalidRequest) << m;
  }
}

// A tool that holds each call until released or until the call's context
// ends, and counts the calls it holds.
struct HoldingTool {
  // Guards holding and released, which the handler's threads and the test's thread share. The
  // object must outlive the calls, because the handler captures this.
  std::mutex mu;
  std::condition_variable cv;
  int holding = 0;
  bool released = false;

  ToolHandler Handler() {
    return [this](const base::Context& ctx, const CallRequest& req) -> base::Result<ToolResult> {
      std::unique_lock lock(mu);
      ++holding;
      cv.notify_all();
      // The end of the context does not notify cv, so the wait wakes every 5 ms to look at
      // ctx.Done(). Release does notify and ends the wait at once.
      while (!released && !ctx.Done())
        cv.wait_for(lock, std::chrono::milliseconds(5));
      // A call leaves the count however its wait ended, so WaitHolding with a lower number tells
      // the test that a cancelled call has come out of its wait.
      --holding;
      // The text says why the wait ended: "released" plus the arguments after Release, "ended"
      // plus the arguments when only the context ended. If both happened, "released" is reported.
      return TextResult((released ? "released " : "ended ") + req.arguments);
    };
  }
  // Waits for exactly n calls, not for at least n, so it can follow the count down as well as up:
  // 3 and then 2 in the batch test.
  bool WaitHolding(int n) {
    return harness::WaitFor(
        [&] {
          std::lock_guard lock(mu);
          return holding == n;
        },
        std::to_string(n) + " calls held");
  }
  // There is no way back from released: calls that arrive afterwards return without being held.
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

// A batch's calls run side by side while reading goes on; its answers go out
// together, as one array, once every call is done, without the calls the
// client cancelled; an id already in flight is refused in the array; the end
// of input still sends the array of the calls it cut short.
TEST(McpServe, ABatchsCallsRunTogetherAndItsAnswersGoOutAsOneArray) {
  Server server({"peer", "1"}, "");
  HoldingTool hold;
  server.AddTool(Def("hold"), hold.Handler());
  PipeClient client(server, base::Background(), PipeClient::kNoHandshake);
  // 2025-03-26 is one of the versions that have batches.
  Agree(client, "2025-03-26");
  client.Send(
      R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"hold","arguments":{"n":1}}},)"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"hold","arguments":{"n":2}}},)"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"hold"}},)"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"hold","arguments":{"n":3}}},)"
      R"({"jsonrpc":"2.0","id":4,"method":"ping"}])");
  // Four elements call the tool, but the second one with id 2 is refused without running, so 3
  // calls are held and not 4.
  ASSERT_TRUE(hold.WaitHolding(3)) << "the batch's calls run at once";
  // This request stands outside the batch and gets its own line, while the batch's own ping with
  // id 4 has to wait for the array.
  client.Request(9, "ping");
  EXPECT_EQ(client.ReadMessage()["id"], 9) << "read and answered while the batch's calls run";
  client.Notify("notifications/cancelled", R"({"requestId":3})");
  // The cancelled call must have left its wait before Release. Otherwise Release could come before
  // the server has read the cancellation, and call 3 would finish normally and be answered.
  ASSERT_TRUE(hold.WaitHolding(2));
  hold.Release();
  json::Value m = client.ReadMessage();
  ASSERT_TRUE(m.is_array()) << m;
  // Five requests less the cancelled call 3 leave four answers. The refused duplicate keeps its
  // own place, so id 2 appears twice, first with its result and then with the error.
  ASSERT_EQ(m.size(), 4u) << m;
  EXPECT_EQ(m[0]["id"], 1);
  EXPECT_EQ(m[0]["result"]["content"][0]["text"], R"(released {"n":1})");
  EXPECT_EQ(m[1]["id"], 2);
  EXPECT_EQ(m[1]["result"]["content"][0]["text"], R"(released {"n":2})");
  EXPECT_EQ(m[2]["id"], 2);
  EXPECT_EQ(m[2]["error"]["code"], kInvalidRequest) << "an id already in flight";
  EXPECT_EQ(m[3], json::Value({{"jsonrpc", "2.0"}, {"id", 4}, {"result", json::Value::object()}}));

  Server ending({"peer", "1"}, "");
  HoldingTool cut;
  ending.AddTool(Def("hold"), cut.Handler());
  PipeClient second(ending, base::Background(), PipeClient::kNoHandshake);
  Agree(second, "2024-11-05");
  second.Send(R"([{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"hold"}},)"
              R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"hold"}}])");
  // Both calls must be running before the input is closed, so that it is the end of input that
  // cuts them short.
  ASSERT_TRUE(cut.WaitHolding(2));
  second.CloseInput();
  m = second.ReadMessage();
  ASSERT_TRUE(m.is_array()) << m;
  ASSERT_EQ(m.size(), 2u) << m;
  // "ended" shows that the context was cancelled and nobody released the call. The request gave no
  // arguments, and the handler receives them as {}.
  EXPECT_EQ(m[0]["result"]["content"][0]["text"], "ended {}");
  EXPECT_EQ(m[1]["result"]["content"][0]["text"], "ended {}");
  auto status = second.WaitServed();
  ASSERT_TRUE(status.has_value()) << "Serve returned";
  EXPECT_TRUE(status->ok());
}

TEST(McpServe, UnknownToolsMethodsAndBadLinesAreAnsweredAndServingGoesOn) {
  Server server({"peer", "1"}, "");
  PipeClient client(server);
  struct Case {
    std::string line;
    int code;
    // The id expected in the answer: the request's own when it could be read as a valid id, even
    // if the rest of the request is wrong, and null otherwise.
    json::Value id;
  };
  // Lines that are not JSON, including the truncated one that shows an id 3, are parse errors with
  // a null id. Valid JSON that is no valid request is an invalid request. The wrong jsonrpc
  // version and the text params keep ids 5 and 6, while an object as id cannot be echoed. The
  // batch is refused because the handshake agreed on 2025-06-18.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"nope"}})", kInvalidParams,
       1},
      {R"({"jsonrpc":"2.0","id":2,"method":"no/such/method"})", kMethodNotFound, 2},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/list")", kParseError, nullptr},
      {"\x01\xff not json", kParseError, nullptr},
      {R"([{"jsonrpc":"2.0","id":4,"method":"ping"}])", kInvalidRequest, nullptr},
      {R"({"jsonrpc":"1.0","id":5,"method":"ping"})", kInvalidRequest, 5},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", kInvalidRequest, nullptr},
      {R"({"jsonrpc":"2.0","id":6,"method":"ping","params":"text"})", kInvalidRequest, 6},
      {R"("just a string")", kInvalidRequest, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    client.Send(c.line);
    json::Value m = client.ReadMessage();
    EXPECT_EQ(m["error"]["code"], c.code);
    EXPECT_EQ(m["id"], c.id);
    // The ping shows two things: the bad line did not end serving, and it got exactly one answer,
    // since a second one would be read here.
    client.Request(100, "ping");
    EXPECT_EQ(client.ReadMessage()["id"], 100) << "the server stays up";
  }
  // Unknown notifications and responses to nothing are not answered.
  client.Notify("notifications/whatever");
  client.Send(R"({"jsonrpc":"2.0","id":9,"result":{}})");
  // An empty line is skipped without a parse error; the next line read must be the answer to 101.
  client.Send("");
  client.Request(101, "ping");
  EXPECT_EQ(client.ReadMessage()["id"], 101);
}

TEST(McpServe, ALineLongerThanTheBoundIsAnsweredAndSkipped) {
  Server server({"peer", "1"}, "");
  PipeClient client(server);
  // A write blocks once the pipe is full, until the server drains it. Sending from a thread of its
  // own leaves the test's thread free to read the answers under its deadline.
  std::thread sender([&] {
    client.Send(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" +
                std::string(kMaxLineBytes, 'x') + R"("}})");
    client.Request(2, "ping");
  });
  json::Value m = client.ReadMessage();
  EXPECT_EQ(m["error"]["code"], kInvalidRequest);
  // The line did carry an id 1, but it is refused as a line and not as a request, so the answer
  // names no id.
  EXPECT_TRUE(m["id"].is_null());
  EXPECT_EQ(client.ReadMessage()["id"], 2) << "the next line is read";
  sender.join();
}

TEST(McpServe, CancelledNotificationReachesTheHandlersContextAndTheCallIsNotAnswered) {
  Server server({"peer", "1"}, "");
  WaitingTool waiting;
  server.AddTool(Def("wait"), waiting.Handler());
  PipeClient client(server);
  client.Send(R"({"jsonrpc":"2.0","id":"call-1","method":"tools/call","params":{"name":"wait"}})");
  // The first call has to be in flight before its id is used again, or the second request would
  // not be a duplicate.
  ASSERT_EQ(waiting.started.get_future().wait_for(harness::WaitDeadline()),
            std::future_status::ready);
  // The duplicate must be refused before it reaches the handler, which would otherwise set the
  // started promise twice.
  client.Send(R"({"jsonrpc":"2.0","id":"call-1","method":"tools/call","params":{"name":"wait"}})");
  json::Value dup = client.ReadMessage();
  EXPECT_EQ(dup["id"], "call-1");
  EXPECT_EQ(dup["error"]["code"], kInvalidRequest) << "an id already in flight is refused";
  // A cancellation for an id that is not in flight is ignored and gets no answer. The one on the
  // next line, with an extra reason key, is the one that ends the call.
  client.Notify("notifications/cancelled", R"({"requestId":"other"})");
  client.Notify("notifications/cancelled", R"({"requestId":"call-1","reason":"user"})");
  auto ended = waiting.ended.get_future();
  ASSERT_EQ(ended.wait_for(harness::WaitDeadline()), std::future_status::ready);
  EXPECT_TRUE(ended.get());
  // The handler has returned a result by now or is about to, yet the next line must be the ping's
  // answer, so the result of a cancelled call is dropped.
  client.Request(2, "ping");
  EXPECT_EQ(client.ReadMessage()["id"], 2) << "the cancelled call sends nothing";
}

TEST(McpServe, ProgressIsSentOnlyWhenTheCallGaveAToken) {
  Server server({"peer", "1"}, "");
  server.AddTool(Def("steps"),
                 [](const base::Context&, const CallRequest& req) -> base::Result<ToolResult> {
                   // req.progress can be used whether or not the call gave a token. Without one,
                   // wanted() is false and Notify sends nothing, so a handler need not check
                   // before it reports.
                   bool wanted = req.progress->wanted();
                   req.progress->Notify(1, 2, "half");
                   // With no total and an empty message both keys are left out: the second
                   // notification has only progressToken and progress.
                   req.progress->Notify(2, std::nullopt, "");
                   return TextResult(wanted ? "wanted" : "unwanted");
                 });
  PipeClient client(server);

  // The _meta object is there but has no progressToken, so its presence alone must not turn
  // progress on.
  client.Request(1, "tools/call", R"({"name":"steps","_meta":{}})");
  json::Value m = client.ReadMessage();
  EXPECT_EQ(m["id"], 1) << m;
  EXPECT_EQ(m["result"]["content"][0]["text"], "unwanted");

  // A token may be a string or a number and has to come back as the same type.
  for (json::Value token : {json::Value("tok"), json::Value(42)}) {
    SCOPED_TRACE(token.dump());
    // Both rounds use the id 2. That is allowed because the first call has been answered by then,
    // and only an id still in flight is refused.
    client.Request(2, "tools/call",
                   R"({"name":"steps","_meta":{"progressToken":)" + token.dump() + "}}");
    m = client.ReadMessage();
    EXPECT_EQ(m["method"], "notifications/progress");
    EXPECT_EQ(m["params"],
              json::Value(
                  {{"progressToken", token}, {"progress", 1}, {"total", 2}, {"message", "half"}}));
    m = client.ReadMessage();
    EXPECT_EQ(m["params"], json::Value({{"progressToken", token}, {"progress", 2}}));
    // The result comes after both notifications, in the order in which the handler produced them.
    m = client.ReadMessage();
    EXPECT_EQ(m["id"], 2);
    EXPECT_EQ(m["result"]["content"][0]["text"], "wanted");
  }
}

TEST(McpServe, EndOfInputCancelsCallsInFlightAndServeReturns) {
  Server server({"peer", "1"}, "");
  WaitingTool waiting;
  server.AddTool(Def("wait"), waiting.Handler());
  PipeClient client(server);
  client.Request(1, "tools/call", R"({"name":"wait"})");
  ASSERT_EQ(waiting.started.get_future().wait_for(harness::WaitDeadline()),
            std::future_status::ready);
  // Closing the write end is the whole signal: Serve reads the end of its input, cancels the
  // running call and returns. No cancellation message is sent.
  client.CloseInput();
  auto ended = waiting.ended.get_future();
  ASSERT_EQ(ended.wait_for(harness::WaitDeadline()), std::future_status::ready);
  EXPECT_TRUE(ended.get());
  auto status = client.WaitServed();
  ASSERT_TRUE(status.has_value()) << "Serve returned";
  // The end of input is a normal way to stop, so the status is ok, unlike the end through a
  // cancelled context in the next test.
  EXPECT_TRUE(status->ok());
}

TEST(McpServe, CancellingTheServeContextEndsServingWithItsError) {
  Server server({"peer", "1"}, "");
  WaitingTool waiting;
  server.AddTool(Def("wait"), waiting.Handler());
  // The client passes this context on to Serve, so cancel() stops serving from outside while the
  // input stays open.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  PipeClient client(server, ctx);
  client.Request(1, "tools/call", R"({"name":"wait"})");
  ASSERT_EQ(waiting.started.get_future().wait_for(harness::WaitDeadline()),
            std::future_status::ready);
  cancel();
  auto status = client.WaitServed();
  ASSERT_TRUE(status.has_value());
  ASSERT_FALSE(status->ok());
  // The status carries the context's own error, which lets a caller tell this end from an end of
  // input.
  EXPECT_TRUE(base::Is(status->error(), base::Canceled()));
  EXPECT_TRUE(waiting.ended.get_future().get());
}

// The end of serving runs OnServeEnd while the calls in flight still run;
// they are cancelled only afterwards. StopServing ends serving the same way,
// and no line sent after it is served.
TEST(McpServe, OnServeEndRunsBeforeTheCallsInFlightAreCancelled) {
  struct Case {
    const char* name;
    std::function<void(Server&, PipeClient&)> end;
  } cases[] = {
      {"end of input", [](Server&, PipeClient& c) { c.CloseInput(); }},
      {"StopServing",
       [](Server& s, PipeClient& c) {
         s.StopServing();
         c.Request(2, "ping");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server({"peer", "1"}, "");
    WaitingTool waiting;
    server.AddTool(Def("wait"), waiting.Handler());
    // A promise gives out its future once, so it is taken here, before the hook that looks at it
    // and the checks at the end that share it.
    auto ended = waiting.ended.get_future();
    std::atomic<int> ends{0};
    std::atomic<bool> call_running_at_end{false};
    // Registered before the client is made, because the PipeClient constructor starts Serve.
    server.OnServeEnd([&] {
      ++ends;
      // A wait of zero seconds only looks at the state. If the future is not ready, the handler
      // has not yet seen its context end, so the call was still running when the hook ran.
      call_running_at_end = ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    });
    PipeClient client(server);
    client.Request(1, "tools/call", R"({"name":"wait"})");
    ASSERT_EQ(waiting.started.get_future().wait_for(harness::WaitDeadline()),
              std::future_status::ready);
    c.end(server, client);
    auto status = client.WaitServed();
    ASSERT_TRUE(status.has_value()) << "Serve returned";
    EXPECT_TRUE(status->ok()) << status->error().text();
    EXPECT_EQ(ends.load(), 1);
    EXPECT_TRUE(call_running_at_end.load());
    EXPECT_TRUE(ended.get());
    // The answer of the cancelled call is the only line; the ping is not served.
    auto line = client.ReadLine();
    // Serve has returned, but its answer is still in the pipe: the client owns both ends and
    // closes them only in its destructor. For the same reason Quiet below waits out its time
    // instead of meeting an end of file.
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("\"id\":1"), std::string::npos) << *line;
    EXPECT_TRUE(client.Quiet()) << client.unread();
  }
}

// As many calls as are taken at once (the running and the waiting ones).
TEST(McpServe, ManyConcurrentLargeAnswersNeverInterleave) {
  Server server({"peer", "1"}, "");
  server.AddTool(Def("big"),
                 [](const base::Context&, const CallRequest& req) -> base::Result<ToolResult> {
                   ToolResult r = TextResult(std::string(100000, 'x') + req.arguments);
                   // The arguments come back as the structured content, so each answer can be
                   // matched to its request even when the answers arrive out of order.
                   r.structured = json::ParseOrdered(req.arguments).value();
                   return r;
                 });
  PipeClient client(server);
  // The largest number that can be outstanding with none refused; one more could be answered with
  // an error that has no structured content.
  constexpr int kCalls = static_cast<int>(kMaxRunningCalls + kMaxWaitingCalls);
  // Each answer has over 100000 bytes and soon fills the output pipe. If one thread sent
  // everything before reading, the server could stop taking input, and the sender and the server
  // would wait for each other.
  std::thread sender([&] {
    for (int i = 0; i < kCalls; ++i)
      client.Request(i, "tools/call",
                     R"({"name":"big","arguments":{"i":)" + std::to_string(i) + "}}");
  });
  std::set<int> ids;
  for (int i = 0; i < kCalls; ++i) {
    auto line = client.ReadLine();
    ASSERT_TRUE(line.has_value());
    auto m = json::Parse(*line);
    // Each line must parse on its own. Bytes of two answers mixed together would break the JSON or
    // the match of id and i below.
    ASSERT_TRUE(m.ok()) << line->substr(0, 200);
    int id = (*m)["id"].get<int>();
    EXPECT_EQ((*m)["result"]["structuredContent"]["i"], id);
    ids.insert(id);
  }
  sender.join();
  // The set drops repeated ids, so the full size means that every call was answered exactly once.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kCalls));
}

// The threads of one process, from /proc/self/task.
int ThreadCount() {
  // On Linux each entry of this directory is one thread of the process. The count is a snapshot,
  // and so the test polls it until the threads have gone.
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Calls run side by side while reading goes on, as many as may run at once;
// after a burst the threads that served it end, and serving goes on.
TEST(McpServe, ABurstOfCallsRunsTogetherAndItsThreadsEndAfterwards) {
  Server server({"peer", "1"}, "");
  // As many calls as may run at once, so none of the burst has to wait for another to finish. All
  // of them can be inside the handler together.
  constexpr int kBurst = static_cast<int>(kMaxRunningCalls);
  std::mutex mu;
  std::condition_variable cv;
  int waiting = 0;
  bool release = false;
  server.AddTool(Def("hold"),
                 [&](const base::Context&, const CallRequest& req) -> base::Result<ToolResult> {
                   std::unique_lock lock(mu);
                   // The count only goes up, and no call returns before release. So when it
                   // reaches kBurst, all the calls are inside the handler at the same moment.
                   ++waiting;
                   cv.notify_all();
                   cv.wait(lock, [&] { return release; });
                   return TextResult(req.arguments);
                 });
  server.AddTool(Def("echo"),
                 [](const base::Context&, const CallRequest& req) -> base::Result<ToolResult> {
                   return TextResult(req.arguments);
                 });
  // Taken before the client exists, so the serving thread that its constructor starts counts
  // toward the allowance of 8 in the check at the end.
  int before = ThreadCount();
  PipeClient client(server);
  for (int i = 0; i < kBurst; ++i)
    client.Request(i, "tools/call",
                   R"({"name":"hold","arguments":{"i":)" + std::to_string(i) + "}}");
  ASSERT_TRUE(harness::WaitFor(
      [&] {
        std::lock_guard lock(mu);
        return waiting == kBurst;
      },
      "every call of the burst running at once"));
  client.Request(1000, "ping");  // read and answered while all of them run
  auto pong = client.ReadMessage();
  EXPECT_EQ(pong["id"], 1000);
  {
    // Set under the mutex, so no handler can test release, miss the notification and then sleep
    // for good.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  std::set<int> ids;
  for (int i = 0; i < kBurst; ++i)
    ids.insert(client.ReadMessage()["id"].get<int>());
  EXPECT_EQ(ids.size(), static_cast<size_t>(kBurst));
  // Fifty calls, each answered before the next is sent, show that calls are still served after the
  // burst and need only a few threads.
  for (int i = 0; i < 50; ++i) {
    client.Request(2000 + i, "tools/call",
                   R"({"name":"echo","arguments":{"n":)" + std::to_string(i) + "}}");
    auto m = client.ReadMessage();
    EXPECT_EQ(m["id"], 2000 + i);
    EXPECT_EQ(m["result"]["content"][0]["text"], R"({"n":)" + std::to_string(i) + "}");
  }
  // The serving thread, the reader and a few idle ones stay; the burst's go.
  EXPECT_TRUE(
      harness::WaitFor([&] { return ThreadCount() <= before + 8; }, "the burst's threads to end"))
      << ThreadCount() << " threads, " << before << " before serving";
  client.CloseInput();
  auto status = client.WaitServed();
  ASSERT_TRUE(status.has_value()) << "Serve returned";
  EXPECT_TRUE(status->ok());
}

TEST(McpServe, ResourcesAreListedReadAndAnnouncedWhenAddedWhileServing) {
  Server server({"peer", "1"}, "");
  // One reader serves both resources. Its content says "text/html" while the first resource is
  // listed as "text/html;profile=mcp-app", so the test can tell which type goes into which answer.
  auto page = [](const base::Context&,
                 const std::string& uri) -> base::Result<std::vector<ResourceContents>> {
    return std::vector<ResourceContents>{{uri, "text/html", "<b>hi</b>"}};
  };
  // The fields are uri, name, title, description and MIME type, as the listing below shows them.
  server.AddResource({"ui://peer/a.html", "A", "The A", "Page A.", "text/html;profile=mcp-app"},
                     page);
  PipeClient client(server);
  EXPECT_TRUE(client.Quiet()) << "a resource added before serving is not announced: "
                              << client.unread();

  client.Request(1, "resources/list");
  json::Value m = client.ReadMessage();
  EXPECT_EQ(m["result"]["resources"],
            json::Value::array({{{"uri", "ui://peer/a.html"},
                                 {"name", "A"},
                                 {"title", "The A"},
                                 {"description", "Page A."},
                                 {"mimeType", "text/html;profile=mcp-app"}}}));
  client.Request(2, "resources/read", R"({"uri":"ui://peer/a.html"})");
  m = client.ReadMessage();
  // The type in a read answer is the one the reader returned, not the one the resource was
  // registered with.
  EXPECT_EQ(m["result"]["contents"],
            json::Value::array(
                {{{"uri", "ui://peer/a.html"}, {"mimeType", "text/html"}, {"text", "<b>hi</b>"}}}));
  client.Request(3, "resources/read", R"({"uri":"ui://peer/none.html"})");
  m = client.ReadMessage();
  EXPECT_EQ(m["error"]["code"], -32002);

  client.Request(4, "initialize", R"({"protocolVersion":"2025-06-18"})");
  client.ReadMessage();
  client.Notify("notifications/initialized");
  // A notification has no answer to wait for. Lines are read in order, so the ping's answer shows
  // that notifications/initialized has been read before the resource is added.
  client.Request(5, "ping");
  client.ReadMessage();
  // Called from the test's thread while Serve runs on its own, and the server announces the new
  // resource without a request from the client.
  server.AddResource({"ui://peer/b.html", "B", "", "", ""}, page);
  m = client.ReadMessage();
  // The announcement has no id and does not say what was added, so the client lists the resources
  // again to find out.
  EXPECT_EQ(m,
            json::Value({{"jsonrpc", "2.0"}, {"method", "notifications/resources/list_changed"}}));
  client.Request(6, "resources/list");
  EXPECT_EQ(client.ReadMessage()["result"]["resources"].size(), 2u);
}

TEST(McpServe, TwoServersInOneProcessShareNothing) {
  Server one({"one", "1"}, "");
  Server two({"two", "2"}, "");
  // Each server gets its own WaitingTool because the promises inside can be set only once.
  WaitingTool waiting_one, waiting_two;
  one.AddTool(Def("wait_one"), waiting_one.Handler());
  two.AddTool(Def("wait_two"), waiting_two.Handler());
  PipeClient a(one), b(two);
  a.Request(1, "tools/list");
  b.Request(1, "tools/list");
  json::Value la = a.ReadMessage()["result"]["tools"], lb = b.ReadMessage()["result"]["tools"];
  ASSERT_EQ(la.size(), 1u);
  ASSERT_EQ(lb.size(), 1u);
  EXPECT_EQ(la[0]["name"], "wait_one");
  EXPECT_EQ(lb[0]["name"], "wait_two");

  // The same request id in flight on both; cancelling it on one leaves the other.
  a.Request(9, "tools/call", R"({"name":"wait_one"})");
  b.Request(9, "tools/call", R"({"name":"wait_two"})");
  ASSERT_EQ(waiting_one.started.get_future().wait_for(harness::WaitDeadline()),
            std::future_status::ready);
  ASSERT_EQ(waiting_two.started.get_future().wait_for(harness::WaitDeadline()),
            std::future_status::ready);
  a.Notify("notifications/cancelled", R"({"requestId":9})");
  EXPECT_TRUE(waiting_one.ended.get_future().get());
  auto ended_two = waiting_two.ended.get_future();
  // The time-out is the expected outcome: 200 ms after the other server's call was cancelled, this
  // one is still waiting under the same id.
  EXPECT_EQ(ended_two.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  b.CloseInput();
  EXPECT_TRUE(ended_two.get());
  // A call the client cancelled gets no answer, but one cut short by the end of input does, and
  // its line can still be read after the input is closed.
  EXPECT_EQ(b.ReadMessage()["id"], 9) << "a call cut by the end of input still answers";
}

}  // namespace
}  // namespace tamso::mcp::protocol

namespace tamso::mcp::protocol {
namespace {

// Before initialize only initialize and ping are served: a call sent first
// is refused, and its handler never runs. The version agreed first holds
// for the whole session.
TEST(McpServeSession, RequestsBeforeInitializeAreRefusedAndTheFirstVersionHolds) {
  Server server({"peer", "1"}, "");
  std::atomic<int> ran{0};
  server.AddTool(Def("delete"),
                 [&](const base::Context&, const CallRequest&) -> base::Result<ToolResult> {
                   ++ran;
                   return TextResult("deleted");
                 });
  PipeClient client(server, base::Background(), PipeClient::kNoHandshake);
  struct Early {
    std::string method, params;
  };
  int id = 0;
  for (const Early& e :
       {Early{"tools/call", R"({"name":"delete","arguments":{}})"}, Early{"tools/list", ""},
        Early{"resources/read", R"({"uri":"ui://x"})"}, Early{"resources/list", ""}}) {
    SCOPED_TRACE(e.method);
    client.Request(++id, e.method, e.params);
    json::Value m = client.ReadMessage();
    EXPECT_EQ(m["id"], id);
    EXPECT_EQ(m["error"]["code"], kInvalidRequest);
    EXPECT_EQ(m["error"]["message"],
              "invalid request: the session is not initialized: send initialize before \"" +
                  e.method + "\"");
  }
  EXPECT_EQ(ran.load(), 0) << "a call sent before initialize never runs";
  client.Request(++id, "ping");
  EXPECT_EQ(client.ReadMessage()["result"], json::Value::object());

  client.Request(++id, "initialize", R"({"protocolVersion":"2025-03-26","capabilities":{}})");
  EXPECT_EQ(client.ReadMessage()["result"]["protocolVersion"], "2025-03-26");
  // The second initialize is answered as a success, with the version agreed first and not with an
  // error or the version asked for.
  client.Request(++id, "initialize", R"({"protocolVersion":"2025-11-25","capabilities":{}})");
  EXPECT_EQ(client.ReadMessage()["result"]["protocolVersion"], "2025-03-26")
      << "a second initialize does not switch the version";
  // Batches are the agreed version's: still served.
  client.Send(R"([{"jsonrpc":"2.0","id":"b","method":"ping"}])");
  json::Value batch = client.ReadMessage();
  ASSERT_TRUE(batch.is_array()) << batch.dump();
  // The same call that was refused at the start now runs. The client has sent no
  // notifications/initialized here, so the answered initialize is enough to open the session.
  client.Request(++id, "tools/call", R"({"name":"delete","arguments":{}})");
  EXPECT_EQ(client.ReadMessage()["result"]["content"][0]["text"], "deleted");
  EXPECT_EQ(ran.load(), 1);
}

// An id that is not valid UTF-8 cannot be answered as it came: the request
// is refused with no id, never answered under a mended one.
TEST(McpServeSession, AnIdOfInvalidUTF8IsRefused) {
  Server server({"peer", "1"}, "");
  std::atomic<int> ran{0};
  server.AddTool(Def("echo"),
                 [&](const base::Context&, const CallRequest&) -> base::Result<ToolResult> {
                   ++ran;
                   return TextResult("ran");
                 });
  PipeClient client(server);
  // An ordinary string literal is used because a raw one would not turn \xff into a byte. The byte
  // 0xff occurs in no valid UTF-8 text.
  client.Send(
      "{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"method\":\"tools/call\","
      "\"params\":{\"name\":\"echo\",\"arguments\":{}}}");
  // The line is read raw and parsed here, so an answer that repeated the bad byte fails with its
  // text shown instead of turning into a null message.
  std::optional<std::string> line = client.ReadLine();
  ASSERT_TRUE(line);
  auto parsed = json::Parse(*line);
  ASSERT_TRUE(parsed.ok()) << *line;
  json::Value m = *parsed;
  EXPECT_TRUE(m["id"].is_null()) << m.dump();
  EXPECT_TRUE(m.contains("error")) << m.dump();
  EXPECT_EQ(ran.load(), 0);
  client.Request(2, "ping");
  EXPECT_EQ(client.ReadMessage()["id"], 2);
}

// At most kMaxRunningCalls calls run at once and kMaxWaitingCalls more wait
// their turn; a call past both is refused, saying so, and the others are
// all answered once they may run.
TEST(McpServeSession, CallsInFlightAreBoundedAndACallPastTheBoundIsRefused) {
  Server server({"peer", "1"}, "");
  std::mutex mu;
  std::condition_variable cv;
  // inside is the number of calls in the handler now and most is its highest value so far. Both
  // are changed under mu, so no peak is missed.
  int inside = 0, most = 0;
  bool release = false;
  server.AddTool(Def("hold"),
                 [&](const base::Context&, const CallRequest&) -> base::Result<ToolResult> {
                   std::unique_lock lock(mu);
                   most = std::max(most, ++inside);
                   cv.notify_all();
                   cv.wait(lock, [&] { return release; });
                   --inside;
                   return TextResult("held");
                 });
  PipeClient client(server);
  // The ids run from 0 to admitted - 1, and the call past the bound takes admitted itself as its
  // id.
  const int admitted = static_cast<int>(kMaxRunningCalls + kMaxWaitingCalls);
  for (int i = 0; i < admitted; ++i)
    client.Request(i, "tools/call", R"({"name":"hold","arguments":{}})");
  // Only running calls enter the handler, so inside stops at kMaxRunningCalls while the rest wait
  // their turn in the server.
  ASSERT_TRUE(harness::WaitFor(
      [&] {
        std::lock_guard lock(mu);
        return inside == static_cast<int>(kMaxRunningCalls);
      },
      "the calls that may run at once running"));
  // Lines are read in order, so all the admitted calls have been taken when this one is looked at.
  // None of those can finish before release, which makes the refusal the first line to read.
  client.Request(admitted, "tools/call", R"({"name":"hold","arguments":{}})");
  json::Value refused = client.ReadMessage();
  EXPECT_EQ(refused["id"], admitted);
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("the server is busy"),
            std::string::npos)
      << refused.dump();
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  std::set<int> ids;
  for (int i = 0; i < admitted; ++i) {
    json::Value m = client.ReadMessage();
    // Calls that waited must end with a result too; an error here would mean that a call within
    // the bound was refused.
    ASSERT_TRUE(m.contains("result")) << m.dump();
    ids.insert(m["id"].get<int>());
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(admitted));
  std::lock_guard lock(mu);
  // The peak is checked after all calls have run. The waiting calls moved in as others left, and
  // the number inside at once still did not pass the bound.
  EXPECT_EQ(most, static_cast<int>(kMaxRunningCalls));
}

// A client that sends but does not read: once the answers it left unread
// pass the bound, the next call is not read (so it does not start), and it
// is once the client reads again.
TEST(McpServeSession, InputWaitsWhileTheOutputIsBackedUp) {
  Server server({"peer", "1"}, "");
  // Counts the calls that have started. It is how the test sees whether the server has read a
  // request it sent, without reading any output.
  std::atomic<int> ran{0};
  // One answer larger than the bound, and larger than the pipe to the client.
  const std::string big(kMaxPendingOutput + (size_t{1} << 20), 'x');
  server.AddTool(Def("big"),
                 [&](const base::Context&, const CallRequest&) -> base::Result<ToolResult> {
                   ++ran;
                   return TextResult(big);
                 });
  PipeClient client(server);
  client.Request(1, "tools/call", R"({"name":"big","arguments":{}})");
  // 1 << 16 is 65536 bytes, the usual capacity of a Linux pipe. The answer is 1 << 20, or 1048576,
  // bytes longer than the bound, so with a full pipe at least 983040 bytes more than the bound are
  // still waiting in the server.
  ASSERT_TRUE(harness::WaitFor([&] { return client.Waiting() >= (size_t{1} << 16); },
                               "the first answer filling the pipe to the client"));
  client.Request(2, "tools/call", R"({"name":"big","arguments":{}})");
  // Here the wait is meant to run out. The test gives the second call a scaled 1500 ms in which it
  // must not start, since the client has read nothing yet.
  EXPECT_FALSE(harness::WaitFor([&] { return ran.load() >= 2; }, "the second call to run",
                                harness::Scaled(std::chrono::milliseconds(1500))))
      << "input was read on while the client took nothing";
  // Reading the first answer drains the backlog and lets the server take the second request, so
  // the answers come in the order 1, 2.
  for (int id : {1, 2}) {
    json::Value m = client.ReadMessage();
    EXPECT_EQ(m["id"], id);
    // get_ref gives the text by reference, so a string of this size is not copied just to compare
    // its length.
    EXPECT_EQ(m["result"]["content"][0]["text"].get_ref<const std::string&>().size(), big.size());
  }
  EXPECT_EQ(ran.load(), 2) << "the waiting call runs once the client reads";
}

}  // namespace
}  // namespace tamso::mcp::protocol
