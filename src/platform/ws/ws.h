// WebSocket client over Boost.Beast: ws and wss (OpenSSL, the system's trusted
// certificates, peer and host name verified), custom handshake headers, a
// handshake time limit, text and binary messages, protocol pings and pongs,
// close frames. Proxies come from the environment by our own rule
// (http::ProxyForURL) and are used through an HTTP CONNECT tunnel.
//
//   auto conn = TAMSO_TRY(ws::Conn::Dial(ctx, "wss://host/path?token=t"));
//   TAMSO_TRY(conn->Write(ctx, ws::MessageType::kText, R"({"type":"hello"})"));
//   ws::Message msg = TAMSO_TRY(conn->Read(ctx));
//   conn->Close(ws::kCloseNormal, "bye");
//
// Each connection runs its network operations on a thread of its own. One
// reader at a time calls Read; writes (Write, Ping, Close) may come from any
// thread and are carried out one after another. Received pings are answered
// while a read is pending. Error texts never contain the query string or the
// credentials of an address.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/http/http.h"

namespace tamso::platform::ws {

using base::Result;
using base::Status;

enum class MessageType { kText, kBinary };

struct Message {
  MessageType type = MessageType::kText;
  std::string data;
};

inline constexpr int kCloseNormal = 1000;
inline constexpr int kCloseGoingAway = 1001;
inline constexpr int kCloseNoStatus = 1005;
inline constexpr int kCloseAbnormal = 1006;

// The payload of a read that ended because the connection closed: with the
// peer's close frame (its code, 1005 when it carried none, and its reason),
// or without one (1006, "unexpected EOF").
struct CloseError {
  int code = 0;
  std::string reason;

  // "websocket: close 1000 (normal): bye"
  std::string Text() const;
};

// The payload of a handshake the server answered with something other than
// 101 Switching Protocols.
struct HandshakeError {
  int status = 0;

  // "websocket: bad handshake (HTTP 401 Unauthorized)"
  std::string Text() const;
};

struct DialOptions {
  // Extra fields of the handshake request.
  http::Headers headers;
  // Limit of the whole dial: name resolution, connection, proxy tunnel, TLS
  // and the upgrade.
  base::Duration handshake_timeout = std::chrono::seconds(30);
  // File of trusted certificate authorities (PEM) used instead of the
  // system store; empty means the system store, which SSL_CERT_FILE and
  // SSL_CERT_DIR replace when set (OpenSSL's own default paths).
  std::string ca_file;
  // How long the peer has, after its close frame was answered, to end the
  // connection; it is then closed and the read ends with the peer's code.
  base::Duration close_timeout = std::chrono::seconds(3);
  // Largest message Read accepts; a larger one fails the read.
  size_t read_limit = 64 << 20;
};

class Conn {
 public:
  // Dials a ws:// or wss:// address. Fails with the context's error when it
  // ends first, and with a HandshakeError payload when the server declines
  // the upgrade.
  static Result<std::unique_ptr<Conn>> Dial(const base::Context& ctx, std::string_view url,
                                            DialOptions opts = {});

  // Closes the network connection without a close frame. No other call may
  // be in progress.
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // The next text or binary message. When the context ends first, its error
  // is returned and the message that is on its way is kept for the next
  // Read. Once the connection has ended every Read fails with the same error
  // (a CloseError payload when it closed).
  Result<Message> Read(const base::Context& ctx);

  // Sends one message. When the context ends before the message is out, the
  // connection is aborted (a partly written frame cannot be taken back).
  Status Write(const base::Context& ctx, MessageType type, std::string_view data);
  // Sends each message in order, one after another as Write would, in one
  // hand-off to the connection's thread; stops at the first failure, which
  // it returns. `sent` (when given) counts the messages that went out.
  Status WriteAll(const base::Context& ctx, MessageType type, std::vector<std::string> messages,
                  size_t* sent = nullptr);

  // A WriteAll that goes on while its caller does (PendingWrite below). It
  // does not wait for the ones started before it: they go out in order, one
  // after another, and the caller bounds how many it leaves running.
  class PendingWrite;
  PendingWrite StartWriteAll(MessageType type, std::vector<std::string> messages);
  // A StartWriteAll of whole frames that ClientFrameBuilder sealed: they go
  // out as they are, one write each, between the connection's other frames
  // and never inside one; the connection's answers (pong, close) may go out
  // between them.
  PendingWrite StartWriteFrames(std::vector<std::string> frames);
  // A ping control frame (payload at most 125 bytes).
  Status Ping(const base::Context& ctx, std::string_view payload = {});

  // Called on the connection's thread for each pong and each ping received
  // while a read is pending (pings are answered by the connection itself).
  void OnPong(std::function<void(std::string_view payload)> fn);
  void OnPing(std::function<void(std::string_view payload)> fn);
  // Called on the connection's thread for each text or binary message that
  // a pending read receives, before Read returns it. Returning true consumes
  // the message: the read goes on with the next one, so a message handled
  // here costs no hand-off to the reader. It must not block.
  void OnMessage(std::function<bool(const Message& message)> fn);

  // Sends a close frame (reason at most 123 bytes) and waits up to `wait`
  // for the peer's answer; the network connection is then closed in any
  // case. Returns the failure of sending the frame when it is known by then.
  Status Close(int code, std::string_view reason, base::Duration wait = std::chrono::seconds(5));

  // Closes the network connection at once, without a close frame; pending
  // and later operations fail. Safe from any thread, at any time.
  void Abort();

  // The address as dialled, without query and credentials.
  const std::string& redacted_url() const { return redacted_url_; }
  // The proxy the connection goes through, "" when direct.
  const std::string& proxy() const { return proxy_; }

  // Internal.
  class Impl;
  struct Op;
  struct Callbacks;

  // A write StartWriteAll left running; Wait gives its outcome.
  // Writes, pings and closes started later go out after it.
  class PendingWrite {
   public:
    PendingWrite() = default;
    explicit operator bool() const { return op_ != nullptr; }
    // Waits for the messages to go out. When the context ends first the
    // connection is aborted, as for Write.
    Status Wait(const base::Context& ctx);
    // Whether the messages have gone out or failed, so that Wait returns at
    // once.
    bool Done() const;
    // After Wait: the messages, handed back so that their storage can be
    // reused.
    std::vector<std::string> TakeMessages();

   private:
    friend class Conn;
    Conn* conn_ = nullptr;
    std::shared_ptr<Op> op_;
  };

 private:
  Conn();
  Status Await(const base::Context& ctx, const std::shared_ptr<Op>& op);
  PendingWrite StartBatch(MessageType type, std::vector<std::string> messages, bool sealed);
  // Waits for the write StartWriteAll left running; write_mu_ held.
  void AwaitInFlight();

  std::unique_ptr<Impl> impl_;
  std::shared_ptr<Callbacks> callbacks_;
  std::string redacted_url_;
  std::string proxy_;

  std::mutex read_mu_;
  std::shared_ptr<Op> pending_read_;
  std::optional<base::Error> read_error_;

  std::mutex write_mu_;
  std::shared_ptr<Op> in_flight_;  // guarded by write_mu_
};

}  // namespace tamso::platform::ws
