/*
 * Turns each dev call into one run of the tamso executable: an argument list is built, runJSON
 * starts the child, gathers its output and decodes standard output as JSON. Some calls then derive
 * a build state from the decoded record, and the plain methods of Runner reduce record and error
 * to one of the two. Standard error goes into a bounded tail; in runs with a progress callback it
 * is first split into lines so that progress events can be taken out. A child that runs and fails
 * is reported with that tail, unless its output cannot be decoded.
 */
#include "devloop/command_runner.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "launcharguments/launcharguments.h"
#include "platform/proc/proc.h"

// POSIX leaves the declaration of this variable to the program. runJSON copies it when a child
// needs extra variables.
extern char** environ;

namespace tamso::devloop {

using base::Error;
using base::Result;
using base::text::Trimmed;

// Each string here is the JSON key and each pointer the member it fills. The keys are a contract
// with the process on the other end, so a member can be renamed freely but a key cannot.
TAMSO_JSON_RECORD_FIELDS(BuildError) {
  field("file", &Self::file);
  field("line", &Self::line);
  field("column", &Self::column);
  field("severity", &Self::severity);
  field("message", &Self::message);
}

TAMSO_JSON_RECORD_FIELDS(RebuildLogEntry) {
  field("at", &Self::at);
  field("message", &Self::message);
  field("kind", &Self::kind, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(RebuildStatusSnapshot) {
  field("started_at", &Self::started_at, kOmitEmpty);
  field("completed_at", &Self::completed_at);
  field("seq", &Self::seq);
  field("status", &Self::status);
  field("duration_ms", &Self::duration_ms);
  field("build_duration_ms", &Self::build_duration_ms);
  field("push_mode", &Self::push_mode);
  field("push_duration_ms", &Self::push_duration_ms);
  field("files_changed", &Self::files_changed);
  field("data_preserved", &Self::data_preserved);
  field("background_upload_status", &Self::background_upload_status, kOmitEmpty);
  field("remote_job_id", &Self::remote_job_id, kOmitEmpty);
  field("remote_build_version_id", &Self::remote_build_version_id, kOmitEmpty);
  field("remote_build_version", &Self::remote_build_version, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
  // The list of build errors is written even when it is empty, unlike the logs below and unlike
  // the same key in RebuildResult, which is left out when empty.
  field("build_errors", &Self::build_errors);
  field("logs", &Self::logs, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(StartResult) {
  field("context", &Self::context);
  field("state", &Self::state);
  field("pid", &Self::pid);
  field("profile", &Self::profile, kOmitEmpty);
  field("platform", &Self::platform);
  field("session_id", &Self::session_id);
  field("session_index", &Self::session_index);
  field("viewer_url", &Self::viewer_url);
  field("log_path", &Self::log_path, kOmitEmpty);
  field("seeded_version", &Self::seeded_version, kOmitEmpty);
  field("installed_seed", &Self::installed_seed, kOmitEmpty);
  field("build", &Self::build);
}

TAMSO_JSON_RECORD_FIELDS(StatusResult) {
  field("running", &Self::running);
  field("context", &Self::context);
  field("state", &Self::state);
  field("profile", &Self::profile, kOmitEmpty);
  field("platform", &Self::platform);
  field("build_mode", &Self::build_mode, kOmitEmpty);
  field("session_id", &Self::session_id);
  field("session_owned", &Self::session_owned);
  field("viewer_url", &Self::viewer_url);
  field("last_rebuild_status", &Self::last_rebuild_status);
  field("last_rebuild_error", &Self::last_rebuild_error);
  // The record may lack this key; the member then stays empty, and deriveStatusBuild tests for
  // that before it reads a version from it.
  field("last_rebuild", &Self::last_rebuild, kOptional);
  field("remote_job_id", &Self::remote_job_id);
  field("seeded_version", &Self::seeded_version);
  field("installed_seed", &Self::installed_seed);
  field("build", &Self::build);
}

TAMSO_JSON_RECORD_FIELDS(StopResult) {
  field("stopped", &Self::stopped);
  field("context", &Self::context, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(RebuildResult) {
  field("status", &Self::status);
  field("error", &Self::error, kOmitEmpty);
  field("duration_ms", &Self::duration_ms);
  field("build_duration_ms", &Self::build_duration_ms);
  field("push_mode", &Self::push_mode, kOmitEmpty);
  field("push_duration_ms", &Self::push_duration_ms);
  field("files_changed", &Self::files_changed);
  field("data_preserved", &Self::data_preserved);
  field("background_upload_status", &Self::background_upload_status, kOmitEmpty);
  field("remote_job_id", &Self::remote_job_id, kOmitEmpty);
  field("remote_build_version_id", &Self::remote_build_version_id, kOmitEmpty);
  field("remote_build_version", &Self::remote_build_version, kOmitEmpty);
  field("build_errors", &Self::build_errors, kOmitEmpty);
  field("build", &Self::build);
}

namespace {

// The trailing space belongs to the marker, so a longer word that merely begins the same way does
// not match.
constexpr std::string_view kProgressPrefix = "TAMSO_REBUILD_PROGRESS ";
constexpr size_t kMaxProgressLine = 1 << 20;
// Seconds, used by rebuildTimeout when a request gives no positive limit.
constexpr int64_t kDefaultRebuildTimeout = 300;

// Adds the flag and its trimmed value together or adds nothing, so a blank value cannot leave a
// flag that would swallow the next argument. For example "  ios " under --platform adds
// "--platform" and "ios", while "  " adds neither.
void appendStringFlag(std::vector<std::string>& args, std::string_view flag,
                      std::string_view value) {
  std::string v = Trimmed(value);
  if (v.empty()) return;
  args.emplace_back(flag);
  args.push_back(std::move(v));
}

// Both sides are trimmed before the choice, so ("  ", " v2 ") gives "v2". The result is empty when
// both are blank.
std::string firstNonEmpty(std::string_view a, std::string_view b) {
  std::string ta = Trimmed(a);
  return ta.empty() ? Trimmed(b) : ta;
}

// A plain substring test that ignores case. It decides the retryable flag of both derived build
// states, so the wording of the error text matters here; an empty text gives false.
bool mentionsCapacity(std::string_view error) {
  return base::text::ToLower(error).find("capacity") != std::string::npos;
}

// Splits standard error into lines of at most 1 MiB; the rest after a longer
// line is dropped.
class stderrLines {
 public:
  explicit stderrLines(std::function<void(std::string_view)> onLine) : onLine_(std::move(onLine)) {}
  // Chunks may end anywhere in a line. After "ab\ncd" the callback has seen "ab" and "cd" waits in
  // pending_; a following "e\n" then delivers "cde". The view handed to the callback points into
  // pending_, so it is valid only during that callback.
  void Feed(std::string_view chunk) {
    if (overflow_) return;
    pending_.append(chunk);
    size_t start = 0;
    for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(pending_.data() + start, nl - start);
      // A long line can arrive complete within one chunk, where the check after the loop would not
      // see it, so the limit is tested here as well.
      if (line.size() > kMaxProgressLine) {
        overflow_ = true;
        pending_.clear();
        return;
      }
      onLine_(line);
    }
    // Delivered lines are removed in one step after the loop, because start and the views count
    // from the front of pending_ while the loop runs.
    pending_.erase(0, start);
    if (pending_.size() > kMaxProgressLine) {
      overflow_ = true;
      pending_.clear();
    }
  }
  // Delivers a last line that had no newline. It has to run after the child's output has ended, or
  // half a line would be passed on as a whole one.
  void Finish() {
    if (!overflow_ && !pending_.empty()) onLine_(pending_);
    pending_.clear();
  }
  bool overflow() const { return overflow_; }

 private:
  std::function<void(std::string_view)> onLine_;
  std::string pending_;
  bool overflow_ = false;
};

// What sets one child apart from another. The arguments leave out the binary and --dev, which
// runJSON puts in front, and error texts are built from this shorter list.
struct childRun {
  std::vector<std::string> args;  // as the method built them
  std::vector<commandEnvironmentValue> env;
  std::function<void(const RebuildProgressEvent&)> onProgress;  // set: progress run
};

// Runs one child to its end and fills the record and the error independently. Empty standard
// output leaves the record at its defaults and is no error in itself. The lambdas below hold
// references to locals, so the function must not return while the child can still write; it waits
// before it reads what they gathered.
template <class T>
RunOutcome<T> runJSON(const CommandRunner& runner, const base::Context& ctx, const std::string& dir,
                      const childRun& run) {
  RunOutcome<T> out;
  std::vector<std::string> argv = run.args;
  // Both insertions go to the front, so --dev has to be put in before the binary. The result is
  // binary, --dev, then the arguments as built.
  if (runner.DevMode) argv.insert(argv.begin(), "--dev");
  Result<std::string> binary = runner.resolveBinaryPath();
  if (!binary.ok()) {
    out.error = binary.error();
    return out;
  }
  argv.insert(argv.begin(), *binary);

  std::vector<commandEnvironmentValue> env = run.env;
  // Asks the child for machine-readable progress on standard error. It is sent only when there is
  // a callback to take the events.
  if (run.onProgress) env.emplace_back("TAMSO_INTERNAL_REBUILD_PROGRESS", "jsonl-v1");

  platform::proc::Command cmd = platform::proc::MakeCommand(argv);
  cmd.dir = dir;
  // The child's environment is set only when there is something to add. It must then hold the full
  // current environment as well, since the list stands for all of it and not just for the
  // additions.
  if (!env.empty()) {
    std::vector<std::string> current;
    // The pointer itself is tested too, because clearing the environment may leave it null.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
      current.emplace_back(*e);
    cmd.env = withEnvironmentValues(current, env);
  }
  // The child gets an empty input, so it cannot consume bytes meant for the caller's own standard
  // input.
  cmd.stdin_from = platform::proc::Input::Null();
  std::string stdoutText;
  cmd.stdout_to = platform::proc::Output::Chunks([&](std::string_view c) { stdoutText.append(c); });
  boundedTailBuffer tail(kCommandStderrTailBytes);
  stderrLines lines([&](std::string_view line) {
    // A recognized event goes to the callback and stays out of the tail, so a later error text
    // shows only ordinary output. This lambda is reached only through Feed and Finish in progress
    // runs, where the callback is set.
    if (std::optional<RebuildProgressEvent> ev = parseRebuildProgressLine(line)) {
      run.onProgress(*ev);
      return;
    }
    tail.Write(line);
    // The splitter has removed the newline, so it is put back to keep the lines apart in the error
    // text.
    tail.Write("\n");
  });
  if (run.onProgress) {
    cmd.stderr_to = platform::proc::Output::Chunks([&](std::string_view c) { lines.Feed(c); });
  } else {
    cmd.stderr_to = platform::proc::Output::Chunks([&](std::string_view c) { tail.Write(c); });
  }

  std::optional<Error> cause;
  Result<platform::proc::Process> child = platform::proc::Process::Start(cmd);
  if (!child.ok()) {
    // In a progress run a failed start ends the call here with its own "start" text. Otherwise it
    // becomes the cause of a CommandError, whose text falls back to that cause because the tail is
    // empty.
    if (run.onProgress) {
      out.error = Error::Wrap("start " + base::ShownCommand::Of("tamso").Args(run.args).Shown(),
                              child.error());
      return out;
    }
    cause = child.error();
  } else {
    Result<platform::proc::ExitState> exited = child->Wait(ctx);
    if (run.onProgress) {
      // Only after the wait can the remainder be taken as the last line. The note on an overlong
      // line is added afterwards, so it ends up at the end of the tail and tells a reader why the
      // output stops.
      lines.Finish();
      if (lines.overflow()) tail.Write("read rebuild progress: token too long\n");
    }
    if (!exited.ok()) {
      cause = exited.error();
    } else if (!exited->success()) {
      cause = Error(exited->Text());
    }
  }

  // This is done for a failed child too, since it may have printed a full record before it exited
  // with an error. Output that cannot be decoded ends the call with the decode error, whatever the
  // exit status was.
  if (!stdoutText.empty()) {
    if (base::Status st = base::json::DecodeInto(stdoutText, out.value); !st.ok()) {
      out.error = Error::Wrap(
          "decode " + base::ShownCommand::Of("tamso").Args(run.args).Shown() + " output",
          st.error());
      return out;
    }
  }
  if (cause) out.error = Error::Of(CommandError{run.args, tail.String(), *cause}, *cause);
  return out;
}

template <class T>
Result<T> asResult(RunOutcome<T> outcome) {
  if (outcome.error) return std::move(*outcome.error);
  return std::move(outcome.value);
}

// Zero and negative values mean no choice was made: 0 and -5 both give 300, 45 stays 45.
int64_t rebuildTimeout(int64_t seconds) {
  return seconds > 0 ? seconds : kDefaultRebuildTimeout;
}

}  // namespace

// With the arguments dev, stop, --json and a standard error of "no loop\n" the text is "tamso dev
// stop --json failed: no loop". Output of nothing but white space counts as blank.
std::string CommandError::Text() const {
  std::string tail = Trimmed(Stderr);
  if (tail.empty() && Err) tail = Err->text();
  return fmt::format("{} failed: {}", base::ShownCommand::Of("tamso").Args(Args).Shown(), tail);
}

// Reports the full input size even when bytes are dropped, so a writer does not see a short write.
size_t boundedTailBuffer::Write(std::string_view bytes) {
  // A limit of zero or less keeps nothing, and returning here also keeps a negative limit from
  // turning into a huge unsigned one.
  if (maxBytes_ <= 0) {
    if (!bytes.empty()) truncated_ = true;
    return bytes.size();
  }
  const size_t limit = static_cast<size_t>(maxBytes_);
  // A chunk this large pushes out whatever was stored, so the old data need not be appended first.
  // With a limit of 4, "abcdef" leaves "cdef".
  if (bytes.size() >= limit) {
    data_.assign(bytes.substr(bytes.size() - limit));
    truncated_ = true;
    return bytes.size();
  }
  data_.append(bytes);
  // With a limit of 4, "abc" followed by "de" makes five bytes; the first is erased and "bcde"
  // remains.
  if (data_.size() > limit) {
    data_.erase(0, data_.size() - limit);
    truncated_ = true;
  }
  return bytes.size();
}

std::string boundedTailBuffer::String() const {
  return truncated_ ? "[earlier stderr truncated]\n" + data_ : data_;
}

std::vector<std::string> withEnvironmentValues(const std::vector<std::string>& environment,
                                               const std::vector<commandEnvironmentValue>& values) {
  std::vector<std::string> env = environment;
  for (const auto& [key, value] : values) {
    // The equals sign is part of the match, so setting PATH does not remove PATHEXT. All entries
    // of the key go before the new one is added, and a key given twice in values ends with its
    // later value.
    const std::string prefix = key + "=";
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
    env.push_back(prefix + value);
  }
  return env;
}

// Anything that is not a well-formed event gives no value, including a marked line with broken
// JSON. runJSON then treats it as ordinary output, so it still shows up in the tail.
std::optional<RebuildProgressEvent> parseRebuildProgressLine(std::string_view line) {
  if (!line.starts_with(kProgressPrefix)) return std::nullopt;
  std::string rest = Trimmed(line.substr(kProgressPrefix.size()));
  if (rest.empty()) return std::nullopt;
  Result<RebuildProgressEvent> ev = base::json::Decode<RebuildProgressEvent>(rest);
  if (!ev.ok()) return std::nullopt;
  return *ev;
}

base::Status ValidateStartProfileSelection(const StartRequest& req) {
  if (!Trimmed(req.PlatformKey).empty()) {
    return Error(
        "platform_key/--platform-key is no longer supported; use profile/--profile to select a "
        "named build profile and platform/--platform to select ios or android");
  }
  return base::Ok();
}

// The directory option comes before the dev subcommand. A directory is tested for blankness
// trimmed but passed on exactly as given.
std::vector<std::string> startArgs(const std::string& dir, const StartRequest& req) {
  std::vector<std::string> args;
  if (!Trimmed(dir).empty()) {
    args.push_back("-C");
    args.push_back(dir);
  }
  for (const char* a : {"dev", "--detach", "--json", "--no-open"})
    args.emplace_back(a);
  appendStringFlag(args, "--context", req.Context);
  appendStringFlag(args, "--profile", req.Profile);
  appendStringFlag(args, "--platform", req.Platform);
  appendStringFlag(args, "--app-id", req.AppID);
  appendStringFlag(args, "--build-version-id", req.BuildVersionID);
  for (const std::string& v : req.LaunchVars)
    appendStringFlag(args, "--launch-var", v);
  for (const std::string& v : req.LaunchArgSets)
    appendStringFlag(args, "--launch-arg-set", v);
  // These are passed on untouched, blank ones included, since trimming would change what the
  // launched app receives. That is why they do not go through appendStringFlag as the other lists
  // do.
  for (const std::string& v : req.LaunchArguments) {
    args.push_back("--launch-arg");
    args.push_back(v);
  }
  if (req.DisableInheritedLaunchVars) args.push_back("--no-inherited-launch-vars");
  if (req.Port > 0) {
    args.push_back("--port");
    args.push_back(std::to_string(req.Port));
  }
  if (req.TimeoutSeconds > 0) {
    args.push_back("--timeout");
    args.push_back(std::to_string(req.TimeoutSeconds));
  }
  if (req.Remote) args.push_back("--remote");
  if (req.SeedLatest) args.push_back("--seed-latest");
  return args;
}

// The timeout is written out even when it is the default: a context of " a " and a timeout of 0
// give dev rebuild --wait --json --timeout 300 --context a.
std::vector<std::string> rebuildWaitArgs(std::string_view contextName, int64_t timeoutSeconds) {
  std::vector<std::string> args = {"dev",       "rebuild",
                                   "--wait",    "--json",
                                   "--timeout", std::to_string(rebuildTimeout(timeoutSeconds))};
  appendStringFlag(args, "--context", contextName);
  return args;
}

// Replaces whatever build block the child sent with one computed from the flat fields. It reads r
// throughout and assigns r.build last.
void deriveRebuildBuild(RebuildResult& r) {
  BuildStatus b;
  b.state = classifyBuildState(r.status, r.remote_job_id, r.error);
  b.remote_job_id = r.remote_job_id;
  b.built_version = firstNonEmpty(r.remote_build_version, r.remote_build_version_id);
  // Success alone is not enough: without a remote version id the flag stays false, even if a
  // remote version name is present.
  b.fresh_build_applied = r.status == "success" && !r.remote_build_version_id.empty();
  b.retryable = mentionsCapacity(r.error);
  b.reason = r.error;
  r.build = std::move(b);
}

void deriveStatusBuild(StatusResult& r) {
  // A state reported by the child wins, and nothing is then recomputed. The rest serves records
  // that came without one, including the default record left by a failed call.
  if (!r.build.state.empty()) return;
  BuildStatus b;
  b.state = classifyBuildState(r.last_rebuild_status, r.remote_job_id, r.last_rebuild_error);
  b.remote_job_id = r.remote_job_id;
  if (r.last_rebuild) {
    b.built_version = firstNonEmpty(r.last_rebuild->remote_build_version,
                                    r.last_rebuild->remote_build_version_id);
  }
  b.seeded_version = r.seeded_version;
  b.retryable = mentionsCapacity(r.last_rebuild_error);
  b.reason = r.last_rebuild_error;
  r.build = std::move(b);
}

// TAMSO_BINARY comes first, and a value there that cannot be found is an error rather than a
// reason to try BinaryPath. A blank value counts as unset. The lookup is repeated for each call,
// so a change to the variable takes effect on the next one.
Result<std::string> CommandRunner::resolveBinaryPath() const {
  const char* env = std::getenv("TAMSO_BINARY");
  if (std::string name = Trimmed(env != nullptr ? env : ""); !name.empty()) {
    Result<std::string> found = platform::proc::LookPath(name);
    if (!found.ok()) {
      return Error::Wrap(fmt::format("resolve TAMSO_BINARY {}", base::Quote(name)), found.error());
    }
    return *found;
  }
  if (std::string name = Trimmed(BinaryPath); !name.empty()) {
    Result<std::string> found = platform::proc::LookPath(name);
    if (!found.ok()) {
      return Error::Wrap(fmt::format("resolve Tamso executable {}", base::Quote(name)),
                         found.error());
    }
    return *found;
  }
  return Error("resolve Tamso executable: no binary path configured");
}

// Both checks run before a child is started, so a refused request has no effect beyond the
// returned error and a default record.
RunOutcome<StartResult> CommandRunner::StartOutcome(const base::Context& ctx,
                                                    const std::string& dir,
                                                    const StartRequest& req) {
  RunOutcome<StartResult> out;
  if (base::Status st = ValidateStartProfileSelection(req); !st.ok()) {
    out.error = st.error();
    return out;
  }
  if (base::Status st = launcharguments::Validate(req.LaunchArguments); !st.ok()) {
    out.error = st.error();
    return out;
  }
  return runJSON<StartResult>(*this, ctx, dir, childRun{startArgs(dir, req), {}, {}});
}

RunOutcome<StatusResult> CommandRunner::StatusOutcome(const base::Context& ctx,
                                                      const std::string& dir,
                                                      const std::string& contextName) {
  std::vector<std::string> args = {"dev", "status", "--json"};
  appendStringFlag(args, "--context", contextName);
  RunOutcome<StatusResult> out = runJSON<StatusResult>(*this, ctx, dir, childRun{args, {}, {}});
  // Runs after a failure as well, so that a record decoded beside the error still carries a build
  // state.
  deriveStatusBuild(out.value);
  return out;
}

RunOutcome<StopResult> CommandRunner::StopOutcome(const base::Context& ctx, const std::string& dir,
                                                  const std::string& contextName) {
  std::vector<std::string> args = {"dev", "stop", "--json"};
  appendStringFlag(args, "--context", contextName);
  RunOutcome<StopResult> out = runJSON<StopResult>(*this, ctx, dir, childRun{args, {}, {}});
  // On success the decoded fields are set aside: the child's clean exit stands for the stop, and
  // the context is the name the caller passed, which may be empty.
  if (!out.error) out.value = StopResult{true, contextName};
  return out;
}

RunOutcome<RebuildResult> CommandRunner::RebuildOutcome(const base::Context& ctx,
                                                        const std::string& dir,
                                                        const RebuildRequest& req) {
  RunOutcome<RebuildResult> out = runJSON<RebuildResult>(
      *this, ctx, dir,
      childRun{rebuildWaitArgs(req.Context, req.TimeoutSeconds), {}, req.OnProgress});
  deriveRebuildBuild(out.value);
  return out;
}

// Uses the same arguments as a plain rebuild with wait. The environment makes the difference: one
// variable selects the wait mode and the other carries the handle as JSON. The context comes from
// the handle, so the two cannot disagree.
RunOutcome<RebuildResult> CommandRunner::WaitForRebuildOutcome(const base::Context& ctx,
                                                               const std::string& dir,
                                                               const WaitForRebuildRequest& req) {
  RunOutcome<RebuildResult> out;
  Result<std::string> handle = base::json::Encode(req.Handle);
  if (!handle.ok()) {
    out.error = Error::Wrap("encode rebuild handle", handle.error());
    return out;
  }
  out = runJSON<RebuildResult>(*this, ctx, dir,
                               childRun{rebuildWaitArgs(req.Handle.context, req.TimeoutSeconds),
                                        {{"TAMSO_INTERNAL_REBUILD_CONTROL", "wait-json-v1"},
                                         {"TAMSO_INTERNAL_REBUILD_HANDLE", *handle}},
                                        req.OnProgress});
  deriveRebuildBuild(out.value);
  return out;
}

// This and the next four methods call the virtual Outcome forms, so a subclass gets them without
// writing any of its own.
Result<StartResult> Runner::Start(const base::Context& ctx, const std::string& dir,
                                  const StartRequest& req) {
  return asResult(StartOutcome(ctx, dir, req));
}
Result<StatusResult> Runner::Status(const base::Context& ctx, const std::string& dir,
                                    const std::string& contextName) {
  return asResult(StatusOutcome(ctx, dir, contextName));
}
Result<StopResult> Runner::Stop(const base::Context& ctx, const std::string& dir,
                                const std::string& contextName) {
  return asResult(StopOutcome(ctx, dir, contextName));
}
Result<RebuildResult> Runner::Rebuild(const base::Context& ctx, const std::string& dir,
                                      const RebuildRequest& req) {
  return asResult(RebuildOutcome(ctx, dir, req));
}
Result<RebuildResult> Runner::WaitForRebuild(const base::Context& ctx, const std::string& dir,
                                             const WaitForRebuildRequest& req) {
  return asResult(WaitForRebuildOutcome(ctx, dir, req));
}
// Returns the handle that WaitForRebuild takes later. The arguments hold neither --wait nor
// --json; the control variable alone asks for the JSON form that is decoded here.
Result<RebuildHandle> CommandRunner::TriggerRebuild(const base::Context& ctx,
                                                    const std::string& dir,
                                                    const TriggerRebuildRequest& req) {
  std::vector<std::string> args = {"dev", "rebuild"};
  appendStringFlag(args, "--context", req.Context);
  return asResult(runJSON<RebuildHandle>(
      *this, ctx, dir,
      childRun{args, {{"TAMSO_INTERNAL_REBUILD_CONTROL", "trigger-json-v1"}}, {}}));
}

}  // namespace tamso::devloop
