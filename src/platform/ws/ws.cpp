/*
 * Gives callers blocking calls over a stream that works on one thread per connection. A call makes
 * an Op, posts it to that thread and waits for its event; both sides share the Op, so it lives
 * until the last of them lets go. Dial turns the addresses into a target and perhaps a proxy, then
 * builds the stream and starts it. Writes, pings and closes take write_mu_ and first wait for the
 * latest background batch, while reads have a lock and a pending Op of their own, so neither
 * direction holds up the other.
 */
#include "platform/ws/ws.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

#include "base/chan.h"
#include "base/encoding.h"
#include "base/gotext.h"
#include "base/thread_name.h"
#include "base/url.h"
#include "platform/ws/ws_stream.h"

namespace tamso::platform::ws {

namespace net = boost::asio;
using internal::Proxy;
using internal::Stream;
using internal::Target;

namespace {

std::string CloseCodeName(int code) {
  switch (code) {
    case 1000:
      return "normal";
    case 1001:
      return "going away";
    case 1002:
      return "protocol error";
    case 1003:
      return "unsupported data";
    case 1005:
      return "no status";
    case 1006:
      return "abnormal closure";
    case 1007:
      return "invalid payload data";
    case 1008:
      return "policy violation";
    case 1009:
      return "message too big";
    case 1010:
      return "mandatory extension missing";
    case 1011:
      return "internal server error";
    case 1012:
      return "service restart";
    case 1013:
      return "try again later";
    case 1015:
      return "TLS handshake error";
    default:
      return "";
  }
}

Result<Target> ParseTarget(std::string_view text) {
  auto parsed = base::url::Parse(text);
  // The parser's own error is left out, so that nothing it might quote from the address reaches
  // the caller.
  if (!parsed.ok()) return base::Error("invalid WebSocket address");
  const base::url::URL& u = *parsed;
  Target t;
  t.redacted = u.Redacted();
  if (u.scheme == "ws") {
    t.tls = false;
  } else if (u.scheme == "wss") {
    t.tls = true;
  } else {
    return base::Error("unsupported WebSocket scheme " + base::Quote(u.scheme));
  }
  t.host = u.Hostname();
  if (t.host.empty()) return base::Error("WebSocket address without host: " + t.redacted);
  t.port = u.Port().empty() ? (t.tls ? "443" : "80") : u.Port();
  t.host_header = u.host;
  // The resource as written: everything after the authority up to the
  // fragment.
  std::string_view rest = text.substr(text.find("://") + 3);
  size_t end_of_authority = rest.find_first_of("/?#");
  rest = end_of_authority == std::string_view::npos ? std::string_view()
                                                    : rest.substr(end_of_authority);
  rest = rest.substr(0, rest.find('#'));
  t.resource = std::string(rest);
  if (t.resource.empty() || t.resource[0] != '/') t.resource.insert(0, "/");
  return t;
}

Result<Proxy> ParseProxy(const std::string& text) {
  auto parsed = base::url::Parse(text);
  if (!parsed.ok() || parsed->Hostname().empty()) return base::Error("invalid proxy address");
  const base::url::URL& u = *parsed;
  Proxy p;
  p.redacted = u.Redacted();
  if (u.scheme != "http") {
    return base::Error("unsupported proxy scheme " + base::Quote(u.scheme));
  }
  p.host = u.Hostname();
  p.port = u.Port().empty() ? "80" : u.Port();
  if (u.has_userinfo) {
    std::string user = u.userinfo, password;
    // Only the first colon separates, so "ann:a:b" gives the user "ann" and the password "a:b".
    // Decoding comes after the split, or an escaped colon (%3A) in the user name would be taken
    // for the separator.
    if (auto colon = user.find(':'); colon != std::string::npos) {
      password = user.substr(colon + 1);
      user.erase(colon);
    }
    auto du = base::url::PathUnescape(user);
    auto dp = base::url::PathUnescape(password);
    if (!du.ok() || !dp.ok()) return base::Error("invalid proxy credentials");
    p.authorization = "Basic " + base::Base64Encode(*du + ":" + *dp);
  }
  return p;
}

}  // namespace

std::string CloseError::Text() const {
  std::string out = "websocket: close " + std::to_string(code);
  // A code without a name shows as its number alone, so 4000 with the reason "bye" reads
  // "websocket: close 4000: bye".
  if (std::string name = CloseCodeName(code); !name.empty()) out += " (" + name + ")";
  if (!reason.empty()) out += ": " + reason;
  return out;
}

std::string HandshakeError::Text() const {
  std::string out = "websocket: bad handshake (HTTP " + std::to_string(status);
  if (std::string reason = http::StatusText(status); !reason.empty()) out += " " + reason;
  return out + ")";
}

class Conn::Impl {
 public:
  // The guard keeps io_.run() from returning while nothing is posted. The thread starts in the
  // constructor's body, when the members declared below are already built.
  Impl() : work_(net::make_work_guard(io_)) {
    thread_ = std::thread([this] {
      base::NameThisThread("ws-io");
      io_.run();
    });
  }
  ~Impl() { Stop(); }

  // Runs twice when a Conn is destroyed, from ~Conn and again from ~Impl; the second pass finds
  // the thread joined and the stream gone.
  void Stop() {
    work_.reset();
    // run() returns without working off what is still queued, so an Op that someone waits for
    // might never be done. This is why no call may be in progress at destruction.
    io_.stop();
    if (thread_.joinable()) thread_.join();
    // The stream goes only after the thread, so that no handler runs on a
    // destroyed stream.
    stream_.reset();
  }

  template <class Fn>
  void Post(Fn fn) {
    net::post(io_, std::move(fn));
  }

  // Batches of StartWriteAll go out one after another, each as soon as the
  // one before it is done; after a failure the rest fail with its error.
  void QueueBatch(MessageType type, std::shared_ptr<Conn::Op> op) {
    batches_.emplace_back(type, std::move(op));
    if (!batch_running_) NextBatch();
  }

  void NextBatch() {
    if (batches_.empty()) {
      batch_running_ = false;
      return;
    }
    batch_running_ = true;
    // Moved out before pop_front, which destroys the queue's element.
    auto [type, op] = std::move(batches_.front());
    batches_.pop_front();
    // batch_failed_ is never cleared: after one failed batch, those queued and those started later
    // fail here without reaching the stream.
    if (batch_failed_) {
      op->error = batch_failed_;
      op->done.Fire();
      return NextBatch();
    }
    // A plain pointer, because the Op owns this function: a shared_ptr to itself would keep it
    // alive for good.
    op->then = [this, raw = op.get()] {
      if (raw->error) batch_failed_ = raw->error;
      NextBatch();
    };
    if (op->sealed) return stream_->WriteFrames(std::move(op));
    stream_->WriteBatch(type, std::move(op));
  }

  net::io_context io_{1};
  net::executor_work_guard<net::io_context::executor_type> work_;
  std::thread thread_;
  std::unique_ptr<Stream> stream_;
  // The connection's thread only.
  std::deque<std::pair<MessageType, std::shared_ptr<Conn::Op>>> batches_;
  // Stays true from the start of one batch until NextBatch finds the queue empty, so that
  // QueueBatch never starts a second batch beside a running one.
  bool batch_running_ = false;
  std::optional<base::Error> batch_failed_;
  std::function<void()> cancel_dial_;
};

// The stream gets a share of this object in Dial, so callbacks set after the dial still reach it.
Conn::Conn() : callbacks_(std::make_shared<Callbacks>()) {}

Conn::~Conn() {
  // impl_ is declared first and so destroyed last; without this call the thread would still run
  // while the other members go.
  if (impl_) impl_->Stop();
}

Result<std::unique_ptr<Conn>> Conn::Dial(const base::Context& ctx, std::string_view url,
                                         DialOptions opts) {
  Target target = TAMSO_TRY(ParseTarget(url));
  std::optional<Proxy> proxy;
  if (auto proxy_url = http::ProxyForURL(url)) {
    auto parsed = ParseProxy(*proxy_url);
    if (!parsed.ok()) return base::Error::Wrap("dial " + target.redacted, parsed.error());
    proxy = std::move(parsed).value();
  }
  if (auto err = ctx.Err()) return base::Error::Wrap("dial " + target.redacted, *err);

  std::unique_ptr<Conn> conn(new Conn());
  conn->redacted_url_ = target.redacted;
  conn->proxy_ = proxy ? proxy->redacted : "";
  conn->impl_ = std::make_unique<Impl>();
  Impl& impl = *conn->impl_;
  auto op = std::make_shared<Op>();
  // Copied now, since opts is moved into the posted dial below.
  base::Duration timeout = opts.handshake_timeout;
  std::unique_ptr<Stream> stream;
  if (target.tls) {
    auto tls = internal::NewTLSStream(impl.io_, opts);
    if (!tls.ok()) return base::Error::Wrap("dial " + target.redacted, tls.error());
    stream = std::move(tls).value();
  } else {
    stream = internal::NewPlainStream(impl.io_);
  }
  Stream* s = stream.get();
  impl.stream_ = std::move(stream);
  impl.cancel_dial_ = [s] { s->CancelDial(); };
  impl.Post([s, target, proxy, opts = std::move(opts), cb = conn->callbacks_, op]() mutable {
    s->Dial(std::move(target), std::move(proxy), std::move(opts), std::move(cb), op);
  });

  // A timeout of zero or less sets no limit, and only the context can then end the wait.
  bool finished =
      timeout > base::Duration::zero() ? op->done.Wait(ctx, timeout) : op->done.Wait(ctx);
  if (!finished) {
    // The wait ended through the context or the time limit. The dial is canceled on the
    // connection's thread and waited for, so that it is over before conn is destroyed; even if it
    // succeeded in the meantime, the caller gets an error.
    impl.Post(impl.cancel_dial_);
    op->done.Wait(base::Background());
    if (auto err = ctx.Err()) return base::Error::Wrap("dial " + conn->redacted_url_, *err);
    return base::Error("dial " + conn->redacted_url_ + ": handshake timed out after " +
                       base::FormatDuration(timeout));
  }
  if (op->error) return *op->error;
  return conn;
}

Result<Message> Conn::Read(const base::Context& ctx) {
  std::lock_guard lock(read_mu_);
  if (read_error_) return *read_error_;
  // A Read whose context ended left its Op here. The next Read waits for that same Op instead of
  // posting a second one, so the message is not lost.
  if (!pending_read_) {
    pending_read_ = std::make_shared<Op>();
    impl_->Post([s = impl_->stream_.get(), op = pending_read_] { s->Read(op); });
  }
  if (!pending_read_->done.Wait(ctx)) return *ctx.Err();
  // The move empties pending_read_, which lets the next Read post a new operation.
  std::shared_ptr<Op> op = std::move(pending_read_);
  if (op->error) {
    read_error_ = op->error;
    return *op->error;
  }
  return std::move(op->message);
}

Status Conn::Await(const base::Context& ctx, const std::shared_ptr<Op>& op) {
  // After the abort it waits again, this time without the context, so on return the connection's
  // thread is done with the Op. The context's error is returned even if the write got out just
  // before.
  if (!op->done.Wait(ctx)) {
    Abort();
    op->done.Wait(base::Background());
    return *ctx.Err();
  }
  if (op->error) return *op->error;
  return base::Ok();
}

Status Conn::Write(const base::Context& ctx, MessageType type, std::string_view data) {
  std::lock_guard lock(write_mu_);
  // Write posts straight to the stream and not through the batch queue, so a batch still running
  // there must finish first.
  AwaitInFlight();
  auto op = std::make_shared<Op>();
  op->message.data = std::string(data);
  impl_->Post([s = impl_->stream_.get(), type, op] { s->Write(type, op); });
  return Await(ctx, op);
}

Status Conn::WriteAll(const base::Context& ctx, MessageType type, std::vector<std::string> messages,
                      size_t* sent) {
  std::lock_guard lock(write_mu_);
  AwaitInFlight();
  auto op = std::make_shared<Op>();
  op->batch = std::move(messages);
  impl_->Post([s = impl_->stream_.get(), type, op] { s->WriteBatch(type, op); });
  Status st = Await(ctx, op);
  // Await returns only once the Op is done, also after a failure or an abort, so the count no
  // longer changes.
  if (sent) *sent = op->batch_sent;
  return st;
}

Conn::PendingWrite Conn::StartWriteAll(MessageType type, std::vector<std::string> messages) {
  return StartBatch(type, std::move(messages), false);
}

Conn::PendingWrite Conn::StartWriteFrames(std::vector<std::string> frames) {
  // The type is not used: each sealed frame carries its own opcode.
  return StartBatch(MessageType::kText, std::move(frames), true);
}

Conn::PendingWrite Conn::StartBatch(MessageType type, std::vector<std::string> messages,
                                    bool sealed) {
  // The lock covers both the post and in_flight_, so that in_flight_ is the batch queued last even
  // when several threads start batches.
  std::lock_guard lock(write_mu_);
  auto op = std::make_shared<Op>();
  op->batch = std::move(messages);
  op->sealed = sealed;
  impl_->Post([impl = impl_.get(), type, op] { impl->QueueBatch(type, op); });
  in_flight_ = op;
  PendingWrite pending;
  pending.conn_ = this;
  pending.op_ = std::move(op);
  return pending;
}

Status Conn::PendingWrite::Wait(const base::Context& ctx) {
  if (!op_) return base::Ok();
  // Uses the connection through a plain pointer, so the Conn must outlive this call.
  return conn_->Await(ctx, op_);
}

bool Conn::PendingWrite::Done() const {
  return !op_ || op_->done.Fired();
}

std::vector<std::string> Conn::PendingWrite::TakeMessages() {
  if (!op_) return {};
  // Before the Op is done the connection's thread may still be sending from these strings. A
  // second call returns an empty vector.
  return std::move(op_->batch);
}

// Batches finish in the order they were queued, so waiting for the latest covers the earlier ones.
// Its error is not reported here; it stays in the Op for PendingWrite::Wait.
void Conn::AwaitInFlight() {
  if (!in_flight_) return;
  in_flight_->done.Wait(base::Background());
  in_flight_.reset();
}

Status Conn::Ping(const base::Context& ctx, std::string_view payload) {
  if (payload.size() > 125) return base::Error("websocket: ping payload longer than 125 bytes");
  std::lock_guard lock(write_mu_);
  AwaitInFlight();
  auto op = std::make_shared<Op>();
  op->message.data = std::string(payload);
  impl_->Post([s = impl_->stream_.get(), op] { s->Ping(op); });
  return Await(ctx, op);
}

Status Conn::Close(int code, std::string_view reason, base::Duration wait) {
  // A control frame carries at most 125 bytes, and the close code takes 2 of them: 125 - 2 = 123.
  if (reason.size() > 123) return base::Error("websocket: close reason longer than 123 bytes");
  std::lock_guard lock(write_mu_);
  AwaitInFlight();
  auto op = std::make_shared<Op>();
  op->message.data = std::string(reason);
  impl_->Post([s = impl_->stream_.get(), code, op] { s->Close(code, op); });
  bool finished = op->done.Wait(base::Background(), wait);
  // Closes the socket whether or not the peer answered. It also makes an unfinished close
  // complete, so the wait below ends; an error from that point may come from this abort and is not
  // returned.
  Abort();
  if (!finished) {
    // No answer in time: the frame most likely went out.
    op->done.Wait(base::Background());
    return base::Ok();
  }
  if (op->error) return *op->error;
  return base::Ok();
}

// Takes no lock, so Await and Close can call it with write_mu_ held, and another thread can end a
// write that is stuck.
void Conn::Abort() {
  impl_->Post([s = impl_->stream_.get()] { s->Shutdown(); });
}

void Conn::OnPong(std::function<void(std::string_view)> fn) {
  std::lock_guard lock(callbacks_->mu);
  callbacks_->on_pong = std::move(fn);
}

void Conn::OnPing(std::function<void(std::string_view)> fn) {
  std::lock_guard lock(callbacks_->mu);
  callbacks_->on_ping = std::move(fn);
}

void Conn::OnMessage(std::function<bool(const Message&)> fn) {
  // An empty function is stored as a null pointer and so removes the callback. Sharing it lets a
  // holder of the pointer finish a call while a new callback takes its place.
  auto shared =
      fn ? std::make_shared<const std::function<bool(const Message&)>>(std::move(fn)) : nullptr;
  std::lock_guard lock(callbacks_->mu);
  callbacks_->on_message = std::move(shared);
}

}  // namespace tamso::platform::ws
