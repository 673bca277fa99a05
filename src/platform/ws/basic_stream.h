// Private to platform/ws: the websocket stream over Beast, as a template of
// its transport. Each transport's members are instantiated in a few sources
// (see the end of this file); scripts/check-includes fails any file outside
// platform/ws that includes this header.
#pragma once

// Beast's compiled code, its masking among it, comes from tamso_beast.
#ifndef BOOST_BEAST_SEPARATE_COMPILATION
#error "link tamso_beast, which compiles Beast once for every program that includes it"
#endif

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ws/ws_stream.h"

namespace tamso::platform::ws::internal {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using error_code = boost::system::error_code;
using tcp = net::ip::tcp;

// The masking buffer of outgoing messages.
inline constexpr size_t kWriteBufferBytes = 64 * 1024;

// A proxy's tunnel (HTTP CONNECT) over a connected stream. It does not depend
// on the websocket transport, so it compiles once (proxy_tunnel.cpp) for both.
class ProxyTunnel {
 public:
  // What failed: empty when the tunnel is up; with an error of the
  // connection, or on its own when the proxy refused.
  struct Outcome {
    std::string failure;
    error_code ec;
  };

  void Start(beast::tcp_stream& stream, const std::string& authority,
             const std::string& authorization, std::function<void(Outcome)> done);

 private:
  void OnAnswer(error_code ec);

  std::function<void(Outcome)> done_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::response_parser<bhttp::empty_body>> parser_;
};

inline bool IsIPLiteral(const std::string& host) {
  error_code ec;
  net::ip::make_address(host, ec);
  return !ec;
}

// The authority of a CONNECT request.
inline std::string Authority(const std::string& host, const std::string& port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

inline bool IsEndOfStream(const error_code& ec) {
  return ec == net::error::eof || ec == net::ssl::error::stream_truncated ||
         ec == net::error::connection_reset || ec == bhttp::error::end_of_stream;
}

inline bool IsLocalAbort(const error_code& ec) {
  return ec == net::error::operation_aborted || ec == net::error::bad_descriptor;
}

// The layer under the websocket stream: frames the caller sealed itself go
// out through it between Beast's own writes, never inside one of them. Beast
// writes a control frame it answers on its own (pong, close) in one write of
// one buffer, so a write of Beast's that went out whole ends a frame; one
// that went out in part is carried on by Beast at once, and the sealed frames
// wait until the rest is out. A write of Beast's that comes while a sealed
// frame goes out waits for that frame, and the batch's next frame waits for
// it. The connection's own writes through Beast
// (messages, pings, closes) never overlap sealed frames, since it carries
// out its writes one after another: only Beast's answers can meet them.
template <class Next>
class FrameGate {
 public:
  using executor_type = typename Next::executor_type;
  using next_layer_type = Next;

  template <class... Args>
  explicit FrameGate(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return net::async_initiate<Token, void(error_code, size_t)>(
        [this](auto handler, const Buffers& buffers) {
          using Handler = decltype(handler);
          if (!sealed_writing_) return BeastWrite(buffers, std::move(handler));
          waiting_beast_ =
              std::make_unique<Waiting<Handler, Buffers>>(this, std::move(handler), buffers);
        },
        token, buffers);
  }

  // A close frame is on its way, either side's: no sealed frame may follow
  // it, as no write of Beast's does.
  void Closing() { closing_ = true; }

  // Writes `frames`, whole frames, in order, one write each; `done` gets the
  // outcome. The frames must outlive the write.
  void WriteSealed(const std::vector<std::string>& frames, std::function<void(error_code)> done) {
    sealed_buffers_.clear();
    for (const std::string& frame : frames)
      sealed_buffers_.emplace_back(frame.data(), frame.size());
    sealed_next_ = 0;
    sealed_done_ = std::move(done);
    if (closing_) return FailSealed();
    if (!beast_writing_ && !beast_partial_) StartSealed();
  }

 private:
  struct Pending {
    virtual ~Pending() = default;
    virtual void Start() = 0;
  };
  template <class Handler, class Buffers>
  struct Waiting : Pending {
    Waiting(FrameGate* gate, Handler handler, const Buffers& buffers)
        : gate(gate), handler(std::move(handler)), buffers(buffers) {}
    void Start() override { gate->BeastWrite(buffers, std::move(handler)); }
    FrameGate* gate;
    Handler handler;
    Buffers buffers;
  };

  template <class Buffers, class Handler>
  void BeastWrite(const Buffers& buffers, Handler handler) {
    beast_writing_ = true;
    const size_t size = net::buffer_size(buffers);
    next_.async_write_some(
        buffers, net::bind_executor(
                     net::get_associated_executor(handler, next_.get_executor()),
                     [this, size, handler = std::move(handler)](error_code ec, size_t n) mutable {
                       beast_writing_ = false;
                       beast_partial_ = !ec && n < size;
                       std::move(handler)(ec, n);
                       if (!beast_writing_ && !beast_partial_ && sealed_done_ && !sealed_writing_)
                         StartSealed();
                     }));
  }

  // Sealed frames that a close frame has overtaken fail as after a close,
  // as WriteFrames refuses them once the connection knows of it.
  void FailSealed() {
    net::post(next_.get_executor(), [done = std::exchange(sealed_done_, nullptr)] {
      done(net::error::operation_aborted);
    });
  }

  // Writes the batch's next frame. A write of Beast's that waited for it
  // goes out first, and BeastWrite resumes the batch once it is out.
  void StartSealed() {
    if (closing_) return FailSealed();
    if (sealed_next_ == sealed_buffers_.size()) {
      net::post(next_.get_executor(),
                [done = std::exchange(sealed_done_, nullptr)] { done(error_code()); });
      return;
    }
    sealed_writing_ = true;
    net::async_write(next_, sealed_buffers_[sealed_next_], [this](error_code ec, size_t) {
      sealed_writing_ = false;
      ++sealed_next_;
      if (ec || sealed_next_ == sealed_buffers_.size()) {
        auto done = std::exchange(sealed_done_, nullptr);
        if (auto waiting = std::move(waiting_beast_)) waiting->Start();
        return done(ec);
      }
      if (auto waiting = std::move(waiting_beast_)) return waiting->Start();
      StartSealed();
    });
  }

  Next next_;
  bool beast_writing_ = false;
  bool beast_partial_ = false;
  bool sealed_writing_ = false;
  bool closing_ = false;
  // Beast has one write going at a time, so at most one waits.
  std::unique_ptr<Pending> waiting_beast_;
  std::vector<net::const_buffer> sealed_buffers_;
  size_t sealed_next_ = 0;  // the next frame of sealed_buffers_ to write
  std::function<void(error_code)> sealed_done_;
};

template <class Next>
void teardown(beast::role_type role, FrameGate<Next>& gate, error_code& ec) {
  using websocket::teardown;
  teardown(role, gate.next_layer(), ec);
}

template <class Next, class Handler>
void async_teardown(beast::role_type role, FrameGate<Next>& gate, Handler&& handler) {
  using websocket::async_teardown;
  async_teardown(role, gate.next_layer(), std::forward<Handler>(handler));
}

using PlainWS = websocket::stream<FrameGate<beast::tcp_stream>>;
using SecureWS = websocket::stream<FrameGate<beast::ssl_stream<beast::tcp_stream>>>;

template <class WS>
class BasicStream : public Stream {
 public:
  static constexpr bool kTLS = std::is_same_v<WS, SecureWS>;

  BasicStream(net::io_context& io, std::shared_ptr<net::ssl::context> ssl)
      : ssl_(std::move(ssl)), resolver_(io), ws_(MakeWS(io, ssl_.get())), close_timer_(io) {}

  // ----- dial -----

  void Dial(Target target, std::optional<Proxy> proxy, DialOptions opts,
            std::shared_ptr<Conn::Callbacks> callbacks, std::shared_ptr<Conn::Op> op) override;
  void CancelDial() override;

  // ----- Stream -----

  // One read is pending at a time; its buffer is kept for the next.
  void Read(std::shared_ptr<Conn::Op> op) override;
  void Write(MessageType type, std::shared_ptr<Conn::Op> op) override;
  void WriteBatch(MessageType type, std::shared_ptr<Conn::Op> op) override;
  void WriteFrames(std::shared_ptr<Conn::Op> op) override;
  void Ping(std::shared_ptr<Conn::Op> op) override;
  void Close(int code, std::shared_ptr<Conn::Op> op) override;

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

  void OnConnect(error_code ec);
  void StartTLS();
  void Upgrade();
  void OnUpgrade(error_code ec);

  // The read that met the peer's close frame answers it and then waits for
  // the peer to end the connection; a peer that keeps it open has it closed
  // after the limit, and the read ends with the peer's code.
  void OnPeerClose() {
    close_received_ = true;
    ws_.next_layer().Closing();
    close_timer_.expires_after(opts_.close_timeout);
    close_timer_.async_wait([this](error_code ec) {
      if (!ec) beast::get_lowest_layer(ws_).close();
    });
  }

  void Fail(const std::string& what, error_code ec);
  void Fail(const std::string& what);
  void Done();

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

  static void BatchDone(const std::shared_ptr<Conn::Op>& op) {
    op->done.Fire();
    if (op->then) std::exchange(op->then, nullptr)();
  }

  bool Consumed(const Message& message) {
    std::shared_ptr<const std::function<bool(const Message&)>> fn;
    {
      std::lock_guard lock(callbacks_->mu);
      fn = callbacks_->on_message;
    }
    return fn && (*fn)(message);
  }

  // Write and WriteBatch complete through this one handler type, so that the
  // transport's whole write path is compiled once.
  struct WriteStep {
    BasicStream* stream;
    MessageType type;
    std::shared_ptr<Conn::Op> op;
    bool batch;

    void operator()(error_code ec, size_t) {
      if (ec) op->error = WriteError(ec);
      if (!batch) return op->done.Fire();
      if (ec) return BatchDone(op);
      ++op->batch_sent;
      stream->WriteBatch(type, std::move(op));
    }
  };

  static net::const_buffer OutBuffer(const std::string& data) {
    return net::const_buffer(data.data(), data.size());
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
  beast::flat_buffer read_buffer_;
  ProxyTunnel tunnel_;
  websocket::response_type response_;
};

// The dial: resolution, connection, the proxy's tunnel, TLS and the upgrade.

template <class WS>
void BasicStream<WS>::Dial(Target target, std::optional<Proxy> proxy, DialOptions opts,
                           std::shared_ptr<Conn::Callbacks> callbacks,
                           std::shared_ptr<Conn::Op> op) {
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

template <class WS>
void BasicStream<WS>::CancelDial() {
  canceled_ = true;
  resolver_.cancel();
  beast::get_lowest_layer(ws_).close();
}

template <class WS>
void BasicStream<WS>::OnConnect(error_code ec) {
  if (ec) return Fail(proxy_ ? "connect to proxy" : "connect", ec);
  if (!proxy_) return StartTLS();
  tunnel_.Start(beast::get_lowest_layer(ws_), Authority(target_.host, target_.port),
                proxy_->authorization, [this](ProxyTunnel::Outcome out) {
                  if (out.failure.empty()) return StartTLS();
                  Fail(out.failure, out.ec);
                });
}

template <class WS>
void BasicStream<WS>::StartTLS() {
  if constexpr (kTLS) {
    if (canceled_) return Fail("tls", net::error::operation_aborted);
    auto& tls = ws_.next_layer().next_layer();
    SSL* ssl = tls.native_handle();
    bool ip = IsIPLiteral(target_.host);
    if (!ip && !SSL_set_tlsext_host_name(ssl, target_.host.c_str()))
      return Fail("tls: cannot set the server name");
    if (ip ? !X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target_.host.c_str())
           : !SSL_set1_host(ssl, target_.host.c_str())) {
      return Fail("tls: cannot set the expected host name");
    }
    tls.async_handshake(net::ssl::stream_base::client, [this](error_code ec) {
      if (ec) return Fail("tls handshake", ec);
      Upgrade();
    });
  } else {
    Upgrade();
  }
}

template <class WS>
void BasicStream<WS>::Upgrade() {
  if (canceled_) return Fail("upgrade", net::error::operation_aborted);
  ws_.set_option(
      websocket::stream_base::decorator([headers = opts_.headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers.fields())
          req.set(name, value);
      }));
  ws_.read_message_max(opts_.read_limit);
  // A message goes out in writes of up to this size: the default 4 KiB
  // makes a relayed body piece a dozen small segments.
  ws_.write_buffer_bytes(kWriteBufferBytes);
  ws_.async_handshake(response_, target_.host_header, target_.resource,
                      [this](error_code ec) { OnUpgrade(ec); });
}

template <class WS>
void BasicStream<WS>::OnUpgrade(error_code ec) {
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

template <class WS>
void BasicStream<WS>::Fail(const std::string& what, error_code ec) {
  if (!ec) return Fail(what);
  if (canceled_ && IsLocalAbort(ec)) return Fail(what + ": canceled");
  Fail(what + ": " + ec.message());
}

template <class WS>
void BasicStream<WS>::Fail(const std::string& what) {
  dial_op_->error = base::Error("dial " + target_.redacted + ": " + what);
  Done();
}

template <class WS>
void BasicStream<WS>::Done() {
  auto op = std::move(dial_op_);
  op->done.Fire();
}

// ----- reads and writes -----

template <class WS>
void BasicStream<WS>::Read(std::shared_ptr<Conn::Op> op) {
  read_buffer_.consume(read_buffer_.size());
  ws_.async_read(read_buffer_, [this, op](error_code ec, size_t) {
    if (ec) {
      close_timer_.cancel();
      op->error = ReadError(ec);
    } else {
      op->message.type = ws_.got_text() ? MessageType::kText : MessageType::kBinary;
      const net::const_buffer data = read_buffer_.data();
      op->message.data.assign(static_cast<const char*>(data.data()), data.size());
      if (Consumed(op->message)) {
        // The next message is read into the same storage.
        op->message.data.clear();
        return Read(op);
      }
    }
    op->done.Fire();
  });
}

template <class WS>
void BasicStream<WS>::Write(MessageType type, std::shared_ptr<Conn::Op> op) {
  ws_.text(type == MessageType::kText);
  net::const_buffer buffer = OutBuffer(op->message.data);
  ws_.async_write(buffer, WriteStep{this, type, std::move(op), false});
}

template <class WS>
void BasicStream<WS>::WriteBatch(MessageType type, std::shared_ptr<Conn::Op> op) {
  if (op->batch_sent == op->batch.size()) return BatchDone(op);
  ws_.text(type == MessageType::kText);
  net::const_buffer buffer = OutBuffer(op->batch[op->batch_sent]);
  ws_.async_write(buffer, WriteStep{this, type, std::move(op), true});
}

template <class WS>
void BasicStream<WS>::WriteFrames(std::shared_ptr<Conn::Op> op) {
  // Once the connection has failed or a close frame has come or gone, they
  // fail as after a close; the gate fails those a close overtakes alike.
  if (!ws_.is_open()) {
    op->error = WriteError(net::error::operation_aborted);
    return BatchDone(op);
  }
  ws_.next_layer().WriteSealed(op->batch, [op](error_code ec) {
    if (ec) op->error = WriteError(ec);
    BatchDone(op);
  });
}

template <class WS>
void BasicStream<WS>::Ping(std::shared_ptr<Conn::Op> op) {
  ws_.async_ping(websocket::ping_data(op->message.data.c_str(), op->message.data.size()),
                 [op](error_code ec) {
                   if (ec) op->error = WriteError(ec);
                   op->done.Fire();
                 });
}

template <class WS>
void BasicStream<WS>::Close(int code, std::shared_ptr<Conn::Op> op) {
  websocket::close_reason reason;
  reason.code = static_cast<std::uint16_t>(code);
  reason.reason = op->message.data;
  ws_.next_layer().Closing();
  ws_.async_close(reason, [op](error_code ec) {
    if (ec && !IsEndOfStream(ec) && ec != websocket::error::closed) op->error = WriteError(ec);
    op->done.Fire();
  });
}

// Each transport compiles in a few sources, none of which instantiates a
// whole Beast stream: its dial (plain_dial.cpp; tls_dial.cpp and
// tls_upgrade.cpp), its reads and close (plain_read.cpp, tls_read.cpp), and
// its writes with its construction (plain_stream.cpp, tls_stream.cpp). A
// release build compiles each apart; the test tree batches them
// (CMakeLists.txt). KIND is empty in the source that instantiates the
// members and `extern` everywhere else.
#define TAMSO_WS_DIAL(KIND, WS)                                                       \
  KIND template void BasicStream<WS>::Dial(Target, std::optional<Proxy>, DialOptions, \
                                           std::shared_ptr<Conn::Callbacks>,          \
                                           std::shared_ptr<Conn::Op>);                \
  KIND template void BasicStream<WS>::CancelDial();
// The secure transport's upgrade, its costliest part, compiles on its own
// (tls_upgrade.cpp); the plain one's is part of its dial.
#define TAMSO_WS_UPGRADE(KIND, WS)               \
  KIND template void BasicStream<WS>::Upgrade(); \
  KIND template void BasicStream<WS>::OnUpgrade(error_code);
#define TAMSO_WS_READS(KIND, WS)                                       \
  KIND template void BasicStream<WS>::Read(std::shared_ptr<Conn::Op>); \
  KIND template void BasicStream<WS>::Close(int, std::shared_ptr<Conn::Op>);
#define TAMSO_WS_WRITES(KIND, WS)                                                         \
  KIND template void BasicStream<WS>::Write(MessageType, std::shared_ptr<Conn::Op>);      \
  KIND template void BasicStream<WS>::WriteBatch(MessageType, std::shared_ptr<Conn::Op>); \
  KIND template void BasicStream<WS>::WriteFrames(std::shared_ptr<Conn::Op>);             \
  KIND template void BasicStream<WS>::Ping(std::shared_ptr<Conn::Op>);

TAMSO_WS_DIAL(extern, PlainWS)
TAMSO_WS_READS(extern, PlainWS)
TAMSO_WS_WRITES(extern, PlainWS)
TAMSO_WS_DIAL(extern, SecureWS)
TAMSO_WS_UPGRADE(extern, SecureWS)
TAMSO_WS_READS(extern, SecureWS)
TAMSO_WS_WRITES(extern, SecureWS)

}  // namespace tamso::platform::ws::internal
