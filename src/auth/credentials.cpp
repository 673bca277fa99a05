/*
 * Judges stored credentials and defines the JSON form in which they are kept. HasValidAuth,
 * keyToSend and StandingOf rest on IsExpired and share one order: a live access token counts
 * first, and an API key serves whatever the expiry says. The remaining functions turn raw input
 * into usable values: the key variable's content into a state, a token into its expiry time, a
 * host name into a label.
 */
#include "auth/credentials.h"

#include <cmath>
#include <vector>

#include "auth/internal.h"
#include "base/encoding.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"

namespace tamso::auth {

bool IsInteractiveLoginAuthMethod(std::string_view method) {
  return method == kAuthMethodBrowser || method == kAuthMethodBrowserAPIKey;
}

// "browser_api_key" is in this group and in the interactive one: it comes from a browser login,
// but what it yields is a lasting key.
bool IsPersistentAPIKeyAuthMethod(std::string_view method) {
  return method == kAuthMethodEnv || method == kAuthMethodAPIKey ||
         method == kAuthMethodBrowserAPIKey;
}

bool Credentials::IsExpired(base::Time now) const {
  if (!ExpiresAt) return false;
  // With an expiry of 12:01:00 the token is still live at exactly 12:00:00 and expired at any
  // later instant. The margin leaves a request time to finish before the real expiry.
  return now.Add(kExpiryMargin) > *ExpiresAt;
}

bool Credentials::HasValidAuth(base::Time now) const {
  return (!AccessToken.empty() && !IsExpired(now)) || !APIKey.empty();
}

std::string keyToSend(const Credentials& creds, base::Time now) {
  // Trimmed before the test, so a token of nothing but blanks falls through to the API key. The
  // result is empty when neither is usable.
  std::string_view access = base::text::TrimSpace(creds.AccessToken);
  if (!access.empty() && !creds.IsExpired(now)) return std::string(access);
  return std::string(base::text::TrimSpace(creds.APIKey));
}

api::SignInState StandingOf(const std::optional<Credentials>& creds, base::Time now) {
  if (!creds) return api::SignInState::kNone;
  if (creds->HasValidAuth(now)) return api::SignInState::kUnchecked;
  // Reached only without an API key and without a live token, so a token that is present here has
  // expired.
  if (!creds->AccessToken.empty()) return api::SignInState::kExpired;
  return api::SignInState::kNone;
}

std::string Credentials::GetDisplayName() const {
  if (!Email.empty()) return Email;
  if (!UserID.empty()) return UserID;
  return "Unknown";
}

std::string_view Text(APIKeyEnvironmentState state) {
  // Without a default label, compilers can warn when a new enumerator is not handled.
  switch (state) {
    case APIKeyEnvironmentState::kPresent:
      return "present";
    case APIKeyEnvironmentState::kUnresolved:
      return "unresolved";
    case APIKeyEnvironmentState::kAbsent:
      break;
  }
  return "absent";
}

std::string_view Text(KeySource source) {
  switch (source) {
    case KeySource::kEnvironment:
      return "environment";
    case KeySource::kLocalOverride:
      return "local_override";
    case KeySource::kCloudContext:
      return "cloud_context";
    case KeySource::kStoredLogin:
      return "stored_login";
    case KeySource::kNone:
      break;
  }
  return "none";
}

std::string_view Describe(KeySource source) {
  switch (source) {
    case KeySource::kEnvironment:
      return "TAMSO_API_KEY";
    case KeySource::kLocalOverride:
      return "the stored login (it overrides TAMSO_API_KEY for local commands)";
    case KeySource::kCloudContext:
      return "the cloud runtime context";
    case KeySource::kStoredLogin:
      return "the stored login";
    case KeySource::kNone:
      break;
  }
  return "none";
}

bool IsUnresolvedAPIKeyEnvironmentValue(std::string_view value) {
  return value == "${env:TAMSO_API_KEY}";
}

APIKeyEnvironmentState classifyAPIKeyEnvironment(std::string_view raw, bool set) {
  // The placeholder is tested first: it is not blank, so the next line would take it for a real
  // key.
  if (IsUnresolvedAPIKeyEnvironmentValue(raw)) return APIKeyEnvironmentState::kUnresolved;
  if (set && !base::text::TrimSpace(raw).empty()) return APIKeyEnvironmentState::kPresent;
  return APIKeyEnvironmentState::kAbsent;
}

namespace {

struct jwtClaims {
  // JWT allows fractional seconds, hence a double. The value stays 0 when the claim is absent.
  double exp = 0;
};

TAMSO_JSON_RECORD(jwtClaims) {
  field("exp", &Self::exp);
}

// 9999-12-31T23:59:59Z: the last second an RFC 3339 time can show.
constexpr double kLatestExpiry = 253402300799.0;

}  // namespace

base::Result<base::Time> extractJWTExpiry(std::string_view token) {
  std::vector<std::string_view> parts;
  std::string_view rest = token;
  // Cuts at the first two dots at most: "h.p.s" gives three parts, "h.p" two, and "h" only one,
  // which is refused below.
  while (parts.size() < 2) {
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos) break;
    parts.push_back(rest.substr(0, dot));
    rest.remove_prefix(dot + 1);
  }
  parts.push_back(rest);
  if (parts.size() < 2) {
    return base::Error("invalid JWT: expected at least 2 dot-separated segments");
  }
  std::string payload(parts[1]);
  // JWT segments come without base64 padding, which is restored here to a multiple of four: 6
  // characters get "==", 7 get "=". No padding can repair a remainder of 1, so it is left as it
  // is.
  if (payload.size() % 4 == 2) {
    payload += "==";
  } else if (payload.size() % 4 == 3) {
    payload += "=";
  }
  std::optional<std::string> decoded = base::Base64Decode(payload, base::Base64Alphabet::kURL);
  if (!decoded) {
    return base::Error::Wrap("failed to decode JWT payload", base::Error("illegal base64 data"));
  }
  auto claims = base::json::Decode<jwtClaims>(*decoded);
  if (!claims.ok()) return std::move(claims).Wrap("failed to parse JWT claims").error();
  double exp = claims->exp;
  if (exp == 0) return base::Error("JWT has no exp claim");
  // Out of range of the stored form; the caller's fallback applies.
  if (!(std::fabs(exp) <= kLatestExpiry)) return base::Error("JWT exp claim is out of range");
  return base::Time::FromUnix(static_cast<int64_t>(std::trunc(exp))).Local();
}

std::string normalizeDeviceLabel(std::string_view hostName) {
  constexpr size_t kMaxLabelBytes = 80;
  std::string label;
  std::string_view s = hostName;
  // A blank is written only when another visible character follows, so runs shrink to one space
  // and the ends are trimmed: "  my \t laptop " becomes "my laptop".
  bool pending_blank = false;
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    if (base::text::IsSpace(r.rune)) {
      pending_blank = !label.empty();
    } else {
      if (pending_blank) label += ' ';
      pending_blank = false;
      label.append(s.substr(0, r.size));
    }
    s.remove_prefix(r.size);
  }
  // The limit counts bytes, not characters: 40 two-byte letters just fit.
  if (label.size() > kMaxLabelBytes) {
    label = base::text::Trimmed(std::string_view(label).substr(0, kMaxLabelBytes));
  }
  if (label.empty()) return "Tamso CLI";
  return label;
}

}  // namespace tamso::auth

namespace tamso::auth {

// These names are the stored format; after a rename, values in existing files would no longer be
// found.
TAMSO_JSON_RECORD_FIELDS(Credentials) {
  field("api_key", &Self::APIKey, kOmitEmpty);
  field("access_token", &Self::AccessToken, kOmitEmpty);
  field("refresh_token", &Self::RefreshToken, kOmitEmpty);
  field("expires_at", &Self::ExpiresAt, kOptional);
  field("email", &Self::Email, kOmitEmpty);
  field("org_id", &Self::OrgID, kOmitEmpty);
  field("user_id", &Self::UserID, kOmitEmpty);
  field("auth_method", &Self::AuthMethod, kOmitEmpty);
  field("api_key_id", &Self::APIKeyID, kOmitEmpty);
  field("local_auth_override", &Self::LocalAuthOverride, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(cloudRuntimeContext) {
  field("schema_version", &Self::SchemaVersion);
  field("api_key_configured", &Self::APIKeyConfigured);
  field("api_key", &Self::APIKey, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(clientIdentity) {
  field("client_instance_id", &Self::ClientInstanceID);
}

}  // namespace tamso::auth
