// The browser login: opens the web app's sign-in page and receives the
// outcome on a one-shot HTTP server on 127.0.0.1, tied to this process by a
// random state token.
//
//   auth::BrowserAuth login = auth::NewBrowserAuth({.AppURL = app_url,
//                                                   .Timeout = std::chrono::minutes(5)});
//   auth::BrowserAuthResult result = TAMSO_TRY(login.Authenticate(ctx));
//
// Validating and storing the result is the caller's step.
#pragma once

#include <string>

#include "auth/credentials.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::auth {

struct BrowserAuthConfig {
  // Base address of the web app.
  std::string AppURL;
  // How long to wait for the browser.
  base::Duration Timeout{0};
  // Sent to the web app when not empty.
  std::string ClientInstanceID;
  std::string DeviceLabel;
};

class BrowserAuth {
 public:
  explicit BrowserAuth(BrowserAuthConfig config) : config(std::move(config)) {}

  // Opens "<AppURL>/cli/auth?port=…&state=…" with ui::OpenBrowser and waits
  // for the callback, the time-out or the end of ctx (whose error is then
  // returned unchanged). A callback that reports a failure fails the login
  // with "authentication failed: <reason>".
  base::Result<BrowserAuthResult> Authenticate(const base::Context& ctx) const;

  BrowserAuthConfig config;
};

inline BrowserAuth NewBrowserAuth(BrowserAuthConfig config) {
  return BrowserAuth(std::move(config));
}

}  // namespace tamso::auth
