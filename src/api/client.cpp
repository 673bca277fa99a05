/*
 * Builds, sends and repeats the client's HTTP requests and turns what comes back into answers or
 * errors. doRequest goes through doRequestWithRetry to doRequestWithRetryClient, which builds a
 * fresh request for each attempt, sends it, and decides from the method and the outcome whether to
 * try again; the doRequestOnce calls send a single time. Much of the code keeps a write whose
 * answer was lost apart from a plain failure, since the service may have acted on it. The parse
 * functions then judge an answer's status before its body. The default version and retry delay are
 * process-wide and are copied into a client when it is constructed.
 */
#include "api/client.h"

#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <set>

#include "agentinfo/agentinfo.h"
#include "agentinfo/ci_context.h"
#include "api/client_json.h"
#include "api/errors.h"
#include "api/outcome.h"
#include "api/records.h"
#include "api/retry_notice.h"
#include "backendheaders/backendheaders.h"
#include "base/past_end.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "config/base_urls.h"

namespace tamso::api {

namespace http = platform::http;
using base::Context;
using base::Error;

namespace {

// Defaults of every client in the process, all read under mu. The version and
// the debug logger are set by the front end at start-up, before any client
// is made or any request sent (a later set writes the same version); the
// retry delay is set only by tests. Nothing a request does changes them, so
// concurrent requests cannot see each other's values.
struct PackageSettings {
  std::mutex mu;
  std::string default_version;
  DebugLogger debug_logger;
  base::Duration retry_base_delay = 500ms;
};

PackageSettings& Settings() {
  static PackageSettings* s = new PackageSettings();  // lives for the process
  return *s;
}

// The standing of a client's key before the service has answered for it.
SignInState standingOfKey(std::string_view key) {
  // A key of only white space counts as no key. newRequest makes the same test before it sets the
  // Authorization header, so the two have to agree.
  return base::text::Trimmed(key).empty() ? SignInState::kNone : SignInState::kUnchecked;
}

// PUT and DELETE do not count: HTTP defines them as idempotent, so isRetryableError lets them be
// repeated after a lost answer, and the retry loop remembers that the first one may have worked.
bool IsCreatingMethod(std::string_view method) {
  return method == "POST" || method == "PATCH";
}

// Whether an attempt's outcome is worth another attempt. Requests that create
// or act are repeated only when the service cannot have acted on them.
bool isRetryableError(std::string_view method, const std::optional<Error>& err, int status) {
  if (err) {
    const auto* te = base::As<http::TransportError>(*err);
    if (te && te->kind == http::ErrorKind::kInvalid) return false;
    // An answer past its bound would be as large again.
    if (base::As<http::BodyTooLargeError>(*err)) return false;
    if (IsCreatingMethod(method)) return http::NeverSent(*err);
    return true;
  }
  // A POST answered 500 is final, since it may have been carried out in part, while 429 and 503
  // are taken as refusals and repeated. A GET or DELETE is repeated on 429 and on 500 and above; a
  // 404 is final for both groups.
  if (IsCreatingMethod(method)) return status == 429 || status == 503;
  return status >= 500 || status == 429;
}

}  // namespace

base::Duration DefaultRetryBaseDelay() {
  std::lock_guard lock(Settings().mu);
  return Settings().retry_base_delay;
}

void SetDefaultRetryBaseDelay(base::Duration d) {
  std::lock_guard lock(Settings().mu);
  Settings().retry_base_delay = d;
}

void SetDefaultVersion(std::string version) {
  std::lock_guard lock(Settings().mu);
  Settings().default_version = std::move(version);
}

void SetDebugLogger(DebugLogger logger) {
  std::lock_guard lock(Settings().mu);
  Settings().debug_logger = std::move(logger);
}

void debugLog(std::string_view line) {
  // The logger is copied under the lock and called after it is released, so a logger that is slow
  // or that calls back into these settings neither blocks other threads nor deadlocks.
  DebugLogger logger;
  {
    std::lock_guard lock(Settings().mu);
    logger = Settings().debug_logger;
  }
  if (logger) logger(line);
}

bool isProxyNoRetryAction(std::string_view action) {
  return action == "execute_step" || action == "install_async";
}

bool isProxyLongRunningAction(std::string_view action) {
  return action == "install";
}

// --- RequestBody ---

RequestBody RequestBody::Bytes(std::string bytes) {
  RequestBody b;
  b.bytes_ = std::move(bytes);
  return b;
}

RequestBody RequestBody::JSON(base::json::Value value) {
  return JSONBody(std::move(value));
}

// The encoder is not run here but in Encode, which newRequest calls for each attempt, so it has to
// stay callable more than once and yield the same bytes every time.
RequestBody RequestBody::Encoded(std::function<Result<std::string>()> encode) {
  RequestBody b;
  b.encode_ = std::move(encode);
  return b;
}

Result<std::optional<std::string>> RequestBody::Encode() const {
  if (bytes_) return std::optional<std::string>(*bytes_);
  // No bytes and no encoder means a request without a body, returned as an empty optional. An
  // empty string given to Bytes is different: it is a present body of length 0.
  if (!encode_) return std::optional<std::string>();
  auto text = encode_();
  if (!text.ok()) return Error::Wrap("failed to marshal request body", text.error());
  return std::optional<std::string>(std::move(text).value());
}

// --- Client ---

Client::Client(std::string base_url, Credential credential)
    : baseURL_(std::move(base_url)),
      apiKey_(std::move(credential.key)),
      keyOrigin_(credential.origin),
      signIn_(std::make_unique<SignIn>()),
      httpClient_(http::ClientOptions{.timeout = DefaultTimeout}),
      uploadClient_(http::ClientOptions{.timeout = UploadTimeout}),
      retryBaseDelay_(DefaultRetryBaseDelay()),
      clock_(&base::RealClock()) {
  signIn_->Reset(standingOfKey(apiKey_));
  // The initialiser list has already taken and released this mutex through DefaultRetryBaseDelay.
  // std::mutex is not recursive, so that function must not be called under this lock. A version
  // set later does not reach a client that already exists.
  std::lock_guard lock(Settings().mu);
  version_ = Settings().default_version;
}

std::string Client::GetAPIKey() const {
  return apiKey_;
}

// Replaces only the client for ordinary requests, by copy; uploadClient_ keeps the one made with
// UploadTimeout. Null is ignored.
void Client::SetHTTPClient(const HTTPClient* client) {
  if (client) httpClient_ = *client;
}

std::string Client::userAgent() const {
  return "tamso-cli/" + (version_.empty() ? "dev" : version_);
}

// max_retries counts the attempts after the first: 3 allows 4 requests in all, and 0 or less
// allows one. The fields are read without a lock while requests run, so set them before the client
// is shared between threads.
void Client::SetRetrySettings(int max_retries, base::Duration base_delay,
                              base::Duration max_delay) {
  maxRetries_ = max_retries;
  retryBaseDelay_ = base_delay;
  retryMaxDelay_ = max_delay;
}

// n is the number of the retry about to be made, from 1. With the 500 ms default the waits are 500
// ms, 1 s and 2 s for n = 1, 2 and 3, each cut to retryMaxDelay_.
base::Duration Client::calculateBackoff(int n) const {
  if (n <= 0) return base::Duration::zero();
  base::Duration d = retryBaseDelay_;
  for (int i = 1; i < n; ++i) {
    // Stopping at the cap keeps a large n from doubling the duration until it overflows.
    if (d >= retryMaxDelay_) break;
    d *= 2;
  }
  return std::min(d, retryMaxDelay_);
}

Status Client::waitBackoff(const Context& ctx, int n) const {
  // A wait between attempts ends with its caller, even where an attempt
  // already sent still has a grace for its answer.
  auto [attempts, release] = base::ForNewAttempts(ctx);
  Status waited = clock_->Sleep(attempts, calculateBackoff(n));
  release();
  if (!waited.ok()) {
    // The reason the caller's context ended is reported instead of the sleep's own error, which
    // belongs to the derived context.
    if (std::optional<Error> ended = base::NewAttemptsEnded(ctx)) return *ended;
  }
  return waited;
}

void setIf(http::Headers& headers, std::string_view name, std::string_view value) {
  if (!value.empty()) headers.Set(name, std::string(value));
}

void setCIHeaders(const Context& ctx, http::Headers& headers) {
  std::optional<agentinfo::CIContext> ci = agentinfo::CIContextFromContext(ctx);
  if (!ci) return;
  setIf(headers, "X-CI-System", ci->System);
  setIf(headers, "X-CI-Commit-SHA", ci->CommitSHA);
  setIf(headers, "X-CI-Branch", ci->Branch);
  setIf(headers, "X-CI-Run-ID", ci->RunID);
  setIf(headers, "X-CI-Run-URL", ci->RunURL);
  setIf(headers, "X-CI-Repository", ci->Repository);
  setIf(headers, "X-CI-Actor", ci->Actor);
  setIf(headers, "X-CI-Actor-URL", ci->ActorURL);
  setIf(headers, "X-CI-PR-URL", ci->ReviewURL);
  if (ci->ReviewNumber > 0) headers.Set("X-CI-PR-Number", std::to_string(ci->ReviewNumber));
}

void setAgentHeaders(http::Headers& headers) {
  agentinfo::AgentInfo agent = agentinfo::Detect();
  if (agent.Name.empty()) return;
  headers.Set("X-Tamso-Agent", agent.Name);
  setIf(headers, "X-Tamso-Agent-Session-Id", agent.SessionID);
}

// Nothing is sent if building fails: a body that cannot be encoded, a bad address override or a
// request that Validate refuses comes back as an error, and the retry loop passes it straight on
// without another attempt.
Result<HTTPRequest> Client::newRequest(const Context& ctx, std::string_view method,
                                       std::string_view path, const RequestBody& body,
                                       const ExtraHeaders* extra) const {
  std::optional<std::string> bytes = TAMSO_TRY(body.Encode());
  HTTPRequest req;
  req.method = std::string(method);
  req.url = baseURL_ + std::string(path);
  req.error_body_limit = kMaxErrorBodyBytes;
  req.body_limit = kMaxAnswerBytes;
  if (bytes) req.body = http::Body::Bytes(std::move(*bytes));

  http::Headers& h = req.headers;
  std::string key = GetAPIKey();
  if (!base::text::Trimmed(key).empty()) h.Set("Authorization", "Bearer " + key);
  h.Set("Content-Type", "application/json");
  h.Set("User-Agent", userAgent());
  h.Set("X-Tamso-Client", "cli");
  backendheaders::SetCloudAgentConversationContext(h);
  setCIHeaders(ctx, h);
  setAgentHeaders(h);
  // Applied after the defaults above. An entry whose name or value is blank is skipped, so it
  // cannot blank out one of them.
  if (extra) {
    for (const auto& [name, value] : *extra) {
      if (!base::text::Trimmed(name).empty() && !base::text::Trimmed(value).empty())
        h.Set(name, value);
    }
  }
  // An unusable address from the environment is named as such.
  if (Status override_status = config::CheckBackendURLOverride();
      !override_status.ok() && baseURL_ == config::GetBackendURL(false)) {
    return Error::Wrap("failed to create request", override_status.error());
  }
  if (Status valid = http::Validate(req); !valid.ok()) {
    return Error::Wrap("failed to create request", valid.error());
  }
  return req;
}

namespace {

bool isRead(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// "request failed: %w"; a request that never reached the service also says
// how to check the connection and where the service's address comes from. A
// write that went out and whose answer was lost (the connection reset, the
// time ran out) is an unknown outcome.
Error requestFailed(const Error& cause, const std::string& base_url, std::string_view path = {}) {
  if (base::As<http::BodyTooLargeError>(cause)) {
    return Error::Wrap(
        fmt::format("request failed: the answer of {} is too large", detail::answerPath(path)),
        cause);
  }
  Error failed = Error::Wrap("request failed", cause);
  const auto* transport = base::As<http::TransportError>(cause);
  if (transport != nullptr && !isRead(transport->method) &&
      (transport->kind == http::ErrorKind::kOther ||
       transport->kind == http::ErrorKind::kTimeout)) {
    return unknownOutcomeError(failed);
  }
  if (transport == nullptr || transport->kind != http::ErrorKind::kNotSent) return failed;
  std::string shown = http::RedactURL(base_url);
  if (shown.ends_with('/') && !base_url.ends_with('/')) shown.pop_back();
  // Through a proxy the setting to look at is the proxy's.
  if (std::optional<std::string> proxy = http::ProxyForURL(base_url)) {
    const bool https = base::text::EqualFold(base_url.substr(0, 8), "https://");
    return Error::WithCause(
        fmt::format("{}\nHint: Run 'tamso ping' to check the connection to {}; it goes through "
                    "the proxy {} that {} sets (NO_PROXY names the hosts that bypass it).",
                    failed.text(), shown, base::url::ShownAddress(*proxy),
                    https ? "HTTPS_PROXY" : "HTTP_PROXY"),
        cause);
  }
  return Error::WithCause(
      fmt::format("{}\nHint: Run 'tamso ping' to check the connection to {}; TAMSO_BACKEND_URL "
                  "sets the service's address.",
                  failed.text(), shown),
      cause);
}

}  // namespace

// Makes one attempt, with no retry and no extra headers. A null client selects a default one that
// is built on first use and shared by later calls; it is not httpClient_.
Result<HTTPResponse> Client::doRequestOnceWithClient(const Context& ctx, std::string_view method,
                                                     std::string_view path, const RequestBody& body,
                                                     const HTTPClient* client) const {
  HTTPRequest req = TAMSO_TRY(newRequest(ctx, method, path, body));
  static const HTTPClient kDefaultClient;
  return sendBuiltRequest(ctx, std::move(req), path, client ? *client : kDefaultClient);
}

Result<HTTPResponse> Client::sendBuiltRequest(const Context& ctx, HTTPRequest req,
                                              std::string_view path,
                                              const HTTPClient& client) const {
  // Read before the request is moved into Do. Only an answer to a request that carried the key
  // says anything about the key, so others are not reported to signIn_.
  const bool carries_key = req.headers.Has("Authorization");
  auto resp = client.Do(ctx, std::move(req));
  if (!resp.ok()) return requestFailed(resp.error(), baseURL_, path);
  if (carries_key) signIn_->Answered(resp->status);
  return answerOf(std::move(resp).value(), carries_key);
}

HTTPResponse Client::answerOf(platform::http::Response resp, bool carries_key) const {
  return HTTPResponse{{std::move(resp)}, carries_key ? keyOrigin_ : KeyOrigin::kStored};
}

Result<HTTPResponse> Client::doRequestOnce(const Context& ctx, std::string_view method,
                                           std::string_view path, const RequestBody& body) const {
  return doRequestOnceWithClient(ctx, method, path, body, &httpClient_);
}

namespace {

// Only the address of this object matters: it is the context key shared by WithRetryObserver and
// notifyRetry. Both must also agree on the stored type, RetryObserver.
const char retryObserverContextKey = 0;

void notifyRetry(const Context& ctx, const RetryNotice& notice) {
  if (const auto* observer = ctx.ValueAs<RetryObserver>(&retryObserverContextKey);
      observer && *observer) {
    (*observer)(notice);
  }
}

}  // namespace

base::Context WithRetryObserver(const base::Context& ctx, RetryObserver observer) {
  return base::WithValue(ctx, &retryObserverContextKey, std::move(observer));
}

// Each pass checks that the caller still wants attempts, waits if it is a retry, sends, then
// either returns or loops. With maxRetries_ = 3, a GET answered 503, 503, 200 makes three
// requests, waits twice and returns the 200. If all four get 503, the last one is returned as an
// answer, not an error, and parseResponse turns it into one.
Result<HTTPResponse> Client::doRequestWithRetryClient(const Context& ctx, std::string_view method,
                                                      std::string_view path,
                                                      const RequestBody& body,
                                                      const HTTPClient& client,
                                                      const ExtraHeaders* extra) const {
  const int attempts = std::max(1, maxRetries_ + 1);
  int retried_status = 0;
  // An attempt of a write went out and its answer was lost: whatever the
  // later attempts get, the service may have carried it out.
  bool sent_unanswered = false;
  // The caller ended before the next attempt: after a lost answer that end
  // does not tell whether the service acted.
  auto ended_after = [&](Error ended) {
    if (!sent_unanswered) return ended;
    return Error::Of(
        UnknownOutcome{ended.text() + "; an earlier attempt was sent and its answer lost, so the "
                                      "request may have taken effect"},
        ended);
  };
  for (int n = 0; n < attempts; ++n) {
    if (auto err = base::NewAttemptsEnded(ctx)) return ended_after(*err);
    if (n > 0) {
      // The notice numbers attempts from 1, so the first retry reads as attempt 2 of, say, 4. A
      // status of 0 means that the attempt before got no answer.
      notifyRetry(ctx, {.attempt = n + 1, .attempts = attempts, .status = retried_status});
      if (Status waited = waitBackoff(ctx, n); !waited.ok()) {
        if (auto err = base::NewAttemptsEnded(ctx)) return ended_after(*err);
        return ended_after(std::move(waited).error());
      }
      if (auto err = base::NewAttemptsEnded(ctx)) return ended_after(*err);
    }
    HTTPRequest req = TAMSO_TRY(newRequest(ctx, method, path, body, extra));
    const bool carries_key = req.headers.Has("Authorization");
    auto resp = client.Do(ctx, std::move(req));
    std::optional<Error> err;
    if (!resp.ok()) err = resp.error();
    if (resp.ok() && carries_key) signIn_->Answered(resp->status);
    bool last = n == attempts - 1;
    // An attempt cut by this request's own end is not an earlier lost answer:
    // the caller that ended it says what that end means.
    const bool lost_now =
        err && !isRead(method) && !http::NeverSent(*err) && !ctx.Err().has_value();
    if (err && !last) {
      // Set before the check below, because ended_after reads the flag to word the end.
      if (lost_now) sent_unanswered = true;
      if (auto ended = base::NewAttemptsEnded(ctx)) {
        // An attempt the caller's deadline cut short names its request and
        // the time it was given, as the client's other failures do; the end
        // stays the cause.
        if (base::Is(*ended, base::DeadlineExceeded())) {
          return ended_after(Error::WithCause(requestFailed(*err, baseURL_, path).text(), *ended));
        }
        return ended_after(*ended);
      }
    }
    if (last || !isRetryableError(method, err, resp.ok() ? resp->status : 0)) {
      if (err) return requestFailed(*err, baseURL_, path);
      HTTPResponse answer = answerOf(std::move(resp).value(), carries_key);
      // Example: a DELETE goes out and its answer is lost, and the repeat is answered 404. The
      // first one may have removed the thing, so the 404 is returned as an unknown outcome with
      // the refusal as its cause. An answer below 400 is returned as it is.
      if (sent_unanswered && answer.status >= 400) {
        if (std::optional<Error> refused = detail::errorOfStatus(answer)) {
          return Error::Of(UnknownOutcome{refused->text() +
                                          "; an earlier attempt was sent and its answer lost, so "
                                          "the request may have taken effect"},
                           *refused);
        }
      }
      return answer;
    }
    if (lost_now) sent_unanswered = true;
    retried_status = resp.ok() ? resp->status : 0;
  }
  return Error("request failed: no attempt was made");  // not reached
}

Result<HTTPResponse> Client::doRequestWithRetry(const Context& ctx, std::string_view method,
                                                std::string_view path, const RequestBody& body,
                                                const ExtraHeaders* extra) const {
  return doRequestWithRetryClient(ctx, method, path, body, httpClient_, extra);
}

Result<HTTPResponse> Client::doRequest(const Context& ctx, std::string_view method,
                                       std::string_view path, const RequestBody& body) const {
  return doRequestWithRetry(ctx, method, path, body, nullptr);
}

// --- Base address and construction ---

Client NewClientWithDevMode(Credential credential, bool dev_mode) {
  return Client(config::GetBackendURL(dev_mode), std::move(credential));
}

// AppsService is abstract and cannot be copied, so its member refers to the given client, which
// has to outlive the result. ShareFamilies takes care of that by keeping both together.
Families FamiliesOf(const Client& client) {
  return {
      .account = client,
      .annotations = client,
      .apps = client,
      .computers = client,
      .devices = client,
      .explorations = client,
      .graph = client,
      .hotReload = client,
      .integrations = client,
      .library = client,
      .projects = client,
      .remoteBuilds = client,
      .reports = client,
      .runs = client,
      .tags = client,
      .testVariables = client,
      .tests = client,
      .trace = client,
      .transfers = client,
      .variables = client,
      .workflows = client,
      .signIn = client.signIn(),
  };
}

std::shared_ptr<const Families> ShareFamilies(Client client) {
  struct held {
    explicit held(Client c) : client(std::move(c)), families(FamiliesOf(client)) {}
    // Declared before families because members are initialised in that order and families refers
    // to this client, not to the parameter c. A moved or copied holder would leave families
    // referring to the old one.
    Client client;
    Families families;
  };
  auto owner = std::make_shared<const held>(std::move(client));
  // The aliasing constructor hands out a pointer to families that shares ownership of the whole
  // holder, so the client lives as long as any copy of the pointer.
  return std::shared_ptr<const Families>(owner, &owner->families);
}

// --- Decoding ---

namespace detail {

std::optional<Error> errorOfStatus(const HTTPResponse& resp) {
  if (resp.status < 400) return std::nullopt;
  // The status is kept even if the body could not be read, so callers can still tell a 404 from a
  // 500.
  if (resp.body_error) {
    APIError e;
    e.StatusCode = resp.status;
    e.Message = "failed to read error response body";
    e.Detail = resp.body_error->text();
    return Error::Of(e);
  }
  return Error::Of(parseAPIErrorBody(resp.status, resp.body, resp.keyOrigin));
}

// A full address with the path /v1/apps and the query page=2 gives "/v1/apps", and one without a
// path gives "/". The query is dropped from a bare path as well, so its values do not show up in
// error texts.
std::string answerPath(std::string_view url) {
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    size_t slash = url.find('/', scheme + 3);
    url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  }
  return std::string(url.substr(0, url.find('?')));
}

Error bodyReadError(const Error& cause, std::string_view answered) {
  const auto* transport = base::As<http::TransportError>(cause);
  bool out_of_time = base::Is(cause, base::DeadlineExceeded()) ||
                     base::Is(cause, base::Canceled()) ||
                     (transport && (transport->kind == http::ErrorKind::kTimeout ||
                                    transport->kind == http::ErrorKind::kCanceled));
  // A cause without a transport error has no method to look at and is treated as a write, so the
  // doubt goes towards an unknown outcome.
  const bool reads = transport && isRead(transport->method);
  // A body past its limit was stopped on purpose; the connection did not fail.
  if (base::As<http::BodyTooLargeError>(cause)) {
    return Error::Wrap(
        fmt::format("failed to read response: the answer of {} is too large", answerPath(answered)),
        cause);
  }
  if (out_of_time) {
    Error failed = Error::Wrap("failed to read response", cause);
    // A write whose answer ran out of time may have been carried out.
    const bool timed_out = base::Is(cause, base::DeadlineExceeded()) ||
                           (transport && transport->kind == http::ErrorKind::kTimeout);
    // A cancelled write is reported as a plain failure; one that timed out becomes an unknown
    // outcome.
    return !reads && timed_out ? unknownOutcomeError(failed) : failed;
  }
  // The answer is unknown: a request that changes something may have been
  // carried out all the same.
  if (reads) {
    return Error::WithCause(
        fmt::format("the connection closed before the service's whole answer arrived ({})",
                    cause.text()),
        cause);
  }
  return Error::Of(
      UnknownOutcome{fmt::format("the connection closed before the service's whole answer "
                                 "arrived, so the request may or may not have taken effect ({})",
                                 cause.text())},
      cause);
}

// Finds where the first value ends without checking that it is valid JSON. {"a":"}"} x gives
// {"a":"}"}, as the brace inside the string is not counted, and 12, 3 gives 12. An object, array
// or string that is cut short gives everything from its start; blank input is the error EOF.
Result<std::string_view> firstJSONValue(std::string_view body) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t i = 0;
  while (i < body.size() && is_space(body[i]))
    ++i;
  if (i == body.size()) return Error("EOF");
  size_t start = i;
  char first = body[i];
  if (first == '{' || first == '[') {
    int depth = 0;
    for (; i < body.size(); ++i) {
      char c = body[i];
      if (c == '"') {
        // To the closing quote: the next quote not escaped, found a run at
        // a time.
        for (++i; i < body.size(); ++i) {
          const void* q = std::memchr(body.data() + i, '"', body.size() - i);
          const size_t at = q == nullptr
                                ? body.size()
                                : static_cast<size_t>(static_cast<const char*>(q) - body.data());
          const void* e = std::memchr(body.data() + i, '\\', at - i);
          if (e == nullptr) {
            i = at;
            break;
          }
          // Lands on the escaped character, and the loop's ++i then steps over it, so an escaped
          // quote does not end the string.
          i = static_cast<size_t>(static_cast<const char*>(e) - body.data()) + 1;
        }
        if (i >= body.size()) break;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return body.substr(start, i + 1 - start);
      }
    }
    return body.substr(start);
  }
  if (first == '"') {
    for (++i; i < body.size(); ++i) {
      if (body[i] == '\\') {
        ++i;
      } else if (body[i] == '"') {
        return body.substr(start, i + 1 - start);
      }
    }
    return body.substr(start);
  }
  // A number or a word such as true has no closing mark, so it runs up to white space, a comma, a
  // closing bracket or the end of the body.
  while (i < body.size() && !is_space(body[i]) && body[i] != ',' && body[i] != ']' &&
         body[i] != '}')
    ++i;
  return body.substr(start, i - start);
}

}  // namespace detail

Status parseResponse(const HTTPResponse& resp) {
  // The status is judged first, so a 500 whose body was cut short is reported as a 500 and not as
  // a broken connection.
  if (auto err = detail::errorOfStatus(resp)) return *err;
  // Whether or not its body is wanted, an answer cut short is no success.
  if (resp.body_error) return detail::bodyReadError(*resp.body_error, resp.url);
  return base::Ok();
}

Result<std::string> parseResponseWithRaw(const HTTPResponse& resp) {
  if (auto err = detail::errorOfStatus(resp)) return *err;
  if (resp.body_error) return detail::bodyReadError(*resp.body_error, resp.url);
  return resp.body;
}

// --- Relay sessions ---

Result<std::string> ConnectWebSocketURL(const HotReloadRelaySession* session) {
  if (!session) return Error("relay session is nil");
  std::string url = base::text::Trimmed(session->connect_url);
  if (url.empty()) return Error("relay connect url is empty");
  // Parsed only to refuse a malformed address; the trimmed text itself is returned, not a rebuilt
  // form.
  auto parsed = base::url::Parse(url);
  if (!parsed.ok()) return Error::Wrap("invalid relay connect url", parsed.error());
  return url;
}

// An empty result means that there is no header to send: no session, or a token that is blank
// after trimming.
std::string ConnectAuthHeader(const HotReloadRelaySession* session) {
  if (!session) return "";
  std::string token = base::text::Trimmed(session->connect_token);
  return token.empty() ? "" : "Bearer " + token;
}

}  // namespace tamso::api
