/*
 * Decides which credentials are active and keeps the login, the cloud context and the client
 * identity as JSON files in one folder. Reads pass through ReadStateFile and a JSON decode, with a
 * missing file becoming an empty optional. Token lookups run from GetActiveToken through
 * GetCredentials to ResolveCredentials, and keyToSend then picks the string. The login savers
 * write credentials.json first and drop the cloud context after, because a context with a key
 * outranks a stored login. Without a usable home folder, homeError_ is set and storeStatus stops
 * file operations before they reach the disk.
 */
#include "auth/manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "auth/internal.h"
#include "base/encoding.h"
#include "base/json/record.h"
#include "base/text.h"
#include "platform/fs/fs.h"
#include "platform/fs/home.h"

namespace tamso::auth {

namespace fs = platform::fs;
namespace json = base::json;

namespace {

// The state files are written with two-space indentation and no final line
// feed.
constexpr json::WriteOptions kStateFileLayout{.indent = true, .newline = false};

// A whole file, following links; absence gives nothing.
base::Result<std::optional<std::string>> ReadStateFile(const std::string& path) {
  auto fd = fs::Open(path, O_RDONLY);
  if (!fd.ok()) {
    // Absence alone becomes an empty result. Other failures, such as a permission error, stay
    // errors, so an unreadable login is not mistaken for being signed out.
    if (fs::IsNotExist(fd.error())) return std::optional<std::string>();
    return std::move(fd).error();
  }
  auto data = fs::ReadAll(fd->get(), SIZE_MAX, path);
  if (!data.ok()) return std::move(data).error();
  return std::optional<std::string>(std::move(data).value());
}

// Nothing to do for a file that is not there: on a read-only file system
// even removing an absent name fails, and the error would name a file that
// never existed.
base::Status RemoveStateFile(const std::string& path) {
  if (auto info = fs::Lstat(path); !info.ok() && fs::IsNotExist(info.error())) {
    return base::Ok();
  }
  auto removed = fs::Remove(path);
  // Another process may delete the file between the Lstat and this call, which still counts as
  // success. An Lstat failure other than absence also ends up here, and Remove's own error is then
  // reported.
  if (!removed.ok() && !fs::IsNotExist(removed.error())) return removed;
  return base::Ok();
}

}  // namespace

LookupEnv ProcessEnv() {
  return [](const std::string& name) -> std::optional<std::string> {
    // The value is copied at once because a later change to the environment may invalidate
    // getenv's pointer. A variable set to nothing yields "", not nullopt.
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

// The clock is kept as a plain pointer, so a clock passed in must outlive this Manager and its
// copies.
Manager::Manager(std::string configDir, LookupEnv lookupEnv, const base::Clock* clock)
    : configDir_(std::move(configDir)),
      lookupEnv_(lookupEnv ? std::move(lookupEnv) : ProcessEnv()),
      clock_(clock ? clock : &base::RealClock()) {}

base::Result<Manager> NewManager(LookupEnv lookupEnv, const base::Clock* clock) {
  // The default is filled in here because HOME is looked up before a Manager exists to do it.
  if (!lookupEnv) lookupEnv = ProcessEnv();
  base::Result<std::string> home = fs::HomeDirectoryOf(lookupEnv("HOME"));
  if (!home.ok()) {
    // An unusable HOME still gives a successful Result: the Manager has an empty folder and keeps
    // the reason in homeError_, so an environment key can still be resolved.
    Manager homeless("", std::move(lookupEnv), clock);
    homeless.homeError_ = home.error().text();
    return homeless;
  }
  std::string dir = *home;
  // HOME "/" gives "/.tamso" and "/home/ana" gives "/home/ana/.tamso"; without the check the first
  // would start with two slashes.
  if (dir != "/") dir += '/';
  dir += ".tamso";
  return Manager(std::move(dir), std::move(lookupEnv), clock);
}

std::string Manager::credentialsPath() const {
  return configDir_ + "/credentials.json";
}
std::string Manager::cloudRuntimeContextPath() const {
  return configDir_ + "/cloud-runtime.json";
}
std::string Manager::clientIdentityPath() const {
  return configDir_ + "/client-identity.json";
}

base::Time Manager::Now() const {
  return clock_->Now();
}

// Call this before using a state path: with an empty configDir_, credentialsPath() would be
// "/credentials.json", at the root of the file system.
base::Status Manager::storeStatus() const {
  if (homeError_.empty()) return base::Ok();
  return base::Error(homeError_);
}

base::Result<std::optional<Credentials>> Manager::GetFileCredentials() const {
  TAMSO_TRY(storeStatus().Wrap("failed to read credentials"));
  auto data = ReadStateFile(credentialsPath());
  if (!data.ok()) return std::move(data).Wrap("failed to read credentials").error();
  if (!*data) return std::optional<Credentials>();
  auto creds = json::Decode<Credentials>(**data);
  if (!creds.ok()) return std::move(creds).Wrap("failed to parse credentials").error();
  return std::optional<Credentials>(std::move(creds).value());
}

base::Result<std::optional<cloudRuntimeContext>> Manager::getCloudRuntimeContext() const {
  TAMSO_TRY(storeStatus().Wrap("failed to read Cloud runtime context"));
  auto data = ReadStateFile(cloudRuntimeContextPath());
  if (!data.ok()) return std::move(data).Wrap("failed to read Cloud runtime context").error();
  if (!*data) return std::optional<cloudRuntimeContext>();
  auto ctx = json::Decode<cloudRuntimeContext>(**data);
  if (!ctx.ok()) return std::move(ctx).Wrap("failed to parse Cloud runtime context").error();
  // The version must match exactly. A file with another number is an error, not an absent context,
  // and ResolveCredentials then sets CloudContextInvalid.
  if (ctx->SchemaVersion != kCloudRuntimeContextSchema) {
    return base::Error("unsupported Cloud runtime context schema: " +
                       std::to_string(ctx->SchemaVersion));
  }
  return std::optional<cloudRuntimeContext>(std::move(ctx).value());
}

// The first source that applies wins and returns. An OK status without Credentials means signed
// out; a failed status means a source could not be read.
ResolvedCredentials Manager::ResolveCredentials() const {
  ResolvedCredentials out;
  CredentialResolution& res = out.resolution;

  std::optional<std::string> env_value = lookupEnv_(kAPIKeyVariable);
  res.APIKeyEnvironment = classifyAPIKeyEnvironment(env_value.value_or(""), env_value.has_value());
  // True for a variable set to "" or "  ", false for an unset one.
  res.APIKeyEnvironmentBlank = env_value && base::text::TrimSpace(*env_value).empty();
  bool env_counts = res.APIKeyEnvironment == APIKeyEnvironmentState::kPresent;

  // Without a folder there is nothing stored: the environment key or nothing.
  if (!homeError_.empty()) {
    if (env_counts) {
      Credentials env_creds;
      env_creds.APIKey = *env_value;
      env_creds.AuthMethod = std::string(kAuthMethodEnv);
      res.Credentials = std::move(env_creds);
      res.Source = KeySource::kEnvironment;
    } else {
      out.status = storeStatus();
    }
    return out;
  }

  auto cloud = getCloudRuntimeContext();
  // A context file that cannot be read or parsed still counts as headless, since absence would
  // have given an OK, empty result.
  res.HeadlessCloud = !cloud.ok() || cloud->has_value();
  res.CloudContextInvalid = !cloud.ok();

  // This branch comes before the check of cloud's error, so a broken context file does not block a
  // usable environment key; it shows only in the flags.
  if (env_counts) {
    auto stored = GetFileCredentials();
    // A stored login wins only if it was read, carries the override mark and has valid
    // authentication at this moment. An unreadable credentials.json is not reported here; the
    // variable is used instead.
    if (stored.ok() && *stored && (*stored)->LocalAuthOverride && (*stored)->HasValidAuth(Now())) {
      res.Credentials = std::move(**stored);
      res.Source = KeySource::kLocalOverride;
    } else {
      Credentials env_creds;
      env_creds.APIKey = *env_value;
      env_creds.AuthMethod = std::string(kAuthMethodEnv);
      res.Credentials = std::move(env_creds);
      res.Source = KeySource::kEnvironment;
    }
    return out;
  }
  // With no environment key, a broken context ends the resolution with an error instead of falling
  // back to the stored login.
  if (!cloud.ok()) {
    out.status = std::move(cloud).error();
    return out;
  }
  // A context with APIKeyConfigured false supplies no key: the stored login is tried next, while
  // HeadlessCloud stays true.
  if (*cloud && (*cloud)->APIKeyConfigured) {
    Credentials cloud_creds;
    cloud_creds.APIKey = (*cloud)->APIKey;
    cloud_creds.AuthMethod = std::string(kAuthMethodAPIKey);
    res.Credentials = std::move(cloud_creds);
    res.Source = KeySource::kCloudContext;
    return out;
  }
  auto stored = GetFileCredentials();
  if (!stored.ok()) {
    out.status = std::move(stored).error();
    return out;
  }
  res.Credentials = std::move(stored).value();
  if (res.Credentials) res.Source = KeySource::kStoredLogin;
  return out;
}

std::optional<std::string> Manager::EnvironmentAPIKey() const {
  std::optional<std::string> value = lookupEnv_(kAPIKeyVariable);
  // Looks at the variable alone, so it returns the key even when a local override would win in
  // ResolveCredentials.
  if (!value || classifyAPIKeyEnvironment(*value, true) != APIKeyEnvironmentState::kPresent) {
    return std::nullopt;
  }
  return std::string(base::text::TrimSpace(*value));
}

base::Result<std::optional<Credentials>> Manager::GetCredentials() const {
  ResolvedCredentials resolved = ResolveCredentials();
  if (!resolved.status.ok()) return std::move(resolved.status).error();
  return std::move(resolved.resolution.Credentials);
}

// An empty string also results when credentials exist but hold neither an unexpired access token
// nor an API key, so it does not prove that no login is stored.
base::Result<std::string> Manager::GetActiveToken() const {
  std::optional<Credentials> creds = TAMSO_TRY(GetCredentials());
  if (!creds) return std::string();
  return keyToSend(*creds, Now());
}

base::Status Manager::SaveCredentials(const Credentials& creds) const {
  auto data = json::Encode(creds, kStateFileLayout);
  if (!data.ok()) return std::move(data).Wrap("failed to marshal credentials").error();
  TAMSO_TRY(storeStatus().Wrap("failed to write credentials"));
  return writePrivateFile(configDir_, credentialsPath(), *data).Wrap("failed to write credentials");
}

// The order matters. If the save fails, the context is untouched and the earlier setup keeps
// working. If only the deletion fails, the new login is on disk but a context with a key still
// outranks it, which the message explains.
base::Status Manager::saveUserCredentialsAndClearCloudContext(const Credentials& creds) const {
  TAMSO_TRY(SaveCredentials(creds));
  return ClearCloudRuntimeContext().Wrap(
      "credentials were saved but could not become active; remove the Cloud runtime context or "
      "start a fresh Cloud session");
}

base::Status Manager::SaveAPIKeyCredentials(std::string apiKey, std::string email,
                                            std::string orgID, std::string userID) const {
  // Starts from a fresh record, so an access token or override mark of the previous login is not
  // carried over.
  Credentials creds;
  creds.APIKey = std::move(apiKey);
  creds.Email = std::move(email);
  creds.OrgID = std::move(orgID);
  creds.UserID = std::move(userID);
  creds.AuthMethod = std::string(kAuthMethodAPIKey);
  return saveUserCredentialsAndClearCloudContext(creds);
}

base::Status Manager::SaveBrowserCredentials(const BrowserAuthResult& result,
                                             base::Duration fallbackLifetime) const {
  // The fallback is computed first and replaced only if the token has a readable expiry. With a
  // one-hour fallback at 10:00, a token without one expires at 11:00.
  base::Time expires = Now().Local().Add(fallbackLifetime);
  if (auto from_token = extractJWTExpiry(result.Token); from_token.ok()) expires = *from_token;
  Credentials creds;
  creds.AccessToken = result.Token;
  creds.ExpiresAt = expires;
  creds.Email = result.Email;
  creds.OrgID = result.OrgID;
  creds.UserID = result.UserID;
  creds.AuthMethod = std::string(kAuthMethodBrowser);
  return saveUserCredentialsAndClearCloudContext(creds);
}

base::Status Manager::SaveBrowserAPIKeyCredentials(const BrowserAuthResult& result,
                                                   std::string apiKeyID) const {
  Credentials creds;
  // Here Token holds an issued API key, not an access token, so it goes into APIKey and no expiry
  // is set.
  creds.APIKey = result.Token;
  creds.Email = result.Email;
  creds.OrgID = result.OrgID;
  creds.UserID = result.UserID;
  creds.AuthMethod = std::string(kAuthMethodBrowserAPIKey);
  creds.APIKeyID = std::move(apiKeyID);
  return saveUserCredentialsAndClearCloudContext(creds);
}

base::Status Manager::SetLocalAuthOverride() const {
  // Reads the file, not the resolved credentials; otherwise a key from TAMSO_API_KEY could be
  // written to disk as the stored login.
  std::optional<Credentials> creds = TAMSO_TRY(GetFileCredentials());
  if (!creds) return base::Error("no stored credentials to override");
  creds->LocalAuthOverride = true;
  return SaveCredentials(*creds);
}

base::Status Manager::SaveCloudRuntimeContext(std::string apiKey, bool apiKeyConfigured) const {
  cloudRuntimeContext ctx;
  ctx.SchemaVersion = kCloudRuntimeContextSchema;
  ctx.APIKeyConfigured = apiKeyConfigured;
  ctx.APIKey = std::move(apiKey);
  auto data = json::Encode(ctx, kStateFileLayout);
  if (!data.ok()) return std::move(data).Wrap("failed to marshal Cloud runtime context").error();
  TAMSO_TRY(storeStatus().Wrap("failed to write Cloud runtime context"));
  return writePrivateFile(configDir_, cloudRuntimeContextPath(), *data)
      .Wrap("failed to write Cloud runtime context");
}

base::Status Manager::ClearCredentials() const {
  TAMSO_TRY(storeStatus().Wrap("failed to remove credentials"));
  return RemoveStateFile(credentialsPath()).Wrap("failed to remove credentials");
}

base::Status Manager::ClearCloudRuntimeContext() const {
  TAMSO_TRY(storeStatus().Wrap("failed to remove Cloud runtime context"));
  return RemoveStateFile(cloudRuntimeContextPath()).Wrap("failed to remove Cloud runtime context");
}

base::Status Manager::ClearAuthenticationState() const {
  // If this fails, the stored login is left in place and the error is returned.
  TAMSO_TRY(ClearCloudRuntimeContext());
  return ClearCredentials();
}

base::Result<std::string> Manager::GetOrCreateClientInstanceID() const {
  TAMSO_TRY(storeStatus().Wrap("failed to read the client identity"));
  // A read error, bad JSON or a blank ID all fall through to a new ID, so only a missing home
  // folder makes this method fail.
  if (auto data = ReadStateFile(clientIdentityPath()); data.ok() && *data) {
    if (auto identity = json::Decode<clientIdentity>(**data); identity.ok()) {
      std::string_view id = base::text::TrimSpace(identity->ClientInstanceID);
      if (!id.empty()) return std::string(id);
    }
  }
  std::string id = base::RandomHex(16);
  clientIdentity identity{id};
  if (auto data = json::Encode(identity, kStateFileLayout); data.ok()) {
    // Best effort: without a stored identity the next call makes a new one.
    if (fs::MkdirAll(configDir_, fs::kPrivateDirMode).ok()) {
      (void)fs::ReplaceFile(clientIdentityPath(), *data, {.perm = fs::kPrivateFileMode});
    }
  }
  return id;
}

std::string CurrentDeviceLabel() {
  char name[256] = {};
  // The zeroed buffer and the length of 255 keep the name terminated even if gethostname cuts it
  // short.
  if (::gethostname(name, sizeof(name) - 1) != 0) return normalizeDeviceLabel("");
  return normalizeDeviceLabel(name);
}

}  // namespace tamso::auth
