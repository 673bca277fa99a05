/*
 * Signs a user in by device authorization. CreateAuthorization obtains a device code and a
 * verification address from the service, and WaitForApproval redeems that code again and again, at
 * growing intervals, until the request is approved, denied or expired. Both send through post,
 * which sorts failures into transport errors, deviceStatusError and unreadable answers.
 * CheckVerificationAddress is a separate step that neither of them takes; it belongs between the
 * two, before the address is shown or opened.
 */
#include "auth/device_auth.h"

#include <algorithm>
#include <chrono>

#include "auth/internal.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/url.h"

namespace tamso::auth {

namespace http = platform::http;
namespace json = base::json;

namespace {

constexpr std::string_view kCreatePath = "/api/v1/entity/users/cli-device-authorizations";
constexpr std::string_view kRedeemPath =
    "/api/v1/entity/users/cli-device-authorizations/credentials";

constexpr base::Duration kDefaultPollInterval = std::chrono::seconds(5);
constexpr base::Duration kMaxPollInterval = std::chrono::seconds(15);
constexpr base::Duration kRequestTimeout = std::chrono::seconds(15);

struct errorDetail {
  // Held as a raw value, so that a detail of another type than string still decodes and
  // decodeDetail can test for it.
  json::Value detail;
};
TAMSO_JSON_RECORD(errorDetail) {
  field("detail", &Self::detail);
}

// The characters of a URI (RFC 3986): unreserved, reserved and "%".
bool uriCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool serviceOnThisMachine(std::string_view backend_url) {
  auto backend = base::url::Parse(backend_url);
  return backend.ok() && http::IsLoopbackHost(backend->Hostname());
}

// Whether host is the host of base (letter case aside).
bool sameHost(std::string_view host, std::string_view base) {
  // A base that does not parse or has no host matches nothing, so an empty app_url leaves only the
  // service's host to compare with.
  auto parsed = base::url::Parse(base);
  return parsed.ok() && !parsed->Hostname().empty() &&
         base::text::EqualFold(parsed->Hostname(), host);
}

}  // namespace

base::Status CheckVerificationAddress(std::string_view address, std::string_view backend_url,
                                      std::string_view app_url) {
  if (address.empty()) return base::Error("the service sent none");
  // Runs before parsing, so blanks, control characters, double quotes and non-ASCII bytes get no
  // further. An international host name has to arrive in its ASCII form.
  if (!std::all_of(address.begin(), address.end(), uriCharacter)) {
    return base::Error("it holds characters that no web address has");
  }
  auto url = base::url::Parse(address);
  if (!url.ok()) return base::Error("it is not a web address");
  if (url->scheme != "https") {
    if (url->scheme != "http") return base::Error("it is not an https address");
    if (!serviceOnThisMachine(backend_url)) {
      return base::Error("it is not an https address, and the service is not on this machine");
    }
  }
  // An address such as "https:app.example.com", without the slashes, has a scheme but no host
  // part.
  if (!url->opaque.empty() || url->Hostname().empty()) return base::Error("it names no host");
  // "https://app.example.com@evil.example/" is on evil.example.
  if (url->has_userinfo) return base::Error("it puts user information before its host");
  // Only host names are compared; ports play no part, so the web app and the service may use
  // different ones on the same host.
  if (!sameHost(url->Hostname(), app_url) && !sameHost(url->Hostname(), backend_url)) {
    return base::Error("its host is neither the web app's nor the service's");
  }
  return base::Ok();
}

std::string deviceStatusError::Text() const {
  if (!Detail.empty()) {
    return "authorization request failed (" + std::to_string(StatusCode) + "): " + Detail;
  }
  return "authorization request failed with status " + std::to_string(StatusCode);
}

const base::Error& ErrDeviceAuthorizationDenied() {
  // A function-local static is built on first use, in a thread-safe way, and does not depend on
  // the initialisation order of other files.
  static const base::Error err("the authorization request was denied");
  return err;
}

const base::Error& ErrDeviceAuthorizationExpired() {
  static const base::Error err("the authorization request expired; run the command again");
  return err;
}

base::Duration pollInterval(int64_t intervalSeconds) {
  // Zero or a negative number gets the default, since the polling loop would otherwise run without
  // a pause.
  if (intervalSeconds <= 0) return kDefaultPollInterval;
  // Beyond this a pause no longer fits the duration type.
  constexpr int64_t kLongestSeconds = 9'000'000'000;
  return std::chrono::seconds(std::min(intervalSeconds, kLongestSeconds));
}

base::Duration nextPollInterval(base::Duration current) {
  // Worked out as a double because 1.5 times the longest interval exceeds int64_t; the cast
  // happens only below the cap. Starting at 5 seconds the pauses are 5, 7.5, 11.25 and then 15, as
  // 16.875 is capped.
  double next = static_cast<double>(current.count()) * 1.5;
  if (next >= static_cast<double>(kMaxPollInterval.count())) return kMaxPollInterval;
  return base::Duration(static_cast<int64_t>(next));
}

std::string derefString(const std::optional<std::string>& value) {
  return value.value_or("");
}

std::string decodeDetail(std::string_view body) {
  // A body that is not JSON, or whose detail is not a string, gives an empty text, and
  // deviceStatusError then reports the status alone.
  auto parsed = json::Decode<errorDetail>(body);
  if (!parsed.ok() || !parsed->detail.is_string()) return "";
  return parsed->detail.get<std::string>();
}

base::Status sleepOrCancel(const base::Context& ctx, base::Duration d) {
  return base::Sleep(ctx, d);
}

base::SteadyTime PollDeadline(const api::CreateCLIDeviceAuthorizationResponse& created,
                              base::SteadyTime now) {
  // Lifetimes beyond a century are as good as none.
  int64_t seconds = std::clamp<int64_t>(created.ExpiresIn, -3'153'600'000, 3'153'600'000);
  return now + std::chrono::seconds(seconds);
}

std::optional<api::CLIClientSource> ClientSourceFromEnv(const LookupEnv& lookupEnv) {
  // An empty lookupEnv falls back to the process environment. Values other than the one known
  // source give nullopt, and the request then goes out without a source.
  std::optional<std::string> value = (lookupEnv ? lookupEnv : ProcessEnv())("TAMSO_CLIENT_SOURCE");
  if (value && base::text::TrimSpace(*value) == api::kCLIClientSourceCursorPlugin.value) {
    return api::kCLIClientSourceCursorPlugin;
  }
  return std::nullopt;
}

DeviceAuth::DeviceAuth(DeviceAuthConfig config, base::Clock* clock)
    : config(std::move(config)), clock(clock) {
  // The parameter hides the member of the same name and has been moved from, hence this->config.
  client = this->config.HTTPClient ? *this->config.HTTPClient
                                   : http::Client({.timeout = kRequestTimeout});
  if (clock) {
    // Captures the clock pointer and not this, so the function stays valid when the DeviceAuth is
    // copied or moved. The clock is borrowed and must outlive them all.
    wait = [clock](const base::Context& ctx, base::Duration d) { return clock->Sleep(ctx, d); };
  } else {
    wait = sleepOrCancel;
  }
}

DeviceAuth NewDeviceAuth(DeviceAuthConfig config, base::Clock* clock) {
  return DeviceAuth(std::move(config), clock);
}

template <class Request, class Response>
base::Status DeviceAuth::post(const base::Context& ctx, std::string_view path,
                              const Request& request, Response& out) const {
  auto body = json::Encode(request);
  if (!body.ok()) return std::move(body).Wrap("failed to encode authorization request").error();

  std::string address = config.BackendURL;
  // The path constants begin with a slash, so one at the end of BackendURL is dropped to avoid a
  // double slash.
  if (!address.empty() && address.back() == '/') address.pop_back();
  address += path;
  if (auto parsed = base::url::Parse(address); !parsed.ok()) {
    return std::move(parsed).Wrap("failed to build authorization request").error();
  }
  http::Request req{.method = "POST", .url = address, .body = http::Body::Bytes(*body)};
  req.headers.Set("Content-Type", "application/json");

  auto resp = client.Do(ctx, std::move(req));
  if (!resp.ok()) return std::move(resp).Wrap("failed to reach Tamso").error();

  // The status is judged before body_error, so a 502 whose body broke off is still reported as a
  // 502.
  if (resp->status < 200 || resp->status > 299) {
    return base::Error::Of(deviceStatusError{resp->status, decodeDetail(resp->body)});
  }
  if (resp->body_error) {
    return base::Error::Wrap("failed to read the authorization response", *resp->body_error);
  }
  auto decoded = json::Decode<Response>(resp->body);
  if (!decoded.ok())
    return std::move(decoded).Wrap("failed to read the authorization response").error();
  // Written only after a complete decode; on a failure out keeps what the caller put there.
  out = std::move(decoded).value();
  return base::Ok();
}

base::Result<api::CreateCLIDeviceAuthorizationResponse> DeviceAuth::CreateAuthorization(
    const base::Context& ctx) const {
  api::CreateCLIDeviceAuthorizationRequest request;
  if (!config.ClientInstanceID.empty()) request.ClientInstanceId = config.ClientInstanceID;
  if (config.ClientSource && !config.ClientSource->value.empty()) {
    request.ClientSource = config.ClientSource;
  }
  if (!config.DeviceLabel.empty()) request.DeviceLabel = config.DeviceLabel;

  api::CreateCLIDeviceAuthorizationResponse created;
  TAMSO_TRY(post(ctx, kCreatePath, request, created));
  // Without the code nothing can be redeemed, and without the address the user has nowhere to
  // approve, so the lack of either ends the login here.
  if (created.DeviceCode.empty() || created.VerificationUriComplete.empty()) {
    return base::Error("the server returned an unusable authorization request");
  }
  return created;
}

base::Result<api::RedeemCLIDeviceCredentialResponse> DeviceAuth::redeem(
    const base::Context& ctx, const std::string& deviceCode) const {
  api::RedeemCLIDeviceCredentialResponse answer;
  base::Status sent =
      post(ctx, kRedeemPath, api::RedeemCLIDeviceCredentialRequest{deviceCode}, answer);
  if (!sent.ok()) {
    const auto* status = sent.error().payload<deviceStatusError>();
    // Only redeeming gives 404 this meaning; from CreateAuthorization it stays a
    // deviceStatusError. The pointer is null for errors of other kinds, such as a failed
    // connection.
    if (status && status->StatusCode == 404) return ErrDeviceAuthorizationExpired();
    return std::move(sent).error();
  }
  return answer;
}

base::Result<BrowserAuthResult> DeviceAuth::WaitForApproval(
    const base::Context& ctx, const api::CreateCLIDeviceAuthorizationResponse& created) const {
  // Reads the same clock that wait sleeps on, so a substituted clock governs both the pauses and
  // the deadline.
  auto now = [this] { return clock ? clock->Steady() : std::chrono::steady_clock::now(); };
  base::Duration interval = pollInterval(created.Interval);
  const base::SteadyTime deadline = PollDeadline(created, now());
  for (;;) {
    // Tested before the pause and not after it, so the last request may go out past the deadline.
    // With a lifetime of 10 seconds and an interval of 5, requests follow at about 5 and 12.5
    // seconds, and then the loop ends.
    if (!(now() < deadline)) return ErrDeviceAuthorizationExpired();
    TAMSO_TRY(wait(ctx, interval));
    // An error from redeem ends the login; only a pending answer leads to another round.
    api::RedeemCLIDeviceCredentialResponse answer = TAMSO_TRY(redeem(ctx, created.DeviceCode));
    const std::string& state = answer.State.value;
    if (state == api::kCLIDeviceAuthorizationStatePending.value) {
      interval = nextPollInterval(interval);
      continue;
    }
    if (state == api::kCLIDeviceAuthorizationStateDenied.value) {
      return ErrDeviceAuthorizationDenied();
    }
    if (state == api::kCLIDeviceAuthorizationStateApproved.value) {
      std::string token = derefString(answer.ApiKeyToken);
      if (token.empty()) return base::Error("the approval did not include a usable credential");
      BrowserAuthResult result;
      result.Token = std::move(token);
      result.Email = derefString(answer.Email);
      result.OrgID = derefString(answer.OrgId);
      result.UserID = derefString(answer.UserId);
      result.APIKeyID = derefString(answer.ApiKeyId);
      // Set here and not taken from the answer, so a device login counts as a persistent key and
      // not as an interactive login.
      result.AuthMethod = std::string(kAuthMethodAPIKey);
      return result;
    }
    // A state this code does not know ends the wait at once instead of being polled until the
    // deadline.
    return base::Error("the server reported an unknown authorization state " + base::Quote(state));
  }
}

}  // namespace tamso::auth
