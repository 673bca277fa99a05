// A small websocket server on 127.0.0.1 for the client's tests: each accepted
// connection runs the test's handler on a thread of its own, over plain TCP or
// TLS with a certificate made for the test.
#pragma once

// Beast's compiled code, its masking among it, comes from tamso_beast.
#ifndef BOOST_BEAST_SEPARATE_COMPILATION
#error "link tamso_beast, which compiles Beast once for every program that includes it"
#endif

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dirs.h"

namespace tamso::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// A self-signed certificate for the given subject alternative names
// ("IP:127.0.0.1,DNS:localhost").
struct Certificate {
  // Holds both PEM files; cert and key are paths into it.
  harness::TempDir dir{"ws-cert-"};
  std::string cert, key;
  // Runs openssl through the shell. If that fails, both paths stay empty and ok() is false, so a
  // caller asks ok() before using them.
  explicit Certificate(const std::string& names = "IP:127.0.0.1,DNS:localhost") {
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=ws-test "
        "-addext subjectAltName=" +
        names + " -keyout " + dir.Path("key.pem") + " -out " + dir.Path("cert.pem") +
        " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      cert = dir.Path("cert.pem");
      key = dir.Path("key.pem");
    }
  }
  bool ok() const { return !cert.empty(); }
};

// One accepted connection, seen from the server.
class Peer {
 public:
  virtual ~Peer() = default;
  // The next data frame (text flag, payload); nothing once the connection
  // has ended.
  virtual std::optional<std::pair<bool, std::string>> Read() = 0;
  // True when the library reported no error, which does not mean that the client has read the
  // data.
  virtual bool Write(bool text, const std::string& data) = 0;
  virtual bool Ping(const std::string& payload) = 0;
  virtual bool Close(uint16_t code, const std::string& reason) = 0;
  // Closes the TCP connection without a close frame.
  virtual void Drop() = 0;
  // Writes a close frame past the websocket layer and leaves the connection
  // open: a peer that never ends its side of the closing handshake.
  virtual bool CloseFrameOnly(uint16_t code, const std::string& reason) = 0;

  // The upgrade request.
  beast::http::request<beast::http::string_body> request;
  // Filled while reading.
  std::vector<std::string> pongs, pings;
  // Set by the Read that finds the closing handshake done; a dropped connection leaves it empty.
  std::optional<std::pair<uint16_t, std::string>> close_frame;
};

// One thread accepts and each connection gets another, so the handler may run several times at
// once. What it captures has to outlive the server, whose destructor waits for every handler to
// return.
class TestServer {
 public:
  using Handler = std::function<void(Peer&)>;
  // What to do with a connection before the upgrade.
  enum class Mode { kUpgrade, kRefuse403, kSilent };

  // Port 0 lets the system pick a free port, which is read back after the bind. The socket is
  // listening before the constructor returns, so a client can dial at once. The certificate files
  // are loaded here and the pointer is not kept.
  explicit TestServer(Handler handler, const Certificate* tls = nullptr, Mode mode = Mode::kUpgrade)
      : handler_(std::move(handler)), mode_(mode), acceptor_(io_) {
    if (tls) {
      ssl_.emplace(net::ssl::context::tls_server);
      ssl_->use_certificate_chain_file(tls->cert);
      ssl_->use_private_key_file(tls->key, net::ssl::context::pem);
    }
    net::ip::tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { AcceptLoop(); });
  }

  // stopping_ is set before the wake-up connection, so the accept that returns sees it and the
  // loop ends. With that thread joined, no session can be added. Shutting the sockets down ends
  // blocked reads; a handler waiting for anything else has to be released by its test, or the join
  // waits with it.
  ~TestServer() {
    stopping_ = true;
    beast::error_code ec;
    // Wake the acceptor with a connection of our own.
    net::ip::tcp::socket wake(io_);
    wake.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)}, ec);
    thread_.join();
    std::vector<std::thread> sessions;
    {
      std::lock_guard lock(mu_);
      for (auto& s : sockets_) {
        beast::error_code ignored;
        s->shutdown(net::socket_base::shutdown_both, ignored);
      }
      sessions.swap(sessions_);
    }
    for (auto& t : sessions)
      t.join();
  }

  int port() const { return port_; }
  std::string URL(const std::string& resource = "/", const std::string& host = "127.0.0.1") const {
    return std::string(ssl_ ? "wss" : "ws") + "://" + host + ":" + std::to_string(port_) + resource;
  }
  // Counts every connection taken so far, finished or not, since entries leave sessions_ only in
  // the destructor.
  int accepted() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(sessions_.size());
  }

 private:
  // The same peer over a plain or a TLS stream, so that a handler need not know which it has.
  template <class WS>
  class BasicPeer : public Peer {
   public:
    explicit BasicPeer(WS& ws) : ws_(ws) {
      // Beast calls this from inside a read, so pongs and pings grow only while the handler is in
      // Read.
      ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        std::lock_guard lock(mu_);
        if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
        if (kind == websocket::frame_type::ping) pings.emplace_back(payload);
      });
    }
    // Blocks for one whole message. Beast answers pings and close frames during this call, so a
    // handler that does not read does not answer them either.
    std::optional<std::pair<bool, std::string>> Read() override {
      beast::flat_buffer buf;
      beast::error_code ec;
      ws_.read(buf, ec);
      if (ec) {
        if (ec == websocket::error::closed)
          close_frame = {ws_.reason().code, std::string(ws_.reason().reason.c_str())};
        return std::nullopt;
      }
      return std::make_pair(ws_.got_text(), beast::buffers_to_string(buf.data()));
    }
    bool Write(bool text, const std::string& data) override {
      // The text flag is a setting of the stream and not part of the write; without one lock
      // around both, another thread's message could go out with the wrong type.
      std::lock_guard lock(write_mu_);
      beast::error_code ec;
      ws_.text(text);
      ws_.write(net::buffer(data), ec);
      return !ec;
    }
    bool Ping(const std::string& payload) override {
      std::lock_guard lock(write_mu_);
      beast::error_code ec;
      ws_.ping(websocket::ping_data(payload.c_str()), ec);
      return !ec;
    }
    bool Close(uint16_t code, const std::string& reason) override {
      std::lock_guard lock(write_mu_);
      beast::error_code ec;
      websocket::close_reason r;
      r.code = code;
      r.reason = reason;
      // Sends the close frame, then reads and discards what still arrives until the client's own
      // close frame, so this may block.
      ws_.close(r, ec);
      return !ec;
    }
    bool CloseFrameOnly(uint16_t code, const std::string& reason) override {
      std::lock_guard lock(write_mu_);
      // 0x88 is a final frame with opcode 8, and the length counts the two code bytes and the
      // reason. Code 4002 with "bye" gives 88 05 0F A2 and the three letters. The single length
      // byte holds for reasons up to 123 bytes.
      std::string frame = {'\x88', static_cast<char>(2 + reason.size()),
                           static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
      frame += reason;
      beast::error_code ec;
      // The next layer is the TLS stream on a wss connection, so the frame is still encrypted
      // there.
      net::write(ws_.next_layer(), net::buffer(frame), ec);
      return !ec;
    }
    void Drop() override {
      beast::error_code ec;
      // Goes to the TCP socket beneath any TLS, so the client gets no TLS shutdown either.
      beast::get_lowest_layer(ws_).shutdown(net::socket_base::shutdown_both, ec);
      beast::get_lowest_layer(ws_).close(ec);
    }

   private:
    WS& ws_;
    std::mutex mu_, write_mu_;
  };

  void AcceptLoop() {
    for (;;) {
      auto socket = std::make_shared<net::ip::tcp::socket>(io_);
      beast::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec || stopping_) return;
      // Both lists change under one lock. The socket is shared between sockets_ and its session
      // thread, so the destructor can still shut it down after the session has ended.
      std::lock_guard lock(mu_);
      sockets_.push_back(socket);
      sessions_.emplace_back([this, socket] { Serve(*socket); });
    }
  }

  // Returning does not by itself close the connection: the streams only refer to the socket, and
  // sockets_ holds it until the server goes.
  void Serve(net::ip::tcp::socket& socket) {
    if (mode_ == Mode::kSilent) {
      // Reads whatever comes and never answers.
      char buf[1024];
      beast::error_code ec;
      while (!ec)
        socket.read_some(net::buffer(buf), ec);
      return;
    }
    if (ssl_) {
      websocket::stream<beast::ssl_stream<net::ip::tcp::socket&>> ws(socket, *ssl_);
      beast::error_code ec;
      ws.next_layer().handshake(net::ssl::stream_base::server, ec);
      if (ec) return;
      Upgrade(ws);
    } else {
      websocket::stream<net::ip::tcp::socket&> ws(socket);
      Upgrade(ws);
    }
  }

  template <class WS>
  void Upgrade(WS& ws) {
    beast::flat_buffer buf;
    beast::http::request<beast::http::string_body> req;
    beast::error_code ec;
    // The request is read by hand before the accept, so that it can be refused with a plain HTTP
    // answer or handed to the test in peer.request.
    beast::http::read(ws.next_layer(), buf, req, ec);
    if (ec) return;
    if (mode_ == Mode::kRefuse403) {
      beast::http::response<beast::http::string_body> res{beast::http::status::forbidden, 11};
      res.body() = "forbidden";
      res.prepare_payload();
      beast::http::write(ws.next_layer(), res, ec);
      return;
    }
    ws.accept(req, ec);
    if (ec) return;
    BasicPeer<WS> peer(ws);
    peer.request = req;
    handler_(peer);
  }

  Handler handler_;
  Mode mode_;
  // Nothing runs this context, since every operation blocks its own thread. It stands before the
  // acceptor and the sockets because they must be destroyed first.
  net::io_context io_;
  // Empty for plain connections; its presence selects the scheme in URL and the branch in Serve.
  std::optional<net::ssl::context> ssl_;
  net::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  // Guards sockets_ and sessions_.
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<net::ip::tcp::socket>> sockets_;
  std::vector<std::thread> sessions_;
};

}  // namespace tamso::testing
