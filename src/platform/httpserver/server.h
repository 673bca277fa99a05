// A small HTTP/1.1 server for the program's loopback pages (the sign-in
// callback, the dev cockpit).
//
//   auto server = TAMSO_TRY(httpserver::Server::Listen("127.0.0.1", 0));
//   TAMSO_TRY(server->Start([](const Request& req, Response& res) {
//     res.SetContent("hello\n", "text/plain; charset=utf-8");
//   }));
//   ...
//   server->Stop();
//
// Each connection carries one request: the head must arrive within the header
// time-out, the handler answers it, the server writes the answer and closes
// the connection. A request body is never read, so a request that announces
// one is answered without waiting for it. HEAD gets the headers the handler
// set for it with no body. Handlers run on a few threads of the server's own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/httpserver/message.h"

namespace tamso::platform::httpserver {

using Handler = std::function<void(const Request&, Response&)>;

struct Options {
  // Time from the connection's accept to the end of its request head.
  std::chrono::milliseconds header_timeout = std::chrono::seconds(5);
  // Time for writing an answer to a client that does not read it.
  std::chrono::milliseconds write_timeout = std::chrono::seconds(10);
  // Handlers running at once.
  int workers = 4;
  // When not empty, the names (an IP address, IPv6 in brackets, or a host
  // name) one of which a request's Host must give, with the server's port:
  // any other request gets 403 "forbidden" and never reaches the handler, so
  // that a page whose own name resolves to this address cannot reach it.
  std::vector<std::string> host_names;
  // When not empty, the origins ("https://app.example.com") that may send a
  // request besides the server's own ("http://<host name>:<port>"): a
  // request with any other Origin gets 403 "forbidden" too. A request
  // without Origin is not refused for it.
  std::vector<std::string> origins;
};

// Called once, on a thread of the server, when accepting fails for another
// reason than a stop; the server then takes no more connections.
using ServeErrorHandler = std::function<void(const base::Error&)>;

class Server {
 public:
  // Binds host (an IP address) and port (0: one the system chooses) and
  // listens; the port stays taken until the server stops.
  static base::Result<std::unique_ptr<Server>> Listen(std::string_view host, int port,
                                                      Options options = {});
  // Stops the server. Must not run on one of the server's threads.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const;

  // Serves with handler; once per server, not after a shutdown.
  base::Status Start(Handler handler, ServeErrorHandler on_serve_error = nullptr);

  // Stops accepting and closes the connections whose request has not
  // arrived yet; requests in flight go on, with a budget the connections
  // still open when it has passed are closed. Returns at once; safe from any
  // thread, handlers included, and more than once (the first call counts).
  void Shutdown(std::optional<std::chrono::milliseconds> budget = std::nullopt);

  // Shutdown, then waits up to budget for the requests in flight to be
  // answered, closes the connections left and waits for the server's threads
  // (a running handler is always waited for). Called from a handler it only
  // shuts down.
  void Stop(std::chrono::milliseconds budget = std::chrono::seconds(5));

  struct impl;

 private:
  explicit Server(std::unique_ptr<impl> impl);
  std::unique_ptr<impl> impl_;
};

}  // namespace tamso::platform::httpserver
