// Starting a dev loop: the start flags shared by `dev` and `dev start`, the
// development selection and its helpers, the checks of `runDevStart`, and the
// entry points of the three loops it hands over to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/apps.h"
#include "base/error.h"
#include "base/json/value.h"
#include "cmd/build_start/build_continuation.h"
#include "cmd/build_start/profile_recipe_choice.h"
#include "cmd/dev/dev_start_options.h"
#include "config/authored_config.h"
#include "config/base_urls.h"
#include "config/normalize.h"

namespace tamso::api {
class AppsService;
struct Families;
}  // namespace tamso::api
namespace tamso::cli {
class Command;
}
namespace tamso::device {
struct StartSessionOptions;
}
namespace tamso::base {
class Context;
}

namespace tamso::devloop {
struct LoopOptions;
}

namespace tamso::cmd {

struct Services;

// --- Development selection ---

// The build invocation of the chosen recipe, with the project's session
// settings.
struct projectDevInvocation : projectBuildInvocation {
  config::AuthoredSession Session;

  projectDevInvocation withAppID(std::string app_id) const {
    projectDevInvocation out = *this;
    out.AppID = std::move(app_id);
    return out;
  }
};

// The selection prompt of `tamso build`: label, options, default index →
// chosen index and value.
using devSelectOption = buildSelectOption;
using devSelectFunc = buildSelect;
// The output kit's selection list in that shape.
devSelectFunc uiDevSelect();

base::Result<projectDevInvocation> resolveDevInvocation(const std::string& working_directory,
                                                        const std::string& change_directory,
                                                        std::string_view profile,
                                                        std::string_view platform, bool interactive,
                                                        const devSelectFunc& select);
config::AuthoredSession cloneDevSession(const config::AuthoredSession& session);
// The build request of a dev selection: the selection is one, so nothing is copied.
const projectBuildInvocation& projectBuildInvocationFromDev(const projectDevInvocation& inv);
base::Result<projectDevInvocation> ensureDevApp(cli::Command& cmd, const api::AppsService& apps,
                                                const projectDevInvocation& inv);

// An explicit --timeout beats the configured idle time-out, which beats the
// flag's default; never below 1 (300 then).
int64_t devIdleTimeoutSeconds(const devStartOptions& flags, const cli::Command* cmd,
                              const projectDevInvocation& inv);
bool effectiveDevOpenBrowser(const devStartOptions& flags, const cli::Command& cmd,
                             std::string_view unused);

// --- Launch settings ---

base::Result<device::StartSessionOptions> withDevStartLaunchVars(
    const Services& s, const base::Context& ctx, const devStartOptions& flags,
    const device::StartSessionOptions& opts);
base::Status validateLaunchSettingsForSessionReuse(const std::vector<std::string>& launch_vars,
                                                   const std::vector<std::string>& arg_sets,
                                                   const std::vector<std::string>& arguments,
                                                   bool inherited_disabled);
void warnInheritedLaunchSettingsIgnoredForReusedDevSession(const devStartOptions& flags);
// A loop takes over its context's session: launch settings need a fresh one
// (the error), inherited ones are ignored with a warning.
base::Status acceptReusedDevSession(const devStartOptions& flags);

// --- Dev-server port and external tunnel ---

struct devServerPortResolution {
  int OriginalPort = 0;
  int Port = 0;
  bool Changed = false;
  bool operator==(const devServerPortResolution&) const = default;
};

// True when a TCP listener on all interfaces can be opened on the port.
bool isPortAvailable(int port);
base::Result<devServerPortResolution> resolveDevServerPort(const config::ProviderConfig* cfg,
                                                           std::string_view provider,
                                                           bool explicit_port, int requested);

struct externalTunnelInput {
  std::string tunnelURL;
  std::string deepLinkURL;
  bool fromDeepLink = false;
  bool empty() const { return tunnelURL.empty(); }
  bool operator==(const externalTunnelInput&) const = default;
};
base::Result<externalTunnelInput> parseExternalTunnelInput(std::string_view raw);

// --- Handler ---

base::Status runDevStart(cli::Command& cmd, const std::vector<std::string>& args,
                         const devStartOptions& flags);

// --- Loop entry points ---

// What the start hands to the hot-reload loop after choosing the build.
struct devHotReloadStart {
  projectDevInvocation selection;
  std::shared_ptr<const api::Families> families;  // for the active credential
  std::string contextName;
  std::string devicePlatform;
  std::string platformKey;
  std::string provider;             // "expo" or "react-native"
  std::string providerDisplayName;  // for the ready and failure texts
  externalTunnelInput externalTunnel;
  bool interactive = false;
  int64_t idleSeconds = 300;
  bool openBrowser = true;
  bool devMode = false;
  std::string buildVersionID;
  std::string downloadURL;
  std::string packageName;
  base::json::Object buildMetadata;  // of the build detail
  std::optional<api::BuildVersion> pickedBuild;
  std::string buildSelectionSource;
  std::string localSimulatorBuildPath;
  // The provider settings with the dev-server port already chosen.
  config::ProviderConfig providerConfig;
  devServerPortResolution port;
  devStartOptions flags;
};

// What every loop is told of the selection, its context and the command.
void fillDevLoopOptions(devloop::LoopOptions& opts, cli::Command& cmd, const devStartOptions& flags,
                        const projectDevInvocation& inv, const std::string& contextName);

// The loops. Each takes what the start resolved, the command's families
// among it, and runs until the loop ends.
// --remote: native iOS builds on the service's build runners.
base::Status runDevRemoteRebuildOnly(cli::Command& cmd, const devStartOptions& flags,
                                     std::shared_ptr<const api::Families> families,
                                     const std::string& context, const projectDevInvocation& inv);
// Every framework other than Expo and bare React Native.
base::Status runDevRebuildOnly(cli::Command& cmd, const devStartOptions& flags,
                               std::shared_ptr<const api::Families> families,
                               const std::string& context, const projectDevInvocation& inv);
// Expo and bare React Native, from the engine start on.
base::Status runDevHotReloadLoop(cli::Command& cmd, const devHotReloadStart& start);

}  // namespace tamso::cmd
