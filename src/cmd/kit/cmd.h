// What the frame hands every command: the exit statuses, the process's
// arguments, the build stamp and the resolved version, the root's flags and
// a command's own as a handler reads them, and the telemetry wrappers. The
// frame itself (process roles, the root command, dispatch) is
// cmd/program.h.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "config/project_context.h"

namespace tamso::cmd {

struct Services;

// Exit statuses the program uses.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
// A second interrupt ended a waiting command.
inline constexpr int kExitForced = 130;

// --- Process ---

// The process's arguments, the program's invocation name first.
const std::vector<std::string>& programArgs();
void setProgramArgs(std::vector<std::string> args);

// --- Build stamp and version ---

struct BuildStamp {
  std::string version;  // "v0.1.128"; "dev" or empty in a development build
  std::string commit;   // twelve hexadecimal digits
  std::string date;     // RFC 3339 UTC with a trailing Z
};
// The stamp built into the program.
BuildStamp builtInStamp();

// The version the whole program shows (resolved once, on first use).
const std::string& resolvedVersion();
// The built-in version unless it is empty or "dev"; then the first candidate
// VERSION file with non-blank content; else "dev".
std::string resolveCLIVersion(std::string_view built_in);
std::string resolveCLIVersionFromCandidates(std::string_view built_in,
                                            const std::vector<std::string>& candidates);
// The candidate VERSION files, cleaned and without duplicates.
std::vector<std::string> versionFileCandidates();
// The same from an invocation name and the executable's path (either empty).
std::vector<std::string> versionFileCandidatesFor(std::string_view invocation_name,
                                                  std::string_view executable_path);

// --- The root's flags ---

// The root's persistent flags as one tree's command line set them.
struct RootFlags {
  bool debug = false;
  bool dev = false;
  bool json = false;
  bool quiet = false;
  std::string chdir;
};
// The root flags of the tree that cmd belongs to, as parsed.
RootFlags rootFlags(const cli::Command& cmd);
// Whether cmd answers in JSON: its own --json (own_json) or the global one.
bool jsonOutput(const cli::Command& cmd, bool own_json);

// Reads a bool flag of the command being executed (own flag first, then
// inherited); false when missing or not a bool.
bool boolFlag(const cli::Command& cmd, std::string_view name);
std::string stringFlag(const cli::Command& cmd, std::string_view name);
// JSON mode of the config commands: the command's --json flag.
bool projectConfigurationJSON(const cli::Command& cmd);

// --- Telemetry ---

// Wraps every handler of the tree with the telemetry wrapper. The program's
// services do it for the first tree they execute only.
void installAnalytics(cli::Command& root);
// Runs handler as a recorded run of cmd with args (outside normal dispatch),
// returning its result unchanged.
base::Status runWithAnalytics(cli::Command& cmd, const std::vector<std::string>& args,
                              const std::function<base::Status()>& handler);

}  // namespace tamso::cmd
