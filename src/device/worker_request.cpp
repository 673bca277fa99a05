// The one road of worker actions: the proxy exchange, the 503 retry, the
// explanation of failures with the session's status, the per-device input
// lock, the worker's health and the session's liveness.
#include <fmt/format.h>

#include <chrono>

#include "api/devices.h"
#include "api/devices_service.h"
#include "api/errors.h"
#include "base/json/value.h"
#include "base/past_end.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "beforesession/values_file.h"
#include "device/session_manager.h"
#include "device/session_records.h"
#include "platform/http/http.h"

namespace tamso::device {

using base::Error;
using base::Result;
using base::Status;

namespace {

// The pause before the single retry after a 503. With the status lookup that may follow, a call
// that fails twice can wait up to 2 + 5 = 7 seconds beyond its two requests.
constexpr auto kBusyWorkerPause = std::chrono::seconds(2);
// This lookup only explains a failure that has already happened, so its limit is time added to the
// caller's wait.
constexpr auto kStatusLookupLimit = std::chrono::seconds(5);
constexpr auto kHealthCheckLimit = std::chrono::seconds(5);

// The stopped-session reason of a worker connection answer.
std::string workerConnectionStoppedReason(const api::WorkerConnectionResponse* resp) {
  // The search uses the lower-cased copy, while the reason quotes the message in its own case.
  // "Idle limit reached" gives "session idle timeout", and "Closed by user" gives "session ended
  // externally: Closed by user". A null answer or a blank message falls through to the general
  // sentence.
  std::string message = resp ? base::text::Trimmed(resp->message.value_or("")) : std::string();
  std::string lower = base::text::ToLower(message);
  if (lower.find("idle") != std::string::npos || lower.find("timeout") != std::string::npos) {
    return "session idle timeout";
  }
  if (!message.empty()) return "session ended externally: " + message;
  return "session was stopped externally (from browser or another client)";
}

// "%w. %s": the error's text, a full stop and the addition; the error stays
// reachable.
Error withSentence(const Error& err, std::string_view sentence) {
  return Error::WithCause(fmt::format("{}. {}", err.text(), sentence), err);
}

}  // namespace

Result<std::string> DeviceSessionManager::proxyWorkerRequestForSession(
    const base::Context& ctx, const DeviceSession* session, std::string_view path,
    const WorkerBody& body) const {
  // Loads the families for one exchange. A caller that makes several exchanges uses the overload
  // below with its own pointer, so that all of them go to the same set.
  return proxyWorkerRequestForSession(Services().get(), ctx, session, path, body);
}

Result<std::string> DeviceSessionManager::proxyWorkerRequestForSession(
    const SessionServices* services, const base::Context& ctx, const DeviceSession* session,
    std::string_view path, const WorkerBody& body) const {
  // These checks fail before anything is sent. Their errors carry no WorkerHTTPError, so callers
  // can tell them from an answer of the worker.
  if (!services) return Error("backend proxy unavailable: no API client configured");
  if (!session || base::text::Trimmed(session->WorkflowRunID).empty()) {
    return Error("backend proxy unavailable: missing workflow run ID");
  }
  std::string action = TAMSO_TRY(workerProxyActionFromPath(path));
  std::optional<base::json::Value> json;
  if (body.json) {
    // The body is parsed before sending, so malformed JSON fails here and never reaches the
    // service. An absent body stays nullopt, which differs from a body holding the JSON text null.
    Result<base::json::Value> parsed = base::json::Parse(*body.json, {.exact_numbers = true});
    if (!parsed.ok()) return Error::Wrap("invalid worker request body", parsed.error());
    json = std::move(*parsed);
  }
  api::DevicesService::ProxyResult answer =
      TAMSO_TRY(services->devices.ProxyWorkerRequest(ctx, session->WorkflowRunID, action, json));
  // This is where the two kinds of failure part. A failed exchange has already returned its own
  // error above; an answer of 400 or more becomes a WorkerHTTPError. The retry and the
  // explanations below depend on that payload being there. It keeps the caller's path, not the
  // derived action.
  if (answer.status >= 400) {
    return Error::Of(WorkerHTTPError{answer.status, std::string(path), std::move(answer.body)});
  }
  return std::move(answer.body);
}

namespace {

// What the service says of a session whose worker failed.
struct failureStatus {
  std::string reason;  // "" when nothing is known
  bool ended = false;  // the device is gone for good
};

// Best effort: a missing session, a failed lookup or an unlisted status gives an empty reason, and
// the caller keeps its original error. The lookup has its own time limit instead of the caller's
// context, so a request that failed because its context ended can still be explained.
failureStatus sessionStatusOnFailure(const SessionServices* services,
                                     const DeviceSession* session) {
  if (!session || !services) return {};
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kStatusLookupLimit);
  Result<api::WorkerConnectionResponse> conn =
      services->devices.GetWorkerWSURL(ctx, session->WorkflowRunID);
  cancel();
  if (!conn.ok()) return {};
  const std::string& status = conn->status.value;
  if (status == "stopped") return {workerConnectionStoppedReason(&*conn), true};
  if (status == "cancelled") {
    return {"session was cancelled externally (from browser or another client)", true};
  }
  // The one explained status that leaves ended false: the device is still starting, so the session
  // must stay in the table.
  if (status == "not_ready") {
    return {"device is not accepting commands yet (still starting); retry shortly", false};
  }
  if (status == "failed") return {"session failed on the worker", true};
  return {};
}

// The reason becomes the error's text and the original error its cause. The ended flag is dropped
// here, because a health check reports on a session but does not remove it.
Result<workerHealthResponse> explainedHealthFailure(const SessionServices* services,
                                                    const DeviceSession* session,
                                                    const Error& err) {
  std::string reason = sessionStatusOnFailure(services, session).reason;
  if (!reason.empty()) return Error::WithCause(reason, err);
  return err;
}

}  // namespace

// Gives the reason alone; unlike the explanation in workerRequestForSession, it leaves an ended
// session in the table.
std::string DeviceSessionManager::checkSessionStatusOnFailure(const DeviceSession* session) const {
  return sessionStatusOnFailure(Services().get(), session).reason;
}

// Finds the session by identity and not by its index, since the table may have changed since the
// caller obtained the session. The lock is held through the table change and the store write, so
// no other holder of mu_ sees one without the other.
void DeviceSessionManager::forgetEndedSession(const DeviceSession& ended) {
  std::unique_lock lock(mu_);
  const sessionCacheIdentity identity = sessionCacheIdentityFor(&ended);
  sessionCacheMutation mutation;
  // Queued before the search, so the stored record is named for removal even when this process's
  // table no longer holds the session.
  mutation.removedSessions.push_back(identity);
  for (const auto& [index, session] : sessions_) {
    if (!sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&session), identity)) continue;
    // Only when it was the active one does this process's choice replace
    // the stored one.
    mutation.updateActive = index == activeIndex_;
    // The comparison with activeIndex_ comes before the removal, while the session still has its
    // place in the table. The loop must stop after the removal, because the table it walks has
    // changed.
    stopIdleTimerLocked(index);
    removeSessionLocked(index);
    break;
  }
  (void)beforesession::ClearSessionValues(workDir_, ended.SessionID);
  (void)persistSessionsWithMutation(mutation);
}

Result<platform::fs::FileLock> DeviceSessionManager::lockInputAction(
    const base::Context& ctx, const DeviceSession* session) const {
  // Without a work directory there is nowhere to put a lock file, so an empty lock is returned as
  // success and input is not serialised.
  if (workDir_.empty()) return platform::fs::FileLock();
  if (!session) return Error("device session is required");
  // The name comes from the trimmed SessionID, or from WorkflowRunID when that is blank. With
  // SessionID "  " and WorkflowRunID "run7" the identity is "run7". The index is no substitute, as
  // it is only a position in the table.
  std::string identity = base::text::Trimmed(session->SessionID);
  if (identity.empty()) identity = base::text::Trimmed(session->WorkflowRunID);
  if (identity.empty()) return Error("device session has no durable identity");
  std::string dir = workDir_ + "/.tamso";
  // The directory must exist before lockDeviceFile can create the file in it; 0700 keeps it to its
  // owner.
  TAMSO_TRY(platform::fs::MkdirAll(dir, 0700));
  return lockDeviceFile(ctx, dir + "/" + inputLockFileName(identity));
}

Result<std::string> DeviceSessionManager::workerRequestForSession(const base::Context& ctx,
                                                                  const DeviceSession* session,
                                                                  std::string_view path,
                                                                  const WorkerBody& body) {
  // Held until this function returns, retries and status lookups included.
  platform::fs::FileLock input;
  // Only the exact path "/input" takes the lock. The wait comes before the idle timer is reset, so
  // a call that never gets the lock does not count as activity.
  if (path == "/input") {
    Result<platform::fs::FileLock> locked = lockInputAction(ctx, session);
    if (!locked.ok()) return Error::Wrap("serialize device input", locked.error());
    input = std::move(*locked);
  }
  // The activity counts even when the request fails; a store write that
  // fails does not stop the action.
  if (session) (void)ResetIdleTimer(session->Index);

  // Every request of this call, the retry and the status lookup included,
  // goes to the families loaded here.
  const std::shared_ptr<const SessionServices> services = Services();
  Result<std::string> first =
      proxyWorkerRequestForSession(services.get(), ctx, session, path, body);
  if (first.ok()) return first;
  // err refers into first, which therefore has to stay unchanged until the function returns; the
  // retry has a result of its own. A null http means that no worker status came back.
  const Error& err = first.error();
  const WorkerHTTPError* http = err.payload<WorkerHTTPError>();
  // The service refused the key: the sign-in is what to mend, not the
  // worker or the session.
  if (const api::APIError* refused = api::AsAPIError(err); refused && refused->StatusCode == 401) {
    return err;
  }

  // Such an action may have taken effect although its answer failed, and a second try could
  // perform it twice. Returning here also skips the status lookup, so an ended session is not
  // removed on this road.
  if (isNonIdempotentWorkerPath(path)) {
    if (http) return err;
    return Error::Wrap("backend device control request failed", err);
  }
  // The service's word on the session; a device that has ended leaves the
  // table and the store.
  auto explain = [&] {
    // Call this only when about to return a failure: it can take as long as the lookup limit and
    // may remove the session from the table and the store.
    failureStatus status = sessionStatusOnFailure(services.get(), session);
    if (status.ended && session) forgetEndedSession(*session);
    return status.reason;
  };
  if (!http) {
    std::string reason = explain();
    if (!reason.empty()) {
      return Error::WithCause(
          fmt::format("{}. Start a new session with {}", reason, ToolCall("start_device_session")),
          err);
    }
    return Error::Wrap("backend device control request failed", err);
  }
  // Only 503 is tried again, and only once; a 500 or 502 goes straight to the explanation further
  // down.
  if (http->StatusCode == 503) {
    // A busy worker gets one more try, unless the caller ends during the
    // pause: a wait between attempts ends with its command.
    auto [pause, release] = base::ForNewAttempts(ctx);
    Status paused = clock_.Sleep(pause, kBusyWorkerPause);
    release();
    // A failed sleep alone does not end the call. It returns only when new attempts have ended for
    // ctx; otherwise the second try goes ahead.
    if (!paused.ok()) {
      if (std::optional<Error> ended = base::NewAttemptsEnded(ctx)) return *ended;
    }
    Result<std::string> second =
        proxyWorkerRequestForSession(services.get(), ctx, session, path, body);
    if (second.ok()) return second;
    const Error& again = second.error();
    // Without a worker status, the second error goes back as it is, with no lookup.
    if (!again.payload<WorkerHTTPError>()) return again;
    std::string reason = explain();
    if (!reason.empty()) return withSentence(again, reason);
    return withSentence(again,
                        fmt::format("The device may not be fully connected yet -- wait a few "
                                    "seconds and retry, or call {} to diagnose",
                                    ToolCall("device_doctor")));
  }
  if (http->StatusCode >= 500) {
    std::string reason = explain();
    if (!reason.empty()) return withSentence(err, reason);
    return withSentence(err,
                        fmt::format("Call {} to check worker health", ToolCall("device_doctor")));
  }
  // Only 400 to 499 gets here: the worker answered and refused this request, so the error is
  // returned without asking about the session.
  return err;
}

Result<std::string> DeviceSessionManager::WorkerRequestOnSession(const base::Context& ctx,
                                                                 const DeviceSession* session,
                                                                 std::string_view path,
                                                                 const WorkerBody& body) {
  // The shared function accepts a null session and would fail later with a less direct message, so
  // null is refused here with the path named.
  if (!session) {
    return Error(fmt::format("no session resolved for worker request {}", path));
  }
  return workerRequestForSession(ctx, session, path, body);
}

Result<std::string> DeviceSessionManager::WorkerRequestForSession(const base::Context& ctx,
                                                                  int64_t index,
                                                                  std::string_view path,
                                                                  const WorkerBody& body) {
  // A copy of its own, so the pointer passed on stays valid even when a failure removes the
  // session from the table.
  DeviceSession session = TAMSO_TRY(ResolveSession(index));
  return workerRequestForSession(ctx, &session, path, body);
}

Result<std::string> DeviceSessionManager::WorkerRequest(const base::Context& ctx,
                                                        std::string_view path,
                                                        const WorkerBody& body) {
  return WorkerRequestForSession(ctx, -1, path, body);
}

Result<std::string> DeviceSessionManager::Screenshot(const base::Context& ctx) {
  return WorkerRequest(ctx, "/screenshot");
}
Result<std::string> DeviceSessionManager::ScreenshotForSession(const base::Context& ctx,
                                                               int64_t index) {
  return WorkerRequestForSession(ctx, index, "/screenshot");
}
Result<std::string> DeviceSessionManager::ScreenshotOnSession(const base::Context& ctx,
                                                              const DeviceSession* session) {
  return WorkerRequestOnSession(ctx, session, "/screenshot");
}

Result<workerHealthResponse> DeviceSessionManager::healthCheckSession(
    const DeviceSession* session) const {
  return healthCheckSession(Services().get(), session);
}

// Goes through the proxy when there are services and a run ID, and otherwise to the worker's own
// address. Neither road uses workerRequestForSession, so a check does not reset the idle timer,
// retry or remove a session.
Result<workerHealthResponse> DeviceSessionManager::healthCheckSession(
    const SessionServices* services, const DeviceSession* session) const {
  if (!session) return Error("no session");
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kHealthCheckLimit);
  if (services && !base::text::Trimmed(session->WorkflowRunID).empty()) {
    Result<std::string> answer = proxyWorkerRequestForSession(services, ctx, session, "/health");
    cancel();
    if (answer.ok()) return parseWorkerHealth(*answer);
    // A worker status is already an answer about health, so it is returned unchanged; only a
    // failure without one is explained by the session's status.
    if (answer.error().payload<WorkerHTTPError>()) return answer.error();
    return explainedHealthFailure(services, session, answer.error());
  }
  // Without the proxy: the worker itself.
  static const platform::http::Client direct(
      platform::http::ClientOptions{.timeout = std::chrono::seconds(30)});
  // The client above is built once and shared by later calls. Its 30 seconds are the wider limit;
  // the five-second context is the one that bounds this check.
  platform::http::Request req;
  req.url = session->WorkerBaseURL + "/health";
  Result<platform::http::Response> resp = direct.Do(ctx, std::move(req));
  cancel();
  if (!resp.ok()) return explainedHealthFailure(services, session, resp.error());
  if (resp->status >= 400) return Error(fmt::format("worker returned {}", resp->status));
  // A good status whose body could not be read counts as an answer, with default health values
  // instead of an error.
  if (resp->body_error) return workerHealthResponse{};
  return parseWorkerHealth(resp->body);
}

SessionAliveness DeviceSessionManager::CheckSessionAlive(const base::Context& ctx,
                                                         const DeviceSession* session) const {
  const std::shared_ptr<const SessionServices> services = Services();
  // An empty result means alive, as SessionAliveness starts with alive set to true. Missing data
  // therefore never reports a session as dead.
  if (!session || !services) return {};
  Result<api::WorkerConnectionResponse> conn =
      services->devices.GetWorkerWSURL(ctx, session->WorkflowRunID);
  // A network problem never declares a session dead.
  if (!conn.ok()) return {};
  const std::string& status = conn->status.value;
  if (status == "stopped") return {false, workerConnectionStoppedReason(&*conn)};
  if (status == "cancelled") {
    return {false, "session was cancelled externally (from browser or another client)"};
  }
  if (status == "failed") return {false, "session failed on the worker"};
  // Any other status, "not_ready" included, counts as alive.
  return {};
}

}  // namespace tamso::device
