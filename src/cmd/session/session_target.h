// Which cloud device session a command acts on: the session target and its
// flags, the manager of one command run, the command-line wording of
// resolution errors, and the one result printer of the session commands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::cli {
class Command;
}
namespace tamso::device {
class DeviceSessionManager;
struct DeviceSession;
}  // namespace tamso::device

namespace tamso::api {
struct Families;
}  // namespace tamso::api

namespace tamso::cmd {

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

// The service's families and the manager built on them (which shares them).
class deviceSessionMgr {
 public:
  deviceSessionMgr(std::shared_ptr<const api::Families> families, std::string workDir,
                   bool devMode);
  ~deviceSessionMgr();
  device::DeviceSessionManager& operator*() const { return *mgr_; }
  device::DeviceSessionManager* operator->() const { return mgr_.get(); }
  const api::Families& families() const { return *families_; }
  // Why the service could not be asked for the user's sessions, when the
  // table is the project's stored one instead; none after a synchronisation.
  const std::optional<base::Error>& localView() const { return localView_; }
  void setLocalView(base::Error why) { localView_ = std::move(why); }
  // The one line that says the table is the local view and why.
  std::string localViewLine() const;

 private:
  std::shared_ptr<const api::Families> families_;
  std::unique_ptr<device::DeviceSessionManager> mgr_;
  std::optional<base::Error> localView_;
};

base::Result<std::unique_ptr<deviceSessionMgr>> getDeviceSessionMgr(cli::Command& cmd);
// The same through the families a command already holds (a dev loop's), so
// that its sessions and the rest of its calls share one client.
base::Result<std::unique_ptr<deviceSessionMgr>> getDeviceSessionMgr(
    cli::Command& cmd, std::shared_ptr<const api::Families> families);
// The same for a command that only reads: the project's session store is
// read, never written (nor created).
base::Result<std::unique_ptr<deviceSessionMgr>> getReadOnlyDeviceSessionMgr(cli::Command& cmd);

base::Result<device::DeviceSession> resolveSessionTarget(cli::Command& cmd,
                                                         device::DeviceSessionManager& mgr);

// In JSON mode: json (a document indented by two spaces, with or without its
// final line feed) and a line feed on standard output; otherwise the fallback
// as an info line.
void jsonOrPrint(bool json_mode, std::string_view json, std::string_view fallback);
// The same in the mode of the command's json flag (own or inherited).
void jsonOrPrint(const cli::Command& cmd, std::string_view json, std::string_view fallback);

}  // namespace tamso::cmd
