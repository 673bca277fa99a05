// Private to platform/ws: what a connection dials, the state its operations
// hand back, and the stream interface of its two transports. ws.cpp drives a
// stream; plain_stream.cpp and tls_stream.cpp each build one, and each
// transport's Beast instantiations compile apart (basic_stream.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/chan.h"
#include "base/error.h"
#include "platform/ws/ws.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace tamso::platform::ws {

// The state of one operation, handed from the connection's thread to the
// caller that waits for it.
struct Conn::Op {
  base::Event done;
  std::optional<base::Error> error;
  Message message;
  std::vector<std::string> batch;  // WriteAll's messages
  bool sealed = false;             // the batch is of sealed frames
  size_t batch_sent = 0;
  // Runs on the connection's thread once a batch is done.
  std::function<void()> then;
};

struct Conn::Callbacks {
  std::mutex mu;
  std::function<void(std::string_view)> on_pong;
  std::function<void(std::string_view)> on_ping;
  std::shared_ptr<const std::function<bool(const Message&)>> on_message;
};

namespace internal {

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

// The websocket stream of one connection and the operations on it. Every
// member function runs on the connection's thread.
class Stream {
 public:
  virtual ~Stream() = default;
  // Resolves, connects (through the proxy's tunnel), starts TLS and
  // upgrades; op is done when the connection is ready or failed.
  virtual void Dial(Target target, std::optional<Proxy> proxy, DialOptions opts,
                    std::shared_ptr<Conn::Callbacks> callbacks, std::shared_ptr<Conn::Op> op) = 0;
  // Ends a dial in progress; it then fails as canceled.
  virtual void CancelDial() = 0;
  virtual void Read(std::shared_ptr<Conn::Op> op) = 0;
  virtual void Write(MessageType type, std::shared_ptr<Conn::Op> op) = 0;
  // Writes op->batch in order, counting in op->batch_sent.
  virtual void WriteBatch(MessageType type, std::shared_ptr<Conn::Op> op) = 0;
  // Writes op->batch, sealed frames, as they are and all at once.
  virtual void WriteFrames(std::shared_ptr<Conn::Op> op) = 0;
  virtual void Ping(std::shared_ptr<Conn::Op> op) = 0;
  virtual void Close(int code, std::shared_ptr<Conn::Op> op) = 0;
  // Closes the socket; pending operations complete with an error.
  virtual void Shutdown() = 0;
};

// A ws:// stream on io (plain_stream.cpp).
std::unique_ptr<Stream> NewPlainStream(boost::asio::io_context& io);
// A wss:// stream on io that trusts the system's or opts.ca_file's
// certificate authorities (tls_stream.cpp).
base::Result<std::unique_ptr<Stream>> NewTLSStream(boost::asio::io_context& io,
                                                   const DialOptions& opts);

}  // namespace internal
}  // namespace tamso::platform::ws
