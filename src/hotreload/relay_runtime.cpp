#include "hotreload/relay_runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

#include "api/trace_export.h"
#include "api/trace_service.h"
#include "base/encoding.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "hotreload/relay_headers.h"
#include "platform/http/http.h"
#include "platform/ws/client_frame.h"
#include "platform/ws/ws.h"

namespace tamso::hotreload {

namespace http = platform::http;
namespace ws = platform::ws;
namespace kind = envelope_kind;
using base::Error;

// An in-memory pipe: each Write hands its bytes to the reader and returns once
// the reader has taken all of them or the pipe has closed.
class bodyPipe {
 public:
  // kData means that a Read has something to report, either bytes or the error that ended the
  // body; only a clean end gives kEnd.
  enum class Peek { kData, kEnd, kUnknown };

  // The bytes are not copied: chunk_ points into the caller's memory, which stays valid because
  // the caller is held here until the reader is done. The read loop is the writer, so it handles
  // no further envelope until the local request has taken this piece. There is room for one chunk,
  // hence one writer at a time.
  Status Write(std::string_view data) {
    std::unique_lock lock(mu_);
    if (read_closed_ || write_closed_) return Error("io: read/write on closed pipe");
    if (data.empty()) return base::Ok();
    chunk_ = data;
    has_chunk_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !has_chunk_ || read_closed_ || write_closed_; });
    // Must be read before the reset below. A pipe that closes after the reader took the last byte
    // still counts as a successful write.
    bool taken = !has_chunk_;
    has_chunk_ = false;
    chunk_ = {};
    if (!taken) return Error("io: read/write on closed pipe");
    return base::Ok();
  }

  // Ends the body: normally (nothing) or with an error for the reader.
  void CloseWrite(std::optional<Error> err) {
    std::lock_guard lock(mu_);
    // The first close wins, so a later clean end cannot hide an error that the reader has yet to
    // see.
    if (write_closed_) return;
    write_closed_ = true;
    write_err_ = std::move(err);
    cv_.notify_all();
  }

  // The reader is gone; pending and later writes fail.
  void CloseRead() {
    std::lock_guard lock(mu_);
    read_closed_ = true;
    cv_.notify_all();
  }

  // Returns 0 only for a clean end, which holds because empty writes are never stored; cap must
  // therefore be above zero. A chunk of 10 bytes read with a cap of 4 comes out as 4, 4 and 2, and
  // only the last read wakes the writer.
  Result<size_t> Read(char* buf, size_t cap) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return has_chunk_ || write_closed_ || read_closed_; });
    if (has_chunk_) {
      size_t n = std::min(cap, chunk_.size());
      std::memcpy(buf, chunk_.data(), n);
      chunk_.remove_prefix(n);
      if (chunk_.empty()) {
        has_chunk_ = false;
        cv_.notify_all();
      }
      return n;
    }
    if (read_closed_) return Error("io: read/write on closed pipe");
    if (write_err_) return *write_err_;
    return size_t{0};
  }

  // Whether the body has bytes, has ended, or neither is known after d.
  Peek Wait(base::Duration d) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, d, [&] { return has_chunk_ || write_closed_ || read_closed_; });
    if (has_chunk_) return Peek::kData;
    if (write_closed_ && !write_err_) return Peek::kEnd;
    // A body closed with an error is reported as data, so that the request is sent with a body and
    // its Read delivers the error.
    return write_closed_ ? Peek::kData : Peek::kUnknown;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string_view chunk_;
  bool has_chunk_ = false;
  bool write_closed_ = false;
  bool read_closed_ = false;
  std::optional<Error> write_err_;
};

// The runtime as the socket's thread sees it: credits are taken there while
// the runtime lives; it is unset, under the lock, before the runtime goes.
struct creditTap {
  // Held for the whole handling of a credit, so whoever unsets runtime waits for a credit in
  // progress. The handling takes streamMu inside it; code that holds streamMu must not take this
  // lock.
  std::mutex mu;
  relayRuntime* runtime = nullptr;
};

namespace {

// Body pieces handed to the socket and not yet written (half a MiB).
constexpr size_t kRelayPiecesUnwritten = 16;

// Signals that end a local exchange early, told apart by identity.
const Error& redirectSignal() {
  static const Error e("relay: follow redirect");
  return e;
}
const Error& streamEndSignal() {
  static const Error e("relay: stream ended");
  return e;
}

// Go's text of a base64 failure: the offset of the first bad input byte.
std::string base64ErrorText(std::string_view text) {
  auto ok = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  };
  size_t i = 0;
  while (i < text.size() && ok(static_cast<unsigned char>(text[i])))
    ++i;
  // With every character valid, the fault is an incomplete last group, and its start is reported:
  // "QUJDR" has 5 characters, so the offset is 4. Padding is not in the accepted set, so "QQ="
  // stops at offset 2.
  if (i == text.size()) i = text.size() - text.size() % 4;
  return fmt::format("illegal base64 data at input byte {}", i);
}

// Accepts a non-empty HTTP token only. A space or line break in the method would change the shape
// of the request line.
bool validMethod(std::string_view m) {
  if (m.empty()) return false;
  for (unsigned char c : m) {
    bool token =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

std::string firstValue(const RelayHeaders& h, std::string_view name) {
  auto it = h.find(std::string(name));
  if (it == h.end() || it->second.empty()) return {};
  return it->second.front();
}

// Repeated fields are gathered under one canonical name in their order of arrival, so two
// Set-Cookie fields give one entry with two values. The exact lookups in this code depend on that
// spelling.
RelayHeaders fromHTTPHeaders(const http::Headers& headers) {
  RelayHeaders out;
  for (const auto& [name, value] : headers.fields())
    out[canonicalHeaderKey(name)].push_back(value);
  return out;
}

int64_t knownLength(const RelayHeaders& h) {
  std::string v(base::text::TrimSpace(firstValue(h, "Content-Length")));
  // Eighteen digits stay below 10^18, which fits in int64_t, so the sum below cannot overflow.
  // Longer, signed or otherwise non-numeric values count as unknown.
  if (v.empty() || v.size() > 18) return -1;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The redirect target when location stays on the same loopback origin.
std::optional<std::string> sameOriginTarget(const std::string& origin,
                                            std::string_view current_path,
                                            std::string_view location) {
  std::string loc(base::text::TrimSpace(location));
  if (loc.empty()) return std::nullopt;
  if (loc.starts_with("//")) loc = "http:" + loc;
  auto has_scheme = [&] {
    size_t colon = loc.find(':');
    size_t slash = loc.find('/');
    return colon != std::string::npos && (slash == std::string::npos || colon < slash);
  };
  if (has_scheme()) {
    auto parsed = base::url::Parse(loc);
    if (!parsed.ok() || parsed->has_userinfo || parsed->scheme != "http" ||
        "http://" + parsed->host != origin) {
      return std::nullopt;
    }
    return loc;
  }
  if (loc.front() == '/') return origin + loc;
  // A relative path: against the directory of the current path.
  std::string dir(current_path.substr(0, current_path.rfind('/') + 1));
  // From the current path "/app/index" the directory is "/app/", so "main.js" leads to
  // "/app/main.js". A path without a slash leaves the directory empty, because npos plus one wraps
  // to 0.
  if (dir.empty()) dir = "/";
  return origin + dir + loc;
}

}  // namespace

template <class... Args>
void relayRuntime::log(std::string_view format, Args&&... args) {
  // The arguments are passed as named values since make_format_args keeps references to them; they
  // live until vformat returns.
  logLine(fmt::vformat(format, fmt::make_format_args(args...)));
}

void relayRuntime::logLine(std::string line) {
  if (onLog) onLog(line);
}

std::shared_ptr<relayRuntime> relayRuntime::newRelayRuntime(
    const base::Context& parent, int local_port, std::unique_ptr<ws::Conn> conn,
    const api::TraceService* trace_client, LogFn on_log, DisconnectFn on_disconnect,
    FailureFn on_failure, RelayRuntimeOptions opts) {
  std::shared_ptr<relayRuntime> rt(new relayRuntime());
  auto [ctx, cancel] = base::WithCancel(parent);
  rt->ctx = ctx;
  rt->cancel = cancel;
  rt->localPort = local_port;
  rt->conn = std::move(conn);
  rt->traceClient = trace_client;
  rt->onLog = std::move(on_log);
  rt->onDisconnect = std::move(on_disconnect);
  rt->onFailure = std::move(on_failure);
  rt->opts_ = opts;
  http::ClientOptions client_opts;
  // Redirects are left to runHTTPStream, which follows only those that stay on the local origin
  // and lets the relay see the others.
  client_opts.follow_redirects = false;
  client_opts.connect_timeout = opts.local_connect_timeout;
  rt->httpClient = std::make_unique<http::Client>(client_opts);
  return rt;
}

relayRuntime::~relayRuntime() {
  if (creditTap_) {
    std::lock_guard lock(creditTap_->mu);
    creditTap_->runtime = nullptr;
  }
  if (cancel) cancel();
}

// The task is counted before its thread exists, so stop cannot see zero while one is about to run.
// The thread is detached and holds a reference to the runtime, which keeps captured this pointers
// valid even when stop has given up waiting. The name is kept as a bare pointer, so pass a
// literal.
void relayRuntime::spawn(const char* name, std::function<void()> fn) {
  {
    std::lock_guard lock(tasksMu_);
    ++tasks_;
  }
  std::thread([self = shared_from_this(), name, fn = std::move(fn)] {
    base::NameThisThread(name);
    fn();
    std::lock_guard lock(self->tasksMu_);
    if (--self->tasks_ == 0) self->tasksCv_.notify_all();
  }).detach();
}

void relayRuntime::start() {
  // Only the first call has an effect, so there is one read loop and one credit hook.
  if (started_.exchange(true)) return;
  // A credit is one small envelope for every body piece: taken as it arrives,
  // it wakes only the stream that waits for it, not the read loop as well.
  // The socket reads only while the read loop waits in Read, so a credit is
  // never taken ahead of an envelope the loop has not handled yet.
  creditTap_ = std::make_shared<creditTap>();
  creditTap_->runtime = this;
  // The callback owns the tap, not the runtime, so it may still be called after the runtime has
  // gone. True means that the message was used up here and need not reach the read loop.
  conn->OnMessage([tap = creditTap_](const ws::Message& message) {
    std::lock_guard lock(tap->mu);
    return tap->runtime && message.type == ws::MessageType::kText &&
           tap->runtime->takeCredit(message.data);
  });
  spawn("relay-read", [this] { readLoop(); });
}

namespace {

// The stream id of a credit in the compact form the relay writes,
// {"kind":"http.response.credit","stream_id":"ID"} with an id that needs no
// escape; nullopt for any other text, which takes the full decoding.
std::optional<std::string_view> compactCreditStream(std::string_view message) {
  constexpr std::string_view kHead = R"({"kind":"http.response.credit","stream_id":")";
  constexpr std::string_view kTail = R"("})";
  // The size test matters because head and tail can share a quote: the head followed by a lone
  // brace passes both text tests, yet is one byte shorter than the two together, and the length
  // computed below would wrap around.
  if (!message.starts_with(kHead) || !message.ends_with(kTail) ||
      message.size() < kHead.size() + kTail.size()) {
    return std::nullopt;
  }
  std::string_view id = message.substr(kHead.size(), message.size() - kHead.size() - kTail.size());
  for (unsigned char c : id) {
    // A quote would mean that the id ended earlier and more members follow; a backslash starts an
    // escape. Neither may be taken literally, so both go to the JSON decoder.
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) return std::nullopt;
  }
  return id;
}

}  // namespace

bool relayRuntime::takeCredit(std::string_view message) {
  // A cheap filter before any decoding. A credit that it turns away is not lost: the read loop
  // decodes it and does the same work.
  if (message.size() > 1024 || message.find(kind::kHTTPResponseCredit) == std::string_view::npos)
    return false;
  if (auto id = compactCreditStream(message)) {
    creditStream(*id);
    return true;
  }
  auto env = decodeRelayEnvelope(message);
  // The kind's text may also occur inside another envelope, for example in a websocket message, so
  // the decoded kind decides.
  if (!env.ok() || env->Kind != kind::kHTTPResponseCredit) return false;
  handleHTTPResponseCredit(*env);
  return true;
}

// Ends the runtime from the outside in: credits first, then the relay socket, then the streams,
// and last a wait for the threads. Call it only after start or newRelayRuntime, since it uses
// cancel and conn without testing them.
void relayRuntime::stop() {
  if (creditTap_) {
    std::lock_guard lock(creditTap_->mu);
    creditTap_->runtime = nullptr;
  }
  // Set before the socket is aborted, so that the read which fails because of it is not reported
  // as a lost connection.
  intentionalStop = true;
  cancel();
  conn->Abort();
  std::map<std::string, std::shared_ptr<relayHTTPStream>, std::less<>> http_streams;
  std::map<std::string, std::shared_ptr<relayWSStream>> ws_streams;
  {
    // The maps are emptied under the lock but the streams are ended outside it, because ending
    // threads take streamMu to remove themselves. They then find no entry, which is harmless.
    std::lock_guard lock(streamMu);
    http_streams.swap(httpStreams);
    ws_streams.swap(wsStreams);
  }
  for (auto& [id, s] : http_streams) {
    s->cancel();
    // Also frees the read loop if it is waiting in Write for this stream's reader.
    s->bodyWriter->CloseWrite(std::nullopt);
  }
  for (auto& [id, s] : ws_streams) {
    std::lock_guard lock(s->mu);
    s->conn->Abort();
  }
  std::unique_lock lock(tasksMu_);
  // A thread still busy after stop_wait is left to finish by itself. Called from one of the
  // runtime's own threads, this waits the full time, since that thread is counted too.
  tasksCv_.wait_for(lock, opts_.stop_wait, [&] { return tasks_ == 0; });
}

size_t relayRuntime::httpStreamCount() const {
  std::lock_guard lock(streamMu);
  return httpStreams.size();
}

size_t relayRuntime::wsStreamCount() const {
  std::lock_guard lock(streamMu);
  return wsStreams.size();
}

Status relayRuntime::sendEnvelope(const relayEnvelope& env) {
  auto text = encodeRelayEnvelope(env);
  if (!text.ok()) return Error::Wrap("failed to encode relay message", text.error());
  // Streams, the read loop and the websocket readers all send here, so the lock keeps one
  // envelope's write from mixing with another's. Encoding happens before it to keep it short. The
  // write does not follow ctx; stop ends it by aborting the socket.
  std::lock_guard lock(writeMu);
  return conn->Write(base::Background(), ws::MessageType::kText, *text);
}

void relayRuntime::signalFailure(RuntimeFailure failure) {
  if (!onFailure) return;
  if (failure.Port == 0) failure.Port = localPort;
  onFailure(failure);
}

void relayRuntime::signalDisconnect(const Error& err) {
  if (intentionalStop) return;
  // A runtime reports its disconnect at most once, and not at all after stop.
  std::call_once(disconnectOnce, [&] {
    if (onDisconnect) onDisconnect(err);
  });
}

void relayRuntime::readLoop() {
  for (;;) {
    auto msg = conn->Read(ctx);
    if (!msg.ok()) break;
    auto env = decodeRelayEnvelope(msg->data);
    if (!env.ok()) {
      log("[relay] failed to decode upstream message: {}", env.error().text());
      // One unreadable frame costs only itself; the socket and the other streams go on.
      continue;
    }
    handleEnvelope(std::move(*env));
  }
  // A read ended by our own cancellation (the loop stopping) lost nothing.
  if (ctx.Done()) return;
  signalDisconnect(Error("relay websocket disconnected"));
}

void relayRuntime::handleEnvelope(relayEnvelope env) {
  // This refers into env, so nothing may read it once a branch has moved env away. The handlers
  // run on the read loop, which keeps the envelopes of a stream in order, and an unknown kind
  // matches no branch and is dropped.
  const std::string& k = env.Kind;
  if (k == kind::kPing) {
    relayEnvelope pong;
    pong.Kind = std::string(kind::kPong);
    (void)sendEnvelope(pong);
  } else if (k == kind::kHTTPRequestStart) {
    handleHTTPRequestStart(std::move(env));
  } else if (k == kind::kHTTPRequestBody) {
    handleHTTPRequestBody(env);
  } else if (k == kind::kHTTPRequestEnd) {
    handleHTTPRequestEnd(env);
  } else if (k == kind::kHTTPResponseCredit) {
    handleHTTPResponseCredit(env);
  } else if (k == kind::kWSStart) {
    handleWSStart(env);
  } else if (k == kind::kWSMessage) {
    handleWSMessage(env);
  } else if (k == kind::kWSClose) {
    handleWSClose(env);
  } else if (k == kind::kStreamError) {
    handleStreamError(env);
  }
}

namespace {

std::string localURL(std::string_view scheme, int port, const relayEnvelope& env) {
  base::url::URL u;
  u.scheme = std::string(scheme);
  u.host = "127.0.0.1:" + std::to_string(port);
  u.path = env.Path;
  u.raw_query = env.Query;
  return u.String();
}

relayEnvelope streamError(const std::string& id, std::string message) {
  relayEnvelope e;
  e.Kind = std::string(kind::kStreamError);
  e.StreamID = id;
  e.Message = std::move(message);
  return e;
}

// The query wins over the header, but a blank platform value in the query falls through to the
// header.
std::string relayEnvelopePlatform(const relayEnvelope& env) {
  if (auto q = base::url::Values::Parse(env.Query); q.ok()) {
    if (const auto* values = q->All("platform"); values && !values->empty()) {
      std::string p(base::text::TrimSpace(values->front()));
      if (!p.empty()) return p;
    }
  }
  return base::text::Trimmed(firstValue(env.Headers, "Expo-Platform"));
}

}  // namespace

void relayRuntime::handleHTTPRequestStart(relayEnvelope env) {
  // Two clocks are read: the steady one measures durations, which a change of system time must not
  // distort, and the wall clock dates the trace span.
  auto started = std::chrono::steady_clock::now();
  base::Time started_wall = base::Time::Now();
  std::string method = env.Method.empty() ? "GET" : env.Method;
  // Named, not a structured binding, so that lambdas may capture them.
  auto cancellable = base::WithCancel(ctx);
  base::Context stream_ctx = cancellable.first;
  base::CancelFunc stream_cancel = cancellable.second;
  if (!validMethod(method)) {
    stream_cancel();
    std::string text = fmt::format("net/http: invalid method {}", base::Quote(method));
    relayEnvelope failed = env;
    failed.Method = method;
    exportLocalMetroTrace(failed, 0, {}, started_wall, base::Time::Now(), {}, {}, text);
    (void)sendEnvelope(streamError(env.StreamID, "failed to create local request: " + text));
    return;
  }
  env.Method = method;
  auto stream = std::make_shared<relayHTTPStream>();
  stream->bodyWriter = std::make_shared<bodyPipe>();
  stream->cancel = stream_cancel;
  // A window of zero or less leaves responseCredits null, and the answer is then sent without
  // credits.
  int64_t window = std::clamp<int64_t>(env.ResponseWindow, 0, kRelayMaxResponseWindow);
  if (window > 0) {
    // The channel is created full, one token per piece that may be sent unasked. With a window of
    // 4, four pieces go out at once and the fifth waits for a credit. Its capacity also caps the
    // credits that can pile up.
    stream->responseCredits = std::make_shared<base::Chan<char>>(static_cast<size_t>(window));
    for (int64_t i = 0; i < window; ++i)
      stream->responseCredits->TrySend(0);
  }
  {
    std::lock_guard lock(streamMu);
    // Registered before the thread starts and before the next envelope is read, so a body or end
    // that follows at once finds its stream.
    httpStreams[env.StreamID] = stream;
  }
  spawn("relay-http",
        [this, env = std::move(env), stream_ctx, stream, started, started_wall]() mutable {
          runHTTPStream(std::move(env), stream_ctx, stream, started, started_wall);
        });
}

void relayRuntime::removeHTTPStream(const std::string& id,
                                    const std::shared_ptr<relayHTTPStream>& stream) {
  std::lock_guard lock(streamMu);
  auto it = httpStreams.find(id);
  // The pointer is compared as well as the id, because a newer request may have taken over the
  // same id, and its entry must stay.
  if (it != httpStreams.end() && it->second == stream) httpStreams.erase(it);
}

void relayRuntime::runHTTPStream(relayEnvelope env, base::Context stream_ctx,
                                 std::shared_ptr<relayHTTPStream> stream, base::SteadyTime started,
                                 base::Time started_wall) {
  const std::string& id = env.StreamID;
  const std::string origin = "http://127.0.0.1:" + std::to_string(localPort);
  std::shared_ptr<bodyPipe> pipe = stream->bodyWriter;
  // An ended stream context also ends a body read in progress.
  auto unregister = stream_ctx.AfterFunc(
      [pipe, stream_ctx] { pipe->CloseWrite(stream_ctx.Err().value_or(base::Canceled())); });

  RelayHeaders request_headers = relayHeadersToHTTP(env.Headers);
  bool range_present = !firstValue(request_headers, "Range").empty();
  // Compression is requested on the runtime's own account only when the caller stated no
  // preference. A range or HEAD request is left alone, since its headers describe the stored
  // bytes.
  bool asks_gzip = firstValue(request_headers, "Accept-Encoding").empty() && !range_present &&
                   env.Method != "HEAD";
  bool preserve_length =
      shouldPreserveResponseContentLength(env.RequestClass, env.Method, range_present, 0);

  int status = 0;
  bool response_started = false;
  RelayHeaders snapshot;
  base::Duration ttfb{0}, first_body{0};
  std::string error_text;

  // The body: none when the relay ends it before sending any bytes.
  bool with_body = pipe->Wait(std::chrono::milliseconds(200)) != bodyPipe::Peek::kEnd;

  std::string method = env.Method;
  std::string url = localURL("http", localPort, env);
  std::string current_path = env.Path;
  int hops = 0;
  // One pass per local request; only a followed redirect starts another.
  for (;;) {
    http::Request req;
    req.method = method;
    req.url = url;
    req.accept_gzip = asks_gzip;
    for (const auto& [name, values] : request_headers) {
      for (const auto& v : values)
        req.headers.Add(name, v);
    }
    // Waiting 200 ms without news counts as having a body: its length is given as -1, unknown, and
    // the client's reads wait in the pipe for bytes or the end.
    if (with_body) {
      req.body =
          http::Body::Stream([pipe](char* buf, size_t cap) { return pipe->Read(buf, cap); }, -1);
    }
    std::optional<std::string> redirect;
    http::Client::StreamHandler handler;
    handler.on_response = [&](const http::Response& resp) -> Status {
      RelayHeaders headers = fromHTTPHeaders(resp.headers);
      // After ten hops the next redirect goes to the relay as an ordinary answer. So do 307 and
      // 308, which call for the same method and body again; the body is streamed and cannot be
      // repeated.
      if ((resp.status == 301 || resp.status == 302 || resp.status == 303) && hops < 10) {
        if (auto target = sameOriginTarget(origin, current_path, firstValue(headers, "Location"))) {
          redirect = *target;
          return redirectSignal();
        }
      }
      int64_t length = knownLength(headers);
      // These two headers describe the compressed bytes, not those passed on. The length becomes
      // unknown too, so that the snapshot does not add it back.
      if (asks_gzip && base::text::EqualFold(firstValue(headers, "Content-Encoding"), "gzip")) {
        headers.erase("Content-Encoding");
        headers.erase("Content-Length");
        length = -1;
      }
      status = resp.status;
      // The earlier decision was made with status 0, so a partial answer is recognised only now.
      bool preserve = preserve_length || status == 206;
      snapshot = responseHeaderSnapshot(headers, length, preserve);
      ttfb = std::chrono::steady_clock::now() - started;
      // Reported without marking it fatal, and the answer still goes to the relay.
      if (status >= 500) {
        RuntimeFailure f;
        f.Kind = std::string(kFailureMetro500);
        f.Port = localPort;
        f.Detail = fmt::format("Metro returned HTTP {} for {}", status, env.Path);
        signalFailure(f);
      }
      relayEnvelope start;
      start.Kind = std::string(kind::kHTTPResponseStart);
      start.StreamID = id;
      start.Status = status;
      start.Headers = relayHeadersFromHTTP(snapshot);
      response_started = true;
      if (!sendEnvelope(start).ok()) return streamEndSignal();
      return base::Ok();
    };
    // Pieces that have their credit are encoded into a batch, which goes out
    // in one hand-off to the socket at the end of each read of the client,
    // or before waiting for a credit. Batches are written while the next
    // ones are read and encoded; only when kRelayPiecesUnwritten pieces wait
    // for the socket does the stream wait for the oldest batch. The
    // envelopes of written batches come back as spares, whose storage the
    // next pieces are encoded into.
    struct sentBatch {
      ws::Conn::PendingWrite write;
      size_t pieces = 0;
    };
    std::vector<std::string> batch;
    std::vector<std::string> spare;
    std::deque<sentBatch> in_flight;
    // Always the sum of the piece counts in in_flight; every push and pop must keep the two in
    // step.
    size_t unwritten = 0;
    const relayBodyEncoder body(kind::kHTTPResponseBody, id);
    // Each envelope is sealed into its frame here, masked as the client's
    // frames must be, so that the socket's thread only sends it.
    ws::ClientFrameBuilder frames;
    // Needs a batch in flight and blocks until it is written. The storage and the count are taken
    // back before a failed write is reported, and the count is subtracted before pop_front
    // destroys the entry that oldest refers to.
    auto finish_oldest = [&]() -> Status {
      sentBatch& oldest = in_flight.front();
      Status written = oldest.write.Wait(base::Background());
      std::vector<std::string> texts = oldest.write.TakeMessages();
      for (std::string& text : texts)
        spare.push_back(std::move(text));
      // The list goes on to hold a later batch.
      texts.clear();
      if (batch.empty() && batch.capacity() < texts.capacity()) batch = std::move(texts);
      unwritten -= oldest.pieces;
      in_flight.pop_front();
      if (!written.ok()) return streamEndSignal();
      return base::Ok();
    };
    auto finish_written = [&]() -> Status {
      while (!in_flight.empty() && in_flight.front().write.Done())
        TAMSO_TRY(finish_oldest());
      return base::Ok();
    };
    // Keeps waiting after a failure and returns the first error, so no write of this pass is left
    // pending when its local variables go.
    auto finish_write = [&]() -> Status {
      Status all = base::Ok();
      while (!in_flight.empty()) {
        if (Status written = finish_oldest(); all.ok()) all = std::move(written);
      }
      return all;
    };
    auto send_batch = [&]() -> Status {
      if (batch.empty()) return base::Ok();
      TAMSO_TRY(finish_written());
      // With 12 pieces unwritten and 6 in the batch, 18 exceeds 16 and the oldest batch is
      // awaited. Once nothing is in flight the batch goes out whatever its size, so a large one
      // cannot wait forever.
      while (!in_flight.empty() && unwritten + batch.size() > kRelayPiecesUnwritten)
        TAMSO_TRY(finish_oldest());
      // Counted before the batch is moved into the socket's hands.
      const size_t pieces = batch.size();
      {
        // One text frame per envelope, in order, as sendEnvelope writes them.
        std::lock_guard lock(writeMu);
        in_flight.push_back({conn->StartWriteFrames(std::move(batch)), pieces});
      }
      unwritten += pieces;
      batch.clear();
      return base::Ok();
    };
    auto send_piece = [&](std::string_view piece) -> Status {
      if (stream->responseCredits && !stream->responseCredits->TryRecv()) {
        // The batch must leave before the wait: the relay can only grant credits for pieces it has
        // received, so holding them back here could leave both sides waiting.
        TAMSO_TRY(send_batch());
        auto token = stream->responseCredits->Recv(stream_ctx);
        if (!token.ok() || !token->has_value()) return streamEndSignal();
      }
      if (first_body == base::Duration::zero())
        first_body = std::chrono::steady_clock::now() - started;
      std::string text;
      // Finished batches are collected when no spare string is left, and without waiting; if none
      // is done, a new string is allocated.
      if (spare.empty()) TAMSO_TRY(finish_written());
      if (!spare.empty()) {
        text = std::move(spare.back());
        spare.pop_back();
      }
      // A websocket header grows with its payload: masked, it takes 6 bytes up to 125 payload
      // bytes and 8 up to 65535. The encoded size must therefore be known first, so that the text
      // is written once at its final place.
      const size_t room = ws::ClientFrameBuilder::HeaderSize(body.size(piece.size()));
      body.encode(text, piece, room);
      frames.Seal(text, ws::MessageType::kText, room);
      batch.push_back(std::move(text));
      return base::Ok();
    };
    // The client hands one read of the connection on in several smaller
    // writes: they are gathered into whole pieces, and the rest of the read
    // goes out when the progress hook runs after it, so nothing waits for
    // more bytes.
    std::string pending;
    auto take_pending = [&]() -> Status {
      if (pending.empty()) return base::Ok();
      Status taken = send_piece(pending);
      pending.clear();
      return taken;
    };
    auto flush = [&]() -> Status {
      TAMSO_TRY(take_pending());
      return send_batch();
    };
    handler.on_data = [&](std::string_view data) -> Status {
      if (!pending.empty()) {
        // pending is always shorter than a full piece here, so the subtraction cannot wrap. If
        // pending holds half a piece and two pieces' worth arrives, half completes the first, one
        // whole piece is sent straight from data, and half is kept.
        size_t take = std::min(data.size(), kRelayResponsePieceBytes - pending.size());
        pending.append(data.substr(0, take));
        data.remove_prefix(take);
        // Still short of a piece: the progress hook or the next data sends it on.
        if (pending.size() < kRelayResponsePieceBytes) return base::Ok();
        TAMSO_TRY(take_pending());
      }
      while (data.size() >= kRelayResponsePieceBytes) {
        TAMSO_TRY(send_piece(data.substr(0, kRelayResponsePieceBytes)));
        data.remove_prefix(kRelayResponsePieceBytes);
      }
      pending.assign(data);
      return send_batch();
    };
    req.on_progress = [&](int64_t, int64_t) -> Status { return flush(); };
    Status st = httpClient->Stream(stream_ctx, req, handler);
    if (st.ok()) st = flush();
    // The writes are awaited even when the request failed, but their error counts only if there
    // was none before. The end envelope is thus sent only after every piece was written.
    if (Status written = finish_write(); st.ok()) st = std::move(written);
    if (!st.ok() && st.error().SameAs(redirectSignal()) && redirect) {
      ++hops;
      // A redirected POST continues as GET, while HEAD stays HEAD so that still no body is asked
      // for.
      if (method != "GET" && method != "HEAD") method = "GET";
      // The relayed body is not sent again.
      with_body = false;
      // Body envelopes may keep arriving for this stream. With the reader gone their writes fail
      // at once and do not hold up the read loop.
      pipe->CloseRead();
      url = *redirect;
      // A further relative location must be resolved against the page just reached, not the first
      // one.
      if (auto parsed = base::url::Parse(url); parsed.ok()) current_path = parsed->path;
      continue;
    }
    if (st.ok()) {
      relayEnvelope end;
      end.Kind = std::string(kind::kHTTPResponseEnd);
      end.StreamID = id;
      (void)sendEnvelope(end);
    } else if (st.error().SameAs(streamEndSignal())) {
      // A send failed or the stream was aborted while waiting for a credit.
      if (stream_ctx.Done()) error_text = stream_ctx.Err()->text();
    } else if (response_started) {
      // The relay already has a status, so the failure can only be told as a stream error in place
      // of the normal end.
      error_text = "failed reading local response body: " + st.error().text();
      (void)sendEnvelope(streamError(id, error_text));
    } else {
      error_text = "local dev server request failed: " + st.error().text();
      // A refused connection means that nothing listens on the local port, so this failure is
      // marked fatal, unlike a 5xx answer.
      if (isLocalConnectionRefused(st.error())) {
        RuntimeFailure f;
        f.Kind = std::string(kFailureLocalDevServerDown);
        f.Fatal = true;
        f.Port = localPort;
        f.Detail = error_text;
        f.Err = st.error();
        signalFailure(f);
      }
      (void)sendEnvelope(streamError(id, error_text));
    }
    break;
  }

  unregister();
  // A server may answer without reading the whole request body; this releases a write that is
  // still waiting for it.
  pipe->CloseRead();
  removeHTTPStream(id, stream);
  exportLocalMetroTrace(env, status, snapshot, started_wall, base::Time::Now(), ttfb, first_body,
                        error_text);
  stream->cancel();
}

void relayRuntime::exportLocalMetroTrace(const relayEnvelope& env, int status,
                                         const RelayHeaders& snapshot, base::Time started,
                                         base::Time ended, base::Duration ttfb,
                                         base::Duration first_body, const std::string& error) {
  // Requests that arrive without a trace parent have nothing to attach a span to and are not
  // exported.
  if (!traceClient || base::text::TrimSpace(env.Traceparent).empty()) return;
  api::HotReloadLocalMetroSpanInput in;
  in.ParentTraceparent = env.Traceparent;
  in.Method = env.Method;
  in.Path = env.Path;
  in.RequestClass = env.RequestClass;
  in.Platform = relayEnvelopePlatform(env);
  in.StatusCode = status;
  in.StartedAt = started;
  in.EndedAt = ended;
  in.TTFB = ttfb;
  in.FirstBodyByte = first_body;
  in.Error = error;
  in.RangePresent = headerPresent(env.Headers, "Range");
  std::string content_type(base::text::TrimSpace(firstValue(snapshot, "Content-Type")));
  if (content_type.size() > 120) content_type.resize(120);
  in.ResponseContentType = content_type;
  in.ResponseContentLengthPresent = headerPresent(snapshot, "Content-Length");
  in.ResponseContentRangePresent = headerPresent(snapshot, "Content-Range");
  in.ResponseAcceptRangesPresent = headerPresent(snapshot, "Accept-Ranges");
  // Runs on its own thread with a copy of the data, so a slow export delays neither the stream nor
  // the read loop. It is limited to one second and ends earlier with the runtime's context.
  spawn("relay-trace", [this, in] {
    auto [c, done] = base::WithTimeout(ctx, std::chrono::seconds(1));
    (void)traceClient->ExportHotReloadLocalMetroSpan(c, in);
    done();
  });
}

void relayRuntime::handleHTTPRequestBody(const relayEnvelope& env) {
  std::shared_ptr<relayHTTPStream> stream;
  {
    std::lock_guard lock(streamMu);
    auto it = httpStreams.find(env.StreamID);
    if (it == httpStreams.end()) return;
    // The shared pointer is taken out so that the lock is free during the write below, which may
    // block; credits and stream removal need that lock meanwhile.
    stream = it->second;
  }
  auto bytes = base::Base64Decode(env.BodyChunkB64);
  if (!bytes) {
    stream->cancel();
    stream->bodyWriter->CloseWrite(Error(base64ErrorText(env.BodyChunkB64)));
    return;
  }
  (void)stream->bodyWriter->Write(*bytes);
}

void relayRuntime::handleHTTPRequestEnd(const relayEnvelope& env) {
  std::shared_ptr<relayHTTPStream> stream;
  {
    std::lock_guard lock(streamMu);
    auto it = httpStreams.find(env.StreamID);
    if (it == httpStreams.end()) return;
    stream = it->second;
  }
  // A clean end: the reader first gets what was written, then a length of 0.
  stream->bodyWriter->CloseWrite(std::nullopt);
}

void relayRuntime::handleHTTPResponseCredit(const relayEnvelope& env) {
  creditStream(env.StreamID);
}

void relayRuntime::creditStream(std::string_view stream_id) {
  std::shared_ptr<relayHTTPStream> stream;
  {
    std::lock_guard lock(streamMu);
    auto it = httpStreams.find(stream_id);
    if (it == httpStreams.end()) return;
    stream = it->second;
  }
  // A credit beyond the window finds the channel full and is dropped, and one for a stream without
  // a window has no effect.
  if (stream->responseCredits) stream->responseCredits->TrySend(0);
}

void relayRuntime::handleWSStart(const relayEnvelope& env) {
  ws::DialOptions dial;
  for (const auto& [name, values] : relayHeadersToHTTP(env.Headers)) {
    for (const auto& v : values)
      dial.headers.Add(name, v);
  }
  dial.handshake_timeout = opts_.local_ws_handshake;
  // Dialled on the read loop, so a message that follows for the same id is handled only after the
  // stream is registered or has failed. The handshake timeout bounds how long other envelopes
  // wait.
  auto local = ws::Conn::Dial(ctx, localURL("ws", localPort, env), dial);
  if (!local.ok()) {
    std::string text = "failed to connect to local websocket: " + local.error().text();
    if (isLocalConnectionRefused(local.error())) {
      RuntimeFailure f;
      f.Kind = std::string(kFailureLocalDevServerDown);
      f.Fatal = true;
      f.Port = localPort;
      f.Detail = text;
      f.Err = local.error();
      signalFailure(f);
    }
    (void)sendEnvelope(streamError(env.StreamID, text));
    return;
  }
  auto stream = std::make_shared<relayWSStream>();
  stream->conn = std::shared_ptr<ws::Conn>(std::move(local).value().release());
  {
    std::lock_guard lock(streamMu);
    wsStreams[env.StreamID] = stream;
  }
  relayEnvelope opened;
  opened.Kind = std::string(kind::kWSOpened);
  opened.StreamID = env.StreamID;
  if (!sendEnvelope(opened).ok()) {
    removeWSStream(env.StreamID, stream);
    std::lock_guard lock(stream->mu);
    stream->conn->Abort();
    return;
  }
  // The reader starts only after ws.opened was sent, so the relay never sees a message of this
  // stream before its opening.
  spawn("relay-ws", [this, id = env.StreamID, stream] { runWSReader(id, stream); });
}

void relayRuntime::removeWSStream(const std::string& id,
                                  const std::shared_ptr<relayWSStream>& stream) {
  std::lock_guard lock(streamMu);
  auto it = wsStreams.find(id);
  if (it != wsStreams.end() && it->second == stream) wsStreams.erase(it);
}

void relayRuntime::runWSReader(std::string id, std::shared_ptr<relayWSStream> stream) {
  for (;;) {
    // Reads without the stream's lock: holding it through a wait for data would block every
    // message towards the local server.
    auto msg = stream->conn->Read(ctx);
    if (!msg.ok()) {
      int code = ws::kCloseNormal;
      if (const auto* close = msg.error().payload<ws::CloseError>()) {
        // Code 1006 only describes a lost connection and may not appear in a close frame, so it is
        // reported as 1000, as are errors without a close code. A server that closes with 1001 is
        // passed on as 1001.
        if (close->code != ws::kCloseAbnormal) code = close->code;
      }
      relayEnvelope closed;
      closed.Kind = std::string(kind::kWSClose);
      closed.StreamID = id;
      closed.CloseCode = code;
      (void)sendEnvelope(closed);
      break;
    }
    relayEnvelope out;
    out.Kind = std::string(kind::kWSMessage);
    out.StreamID = id;
    if (msg->type == ws::MessageType::kBinary) {
      out.Binary = true;
      out.BodyChunkB64 = base::Base64Encode(msg->data);
    } else {
      out.Text = std::move(msg->data);
    }
    // If the relay cannot be reached there is nobody to read for, so the local socket is given up
    // below.
    if (!sendEnvelope(out).ok()) break;
  }
  removeWSStream(id, stream);
  std::lock_guard lock(stream->mu);
  stream->conn->Abort();
}

void relayRuntime::handleWSMessage(const relayEnvelope& env) {
  std::shared_ptr<relayWSStream> stream;
  {
    std::lock_guard lock(streamMu);
    auto it = wsStreams.find(env.StreamID);
    if (it == wsStreams.end()) return;
    stream = it->second;
  }
  if (env.Binary) {
    auto bytes = base::Base64Decode(env.BodyChunkB64);
    if (!bytes) {
      (void)sendEnvelope(streamError(env.StreamID, "failed to decode websocket payload: " +
                                                       base64ErrorText(env.BodyChunkB64)));
      // A bad payload costs only this message; the local websocket stays open.
      return;
    }
    // Held during the write, so that a message and a close or abort from another thread do not
    // overlap on the local socket.
    std::lock_guard lock(stream->mu);
    (void)stream->conn->Write(ctx, ws::MessageType::kBinary, *bytes);
    return;
  }
  std::lock_guard lock(stream->mu);
  (void)stream->conn->Write(ctx, ws::MessageType::kText, env.Text);
}

void relayRuntime::handleWSClose(const relayEnvelope& env) {
  std::shared_ptr<relayWSStream> stream;
  {
    std::lock_guard lock(streamMu);
    auto it = wsStreams.find(env.StreamID);
    if (it == wsStreams.end()) return;
    stream = it->second;
  }
  std::lock_guard lock(stream->mu);
  // 1005 is sent as a close frame without payload.
  int code = env.CloseCode == ws::kCloseNoStatus ? 0 : static_cast<int>(env.CloseCode);
  (void)stream->conn->Close(code, "", std::chrono::seconds(2));
  // The entry in wsStreams is left to the reader, whose Read fails after this and which then
  // removes the stream itself.
  stream->conn->Abort();
}

void relayRuntime::handleStreamError(const relayEnvelope& env) {
  std::shared_ptr<relayHTTPStream> http_stream;
  std::shared_ptr<relayWSStream> ws_stream;
  {
    std::lock_guard lock(streamMu);
    // The envelope does not say which sort of stream failed, so both maps are searched. The
    // streams are ended after the lock is released.
    if (auto it = httpStreams.find(env.StreamID); it != httpStreams.end()) http_stream = it->second;
    if (auto it = wsStreams.find(env.StreamID); it != wsStreams.end()) ws_stream = it->second;
  }
  if (http_stream) {
    http_stream->cancel();
    http_stream->bodyWriter->CloseWrite(Error(env.Message));
  }
  if (ws_stream) {
    std::lock_guard lock(ws_stream->mu);
    ws_stream->conn->Abort();
  }
}

}  // namespace tamso::hotreload
