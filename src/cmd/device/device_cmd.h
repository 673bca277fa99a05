// The `device` command group: session targeting, the manager of one command
// run, the one result printer, and the handlers of the session commands.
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

namespace tamso::api {
class Client;
}
namespace tamso::device {
class DeviceSessionManager;
struct DeviceSession;
struct StartSessionOptions;
}  // namespace tamso::device

namespace tamso::cmd {

// The `device` group with all its subcommands.
std::unique_ptr<cli::Command> newDeviceTree();

// --- Session target ---

struct sessionTarget {
  std::string SessionID;  // a server-issued id; empty when the target is an index
  int64_t Index = -1;     // -1: the active session
  bool ByDurableID() const { return !SessionID.empty(); }
};

// Set S on the command's own flags, or as persistent flags.
void registerSessionTargetFlags(cli::Command& cmd);
void registerPersistentSessionTargetFlags(cli::Command& cmd);

// The command's text flag (own or inherited); empty when it has none.
std::string lookupSessionFlag(const cli::Command& cmd, std::string_view name);
bool commandSupportsSessionTargeting(const cli::Command* cmd);
// A boolean --all flag that is set.
bool commandNeedsSessionInventory(const cli::Command& cmd);
// --session-id over -s over TAMSO_SESSION_ID over the active session.
base::Result<sessionTarget> sessionTargetFromCommand(const cli::Command& cmd);
bool looksLikeSessionUUID(std::string_view text);

// "unknown", the id alone for index -1, else "<index> (<id>)".
std::string sessionDisplayLabel(const device::DeviceSession* session);
// The command-line wording of a session-resolution failure.
base::Error humanizeDeviceSessionResolveError(const cli::Command& cmd, const base::Error& err);
bool isNoActiveDeviceSessionError(const base::Error& err);

// Each occurrence of a repeatable text flag, as given.
std::vector<std::string> getExactStringArrayFlag(const cli::Command& cmd, std::string_view name);

// --- Manager of one command run ---

// The service client and the manager built on it (which borrows the client).
class deviceSessionMgr {
 public:
  deviceSessionMgr(std::unique_ptr<api::Client> client, std::string workDir, bool devMode);
  ~deviceSessionMgr();
  device::DeviceSessionManager& operator*() const { return *mgr_; }
  device::DeviceSessionManager* operator->() const { return mgr_.get(); }
  const api::Client& client() const { return *client_; }

 private:
  std::unique_ptr<api::Client> client_;
  std::unique_ptr<device::DeviceSessionManager> mgr_;
};

base::Result<std::unique_ptr<deviceSessionMgr>> getDeviceSessionMgr(cli::Command& cmd);

base::Result<device::DeviceSession> resolveSessionTarget(cli::Command& cmd,
                                                         device::DeviceSessionManager& mgr);

// In JSON mode: json (a document indented by two spaces, with or without its
// final line feed) and a line feed on standard output; otherwise the fallback
// as an info line.
void jsonOrPrint(bool json_mode, std::string_view json, std::string_view fallback);
// The same in the mode of the command's json flag (own or inherited).
void jsonOrPrint(const cli::Command& cmd, std::string_view json, std::string_view fallback);

// --- Worker requests ---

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
