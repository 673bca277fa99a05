// `dev --detach`: runs the dev loop as a second copy of the program in the
// background, waits until it has a running context with a device session,
// and prints the handshake, or a coded failure with the log's root cause.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace tamso::cli {
class Command;
}

namespace tamso::devloop {
struct DevContext;
}
namespace tamso::privatefs {
struct privateRuntimePath;
}

namespace tamso::cmd {

struct devStartOptions;
using privatefs::privateRuntimePath;

inline constexpr std::string_view kDevDetachLog = ".tamso/dev-sessions/detach.log";
inline constexpr int kDevDetachLogTailLines = 40;

// What a detach needs beyond the project: the command's output mode and the
// seams tests replace.
struct devDetachOptions {
  bool json = false;           // --json: handshake or failure record on stdout
  bool viewerMayOpen = false;  // shouldAutoOpenViewer
  std::string executable;      // empty: the program's own executable
  base::Duration readyTimeout = std::chrono::seconds(300);
  base::Duration pollInterval = std::chrono::milliseconds(500);
  // Opens the viewer; empty: the output kit's OpenBrowser.
  std::function<base::Status(std::string_view url)> openBrowser;
  std::ostream* out = nullptr;  // empty: standard output
};

// The program's arguments without the detach-related flags.
std::vector<std::string> filterDetachArgs(const std::vector<std::string>& args);
// Also without the directory change, profile and platform, then the resolved
// profile and platform.
std::vector<std::string> projectDetachArgs(const std::vector<std::string>& args,
                                           std::string_view profile, std::string_view platform);

// Re-runs the program's own command line (programArgs) for the resolved
// selection in the project root.
base::Status spawnDetachedProjectDevLoop(const cli::Command& cmd, const devStartOptions& flags,
                                         const std::string& projectRoot, std::string_view profile,
                                         std::string_view platform);
// childArgs gets "--no-open" appended.
base::Status spawnDetachedDevLoopWithArgs(const cli::Command& cmd, const devStartOptions& flags,
                                          const std::string& projectRoot,
                                          std::vector<std::string> childArgs);
base::Status spawnDetachedDevLoop(const std::string& projectRoot,
                                  std::vector<std::string> childArgs,
                                  const devDetachOptions& options);

// --no-open off, --open's value when given, else true; never with CI or
// SSH_CONNECTION set.
bool shouldAutoOpenViewer(const cli::Command& cmd, const devStartOptions& flags,
                          const std::string& projectRoot);
bool shouldAutoOpenViewerFor(bool openFlagGiven, bool openValue, bool noOpen);

// The running context of that pid, if any.
std::optional<devloop::DevContext> findDevContextByPID(const std::string& root, int64_t pid);
void printDetachHandshake(const std::string& root, const devloop::DevContext& record,
                          const privateRuntimePath& log, const devDetachOptions& options);
// Prints the failure record in JSON mode; the error's text is the message.
base::Error emitDetachFailure(const std::string& root, std::string_view code,
                              std::string_view message, const privateRuntimePath& log,
                              const devDetachOptions& options);
std::string detachRootCauseFromLog(const privateRuntimePath& log);
// The last lines of the log, none when it cannot be read.
std::optional<std::vector<std::string>> detachLogTailLines(const privateRuntimePath& log,
                                                           int maxLines);
void printDetachLogTail(const privateRuntimePath& log);

}  // namespace tamso::cmd
