// The Model Context Protocol over standard input and output: JSON-RPC 2.0,
// one compact JSON message a line. A Server holds the tools and resources it
// offers; Serve answers one client until its input ends. Every tools/call
// runs on a worker of its own under a context that notifications/cancelled
// and the end of input cancel; one writer puts each answer on the output
// whole, so answers never interleave.
//
// Tool handlers see only the decoded arguments; typed_tool.h binds input and
// output records to a handler and derives both schemas from the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::mcp::protocol {

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// An error answered as a JSON-RPC error rather than as a tool result. A tool
// handler that returns one (wrapped or not) gets it passed through.
struct WireError {
  int code = kInternalError;
  std::string message;
  // Arguments that do not fit the tool's input (its schema, its record):
  // under a protocol version that reports them as tool execution errors a
  // result with isError and the message, so that the model can correct its
  // call.
  bool invalid_arguments = false;
  std::string Text() const { return message; }
};

// The invalid-params error of a call's arguments that do not fit the tool.
WireError ArgumentsError(std::string message);

// The protocol versions answered, newest first. initialize answers the
// client's version when it is one of these, else the newest; the version
// answered decides what the session does where versions differ: JSON-RPC
// batches up to 2025-03-26, invalid arguments as tool results from
// 2025-11-25 on.
inline constexpr const char* kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                    "2024-11-05"};

// What one session holds at most: calls running at once, calls waiting for
// one of them to end (a call past both is refused, saying so), and output
// waiting for the client to read it, past which no more input is read.
inline constexpr size_t kMaxRunningCalls = 32;
inline constexpr size_t kMaxWaitingCalls = 64;
inline constexpr size_t kMaxPendingOutput = size_t{8} << 20;

struct Implementation {
  std::string name;
  std::string version;
};

// A tool's hints. Unset hints are left out of tools/list.
struct ToolAnnotations {
  std::string title;
  std::optional<bool> read_only;
  std::optional<bool> destructive;
  std::optional<bool> idempotent;
  std::optional<bool> open_world;
};

// The "_meta" of a tool or a result that shows the page at uri:
// {"ui": {"resourceUri": uri}}.
base::json::OrderedValue UIResourceMeta(std::string_view uri);

struct ToolDef {
  std::string name;
  std::string title;  // the tool's own title (tools/list "title"); may be empty
  std::string description;
  ToolAnnotations annotations;
  // "_meta" of the tool in tools/list, e.g. {"ui": {"resourceUri": "ui://…"}}.
  std::optional<base::json::OrderedValue> meta;
  // JSON Schemas; the input schema's root is {"type": "object", …}. The
  // arguments of every call are checked against it before the handler runs.
  std::shared_ptr<const base::json::OrderedValue> input_schema;
  std::shared_ptr<const base::json::OrderedValue> output_schema;  // none: no output schema
  // A typed tool's rewrite of its answer's texts (the encoded output, each
  // text content, a returned error's text) before they become a result or
  // reach a composite tool; none keeps them as they are.
  std::shared_ptr<const std::function<std::string(std::string_view)>> rewrite;
};

struct Content {
  enum class Kind { kText, kImage };
  Kind kind = Kind::kText;
  std::string text;       // kText
  std::string data;       // kImage: the raw bytes (base64-encoded on the wire)
  std::string mime_type;  // kImage
};

struct ToolResult {
  std::vector<Content> content;
  // "structuredContent"; checked against the tool's output schema when set.
  std::optional<base::json::OrderedValue> structured;
  bool is_error = false;
  std::optional<base::json::OrderedValue> meta;  // "_meta"
};

// Progress of one call: sent only when the call's "_meta" carried a
// "progressToken", as notifications/progress with that token.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual bool wanted() const = 0;
  virtual void Notify(double progress, std::optional<double> total, const std::string& message) = 0;
};

struct CallRequest {
  std::string tool;
  // The JSON text of the call's arguments after the schema check (an
  // object; "{}" when absent).
  std::string arguments;
  // The JSON text of the call's "_meta" ("" when absent).
  std::string meta;
  Progress* progress = nullptr;  // never null inside a handler
};

// A handler answers a tool result, or an error: a WireError becomes a
// JSON-RPC error, any other error a result with isError and its text.
using ToolHandler =
    std::function<base::Result<ToolResult>(const base::Context& ctx, const CallRequest& req)>;

struct ResourceDef {
  std::string uri;
  std::string name;
  std::string title;
  std::string description;
  std::string mime_type;
};

struct ResourceContents {
  std::string uri;
  std::string mime_type;
  std::string text;
};

using ResourceHandler = std::function<base::Result<std::vector<ResourceContents>>(
    const base::Context& ctx, const std::string& uri)>;

// The typed form of a tool's handler (typed_tool.h), kept beside the tool so
// that another tool can run it with arguments it did not check.
struct TypedCall;

class Server {
 public:
  Server(Implementation impl, std::string instructions);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registration happens before Serve; a name or URI registered twice
  // replaces the first registration in place.
  void AddTool(ToolDef def, ToolHandler handler);
  void AddResource(ResourceDef def, ResourceHandler handler);
  // The typed form of a tool added by AddTypedTool; null for any other tool
  // and for an unknown name. AddTool of the name forgets it.
  void SetTypedCall(const std::string& name, std::shared_ptr<const TypedCall> call);
  std::shared_ptr<const TypedCall> FindTypedCall(const std::string& name) const;

  // The tools in registration order, as tools/list shows them.
  base::json::OrderedValue ListTools() const;
  size_t ToolCount() const;

  // Ends serving as the end of input does: the sessions serving now, and
  // any that start later, read no further line; their calls are cancelled
  // only after OnServeEnd has run. Safe from any thread.
  void StopServing();

  // Runs before the handler of each tool call whose arguments were accepted,
  // on the call's thread.
  void BeforeEachCall(std::function<void()> fn);

  // Runs once at the end of each Serve, as soon as reading stops (end of
  // input, a failed write, a read error or the end of ctx), before the calls
  // still running are cancelled and awaited.
  void OnServeEnd(std::function<void()> fn);

  // Answers the client on in_fd/out_fd until in_fd ends, a write to out_fd
  // fails or ctx is cancelled; no further line is read then, and calls still
  // running are cancelled and awaited. Malformed lines, unknown methods and
  // failing calls are answered and serving goes on. A batch's calls run
  // side by side while reading goes on; its answers go out as one array
  // once all of them are done.
  base::Status Serve(const base::Context& ctx, int in_fd, int out_fd);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tamso::mcp::protocol
