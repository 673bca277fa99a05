// The command telemetry recorder: per command run one "cli_command_started"
// event and one "cli_command_completed" or "cli_command_failed" event, with
// the identity, environment, command and outcome properties, handed as one
// batch to a flush function. Best effort and silent: nothing here fails or
// prints, and telemetry never changes what a command does.
//
//   auto rec = analytics::NewFromEnv(cfg);                  // no-op when opted out
//   if (auto run = rec->StartCommand(&cmd, args)) {
//     ctx = analytics::ContextWithCommandRun(ctx, run);
//     ...                                                   // analytics::SetCommandCompletion(ctx,
//     c) run->Complete(status); run->Flush();
//   }
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/errors.h"
#include "base/context.h"
#include "base/json/declare.h"
#include "base/json/value.h"
#include "base/time.h"
#include "cli/command.h"

namespace tamso::analytics {

// The build stamp and the service address the batch goes to.
struct Config {
  std::string Version;
  std::string Commit;
  std::string Date;
  std::string BackendURL;
};

struct TelemetryEvent {
  std::string event;
  base::Time timestamp;  // capture time in the local zone
  base::json::Object properties;
};
TAMSO_JSON_RECORD_DECLARE(TelemetryEvent);

// The batch: the events in capture order.
struct TelemetryPayload {
  std::vector<TelemetryEvent> events;
};
TAMSO_JSON_RECORD_DECLARE(TelemetryPayload);

inline constexpr std::string_view kEventCommandStarted = "cli_command_started";
inline constexpr std::string_view kEventCommandCompleted = "cli_command_completed";
inline constexpr std::string_view kEventCommandFailed = "cli_command_failed";
// At most this many output lines are kept for a failed event.
inline constexpr size_t kMaxOutputTail = 20;

using FlushFunc = std::function<void(TelemetryPayload)>;

class CommandRun;

// One per command run, never shared between runs.
class Recorder : public std::enable_shared_from_this<Recorder> {
 public:
  // Enabled and holding a flush function.
  bool Enabled() const { return enabled_ && static_cast<bool>(flush_); }
  // Takes every captured event and, when there is one, hands them to the
  // flush function as one batch.
  void Flush();
  // Captures "cli_command_started" and returns the run; none when the
  // recorder is not enabled or there is no command.
  std::shared_ptr<CommandRun> StartCommand(const cli::Command* cmd,
                                           const std::vector<std::string>& args);

  // The base properties of every event (tests).
  base::json::Object baseProperties() const;

 private:
  friend std::shared_ptr<Recorder> NewNoop();
  friend std::shared_ptr<Recorder> NewWithFlusher(const Config& cfg, FlushFunc flush);
  friend class CommandRun;
  Recorder() = default;
  void capture(std::string_view name, const CommandRun* run, base::json::Object extra);

  bool enabled_ = false;
  FlushFunc flush_;
  mutable std::mutex mu_;
  std::string userID_;
  std::string orgID_;
  base::json::Object baseProps_;
  std::vector<TelemetryEvent> events_;
};

// One command execution.
class CommandRun {
 public:
  // Produces the completion event for the handler's outcome, once; later
  // calls do nothing.
  void Complete(const std::optional<base::Error>& err);
  void Complete(const base::Status& status) {
    Complete(status.ok() ? std::nullopt : std::optional<base::Error>(status.error()));
  }
  // Flushes the run's recorder.
  void Flush();
  // The output observer: keeps the last lines printed, scrubbed.
  void ObserveOutput(std::string_view level, std::string_view message);

  const std::string& commandID() const { return commandID_; }
  const std::vector<std::string>& diagnosticRedactions() const { return diagnosticRedactions_; }

 private:
  friend class Recorder;
  friend void SetCommandCompletion(const base::Context& ctx, const CommandCompletion& completion);
  CommandRun() = default;

  std::shared_ptr<Recorder> rec_;
  std::chrono::steady_clock::time_point startedAt_;
  std::string commandID_;
  base::json::Object props_;
  std::once_flag complete_;
  std::mutex mu_;
  std::vector<base::json::Value> outputTail_;
  std::vector<std::string> diagnosticRedactions_;
  std::optional<CommandCompletion> completion_;
};

// The empty, disabled recorder.
std::shared_ptr<Recorder> NewNoop();
// The no-op recorder when telemetry is off (TAMSO_TELEMETRY_DISABLED or
// DO_NOT_TRACK true, or an invocation name ending in ".test" without
// TAMSO_ANALYTICS_TEST true); else one that hands the batch to SpawnTelemetry.
std::shared_ptr<Recorder> NewFromEnv(const Config& cfg);
// The no-op recorder without a flush function; else an enabled one with the
// identity loaded and the base properties built.
std::shared_ptr<Recorder> NewWithFlusher(const Config& cfg, FlushFunc flush);

// Whether the environment (and the invocation name) turns telemetry off.
bool TelemetryDisabledByEnv(std::string_view invocation_name);

// A context that carries the run, and the run a context carries (none).
base::Context ContextWithCommandRun(const base::Context& ctx, std::shared_ptr<CommandRun> run);
std::shared_ptr<CommandRun> CommandRunFromContext(const base::Context& ctx);

// Attaches the completion to the run in ctx (refining one attached before);
// nothing when there is none.
void SetCommandCompletion(const base::Context& ctx, const CommandCompletion& completion);

// Marks a flag of cmd (its own, else its persistent one) with the annotation
// "tamso.analytics.safe_value". Marked flags are still redacted.
void MarkFlagValue(cli::Command& cmd, std::string_view flag_name);

}  // namespace tamso::analytics
