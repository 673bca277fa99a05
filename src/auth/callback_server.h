// The loopback server of one browser login (private to the auth package).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "auth/credentials.h"
#include "base/chan.h"
#include "base/error.h"
#include "platform/httpserver/server.h"

namespace tamso::auth {

// A server already bound to 127.0.0.1 on a port the system chose; the port
// stays taken from here until the server stops.
struct Listener {
  std::unique_ptr<platform::httpserver::Server> server;
  int port = 0;
};

// The listener answers only requests addressed to 127.0.0.1 and that port,
// and of those that send an Origin only the ones from the web app
// (app_origin, "https://app.example.com") or from itself.
base::Result<Listener> findAvailablePort(std::string app_origin);

// 32 random bytes as 64 lower-case hex digits.
std::string generateStateToken();

// Serves "/callback" (any method) on the listener; each callback's outcome
// goes into resultCh (only the first is kept), a serving failure into errCh.
class callbackServer {
 public:
  callbackServer(Listener listener, std::string state, base::Chan<BrowserAuthResult>* resultCh,
                 base::Chan<base::Error>* errCh);
  ~callbackServer();
  callbackServer(const callbackServer&) = delete;
  callbackServer& operator=(const callbackServer&) = delete;

  base::Status Start();
  // Stops accepting, lets requests in flight finish and waits for the
  // serving task. Safe to call more than once.
  void Stop();

 private:
  void handleCallback(const platform::httpserver::Request& req,
                      platform::httpserver::Response& res);
  void sendSuccessResponse(platform::httpserver::Response& res);
  void sendErrorResponse(platform::httpserver::Response& res, std::string_view message);

  int port;
  std::string state;
  std::unique_ptr<platform::httpserver::Server> listener;
  base::Chan<BrowserAuthResult>* resultCh;
  base::Chan<base::Error>* errCh;
  std::unique_ptr<platform::httpserver::Server> server;
};

}  // namespace tamso::auth
