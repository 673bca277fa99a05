/*
 * Works out which key to send, and turns a failure to read the stored files into advice the user
 * can act on. ResolveActiveKey stamps the files, lets the manager resolve the credentials, then
 * judges their standing and takes the key from them. The stamp lets a caller notice later that the
 * files have changed, and the small functions at the centre turn a result or a key source into
 * text or an origin.
 */
#include "auth/active_key.h"

#include <sys/stat.h>

#include "auth/internal.h"
#include "auth/manager.h"

namespace tamso::auth {

namespace {

KeyStamp::File stampOf(const std::string& path) {
  struct stat st {};
  // A file that cannot be examined for whatever reason gets the same stamp as an absent one.
  if (::stat(path.c_str(), &st) != 0) return {};
  return {
      .present = true,
      .dev = static_cast<uint64_t>(st.st_dev),
      .ino = static_cast<uint64_t>(st.st_ino),
      .size = static_cast<int64_t>(st.st_size),
      .mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
      .ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
  };
}

// The store's failure as a sentence: the file, what is wrong, what to do.
base::Error storeFailure(const Manager& manager, const CredentialResolution& resolution,
                         const base::Error& cause) {
  // Comes first, since without a directory there is no file path worth naming in the other two
  // sentences.
  if (manager.configDir().empty()) {
    return base::Error::WithCause(
        cause.text() + "; set HOME to your home folder (an absolute path), or set TAMSO_API_KEY",
        cause);
  }
  if (resolution.CloudContextInvalid) {
    return base::Error::WithCause(
        "the cloud runtime context " + manager.cloudRuntimeContextPath() + " cannot be used (" +
            cause.text() +
            "); run 'tamso auth logout' to remove it, or start a fresh Cloud session",
        cause);
  }
  return base::Error::WithCause("the stored login " + manager.credentialsPath() +
                                    " cannot be read (" + cause.text() +
                                    "); run 'tamso auth login' to replace it",
                                cause);
}

}  // namespace

KeyStamp StampOf(const Manager& manager) {
  // Without a directory both files count as absent, so two such stamps are equal.
  if (manager.configDir().empty()) return {};
  return {.credentials = stampOf(manager.credentialsPath()),
          .cloudContext = stampOf(manager.cloudRuntimeContextPath())};
}

std::string BlankKeyVariableSentence(const ActiveKey& active) {
  // Stays silent when there is a key, a read failure or an expired sign-in, even if the variable
  // is blank.
  if (!active.Key.empty() || !active.Status.ok() || active.Standing == api::SignInState::kExpired ||
      !active.Resolution.APIKeyEnvironmentBlank) {
    return "";
  }
  return "TAMSO_API_KEY is set but empty: set it to an API key, or unset it and run 'tamso auth "
         "login'";
}

std::string RejectedKeyAdvice(KeySource source) {
  if (source == KeySource::kEnvironment) {
    return "Set TAMSO_API_KEY to a valid API key, or unset it to use a stored sign-in";
  }
  return "Run 'tamso auth login' to re-authenticate";
}

api::KeyOrigin OriginOf(KeySource source) {
  // Any source but the environment, kNone included, maps to kStored.
  return source == KeySource::kEnvironment ? api::KeyOrigin::kEnvironment : api::KeyOrigin::kStored;
}

api::Credential ActiveKey::credential() const {
  return {.key = Key, .origin = OriginOf(Source)};
}

ActiveKey ResolveActiveKey(const Manager& manager) {
  ActiveKey out;
  // Taken first: a change while the files are read shows at the next look.
  out.Stamp = StampOf(manager);
  ResolvedCredentials resolved = manager.ResolveCredentials();
  out.Resolution = std::move(resolved.resolution);
  if (!resolved.status.ok()) {
    // The resolution's flags are kept for the caller, but the credentials and source are cleared,
    // so a failed read leaves nothing that looks usable. Key and Standing still have their empty
    // defaults.
    out.Status = storeFailure(manager, out.Resolution, resolved.status.error());
    out.Resolution.Credentials.reset();
    out.Resolution.Source = KeySource::kNone;
    return out;
  }
  const std::optional<Credentials>& creds = out.Resolution.Credentials;
  // One reading of the clock serves both the standing and the key, so a token cannot expire
  // between the two steps.
  const base::Time now = manager.Now();
  out.Standing = StandingOf(creds, now);
  out.Source = out.Resolution.Source;
  // Expired credentials keep their Source but give no key. Going on relies on kUnchecked implying
  // that credentials are present, since they are dereferenced next.
  if (out.Standing != api::SignInState::kUnchecked) return out;
  out.Key = keyToSend(*creds, now);
  // Keeps the rule that kUnchecked comes with a key: credentials that hold nothing to send count
  // as none.
  if (out.Key.empty()) out.Standing = api::SignInState::kNone;
  return out;
}

ActiveKey ResolveActiveKey() {
  auto manager = NewManager();
  if (!manager.ok()) {
    // Without a manager there is nothing to stamp or resolve, so only Status is filled in.
    ActiveKey out;
    out.Status = manager.error();
    return out;
  }
  return ResolveActiveKey(*manager);
}

}  // namespace tamso::auth
