#include "mcp/protocol/server.h"

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/encoding.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "mcp/protocol/line_reader.h"
#include "mcp/protocol/message.h"
#include "mcp/protocol/message_writer.h"
#include "mcp/protocol/schema_check.h"

namespace tamso::mcp::protocol {
namespace json = base::json;
using json::OrderedValue;

namespace {

// The code of resources/read for a URI that no resource has.
constexpr int kResourceNotFound = -32002;

// The newest protocol version with JSON-RPC batches; 2025-06-18 dropped them.
constexpr std::string_view kLastBatchVersion = "2025-03-26";
// The first protocol version that lists arguments that do not fit a tool's
// input among the tool execution errors.
constexpr std::string_view kArgumentResultsVersion = "2025-11-25";

struct ToolEntry {
  ToolDef def;
  ToolHandler handler;
};

struct ResourceEntry {
  ResourceDef def;
  ResourceHandler handler;
};

base::Error Wire(int code, std::string message) {
  return base::Error::Of(WireError{code, std::move(message)});
}

// The wire form of an error: its WireError anywhere in the chain, else an
// internal error with its text.
WireError WireOf(const base::Error& err) {
  if (const WireError* w = base::As<WireError>(err)) return *w;
  return WireError{kInternalError, err.text()};
}

// The messages and results of the protocol, keys in the order of the wire.
struct errorBody {
  int64_t code = 0;
  std::string message;
};
TAMSO_JSON_RECORD(errorBody) {
  field("code", &Self::code);
  field("message", &Self::message);
}

struct errorMessage {
  std::string jsonrpc = "2.0";
  OrderedValue id;
  errorBody error;
};
TAMSO_JSON_RECORD(errorMessage) {
  field("jsonrpc", &Self::jsonrpc);
  field("id", &Self::id);
  field("error", &Self::error);
}

struct progressParams {
  OrderedValue progressToken;
  double progress = 0;
  std::optional<double> total;
  std::string message;
};
TAMSO_JSON_RECORD(progressParams) {
  field("progressToken", &Self::progressToken);
  field("progress", &Self::progress);
  field("total", &Self::total, kOptional);
  field("message", &Self::message, kOmitEmpty);
}

struct progressNotification {
  std::string jsonrpc = "2.0";
  std::string method = "notifications/progress";
  progressParams params;
};
TAMSO_JSON_RECORD(progressNotification) {
  field("jsonrpc", &Self::jsonrpc);
  field("method", &Self::method);
  field("params", &Self::params);
}

struct listChangedNotification {
  std::string jsonrpc = "2.0";
  std::string method = "notifications/resources/list_changed";
};
TAMSO_JSON_RECORD(listChangedNotification) {
  field("jsonrpc", &Self::jsonrpc);
  field("method", &Self::method);
}

struct toolHints {
  std::string title;
  std::optional<bool> read_only;
  std::optional<bool> destructive;
  std::optional<bool> idempotent;
  std::optional<bool> open_world;
};
TAMSO_JSON_RECORD(toolHints) {
  field("title", &Self::title, kOmitEmpty);
  field("readOnlyHint", &Self::read_only, kOptional);
  field("destructiveHint", &Self::destructive, kOptional);
  field("idempotentHint", &Self::idempotent, kOptional);
  field("openWorldHint", &Self::open_world, kOptional);
}

struct toolListing {
  std::string name;
  std::string title;
  std::string description;
  OrderedValue input_schema;
  std::optional<OrderedValue> output_schema;
  std::optional<toolHints> annotations;
  std::optional<OrderedValue> meta;
};
TAMSO_JSON_RECORD(toolListing) {
  field("name", &Self::name);
  field("title", &Self::title, kOmitEmpty);
  field("description", &Self::description);
  field("inputSchema", &Self::input_schema);
  field("outputSchema", &Self::output_schema, kOptional);
  field("annotations", &Self::annotations, kOptional);
  field("_meta", &Self::meta, kOptional);
}

struct toolListResult {
  std::vector<toolListing> tools;
};
TAMSO_JSON_RECORD(toolListResult) {
  field("tools", &Self::tools);
}

struct contentItem {
  std::string type;
  std::optional<std::string> data;
  std::optional<std::string> mime_type;
  std::optional<std::string> text;
};
TAMSO_JSON_RECORD(contentItem) {
  field("type", &Self::type);
  field("data", &Self::data, kOptional);
  field("mimeType", &Self::mime_type, kOptional);
  field("text", &Self::text, kOptional);
}

struct toolResultJSON {
  std::vector<contentItem> content;
  std::optional<OrderedValue> structured;
  bool is_error = false;
  std::optional<OrderedValue> meta;
};
TAMSO_JSON_RECORD(toolResultJSON) {
  field("content", &Self::content);
  field("structuredContent", &Self::structured, kOptional);
  field("isError", &Self::is_error, kOmitEmpty);
  field("_meta", &Self::meta, kOptional);
}

struct listChanged {
  bool listChanged = true;
};
TAMSO_JSON_RECORD(listChanged) {
  field("listChanged", &Self::listChanged);
}

struct emptyObject {};
TAMSO_JSON_RECORD(emptyObject) {}

struct serverCapabilities {
  listChanged resources;
  emptyObject tools;
};
TAMSO_JSON_RECORD(serverCapabilities) {
  field("resources", &Self::resources);
  field("tools", &Self::tools);
}

struct serverInfo {
  std::string name;
  std::string version;
};
TAMSO_JSON_RECORD(serverInfo) {
  field("name", &Self::name);
  field("version", &Self::version);
}

struct initializeResult {
  std::string protocol_version;
  serverCapabilities capabilities;
  serverInfo server_info;
  std::string instructions;
};
TAMSO_JSON_RECORD(initializeResult) {
  field("protocolVersion", &Self::protocol_version);
  field("capabilities", &Self::capabilities);
  field("serverInfo", &Self::server_info);
  field("instructions", &Self::instructions, kOmitEmpty);
}

struct resourceListing {
  std::string uri;
  std::string name;
  std::string title;
  std::string description;
  std::string mime_type;
};
TAMSO_JSON_RECORD(resourceListing) {
  field("uri", &Self::uri);
  field("name", &Self::name);
  field("title", &Self::title, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  field("mimeType", &Self::mime_type, kOmitEmpty);
}

struct resourceListResult {
  std::vector<resourceListing> resources;
};
TAMSO_JSON_RECORD(resourceListResult) {
  field("resources", &Self::resources);
}

struct resourceContent {
  std::string uri;
  std::string mime_type;
  std::string text;
};
TAMSO_JSON_RECORD(resourceContent) {
  field("uri", &Self::uri);
  field("mimeType", &Self::mime_type, kOmitEmpty);
  field("text", &Self::text);
}

struct resourceReadResult {
  std::vector<resourceContent> contents;
};
TAMSO_JSON_RECORD(resourceReadResult) {
  field("contents", &Self::contents);
}

struct resourceTemplateListResult {
  std::vector<emptyObject> resourceTemplates;
};
TAMSO_JSON_RECORD(resourceTemplateListResult) {
  field("resourceTemplates", &Self::resourceTemplates);
}

struct uiResource {
  std::string resourceUri;
};
TAMSO_JSON_RECORD(uiResource) {
  field("resourceUri", &Self::resourceUri);
}

struct uiMeta {
  uiResource ui;
};
TAMSO_JSON_RECORD(uiMeta) {
  field("ui", &Self::ui);
}

// A result as compact JSON text; a value that cannot be written (a NaN)
// answers an internal error.
template <class T>
base::Result<std::string> WrittenResult(const T& result) {
  auto text = json::Encode(result);
  if (!text.ok()) return Wire(kInternalError, "writing the answer: " + text.error().text());
  return std::move(*text);
}

std::string ErrorMessage(const OrderedValue& id, const WireError& err) {
  auto text = json::Encode(errorMessage{.id = id, .error = {err.code, err.message}});
  return text.ok() ? std::move(*text) : std::string();
}

toolListing ToolListing(const ToolDef& def) {
  toolListing t{
      .name = def.name,
      .title = def.title,
      .description = def.description,
      .input_schema = def.input_schema ? *def.input_schema : OrderedValue{{"type", "object"}},
      .meta = def.meta};
  if (def.output_schema) t.output_schema = *def.output_schema;
  const ToolAnnotations& a = def.annotations;
  if (!a.title.empty() || a.read_only || a.destructive || a.idempotent || a.open_world) {
    t.annotations = toolHints{a.title, a.read_only, a.destructive, a.idempotent, a.open_world};
  }
  return t;
}

toolListResult ToolListResult(const std::vector<std::shared_ptr<const ToolEntry>>& tools) {
  toolListResult list;
  for (const auto& t : tools)
    list.tools.push_back(ToolListing(t->def));
  return list;
}

toolResultJSON ResultJSON(ToolResult r) {
  toolResultJSON out{
      .structured = std::move(r.structured), .is_error = r.is_error, .meta = std::move(r.meta)};
  for (const Content& c : r.content) {
    if (c.kind == Content::Kind::kImage) {
      out.content.push_back(
          {.type = "image", .data = base::Base64Encode(c.data), .mime_type = c.mime_type});
    } else {
      out.content.push_back({.type = "text", .text = c.text});
    }
  }
  return out;
}

// A member of an object params value, or null.
const OrderedValue& Member(const OrderedValue& params, const char* key) {
  static const OrderedValue kNull = nullptr;  // immutable
  if (!params.is_object()) return kNull;
  auto it = params.find(key);
  return it == params.end() ? kNull : *it;
}

// An eventfd that a context's end makes readable, for the reader's poll.
class WakeFd {
 public:
  explicit WakeFd(const base::Context& ctx) : fd_(std::make_shared<Fd>(::eventfd(0, EFD_CLOEXEC))) {
    auto keep = fd_;
    stop_ = ctx.AfterFunc([keep] {
      uint64_t one = 1;
      (void)!::write(keep->fd, &one, sizeof one);
    });
  }
  ~WakeFd() { stop_(); }
  int fd() const { return fd_->fd; }
  void Wake() const {
    uint64_t one = 1;
    (void)!::write(fd_->fd, &one, sizeof one);
  }

 private:
  struct Fd {
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
    int fd;
  };
  std::shared_ptr<Fd> fd_;
  std::function<void()> stop_;
};

}  // namespace

WireError ArgumentsError(std::string message) {
  return WireError{kInvalidParams, std::move(message), /*invalid_arguments=*/true};
}

base::json::OrderedValue UIResourceMeta(std::string_view uri) {
  auto text = json::Encode(uiMeta{{std::string(uri)}});
  return json::ParseOrdered(text.ok() ? *text : "{}").value_or(OrderedValue::object());
}

struct Session;

namespace {

// Where the answers to requests go: the output, a message a line, or one
// element of a batch's answer array.
class Replies {
 public:
  virtual ~Replies() = default;
  // The answer around a result already written as JSON text.
  virtual void Result(const OrderedValue& id, std::string_view result) = 0;
  virtual void Error(const OrderedValue& id, const WireError& err) = 0;
};

// The text of a result message up to its result.
std::optional<std::string> ResultHead(const OrderedValue& id) {
  auto id_text = json::Write(id);
  if (!id_text.ok()) return std::nullopt;
  return R"({"jsonrpc":"2.0","id":)" + *id_text + R"(,"result":)";
}

// The answer to one element of a batch, kept for the batch's array.
class BatchElement final : public Replies {
 public:
  void Result(const OrderedValue& id, std::string_view result) override {
    auto head = ResultHead(id);
    if (!head) return Error(id, WireError{kInternalError, "writing the answer"});
    answer = *head;
    answer->append(result);
    answer->push_back('}');
  }
  void Error(const OrderedValue& id, const WireError& err) override {
    answer = ErrorMessage(id, err);
  }
  std::optional<std::string> answer;  // none: no answer (a notification, a cancelled call)
};

}  // namespace

// What a Server holds; Server::State is this.
struct ServerRegistry {
  Implementation impl;
  std::string instructions;

  mutable std::mutex mu;  // guards what follows
  std::vector<std::shared_ptr<const ToolEntry>> tools;
  std::vector<std::shared_ptr<const ResourceEntry>> resources;
  std::map<std::string, std::shared_ptr<const TypedCall>> typed_calls;
  std::vector<Session*> sessions;  // serving now
  std::function<void()> on_serve_end;
  std::function<void()> before_each_call;
  bool stopping = false;  // StopServing was called
  // The tools/list result as written, built on first use; AddTool and
  // AddResource drop it and count a change.
  std::shared_ptr<const std::string> tool_list;
  uint64_t changes = 0;

  void Changed() {
    tool_list.reset();
    ++changes;
  }

  std::shared_ptr<const ToolEntry> FindTool(const std::string& name) const {
    std::lock_guard lock(mu);
    for (const auto& t : tools)
      if (t->def.name == name) return t;
    return nullptr;
  }
  std::shared_ptr<const ResourceEntry> FindResource(const std::string& uri) const {
    std::lock_guard lock(mu);
    for (const auto& r : resources)
      if (r->def.uri == uri) return r;
    return nullptr;
  }
};

struct Server::State : ServerRegistry {};

// One client on one pair of descriptors, for the life of Serve.
struct Session {
  Session(ServerRegistry& state, const base::Context& ctx, int out_fd)
      : state(state), writer(out_fd), caller_ctx(ctx) {
    std::tie(serve_ctx, stop) = base::WithCancel(ctx);
  }

  ServerRegistry& state;
  MessageWriter writer;
  base::Context serve_ctx;
  base::CancelFunc stop;
  std::atomic<bool> initialized{false};
  // Set by StopServing; the reader's wake descriptor while reading.
  std::atomic<bool> stop_reading{false};
  const WakeFd* wake = nullptr;  // guarded by state.mu

  // Leader and followers: one thread at a time holds the reader. A thread
  // that reads a call hands the reader to an idle follower and runs the call
  // itself, so an answer never waits for another thread to wake; when the
  // call is answered it takes the reader back if no follower has yet.
  const base::Context& caller_ctx;
  LineReader* reader = nullptr;  // set by Serve before the first Lead
  const WakeFd* wake_fd = nullptr;

  std::mutex mu;  // guards what follows
  struct Call {
    base::CancelFunc cancel;
    bool cancelled_by_client = false;
  };
  std::map<std::string, Call> calls;  // by IdKey
  size_t running = 0;                 // calls being run or waiting to run
  std::condition_variable running_cv;
  size_t executing = 0;  // calls being run
  std::condition_variable executing_cv;
  std::condition_variable lead_cv;  // the reader was handed on, or reading is over
  bool reader_free = false;         // handed on and not yet taken
  bool reading_over = false;
  bool ended = false;  // the end of serving has run
  int idle = 0;        // followers waiting for the reader
  base::Status read_status = base::Ok();
  std::map<uint64_t, std::thread> followers;
  std::vector<uint64_t> finished;  // followers that have returned
  uint64_t next_follower = 0;

  // One message already written as JSON text.
  void Send(std::string_view message) {
    if (!writer.WriteLine(message)) stop();
  }
  // The result message around a result already written as JSON text, the
  // same bytes as Send of the message; false when the id cannot be written.
  bool SendWrittenResult(const OrderedValue& id, std::string_view result) {
    auto head = ResultHead(id);
    if (!head) return false;
    if (!writer.WriteLineParts({*head, result, "}"})) stop();
    return true;
  }

  // Answers written to the output as they come.
  struct LineReplies final : Replies {
    explicit LineReplies(Session& session) : session(session) {}
    void Result(const OrderedValue& id, std::string_view result) override {
      if (!session.SendWrittenResult(id, result))
        Error(id, WireError{kInternalError, "writing the answer"});
    }
    void Error(const OrderedValue& id, const WireError& err) override {
      session.Send(ErrorMessage(id, err));
    }
    Session& session;
  };
  LineReplies lines{*this};

  // The index in kProtocolVersions of the version initialize answered last;
  // -1 before any initialize.
  std::atomic<int> agreed{-1};
  bool AgreedAtMost(std::string_view version) const {
    int a = agreed.load();
    return a >= 0 && std::string_view(kProtocolVersions[a]) <= version;
  }
  bool AgreedAtLeast(std::string_view version) const {
    int a = agreed.load();
    return a >= 0 && std::string_view(kProtocolVersions[a]) >= version;
  }

  // A request other than initialize and ping before initialize is refused
  // (answered with an error); true when it was.
  bool RefusedBeforeInitialize(const Message& m, Replies& out) {
    if (m.kind != Message::Kind::kRequest || agreed.load() >= 0) return false;
    if (m.method == "initialize" || m.method == "ping") return false;
    out.Error(m.id, WireError{kInvalidRequest,
                              "invalid request: the session is not initialized: send initialize "
                              "before " +
                                  base::Quote(m.method)});
    return true;
  }
  void Dispatch(const Message& m, Replies& out);
  // Dispatch, with an exception answered as an internal error.
  void DispatchGuarded(const Message& m, Replies& out);
  // The answer to a request: its result, written as JSON text, or its error.
  static void Answer(const OrderedValue& id, const base::Result<std::string>& result,
                     Replies& out) {
    if (result.ok()) return out.Result(id, *result);
    out.Error(id, WireOf(result.error()));
  }

  base::Result<std::string> Initialize(const OrderedValue& params);
  std::vector<std::shared_ptr<const ToolEntry>> Tools(uint64_t* changes = nullptr) const;
  std::shared_ptr<const std::string> WrittenToolList() const;
  base::Result<std::string> ListResources() const;
  struct CallSlot {
    std::string key;
    base::Context ctx;
    base::CancelFunc cancel;
  };
  std::optional<CallSlot> BeginCall(const Message& m, Replies& out);
  void RunCall(const Message& m, CallSlot slot, Replies& out);
  // Ends a call that could not be run, answering why.
  void Unrun(const Message& m, CallSlot& slot, Replies& out);
  base::Result<std::string> CallTool(const base::Context& ctx, const OrderedValue& params);
  // Arguments that do not fit the tool, answered as the agreed version wants.
  base::Result<std::string> ArgumentsAnswer(const WireError& err) const;
  base::Result<std::string> ReadResource(const base::Context& ctx, const OrderedValue& params);
  void Cancelled(const OrderedValue& params);

  // Why serving stopped early: the caller's context, else a failed write.
  base::Status Stopped() const {
    if (auto err = caller_ctx.Err()) return *err;
    if (writer.failed()) return base::Error("writing to the client: the output is closed");
    return base::Ok();
  }

  void Lead();
  void Follow(bool pool);
  bool HandOff();
  bool Reclaim();
  void EndReading(base::Status status);
  void ServeLine(const std::string& line, bool& holding);
  void ServeBatch(std::vector<ParsedLine> items, bool& holding);

  // Joins the followers that have returned.
  void Reap() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mu);
      for (uint64_t f : finished) {
        auto it = followers.find(f);
        if (it == followers.end()) continue;
        done.push_back(std::move(it->second));
        followers.erase(it);
      }
      finished.clear();
    }
    for (auto& t : done)
      t.join();
  }

  // Cancels every call in flight and waits for all of them.
  void Drain() {
    stop();
    std::unique_lock lock(mu);
    running_cv.wait(lock, [&] { return running == 0; });
  }

  // After reading is over: waits for the end of serving and joins every
  // follower.
  void Finish() {
    std::map<uint64_t, std::thread> all;
    {
      std::unique_lock lock(mu);
      lead_cv.wait(lock, [&] { return ended; });
      all.swap(followers);
      finished.clear();
    }
    for (auto& [id, t] : all)
      t.join();
  }
};

namespace {

// Progress of one call: notifications/progress carrying the call's token,
// through the session's writer, only while the call runs.
class CallProgress final : public Progress {
 public:
  CallProgress(Session& session, OrderedValue token)
      : session_(session), token_(std::move(token)) {}
  bool wanted() const override { return !token_.is_null(); }
  void Notify(double progress, std::optional<double> total, const std::string& message) override {
    if (!wanted() || over_.load()) return;
    auto text = json::Encode(progressNotification{.params = {token_, progress, total, message}});
    if (text.ok()) session_.Send(*text);
  }
  void End() { over_.store(true); }

 private:
  Session& session_;
  OrderedValue token_;
  std::atomic<bool> over_{false};
};

}  // namespace

base::Result<std::string> Session::Initialize(const OrderedValue& params) {
  // The version agreed first holds for the whole session: a later
  // initialize is answered with it, whatever it asks for.
  if (int agreed_before = agreed.load(); agreed_before >= 0) {
    return WrittenResult(initializeResult{.protocol_version = kProtocolVersions[agreed_before],
                                          .server_info = {state.impl.name, state.impl.version},
                                          .instructions = state.instructions});
  }
  int chosen = 0;
  const OrderedValue& asked = Member(params, "protocolVersion");
  if (asked.is_string()) {
    for (int i = 0; i < static_cast<int>(std::size(kProtocolVersions)); ++i)
      if (asked.get<std::string>() == kProtocolVersions[i]) chosen = i;
  }
  const std::string version = kProtocolVersions[chosen];
  agreed = chosen;
  return WrittenResult(initializeResult{.protocol_version = version,
                                        .server_info = {state.impl.name, state.impl.version},
                                        .instructions = state.instructions});
}

std::vector<std::shared_ptr<const ToolEntry>> Session::Tools(uint64_t* changes) const {
  std::lock_guard lock(state.mu);
  if (changes) *changes = state.changes;
  return state.tools;
}

// The tools/list result as JSON text, written once until the tools or the
// resources change; null when it cannot be written.
std::shared_ptr<const std::string> Session::WrittenToolList() const {
  {
    std::lock_guard lock(state.mu);
    if (state.tool_list) return state.tool_list;
  }
  uint64_t seen = 0;
  auto tools = Tools(&seen);
  auto text = json::Encode(ToolListResult(tools));
  if (!text.ok()) return nullptr;
  auto written = std::make_shared<const std::string>(std::move(*text));
  std::lock_guard lock(state.mu);
  if (state.changes == seen) state.tool_list = written;
  return written;
}

base::Result<std::string> Session::ListResources() const {
  std::vector<std::shared_ptr<const ResourceEntry>> resources;
  {
    std::lock_guard lock(state.mu);
    resources = state.resources;
  }
  resourceListResult list;
  for (const auto& r : resources) {
    list.resources.push_back(
        {r->def.uri, r->def.name, r->def.title, r->def.description, r->def.mime_type});
  }
  return WrittenResult(list);
}

base::Result<std::string> Session::CallTool(const base::Context& ctx, const OrderedValue& params) {
  const OrderedValue& name = Member(params, "name");
  if (!name.is_string()) return Wire(kInvalidParams, "invalid params: missing tool name");
  auto tool = state.FindTool(name.get<std::string>());
  if (!tool)
    return Wire(kInvalidParams,
                "invalid params: unknown tool " + base::Quote(name.get<std::string>()));

  OrderedValue arguments = Member(params, "arguments");
  if (arguments.is_null()) arguments = OrderedValue::object();
  // Arguments that are no object make a malformed request, whatever the tool.
  const bool malformed = !arguments.is_object();
  if (tool->def.input_schema) {
    ApplyDefaults(*tool->def.input_schema, arguments);
    if (auto s = CheckSchema(*tool->def.input_schema, arguments); !s.ok()) {
      std::string text = "invalid params: validating \"arguments\": " + s.error().text();
      if (malformed) return Wire(kInvalidParams, std::move(text));
      return ArgumentsAnswer(ArgumentsError(std::move(text)));
    }
  } else if (malformed) {
    return Wire(kInvalidParams,
                "invalid params: validating \"arguments\": root: type: want \"object\"");
  }

  CallRequest req;
  req.tool = tool->def.name;
  req.arguments = TAMSO_TRY(json::Write(arguments));
  const OrderedValue& meta = Member(params, "_meta");
  OrderedValue token = nullptr;
  if (meta.is_object()) {
    req.meta = TAMSO_TRY(json::Write(meta));
    const OrderedValue& t = Member(meta, "progressToken");
    if (t.is_string() || t.is_number_integer() || t.is_number_unsigned()) token = t;
  }
  CallProgress progress(*this, std::move(token));
  req.progress = &progress;

  std::function<void()> before;
  {
    std::lock_guard lock(state.mu);
    before = state.before_each_call;
  }
  if (before) before();
  base::Result<ToolResult> result = tool->handler(ctx, req);
  progress.End();
  if (!result.ok()) {
    if (const WireError* wire = base::As<WireError>(result.error())) {
      if (wire->invalid_arguments) return ArgumentsAnswer(*wire);
      return result.error();
    }
    ToolResult failed;
    failed.is_error = true;
    failed.content.push_back(Content{Content::Kind::kText, result.error().text(), "", ""});
    return WrittenResult(ResultJSON(std::move(failed)));
  }
  if (result->structured && tool->def.output_schema) {
    if (auto s = CheckSchema(*tool->def.output_schema, *result->structured); !s.ok()) {
      return Wire(kInternalError, "validating tool output: " + s.error().text());
    }
  }
  return WrittenResult(ResultJSON(std::move(*result)));
}

base::Result<std::string> Session::ArgumentsAnswer(const WireError& err) const {
  if (!AgreedAtLeast(kArgumentResultsVersion)) return base::Error::Of(err);
  ToolResult failed;
  failed.is_error = true;
  failed.content.push_back(Content{Content::Kind::kText, err.message, "", ""});
  return WrittenResult(ResultJSON(std::move(failed)));
}

base::Result<std::string> Session::ReadResource(const base::Context& ctx,
                                                const OrderedValue& params) {
  const OrderedValue& uri = Member(params, "uri");
  if (!uri.is_string()) return Wire(kInvalidParams, "invalid params: missing resource uri");
  auto resource = state.FindResource(uri.get<std::string>());
  if (!resource)
    return Wire(kResourceNotFound, "resource not found: " + base::Quote(uri.get<std::string>()));
  auto contents = resource->handler(ctx, uri.get<std::string>());
  if (!contents.ok()) return std::move(contents).error();
  resourceReadResult read;
  for (const ResourceContents& c : *contents)
    read.contents.push_back({c.uri.empty() ? uri.get<std::string>() : c.uri, c.mime_type, c.text});
  return WrittenResult(read);
}

std::optional<Session::CallSlot> Session::BeginCall(const Message& m, Replies& out) {
  std::string key = IdKey(m.id);
  auto [call_ctx, cancel] = base::WithCancel(serve_ctx);
  std::unique_lock lock(mu);
  if (running >= kMaxRunningCalls + kMaxWaitingCalls) {
    const size_t held = running;
    lock.unlock();
    cancel();
    out.Error(m.id, WireError{kInternalError,
                              fmt::format("the server is busy: {} calls are running or waiting, "
                                          "the most it takes at once; send this call again once "
                                          "one of them has been answered",
                                          held)});
    return std::nullopt;
  }
  if (calls.count(key)) {
    lock.unlock();
    cancel();
    out.Error(m.id,
              WireError{kInvalidRequest, "invalid request: id " + key + " is already in use"});
    return std::nullopt;
  }
  calls[key] = Call{cancel};
  ++running;
  return CallSlot{std::move(key), std::move(call_ctx), std::move(cancel)};
}

void Session::RunCall(const Message& m, CallSlot slot, Replies& out) {
  // At most kMaxRunningCalls run at once; the others wait here in turn (a
  // call cancelled meanwhile runs at once, and ends at once).
  {
    std::unique_lock lock(mu);
    while (executing >= kMaxRunningCalls && !slot.ctx.Done())
      executing_cv.wait_for(lock, std::chrono::milliseconds(100));
    ++executing;
  }
  base::Result<std::string> result = std::string("null");
  try {
    result =
        m.method == "tools/call" ? CallTool(slot.ctx, m.params) : ReadResource(slot.ctx, m.params);
  } catch (const std::exception& e) {
    result = Wire(kInternalError, std::string("internal error: ") + e.what());
  }
  bool answer = true;
  {
    std::lock_guard lock(mu);
    auto it = calls.find(slot.key);
    if (it != calls.end()) {
      answer = !it->second.cancelled_by_client;
      calls.erase(it);
    }
  }
  slot.cancel();
  // A call that the client cancelled gets no answer; one cancelled by the
  // end of the input still answers, for a reader of the output that is left.
  if (answer) Answer(m.id, result, out);
  std::lock_guard lock(mu);
  --executing;
  executing_cv.notify_one();
  if (--running == 0) running_cv.notify_all();
}

void Session::Unrun(const Message& m, CallSlot& slot, Replies& out) {
  {
    std::lock_guard lock(mu);
    calls.erase(slot.key);
    if (--running == 0) running_cv.notify_all();
  }
  slot.cancel();
  out.Error(m.id,
            WireError{kInternalError, "internal error: no thread to read while the call runs"});
}

// Hands the reader to an idle follower, or to a new one; false when no
// thread can be started, and the reader stays with the caller.
bool Session::HandOff() {
  std::lock_guard lock(mu);
  reader_free = true;
  if (idle > 0) {
    lead_cv.notify_one();
    return true;
  }
  uint64_t id = next_follower++;
  try {
    followers[id] = std::thread([this, id] {
      Follow(true);
      std::lock_guard lock(mu);
      finished.push_back(id);
    });
  } catch (const std::system_error&) {
    reader_free = false;
    return false;
  }
  return true;
}

// Takes the reader back after a call when no follower has taken it.
bool Session::Reclaim() {
  std::lock_guard lock(mu);
  if (reading_over || !reader_free) return false;
  reader_free = false;
  return true;
}

// Waits for the reader and leads while it holds it, until reading is over.
// A pool thread returns when enough others are idle.
void Session::Follow(bool pool) {
  constexpr int kMaxIdle = 4;
  std::unique_lock lock(mu);
  for (;;) {
    if (pool && idle >= kMaxIdle && !reader_free) return;
    ++idle;
    lead_cv.wait(lock, [&] { return reader_free || reading_over; });
    --idle;
    if (reading_over) return;
    reader_free = false;
    lock.unlock();
    Lead();
    lock.lock();
    if (reading_over) return;
  }
}

// The end of reading, on the thread that saw it: the serve-end step, then
// every call in flight cancelled and awaited.
void Session::EndReading(base::Status status) {
  std::function<void()> on_end;
  {
    std::lock_guard lock(state.mu);
    on_end = state.on_serve_end;
  }
  {
    std::lock_guard lock(mu);
    reading_over = true;
    read_status = std::move(status);
  }
  lead_cv.notify_all();
  if (on_end) on_end();
  Drain();
  {
    std::lock_guard lock(mu);
    ended = true;
  }
  lead_cv.notify_all();
}

namespace {

// The requests that run on a thread of their own while reading goes on.
bool IsCall(const Message& m) {
  return m.kind == Message::Kind::kRequest &&
         (m.method == "tools/call" || m.method == "resources/read");
}

}  // namespace

// Serves one line read by the leader. A call is run on this thread after
// the reader is handed on; holding then says whether this thread took the
// reader back.
void Session::ServeLine(const std::string& line, bool& holding) {
  ParsedInput input = ParseInput(line);
  if (input.batch) return ServeBatch(std::move(input.items), holding);
  const ParsedLine& parsed = input.single;
  if (!parsed.ok) return lines.Error(parsed.failure.id, parsed.failure.error);
  const Message& m = parsed.message;
  if (RefusedBeforeInitialize(m, lines)) return;
  if (IsCall(m)) {
    auto slot = BeginCall(m, lines);
    if (!slot) return;
    if (!HandOff()) return Unrun(m, *slot, lines);
    RunCall(m, std::move(*slot), lines);
    holding = Reclaim();
    return;
  }
  DispatchGuarded(m, lines);
}

// Serves a batch read by the leader: its elements in order, its calls side
// by side once the reader is handed on, then one array of the answers (none
// when no element is answered). Holding then says whether this thread took
// the reader back.
void Session::ServeBatch(std::vector<ParsedLine> items, bool& holding) {
  if (!AgreedAtMost(kLastBatchVersion)) {
    return lines.Error(nullptr,
                       WireError{kInvalidRequest, "invalid request: batches are not supported"});
  }
  if (items.empty()) {
    return lines.Error(nullptr, WireError{kInvalidRequest, "invalid request: an empty batch"});
  }
  std::vector<BatchElement> answers(items.size());
  struct Pending {
    const Message* m;
    CallSlot slot;
    BatchElement* out;
  };
  std::vector<Pending> pending;
  for (size_t i = 0; i < items.size(); ++i) {
    const ParsedLine& item = items[i];
    if (!item.ok) {
      answers[i].Error(item.failure.id, item.failure.error);
      continue;
    }
    const Message& m = item.message;
    if (RefusedBeforeInitialize(m, answers[i])) continue;
    if (IsCall(m)) {
      if (auto slot = BeginCall(m, answers[i]))
        pending.push_back({&m, std::move(*slot), &answers[i]});
    } else if (m.kind == Message::Kind::kRequest && m.method == "initialize") {
      answers[i].Error(m.id, WireError{kInvalidRequest,
                                       "invalid request: initialize must not be part of a batch"});
    } else {
      DispatchGuarded(m, answers[i]);
    }
  }
  const bool handed_off = !pending.empty() && HandOff();
  if (!pending.empty() && !handed_off) {
    for (Pending& p : pending)
      Unrun(*p.m, p.slot, *p.out);
    pending.clear();
  }
  // Every call but the last on a thread of its own, the last on this one; a
  // call whose thread cannot start runs here too.
  std::vector<std::thread> threads;
  std::vector<Pending*> here;
  for (size_t k = 0; k < pending.size(); ++k) {
    Pending* p = &pending[k];
    if (k + 1 < pending.size()) {
      try {
        threads.emplace_back([this, p] { RunCall(*p->m, std::move(p->slot), *p->out); });
        continue;
      } catch (const std::system_error&) {
      }
    }
    here.push_back(p);
  }
  for (Pending* p : here)
    RunCall(*p->m, std::move(p->slot), *p->out);
  for (std::thread& t : threads)
    t.join();

  std::string array;
  for (BatchElement& a : answers) {
    if (!a.answer) continue;
    array += array.empty() ? "[" : ",";
    array += *a.answer;
  }
  if (!array.empty()) Send(array + "]");
  if (handed_off) holding = Reclaim();
}

void Session::DispatchGuarded(const Message& m, Replies& out) {
  try {
    Dispatch(m, out);
  } catch (const std::exception& e) {
    if (m.kind == Message::Kind::kRequest) {
      out.Error(m.id, WireError{kInternalError, std::string("internal error: ") + e.what()});
    }
  }
}

// Reads and serves while this thread holds the reader.
void Session::Lead() {
  std::string line;
  for (bool holding = true; holding;) {
    // While the client does not read what was answered, nothing more is read
    // from it: the answers it has not taken are all the server holds.
    writer.WaitBelow(kMaxPendingOutput, [&] { return serve_ctx.Done() || stop_reading.load(); });
    // Lines already buffered are not served once the output has failed,
    // the context has ended or StopServing was called.
    if (serve_ctx.Done() || stop_reading) return EndReading(Stopped());
    switch (reader->Next(line, wake_fd->fd())) {
      case LineReader::Status::kLine:
        if (line.find_first_not_of(" \t\r") == std::string::npos) break;
        // A line read while the last answers were still being made waits too.
        writer.WaitBelow(kMaxPendingOutput,
                         [&] { return serve_ctx.Done() || stop_reading.load(); });
        ServeLine(line, holding);
        Reap();
        break;
      case LineReader::Status::kTooLong:
        Send(ErrorMessage(
            nullptr, WireError{kInvalidRequest, "invalid request: the line is longer than " +
                                                    std::to_string(kMaxLineBytes) + " bytes"}));
        break;
      case LineReader::Status::kEnd:
        return EndReading(base::Ok());
      case LineReader::Status::kWoken:
        return EndReading(Stopped());
      case LineReader::Status::kError:
        return EndReading(base::Error("reading from the client: " + reader->error()));
    }
  }
}

void Session::Cancelled(const OrderedValue& params) {
  const OrderedValue& id = Member(params, "requestId");
  if (id.is_null()) return;
  std::string key = IdKey(id);
  base::CancelFunc cancel;
  {
    std::lock_guard lock(mu);
    auto it = calls.find(key);
    if (it == calls.end()) return;
    it->second.cancelled_by_client = true;
    cancel = it->second.cancel;
  }
  cancel();
}

void Session::Dispatch(const Message& m, Replies& out) {
  if (m.kind == Message::Kind::kResponse) return;  // we send no requests
  if (m.kind == Message::Kind::kNotification) {
    if (m.method == "notifications/initialized") {
      initialized = true;
    } else if (m.method == "notifications/cancelled") {
      Cancelled(m.params);
    }
    return;  // other notifications need nothing
  }
  base::Result<std::string> result = std::string("null");
  if (m.method == "initialize") {
    result = Initialize(m.params);
  } else if (m.method == "ping") {
    result = std::string("{}");
  } else if (m.method == "tools/list") {
    if (auto written = WrittenToolList()) return out.Result(m.id, *written);
    result = WrittenResult(ToolListResult(Tools()));
  } else if (m.method == "resources/list") {
    result = ListResources();
  } else if (m.method == "resources/templates/list") {
    result = WrittenResult(resourceTemplateListResult{});
  } else {
    result = Wire(kMethodNotFound, "method not found: " + base::Quote(m.method));
  }
  Answer(m.id, result, out);
}

Server::Server(Implementation impl, std::string instructions) : state_(std::make_unique<State>()) {
  state_->impl = std::move(impl);
  state_->instructions = std::move(instructions);
}

Server::~Server() = default;

void Server::AddTool(ToolDef def, ToolHandler handler) {
  auto entry = std::make_shared<const ToolEntry>(ToolEntry{std::move(def), std::move(handler)});
  std::lock_guard lock(state_->mu);
  state_->typed_calls.erase(entry->def.name);
  state_->Changed();
  for (auto& t : state_->tools) {
    if (t->def.name == entry->def.name) {
      t = std::move(entry);
      return;
    }
  }
  state_->tools.push_back(std::move(entry));
}

void Server::AddResource(ResourceDef def, ResourceHandler handler) {
  auto entry =
      std::make_shared<const ResourceEntry>(ResourceEntry{std::move(def), std::move(handler)});
  std::lock_guard lock(state_->mu);
  bool replaced = false;
  for (auto& r : state_->resources) {
    if (r->def.uri == entry->def.uri) {
      r = entry;
      replaced = true;
    }
  }
  if (!replaced) state_->resources.push_back(std::move(entry));
  state_->Changed();
  for (Session* s : state_->sessions) {
    if (s->initialized) s->Send(json::Encode(listChangedNotification{}).value_or(""));
  }
}

void Server::StopServing() {
  std::lock_guard lock(state_->mu);
  state_->stopping = true;
  for (Session* s : state_->sessions) {
    s->stop_reading = true;
    if (s->wake) s->wake->Wake();
  }
}

void Server::BeforeEachCall(std::function<void()> fn) {
  std::lock_guard lock(state_->mu);
  state_->before_each_call = std::move(fn);
}

void Server::OnServeEnd(std::function<void()> fn) {
  std::lock_guard lock(state_->mu);
  state_->on_serve_end = std::move(fn);
}

void Server::SetTypedCall(const std::string& name, std::shared_ptr<const TypedCall> call) {
  std::lock_guard lock(state_->mu);
  state_->typed_calls[name] = std::move(call);
}

std::shared_ptr<const TypedCall> Server::FindTypedCall(const std::string& name) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->typed_calls.find(name);
  return it == state_->typed_calls.end() ? nullptr : it->second;
}

OrderedValue Server::ListTools() const {
  std::lock_guard lock(state_->mu);
  std::vector<toolListing> list;
  for (const auto& t : state_->tools)
    list.push_back(ToolListing(t->def));
  return json::ParseOrdered(json::Encode(list).value_or("[]")).value_or(OrderedValue::array());
}

size_t Server::ToolCount() const {
  std::lock_guard lock(state_->mu);
  return state_->tools.size();
}

base::Status Server::Serve(const base::Context& ctx, int in_fd, int out_fd) {
  Session session(*state_, ctx, out_fd);
  {
    std::lock_guard lock(state_->mu);
    state_->sessions.push_back(&session);
    if (state_->stopping) session.stop_reading = true;
  }
  base::Status status = base::Ok();
  {
    WakeFd wake(session.serve_ctx);
    {
      std::lock_guard lock(state_->mu);
      session.wake = &wake;
    }
    LineReader reader(in_fd);
    session.reader = &reader;
    session.wake_fd = &wake;
    session.Lead();
    session.Follow(false);
    session.Finish();
    {
      std::lock_guard lock(state_->mu);
      session.wake = nullptr;
    }
    status = session.read_status;
  }
  std::lock_guard lock(state_->mu);
  state_->sessions.erase(std::find(state_->sessions.begin(), state_->sessions.end(), &session));
  return status;
}

}  // namespace tamso::mcp::protocol
