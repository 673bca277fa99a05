// The detached dev loop against a stub loop child that writes its context
// the way a loop does, or fails the way a loop does.
#include "cmd/dev/dev_detach.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/json/value.h"
#include "cmd/kit/runtime_files.h"
#include "devloop/dev_context.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"
#include "ui/output.h"

namespace tamso::cmd {
namespace {

namespace fs = std::filesystem;
using harness::TempDir;

// The mode comes from DETACH_STUB_MODE and defaults to ready. Arguments, working directory and the
// detached flag are saved before the mode is looked at, so failing modes leave them too. In the
// modes that live on, the order matters: status.json, if there is one, is complete before
// context.json appears 0.3 s later, so a parent that waits for the context can also read the build
// state. The final sleep keeps the process alive for the tests and still ends it after a minute if
// nobody kills it.
constexpr const char* kStubLoop = R"PY(#!/usr/bin/env python3
import json, os, sys, time
mode = os.environ.get("DETACH_STUB_MODE", "ready")
with open(os.environ["DETACH_STUB_ARGS"], "w") as f:
    json.dump({"args": sys.argv[1:], "cwd": os.getcwd(),
               "detached": os.environ.get("TAMSO_DEV_DETACHED")}, f)
print("starting loop", flush=True)
if mode == "fail":
    print("error-free line", flush=True)
    print("  ✗ Could not provision device: no capacity  ", flush=True)
    print("cleaning up", flush=True)
    sys.exit(2)
if mode == "exit0":
    sys.exit(0)
if mode == "exit1":
    sys.exit(1)
d = os.path.join(os.getcwd(), ".tamso", "dev-sessions", "ios")
os.makedirs(d, mode=0o700, exist_ok=True)
pid, stamp = os.getpid(), time.time_ns()
rec = {"name": "ios", "platform": "ios", "profile": "dev", "session_id": "s-1",
       "session_index": 3, "session_owned": True, "viewer_url": "https://viewer/s-1",
       "pid": pid, "started_at_nano": stamp, "state": "running",
       "created_at": "2026-12-16T01:00:00Z", "last_activity": "2026-12-16T01:00:00Z"}
if mode == "nosession":
    rec["session_id"] = ""
    print("Error: worker never answered", flush=True)
with open(os.path.join(d, "dev.pid"), "w") as f:
    f.write("%d %d" % (pid, stamp))
if mode == "building":
    st = {"state": "building", "pid": pid, "seeded_version": "1.2.0", "installed_seed": True,
          "last_rebuild": {"seq": 1, "status": "running", "completed_at": ""},
          "auth_bypass": {"state": "pending"}}
    with open(os.path.join(d, "status.json"), "w") as f:
        json.dump(st, f)
time.sleep(0.3)
with open(os.path.join(d, "context.json"), "w") as f:
    json.dump(rec, f)
# When all of the above was written, on the clock of the test's steady_clock.
with open(os.path.join(d, "written"), "w") as f:
    f.write(str(time.clock_gettime_ns(time.CLOCK_MONOTONIC)))
time.sleep(60)
)PY";

// scripts_ holds the stub and the file it records its arguments in, while root_ is the project
// directory the child runs in. The loop's own files therefore land under root_/.tamso, apart from
// the test's files.
class DevDetachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stub is started as a program through its shebang line, so it needs the execute bit as
    // well as its text.
    scripts_.Write("stub_loop.py", kStubLoop);
    ::chmod(scripts_.Path("stub_loop.py").c_str(), 0700);
    // The child inherits this variable and reads it with no default; without it Python would stop
    // with a KeyError before printing a line.
    setenv("DETACH_STUB_ARGS", scripts_.Path("args.json").c_str(), 1);
    // Both variables bear on whether a browser may open. Clearing them gives the same answers on a
    // CI machine or over SSH, and a test that needs one sets it itself.
    unsetenv("CI");
    unsetenv("SSH_CONNECTION");
    options_.executable = scripts_.Path("stub_loop.py");
    // The stub's 0.3 s pause before context.json spans about six of these intervals, so the wait
    // is really exercised.
    options_.pollInterval = std::chrono::milliseconds(50);
    options_.out = &out_;
  }
  // Clearing the mode puts the next test back on ready. The pid comes from the context file, so
  // this has to happen while root_ still exists; gtest destroys the fixture's members only after
  // TearDown. Modes that exit early write no context, and there is nothing to kill.
  void TearDown() override {
    unsetenv("DETACH_STUB_MODE");
    if (std::optional<int64_t> pid = loopPid()) ::kill(static_cast<pid_t>(*pid), SIGKILL);
  }
  // The name "ios" matches the directory the stub writes to. Tests that dereference the result
  // directly do so only after a handshake has succeeded.
  std::optional<int64_t> loopPid() {
    base::Result<devloop::DevContext> rec = devloop::loadDevContext(root_.path(), "ios");
    if (!rec.ok()) return std::nullopt;
    return rec->pid;
  }
  // Call it only once the child has run: the stub closes args.json before it prints its first
  // line, and a missing file would leave nothing to parse.
  base::json::Value ChildSaw() {
    std::ifstream in(scripts_.Path("args.json"));
    std::stringstream ss;
    ss << in.rdbuf();
    return base::json::Parse(ss.str()).value();
  }
  std::string LogPath() { return root_.path() + "/.tamso/dev-sessions/detach.log"; }

  TempDir scripts_;
  TempDir root_;
  std::ostringstream out_;
  devDetachOptions options_;
};

// No mode is set, so the stub writes a context with a session and no status.json, which has to
// come out as state "ready".
TEST_F(DevDetachTest, ReadyContextGivesTheHandshake) {
  options_.json = true;
  options_.viewerMayOpen = true;
  std::string opened;
  // Recording the URL stands in for a real browser and shows which address was passed.
  options_.openBrowser = [&](std::string_view url) {
    opened = std::string(url);
    return base::Ok();
  };
  base::Status st = spawnDetachedDevLoop(
      root_.path(), {"dev", "--profile", "dev", "--platform", "ios"}, options_);
  ASSERT_TRUE(st.ok()) << st.error().text();
  base::json::Value saw = ChildSaw();
  // The child gets the given arguments in order plus a trailing --no-open, while the viewer is
  // opened on the parent's side through openBrowser.
  EXPECT_EQ(saw["args"], base::json::Parse(R"(["dev","--profile","dev","--platform","ios",
                                              "--no-open"])")
                             .value());
  // os.getcwd() gives the resolved path, whereas the temp directory may be reached through a
  // symlink, so both sides are made canonical before comparing.
  EXPECT_EQ(fs::canonical(saw["cwd"].get<std::string>()), fs::canonical(root_.path()));
  EXPECT_EQ(saw["detached"], "1");
  EXPECT_EQ(opened, "https://viewer/s-1");

  std::string text = out_.str();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The ordered parse keeps the keys as they were printed, and the comparison below checks that
  // order as well as the names.
  base::Result<base::json::OrderedValue> doc = base::json::ParseOrdered(text);
  ASSERT_TRUE(doc.ok()) << text;
  std::vector<std::string> keys;
  for (auto it = doc->begin(); it != doc->end(); ++it)
    keys.push_back(it.key());
  std::vector<std::string> expectedKeys = {
      "context",    "state",         "pid",        "platform", "profile",
      "session_id", "session_index", "viewer_url", "log_path", "opened_browser"};
  EXPECT_EQ(keys, expectedKeys);
  EXPECT_EQ((*doc)["state"], "ready");
  EXPECT_EQ((*doc)["session_index"], 3);
  // env replaces itself with python3 through exec, so the pid the stub writes is also the pid of
  // the process that was spawned.
  EXPECT_EQ((*doc)["pid"], *loopPid());
  EXPECT_EQ((*doc)["log_path"], LogPath());
  EXPECT_EQ((*doc)["opened_browser"], true);

  struct stat info {};
  ASSERT_EQ(::stat(LogPath().c_str(), &info), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream log(LogPath());
  std::stringstream ss;
  ss << log.rdbuf();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: the header precedes the child's output.
  EXPECT_EQ(ss.str().rfind("\n--- tamso dev detached ", 0), 0u) << ss.str();
  EXPECT_NE(ss.str().find("starting loop"), std::string::npos);
}

TEST_F(DevDetachTest, BuildingStatusFillsTheHandshakeAndCIKeepsTheBrowserShut) {
  setenv("DETACH_STUB_MODE", "building", 1);
  setenv("CI", "1", 1);
  options_.json = true;
  // Has to follow the setenv above, because the rule reads the environment when called. The same
  // arguments give true in AutoOpenRule, where CI is unset.
  options_.viewerMayOpen = shouldAutoOpenViewerFor(false, true, false);
  int opens = 0;
  options_.openBrowser = [&](std::string_view) {
    ++opens;
    return base::Ok();
  };
  ASSERT_TRUE(spawnDetachedDevLoop(root_.path(), {"dev"}, options_).ok());
  // SetUp clears CI as well, which covers a return from the ASSERT above.
  unsetenv("CI");
  base::json::Value doc = base::json::Parse(out_.str()).value();
  EXPECT_EQ(doc["state"], "building");
  // "build" carries the status file's last_rebuild object; the other fields keep their names.
  EXPECT_EQ(doc["build"]["status"], "running");
  EXPECT_EQ(doc["auth_bypass"]["state"], "pending");
  EXPECT_EQ(doc["seeded_version"], "1.2.0");
  EXPECT_EQ(doc["installed_seed"], true);
  EXPECT_EQ(doc["opened_browser"], false);
  EXPECT_EQ(opens, 0);
}

TEST_F(DevDetachTest, HumanHandshakeLines) {
  setenv("DETACH_STUB_MODE", "building", 1);
  std::vector<std::string> lines;
  ui::SetOutputObserver([&](std::string_view level, std::string_view message) {
    lines.push_back(std::string(level) + ": " + std::string(message));
  });
  base::Status st = spawnDetachedDevLoop(root_.path(), {"dev"}, options_);
  // Removed before the first ASSERT: a failed one returns at once, and the observer would keep a
  // reference to the destroyed vector.
  ui::SetOutputObserver({});
  ASSERT_TRUE(st.ok());
  // With json off the handshake goes through the ui calls and nothing is written to the stream.
  EXPECT_TRUE(out_.str().empty());
  int64_t pid = *loopPid();
  std::vector<std::string> expected = {
      "info: Dev loop starting in background (pid " + std::to_string(pid) + ", log " + LogPath() +
          ")",
      "success: Dev loop running in background (context ios, pid " + std::to_string(pid) + ")",
      "link: Live View",
      "info: Seeded build 1.2.0 is on the device now; the fresh build will hot-swap when it lands",
      "info: Build in progress — watch with `tamso dev status` or `tamso dev logs --build "
      "--follow`",
      "info: Stop with `tamso dev stop`"};
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only the beginning is compared, so whatever follows "Live View" on the link line is left
    // open.
    EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]) << i;
  }
}

// The stub prints the ✗ line between two harmless ones. "error-free line" must not be taken for
// the cause although it contains the word, and "cleaning up" must not win by being last. The
// reported text has lost the mark and the surrounding blanks.
TEST_F(DevDetachTest, EarlyExitReportsTheRootCauseAndTail) {
  setenv("DETACH_STUB_MODE", "fail", 1);
  options_.json = true;
  base::Status st = spawnDetachedDevLoop(root_.path(), {"dev"}, options_);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "Could not provision device: no capacity");
  base::json::OrderedValue doc = base::json::ParseOrdered(out_.str()).value();
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it)
    keys.push_back(it.key());
  // Here the keys come out in alphabetical order, unlike those of the success document.
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "log_path", "log_tail", "message", "ok"}));
  EXPECT_EQ(doc["code"], "detach_failed");
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["log_path"], LogPath());
  ASSERT_TRUE(doc["log_tail"].is_array());
  EXPECT_EQ(doc["log_tail"].back(), "cleaning up");
}

TEST_F(DevDetachTest, EarlyExitWithoutAnErrorLine) {
  struct row {
    std::string mode;
    std::string message;
  };
  // The stub prints only "starting loop" in these modes, so no cause can be quoted. A non-zero
  // exit is then described by its status, and exit 0 by a pointer to the log.
  for (const row& r : std::vector<row>{
           {"exit1", "background dev loop exited before it was ready: exit status 1"},
           {"exit0", "background dev loop exited before it was ready (see " + LogPath() + ")"}}) {
    // Each row starts without the previous row's log. Removing a file that is not there is no
    // error, which the first row relies on.
    fs::remove(LogPath());
    setenv("DETACH_STUB_MODE", r.mode.c_str(), 1);
    base::Status st = spawnDetachedDevLoop(root_.path(), {"dev"}, options_);
    ASSERT_FALSE(st.ok()) << r.mode;
    EXPECT_EQ(st.error().text(), r.message);
    EXPECT_TRUE(out_.str().empty());
  }
}

// The context does arrive, but its session_id is empty, so it never counts as ready and only the
// time limit ends the wait.
TEST_F(DevDetachTest, NoSessionTimesOutAndLeavesTheChildRunning) {
  setenv("DETACH_STUB_MODE", "nosession", 1);
  options_.json = true;
  // The limit is what ends the wait, so it is short; but the child must have
  // written its error line and context within it. A start-up slower than
  // that (a busy machine) tries again with twice the limit.
  base::Status st = base::Ok();
  std::chrono::seconds limit(2);
  for (;; limit *= 2) {
    options_.readyTimeout = limit;
    // Drops the document of an earlier try, so that the parse at the end sees exactly one.
    out_.str("");
    const auto began = std::chrono::steady_clock::now();
    st = spawnDetachedDevLoop(root_.path(), {"dev"}, options_);
    ASSERT_FALSE(st.ok());
    std::ifstream written(root_.path() + "/.tamso/dev-sessions/ios/written");
    int64_t at = 0;
    // A missing or empty file fails the read and counts as too slow. A child that finished writing
    // 2.5 s after began misses the 2 s limit and is tried again with 4 s.
    if (written >> at &&
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)) < began + limit) {
      break;
    }
    ASSERT_LT(limit, harness::Scaled(std::chrono::seconds(32))) << "the child never got going";
    const std::string text = st.error().text();
    // A late child may not have written its context yet, so its pid is taken from the error text.
    // The 5 added below skips "(pid ", and stol stops at the closing bracket.
    const size_t at_pid = text.find("(pid ");
    ASSERT_NE(at_pid, std::string::npos) << text;
    ::kill(static_cast<pid_t>(std::stol(text.substr(at_pid + 5))), SIGKILL);
    // Comes after the kill, so the next try cannot pick up this child's context or time mark.
    fs::remove_all(root_.path() + "/.tamso/dev-sessions");
  }
  std::optional<int64_t> pid = loopPid();
  ASSERT_TRUE(pid);
  EXPECT_EQ(st.error().text(), "timed out after " + std::to_string(limit.count()) +
                                   "s waiting for the background dev loop (pid " +
                                   std::to_string(*pid) +
                                   "); last error: Error: worker never answered");
  base::json::Value doc = base::json::Parse(out_.str()).value();
  EXPECT_EQ(doc["code"], "detach_timeout");
  // Signal 0 delivers nothing and only asks whether the process exists; TearDown ends it
  // afterwards.
  EXPECT_EQ(::kill(static_cast<pid_t>(*pid), 0), 0);
}

TEST(DevDetachArgs, FilterTable) {
  struct row {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // --detach and --json go in every form listed, with or without a value. --open goes when bare or
  // with true or false, but --open=maybe stays because its value is not a boolean.
  std::vector<row> rows = {
      {{"dev", "--detach", "--detach=false", "--json", "--json=1", "--open", "--open=true",
        "--open=false", "--open=maybe", "--no-open", "--dev"},
       {"dev", "--open=maybe", "--no-open", "--dev"}},
  };
  for (const row& r : rows)
    EXPECT_EQ(filterDetachArgs(r.in), r.out);

  // "-C" and "--profile" take the following word with them, and the "=" forms go as one word. That
  // leaves dev --port 8082, to which the chosen profile and platform are appended.
  EXPECT_EQ(projectDetachArgs({"-C", "/p", "dev", "--detach", "--profile", "old", "--platform=ios",
                               "--chdir=/q", "-C=/r", "--port", "8082"},
                              "dev", "android"),
            (std::vector<std::string>{"dev", "--port", "8082", "--profile", "dev", "--platform",
                                      "android"}));
  // The joined form -C/p is passed through as it stands, and a final -C with no value after it is
  // dropped.
  EXPECT_EQ(projectDetachArgs({"dev", "-C/p", "-C"}, "p", "ios"),
            (std::vector<std::string>{"dev", "-C/p", "--profile", "p", "--platform", "ios"}));
}

TEST(DevDetachArgs, AutoOpenRule) {
  // A plain TEST has no SetUp to clear these, so it does so itself. In the cases below the second
  // argument has to be true and the third false; the first makes up for neither.
  unsetenv("CI");
  unsetenv("SSH_CONNECTION");
  EXPECT_TRUE(shouldAutoOpenViewerFor(false, true, false));
  EXPECT_FALSE(shouldAutoOpenViewerFor(true, false, false));
  EXPECT_FALSE(shouldAutoOpenViewerFor(false, true, true));
  EXPECT_FALSE(shouldAutoOpenViewerFor(true, true, true));
  setenv("SSH_CONNECTION", "1.2.3.4 5 6.7.8.9 22", 1);
  EXPECT_FALSE(shouldAutoOpenViewerFor(true, true, false));
  unsetenv("SSH_CONNECTION");
}

TEST(DevDetachLog, RootCauseAndTail) {
  TempDir root;
  privateRuntimePath log{root.path(), std::string(kDevDetachLog)};
  // Before the log exists the cause is an empty string, while the tail is absent altogether rather
  // than an empty list.
  EXPECT_EQ(detachRootCauseFromLog(log), "");
  EXPECT_FALSE(detachLogTailLines(log, 40).has_value());
  std::string text;
  for (int i = 0; i < 50; ++i)
    text += "line " + std::to_string(i) + "\n";
  text += "Build FAILED for target\n   ok now  \n\n\n";
  ASSERT_TRUE(writeManagedRuntimeFile(log, text).ok());
  std::optional<std::vector<std::string>> tail = detachLogTailLines(log, 40);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->size(), 40u);
  EXPECT_EQ(tail->back(), "   ok now  ");
  EXPECT_EQ(detachRootCauseFromLog(log), "Build FAILED for target");
}

}  // namespace
}  // namespace tamso::cmd
