// The device-approval login: asks the service for a device authorization,
// whose verification address and user code the caller shows, then polls until
// the user approves or denies it in the web app or it expires. It talks to the
// service directly: no bearer key, no standard headers, no retries.
//
//   auth::DeviceAuth login = auth::NewDeviceAuth({.BackendURL = backend_url});
//   auto created = TAMSO_TRY(login.CreateAuthorization(ctx));
//   ... show created.VerificationUriComplete and created.UserCode ...
//   auth::BrowserAuthResult result = TAMSO_TRY(login.WaitForApproval(ctx, created));
//
// Callers tell denial and expiry apart with base::Is against the two errors
// below, and cancellation against base::Canceled().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/device_authorization.h"
#include "auth/credentials.h"
#include "auth/manager.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/http/http.h"

namespace tamso::auth {

struct DeviceAuthConfig {
  // The service's API base address.
  std::string BackendURL;
  // Sent when not empty.
  std::string ClientInstanceID;
  std::string DeviceLabel;
  std::optional<api::CLIClientSource> ClientSource;
  // The client to use; one with a 15-second limit per request when unset.
  std::optional<platform::http::Client> HTTPClient;
};

// A non-2xx answer of a device-authorization endpoint.
struct deviceStatusError {
  int StatusCode = 0;
  std::string Detail;

  // "authorization request failed (400): <detail>", or "authorization request
  // failed with status 400" without a detail.
  std::string Text() const;
};

// "the authorization request was denied"
const base::Error& ErrDeviceAuthorizationDenied();
// "the authorization request expired; run the command again"
const base::Error& ErrDeviceAuthorizationExpired();

class DeviceAuth {
 public:
  // The sleep between polls; an error when the context ends first.
  using WaitFunc = std::function<base::Status(const base::Context&, base::Duration)>;

  DeviceAuth(DeviceAuthConfig config, base::Clock* clock);

  base::Result<api::CreateCLIDeviceAuthorizationResponse> CreateAuthorization(
      const base::Context& ctx) const;
  // Polls with growing pauses until approval (the issued API key as Token,
  // AuthMethod "api_key"), denial, expiry or the end of ctx.
  base::Result<BrowserAuthResult> WaitForApproval(
      const base::Context& ctx, const api::CreateCLIDeviceAuthorizationResponse& created) const;

 private:
  base::Result<api::RedeemCLIDeviceCredentialResponse> redeem(const base::Context& ctx,
                                                              const std::string& deviceCode) const;
  template <class Request, class Response>
  base::Status post(const base::Context& ctx, std::string_view path, const Request& request,
                    Response& out) const;

  DeviceAuthConfig config;
  platform::http::Client client;
  base::Clock* clock;  // pauses and deadline; null: the real time
  WaitFunc wait;
};

// A login with the given settings. With a clock, the pauses and the deadline
// use it; otherwise the real time.
DeviceAuth NewDeviceAuth(DeviceAuthConfig config, base::Clock* clock = nullptr);

// Whether a browser may be sent to an authorization's verification address:
// a well-formed https address (or an http one when the service, backend_url,
// is itself on this machine) without user information, on the host of the
// web app (app_url) or of the service. The error says why not ("it is not an
// https address", ...).
base::Status CheckVerificationAddress(std::string_view address, std::string_view backend_url,
                                      std::string_view app_url);

// "cursor_plugin" when TAMSO_CLIENT_SOURCE, trimmed, is exactly that;
// nothing otherwise.
std::optional<api::CLIClientSource> ClientSourceFromEnv(const LookupEnv& lookupEnv = {});

// The deadline of a created authorization: now plus its lifetime.
base::SteadyTime PollDeadline(const api::CreateCLIDeviceAuthorizationResponse& created,
                              base::SteadyTime now);

}  // namespace tamso::auth
