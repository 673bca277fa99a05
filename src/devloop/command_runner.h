// Drives dev loops from another process (the MCP server): runs the program's
// own executable with the dev subcommands and --json, waits for it and
// decodes what it prints. No loop ever runs inside the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"
#include "build/build_errors.h"
#include "devloop/build_status.h"
#include "devloop/rebuild_records.h"

namespace tamso::devloop {

struct StartRequest {
  std::string Context;
  std::string Profile;
  std::string Platform;
  std::string PlatformKey;  // always refused
  std::string AppID;
  std::string BuildVersionID;
  std::vector<std::string> LaunchVars;
  std::vector<std::string> LaunchArgSets;
  std::vector<std::string> LaunchArguments;
  bool DisableInheritedLaunchVars = false;
  int64_t Port = 0;
  int64_t TimeoutSeconds = 0;
  bool Remote = false;
  bool SeedLatest = false;
};

struct RebuildRequest {
  std::string Context;
  int64_t TimeoutSeconds = 0;  // 300 when not positive
  std::function<void(const RebuildProgressEvent&)> OnProgress;
};

struct TriggerRebuildRequest {
  std::string Context;
};

struct WaitForRebuildRequest {
  RebuildHandle Handle;
  int64_t TimeoutSeconds = 0;  // 300 when not positive
  std::function<void(const RebuildProgressEvent&)> OnProgress;
};

struct BuildError {
  std::string file;
  int64_t line = 0;
  int64_t column = 0;
  std::string severity;
  std::string message;
  bool operator==(const BuildError&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(BuildError);

struct RebuildLogEntry {
  std::string at;
  std::string message;
  std::string kind;
  bool operator==(const RebuildLogEntry&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(RebuildLogEntry);

// One rebuild as the status file keeps it (last_rebuild, recent_rebuilds).
// Times are RFC 3339 local times; completed_at is "" while the rebuild runs
// and started_at is left out once it has finished.
struct RebuildStatusSnapshot {
  std::string started_at;
  std::string completed_at;
  int64_t seq = 0;
  std::string status;
  int64_t duration_ms = 0;
  int64_t build_duration_ms = 0;
  std::string push_mode;
  int64_t push_duration_ms = 0;
  int64_t files_changed = 0;
  bool data_preserved = false;
  std::string background_upload_status;
  std::string remote_job_id;
  std::string remote_build_version_id;
  std::string remote_build_version;
  std::string error;
  std::vector<build::BuildError> build_errors;
  std::vector<RebuildLogEntry> logs;
};
TAMSO_JSON_RECORD_DECLARE(RebuildStatusSnapshot);

// The detach handshake of `dev --detach --json`.
struct StartResult {
  std::string context;
  std::string state;
  int64_t pid = 0;
  std::string profile;
  std::string platform;
  std::string session_id;
  int64_t session_index = 0;
  std::string viewer_url;
  std::string log_path;
  std::string seeded_version;
  bool installed_seed = false;
  BuildStatus build;
};
TAMSO_JSON_RECORD_DECLARE(StartResult);

// `dev status --json`.
struct StatusResult {
  bool running = false;
  std::string context;
  std::string state;
  std::string profile;
  std::string platform;
  std::string build_mode;
  std::string session_id;
  bool session_owned = false;
  std::string viewer_url;
  std::string last_rebuild_status;
  std::string last_rebuild_error;
  std::optional<RebuildStatusSnapshot> last_rebuild;
  std::string remote_job_id;
  std::string seeded_version;
  bool installed_seed = false;
  BuildStatus build;
};
TAMSO_JSON_RECORD_DECLARE(StatusResult);

// `dev stop --json`.
struct StopResult {
  bool stopped = false;
  std::string context;
};
TAMSO_JSON_RECORD_DECLARE(StopResult);

// `dev rebuild --wait --json`.
struct RebuildResult {
  std::string status;
  std::string error;
  int64_t duration_ms = 0;
  int64_t build_duration_ms = 0;
  std::string push_mode;
  int64_t push_duration_ms = 0;
  int64_t files_changed = 0;
  bool data_preserved = false;
  std::string background_upload_status;
  std::string remote_job_id;
  std::string remote_build_version_id;
  std::string remote_build_version;
  std::vector<BuildError> build_errors;
  BuildStatus build;
};
TAMSO_JSON_RECORD_DECLARE(RebuildResult);

// The error of a child that failed: "tamso <args> failed: <stderr tail>", or
// the cause's text when the tail is blank. The cause stays reachable.
struct CommandError {
  std::vector<std::string> Args;  // without the --dev prefix
  std::string Stderr;
  std::optional<base::Error> Err;  // the exit status, the failure to start, or the kill
  std::string Text() const;
};

// A call's decoded record and its error, both present when a failed child
// printed a whole document.
template <class T>
struct RunOutcome {
  T value{};
  std::optional<base::Error> error;
};

// Drives dev loops. Each call keeps the record decoded from a failed call
// beside its error; the Result forms drop it (the error wins).
class Runner {
 public:
  virtual ~Runner() = default;
  virtual RunOutcome<RebuildResult> RebuildOutcome(const base::Context& ctx, const std::string& dir,
                                                   const RebuildRequest& req) = 0;
  virtual RunOutcome<StartResult> StartOutcome(const base::Context& ctx, const std::string& dir,
                                               const StartRequest& req) = 0;
  virtual RunOutcome<StatusResult> StatusOutcome(const base::Context& ctx, const std::string& dir,
                                                 const std::string& contextName) = 0;
  virtual RunOutcome<StopResult> StopOutcome(const base::Context& ctx, const std::string& dir,
                                             const std::string& contextName) = 0;
  virtual RunOutcome<RebuildResult> WaitForRebuildOutcome(const base::Context& ctx,
                                                          const std::string& dir,
                                                          const WaitForRebuildRequest& req) = 0;
  virtual base::Result<RebuildHandle> TriggerRebuild(const base::Context& ctx,
                                                     const std::string& dir,
                                                     const TriggerRebuildRequest& req) = 0;

  base::Result<RebuildResult> Rebuild(const base::Context& ctx, const std::string& dir,
                                      const RebuildRequest& req);
  base::Result<StartResult> Start(const base::Context& ctx, const std::string& dir,
                                  const StartRequest& req);
  base::Result<StatusResult> Status(const base::Context& ctx, const std::string& dir,
                                    const std::string& contextName);
  base::Result<StopResult> Stop(const base::Context& ctx, const std::string& dir,
                                const std::string& contextName);
  base::Result<RebuildResult> WaitForRebuild(const base::Context& ctx, const std::string& dir,
                                             const WaitForRebuildRequest& req);
};

// Runs the executable (TAMSO_BINARY overrides BinaryPath) once per call; no
// other state, so calls may run at the same time.
class CommandRunner final : public Runner {
 public:
  std::string BinaryPath;
  bool DevMode = false;

  RunOutcome<RebuildResult> RebuildOutcome(const base::Context& ctx, const std::string& dir,
                                           const RebuildRequest& req) override;
  RunOutcome<StartResult> StartOutcome(const base::Context& ctx, const std::string& dir,
                                       const StartRequest& req) override;
  RunOutcome<StatusResult> StatusOutcome(const base::Context& ctx, const std::string& dir,
                                         const std::string& contextName) override;
  RunOutcome<StopResult> StopOutcome(const base::Context& ctx, const std::string& dir,
                                     const std::string& contextName) override;
  RunOutcome<RebuildResult> WaitForRebuildOutcome(const base::Context& ctx, const std::string& dir,
                                                  const WaitForRebuildRequest& req) override;
  base::Result<RebuildHandle> TriggerRebuild(const base::Context& ctx, const std::string& dir,
                                             const TriggerRebuildRequest& req) override;

  base::Result<std::string> resolveBinaryPath() const;
};

// Refuses a start request that names a platform key.
base::Status ValidateStartProfileSelection(const StartRequest& req);

// The command lines of the calls (without the --dev prefix).
std::vector<std::string> startArgs(const std::string& dir, const StartRequest& req);
std::vector<std::string> rebuildWaitArgs(std::string_view contextName, int64_t timeoutSeconds);

// A progress line: "TAMSO_REBUILD_PROGRESS " and one JSON event.
std::optional<RebuildProgressEvent> parseRebuildProgressLine(std::string_view line);

// Keeps the last maxBytes bytes written to it.
class boundedTailBuffer {
 public:
  explicit boundedTailBuffer(int64_t maxBytes) : maxBytes_(maxBytes) {}
  size_t Write(std::string_view bytes);
  // "[earlier stderr truncated]\n" first when bytes were dropped.
  std::string String() const;
  bool truncated() const { return truncated_; }

 private:
  int64_t maxBytes_;
  std::string data_;
  bool truncated_ = false;
};
inline constexpr int64_t kCommandStderrTailBytes = 65536;

using commandEnvironmentValue = std::pair<std::string, std::string>;
// The process environment with each value replacing any entry of its key.
std::vector<std::string> withEnvironmentValues(const std::vector<std::string>& environment,
                                               const std::vector<commandEnvironmentValue>& values);

// The derived build state of a rebuild result and of a status result.
void deriveRebuildBuild(RebuildResult& result);
void deriveStatusBuild(StatusResult& result);

}  // namespace tamso::devloop
