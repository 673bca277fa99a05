// The on-device state tools (preference stores and databases of the app
// under test, their snapshots and diffs) and the capture polls of
// performance samples and network requests.
#include <fmt/format.h>

#include <utility>

#include "base/json/record.h"
#include "base/json/value.h"
#include "base/trimmed.h"
#include "device/read_only_sql.h"
#include "device/session_manager.h"
#include "mcp/catalogue.h"
#include "mcp/device_frame.h"
#include "mcp/device_state_records.h"
#include "mcp/protocol/server.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"

namespace tamso::mcp {

using base::Error;
using base::Result;

namespace {

// Replaces a limit of zero or less in both polls. The argument descriptions in
// device_state_records.cpp quote this number and the next one, so change them together.
constexpr int64_t kDefaultPollLimit = 100;
// 256 * 1024 bytes; only the network poll has a byte limit.
constexpr int64_t kDefaultPollMaxBytes = 262144;

// Works for any output record that has Success and Error. The state tools report failure inside
// their output this way, while a failed poll becomes the call's error.
template <class Out>
Out stateFailure(std::string message) {
  Out out;
  out.Success = false;
  out.Error = std::move(message);
  return out;
}

// Sends the action and decodes the answer into the tool's record.
template <class Out>
Out stateAction(Server& server, const base::Context& ctx, int64_t index, std::string_view path,
                const device::WorkerBody& body, Result<Out> (*decode)(std::string_view text)) {
  // A failed request and an undecodable reply both end as a failed output. A reply that decodes is
  // passed on as it is, including a success of false and an error text from the worker itself.
  Result<std::string> reply = server.sessionMgr().WorkerRequestForSession(ctx, index, path, body);
  if (!reply.ok()) return stateFailure<Out>(reply.error().text());
  Result<Out> decoded = decode(*reply);
  if (!decoded.ok()) return stateFailure<Out>(fmt::format("decode: {}", decoded.error().text()));
  return std::move(*decoded);
}

// The bodies of the worker's state requests, keys in alphabetical order.
struct stateDiffBody {
  std::string snapshot_id;
};
TAMSO_JSON_RECORD(stateDiffBody) {
  field("snapshot_id", &Self::snapshot_id);
}

// No field is marked as omittable, so a query without parameters still sends "params" as an empty
// list.
struct sqliteQueryBody {
  std::string db_path;
  std::vector<base::json::Value> params;
  std::string sql;
};
TAMSO_JSON_RECORD(sqliteQueryBody) {
  field("db_path", &Self::db_path);
  field("params", &Self::params);
  field("sql", &Self::sql);
}

struct userDefaultsBody {
  std::string key;
  std::string plist_path;
};
TAMSO_JSON_RECORD(userDefaultsBody) {
  // Left out when empty, which is how a request for the whole plist differs from a request for one
  // key.
  field("key", &Self::key, kOmitEmpty);
  field("plist_path", &Self::plist_path);
}

// Encodes through the field lists above, which settle the key order and the omitted keys. If
// encoding fails, the body is an empty object.
template <class Body>
device::WorkerBody stateBody(const Body& body) {
  return device::WorkerBody::JSON(base::json::Encode(body).value_or("{}"));
}

// The state tools resolve with hydration, whereas the polls ask the manager directly.
Result<device::DeviceSession> resolveForState(Server& server, const base::Context& ctx,
                                              const std::optional<int64_t>& index) {
  return resolveSessionWithHydration(server, ctx, requestedSessionIndex(index));
}

}  // namespace

// The unnamed call request is unused but belongs to the handler's signature. The worker call takes
// the index of the resolved session, because the input may have left it out.
DeviceStateListOutput handleDeviceStateList(Server& server, const base::Context& ctx,
                                            const protocol::CallRequest*,
                                            const DeviceStateSessionInput& in) {
  Result<device::DeviceSession> session = resolveForState(server, ctx, in.SessionIndex);
  if (!session.ok()) return stateFailure<DeviceStateListOutput>(session.error().text());
  return stateAction<DeviceStateListOutput>(server, ctx, session->Index, "/device_state/list",
                                            device::WorkerBody::None(), &decodeDeviceStateList);
}

DeviceStateSnapshotOutput handleDeviceStateSnapshot(Server& server, const base::Context& ctx,
                                                    const protocol::CallRequest*,
                                                    const DeviceStateSessionInput& in) {
  Result<device::DeviceSession> session = resolveForState(server, ctx, in.SessionIndex);
  if (!session.ok()) return stateFailure<DeviceStateSnapshotOutput>(session.error().text());
  // Sends an empty JSON object, unlike the list request, which has no body at all.
  return stateAction<DeviceStateSnapshotOutput>(
      server, ctx, session->Index, "/device_state/snapshot", device::WorkerBody::JSON("{}"),
      &decodeDeviceStateSnapshot);
}

DeviceStateDiffOutput handleDeviceStateDiff(Server& server, const base::Context& ctx,
                                            const protocol::CallRequest*,
                                            const DeviceStateDiffInput& in) {
  // Checked before the session is resolved, so a blank id costs no lookup. Trimming serves only
  // this test; the id goes to the worker exactly as it was given.
  if (base::text::Trimmed(in.SnapshotID).empty()) {
    return stateFailure<DeviceStateDiffOutput>("snapshot_id is required");
  }
  Result<device::DeviceSession> session = resolveForState(server, ctx, in.SessionIndex);
  if (!session.ok()) return stateFailure<DeviceStateDiffOutput>(session.error().text());
  const stateDiffBody body{in.SnapshotID};
  return stateAction<DeviceStateDiffOutput>(server, ctx, session->Index, "/device_state/diff",
                                            stateBody(body), &decodeDeviceStateDiff);
}

// Resolves the session first and then branches on the target, so a missing session is reported
// ahead of a wrong target or missing fields. Both branches decode into the same output record.
DeviceStateQueryOutput handleDeviceStateQuery(Server& server, const base::Context& ctx,
                                              const protocol::CallRequest*,
                                              const DeviceStateQueryInput& in) {
  using Out = DeviceStateQueryOutput;
  Result<device::DeviceSession> session = resolveForState(server, ctx, in.SessionIndex);
  if (!session.ok()) return stateFailure<Out>(session.error().text());
  // The comparison is exact, with no trimming or case folding: "SQLite" falls through to the
  // refusal at the end.
  if (in.Target == "sqlite") {
    if (in.DbPath.empty() || in.SQL.empty()) {
      return stateFailure<Out>("db_path and sql required for target=sqlite");
    }
    // Only reads reach the device's databases.
    if (base::Status read_only = device::CheckReadOnlySQL(in.SQL); !read_only.ok()) {
      return stateFailure<Out>(read_only.error().text());
    }
    sqliteQueryBody body{.db_path = in.DbPath, .sql = in.SQL};
    // Parameters bind to '?' by position, so none may be skipped. If the second of three cannot be
    // parsed, a default Value takes its place and the third still binds to the third '?'.
    for (const base::json::RawJSON& p : in.Params) {
      // Exact numbers matter for large integers: 9007199254740993 has no exact double and would
      // otherwise reach the query as a neighbouring value.
      Result<base::json::Value> value = base::json::Parse(p.text, {.exact_numbers = true});
      body.params.push_back(value.ok() ? std::move(*value) : base::json::Value());
    }
    return stateAction<Out>(server, ctx, session->Index, "/device_state/sqlite/query",
                            stateBody(body), &decodeDeviceStateQuery);
  }
  if (in.Target == "userdefaults") {
    if (in.PlistPath.empty())
      return stateFailure<Out>("plist_path required for target=userdefaults");
    // Filled by position, key first and then path. Both are strings, so a swap would still
    // compile.
    const userDefaultsBody body{in.Key, in.PlistPath};
    return stateAction<Out>(server, ctx, session->Index, "/device_state/userdefaults",
                            stateBody(body), &decodeDeviceStateQuery);
  }
  // Reached for every other target, the empty string included.
  return stateFailure<Out>("target must be 'userdefaults' or 'sqlite'");
}

namespace {

// The page's keys at the top of the output, with a next step to go on
// polling from its cursor when it had items.
template <class Out, class Page>
Out pollOutput(Page page, std::string tool, std::string reason) {
  // Written for both page types, so it handles only the keys they share. The performance poll adds
  // its summary itself afterwards.
  Out out;
  out.Success = page.success;
  // The page is this function's own copy, so its strings and items can be moved out. From here on
  // the values must be read from out, as the step below does with the cursor.
  out.Platform = std::move(page.platform);
  out.SessionID = std::move(page.session_id);
  out.NextCursor = std::move(page.next_cursor);
  out.CaptureRunning = page.capture_running;
  out.Items = std::move(page.items);
  // An empty page suggests no further poll, but NextCursor is still returned, so the caller can
  // resume later from the same place.
  if (!out.Items.empty()) {
    // The cursor is the worker's: it enters the step as data.
    if (auto step = StepWith(std::move(tool), "cursor", out.NextCursor, std::move(reason),
                             ParamQuotes::kAlways)) {
      out.NextSteps = {std::move(*step)};
    }
  }
  return out;
}

// Polling without a session is an answer, not an error: Success keeps its default of false, and
// the next step says to start a device.
template <class Out>
Out noSessionToPoll(std::string reason) {
  Out out;
  out.NextSteps = {
      NextStep{.Tool = "start_device_session", .Params = "", .Reason = std::move(reason)}};
  return out;
}

// Lets the first call omit the cursor: "" becomes "0", and any other text passes through
// unchanged.
std::string pollCursor(const std::string& cursor) {
  return cursor.empty() ? std::string("0") : cursor;
}

}  // namespace

// Has two ways to end without data: no session gives an ordinary output with a next step, while a
// failed request gives an error that addPollTool turns into the call's error.
Result<PollPerformanceMetricsOutput> handlePollPerformanceMetrics(
    Server& server, const base::Context& ctx, const protocol::CallRequest*,
    const PollPerformanceMetricsInput& in) {
  device::DeviceSessionManager& mgr = server.sessionMgr();
  // Only the manager's own sessions are considered; the hydration used by the state tools is not
  // part of a poll.
  Result<device::DeviceSession> session =
      mgr.ResolveSession(requestedSessionIndex(in.SessionIndex));
  if (!session.ok()) {
    return noSessionToPoll<PollPerformanceMetricsOutput>("No active session to poll metrics from");
  }
  // Zero, the value of an omitted limit, and negative numbers become 100; 250 stays 250.
  int64_t limit = in.Limit <= 0 ? kDefaultPollLimit : in.Limit;
  Result<device::PerfPollResponse> page = mgr.PollPerformanceMetricsForSession(
      ctx, session->Index, pollCursor(in.Cursor), static_cast<int>(limit));
  if (!page.ok()) return Error::Wrap("poll failed", page.error());
  // Passes a copy of the page, because the summary is still needed from the original on the next
  // line. Moving the page here would leave that summary emptied or unspecified.
  PollPerformanceMetricsOutput out = pollOutput<PollPerformanceMetricsOutput>(
      *page, "poll_performance_metrics", "Continue polling for new samples");
  out.Summary = std::move(page->summary);
  return out;
}

Result<PollNetworkRequestsOutput> handlePollNetworkRequests(Server& server,
                                                            const base::Context& ctx,
                                                            const protocol::CallRequest*,
                                                            const PollNetworkRequestsInput& in) {
  device::DeviceSessionManager& mgr = server.sessionMgr();
  Result<device::DeviceSession> session =
      mgr.ResolveSession(requestedSessionIndex(in.SessionIndex));
  if (!session.ok()) {
    return noSessionToPoll<PollNetworkRequestsOutput>(
        "No active session to poll network requests from");
  }
  // Both limits treat zero or less as not given, each on its own: a limit of 20 with no max_bytes
  // polls with 20 and 262144.
  int64_t limit = in.Limit <= 0 ? kDefaultPollLimit : in.Limit;
  int64_t max_bytes = in.MaxBytes <= 0 ? kDefaultPollMaxBytes : in.MaxBytes;
  Result<device::NetworkPollResponse> page = mgr.PollNetworkRequestsForSession(
      ctx, session->Index, pollCursor(in.Cursor), static_cast<int>(limit), max_bytes);
  if (!page.ok()) return Error::Wrap("poll failed", page.error());
  // The page can be moved whole, since nothing is read from it afterwards, unlike in the
  // performance poll.
  return pollOutput<PollNetworkRequestsOutput>(std::move(*page), "poll_network_requests",
                                               "Continue polling for new requests");
}

namespace {

// Naming the full signature lets addPollTool deduce the input and output types from the handler
// pointer alone.
template <class In, class Out>
using PollHandler = Result<Out> (*)(Server&, const base::Context&, const protocol::CallRequest*,
                                    const In&);

// A failed poll is the call's error, not an output.
template <class In, class Out>
void addPollTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def,
                 PollHandler<In, Out> handler) {
  // The definition is moved into the registration, so the caller must not rely on its contents
  // afterwards. The lambda holds server by reference, so server has to outlive the registered
  // tool.
  protocol::AddTypedTool<In, Out>(
      protocol_server, std::move(def),
      [&server, handler](const base::Context& ctx, const protocol::CallRequest& req, const In& in) {
        Result<Out> out = handler(server, ctx, &req, in);
        // The answer carries either the error or the output, never both.
        if (!out.ok()) return protocol::TypedAnswer<Out>{.error = out.error()};
        return protocol::TypedAnswer<Out>{.output = std::move(*out)};
      });
}

// Turns a handler into a function without captures, of the shape the binding table stores, by
// taking the handler as a template argument.
template <auto Handler>
void bindPollTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  addPollTool(server, protocol_server, def, Handler);
}

}  // namespace

std::span<const ToolBinding> deviceStateToolBindings() {
  // The array is static because the span returned below refers to it. The two polls need
  // bindPollTool since they return a Result, while the state handlers return their record
  // directly.
  static constexpr ToolBinding kBindings[] = {
      {"device_state_list", protocol::BindRecordTool<&handleDeviceStateList>},
      {"device_state_snapshot", protocol::BindRecordTool<&handleDeviceStateSnapshot>},
      {"device_state_diff", protocol::BindRecordTool<&handleDeviceStateDiff>},
      {"device_state_query", protocol::BindRecordTool<&handleDeviceStateQuery>},
      {"poll_performance_metrics", bindPollTool<&handlePollPerformanceMetrics>},
      {"poll_network_requests", bindPollTool<&handlePollNetworkRequests>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
