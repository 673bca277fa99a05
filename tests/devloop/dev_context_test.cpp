// Dev contexts, process files and dev-server records on a real file system,
// with real processes for the liveness checks.
#include "devloop/dev_context.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "base/context.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/value.h"
#include "base/time.h"
#include "cmd/kit/terminal_sink.h"
#include "devloop/build_status.h"
#include "devloop/rebuild_records.h"
#include "devloop/status_file.h"
#include "platform/fs/fs.h"
#include "privatefs/privatefs.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

// POSIX leaves it to the program to declare `environ`. The spawn helpers below pass it on so that
// their children run with the environment of the test process.
extern char** environ;

namespace tamso::devloop {
namespace {

using harness::TempDir;
using harness::TempWorktree;

// Wall-clock nanoseconds since the Unix epoch, the unit of the stamps in process files and
// dev-server records.
int64_t nowNanos() {
  return base::Time::Now().UnixNanos();
}

// A `sleep` child that lives for the test.
class LiveProcess {
 public:
  LiveProcess() {
    const char* argv[] = {"sleep", "60", nullptr};
    EXPECT_EQ(posix_spawnp(&pid_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }
  // SIGKILL cannot be caught or ignored, so the blocking waitpid returns soon. Reaping here leaves
  // no zombie holding the id.
  ~LiveProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Returns the id of a child that has already exited and been reaped. The wait is essential: an
// unreaped zombie keeps its id and still answers kill(pid, 0), so it could pass for a live
// process.
pid_t deadPid() {
  pid_t pid = 0;
  const char* argv[] = {"true", nullptr};
  posix_spawnp(&pid, "true", nullptr, nullptr, const_cast<char**>(argv), environ);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Builds a stopped context with equal creation and activity times. Tests that need a running
// context must set the state, the pid and, where stamps matter, started_at_nano themselves.
DevContext record(std::string name, std::string platform = "ios") {
  DevContext r;
  r.name = std::move(name);
  r.platform = std::move(platform);
  r.state = "stopped";
  r.created_at = base::Time::NowLocal();
  r.last_activity = r.created_at;
  return r;
}

// Writes the content as given instead of going through writeDevCtxPIDFileInRoot, so tests can
// plant process files that function would not produce, such as one without a stamp or with a pid
// that is not a number.
void writePidFile(const TempDir& root, std::string_view context, std::string_view content) {
  root.Write(std::string(kDevSessionsDir) + "/" + std::string(context) + "/dev.pid", content);
}

// Directory iteration has no fixed order, so the names go into a set that can be compared
// directly.
std::set<std::string> contextFilesIn(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

TEST(DevContextNames, ValidationAcceptsPlainNamesAndRefusesPathsAndHiddenNames) {
  for (const char* ok : {"default", "ios-main", "feature login_2", "a.b"}) {
    EXPECT_TRUE(validateDevContextName(ok).ok()) << ok;
  }
  EXPECT_EQ(validateDevContextName("").error().text(), "context name cannot be empty");
  // "x..y" is no path, yet two dots in a row are refused anywhere in a name. "_current" must be
  // refused because a file of that name, beside the context directories, holds the selected
  // context.
  for (const char* bad : {"a/b", "a\\b", "x..y", "..", "_current", ".hidden"}) {
    auto st = validateDevContextName(bad);
    ASSERT_FALSE(st.ok()) << bad;
    EXPECT_EQ(st.error().text(),
              "context name " + base::Quote(bad) + " contains invalid characters");
  }
}

TEST(DevContextNames, Slugs) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Feature/Login_Flow", "feature-login-flow"},
      {"HEAD", ""},
      {"  head  ", ""},
      {"___", ""},
      {"iOS", "ios"},
      {"caf\xc3\xa9 bar", "caf-bar"},
      {"--a--b--", "a-b"},
  };
  // Letters are lowered, runs of separators shrink to one dash and dashes at the ends go, so
  // "--a--b--" becomes "a-b". "HEAD" gives an empty slug in either case, since git reports that
  // word in place of a branch on a detached checkout.
  for (const Case& c : cases)
    EXPECT_EQ(slugDevContextPart(c.in), c.want) << c.in;
  // A cut at 48 that leaves a "-" at the end drops it.
  std::string longText = std::string(47, 'a') + "-" + std::string(10, 'b');
  // The 47 letters and the dash fill the 48 characters exactly, so the cut falls right after the
  // dash and trimming leaves 47. Sixty letters without a dash keep the full 48.
  EXPECT_EQ(slugDevContextPart(longText), std::string(47, 'a'));
  EXPECT_EQ(slugDevContextPart(std::string(60, 'x')).size(), 48u);
}

TEST(DevContextNames, AutomaticNamesFollowTheBranchAndSkipTakenOnes) {
  TempWorktree tree;
  EXPECT_EQ(autoDevContextBaseName(tree.root(), "ios"), "main-ios");
  ASSERT_TRUE(saveDevContext(tree.root(), record("main-ios")).ok());
  ASSERT_TRUE(saveDevContext(tree.root(), record("main-ios-2")).ok());
  // The bare name counts as the first, so with "main-ios" and "main-ios-2" taken the next free
  // suffix is 3.
  EXPECT_EQ(suggestAutoDevContextName(tree.root(), "ios"), "main-ios-3");

  // A detached checkout has no branch name to offer, which leaves the platform alone as the base
  // name.
  tree.Git({"checkout", "-q", "--detach"});
  EXPECT_EQ(autoDevContextBaseName(tree.root(), "android"), "android");

  TempDir plain;
  // With neither a git branch nor a platform, both parts are empty and the fixed name "default"
  // takes over.
  EXPECT_EQ(autoDevContextBaseName(plain.path(), ""), "default");
}

TEST(DevContextRecords, SaveWritesOwnerOnlyFilesInFieldOrderAndLoadsBack) {
  TempDir root;
  DevContext r = record("ios-main");
  r.session_id = "sess-1";
  r.session_index = 2;
  r.session_owned = true;
  r.pid = 0;
  ASSERT_TRUE(saveDevContext(root.path(), r).ok());

  const std::string dir = root.Path(".tamso/dev-sessions/ios-main");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir + "/context.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A temporary file left behind by the save would show up here as a second name.
  EXPECT_EQ(contextFilesIn(dir), std::set<std::string>{"context.json"});

  std::string text = root.Read(".tamso/dev-sessions/ios-main/context.json");
  EXPECT_NE(text.back(), '\n');
  // The parse has to keep the order of the file, because nlohmann's default object type sorts its
  // keys and would hide a change in field order.
  auto parsed = base::json::ParseOrdered(text);
  ASSERT_TRUE(parsed.ok());
  std::vector<std::string> keys;
  for (auto it = parsed->begin(); it != parsed->end(); ++it)
    keys.push_back(it.key());
  // The pid is written even when it is 0, while unset fields such as the viewer and tunnel
  // addresses leave no key at all.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "platform", "session_id", "session_index",
                                            "session_owned", "pid", "state", "created_at",
                                            "last_activity"}));

  auto loaded = loadDevContext(root.path(), "ios-main");
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->session_id, "sess-1");
  EXPECT_EQ(loaded->session_index, 2);
  EXPECT_TRUE(loaded->session_owned);
}

TEST(DevContextRecords, ListingSortsSkipsHiddenAndBrokenEntriesAndCorrectsDeadLoops) {
  TempDir root;
  // The sessions directory does not exist yet. That counts as an empty list, not as an error.
  EXPECT_TRUE(listDevContexts(root.path())->empty());

  DevContext running = record("b-ctx");
  running.state = "running";
  // The record claims to run, but its process is gone and there is no process file, so the listing
  // has to report it as stopped.
  running.pid = deadPid();
  ASSERT_TRUE(saveDevContext(root.path(), running).ok());
  ASSERT_TRUE(saveDevContext(root.path(), record("a-ctx", "android")).ok());
  root.Write(".tamso/dev-sessions/_internal/context.json", "{}");
  root.Write(".tamso/dev-sessions/broken/context.json", "{not json");
  root.Write(".tamso/dev-sessions/plain-file", "x");

  auto listed = listDevContexts(root.path());
  ASSERT_TRUE(listed.ok());
  // Five entries lie in the directory and two survive. "b-ctx" was saved before "a-ctx", so the
  // order checked below comes from sorting by name and not from creation.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "a-ctx");
  EXPECT_EQ((*listed)[1].name, "b-ctx");
  EXPECT_EQ((*listed)[1].state, "stopped");
  // The file itself is left alone.
  EXPECT_EQ(loadDevContext(root.path(), "b-ctx")->state, "running");

  // The entry that the listing passes over in silence is an error when it is asked for by name.
  // Only the start of the message is compared, since the rest depends on the JSON parser.
  auto broken = loadDevContext(root.path(), "broken");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().text().rfind("failed to parse context broken: ", 0), 0u)
      << broken.error().text();
}

TEST(DevContextResolution, CommandTargets) {
  TempDir root;
  // Without any record the answer is still "default", so a name returned here does not prove that
  // the context exists.
  EXPECT_EQ(*resolveDevContextName(root.path(), ""), "default");
  EXPECT_EQ(*resolveDevContextName(root.path(), "explicit"), "explicit");
  EXPECT_FALSE(resolveDevContextName(root.path(), "a/b").ok());

  ASSERT_TRUE(saveDevContext(root.path(), record("only")).ok());
  // A single record is chosen without a _current file. Once a second one is saved, the same call
  // has to refuse rather than guess.
  EXPECT_EQ(*resolveDevContextName(root.path(), ""), "only");

  ASSERT_TRUE(saveDevContext(root.path(), record("second")).ok());
  auto several = resolveDevContextName(root.path(), "");
  ASSERT_FALSE(several.ok());
  EXPECT_EQ(several.error().text(),
            "multiple dev contexts exist in this worktree; run 'tamso dev list', then 'tamso dev "
            "use <context>' or pass '--context <context>'");

  // _current wins even when it names no record.
  ASSERT_TRUE(setCurrentDevContext(root.path(), "ghost").ok());
  EXPECT_EQ(root.Read(".tamso/dev-sessions/_current"), "ghost\n");
  EXPECT_EQ(*resolveDevContextName(root.path(), ""), "ghost");
  root.Write(".tamso/dev-sessions/_current", "  \n");
  EXPECT_FALSE(resolveDevContextName(root.path(), "").ok());
}

TEST(DevContextResolution, StartNaming) {
  TempDir root;
  LiveProcess loop;
  EXPECT_EQ(*resolveDevStartContextName(root.path(), "", "ios", cmd::TerminalSink()), "default");

  DevContext running = record("default", "ios");
  running.state = "running";
  running.pid = loop.pid();
  // The stamp is taken after the child was spawned and goes into both the record and the process
  // file. The liveness check treats differing stamps, or one much older than the process, as a
  // sign of another process.
  running.started_at_nano = nowNanos();
  ASSERT_TRUE(saveDevContext(root.path(), running).ok());
  writePidFile(root, "default", fmt::format("{} {}", loop.pid(), running.started_at_nano));
  ASSERT_TRUE(setCurrentDevContext(root.path(), "default").ok());

  // The current context runs: a fresh automatic name (no branch here).
  EXPECT_EQ(*resolveDevStartContextName(root.path(), "", "ios", cmd::TerminalSink()), "ios");

  // Another platform: the stopped android context is reused.
  ASSERT_TRUE(saveDevContext(root.path(), record("droid", "android")).ok());
  ASSERT_TRUE(setCurrentDevContext(root.path(), "droid").ok());
  EXPECT_EQ(*resolveDevStartContextName(root.path(), "", "android", cmd::TerminalSink()), "droid");
  // "droid" is current but set up for android, and "default" is an ios context whose loop is
  // running. Neither can be used, so an automatic name is made.
  EXPECT_EQ(*resolveDevStartContextName(root.path(), "", "ios", cmd::TerminalSink()), "ios");

  auto mismatch = resolveDevStartContextName(root.path(), "droid", "ios", cmd::TerminalSink());
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().text(),
            "context 'droid' is configured for android, but --platform ios was requested");
  // An explicit running context is used as given; the caller's notice applies.
  EXPECT_EQ(*resolveDevStartContextName(root.path(), " default ", "ios", cmd::TerminalSink()),
            "default");

  // _current naming a context without a record is ignored at start.
  ASSERT_TRUE(setCurrentDevContext(root.path(), "ghost").ok());
  // The search goes on past "ghost" and finds the stopped android context. Command targets differ:
  // there a _current without a record is still taken.
  EXPECT_EQ(*resolveDevStartContextName(root.path(), "", "android", cmd::TerminalSink()), "droid");
}

TEST(DevProcessLiveness, StampsAndReusedIds) {
  TempDir root;
  LiveProcess loop;
  const std::string rel = devContextFilePath("c", "dev.pid");
  const int64_t stamp = nowNanos();

  // An id of 0 has to be ruled out before any signal is tried, because kill(0, 0) addresses the
  // caller's own process group and would succeed.
  EXPECT_FALSE(isDevCtxProcessAlive(0, 0, root.path(), rel));
  EXPECT_FALSE(isDevCtxProcessAlive(deadPid(), 0, root.path(), rel));
  // No process file: the id decides.
  EXPECT_TRUE(isDevCtxProcessAlive(loop.pid(), 0, root.path(), rel));

  writePidFile(root, "c", std::to_string(loop.pid()));
  EXPECT_EQ(readDevCtxPIDFile(root.path(), rel).pid, loop.pid());
  // A file that holds only an id reads as stamp 0, which means unknown. The check then relies on
  // the id alone.
  EXPECT_EQ(readDevCtxPIDFile(root.path(), rel).stamp, 0);
  EXPECT_TRUE(isDevCtxProcessAlive(loop.pid(), 0, root.path(), rel));

  // The process lives, but the file says 7 and the caller expects 8, so the file belongs to a
  // different run.
  writePidFile(root, "c", fmt::format("{} 7", loop.pid()));
  EXPECT_FALSE(isDevCtxProcessAlive(loop.pid(), 8, root.path(), rel));

  writePidFile(root, "c", fmt::format("{} {}", loop.pid(), stamp));
  EXPECT_TRUE(isDevCtxProcessAlive(loop.pid(), stamp, root.path(), rel));
  // A stamp from long before the process started: the id was reused.
  const int64_t anHourAgo = stamp - int64_t{3600} * 1'000'000'000;
  writePidFile(root, "c", fmt::format("{} {}", loop.pid(), anHourAgo));
  EXPECT_FALSE(isDevCtxProcessAlive(loop.pid(), anHourAgo, root.path(), rel));
  // The caller brings no stamp here, yet the hour-old one in the file is still compared with the
  // start time of the process.
  EXPECT_FALSE(isDevCtxProcessAlive(loop.pid(), 0, root.path(), rel));

  writePidFile(root, "c", "junk 12");
  // The two fields are read independently: an unreadable id becomes 0 while the stamp after it is
  // kept.
  EXPECT_EQ(readDevCtxPIDFile(root.path(), rel).pid, 0);
  EXPECT_EQ(readDevCtxPIDFile(root.path(), rel).stamp, 12);
}

// A `sleep` child leading a process group of its own, as a dev server does.
class GroupLeader {
 public:
  GroupLeader() {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The group attribute takes effect only with this flag. Group 0 makes the child's own pid its
    // group id, so a signal to the group reaches the child and whatever it starts.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"sleep", "60", nullptr};
    EXPECT_EQ(posix_spawnp(&pid_, "sleep", nullptr, &attr, const_cast<char**>(argv), environ), 0);
    posix_spawnattr_destroy(&attr);
  }
  ~GroupLeader() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // Running, not a zombie.
  bool running() const {
    // WNOWAIT leaves an exited child waitable, so the destructor can still reap it. With WNOHANG,
    // waitid also returns 0 when nothing has exited, and only a zero si_pid tells the two apart,
    // hence the cleared struct.
    siginfo_t info{};
    return ::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

 private:
  pid_t pid_ = -1;
};

TEST(DevServerRecords, OnlyTheServersOfLoopsThatAreGoneAreStopped) {
  TempDir root;
  // Taken before the servers are spawned, so "killed-loop" also needs the check to tolerate a
  // short lag between stamp and process start. The hour in "reused-server-id" lies beyond that
  // tolerance.
  const int64_t now = nowNanos();
  // The cast makes the product 64 bits wide: 3600 times 1,000,000,000 is 3.6e12, far more than a
  // 32-bit int can hold.
  const int64_t anHourAgo = now - int64_t{3600} * 1'000'000'000;
  struct Case {
    const char* context;
    bool loopAlive;    // the recorded loop is this test process
    bool serverAlive;  // the recorded server is a live process group
    int64_t stamp;     // when the record was written
    bool stopped;      // the server is ended and reported
    bool recordKept;
  };
  const Case cases[] = {
      {"killed-loop", false, true, now, true, false},
      {"running-loop", true, true, now, false, true},
      // The server's id was reused by a process that started after the record.
      {"reused-server-id", false, true, anHourAgo, false, false},
      {"server-gone", false, false, now, false, false},
      // Without a stamp no id can be trusted.
      {"no-stamp", false, true, 0, false, true},
  };
  std::vector<std::unique_ptr<GroupLeader>> servers;
  for (const Case& c : cases) {
    // A server is spawned for every row, even where the record gets a dead id, so that `servers`
    // and `cases` share the same index in the checks below.
    auto server = std::make_unique<GroupLeader>();
    const int64_t pid = c.serverAlive ? server->pid() : deadPid();
    const int64_t loop = c.loopAlive ? ::getpid() : deadPid();
    ASSERT_TRUE(writeDevServerPIDFile(root.path(), c.context, {pid, loop, c.stamp}).ok());
    EXPECT_EQ(readDevServerPIDFile(root.path(), c.context).pid, pid);
    EXPECT_EQ(readDevServerPIDFile(root.path(), c.context).loopPID, loop);
    servers.push_back(std::move(server));
  }

  std::vector<orphanedDevServer> stopped = stopOrphanedDevServers(root.path());
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].context, "killed-loop");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.context);
    // A stopped server must have exited by the time the call returns. It is a child of this
    // process, so it stays a zombie until its destructor runs, and running() has to see through
    // that.
    if (c.serverAlive) EXPECT_EQ(servers[i]->running(), !c.stopped);
    if (c.stopped) EXPECT_EQ(stopped[0].pid, servers[i]->pid());
    EXPECT_EQ(root.Exists(devContextFilePath(c.context, kDevServerPIDFile)), c.recordKept);
  }
  // A worktree without contexts has nothing to stop.
  TempDir empty;
  EXPECT_TRUE(stopOrphanedDevServers(empty.path()).empty());
}

TEST(DevProcessLiveness, ProcessFileIsWrittenOwnerOnlyWithoutLineFeed) {
  TempDir root;
  auto dir = privatefs::CreateDirectory(root.path(), ".tamso/dev-sessions/c");
  ASSERT_TRUE(dir.ok());
  // The old content is longer than "4242 99" and the mode is wider than wanted. A write in place
  // without truncation would leave a tail, and one that kept the existing mode would fail the last
  // check.
  root.Write(".tamso/dev-sessions/c/dev.pid", "older and longer content");
  ::chmod(root.Path(".tamso/dev-sessions/c/dev.pid").c_str(), 0644);
  ASSERT_TRUE(writeDevCtxPIDFileInRoot(*dir, "dev.pid", 4242, 99).ok());
  EXPECT_EQ(root.Read(".tamso/dev-sessions/c/dev.pid"), "4242 99");
  struct stat st {};
  ::stat(root.Path(".tamso/dev-sessions/c/dev.pid").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DevContextRecords, ForcedCleanupKeepsTheSession) {
  TempDir root;
  DevContext r = record("c");
  r.state = "running";
  r.pid = 4242;
  r.session_id = "s1";
  r.session_index = 3;
  r.viewer_url = "https://viewer";
  r.tunnel_url = "https://tunnel";
  r.deep_link_url = "app://x";
  r.transport = "relay";
  r.relay_id = "r1";
  ASSERT_TRUE(saveDevContext(root.path(), r).ok());
  writePidFile(root, "c", "4242 1");
  // Cleanup clears what belongs to the run: the process file, state, pid, tunnel and deep link.
  // The session id and index, viewer address, transport and relay id stay, so the session can
  // still be found afterwards.
  forceCleanupDevContext(root.path(), "c");
  EXPECT_FALSE(root.Exists(".tamso/dev-sessions/c/dev.pid"));
  DevContext after = *loadDevContext(root.path(), "c");
  EXPECT_EQ(after.state, "stopped");
  EXPECT_EQ(after.pid, 0);
  EXPECT_EQ(after.tunnel_url, "");
  EXPECT_EQ(after.deep_link_url, "");
  EXPECT_EQ(after.session_id, "s1");
  EXPECT_EQ(after.session_index, 3);
  EXPECT_EQ(after.viewer_url, "https://viewer");
  EXPECT_EQ(after.transport, "relay");
  EXPECT_EQ(after.relay_id, "r1");
}

}  // namespace
}  // namespace tamso::devloop
