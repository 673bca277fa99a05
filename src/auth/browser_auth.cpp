/*
 * Signs a user in through the browser. Authenticate binds a loopback port, starts a callbackServer
 * on it, opens the web app's page with the port and a random state in the query, and blocks until
 * an outcome arrives. The server's handler checks the state, turns the request's parameters into a
 * BrowserAuthResult and offers it to a one-slot channel; serving failures take a second channel.
 * Authenticate owns both channels and declares them before the server, so the server is stopped
 * while they still exist.
 */
#include "auth/browser_auth.h"

#include <openssl/crypto.h>

#include <chrono>
#include <memory>

#include "auth/callback_server.h"
#include "base/chan.h"
#include "base/encoding.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/url.h"
#include "ui/output.h"

namespace tamso::auth {

namespace httpserver = platform::httpserver;

namespace {

// CRYPTO_memcmp takes the same time wherever the bytes differ, so the response time does not tell
// how much of a guess matched. The size test has to come first, because the comparison reads
// want.size() bytes from both buffers.
bool SameToken(const std::string& got, const std::string& want) {
  return got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

// One page of the callback: a centred box on a near-black page.
std::string Page(std::string_view title, std::string_view accent, std::string_view icon,
                 std::string_view heading, std::string_view line, std::string_view extra) {
  // The arguments go into the markup as they are, so text taken from a request must be escaped by
  // the caller.
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>" + std::string(title) + "</title>\n<style>\n";
  html +=
      "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
      "background:#0a0a0a;color:#e5e5e5;font-family:ui-monospace,SFMono-Regular,Menlo,monospace}\n";
  // Two alpha digits are appended to the accent: "#9D61FF" becomes "#9D61FF33", a border at 20
  // percent opacity. This works only while accent is a six-digit hex colour.
  html +=
      ".box{position:relative;max-width:28rem;padding:2.5rem;text-align:center;"
      "background:#0d0d0d;border:1px solid " +
      std::string(accent) + "33}\n";
  html += ".corner{position:absolute;width:12px;height:12px;border-color:" + std::string(accent) +
          ";border-style:solid}\n";
  html +=
      ".tl{top:-1px;left:-1px;border-width:2px 0 0 2px}"
      ".tr{top:-1px;right:-1px;border-width:2px 2px 0 0}"
      ".bl{bottom:-1px;left:-1px;border-width:0 0 2px 2px}"
      ".br{bottom:-1px;right:-1px;border-width:0 2px 2px 0}\n";
  html += ".icon{font-size:2.5rem;color:" + std::string(accent) + "}\n";
  html += "h1{font-size:1.25rem;color:" + std::string(accent) + "}\n";
  html += ".dim{font-size:.85rem;color:#737373}\n";
  html +=
      ".message{margin-top:1rem;padding:.75rem;border:1px solid #ef444466;color:#f87171;"
      "word-break:break-word}\n";
  html += "</style>\n</head>\n<body>\n<div class=\"box\">\n";
  html +=
      "<span class=\"corner tl\"></span><span class=\"corner tr\"></span>"
      "<span class=\"corner bl\"></span><span class=\"corner br\"></span>\n";
  html += "<div class=\"icon\">" + std::string(icon) + "</div>\n";
  html += "<h1>" + std::string(heading) + "</h1>\n";
  html += "<p>" + std::string(line) + "</p>\n";
  html += std::string(extra);
  html += "</div>\n</body>\n</html>\n";
  return html;
}

// The origin a browser names in Origin for pages of the address: scheme,
// host and a port other than the scheme's default, in lower case; empty
// without a host.
std::string webOrigin(const base::url::URL& url) {
  const std::string host = base::text::ToLower(url.Hostname());
  if (host.empty()) return "";
  std::string origin =
      url.scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
  const std::string port = url.Port();
  const bool default_port =
      (url.scheme == "http" && port == "80") || (url.scheme == "https" && port == "443");
  if (!port.empty() && !default_port) origin += ":" + port;
  return origin;
}

}  // namespace

// ---------------------------------------------------------------------------
// callbackServer

base::Result<Listener> findAvailablePort(std::string app_origin) {
  // Request headers must arrive within 5 seconds.
  httpserver::Options options{.header_timeout = std::chrono::seconds(5),
                              .host_names = {"127.0.0.1"}};
  if (!app_origin.empty()) options.origins.push_back(std::move(app_origin));
  // Port 0 asks the system for a free port. The number is read back from the bound server because
  // the web app has to be told where to call.
  auto server = httpserver::Server::Listen("127.0.0.1", 0, std::move(options));
  if (!server.ok()) return std::move(server).Wrap("failed to find available port").error();
  const int port = (*server)->Port();
  return Listener{std::move(*server), port};
}

// The channels are borrowed: both must outlive this object, since the handlers use them until Stop
// has returned.
callbackServer::callbackServer(Listener listener, std::string state,
                               base::Chan<BrowserAuthResult>* resultCh,
                               base::Chan<base::Error>* errCh)
    : port(listener.port),
      state(std::move(state)),
      listener(std::move(listener.server)),
      resultCh(resultCh),
      errCh(errCh) {}

// Stopping here covers every way out of the owner's scope, and it comes before the members that
// the handler reads, such as state, are destroyed.
callbackServer::~callbackServer() {
  Stop();
}

base::Status callbackServer::Start() {
  // A second Start also ends here, because the first one moved the listener away.
  if (!listener) return base::Error("listener not set: use findAvailablePort() to get a listener");
  // Ownership moves to the member that Stop looks at before serving begins, so a server whose
  // start fails is stopped by the destructor too.
  server = std::move(listener);
  // Only "/callback", whatever the method. The server takes one request per
  // connection, so no idle connection holds up the shutdown.
  auto handler = [this](const httpserver::Request& req, httpserver::Response& res) {
    // The match is exact. Other requests, such as one for an icon, get a 404 and put nothing into
    // resultCh, so they do not end the login.
    if (req.path != "/callback") {
      res.status = 404;
      res.SetHeader("X-Content-Type-Options", "nosniff");
      res.SetContent("404 page not found\n", "text/plain; charset=utf-8");
      return;
    }
    handleCallback(req, res);
  };
  // Hands a serving failure to the waiting login, which would otherwise sit there until its
  // time-out.
  auto failed = [this](const base::Error& err) {
    (void)errCh->TrySend(base::Error::Wrap("server error", err));
  };
  return server->Start(handler, failed);
}

void callbackServer::Stop() {
  if (server) server->Stop();
}

void callbackServer::handleCallback(const httpserver::Request& req, httpserver::Response& res) {
  auto param = [&req](const char* key) { return req.Param(key); };
  BrowserAuthResult result;
  // The state is tested first, so neither an error text nor a token is taken from a request that
  // does not carry it.
  if (!SameToken(param("state"), state)) {
    sendErrorResponse(res, "Invalid state parameter");
    result.Error = "invalid_state";
  } else if (std::string error = param("error"); !error.empty()) {
    sendErrorResponse(res, "Authentication error: " + error);
    result.Error = error;
  } else if (std::string token = param("token"); token.empty()) {
    // An empty token is a failure, so a result with an empty Error always has a non-empty Token.
    sendErrorResponse(res, "Missing token");
    result.Error = "missing_token";
  } else {
    result.Token = token;
    result.Email = param("email");
    result.OrgID = param("org_id");
    result.UserID = param("user_id");
    result.APIKeyID = param("api_key_id");
    result.AuthMethod = param("auth_method");
    sendSuccessResponse(res);
  }
  // Only the first result is read; later ones are dropped.
  (void)resultCh->TrySend(std::move(result));
}

void callbackServer::sendSuccessResponse(httpserver::Response& res) {
  res.status = 200;
  res.SetContent(
      Page("Tamso CLI - Authentication Successful", "#9D61FF", "&#10003;",
           "Authentication Successful", "You have successfully authenticated with the Tamso CLI.",
           "<p class=\"dim\">You can close this window and return to your "
           "terminal.</p>\n"),
      "text/html; charset=utf-8");
}

void callbackServer::sendErrorResponse(httpserver::Response& res, std::string_view message) {
  res.status = 400;
  // This is where the message enters the page, and it may hold text from the request, hence the
  // escaping.
  res.SetContent(
      Page("Tamso CLI - Authentication Error", "#ef4444", "&#10007;", "Authentication Failed",
           "There was a problem authenticating with the Tamso CLI.",
           "<div class=\"message\">" + base::text::EscapeHTML(message) + "</div>\n"),
      "text/html; charset=utf-8");
}

// ---------------------------------------------------------------------------
// BrowserAuth

std::string generateStateToken() {
  return base::RandomHex(32);
}

base::Result<BrowserAuthResult> BrowserAuth::Authenticate(const base::Context& ctx) const {
  std::string state = generateStateToken();
  // Parsed ahead of the listener because the app's origin goes into the listener's options. A
  // parse error is reported further down; until then it only means an empty origin.
  auto app = base::url::Parse(config.AppURL);
  Listener listener = TAMSO_TRY(findAvailablePort(app.ok() ? webOrigin(*app) : ""));
  const int port = listener.port;

  // One slot each lets the handler leave its outcome even if the browser answers before the wait
  // below has begun.
  base::Chan<BrowserAuthResult> resultCh(1);
  base::Chan<base::Error> errCh(1);
  callbackServer server(std::move(listener), state, &resultCh, &errCh);
  if (auto started = server.Start(); !started.ok()) {
    return std::move(started).Wrap("failed to start callback server").error();
  }
  // From here on the server is stopped on every return (its destructor).

  if (!app.ok()) return std::move(app).Wrap("invalid app URL").error();
  base::url::Values query = app->Query();
  query.Set("port", std::to_string(port));
  query.Set("state", state);
  if (!config.ClientInstanceID.empty()) query.Set("client_instance_id", config.ClientInstanceID);
  if (!config.DeviceLabel.empty()) query.Set("device_label", config.DeviceLabel);
  app->path = "/cli/auth";
  app->raw_path.clear();
  app->raw_query = query.Encode();
  if (auto opened = ui::OpenBrowser(app->String()); !opened.ok()) {
    return std::move(opened).Wrap("failed to open browser").error();
  }

  // The time-out starts after the browser was opened, so a slow launch does not use it up.
  auto [wait_ctx, cancel] = base::WithTimeout(ctx, config.Timeout);
  std::optional<BrowserAuthResult> result;
  std::optional<base::Error> serve_error;
  base::Selector sel;
  sel.OnRecv<BrowserAuthResult>(resultCh,
                                [&](std::optional<BrowserAuthResult> r) { result = std::move(r); });
  sel.OnRecv<base::Error>(errCh, [&](std::optional<base::Error> e) { serve_error = std::move(e); });
  base::Status waited = sel.Wait(wait_ctx);
  // The outcome is already in waited, and the checks below ask ctx rather than wait_ctx, so
  // cancelling here does not affect them.
  cancel();
  if (!waited.ok()) {
    // A passed deadline can be this login's or the caller's. It is reported as a time-out only
    // while ctx is still live: with a Timeout of 5 minutes under a ctx that ends after 1, ctx's
    // own error is returned.
    if (!ctx.Done() && base::Is(waited.error(), base::DeadlineExceeded())) {
      return base::Error("authentication timed out after " + base::FormatDuration(config.Timeout));
    }
    if (auto err = ctx.Err()) return *err;
    return std::move(waited).error();
  }
  if (serve_error) return *serve_error;
  if (!result) return base::Error("authentication failed: callback server closed");
  if (!result->Error.empty()) return base::Error("authentication failed: " + result->Error);
  return std::move(*result);
}

}  // namespace tamso::auth
