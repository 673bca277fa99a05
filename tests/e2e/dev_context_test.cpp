// The dev-context commands through the real program, against a stub dev loop:
// a small process that writes its context, process and status files the way
// a loop does and ends on the terminate signal.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/json/value.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

// Each test prepares a temporary worktree, runs the tamso program as a child process and checks
// its exit code, its two output streams and the files it leaves under .tamso/dev-sessions. Tests
// that need a live loop spawn a Python process that stands in for it, and the two sides meet only
// through signals and files: the terminate signal ends the stub, SIGUSR1 starts a rebuild, and
// context.json, status.json and dev.pid carry the state. Tests that need only a stored context
// write its record directly and start no process. A stub has to be ready before the program runs,
// and its constructor waits for that.
extern char** environ;

namespace tamso {
namespace {

using harness::RunResult;
using harness::RunTamso;
using harness::TempDir;
using harness::TempWorktree;
using ::testing::HasSubstr;

// The arguments are root, context name, record, status and outcome. The record is merged over the
// default fields, and an empty status means no status.json at first. The "ready" file comes last,
// after the other files and both signal handlers, because SIGUSR1 would otherwise kill the process
// by default. A rebuild pass writes status.json with one log entry, a second later with two, and
// after another second with the result, so it takes about two seconds; "hang" stops after the
// second write. Those writes go through a rename, so a reader cannot see half a file.
constexpr const char* kStubLoop = R"PY(
import json, os, signal, sys, threading, time
root, ctx, record, status = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
outcome = sys.argv[5] if len(sys.argv) > 5 else "success"
d = os.path.join(root, ".tamso", "dev-sessions", ctx)
os.makedirs(d, mode=0o700, exist_ok=True)
pid, stamp = os.getpid(), time.time_ns()

def stop(*_):
    with open(os.path.join(d, "stopped"), "w") as f:
        f.write("terminated")
    sys.exit(0)

signal.signal(signal.SIGTERM, stop)
rec = {"name": ctx, "platform": "ios", "session_index": 0, "session_owned": True,
       "pid": pid, "started_at_nano": stamp, "state": "running",
       "created_at": "2026-12-16T01:00:00Z", "last_activity": "2026-12-16T01:00:00Z"}
rec.update(json.loads(record))
with open(os.path.join(d, "context.json"), "w") as f:
    json.dump(rec, f, indent=2)
if status:
    st = json.loads(status)
    st["pid"] = pid
    with open(os.path.join(d, "status.json"), "w") as f:
        json.dump(st, f, indent=2)
with open(os.path.join(d, "dev.pid"), "w") as f:
    f.write("%d %d" % (pid, stamp))
def write_status(st):
    tmp = os.path.join(d, "status.json.stub-tmp")
    with open(tmp, "w") as f:
        json.dump(st, f)
    os.replace(tmp, os.path.join(d, "status.json"))

seq = [0]
finished = []
def rebuild_pass(n):
    logs = [{"at": "2026-12-16T01:00:0%dZ" % i, "message": m, "kind": "info"}
            for i, m in enumerate(["Rebuild requested", "Compiling"])]
    running = {"completed_at": "", "seq": n, "status": "running", "push_mode": "pending",
               "build_errors": [], "logs": logs[:1]}
    base = {"state": "building", "pid": pid, "platform": "ios", "delta_cache_warm": False,
            "rebuild_count": n, "recent_rebuilds": list(finished),
            "build": {"state": "building", "phase": "compile"}}
    write_status(dict(base, last_rebuild=running))
    time.sleep(1.0)
    write_status(dict(base, last_rebuild=dict(running, logs=logs)))
    if outcome == "hang":
        return
    time.sleep(1.0)
    status, _, err = outcome.partition(":")
    done = dict(running, status=status, completed_at="2026-12-16T01:00:09Z", duration_ms=900,
                push_mode="full", files_changed=2, error=err, logs=logs,
                build_errors=[{"file": "a.swift", "line": 3, "column": 7, "severity": "error",
                               "message": "bad"}] if err else [])
    finished.append(done)
    write_status(dict(base, state="idle", last_rebuild=done, recent_rebuilds=list(finished),
                      build={"state": "success" if not err else "failed"}))

def rebuild(*_):
    seq[0] += 1
    threading.Thread(target=rebuild_pass, args=(seq[0],), daemon=True).start()

signal.signal(signal.SIGUSR1, rebuild)
with open(os.path.join(d, "ready"), "w") as f:
    f.write("ready")
while True:
    time.sleep(0.05)
)PY";

// One stub loop for a context below root; killed when the test ends.
class StubLoop {
 public:
  // Returns only once the stub has written all its start-up files, so a test can run a command or
  // send a signal straight away. The outcome is "success", "hang", or "status:error text" for a
  // failed rebuild.
  StubLoop(const TempDir& scripts, const std::string& root, std::string ctx,
           std::string record = "{}", std::string status = "", std::string outcome = "success")
      : root_(root), ctx_(std::move(ctx)) {
    scripts.Write("stub_loop.py", kStubLoop);
    std::string script = scripts.Path("stub_loop.py");
    // The order must match the sys.argv indexes in the script. The context name is taken from ctx_
    // because ctx has been moved from by now. The c_str() pointers need to last only until the
    // spawn returns, and the strings behind them live at least that long.
    const char* argv[] = {"python3",      script.c_str(), root.c_str(),    ctx_.c_str(),
                          record.c_str(), status.c_str(), outcome.c_str(), nullptr};
    // posix_spawnp returns an error number instead of setting errno, so 0 is the success value to
    // compare with. The cast is needed because its signature takes non-const char pointers.
    // Passing environ gives the stub the test's own environment.
    EXPECT_EQ(posix_spawnp(&pid_, "python3", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    EXPECT_TRUE(harness::WaitForPath(Dir() + "/ready")) << "stub loop did not start";
  }
  ~StubLoop() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Still names the same process after the loop has ended: the child is reaped only in the
  // destructor, so until then the system cannot hand its id to another process.
  pid_t pid() const { return pid_; }
  std::string Dir() const { return root_ + "/.tamso/dev-sessions/" + ctx_; }
  // Whether the loop ended on the terminate signal.
  ::testing::AssertionResult WaitTerminated() const {
    // Only the stub's SIGTERM handler writes this file. A loop ended by SIGKILL leaves none, so
    // this tells the two kinds of ending apart.
    return harness::WaitForPath(Dir() + "/stopped");
  }

 private:
  std::string root_;
  std::string ctx_;
  pid_t pid_ = -1;
};

// Commands run with the worktree root as working directory, which is how the program finds the
// same .tamso directory that the stub and the helpers below write to.
class DevContextCommands : public harness::TamsoTest {
 protected:
  // run(args) runs "tamso dev args".
  DevContextCommands() { defaults_ = {.args = {"dev"}, .cwd = tree.root()}; }
  // Creates the record alone, without a dev.pid file, so the context exists but has no process
  // behind it, whatever state the JSON claims.
  void WriteRecord(std::string_view ctx, std::string_view json) {
    tree.Write(fmt::format(".tamso/dev-sessions/{}/context.json", ctx), json);
  }
  // Text that does not parse is reported as a failure together with the text itself, and a default
  // value is returned so that the test can go on to its remaining checks.
  base::json::OrderedValue Parse(const std::string& text) {
    auto parsed = base::json::ParseOrdered(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : base::json::OrderedValue();
  }
  std::string Record(std::string_view ctx) {
    return tree.Read(fmt::format(".tamso/dev-sessions/{}/context.json", ctx));
  }

  // Members are constructed before the fixture's constructor body runs, so tree.root() is already
  // usable there. The scripts directory is separate from the worktree, which keeps the stub's
  // source out of the project under test.
  TempWorktree tree;
  TempDir scripts;
};

// The four placeholders are name, platform, session id and viewer address, in that order. They are
// filled by text replacement in stoppedRecord, not by printf. The session is marked as not owned,
// which makes the program treat it as attached.
constexpr const char* kStoppedRecord = R"({
  "name": "%s", "platform": "%s", "profile": "dev", "session_id": "%s",
  "session_index": 1, "session_owned": false, "viewer_url": "%s",
  "pid": 0, "state": "stopped",
  "created_at": "2026-12-16T01:00:00Z", "last_activity": "2026-12-16T01:00:00Z"})";

// Each round replaces the first "%s" still left, so the argument order must follow the template.
// The search restarts at the beginning every time, so a value must not itself contain "%s". Values
// go in unescaped and therefore must not need JSON escaping.
std::string stoppedRecord(std::string_view name, std::string_view platform,
                          std::string_view session, std::string_view viewer) {
  std::string out = kStoppedRecord;
  for (std::string_view v : {name, platform, session, viewer})
    out.replace(out.find("%s"), 2, v);
  return out;
}

TEST_F(DevContextCommands, StatusWithoutALoopIsOnlyRunningFalse) {
  // With no dev.pid in the worktree, a missing loop is an ordinary answer and not an error: the
  // exit code is 0 and the other status keys are left out altogether.
  RunResult r = run({"status"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "{\n  \"running\": false\n}\n");
}

TEST_F(DevContextCommands, StatusJoinsTheRecordAndTheStatusFile) {
  // Record and status disagree on purpose, and some status values are blank or padded, to show
  // which source wins and what gets trimmed. The stub parses this JSON and writes it again, so the
  // ttl of 1.50 is already 1.5 in status.json; the padding inside strings survives.
  StubLoop loop(scripts, tree.root(), "default",
                R"({"profile": "dev", "session_id": "ctx-session", "session_owned": false,
                    "viewer_url": "https://viewer/ctx", "tunnel_url": "https://tunnel/ctx"})",
                R"({"state": "idle", "platform": "", "session_id": "status-session",
                    "tunnel_url": "  ", "seeded_version": " 1.0 ", "rebuild_count": 3,
                    "delta_cache_warm": true,
                    "last_rebuild": {"completed_at": "2026-12-16T01:02:03Z", "seq": 3,
                                     "status": "build_failed", "duration_ms": 1200,
                                     "push_mode": "full", "error": " boom <x> ",
                                     "remote_job_id": " job-1 ", "build_errors": []},
                    "build": {"status": "running", "remote_job_id": "job-1"},
                    "auth_bypass": {"mode": "token", "ttl": 1.50}})");
  RunResult r = run({"status"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Checked on the raw text, since parsing would turn the escapes back into angle brackets. The
  // padded " boom <x> " also loses its outer spaces.
  EXPECT_THAT(r.out, HasSubstr("\"last_rebuild_error\": \"boom \\u003cx\\u003e\""));
  auto out = Parse(r.out);
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it)
    keys.push_back(it.key());
  // Fixes the whole set of top-level keys, so adding or dropping one fails here even if no check
  // below names it.
  EXPECT_EQ(keys.size(), 27u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(out["running"], true);
  // The stub puts its own process id into every file it writes, so this must equal the id the
  // spawn returned.
  EXPECT_EQ(out["pid"], loop.pid());
  EXPECT_EQ(out["context"], "default");
  EXPECT_EQ(out["platform"], "ios");                   // blank in the status file
  EXPECT_EQ(out["profile"], "dev");                    // only in the record
  EXPECT_EQ(out["session_id"], "status-session");      // the status file wins
  EXPECT_EQ(out["tunnel_url"], "https://tunnel/ctx");  // blank there, so the record's
  EXPECT_EQ(out["viewer_url"], "https://viewer/ctx");
  EXPECT_EQ(out["session_owned"], false);
  EXPECT_EQ(out["state"], "idle");
  EXPECT_EQ(out["rebuild_count"], 3);
  EXPECT_EQ(out["delta_cache_warm"], true);
  EXPECT_EQ(out["last_rebuild_status"], "build_failed");
  EXPECT_EQ(out["last_rebuild_duration_ms"], 1200);
  EXPECT_EQ(out["remote_job_id"], "job-1");
  EXPECT_EQ(out["seeded_version"], "1.0");
  EXPECT_EQ(out["build"]["state"], "building");  // from the older status word
  EXPECT_EQ(out["build"]["seeded_version"], "1.0");
  // The runtime's own state, passed on.
  EXPECT_THAT(
      r.out, HasSubstr("  \"auth_bypass\": {\n    \"mode\": \"token\",\n    \"ttl\": 1.5\n  },\n"));
}

TEST_F(DevContextCommands, StatusOfALoopWithoutStatusFileUsesTheRecord) {
  // The empty default for status means that no status.json is written. The state "running" and the
  // owned flag checked below come from the stub's default record.
  StubLoop loop(scripts, tree.root(), "default", R"({"session_id": "s1"})");
  RunResult r = run({"status"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto out = Parse(r.out);
  EXPECT_EQ(out["running"], true);
  EXPECT_EQ(out["state"], "running");
  EXPECT_EQ(out["session_id"], "s1");
  EXPECT_EQ(out["session_owned"], true);
  for (const char* key : {"last_rebuild", "build", "auth_bypass"})
    EXPECT_TRUE(out[key].is_null()) << key;
}

TEST_F(DevContextCommands, WaitReadyEndsWhenTheLimitPassesWithoutASession) {
  // This record has no session_id, so the loop is alive but never counts as ready. The command
  // then fails, yet it still prints the status it last saw on standard output.
  StubLoop loop(scripts, tree.root(), "default", "{}");
  auto started = std::chrono::steady_clock::now();
  RunResult r = run({"status", "--wait-ready", "--timeout", "1"});
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: dev session not ready after 1s"));
  EXPECT_EQ(Parse(r.out)["running"], true);
  // Only a lower bound is checked: the command may not give up early, while an upper bound would
  // depend on how busy the machine is.
  EXPECT_GE(took, std::chrono::seconds(1));

  // A second loop runs beside the first, and --context picks it. Its record already has a session
  // id, so the wait succeeds without a --timeout argument.
  StubLoop ready(scripts, tree.root(), "ready", R"({"session_id": "s-ready"})");
  r = run({"status", "--wait-ready", "--context", "ready"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(Parse(r.out)["session_id"], "s-ready");
}

TEST_F(DevContextCommands, AProcessFileWhoseIdWasReusedIsNotALiveLoop) {
  // A real, living process is needed here: its id exists, so the id alone cannot show that it is
  // not the dev loop. Only the start time recorded beside the id gives it away.
  pid_t other = 0;
  const char* argv[] = {"sleep", "30", nullptr};
  ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Nanoseconds since the epoch, the same unit as the stub's time.time_ns(). The process has only
  // just started, so a stamp one hour old cannot be its start time.
  const int64_t anHourAgo =
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(1))
          .count();
  // Same layout as the stub's dev.pid: the process id, a space, then the start stamp.
  tree.Write(".tamso/dev-sessions/default/dev.pid", fmt::format("{} {}", other, anHourAgo));
  RunResult r = run({"status"});
  EXPECT_EQ(r.out, "{\n  \"running\": false\n}\n") << r.Describe();
  r = run({"stop"});
  ::kill(other, 0) == 0 ? (void)0 : ADD_FAILURE() << "the unrelated process was signalled";
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
}

TEST_F(DevContextCommands, ListShowsContextsWithCurrentMarkerAndLiveness) {
  // With no contexts the hint goes to the error stream and standard output stays empty, so a
  // script reading the list gets nothing. With --json it gets an empty array instead.
  RunResult empty = run({"list"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_THAT(empty.err, HasSubstr("No dev contexts yet.\n  Start with: tamso dev"));
  EXPECT_EQ(run({"list"}).out, "");
  RunResult emptyJSON = RunTamso({.args = {"dev", "list", "--json"}, .cwd = tree.root()});
  EXPECT_EQ(emptyJSON.out, "[]\n");

  // The 13-character session id shows that the table cuts ids to eight characters: "abcdefghijklm"
  // is printed as "abcdefgh".
  WriteRecord("android-x", stoppedRecord("android-x", "android", "abcdefghijklm", "https://v/a"));
  // A record that says running although its loop is gone.
  WriteRecord("ios-main", R"({"name": "ios-main", "platform": "ios", "profile": "dev",
    "session_index": 0, "session_owned": true, "pid": 999999, "state": "running",
    "created_at": "2026-12-16T01:00:00Z", "last_activity": "2026-12-16T01:00:00Z"})");
  // The current context is kept in this file as a name followed by a newline. It puts the asterisk
  // on the ios-main row and leaves the rows in name order.
  tree.Write(".tamso/dev-sessions/_current", "ios-main\n");

  RunResult r = run({"list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out,
            "      CONTEXT          PROFILE          PLATFORM   STATE      SESSION  VIEWER\n"
            "   android-x        dev              android    stopped    abcdefgh https://v/a "
            "(attached)\n"
            "*  ios-main         dev              ios        stopped             \n");
  EXPECT_THAT(r.err, HasSubstr("* current context. Switch with: tamso dev use <context>"));

  RunResult json = RunTamso({.args = {"dev", "list", "--json"}, .cwd = tree.root()});
  auto list = Parse(json.out);
  // An assertion and not an expectation, because the next lines index the second element.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["name"], "ios-main");
  EXPECT_EQ(list[1]["state"], "stopped");
  EXPECT_THAT(Record("ios-main"), HasSubstr("\"running\""));  // the file is left alone
}

TEST_F(DevContextCommands, StopSignalsTheLoopAndLeavesAnAttachedSessionRunning) {
  // This is the only context and there is no _current file, so a plain stop has to find it by
  // itself. Its session is not owned, which is why the command must leave the device running and
  // say how to stop or reuse it.
  StubLoop loop(scripts, tree.root(), "ctx-a",
                R"({"session_id": "abcdefghijklm", "session_owned": false,
                    "viewer_url": "https://v", "tunnel_url": "https://t"})");
  RunResult r = run({"stop"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_TRUE(loop.WaitTerminated());
  EXPECT_THAT(r.err, HasSubstr(fmt::format("Sent stop signal to dev loop (PID {})", loop.pid())));
  EXPECT_THAT(r.err, HasSubstr("Device session abcdefghijklm is still running (attached, not "
                               "owned by this context)"));
  EXPECT_THAT(r.err, HasSubstr("  To stop the device session:  tamso device stop\n"
                               "  To reuse it in a new loop:   tamso dev --context ctx-a"));
  EXPECT_THAT(r.err, HasSubstr("Stopped dev context 'ctx-a'"));
  // Stopping clears the process id and drops the session and viewer fields, so the record no
  // longer holds a device session. The tunnel address is kept.
  auto after = Parse(Record("ctx-a"));
  EXPECT_EQ(after["state"], "stopped");
  EXPECT_EQ(after["pid"], 0);
  EXPECT_FALSE(after.contains("session_id"));
  EXPECT_FALSE(after.contains("viewer_url"));
  EXPECT_EQ(after["tunnel_url"], "https://t");
}

// A loop killed (SIGKILL) in the middle of a rebuild leaves its record
// running, its process file and its build's processes: `dev stop` finishes
// the rebuild as cancelled, removes the process file and stops the build.
TEST_F(DevContextCommands, StopOfAKilledLoopFinishesWhatItLeft) {
  StubLoop loop(scripts, tree.root(), "default", "{}", "", "hang");
  const std::string dir = loop.Dir();
  // The signal is sent directly, without the rebuild command, so no other tamso process is waiting
  // on this rebuild.
  ASSERT_EQ(::kill(loop.pid(), SIGUSR1), 0);
  // "Compiling" first appears in the second status write, which is also the last one a hanging
  // pass makes. From here on status.json keeps saying that the rebuild is running, so the kill
  // below cannot race with another write.
  ASSERT_TRUE(harness::WaitFor(
      [&] {
        return tree.Read(".tamso/dev-sessions/default/status.json").find("Compiling") !=
               std::string::npos;
      },
      "the rebuild under way"));
  // The build the loop ran, in a process group of its own whose first
  // process has ended (as a shell that started the build's tool does).
  const std::string ids = scripts.Path("build-ids");
  pid_t shell = 0;
  // After setsid the shell leads its own process group, so "$$" is both its id and the group's,
  // while "$!" is the id of the background sleep. A file holding "4000 4001" means group 4000 with
  // the sleep as process 4001. The shell ends after the echo, and the sleep stays in the group.
  const std::string script = "sleep 600 & echo \"$$ $!\" > " + ids;
  const char* argv[] = {"setsid", "sh", "-c", script.c_str(), nullptr};
  ASSERT_EQ(posix_spawnp(&shell, "setsid", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  ::waitpid(shell, nullptr, 0);
  ASSERT_TRUE(harness::WaitForPath(ids));
  std::istringstream idText(scripts.Read("build-ids"));
  // Both start at 0, so a file that could not be read shows up as a build id of 0 in the assertion
  // below.
  pid_t group = 0, build = 0;
  idText >> group >> build;
  ASSERT_GT(build, 0) << scripts.Read("build-ids");
  // Like dev.pid, this holds an id and a stamp in nanoseconds, but the id is that of a process
  // group whose leader has already ended.
  tree.Write(".tamso/dev-sessions/default/build.pid",
             fmt::format("{} {}", group,
                         std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count()));
  // SIGKILL cannot be caught, so the stub has no chance to clean up or to write its "stopped"
  // file.
  ASSERT_EQ(::kill(loop.pid(), SIGKILL), 0);
  // The killed stub is a child of this test and stays a zombie until it is reaped, so its /proc
  // entry does not vanish. In the stat file the state letter follows the command name in
  // parentheses, so ") Z " marks a zombie; an empty read means that the entry is gone.
  ASSERT_TRUE(harness::WaitFor(
      [&] {
        std::ifstream in("/proc/" + std::to_string(loop.pid()) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return stat.empty() || stat.find(") Z ") != std::string::npos;
      },
      "the loop's end"));

  RunResult r = run({"stop"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr(fmt::format("Stopped a build left running by an earlier dev loop "
                                           "(context 'default', process group {})",
                                           group)));
  EXPECT_THAT(r.err, HasSubstr("Recorded the rebuild an earlier dev loop left running as "
                               "cancelled (context 'default')"));
  EXPECT_THAT(r.err, HasSubstr("Stopped dev context 'default'"));
  // The sleep is not a child of this test, so waitpid cannot be used on it. Its /proc entry is
  // polled instead, and a zombie counts as ended here too.
  EXPECT_TRUE(harness::WaitFor(
      [&] {
        std::ifstream in("/proc/" + std::to_string(build) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return stat.empty() || stat.find(") Z ") != std::string::npos;
      },
      "the build's end"));
  EXPECT_FALSE(tree.Exists(".tamso/dev-sessions/default/dev.pid"));
  EXPECT_FALSE(tree.Exists(".tamso/dev-sessions/default/build.pid"));
  // The stub is dead, so the changed fields can only come from the stop command, which completes
  // the status file on the loop's behalf.
  auto st = Parse(tree.Read(".tamso/dev-sessions/default/status.json"));
  EXPECT_EQ(st["last_rebuild"]["status"], "cancelled");
  EXPECT_EQ(st["last_rebuild"]["error"], "the dev loop ended before the rebuild finished");
  EXPECT_NE(st["build"]["state"], "building");
  EXPECT_EQ(st["state"], "idle");
  EXPECT_EQ(Parse(Record("default"))["state"], "stopped");
}

TEST_F(DevContextCommands, StopAsJSON) {
  // Even a record already marked stopped can be stopped again. The reply still names the session
  // it held, and the notice about the attached device goes to the error stream so that standard
  // output holds nothing but the JSON.
  WriteRecord("ctx-a", stoppedRecord("ctx-a", "ios", "abcdefghijklm", "https://v"));
  RunResult r = run({"stop", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out,
            "{\n  \"context\": \"ctx-a\",\n  \"session_id\": \"abcdefghijklm\",\n"
            "  \"session_owned\": false,\n  \"stopped\": true\n}\n");
  EXPECT_THAT(r.err, HasSubstr("Device session abcdefghijklm is still running"));
}

TEST_F(DevContextCommands, StopTargetsAndAll) {
  WriteRecord("ctx-a", stoppedRecord("ctx-a", "ios", "", ""));
  WriteRecord("ctx-b", stoppedRecord("ctx-b", "ios", "", ""));
  // The positional name and --context disagree on purpose: the positional one wins, and the other
  // context must not be mentioned at all.
  RunResult r = run({"stop", "ctx-a", "--context", "ctx-b"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Stopped dev context 'ctx-a'"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("ctx-b")));

  r = run({"stop", "--all"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Stopped dev context 'ctx-a'"));
  EXPECT_THAT(r.err, HasSubstr("Stopped dev context 'ctx-b'"));

  // A _current file naming a context that does not exist is an error. The command does not fall
  // back to ctx-a or ctx-b, which are both still there.
  tree.Write(".tamso/dev-sessions/_current", "ghost\n");
  r = run({"stop"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: context 'ghost' not found"));

  // A fresh worktree is used because the contexts stopped above keep their records. Having nothing
  // to stop counts as success.
  TempWorktree empty;
  r = RunTamso({.args = {"dev", "stop", "--all"}, .cwd = empty.root()});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("No dev contexts to stop."));
}

TEST_F(DevContextCommands, UseMakesAContextCurrent) {
  WriteRecord("ios-main", stoppedRecord("ios-main", "ios", "", ""));
  // The spaces around the name are trimmed before the lookup, and the _current file receives the
  // clean name.
  RunResult r = run({"use", " ios-main "});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(tree.Read(".tamso/dev-sessions/_current"), "ios-main\n");
  EXPECT_THAT(r.err, HasSubstr("Switched to dev context 'ios-main' (ios)"));
  EXPECT_THAT(r.err, HasSubstr("  Dev loop not running; start with: tamso dev --context ios-main"));

  r = run({"use", "nope"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: context 'nope' not found; run 'tamso dev list' to see "
                               "available contexts"));
  // The name becomes a directory below dev-sessions, so one with path characters is refused for
  // its form, with a different message from that for an unknown context.
  r = run({"use", "../x"});
  EXPECT_THAT(r.err, HasSubstr("Error: context name \"../x\" contains invalid characters"));
}

TEST_F(DevContextCommands, AttachRefusalsAndMissingSessions) {
  const std::map<std::string, std::string> key{{"TAMSO_API_KEY", "test-key"}};
  RunResult r = run({"attach", "3"}, {.env = key});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: no device session at index 3"));
  // The "--" ends option parsing, so "-1" is taken as an index and not as a flag.
  r = run({"attach", "--", "-1"}, {.env = key});
  EXPECT_THAT(r.err, HasSubstr("Error: no device session at index -1"));
  r = run({"attach", "active"}, {.env = key});
  EXPECT_THAT(r.err, HasSubstr("Error: no active device session to attach: "));

  // The same "attach active" has just failed for lack of a session. Here the complaint is about
  // the running loop instead, so the context is checked before any session is looked up.
  StubLoop loop(scripts, tree.root(), "busy", "{}");
  r = run({"attach", "active", "--context", "busy"}, {.env = key});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr(fmt::format(
                         "Error: context 'busy' already has a running dev loop (PID {});\nuse a "
                         "different --context name or run 'tamso dev stop busy' first",
                         loop.pid())));

  // No loop is needed for this refusal: a session id left in a stopped record is enough to make
  // the context count as taken.
  WriteRecord("held", stoppedRecord("held", "ios", "s-held", ""));
  r = run({"attach", "0", "--context", "held"}, {.env = key});
  EXPECT_THAT(r.err, HasSubstr("Error: context 'held' already has a primary device session "
                               "(s-held);\ncreate a new context or run 'tamso dev stop held' "
                               "first"));
  r = run({"attach"}, {.env = key});
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(DevContextCommands, RebuildWithoutALoop) {
  // The JSON error is a single compact line, unlike the indented output of status and stop.
  RunResult r = run({"rebuild", "--json"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_EQ(r.out, "{\"status\":\"no_session\",\"error\":\"no dev session running\"}\n");
  r = run({"rebuild"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: no dev session running (missing " + tree.root() +
                               "/.tamso/dev-sessions/default/dev.pid)"));
}

TEST_F(DevContextCommands, RebuildWaitsForTheNextSequenceAndReportsProgressOnce) {
  StubLoop loop(scripts, tree.root(), "default", "{}");
  // No status.json exists yet, so the sequence before the trigger counts as 0 and the command
  // waits for 1. The limit of 20 seconds leaves ample room for a pass of about two.
  RunResult r = RunTamso({.args = {"dev", "rebuild", "--json", "--timeout", "20"},
                          .env = {{"TAMSO_INTERNAL_REBUILD_PROGRESS", "jsonl-v1"}},
                          .cwd = tree.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto done = Parse(r.out);
  EXPECT_EQ(done["seq"], 1);
  EXPECT_EQ(done["status"], "success");
  EXPECT_EQ(done["files_changed"], 2);
  // Each log entry once; a lifecycle event per change of status, state or phase.
  int logEvents = 0, lifecycle = 0;
  // Progress lines share the error stream with other output, so lines without the prefix are
  // skipped. The prefix with its space is 23 characters long, which is where the JSON starts.
  // Events with a message are log entries, the rest lifecycle changes. The stub repeats its
  // entries in later writes, one, then two, then two, yet only two events may arrive.
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("TAMSO_REBUILD_PROGRESS ", 0) != 0) continue;
    auto ev = Parse(line.substr(23));
    EXPECT_EQ(ev["sequence"], 1);
    ev.contains("message") ? ++logEvents : ++lifecycle;
  }
  EXPECT_EQ(logEvents, 2) << r.err;
  EXPECT_EQ(lifecycle, 2) << r.err;  // running/building/compile, then success/success
}

TEST_F(DevContextCommands, AFailedRebuildReportsItsErrors) {
  // The stub splits this at the first colon: "build_failed" becomes the status and "compile error"
  // the error. A non-empty error also adds the one build error, printed as file:line:column,
  // severity and message.
  StubLoop loop(scripts, tree.root(), "default", "{}", "", "build_failed:compile error");
  RunResult r = run({"rebuild", "--wait", "--timeout", "20"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Rebuild build_failed (900ms)"));
  EXPECT_THAT(r.err, HasSubstr("  compile error\n"));
  EXPECT_THAT(r.err, HasSubstr("  a.swift:3:7: error: bad"));
  EXPECT_THAT(r.err, HasSubstr("Error: rebuild build_failed: compile error"));
}

TEST_F(DevContextCommands, RebuildTimesOut) {
  StubLoop loop(scripts, tree.root(), "default", "{}", "", "hang");
  RunResult r = run({"rebuild", "--wait", "--timeout", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Rebuild did not complete within 1s"));
  EXPECT_THAT(r.err, HasSubstr("Error: rebuild did not complete within 1s"));
  // Without --wait the command returns once it has sent the signal, so it succeeds even though
  // this loop never finishes a rebuild.
  r = run({"rebuild"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr(fmt::format("Rebuild triggered (PID {})", loop.pid())));
}

TEST_F(DevContextCommands, TriggerTicketThenWaitOnlyMode) {
  StubLoop loop(scripts, tree.root(), "default", "{}");
  RunResult trigger = RunTamso({.args = {"dev", "rebuild"},
                                .env = {{"TAMSO_INTERNAL_REBUILD_CONTROL", "trigger-json-v1"}},
                                .cwd = tree.root()});
  ASSERT_EQ(trigger.exit_code, 0) << trigger.Describe();
  ASSERT_EQ(trigger.out.back(), '\n');
  // The ticket lets a later process wait for exactly this rebuild: it holds the sequence before
  // the trigger, the one to expect and the identity of the loop. The generation is the loop's
  // start time in nanoseconds written as a string.
  auto ticket = Parse(trigger.out);
  EXPECT_EQ(ticket["project_dir"], tree.root());
  EXPECT_EQ(ticket["context"], "default");
  EXPECT_EQ(ticket["baseline_sequence"], 0);
  EXPECT_EQ(ticket["expected_sequence"], 1);
  EXPECT_EQ(ticket["process_id"], loop.pid());
  EXPECT_EQ(ticket["process_generation"],
            std::to_string(ticket["process_started_at_nano"].get<int64_t>()));

  // The handle travels in the environment, and the command line is that of an ordinary rebuild.
  // The control variable alone switches the program to waiting.
  auto waitWith = [&](const std::string& handle) {
    return RunTamso({.args = {"dev", "rebuild", "--timeout", "20"},
                     .env = {{"TAMSO_INTERNAL_REBUILD_CONTROL", "wait-json-v1"},
                             {"TAMSO_INTERNAL_REBUILD_HANDLE", handle}},
                     .cwd = tree.root()});
  };
  RunResult waited = waitWith(trigger.out);
  ASSERT_EQ(waited.exit_code, 0) << waited.Describe();
  EXPECT_EQ(Parse(waited.out)["seq"], 1);

  // Only the generation is altered. The process id still belongs to a live loop, so the refusal
  // must rest on the start time.
  auto stale = ticket;
  stale["process_generation"] = "12345";
  RunResult r = waitWith(stale.dump());
  EXPECT_THAT(r.err, HasSubstr("Error: rebuild handle belongs to a previous dev-loop process "
                               "generation"));
  // The expected sequence must directly follow the baseline: 0 and 1 are accepted above, 0 and 2
  // are not.
  auto skipped = ticket;
  skipped["baseline_sequence"] = 0;
  skipped["expected_sequence"] = 2;
  r = waitWith(skipped.dump());
  EXPECT_THAT(r.err, HasSubstr("Error: rebuild handle sequence is invalid: baseline=0 expected=2"));
  // A variable that is set but empty is treated like a missing one.
  r = waitWith("");
  EXPECT_THAT(r.err, HasSubstr("Error: TAMSO_INTERNAL_REBUILD_HANDLE is required for wait-only "
                               "rebuild mode"));
}

TEST_F(DevContextCommands, AuthRefreshRefusals) {
  constexpr char kProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
  const std::map<std::string, std::string> key{{"TAMSO_API_KEY", "test-key"}};
  // The session text is appended to the project section, so it must begin at column zero to be
  // valid YAML. Each case gets one step further than the one before: no section, a section without
  // a deep link, then a complete section but no device session.
  struct Case {
    std::string session, code, message;
  } cases[] = {
      {"", "no_auth_bypass",
       "no session.auth_bypass section in " + tree.Path(".tamso/config.yaml")},
      {"session:\n    auth_bypass:\n        launch_vars: [TOKEN]\n", "no_deep_link",
       "session.auth_bypass.deep_link is not set \u2014 launch vars apply only at session boot"},
      {"session:\n    auth_bypass:\n        deep_link: \"myapp://login\"\n", "no_session",
       "no active device session: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tree.WriteConfig(std::string(kProject) + c.session);
    RunResult r = run({"auth", "refresh", "--json"}, {.env = key});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    auto out = Parse(r.out);
    EXPECT_EQ(out["ok"], false);
    EXPECT_EQ(out["code"], c.code);
    // Only the beginning is compared, because the no_session message goes on after the colon with
    // a cause that this test does not fix.
    EXPECT_THAT(out["message"].get<std::string>(), ::testing::StartsWith(c.message));
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it)
      keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "code", "message", "ok"}));
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.message));
  }
  // A plain temporary directory has no .tamso/config.yaml, so the refusal comes before any of the
  // session checks above.
  TempDir outside;
  RunResult none = RunTamso({.args = {"dev", "auth", "refresh", "--json"}, .cwd = outside.path()});
  EXPECT_EQ(Parse(none.out)["code"], "no_config");
}

}  // namespace
}  // namespace tamso
