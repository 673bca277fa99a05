// The before-session runtime of the services and its folding into a session
// start and into the auth-bypass deep link.
#include "cmd/session/before_session.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <mutex>

#include "base/text.h"
#include "base/trimmed.h"
#include "beforesession/runner.h"
#include "beforesession/values_file.h"
#include "cmd/kit/family_services.h"
#include "cmd/kit/services.h"
#include "device/start_session.h"

namespace tamso::cmd {

namespace {

std::string scriptOf(const config::AuthoredBeforeScript& cfg) {
  return base::text::Trimmed(cfg.ScriptPath.value_or(""));
}

// "${" + a key of the launch-environment rule + "}".
const re2::RE2& deepLinkPlaceholderPattern() {
  static const re2::RE2 pattern("\\$\\{([A-Za-z_][A-Za-z0-9_]{0,127})\\}");
  return pattern;
}

}  // namespace

bool beforeSessionRuntime::matchesConfig(const std::optional<config::AuthoredBeforeScript>& cfg,
                                         std::string_view repoRoot) const {
  if (!cfg) return false;
  return repoRoot == repoRoot_ && scriptOf(*cfg) == scriptOf(cfg_) &&
         beforesession::effectiveTimeout(cfg) == beforesession::effectiveTimeout(cfg_);
}

base::Status beforeSessionRuntime::Run(const base::Context& ctx) {
  base::Result<beforesession::Result> ran = beforesession::Run(ctx, repoRoot_, cfg_);
  std::unique_lock lock(mu_);
  if (!ran.ok()) {
    values.reset();
    state = "failed";
    lastError = ran.error().text();
    return ran.error();
  }
  values = ran->Values;
  state = "ready";
  lastError.clear();
  return base::Ok();
}

std::optional<sessionValues> beforeSessionRuntime::Values() const {
  std::shared_lock lock(mu_);
  if (!values || values->empty()) return std::nullopt;
  return values;
}

void beforeSessionRuntime::RestoreValues(const std::optional<sessionValues>& restored) {
  std::unique_lock lock(mu_);
  lastError.clear();
  if (restored && !restored->empty()) {
    values = restored;
    state = "ready";
  } else {
    values.reset();
    state = "pending";
  }
}

beforeSessionStatus beforeSessionRuntime::Status() const {
  std::shared_lock lock(mu_);
  beforeSessionStatus status;
  status.script = scriptOf(cfg_);
  if (values) {
    for (const auto& [key, value] : *values)
      status.keys.push_back(key);
  }
  status.state = state;
  status.error = lastError;
  return status;
}

void initDevBeforeSession(const Services& s, const std::optional<config::AuthoredBeforeScript>& cfg,
                          const std::string& repoRoot) {
  std::unique_ptr<beforeSessionRuntime>& runtime = s.devBeforeSession();
  if (!cfg || scriptOf(*cfg).empty()) {
    runtime.reset();
    return;
  }
  if (runtime && runtime->matchesConfig(cfg, repoRoot)) return;
  runtime = std::make_unique<beforeSessionRuntime>(*cfg, repoRoot);
}

void initDevSession(const Services& s, const std::string& projectRoot,
                    const config::AuthoredSession& session) {
  initDevAuthBypass(s, session.AuthBypass);
  initDevBeforeSession(s, session.BeforeScript, projectRoot);
}

base::Result<device::StartSessionOptions> prepareSessionStartOptions(
    const Services& s, const base::Context& ctx, const device::StartSessionOptions& opts) {
  if (s.devBeforeSession()) TAMSO_TRY(s.devBeforeSession()->Run(ctx));
  device::StartSessionOptions out = opts;
  if (s.devAuthBypass()) {
    for (const std::string& key : s.devAuthBypass()->LaunchVarKeys()) {
      if (std::find(out.LaunchVars.begin(), out.LaunchVars.end(), key) == out.LaunchVars.end()) {
        out.LaunchVars.push_back(key);
      }
    }
  }
  std::optional<sessionValues> values;
  if (s.devBeforeSession()) values = s.devBeforeSession()->Values();
  TAMSO_TRY(validateDeepLinkResolution(s, values));
  return applyBeforeSessionLaunchEnv(out, values);
}

device::StartSessionOptions applyBeforeSessionLaunchEnv(
    const device::StartSessionOptions& opts, const std::optional<sessionValues>& values) {
  if (!values || values->empty()) return opts;
  device::StartSessionOptions out = opts;
  std::map<std::string, std::string> env = *values;
  for (const auto& [key, value] : opts.LaunchEnv)
    env[key] = value;
  out.LaunchEnv = std::move(env);
  if (!opts.LaunchVars.empty()) {
    std::vector<std::string> kept;
    for (const std::string& entry : opts.LaunchVars) {
      if (!values->count(base::text::Trimmed(entry))) kept.push_back(entry);
    }
    out.LaunchVars = std::move(kept);
  }
  return out;
}

std::vector<std::string> deepLinkPlaceholders(std::string_view tmpl) {
  std::vector<std::string> keys;
  re2::StringPiece rest(tmpl.data(), tmpl.size());
  std::string key;
  while (re2::RE2::FindAndConsume(&rest, deepLinkPlaceholderPattern(), &key)) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

base::Status validateDeepLinkResolution(const Services& s,
                                        const std::optional<sessionValues>& values) {
  if (!s.devAuthBypass() || !values || values->empty()) return base::Ok();
  std::string tmpl = base::text::Trimmed(s.devAuthBypass()->DeepLink());
  if (tmpl.empty()) return base::Ok();
  std::vector<std::string> inlineKeys, orgKeys;
  for (const std::string& key : deepLinkPlaceholders(tmpl)) {
    (values->count(key) ? inlineKeys : orgKeys).push_back(key);
  }
  if (!inlineKeys.empty() && !orgKeys.empty()) {
    return base::Error(fmt::format(
        "session.auth_bypass.deep_link mixes value sources: {} come from session.before_script "
        "but {} must resolve from org launch variables. Print every placeholder from the script, "
        "or none of them",
        base::text::Join(inlineKeys, ", "), base::text::Join(orgKeys, ", ")));
  }
  return base::Ok();
}

std::string applySessionValuesToDeepLink(const Services& s, std::string_view tmpl) {
  std::string out(tmpl);
  std::optional<sessionValues> values;
  if (s.devBeforeSession()) values = s.devBeforeSession()->Values();
  if (!values) return out;
  for (const auto& [key, value] : *values) {
    std::string placeholder = "${" + key + "}";
    for (size_t at = out.find(placeholder); at != std::string::npos;
         at = out.find(placeholder, at + value.size())) {
      out.replace(at, placeholder.size(), value);
    }
  }
  return out;
}

void rememberBeforeSessionBootValues(const Services& s, const std::string& workDir,
                                     const std::string& sessionID) {
  if (!s.devBeforeSession()) return;
  std::optional<sessionValues> values = s.devBeforeSession()->Values();
  if (!values) return;
  (void)beforesession::SaveSessionValues(workDir, sessionID, *values);
}

base::Status hydrateBeforeSessionForRefresh(const Services& s, const std::string& workDir,
                                            const std::string& sessionID) {
  if (!s.devBeforeSession() || s.devBeforeSession()->Values()) return base::Ok();
  std::optional<beforesession::SessionValues> stored =
      TAMSO_TRY(beforesession::LoadSessionValues(workDir, sessionID));
  if (stored && !stored->empty()) s.devBeforeSession()->RestoreValues(*stored);
  return base::Ok();
}

namespace {

// A runtime slot of its own for each services value (its copies share it).
template <class Runtime>
std::function<std::unique_ptr<Runtime>&()> newRuntimeSlot() {
  auto slot = std::make_shared<std::unique_ptr<Runtime>>();
  return [slot]() -> std::unique_ptr<Runtime>& { return *slot; };
}

}  // namespace

void setDeviceServices(Services& s) {
  s.devBeforeSession = newRuntimeSlot<beforeSessionRuntime>();
  s.devAuthBypass = newRuntimeSlot<authBypassRuntime>();
}

}  // namespace tamso::cmd
