// `dev rebuild`: asks a context's dev loop to rebuild (the rebuild signal)
// and, when asked, follows its status file until that rebuild has finished.
// Agents drive it through an internal protocol: a trigger mode that prints a
// ticket, a wait-only mode that waits for the rebuild a ticket names, and
// progress lines on standard error.
#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_context.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/io/json_output.h"
#include "devloop/dev_context.h"
#include "devloop/loop_controls.h"
#include "devloop/rebuild_records.h"
#include "platform/fs/fs.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Signals a running dev loop and learns the outcome by reading the status file that loop writes.
// The sequence number ties the two together: runDevRebuild reads the last number before it
// signals, derives the one to await, and waitForDevRebuildSequence polls until that rebuild has
// finished, a later one has replaced it, time runs out or the loop ends. In the internal protocol
// a ticket carries these numbers and the loop's process identity from the triggering call to the
// waiting one, which checks them before it polls. A ticket whose loop is gone is answered from the
// record left in the status file.
constexpr std::string_view kControlEnv = "TAMSO_INTERNAL_REBUILD_CONTROL";
constexpr std::string_view kHandleEnv = "TAMSO_INTERNAL_REBUILD_HANDLE";
constexpr std::string_view kProgressEnv = "TAMSO_INTERNAL_REBUILD_PROGRESS";
constexpr std::string_view kTriggerMode = "trigger-json-v1";
constexpr std::string_view kWaitMode = "wait-json-v1";
constexpr std::string_view kProgressJSONL = "jsonl-v1";

// An unset variable and an empty one look the same to callers. The copy into a string supplies the
// terminating null that getenv needs and a string_view does not promise.
std::string envValue(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

// Normalises the path as text only, without looking at the disk: "/a/b/../c/" becomes "/a/c". The
// size test keeps "/" from being stripped to nothing, and an empty path becomes ".".
std::string cleanPath(const std::string& p) {
  std::string out = std::filesystem::path(p).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/')
    out.pop_back();
  return out.empty() ? "." : out;
}

template <class T>
std::string compactJSON(const T& value) {
  auto text = base::json::Encode(value);
  // A value that cannot be encoded still gives the reader a valid JSON object.
  return text.ok() ? *text : std::string("{}");
}

void printLine(std::string_view line) {
  (void)writeJSONText(std::string(line) + "\n");
}

// A rebuild that could not be asked for or followed, as one compact line.
struct rebuildStatusError {
  std::string status;
  std::string error;
};
TAMSO_JSON_RECORD(rebuildStatusError) {
  field("status", &Self::status);
  field("error", &Self::error);
}

std::string statusErrorJSON(std::string_view status, std::string_view error) {
  return compactJSON(rebuildStatusError{std::string(status), std::string(error)});
}

// Searches from the back of the list, so the last finished record wins if a number occurs twice. A
// record with the right number that has not finished is passed over.
std::optional<devRebuildInfo> retainedDevRebuild(const devStatus& status, int64_t expected) {
  for (auto it = status.recent_rebuilds.rbegin(); it != status.recent_rebuilds.rend(); ++it) {
    if (it->seq == expected && devRebuildTerminal(*it)) return *it;
  }
  return std::nullopt;
}

}  // namespace

// Built once and shared, so that callers recognise this failure with SameAs and need not compare
// its text.
const base::Error& errDevRebuildWaitTimeout() {
  static const base::Error err("timed out waiting for dev rebuild");
  return err;
}

// Reported as the cause beneath a longer message that names the sequences, which is why callers
// test for it with base::Is and not SameAs.
const base::Error& errDevRebuildSuperseded() {
  static const base::Error err("rebuild handle was superseded");
  return err;
}

// The text is the one cutShortRebuild puts in its record, so an ended loop reads the same in the
// error and in the JSON line.
const base::Error& errDevRebuildLoopEnded() {
  static const base::Error err{std::string(devloop::kDevRebuildCutShortText)};
  return err;
}

// Returns only what is new since the last call on the same tracker: one event when sequence,
// status, state or phase has changed, then one for each log entry not yet seen. Keep one tracker
// for a whole wait; a fresh one would report everything again.
std::vector<devloop::RebuildProgressEvent> devRebuildProgressTracker::events(
    const devStatus* status) {
  std::vector<devloop::RebuildProgressEvent> out;
  if (!status || !status->last_rebuild) return out;
  const devRebuildInfo& last = *status->last_rebuild;
  devloop::RebuildProgressEvent base;
  base.sequence = last.seq;
  base.status = base::text::Trimmed(last.status);
  if (status->build) {
    base.state = status->build->state;
    base.phase = base::text::Trimmed(status->build->phase);
  }
  base.remote_job_id = base::text::Trimmed(last.remote_job_id);
  // The rebuild's own job id comes first; the build section fills in only when that one is blank.
  if (base.remote_job_id.empty() && status->build) {
    base.remote_job_id = base::text::Trimmed(status->build->remote_job_id);
  }
  // Null separators keep neighbouring parts apart, so "ab" with "c" and "a" with "bc" give
  // different keys. The job id is not in the key: a change to it alone sends no event.
  std::string key = std::to_string(base.sequence);
  for (const std::string* part : {&base.status, &base.state, &base.phase}) {
    key += '\0';
    key += *part;
  }
  if (key != lastLifecycleKey) {
    out.push_back(base);
    lastLifecycleKey = key;
  }
  for (const devRebuildLogEntry& entry : last.logs) {
    // An entry is known by its time, kind and message together, so the same message logged at
    // another time is reported again.
    std::string logKey = entry.at + '\0' + entry.kind + '\0' + entry.message;
    if (seenLogs.count(logKey) || base::text::TrimSpace(entry.message).empty()) continue;
    seenLogs.insert(logKey);
    // A log event carries the status and phase of this snapshot, which may be later than those at
    // the moment the entry was logged.
    devloop::RebuildProgressEvent ev = base;
    ev.message = base::text::Trimmed(entry.message);
    ev.kind = base::text::Trimmed(entry.kind);
    out.push_back(std::move(ev));
  }
  return out;
}

void writeDevRebuildProgressEvent(std::ostream* out, const devloop::RebuildProgressEvent& event) {
  // Progress is a side channel: a null stream or an event that cannot be encoded is dropped
  // without failing the wait.
  if (!out) return;
  auto text = base::json::Encode(event);
  if (!text.ok()) return;
  *out << "TAMSO_REBUILD_PROGRESS " << *text << "\n";
  // Flushed after each event so that a process reading the stream sees progress as it happens.
  out->flush();
}

// Turns a finished record into the command's result: nothing for a status that is not a failure,
// otherwise an error built from the status and the trimmed reason. When "failed" counts as a
// failure and the reason is " no disk ", the text is "rebuild failed: no disk". A null record is
// an error too.
std::optional<base::Error> devRebuildTerminalError(const devRebuildInfo* info) {
  if (!info) return base::Error("rebuild completed without a result");
  if (!devCockpitFailureStatus(info->status)) return std::nullopt;
  const std::string why = base::text::Trimmed(info->error);
  if (why.empty()) return base::Error(fmt::format("rebuild {}", info->status));
  return base::Error(fmt::format("rebuild {}: {}", info->status, why));
}

namespace {

// What one look at the status file found of the awaited rebuild: its
// finished record, the failure that it was superseded, or nothing yet.
std::optional<base::Result<devRebuildInfo>> lookForDevRebuild(
    const privateRuntimePath& path, int64_t prior, int64_t expected,
    devRebuildProgressTracker& tracker,
    const std::function<void(const devloop::RebuildProgressEvent&)>& progress) {
  // A missing snapshot means "nothing yet", so the caller looks again at its next tick. The code
  // below relies on a returned snapshot having a last_rebuild.
  std::optional<devStatus> status = readDevStatusSnapshot(path);
  if (!status) return std::nullopt;
  const devRebuildInfo& last = *status->last_rebuild;
  // The awaited rebuild's progress, its end included.
  if (progress && last.seq == expected && last.seq > prior) {
    for (const devloop::RebuildProgressEvent& ev : tracker.events(&*status))
      progress(ev);
  }
  // The list of recent rebuilds is asked before the latest number is judged. If 5 is awaited and 6
  // is already running, a finished record of 5 is still the answer and not "superseded".
  if (std::optional<devRebuildInfo> kept = retainedDevRebuild(*status, expected)) {
    return base::Result<devRebuildInfo>(std::move(*kept));
  }
  // The latest rebuild is still an earlier one, so the awaited rebuild has not shown up yet.
  if (last.seq <= prior || last.seq < expected) return std::nullopt;
  // A later rebuild is on record and the awaited one left no finished entry, so its outcome can no
  // longer be learned here.
  if (last.seq > expected) {
    return base::Result<devRebuildInfo>(
        base::Error::WithCause(fmt::format("{}: expected sequence {}, observed {}",
                                           errDevRebuildSuperseded().text(), expected, last.seq),
                               errDevRebuildSuperseded()));
  }
  if (!devRebuildTerminal(last)) return std::nullopt;
  return base::Result<devRebuildInfo>(last);
}

}  // namespace

base::Result<devRebuildInfo> waitForDevRebuildSequence(
    const base::Context& ctx, const privateRuntimePath& path, int64_t prior, int64_t expected,
    std::chrono::milliseconds timeout,
    const std::function<void(const devloop::RebuildProgressEvent&)>& progress,
    const std::function<bool()>& loopAlive, std::chrono::milliseconds pollInterval) {
  // A caller that has no ticket may pass zero or less and have the number derived from prior.
  if (expected <= 0) expected = devloop::AwaitedRebuildSequence(prior);
  devRebuildProgressTracker tracker;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timeout;
  // The first look comes one poll interval after the start, not at once.
  auto nextTick = start + pollInterval;
  for (;;) {
    // A zero or negative timeout gives up before the status file is read at all.
    if (timeout.count() <= 0) return errDevRebuildWaitTimeout();
    // Sleep in small steps so that a cancelled context ends the wait promptly.
    while (std::chrono::steady_clock::now() < std::min(nextTick, deadline)) {
      if (auto err = ctx.Err()) return *err;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(20),
          std::min(nextTick, deadline) - std::chrono::steady_clock::now()));
    }
    if (auto err = ctx.Err()) return *err;
    // The deadline is tested before the look, so when it falls ahead of the next tick the wait
    // ends without reading the file again.
    if (std::chrono::steady_clock::now() >= deadline) return errDevRebuildWaitTimeout();
    // The next tick is counted from the previous one and not from now, so time spent reading the
    // file does not stretch the schedule.
    nextTick += pollInterval;

    // Looking comes before the liveness test, so a rebuild that finished just before its loop
    // ended is returned as a result.
    if (auto found = lookForDevRebuild(path, prior, expected, tracker, progress)) return *found;
    // An empty loopAlive turns the test off, leaving the timeout, cancellation and the status file
    // to end the wait.
    if (loopAlive && !loopAlive()) {
      // The loop records a rebuild it cut short as it ends: a last look.
      if (auto found = lookForDevRebuild(path, prior, expected, tracker, progress)) return *found;
      return errDevRebuildLoopEnded();
    }
  }
}

base::Result<devloop::RebuildHandle> decodeInternalRebuildHandle() {
  const std::string text = base::text::Trimmed(envValue(kHandleEnv));
  // A blank variable gets an error of its own that names it, which tells a forgotten ticket from a
  // malformed one.
  if (text.empty()) {
    return base::Error(fmt::format("{} is required for wait-only rebuild mode", kHandleEnv));
  }
  auto handle = base::json::Decode<devloop::RebuildHandle>(text);
  if (!handle.ok()) return base::Error::Wrap("decode rebuild handle", handle.error());
  return handle;
}

namespace {

// The checks of a ticket that hold whether its loop still runs or not.
base::Status validateRebuildHandleTarget(const std::string& root, std::string_view context,
                                         const devloop::RebuildHandle& handle) {
  // Both sides are cleaned first, so a trailing slash or a "." part does not reject a ticket.
  // Symbolic links are not resolved: two names for one directory still differ.
  if (cleanPath(handle.project_dir) != cleanPath(root)) {
    return base::Error(fmt::format("rebuild handle project {} does not match {}",
                                   base::Quote(handle.project_dir), base::Quote(root)));
  }
  if (base::text::Trimmed(handle.context) != base::text::Trimmed(context)) {
    return base::Error(fmt::format("rebuild handle context {} does not match {}",
                                   base::Quote(handle.context), base::Quote(context)));
  }
  // The expected number must follow from the baseline by the same function that made the ticket,
  // so a ticket with altered or mismatched numbers is refused before any waiting.
  if (!(handle.baseline_sequence < handle.expected_sequence &&
        handle.expected_sequence == devloop::AwaitedRebuildSequence(handle.baseline_sequence))) {
    return base::Error(fmt::format("rebuild handle sequence is invalid: baseline={} expected={}",
                                   handle.baseline_sequence, handle.expected_sequence));
  }
  return base::Ok();
}

}  // namespace

// Adds the checks that need a live loop to those of the target: the process id must match, and so
// must the start stamp where both sides have one.
base::Status validateInternalRebuildHandle(const std::string& root, std::string_view context,
                                           int64_t pid, int64_t stamp,
                                           const devloop::RebuildHandle& handle) {
  TAMSO_TRY(validateRebuildHandleTarget(root, context, handle));
  if (handle.process_id != pid) {
    return base::Error(fmt::format("rebuild handle process {} does not match current dev loop {}",
                                   handle.process_id, pid));
  }
  // The system can give an old process id to a new process, so an equal id does not prove it is
  // the same loop; the start stamp decides. Where either side lacks a stamp, the ticket is
  // accepted on its process id.
  bool mismatch = false;
  // The generation is the stamp as text and takes precedence: "1600" against a stamp of 1700 is a
  // mismatch. The numeric field is compared only when the ticket has no generation.
  if (!handle.process_generation.empty() && stamp != 0) {
    mismatch = handle.process_generation != std::to_string(stamp);
  } else if (handle.process_generation.empty() && handle.process_started_at_nano != 0 &&
             stamp != 0) {
    mismatch = handle.process_started_at_nano != stamp;
  }
  if (mismatch)
    return base::Error("rebuild handle belongs to a previous dev-loop process generation");
  return base::Ok();
}

namespace {

std::function<void(const devloop::RebuildProgressEvent&)> progressWriter() {
  // A null function makes the wait skip progress altogether. The value must match exactly; unlike
  // the control variable it is not trimmed.
  if (envValue(kProgressEnv) != kProgressJSONL) return nullptr;
  return
      [](const devloop::RebuildProgressEvent& ev) { writeDevRebuildProgressEvent(&std::cerr, ev); };
}

base::Status printRebuildRecord(const devRebuildInfo& info) {
  auto text = base::json::Encode(info, base::json::kIndented);
  if (!text.ok()) return text.error();
  (void)writeJSONText(*text);
  // The record is printed before its failure is returned, so a caller reading JSON gets the
  // details of a failed rebuild as well as the failing result.
  if (std::optional<base::Error> err = devRebuildTerminalError(&info)) return *err;
  return base::Ok();
}

// The answer to a caller whose loop ended before the awaited rebuild
// finished: what the loop records of a rebuild it cuts short.
devRebuildInfo cutShortRebuild(int64_t seq) {
  devRebuildInfo info;
  info.seq = seq;
  info.status = std::string(devloop::kDevRebuildCancelledStatus);
  info.error = std::string(devloop::kDevRebuildCutShortText);
  return info;
}

// A wait whose loop ended: the status and error as one compact line when
// json is set, and the same failure as a cancelled record gives.
base::Error loopEndedFailure(int64_t seq, bool json) {
  const devRebuildInfo info = cutShortRebuild(seq);
  if (json) printLine(statusErrorJSON(info.status, info.error));
  // Dereferenced without a test: this relies on devCockpitFailureStatus counting the cancelled
  // status as a failure. If that changed, there would be no error here to return.
  return *devRebuildTerminalError(&info);
}

// A ticket whose loop has ended before the wait began: the awaited rebuild as
// that loop recorded it when it finished, else cancelled with the loop.
base::Status answerTicketOfEndedLoop(const privateRuntimePath& path,
                                     const devloop::RebuildHandle& handle) {
  std::optional<devStatus> status = readDevStatusSnapshot(path);
  // The process id must be the ticket's. Another loop may have written the file since, and a
  // rebuild with the same number there need not be the awaited one.
  if (status && status->pid == handle.process_id) {
    if (std::optional<devRebuildInfo> kept =
            retainedDevRebuild(*status, handle.expected_sequence)) {
      return printRebuildRecord(*kept);
    }
  }
  // No finished record of that loop remains, so the rebuild is answered as cancelled. The JSON
  // line is always wanted here because tickets belong to the internal protocol.
  return loopEndedFailure(handle.expected_sequence, true);
}

}  // namespace

base::Status waitForInternalRebuildHandle(cli::Command& cmd, const privateRuntimePath& path,
                                          const devloop::RebuildHandle& handle,
                                          std::chrono::milliseconds timeout,
                                          const std::function<bool()>& loopAlive) {
  auto done =
      waitForDevRebuildSequence(cmd.Context(), path, handle.baseline_sequence,
                                handle.expected_sequence, timeout, progressWriter(), loopAlive);
  if (!done.ok()) {
    const base::Error& err = done.error();
    // Tested first so that an ended loop is reported as a cancelled rebuild, in the same form as
    // answerTicketOfEndedLoop gives, and not as "wait_failed".
    if (err.SameAs(errDevRebuildLoopEnded())) {
      return loopEndedFailure(handle.expected_sequence, true);
    }
    // The time-out is returned as it is and matched by identity, while the superseded error is
    // wrapped and found by its cause. Anything else, a cancelled context for one, becomes
    // "wait_failed".
    std::string status = err.SameAs(errDevRebuildWaitTimeout())     ? "timeout"
                         : base::Is(err, errDevRebuildSuperseded()) ? "superseded"
                                                                    : "wait_failed";
    printLine(statusErrorJSON(status, err.text()));
    return err;
  }
  return printRebuildRecord(*done);
}

// Works through the cases in a fixed order: a ticket whose loop is not the running one, no
// session, a ticket for the running loop, and only then the signal. After the signal it prints a
// ticket, returns at once or waits, as asked.
base::Status runDevRebuild(cli::Command& cmd, const devRebuildOptions& opts) {
  const std::string root = TAMSO_TRY(resolveDevCwd(cmd));
  const std::string name = TAMSO_TRY(devloop::resolveDevContextName(root, getDevContextFlag(cmd)));
  const std::string control = base::text::Trimmed(envValue(kControlEnv));
  std::optional<devloop::RebuildHandle> handle;
  // Decoded before any process is looked at, so a bad ticket fails whatever the state of the loop.
  // The ticket variable is ignored outside wait mode.
  if (control == kWaitMode) handle = TAMSO_TRY(decodeInternalRebuildHandle());

  const bool json = opts.json;
  // JSON output implies waiting, since its record exists only once the rebuild has finished.
  const bool wait = json || opts.wait;
  const std::chrono::milliseconds timeout = std::chrono::seconds(opts.timeout);
  // Without a loop: the JSON record with --json (and a failure all the same),
  // else the error alone.
  auto noSession = [&](std::string jsonError, std::string plainError) -> base::Status {
    if (json) {
      printLine(statusErrorJSON("no_session", jsonError));
      return base::Error(std::move(plainError));
    }
    return base::Error(std::move(plainError));
  };

  const std::string pidPath = devloop::devContextFilePath(name, "dev.pid");
  const privateRuntimePath statusPath = devloop::devStatusPath(root, name);
  devloop::devPIDFile pidFile = devloop::readDevCtxPIDFile(root, pidPath);
  auto record = devloop::loadDevContext(root, name);
  // The context record's stamp is preferred, with the one in the pid file as fallback. Together
  // with the process id it identifies the loop in the liveness test and in the ticket.
  const int64_t stamp = record.ok() ? record->started_at_nano : pidFile.stamp;
  // A wait ends when the loop does, not at its time-out.
  auto loopAlive = [&] { return devloop::isDevCtxProcessAlive(pidFile.pid, stamp, root, pidPath); };
  // A pid of 0 means there is no process to ask about, so the liveness test is skipped.
  const bool loopRuns = pidFile.pid != 0 && loopAlive();
  // Only a ticket that names a process can be followed this way; one without a process id goes on
  // to the session checks below.
  if (handle && handle->process_id > 0 && !loopRuns) {
    // No loop runs under dev.pid: the ticket's loop is ending (it has dropped
    // dev.pid) or has ended, leaving its record.
    TAMSO_TRY(validateRebuildHandleTarget(root, name, *handle));
    auto ticketLoopAlive = [&] {
      // The ticket's own process id and stamp are used here, because the pid file no longer leads
      // to that loop.
      return devloop::isDevCtxProcessAlive(handle->process_id, handle->process_started_at_nano,
                                           root, pidPath);
    };
    if (!ticketLoopAlive()) return answerTicketOfEndedLoop(statusPath, *handle);
    return waitForInternalRebuildHandle(cmd, statusPath, *handle, timeout, ticketLoopAlive);
  }
  if (pidFile.pid == 0) {
    return noSession("no dev session running",
                     fmt::format("no dev session running (missing {})",
                                 (std::filesystem::path(root) / pidPath).string()));
  }
  if (!loopRuns) {
    std::string text = fmt::format("dev session (PID {}) is not running", pidFile.pid);
    return noSession(text, text);
  }
  // This must come before the signal. If 4 is read and the signal starts 5, then 5 is awaited;
  // read afterwards, the number could already be 5 and the wait would be for a rebuild nobody
  // asked for.
  const int64_t prior = readLastRebuildSeq(statusPath);
  const int64_t awaited = devloop::AwaitedRebuildSequence(prior);

  // Wait mode returns from this block without signalling, so waiting on a ticket does not start
  // another rebuild.
  if (handle) {
    TAMSO_TRY(validateInternalRebuildHandle(root, name, pidFile.pid, stamp, *handle));
    return waitForInternalRebuildHandle(cmd, statusPath, *handle, timeout, loopAlive);
  }

  // The loop can end between the liveness test and this call, so a failed signal is reported as a
  // missing session. The system's reason goes into the plain error only.
  if (::kill(static_cast<pid_t>(pidFile.pid), devloop::RebuildSignal()) != 0) {
    std::string text = fmt::format("dev session (PID {}) is not running", pidFile.pid);
    return noSession(text, fmt::format("{}: {}", text, platform::fs::ErrnoText(errno)));
  }

  if (control == kTriggerMode) {
    devloop::RebuildHandle ticket;
    ticket.project_dir = cleanPath(root);
    ticket.context = name;
    // The wait call gets the numbers read before the signal, so it can come later and still name
    // this very rebuild, even if others have run in between.
    ticket.baseline_sequence = prior;
    ticket.expected_sequence = awaited;
    ticket.process_id = pidFile.pid;
    ticket.process_started_at_nano = stamp;
    // Left empty when the stamp is unknown, which makes validateInternalRebuildHandle skip the
    // generation test instead of comparing with "0".
    if (stamp != 0) ticket.process_generation = std::to_string(stamp);
    ticket.requested_at = base::FormatRFC3339Nano(base::Time::NowLocal());
    auto text = base::json::Encode(ticket);
    if (!text.ok()) return base::Error::Wrap("encode rebuild handle", text.error());
    printLine(*text);
    return base::Ok();
  }

  if (!wait) {
    ui::PrintSuccess(fmt::format("Rebuild triggered (PID {})", pidFile.pid));
    return base::Ok();
  }

  auto done = waitForDevRebuildSequence(cmd.Context(), statusPath, prior, awaited, timeout,
                                        progressWriter(), loopAlive);
  if (!done.ok()) {
    // An ended loop is handled first and reads as a cancelled rebuild, with a JSON line only when
    // --json is set.
    if (done.error().SameAs(errDevRebuildLoopEnded())) return loopEndedFailure(awaited, json);
    if (base::Is(done.error(), errDevRebuildSuperseded()) && json) {
      printLine(statusErrorJSON("superseded", done.error().text()));
    }
    // Past this line only the time-out is left, which gets a message giving the limit in seconds.
    if (!done.error().SameAs(errDevRebuildWaitTimeout())) return done.error();
    const std::string text =
        fmt::format("rebuild did not complete within {}s",
                    std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    if (json) {
      printLine(statusErrorJSON("timeout", text));
    } else {
      ui::PrintWarning(
          fmt::format("Rebuild did not complete within {}s",
                      std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    }
    return base::Error(text);
  }
  // The JSON branch covers failed rebuilds as well: printRebuildRecord prints the record and
  // returns its error.
  if (json) return printRebuildRecord(*done);

  const devRebuildInfo& info = *done;
  std::optional<base::Error> failed = devRebuildTerminalError(&info);
  if (failed) {
    ui::PrintError(fmt::format("Rebuild {} ({}ms)", info.status, info.duration_ms));
    if (!base::text::TrimSpace(info.error).empty())
      ui::PrintDim(fmt::format("  {}", base::text::Trimmed(info.error)));
    // Compiler errors are listed as file:line:column: severity: message, a form many terminals and
    // editors can link to the source.
    for (const build::BuildError& e : info.build_errors) {
      ui::PrintDim(
          fmt::format("  {}:{}:{}: {}: {}", e.File, e.Line, e.Column, e.Severity, e.Message));
    }
    // The error is returned after the details are printed, so the command still fails for scripts
    // that look only at its result.
    return *failed;
  }
  ui::PrintSuccess(fmt::format("Rebuild {} ({}ms)", info.status, info.duration_ms));
  ui::PrintDim(fmt::format("  push_mode={} files_changed={} data_preserved={}", info.push_mode,
                           info.files_changed, info.data_preserved ? "true" : "false"));
  return base::Ok();
}

}  // namespace tamso::cmd
