// The `device` command group: the start inputs and the handlers of the
// session commands (the session target is in cmd/session/session_target.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"
#include "cmd/device/device_options.h"
#include "cmd/session/session_target.h"

namespace tamso::device {
class DeviceSessionManager;
struct DeviceSession;
struct StartSessionOptions;
}  // namespace tamso::device

namespace tamso::cmd {

// The `device` group with all its subcommands.
std::unique_ptr<cli::Command> newDeviceTree();

// --- Start helpers ---

base::Result<std::string> normalizeDeviceStartPlatform(std::string_view raw);
std::string normalizeOptionalDeviceFlagValue(std::string_view raw);
struct deviceStartArtifactFlags {
  std::string AppID;
  std::string BuildVersionID;
  std::string AppURL;
};
base::Result<deviceStartArtifactFlags> normalizeDeviceStartArtifactFlags(
    std::string_view appID, std::string_view buildVersionID, std::string_view appURL);
base::Result<std::string> normalizeRequiredDeviceURLFlag(std::string_view rawValue,
                                                         std::string_view flagName,
                                                         std::string_view usage);

// --- Handlers ---

base::Status runDeviceStart(cli::Command& cmd, const std::vector<std::string>& args,
                            const deviceStartOptions& opts);
base::Status runDeviceStop(cli::Command& cmd, const std::vector<std::string>& args,
                           const deviceStopOptions& opts);
base::Status runDeviceList(cli::Command& cmd, const std::vector<std::string>& args,
                           const deviceJSONOptions& opts);
base::Status runDeviceUse(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDeviceAttach(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDeviceInfo(cli::Command& cmd, const std::vector<std::string>& args,
                           const deviceJSONOptions& opts);
base::Status runDeviceDoctor(cli::Command& cmd, const std::vector<std::string>& args,
                             const deviceJSONOptions& opts);
base::Status runDeviceHistory(cli::Command& cmd, const std::vector<std::string>& args,
                              const deviceHistoryOptions& opts);
base::Status runDeviceTargets(cli::Command& cmd, const std::vector<std::string>& args,
                              const deviceTargetsOptions& opts);

}  // namespace tamso::cmd
