// The runtimes a session start folds in, held by the command's services: the
// project's before-session program with its values, and the auth-bypass
// settings with the deep link opened after launch.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/authored_config.h"

namespace tamso::device {
class DeviceSessionManager;
struct DeviceSession;
struct StartSessionOptions;
}  // namespace tamso::device

namespace tamso::cmd {

struct Services;

using sessionValues = std::map<std::string, std::string>;

// What the dev loop's status file shows of the runtime (never the values).
struct beforeSessionStatus {
  bool configured = true;
  std::string script;
  std::vector<std::string> keys;  // sorted
  std::string state;
  std::string error;
};

class beforeSessionRuntime {
 public:
  beforeSessionRuntime(config::AuthoredBeforeScript cfg, std::string repoRoot)
      : cfg_(std::move(cfg)), repoRoot_(std::move(repoRoot)) {}

  bool matchesConfig(const std::optional<config::AuthoredBeforeScript>& cfg,
                     std::string_view repoRoot) const;
  // Runs the program afresh; the values of the last successful run are kept.
  base::Status Run(const base::Context& ctx);
  std::optional<sessionValues> Values() const;
  void RestoreValues(const std::optional<sessionValues>& restored);
  beforeSessionStatus Status() const;

 private:
  const config::AuthoredBeforeScript cfg_;
  const std::string repoRoot_;
  mutable std::shared_mutex mu_;
  std::optional<sessionValues> values;
  std::string state = "pending";
  std::string lastError;
};

// The runtime of the services (Services::devBeforeSession) made, kept or
// dropped for the settings; null when no program is configured.
void initDevBeforeSession(const Services& s, const std::optional<config::AuthoredBeforeScript>& cfg,
                          const std::string& repoRoot);

// The auth-bypass state as the dev status file shows it.
struct authBypassStatus {
  bool configured = true;
  std::vector<std::string> launch_vars;
  bool deep_link_configured = false;
  std::string state;
  std::string error;
};

class authBypassRuntime {
 public:
  explicit authBypassRuntime(config::AuthoredAuthBypass cfg);
  const config::AuthoredAuthBypass& settings() const { return cfg_; }
  // The same launch variables in the same order and the same trimmed deep link.
  bool matchesConfig(const std::optional<config::AuthoredAuthBypass>& cfg) const;
  std::vector<std::string> LaunchVarKeys() const { return cfg_.LaunchVars; }
  std::string DeepLink() const;
  std::string State() const;
  authBypassStatus Status() const;
  void setAttemptState(std::string_view state, std::string_view publicError);
  // Fills the deep link with the session's values and asks the worker to
  // open it; nothing without a deep link. A failure's text is the public one.
  base::Status FireDeepLink(const Services& s, const base::Context& ctx,
                            device::DeviceSessionManager& mgr,
                            const device::DeviceSession& session);

 private:
  const config::AuthoredAuthBypass cfg_;
  mutable std::shared_mutex mu_;
  std::string state_;
  std::string lastError_;
};

bool authoredAuthBypassConfigured(const std::optional<config::AuthoredAuthBypass>& cfg);
// The fixed text of a failed firing: never the worker's answer or the link.
std::string authBypassPublicError(const base::Error& err);
// Fires the deep link after an app launch; a failure is a warning line.
void fireAuthBypassAfterLaunch(const Services& s, const base::Context& ctx,
                               device::DeviceSessionManager& mgr,
                               const device::DeviceSession& session);

// The runtime of the services (Services::devAuthBypass) made, kept or
// dropped for the settings.
void initDevAuthBypass(const Services& s, const std::optional<config::AuthoredAuthBypass>& cfg);
void initDevSession(const Services& s, const std::string& projectRoot,
                    const config::AuthoredSession& session);

// Runs the program, adds the auth-bypass launch variables, checks the deep
// link's value sources and folds the values into the launch environment.
base::Result<device::StartSessionOptions> prepareSessionStartOptions(
    const Services& s, const base::Context& ctx, const device::StartSessionOptions& opts);
device::StartSessionOptions applyBeforeSessionLaunchEnv(const device::StartSessionOptions& opts,
                                                        const std::optional<sessionValues>& values);
base::Status validateDeepLinkResolution(const Services& s,
                                        const std::optional<sessionValues>& values);
std::vector<std::string> deepLinkPlaceholders(std::string_view tmpl);
std::string applySessionValuesToDeepLink(const Services& s, std::string_view tmpl);
void rememberBeforeSessionBootValues(const Services& s, const std::string& workDir,
                                     const std::string& sessionID);
base::Status hydrateBeforeSessionForRefresh(const Services& s, const std::string& workDir,
                                            const std::string& sessionID);

// Opens a URL (or a template that still holds "${") on the session's device;
// blank input does nothing.
base::Status openURLAfterLaunch(const base::Context& ctx, device::DeviceSessionManager& mgr,
                                const device::DeviceSession& session, std::string_view url);

}  // namespace tamso::cmd
