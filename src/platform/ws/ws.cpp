#include "platform/ws/ws.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <thread>

#include "base/chan.h"
#include "base/encoding.h"
#include "base/gotext.h"
#include "base/url.h"

namespace tamso::platform::ws {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using error_code = boost::system::error_code;
using tcp = net::ip::tcp;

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

// What the connection dials: the target itself, and the proxy when one
// carries it.
struct Target {
  bool tls = false;
  std::string host;         // without brackets
  std::string port;         // explicit or the scheme's default
  std::string host_header;  // host[:port] as written
  std::string resource;     // path and query, at least "/"
  std::string redacted;
};

struct Proxy {
  std::string host;
  std::string port;
  std::string authorization;  // "Basic ..." when the proxy address has credentials
  std::string redacted;
};

Result<Target> ParseTarget(std::string_view text) {
  auto parsed = base::url::Parse(text);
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

bool IsIPLiteral(const std::string& host) {
  error_code ec;
  net::ip::make_address(host, ec);
  return !ec;
}

// The authority of a CONNECT request.
std::string Authority(const std::string& host, const std::string& port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

bool IsEndOfStream(const error_code& ec) {
  return ec == net::error::eof || ec == net::ssl::error::stream_truncated ||
         ec == net::error::connection_reset || ec == bhttp::error::end_of_stream;
}

bool IsLocalAbort(const error_code& ec) {
  return ec == net::error::operation_aborted || ec == net::error::bad_descriptor;
}

}  // namespace

std::string CloseError::Text() const {
  std::string out = "websocket: close " + std::to_string(code);
  if (std::string name = CloseCodeName(code); !name.empty()) out += " (" + name + ")";
  if (!reason.empty()) out += ": " + reason;
  return out;
}

std::string HandshakeError::Text() const {
  std::string out = "websocket: bad handshake (HTTP " + std::to_string(status);
  if (std::string reason = http::StatusText(status); !reason.empty()) out += " " + reason;
  return out + ")";
}

// The state of one operation, handed from the connection's thread to the
// caller that waits for it.
struct Conn::Op {
  base::Event done;
  error_code ec;
  std::optional<base::Error> error;
  Message message;
};

struct Conn::Callbacks {
  std::mutex mu;
  std::function<void(std::string_view)> on_pong;
  std::function<void(std::string_view)> on_ping;
};

namespace {

// The websocket stream of one connection and the operations on it. Every
// member function runs on the connection's thread.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual void Read(std::shared_ptr<Conn::Op> op) = 0;
  virtual void Write(MessageType type, std::shared_ptr<Conn::Op> op) = 0;
  virtual void Ping(std::shared_ptr<Conn::Op> op) = 0;
  virtual void Close(int code, std::shared_ptr<Conn::Op> op) = 0;
  // Closes the socket; pending operations complete with an error.
  virtual void Shutdown() = 0;
};

}  // namespace

class Conn::Impl {
 public:
  Impl() : work_(net::make_work_guard(io_)) {
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Impl() { Stop(); }

  void Stop() {
    work_.reset();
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

  net::io_context io_{1};
  net::executor_work_guard<net::io_context::executor_type> work_;
  std::thread thread_;
  std::unique_ptr<Stream> stream_;
  std::function<void()> cancel_dial_;
};

namespace {

template <class WS>
class BasicStream : public Stream {
 public:
  static constexpr bool kTLS = !std::is_same_v<WS, websocket::stream<beast::tcp_stream>>;

  BasicStream(net::io_context& io, std::shared_ptr<net::ssl::context> ssl)
      : ssl_(std::move(ssl)), resolver_(io), ws_(MakeWS(io, ssl_.get())), close_timer_(io) {}

  // ----- dial -----

  void Dial(Target target, std::optional<Proxy> proxy, DialOptions opts,
            std::shared_ptr<Conn::Callbacks> callbacks, std::shared_ptr<Conn::Op> op) {
    target_ = std::move(target);
    proxy_ = std::move(proxy);
    opts_ = std::move(opts);
    callbacks_ = std::move(callbacks);
    dial_op_ = std::move(op);
    const std::string& host = proxy_ ? proxy_->host : target_.host;
    const std::string& port = proxy_ ? proxy_->port : target_.port;
    resolver_.async_resolve(host, port, [this](error_code ec, tcp::resolver::results_type r) {
      if (ec) return Fail(proxy_ ? "proxy lookup" : "lookup", ec);
      beast::get_lowest_layer(ws_).async_connect(r, [this](error_code ec, const tcp::endpoint&) {
        // Small frames (a request's start, its end) go out at once.
        if (!ec) {
          error_code ignored;
          beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
        }
        OnConnect(ec);
      });
    });
  }

  void CancelDial() {
    canceled_ = true;
    resolver_.cancel();
    beast::get_lowest_layer(ws_).close();
  }

  // ----- Stream -----

  void Read(std::shared_ptr<Conn::Op> op) override {
    auto buffer = std::make_shared<beast::flat_buffer>();
    ws_.async_read(*buffer, [this, buffer, op](error_code ec, size_t) {
      if (ec) {
        close_timer_.cancel();
        op->error = ReadError(ec);
      } else {
        op->message.type = ws_.got_text() ? MessageType::kText : MessageType::kBinary;
        op->message.data = beast::buffers_to_string(buffer->data());
      }
      op->done.Fire();
    });
  }

  void Write(MessageType type, std::shared_ptr<Conn::Op> op) override {
    ws_.text(type == MessageType::kText);
    ws_.async_write(net::buffer(op->message.data), [op](error_code ec, size_t) {
      if (ec) op->error = WriteError(ec);
      op->done.Fire();
    });
  }

  void Ping(std::shared_ptr<Conn::Op> op) override {
    ws_.async_ping(websocket::ping_data(op->message.data.c_str(), op->message.data.size()),
                   [op](error_code ec) {
                     if (ec) op->error = WriteError(ec);
                     op->done.Fire();
                   });
  }

  void Close(int code, std::shared_ptr<Conn::Op> op) override {
    websocket::close_reason reason;
    reason.code = static_cast<std::uint16_t>(code);
    reason.reason = op->message.data;
    ws_.async_close(reason, [op](error_code ec) {
      if (ec && !IsEndOfStream(ec) && ec != websocket::error::closed) op->error = WriteError(ec);
      op->done.Fire();
    });
  }

  void Shutdown() override {
    resolver_.cancel();
    beast::get_lowest_layer(ws_).close();
  }

 private:
  static WS MakeWS(net::io_context& io, net::ssl::context* ssl) {
    if constexpr (kTLS) {
      return WS(io, *ssl);
    } else {
      return WS(io);
    }
  }

  void OnConnect(error_code ec) {
    if (ec) return Fail(proxy_ ? "connect to proxy" : "connect", ec);
    if (proxy_) return Tunnel();
    StartTLS();
  }

  // Asks the proxy for a tunnel to the target (HTTP CONNECT).
  void Tunnel() {
    auto req = std::make_shared<bhttp::request<bhttp::empty_body>>();
    std::string authority = Authority(target_.host, target_.port);
    req->method(bhttp::verb::connect);
    req->target(authority);
    req->version(11);
    req->set(bhttp::field::host, authority);
    if (!proxy_->authorization.empty())
      req->set(bhttp::field::proxy_authorization, proxy_->authorization);
    bhttp::async_write(beast::get_lowest_layer(ws_), *req, [this, req](error_code ec, size_t) {
      if (ec) return Fail("proxy request", ec);
      proxy_parser_.emplace();
      // A successful answer to CONNECT has no body, whatever its fields say.
      proxy_parser_->skip(true);
      bhttp::async_read(beast::get_lowest_layer(ws_), proxy_buffer_, *proxy_parser_,
                        [this](error_code ec, size_t) { OnTunnel(ec); });
    });
  }

  void OnTunnel(error_code ec) {
    if (ec) return Fail("proxy answer", ec);
    const auto& res = proxy_parser_->get();
    int status = res.result_int();
    if (status < 200 || status > 299) {
      std::string reason(res.reason());
      return Fail("proxy refused the tunnel: " + std::to_string(status) +
                  (reason.empty() ? "" : " " + reason));
    }
    if (proxy_buffer_.size() != 0) return Fail("proxy sent data before the tunnel was used");
    StartTLS();
  }

  void StartTLS() {
    if constexpr (kTLS) {
      if (canceled_) return Fail("tls", net::error::operation_aborted);
      SSL* ssl = ws_.next_layer().native_handle();
      bool ip = IsIPLiteral(target_.host);
      if (!ip && !SSL_set_tlsext_host_name(ssl, target_.host.c_str()))
        return Fail("tls: cannot set the server name");
      if (ip ? !X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target_.host.c_str())
             : !SSL_set1_host(ssl, target_.host.c_str())) {
        return Fail("tls: cannot set the expected host name");
      }
      ws_.next_layer().async_handshake(net::ssl::stream_base::client, [this](error_code ec) {
        if (ec) return Fail("tls handshake", ec);
        Upgrade();
      });
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    if (canceled_) return Fail("upgrade", net::error::operation_aborted);
    ws_.set_option(
        websocket::stream_base::decorator([headers = opts_.headers](websocket::request_type& req) {
          for (const auto& [name, value] : headers.fields())
            req.set(name, value);
        }));
    ws_.read_message_max(opts_.read_limit);
    ws_.async_handshake(response_, target_.host_header, target_.resource,
                        [this](error_code ec) { OnUpgrade(ec); });
  }

  void OnUpgrade(error_code ec) {
    if (ec) {
      if (ec == websocket::error::upgrade_declined) {
        dial_op_->error = base::Error::Of(HandshakeError{static_cast<int>(response_.result_int())});
        return Done();
      }
      return Fail("upgrade", ec);
    }
    ws_.control_callback(
        [this, callbacks = callbacks_](websocket::frame_type kind, beast::string_view payload) {
          if (kind == websocket::frame_type::close) OnPeerClose();
          std::function<void(std::string_view)> fn;
          {
            std::lock_guard lock(callbacks->mu);
            if (kind == websocket::frame_type::pong) fn = callbacks->on_pong;
            if (kind == websocket::frame_type::ping) fn = callbacks->on_ping;
          }
          if (fn) fn(std::string_view(payload.data(), payload.size()));
        });
    Done();
  }

  // The read that met the peer's close frame answers it and then waits for
  // the peer to end the connection; a peer that keeps it open has it closed
  // after the limit, and the read ends with the peer's code.
  void OnPeerClose() {
    close_received_ = true;
    close_timer_.expires_after(opts_.close_timeout);
    close_timer_.async_wait([this](error_code ec) {
      if (!ec) beast::get_lowest_layer(ws_).close();
    });
  }

  void Fail(const std::string& what, error_code ec) {
    if (canceled_ && IsLocalAbort(ec)) return Fail(what + ": canceled");
    Fail(what + ": " + ec.message());
  }
  void Fail(const std::string& what) {
    dial_op_->error = base::Error("dial " + target_.redacted + ": " + what);
    Done();
  }
  void Done() {
    auto op = std::move(dial_op_);
    op->done.Fire();
  }

  base::Error ReadError(const error_code& ec) {
    // After the peer's close frame, a closing handshake cut short by its
    // limit still ends with the peer's code.
    if (ec == websocket::error::closed || close_received_) {
      const websocket::close_reason& r = ws_.reason();
      int code = r.code == websocket::close_code::none ? kCloseNoStatus : r.code;
      return base::Error::Of(CloseError{code, std::string(r.reason.data(), r.reason.size())});
    }
    if (IsEndOfStream(ec)) return base::Error::Of(CloseError{kCloseAbnormal, "unexpected EOF"});
    if (IsLocalAbort(ec)) return base::Error("use of closed network connection");
    if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow)
      return base::Error("websocket: read limit exceeded");
    return base::Error("read: " + ec.message());
  }

  static base::Error WriteError(const error_code& ec) {
    if (ec == websocket::error::closed) return base::Error("websocket: close sent");
    if (IsLocalAbort(ec)) return base::Error("use of closed network connection");
    return base::Error("write: " + ec.message());
  }

  std::shared_ptr<net::ssl::context> ssl_;
  tcp::resolver resolver_;
  WS ws_;
  Target target_;
  std::optional<Proxy> proxy_;
  DialOptions opts_;
  std::shared_ptr<Conn::Callbacks> callbacks_;
  std::shared_ptr<Conn::Op> dial_op_;
  net::steady_timer close_timer_;
  bool canceled_ = false;
  bool close_received_ = false;
  beast::flat_buffer proxy_buffer_;
  std::optional<bhttp::response_parser<bhttp::empty_body>> proxy_parser_;
  websocket::response_type response_;
};

using PlainWS = websocket::stream<beast::tcp_stream>;
using SecureWS = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

Result<std::shared_ptr<net::ssl::context>> MakeTLSContext(const DialOptions& opts) {
  auto ctx = std::make_shared<net::ssl::context>(net::ssl::context::tls_client);
  error_code ec;
  if (opts.ca_file.empty()) {
    ctx->set_default_verify_paths(ec);
  } else {
    ctx->load_verify_file(opts.ca_file, ec);
  }
  if (ec) return base::Error("cannot load the trusted certificates: " + ec.message());
  ctx->set_verify_mode(net::ssl::verify_peer);
  return ctx;
}

}  // namespace

Conn::Conn() : callbacks_(std::make_shared<Callbacks>()) {}

Conn::~Conn() {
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
  base::Duration timeout = opts.handshake_timeout;
  if (target.tls) {
    auto tls = MakeTLSContext(opts);
    if (!tls.ok()) return base::Error::Wrap("dial " + target.redacted, tls.error());
    auto stream = std::make_unique<BasicStream<SecureWS>>(impl.io_, *tls);
    auto* s = stream.get();
    impl.stream_ = std::move(stream);
    impl.cancel_dial_ = [s] { s->CancelDial(); };
    impl.Post([s, target, proxy, opts = std::move(opts), cb = conn->callbacks_, op]() mutable {
      s->Dial(std::move(target), std::move(proxy), std::move(opts), std::move(cb), op);
    });
  } else {
    auto stream = std::make_unique<BasicStream<PlainWS>>(impl.io_, nullptr);
    auto* s = stream.get();
    impl.stream_ = std::move(stream);
    impl.cancel_dial_ = [s] { s->CancelDial(); };
    impl.Post([s, target, proxy, opts = std::move(opts), cb = conn->callbacks_, op]() mutable {
      s->Dial(std::move(target), std::move(proxy), std::move(opts), std::move(cb), op);
    });
  }

  bool finished =
      timeout > base::Duration::zero() ? op->done.Wait(ctx, timeout) : op->done.Wait(ctx);
  if (!finished) {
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
  if (!pending_read_) {
    pending_read_ = std::make_shared<Op>();
    impl_->Post([s = impl_->stream_.get(), op = pending_read_] { s->Read(op); });
  }
  if (!pending_read_->done.Wait(ctx)) return *ctx.Err();
  std::shared_ptr<Op> op = std::move(pending_read_);
  if (op->error) {
    read_error_ = op->error;
    return *op->error;
  }
  return std::move(op->message);
}

Status Conn::Await(const base::Context& ctx, const std::shared_ptr<Op>& op) {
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
  auto op = std::make_shared<Op>();
  op->message.data = std::string(data);
  impl_->Post([s = impl_->stream_.get(), type, op] { s->Write(type, op); });
  return Await(ctx, op);
}

Status Conn::Ping(const base::Context& ctx, std::string_view payload) {
  if (payload.size() > 125) return base::Error("websocket: ping payload longer than 125 bytes");
  std::lock_guard lock(write_mu_);
  auto op = std::make_shared<Op>();
  op->message.data = std::string(payload);
  impl_->Post([s = impl_->stream_.get(), op] { s->Ping(op); });
  return Await(ctx, op);
}

Status Conn::Close(int code, std::string_view reason, base::Duration wait) {
  if (reason.size() > 123) return base::Error("websocket: close reason longer than 123 bytes");
  std::lock_guard lock(write_mu_);
  auto op = std::make_shared<Op>();
  op->message.data = std::string(reason);
  impl_->Post([s = impl_->stream_.get(), code, op] { s->Close(code, op); });
  bool finished = op->done.Wait(base::Background(), wait);
  Abort();
  if (!finished) {
    // No answer in time: the frame most likely went out.
    op->done.Wait(base::Background());
    return base::Ok();
  }
  if (op->error) return *op->error;
  return base::Ok();
}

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

}  // namespace tamso::platform::ws
