// Dev contexts: the named folders under .tamso/dev-sessions/ that each hold
// one dev loop's record (context.json), process file (dev.pid) and status
// file, and the file _current that names the context commands use by
// default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "base/time.h"
#include "device/session.h"

namespace tamso::device {
class DeviceSessionManager;
}
namespace tamso::platform::fs {
class Dir;
}
namespace tamso::progress {
class Sink;
}
namespace tamso::privatefs {
struct privateRuntimePath;
}

namespace tamso::devloop {

inline constexpr std::string_view kDevSessionsDir = ".tamso/dev-sessions";

// The context.json record.
struct DevContext {
  std::string name;
  std::string platform;
  std::string profile;
  std::string platform_key;
  std::string provider;
  std::string session_id;
  int64_t session_index = 0;
  bool session_owned = false;
  std::string viewer_url;
  std::string tunnel_url;
  std::string deep_link_url;
  std::string transport;
  std::string relay_id;
  int64_t pid = 0;
  int64_t started_at_nano = 0;
  std::string state;
  int64_t port = 0;
  base::Time created_at;
  base::Time last_activity;
};
TAMSO_JSON_RECORD_DECLARE(DevContext);

// The process file of a running loop: its id and start stamp (0 when absent).
struct devPIDFile {
  int64_t pid = 0;
  int64_t stamp = 0;
};

base::Status validateDevContextName(std::string_view name);

// ".tamso/dev-sessions/<name>/<file>" (the name is not checked here).
std::string devContextFilePath(std::string_view name, std::string_view file);

base::Result<DevContext> loadDevContext(const std::string& root, std::string_view name);
base::Status saveDevContext(const std::string& root, const DevContext& record);
// The loadable contexts sorted by name, each with state "stopped" when its
// loop is gone; a missing folder gives none.
base::Result<std::vector<DevContext>> listDevContexts(const std::string& root);

// A context folder whose record is there but cannot be read: its loop and
// device session are unknown, not absent.
struct unreadableDevContext {
  std::string name;
  std::string path;  // of context.json
  base::Error error;
  // The loop its process file names, when that loop still runs (0 when not).
  int64_t livePID = 0;
};
struct devContextListing {
  std::vector<DevContext> records;  // as listDevContexts gives them
  std::vector<unreadableDevContext> unreadable;
};
// The contexts as listDevContexts gives them, and the folders whose record
// exists but cannot be read or decoded.
base::Result<devContextListing> listDevContextsWithUnreadable(const std::string& root);
// The record of name when it exists but cannot be read or decoded; none for
// a readable or missing record.
std::optional<unreadableDevContext> unreadableDevContextRecord(const std::string& root,
                                                               std::string_view name);
// What to tell of an unreadable record: the file, what is wrong, and what
// to do about the loop and device it may still run.
std::string unreadableDevContextSentence(const unreadableDevContext& record);

base::Result<std::string> readCurrentDevContext(const std::string& root);
base::Status setCurrentDevContext(const std::string& root, std::string_view name);

// The context a command targets: the explicit name, else _current, else the
// only context (or "default" when there is none).
base::Result<std::string> resolveDevContextName(const std::string& root,
                                                std::string_view explicitName);
// The context a starting loop takes, telling out why when it is not the
// obvious one.
base::Result<std::string> resolveDevStartContextName(const std::string& root,
                                                     std::string_view explicitName,
                                                     std::string_view platform,
                                                     progress::Sink& out);
std::optional<DevContext> findReusableDevStartContext(const std::string& root,
                                                      const std::vector<DevContext>& records,
                                                      std::string_view platform);
bool isDevContextRunning(const std::string& root, const DevContext* record);

std::string slugDevContextPart(std::string_view text);
std::string autoDevContextBaseName(const std::string& root, std::string_view platform);
std::string suggestAutoDevContextName(const std::string& root, std::string_view platform);

// Alive when the id names a live process, the stamps agree where both are
// known, and the process did not start after the recorded stamp (so a
// reused id is never taken for the loop).
bool isDevCtxProcessAlive(int64_t pid, int64_t stamp, const std::string& root,
                          std::string_view pidRelPath);
base::Status writeDevCtxPIDFileInRoot(const platform::fs::Dir& contextDir,
                                      std::string_view fileName, int64_t pid, int64_t stamp);

// The process group of a loop's running build command (build.pid: the
// group's id and when it was recorded), beside the context's manifest.
inline constexpr std::string_view kDevBuildPIDFile = "build.pid";
privatefs::privateRuntimePath devBuildProcessPath(const privatefs::privateRuntimePath& manifest);
void recordDevBuildProcess(const privatefs::privateRuntimePath& path, int pgid);
void forgetDevBuildProcess(const privatefs::privateRuntimePath& path);

// What `dev stop` finished of a loop that is gone (killed): its rebuild under
// way, cancelled in status.json; its dev.pid, removed; the process group of
// its build, stopped (0 when none ran).
struct goneDevLoopCleanup {
  bool rebuildCancelled = false;
  int64_t buildGroup = 0;
};
goneDevLoopCleanup cleanUpGoneDevLoop(const std::string& root, std::string_view name);

// The payload of a claim of dev.pid that another loop, still running, holds.
struct DevLoopRunning {
  std::string context;
  int64_t pid = 0;
  std::string Text() const;
};

// Creates the process file in the context's folder, only when there is none:
// a file that names a live loop fails the claim (DevLoopRunning), one left by
// a loop that is gone is replaced.
base::Status claimDevCtxPIDFileInRoot(const platform::fs::Dir& contextDir,
                                      std::string_view contextName, std::string_view fileName,
                                      int64_t pid, int64_t stamp);
devPIDFile readDevCtxPIDFile(const std::string& root, std::string_view relPath);

// The dev server a hot-reload loop started (dev-server.pid): the server's
// process id, the loop's, and when it was recorded (0 when absent).
inline constexpr std::string_view kDevServerPIDFile = "dev-server.pid";
struct devServerPIDFile {
  int64_t pid = 0;
  int64_t loopPID = 0;
  int64_t stamp = 0;
};
base::Status writeDevServerPIDFile(const std::string& root, std::string_view name,
                                   const devServerPIDFile& file);
devServerPIDFile readDevServerPIDFile(const std::string& root, std::string_view name);

// A dev server that a loop which is gone left running.
struct orphanedDevServer {
  std::string context;
  int64_t pid = 0;
};
// Ends, as whole process groups, the dev servers recorded in this worktree's
// contexts whose loop is gone (ids checked against reuse as for the loop),
// and drops the records of servers that are gone; returns those it ended.
std::vector<orphanedDevServer> stopOrphanedDevServers(const std::string& root);
// The same for one context.
std::optional<orphanedDevServer> stopOrphanedDevServer(const std::string& root,
                                                       const std::string& name);

// The index of the manager's session with that id, or -1.
int64_t resolveSessionIndexByID(const device::DeviceSessionManager* manager,
                                std::string_view sessionID);

// A saved context's device session that a new loop can take over.
struct SessionReuseResult {
  device::DeviceSession Session;
  bool SessionOwned = false;
};
// The saved session when it is still alive (or can be re-attached by its id)
// and on the requested platform; none means provision a new one.
std::optional<SessionReuseResult> tryReuseDevContextSession(const base::Context& ctx,
                                                            progress::Sink& out,
                                                            device::DeviceSessionManager* manager,
                                                            const DevContext* saved,
                                                            std::string_view platform);

// Finishes a rebuild under way as cancelled, drops dev.pid and marks the
// record stopped, keeping its session fields.
void forceCleanupDevContext(const std::string& root, std::string_view name);

// The status file of a context below the dev working directory.
privatefs::privateRuntimePath devStatusPath(const std::string& root, std::string_view contextName);

// The provider word recorded for a build framework.
std::string devContextProvider(std::string_view framework);

}  // namespace tamso::devloop
