// The run monitor's reads: the unified event stream and single status reads,
// each one attempt that carries the key and nothing of the client's header
// set, answered as it came.
#include "api/client.h"
#include "api/errors.h"
#include "api/run_follow.h"
#include "backendheaders/backendheaders.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/trimmed.h"
#include "base/url.h"

namespace tamso::api {

namespace http = platform::http;
using base::Context;
using base::Error;

namespace {

// Each read is bounded on its own; the stream only by its caller's context.
constexpr auto kRunReadTimeout = std::chrono::seconds(10);

// The body of ReadWorkflowRunTests: a task id "t1" is encoded as {"workflow_task_id":"t1"}.
struct workflowRunTestsRequest {
  std::string workflow_task_id;
};
TAMSO_JSON_RECORD(workflowRunTestsRequest) {
  field("workflow_task_id", &Self::workflow_task_id);
}

// Starts from an empty header set, so a header that other calls of the client carry goes out here
// only if it is set by hand. Authorization is set for an empty key too, so the callers test the
// key themselves to know whether one was carried.
HTTPRequest followRequest(std::string method, std::string url, const std::string& key) {
  HTTPRequest req{.method = std::move(method), .url = std::move(url)};
  req.headers.Set("Authorization", "Bearer " + key);
  backendheaders::SetCloudAgentConversationContext(req.headers);
  return req;
}

// Turns a refusal by http::Validate into a RequestNotMade payload with the reason's text. It must
// run before the request is handed to a client, so that a caller can tell a request that never
// left from an exchange that failed.
base::Status madeOrRefused(const HTTPRequest& req) {
  if (auto valid = http::Validate(req); !valid.ok()) {
    return Error::Of(RequestNotMade{valid.error().text()}, valid.error());
  }
  return base::Ok();
}

}  // namespace

Status Client::StreamRunEvents(const Context& ctx, const RunEventsHandler& handler) const {
  // The key is read once, so that the header and carries_key speak of the same key.
  const std::string key = GetAPIKey();
  HTTPRequest req = followRequest("GET", baseURL_ + "/api/v1/monitor/stream/unified", key);
  req.headers.Set("Accept", "text/event-stream");
  req.headers.Set("Cache-Control", "no-cache");
  TAMSO_TRY(madeOrRefused(req));
  const bool carries_key = !base::text::Trimmed(key).empty();
  const http::Client client;
  return client.Stream(ctx, std::move(req),
                       {.on_response = [&](const http::Response& resp) -> Status {
                          // The standing is reported before on_head runs, so it is up to date
                          // inside the handler and is recorded even when on_head ends the stream.
                          if (carries_key) signIn_->Answered(resp.status);
                          return handler.on_head(resp.status);
                        },
                        .on_data = handler.on_data});
}

namespace {

// The shared end of the status reads. It judges no status: a 401 or a 500 comes back as a
// successful Result holding that status, and a body cut short shows only in body_error. An error
// means that the request was refused or that Do failed.
Result<RunFollowAnswer> readOnce(const Context& ctx, HTTPRequest req, bool carries_key,
                                 SignIn& sign_in, KeyOrigin origin) {
  TAMSO_TRY(madeOrRefused(req));
  const http::Client client({.timeout = kRunReadTimeout});
  http::Response resp = TAMSO_TRY(client.Do(ctx, std::move(req)));
  // Without a key a 401 says nothing about a credential; reporting it would turn kNone into
  // kRejected.
  if (carries_key) sign_in.Answered(resp.status);
  return RunFollowAnswer{.status = resp.status,
                         .body = std::move(resp.body),
                         .body_error = resp.body_error,
                         .keyOrigin = carries_key ? origin : KeyOrigin::kStored};
}

}  // namespace

Result<RunFollowAnswer> Client::ReadTestRun(const Context& ctx, std::string_view task_id) const {
  const std::string key = GetAPIKey();
  // An id such as "a&b" has to be escaped, or "&b" would start a second query parameter.
  HTTPRequest req = followRequest(
      "GET",
      baseURL_ + "/api/v1/tests/get_test_execution_task?task_id=" + base::url::QueryEscape(task_id),
      key);
  req.error_body_limit = kMaxErrorBodyBytes;
  return readOnce(ctx, std::move(req), !base::text::Trimmed(key).empty(), *signIn_, keyOrigin_);
}

Result<RunFollowAnswer> Client::ReadWorkflowRun(const Context& ctx,
                                                std::string_view task_id) const {
  const std::string key = GetAPIKey();
  // Escaped as one path segment: a slash in the id would otherwise add another.
  HTTPRequest req = followRequest(
      "GET", baseURL_ + "/api/v1/workflows/status/" + base::url::PathEscape(task_id), key);
  req.error_body_limit = kMaxErrorBodyBytes;
  return readOnce(ctx, std::move(req), !base::text::Trimmed(key).empty(), *signIn_, keyOrigin_);
}

Result<RunFollowAnswer> Client::ReadWorkflowRunTests(const Context& ctx,
                                                     std::string_view task_id) const {
  const std::string key = GetAPIKey();
  HTTPRequest req = followRequest("POST", baseURL_ + "/api/v1/workflows/share/unified-report", key);
  req.headers.Set("Content-Type", "application/json");
  std::string body = TAMSO_TRY(
      base::json::Encode(workflowRunTestsRequest{std::string(task_id)}, base::json::kCompact));
  req.body = http::Body::Bytes(std::move(body));
  return readOnce(ctx, std::move(req), !base::text::Trimmed(key).empty(), *signIn_, keyOrigin_);
}

}  // namespace tamso::api
