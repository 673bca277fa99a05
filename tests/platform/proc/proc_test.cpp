/*
 * Runs real shell scripts and small tools and checks what comes back: exit state, output,
 * environment, signals and timing. proc::Run serves commands that start and finish in one call;
 * Process::Start serves tests that talk to the child, need its pid or wait for it separately. For
 * Run a nonzero exit is still a successful result, while a timeout, an ended context or a failed
 * start is an error; Git turns a nonzero exit into an error as well. Tests of group killing have
 * the shell print the pid of a background sleep, then check that this grandchild is gone too.
 */
#include "platform/proc/proc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/file_helpers.h"
#include "support/temp_dirs.h"

namespace tamso::platform::proc {
namespace {

using harness::TempDir;
using tamso::testing::ReadText;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Runs a script with the default streams and no timeout set; tests that need other options build
// the Command themselves.
Result<RunResult> RunShell(const std::string& text) {
  return proc::Run(base::Background(), ShellCommand(text));
}

// Waits up to `limit` for pid to be gone.
bool GoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  // Polls every 10 ms because a grandchild is not ours to wait for: after a group kill it
  // disappears at a moment the test cannot observe directly. The steady clock keeps clock changes
  // from altering the limit.
  auto end = std::chrono::steady_clock::now() + limit;
  while (IsAlive(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Sets an environment variable for a scope.
class ScopedEnv {
 public:
  // Only the pointer to the key is kept, so the key must outlive the object; the callers pass
  // literals. The old value is copied, because setenv may invalidate what getenv returned.
  ScopedEnv(const char* key, const std::string& value) : key_(key) {
    if (const char* old = ::getenv(key)) old_ = old;
    ::setenv(key, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was unset is removed again instead of being left empty, since programs can
    // tell the two apart.
    if (old_) {
      ::setenv(key_, old_->c_str(), 1);
    } else {
      ::unsetenv(key_);
    }
  }

 private:
  const char* key_;
  std::optional<std::string> old_;
};

// ---------------------------------------------------------------------------
// Exit codes and output

TEST(RunTest, ExitCodesAndSignals) {
  // A child ended by a signal has no exit code of its own: it reports -1 with signaled set.
  // success() must therefore hold for the "exit 0" row alone.
  struct Case {
    const char* script;
    int exit_code;
    bool signaled;
    int signal;
  };
  const Case cases[] = {
      {"exit 0", 0, false, 0},
      {"exit 1", 1, false, 0},
      {"exit 42", 42, false, 0},
      {"exit 255", 255, false, 0},
      {"kill -TERM $$", -1, true, SIGTERM},
      {"kill -KILL $$", -1, true, SIGKILL},
  };
  for (const auto& c : cases) {
    auto r = RunShell(c.script);
    ASSERT_TRUE(r.ok()) << c.script << ": " << r.error().text();
    EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(r->signaled, c.signaled) << c.script;
    EXPECT_EQ(r->signal, c.signal) << c.script;
    EXPECT_EQ(r->success(), c.exit_code == 0) << c.script;
  }
}

TEST(RunTest, ExitStateTextsReadLikeGo) {
  // The optional fourth field is the core dump flag, which adds a suffix to the signal's text.
  struct Case {
    ExitState st;
    const char* text;
  };
  const Case cases[] = {
      {{0, false, 0}, "exit status 0"},
      {{128, false, 0}, "exit status 128"},
      {{-1, true, SIGKILL}, "signal: killed"},
      {{-1, true, SIGTERM}, "signal: terminated"},
      {{-1, true, SIGINT}, "signal: interrupt"},
      {{-1, true, SIGSEGV, true}, "signal: segmentation fault (core dumped)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.st.Text(), c.text);
}

TEST(RunTest, CapturesBothStreamsWithoutDeadlock) {
  auto small = RunShell("echo out; echo err >&2; printf 'no newline'");
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->stdout_text, "out\nno newline");
  EXPECT_EQ(small->stderr_text, "err\n");

  // Far more than a pipe holds, on both streams at once.
  auto big = RunShell(
      "head -c 3000000 /dev/zero | tr '\\0' o & head -c 2000000 /dev/zero | tr "
      "'\\0' e >&2; wait");
  // The two writers run side by side, so draining one stream to its end before the other would
  // leave a child blocked on a full pipe.
  ASSERT_TRUE(big.ok()) << big.error().text();
  EXPECT_EQ(big->stdout_text, std::string(3000000, 'o'));
  EXPECT_EQ(big->stderr_text, std::string(2000000, 'e'));
}

// A line longer than the bound ends the delivery of lines: nothing after it
// reaches the callback, the rest is read and dropped, and the child ends
// without waiting on a full pipe. Lines up to the bound arrive whole.
TEST(RunTest, ALineLongerThanTheBoundEndsTheLines) {
  std::vector<std::string> lines;
  // The second line has 300000 bytes against a bound of 64 * 1024 = 65536. The "done" on stderr
  // comes after another 4000000 bytes, so it appears only if stdout is still being drained once
  // the lines have ended.
  Command cmd = ShellCommand(
      "echo first; head -c 300000 /dev/zero | tr '\\0' x; echo; echo after; "
      "head -c 4000000 /dev/zero; echo done >&2");
  cmd.stdout_to = Output::Lines([&](std::string_view l) { lines.emplace_back(l); }, 64 * 1024);
  auto r = proc::Run(base::Background(), cmd);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_THAT(lines, ElementsAre("first"));
  EXPECT_EQ(r->stderr_text, "done\n");

  lines.clear();
  // Exactly 65536 bytes before the newline: the bound itself is still allowed, the newline does
  // not count towards it, and the next line follows normally.
  Command fits = ShellCommand("head -c 65536 /dev/zero | tr '\\0' y; echo; echo next");
  fits.stdout_to = Output::Lines([&](std::string_view l) { lines.emplace_back(l); }, 64 * 1024);
  ASSERT_TRUE(proc::Run(base::Background(), fits).ok());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(65536, 'y'));
  EXPECT_EQ(lines[1], "next");
}

TEST(RunTest, OutputDestinations) {
  TempDir tmp;
  std::vector<std::string> lines;
  std::string chunks;
  Command cmd = ShellCommand("printf 'a\\nb\\n\\nlast'; printf 'e1\\ne2' >&2");
  cmd.stdout_to = Output::Lines([&](std::string_view l) { lines.emplace_back(l); });
  // Chunks are joined before comparing, because where one read ends and the next begins is up to
  // the pipe's timing.
  cmd.stderr_to = Output::Chunks([&](std::string_view c) { chunks.append(c); });
  auto r = proc::Run(base::Background(), cmd);
  ASSERT_TRUE(r.ok());
  // An empty line is delivered as an empty string, and a last line without a newline is delivered
  // too.
  EXPECT_THAT(lines, ElementsAre("a", "b", "", "last"));
  EXPECT_EQ(chunks, "e1\ne2");
  // Output handed to a callback is not collected in the result as well.
  EXPECT_EQ(r->stdout_text, "");

  // The descriptor is close-on-exec in the parent, yet must reach the child as its stdout when
  // passed to ToFd.
  int fd = ::open(tmp.Path("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  Command to_file = ShellCommand("echo to-file; echo dropped >&2");
  to_file.stdout_to = Output::ToFd(fd);
  to_file.stderr_to = Output::Null();
  r = proc::Run(base::Background(), to_file);
  ::close(fd);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(ReadText(tmp.Path("out")), "to-file\n");
  EXPECT_EQ(r->stderr_text, "");
}

TEST(RunTest, StandardInput) {
  // 1 MiB is more than a pipe holds by default, and cat writes back while it still reads. Feeding
  // all the input before reading any output would block both sides.
  std::string big(1 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 100)
    big[i] = '\n';
  Command cat = MakeCommand({"cat"});
  cat.stdin_from = Input::Text(big);
  auto r = proc::Run(base::Background(), cat);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, big);

  // With no stdin_from set, the child reads end of file at once instead of sharing the test's own
  // input.
  Command null_in = MakeCommand({"cat"});
  r = proc::Run(base::Background(), null_in);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "");

  // A child that never reads its input must not break the parent.
  Command ignores = ShellCommand("exit 7");
  // The child exits with most of the input unwritten. The failed write must neither raise SIGPIPE
  // in the parent nor hide the exit code 7.
  ignores.stdin_from = Input::Text(big);
  r = proc::Run(base::Background(), ignores);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 7);

  TempDir tmp;
  tmp.Write("in", "from a file\n");
  int fd = ::open(tmp.Path("in").c_str(), O_RDONLY | O_CLOEXEC);
  Command from_fd = MakeCommand({"cat"});
  from_fd.stdin_from = Input::FromFd(fd);
  r = proc::Run(base::Background(), from_fd);
  ::close(fd);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "from a file\n");
}

// ---------------------------------------------------------------------------
// Environment and working directory

TEST(RunTest, EnvironmentChanges) {
  ScopedEnv inherited("TAMSO_TEST_INHERITED", "yes");
  ScopedEnv removed("TAMSO_TEST_REMOVED", "present");
  // ${NAME-unset} prints "unset" only when the variable is absent, not when it is empty, so the
  // second field proves a real removal.
  Command cmd = ShellCommand(
      "echo \"$TAMSO_TEST_INHERITED|${TAMSO_TEST_REMOVED-unset}|$TAMSO_TEST_NEW|$HOME\"");
  cmd.SetEnv("TAMSO_TEST_NEW", "a=b c").UnsetEnv("TAMSO_TEST_REMOVED").SetEnv("HOME", "/h1");
  // A later SetEnv for the same name wins, so the child sees /h2.
  cmd.SetEnv("HOME", "/h2");
  auto r = proc::Run(base::Background(), cmd);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "yes|unset|a=b c|/h2\n");

  Command replaced = MakeCommand({"/usr/bin/env"});
  // Setting env replaces the inherited environment completely. Entries that no later call names
  // pass through as given, duplicates included: A=1 and A=3 both stay, B goes and C is appended.
  replaced.env = std::vector<std::string>{"A=1", "B=2", "A=3"};
  replaced.SetEnv("C", "4").UnsetEnv("B");
  r = proc::Run(base::Background(), replaced);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "A=1\nA=3\nC=4\n");

  Command dedup = MakeCommand({"/usr/bin/env"});
  dedup.env = std::vector<std::string>{"A=1", "A=2"};
  // SetEnv on a duplicated name leaves a single entry, so A=1 and A=2 collapse into A=9.
  dedup.SetEnv("A", "9");
  r = proc::Run(base::Background(), dedup);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "A=9\n");
}

TEST(RunTest, WorkingDirectory) {
  TempDir tmp;
  tmp.Mkdir("sub dir");
  tmp.Write("sub dir/tool", "#!/bin/sh\necho relative tool\n");
  ::chmod(tmp.Path("sub dir/tool").c_str(), 0755);
  Command pwd = MakeCommand({"pwd"});
  pwd.dir = tmp.Path("sub dir");
  auto r = proc::Run(base::Background(), pwd);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, tmp.Path("sub dir") + "\n");

  // A program path with "/" is taken relative to the child's directory.
  Command rel = MakeCommand({"./tool"});
  rel.dir = tmp.Path("sub dir");
  r = proc::Run(base::Background(), rel);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->stdout_text, "relative tool\n");

  Command missing = MakeCommand({"pwd"});
  // A missing directory is an error from Run, not an exit status, and it names the chdir step and
  // the path so it cannot be mistaken for a missing program.
  missing.dir = tmp.Path("nope");
  r = proc::Run(base::Background(), missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "chdir " + tmp.Path("nope") + ": no such file or directory");
  EXPECT_TRUE(fs::IsNotExist(r.error()));
}

// ---------------------------------------------------------------------------
// Finding programs

TEST(LookPathTest, FindsRefusesAndExplains) {
  auto sh = LookPath("sh");
  ASSERT_TRUE(sh.ok());
  EXPECT_EQ((*sh)[0], '/');
  EXPECT_THAT(*sh, ::testing::EndsWith("/sh"));

  auto missing = LookPath("tamso-no-such-program");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotFound(missing.error()));
  EXPECT_EQ(missing.error().text(),
            "exec: \"tamso-no-such-program\": executable file not found in $PATH");
  // Run reports the failed lookup with the same kind of error as LookPath, so callers can use
  // IsNotFound on either.
  auto run = proc::Run(base::Background(), MakeCommand({"tamso-no-such-program", "x"}));
  ASSERT_FALSE(run.ok());
  EXPECT_TRUE(IsNotFound(run.error()));

  TempDir tmp;
  tmp.Write("bin/plain", "not executable");
  ::chmod(tmp.Path("bin/plain").c_str(), 0644);
  tmp.Write("bin2/plain", "#!/bin/sh\necho second\n");
  ::chmod(tmp.Path("bin2/plain").c_str(), 0755);
  tmp.Mkdir("bin/dironly");
  {
    // The first directory holds a "plain" with mode 0644 and a directory named "dironly". The
    // search must pass over the former and go on to bin2, and must not take the latter for a
    // program although directories carry execute bits.
    ScopedEnv path("PATH", tmp.Path("bin") + ":" + tmp.Path("bin2"));
    EXPECT_EQ(*LookPath("plain"), tmp.Path("bin2/plain")) << "non-executables are skipped";
    EXPECT_TRUE(IsNotFound(LookPath("dironly").error()));
    auto r = proc::Run(base::Background(), MakeCommand({"plain"}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->stdout_text, "second\n");
  }
  {
    // An empty PATH entry means the current directory, which is refused.
    ScopedEnv path("PATH", ":/nonexistent");
    std::string old_cwd = std::filesystem::current_path();
    // The current directory has to contain an executable "plain", otherwise the lookup would
    // simply find nothing. It is restored before the assertions, since a failing ASSERT returns
    // from the test.
    std::filesystem::current_path(tmp.Path("bin2"));
    auto dot = LookPath("plain");
    std::filesystem::current_path(old_cwd);
    ASSERT_FALSE(dot.ok());
    // The refusal is distinct from "not found": the program exists but must not be run from there.
    EXPECT_FALSE(IsNotFound(dot.error()));
    EXPECT_EQ(dot.error().text(),
              "exec: \"plain\": cannot run executable found relative to current directory");
  }
  // A name with a slash is not searched for in PATH, so the error can give the exact reason:
  // permission denied for a plain file, a failed stat for an absent one.
  auto not_exec = LookPath(tmp.Path("bin/plain"));
  ASSERT_FALSE(not_exec.ok());
  EXPECT_EQ(not_exec.error().text(), "exec: \"" + tmp.Path("bin/plain") + "\": permission denied");
  auto absent = LookPath(tmp.Path("bin/absent"));
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().text(), "exec: \"" + tmp.Path("bin/absent") + "\": stat " +
                                       tmp.Path("bin/absent") + ": no such file or directory");
}

TEST(RunTest, ShellCommandRunsBash) {
  // ${BASH_VERSION:+bash} expands to "bash" only where that variable is set, which tells bash from
  // a plain sh.
  auto r = RunShell("echo $((6*7)) ${BASH_VERSION:+bash}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "42 bash\n");
}

// ---------------------------------------------------------------------------
// Isolation of the child

TEST(RunTest, ChildHasItsOwnGroupCleanSignalsAndNoStrayDescriptors) {
  int stray = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(stray, 0);
  // dup2 gives the copy no close-on-exec flag, so 77 would also be inherited unless the child's
  // side closes it. A high number leaves a gap that a check of the first few descriptors would
  // miss.
  ASSERT_EQ(::dup2(stray, 77), 77);
  // Ignored signals and the blocked mask both survive exec, so the test dirties both in the parent
  // before it starts the children.
  auto old_int = ::signal(SIGINT, SIG_IGN);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  auto fds = proc::Run(base::Background(), MakeCommand({"ls", "/proc/self/fd"}));
  auto status = proc::Run(base::Background(),
                          MakeCommand({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}));
  auto group = RunShell("ps -o pid=,pgid= -p $$");

  // The parent's state is put back before the first assertion, so a failure below cannot leave
  // signals ignored or blocked for later tests.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::signal(SIGINT, old_int);
  ::close(77);
  ::close(stray);

  ASSERT_TRUE(fds.ok() && status.ok() && group.ok());
  EXPECT_EQ(fds->stdout_text, "0\n1\n2\n3\n");  // 3 is ls's own directory handle
  // Standard signals only: the C library keeps its own (32 and up) to itself.
  unsigned long long blocked = 0, ignored = 0;
  ASSERT_EQ(
      std::sscanf(status->stdout_text.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored),
      2)
      << status->stdout_text;
  // Signal n is bit n-1 in these masks, so 0x7fffffff covers signals 1 to 31. An inherited SIGINT,
  // signal 2, would show up as 0x2.
  EXPECT_EQ(blocked & 0x7fffffffULL, 0u) << status->stdout_text;
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << status->stdout_text;
  std::istringstream in(group->stdout_text);
  long pid = 0, pgid = 0;
  in >> pid >> pgid;
  EXPECT_GT(pid, 0);
  // A pid equal to its group id makes the shell a group leader, which lets a group kill reach its
  // descendants without touching the test's own group.
  EXPECT_EQ(pid, pgid);
  EXPECT_NE(pgid, ::getpgrp());
}

// ---------------------------------------------------------------------------
// Timeouts, cancellation and killing

TEST(WaitTest, TimeoutKillsTheWholeGroup) {
  // $! is the pid of the background sleep. Reading it through the pipe before Wait also proves
  // that the grandchild was running before the timeout struck.
  Command cmd = ShellCommand("sleep 100 & echo $!; sleep 100");
  cmd.stdout_to = Output::Pipe();
  cmd.timeout = 400ms;
  auto p = Process::Start(cmd);
  ASSERT_TRUE(p.ok()) << p.error().text();
  auto line = p->ReadLine(base::Background(), Process::Stream::kStdout);
  ASSERT_TRUE(line.ok() && line->has_value());
  pid_t grandchild = std::stoi(**line);
  pid_t child = p->pid();
  EXPECT_TRUE(IsAlive(grandchild));

  auto start = std::chrono::steady_clock::now();
  auto st = p->Wait();
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(IsTimeout(st.error()));
  EXPECT_EQ(st.error().text(), "bash: context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The direct child has been reaped by Wait, so it must be gone at once; the grandchild is reaped
  // elsewhere and gets time to disappear.
  EXPECT_FALSE(IsAlive(child));
  EXPECT_TRUE(GoneWithin(grandchild, 3000ms)) << "grandchild " << grandchild << " survived";
}

TEST(WaitTest, RunTimeoutAndContextEnd) {
  // The background sleep holds the output pipes open as well, so killing only the shell would not
  // bring them to an end.
  Command slow = ShellCommand("sleep 100 & sleep 100");
  slow.timeout = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto r = proc::Run(base::Background(), slow);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsTimeout(r.error()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The init-capture copies cancel into the thread, which calls it while Run is blocked on the
  // main thread.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(150ms);
    cancel();
  });
  start = std::chrono::steady_clock::now();
  r = proc::Run(ctx, ShellCommand("sleep 100"));
  // Joined before the assertions: an ASSERT that returned earlier would destroy a joinable thread,
  // which terminates the program.
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), base::Canceled()));
  // A cancelled context is not a timeout, but a context that reaches its deadline is, just like
  // Command::timeout. Callers can tell the two apart with IsTimeout.
  EXPECT_FALSE(IsTimeout(r.error()));
  EXPECT_EQ(r.error().text(), "bash: context canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  auto [dctx, dcancel] = base::WithTimeout(base::Background(), 150ms);
  r = proc::Run(dctx, ShellCommand("sleep 100"));
  dcancel();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsTimeout(r.error()));

  // An ended context starts nothing.
  auto [done, done_cancel] = base::WithCancel(base::Background());
  done_cancel();
  TempDir tmp;
  r = proc::Run(done, ShellCommand("touch " + tmp.Path("ran")));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(tmp.Path("ran")));
}

TEST(WaitTest, TerminateThenKillAfterGrace) {
  // A child that handles SIGTERM gets it and may clean up.
  std::vector<std::string> lines;
  // bash runs a trap only after its foreground command ends, so the loop sleeps in steps of 0.05
  // s; with one long sleep the handler could start too late for the grace period.
  Command polite =
      ShellCommand("trap 'echo cleaned; exit 3' TERM; echo ready; while :; do sleep 0.05; done");
  polite.stdout_to = Output::Lines([&](std::string_view l) { lines.emplace_back(l); });
  polite.terminate_grace = 5s;
  // Generous enough that a loaded machine has started the shell and set its
  // trap before the timeout strikes.
  polite.timeout = 2s;
  auto start = std::chrono::steady_clock::now();
  auto r = proc::Run(base::Background(), polite);
  ASSERT_FALSE(r.ok());
  // The child's own exit code 3 does not matter here: once the timeout has struck, the result is
  // the timeout error.
  EXPECT_TRUE(IsTimeout(r.error()));
  EXPECT_THAT(lines, ElementsAre("ready", "cleaned"));
  // The timeout plus the full grace would take 2 + 5 = 7 s, so finishing under 6 s shows that a
  // child which leaves early ends the wait early.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);

  // One that ignores SIGTERM is killed once the grace period is over.
  Command stubborn = ShellCommand("trap '' TERM; while :; do sleep 0.05; done");
  stubborn.terminate_grace = 300ms;
  stubborn.timeout = 2s;
  start = std::chrono::steady_clock::now();
  r = proc::Run(base::Background(), stubborn);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsTimeout(r.error()));
  // The lower limit is the timeout plus the grace, 2000 + 300 ms; anything shorter would mean the
  // kill came before the grace was over.
  EXPECT_GE(took, 2300ms);
  EXPECT_LT(took, 6s);
}

TEST(WaitTest, ExitedChildIsNotHeldUpByItsDescendantsWithWaitDelay) {
  // The background sleep inherits stdout and keeps the pipe open for 100 s after the shell exits.
  // wait_delay bounds how long Wait stays for such a pipe, and the output read so far is kept.
  Command cmd = ShellCommand("sleep 100 & echo $!; echo done");
  cmd.wait_delay = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto p = Process::Start(cmd);
  ASSERT_TRUE(p.ok());
  auto st = p->Wait();
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(st->exit_code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  std::istringstream in(p->stdout_text());
  pid_t grandchild = 0;
  in >> grandchild;
  EXPECT_THAT(p->stdout_text(), HasSubstr("done\n"));
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(IsAlive(grandchild));
  // The sleep was left alive on purpose, so the test has to clean up. The group id still works
  // after its leader is reaped, as long as a member remains.
  ASSERT_TRUE(KillGroup(p->pgid(), SIGKILL).ok());
  EXPECT_TRUE(GoneWithin(grandchild, 3000ms));
  EXPECT_TRUE(KillGroup(p->pgid(), SIGKILL).ok()) << "a gone group is fine";
}

// ---------------------------------------------------------------------------
// Streaming

TEST(ProcessTest, ConversationThroughPipes) {
  Command cmd = ShellCommand("echo one; read x; echo \"got $x\" ; echo err >&2");
  cmd.stdin_from = Input::Pipe();
  cmd.stdout_to = Output::Pipe();
  auto p = Process::Start(cmd);
  ASSERT_TRUE(p.ok());
  auto first = p->ReadLine(base::Background(), Process::Stream::kStdout);
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ(**first, "one");
  ASSERT_GE(p->stdin_fd(), 0);
  ASSERT_TRUE(p->WriteStdin("two\n").ok());
  // Closing ends the child's input and gives up the descriptor: later writes fail and stdin_fd()
  // becomes -1.
  p->CloseStdin();
  EXPECT_FALSE(p->WriteStdin("late").ok());
  EXPECT_EQ(p->stdin_fd(), -1);
  auto second = p->ReadLine(base::Background(), Process::Stream::kStdout);
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_EQ(**second, "got two");
  auto end = p->ReadLine(base::Background(), Process::Stream::kStdout);
  ASSERT_TRUE(end.ok());
  // End of stream is a successful read without a value, which keeps it apart from both an error
  // and an empty line.
  EXPECT_FALSE(end->has_value());
  auto st = p->Wait();
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->success());
  EXPECT_EQ(p->stderr_text(), "err\n");
}

TEST(ProcessTest, WritingToAChildThatStoppedReadingFailsQuietly) {
  Command cmd = ShellCommand("exec 0<&-; sleep 100");
  cmd.stdin_from = Input::Pipe();
  auto p = Process::Start(cmd);
  ASSERT_TRUE(p.ok());
  Status st;
  // The first writes may succeed, since the shell needs a moment to close its stdin. The loop
  // retries with short pauses until the pipe has no reader left.
  for (int i = 0; i < 200 && st.ok(); ++i) {
    st = p->WriteStdin(std::string(4096, 'x'));
    if (st.ok()) std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(st.ok());
  // The broken pipe must arrive as a status; an unhandled SIGPIPE would have ended the test
  // program instead.
  EXPECT_EQ(fs::Errno(st.error()), EPIPE);
  EXPECT_EQ(st.error().text(), "write: broken pipe");
}

TEST(ProcessTest, ReadStopsWhenContextEnds) {
  Command cmd = ShellCommand("sleep 100");
  cmd.stdout_to = Output::Pipe();
  auto p = Process::Start(cmd);
  ASSERT_TRUE(p.ok());
  // The deadline belongs to this one read. Passing it does not end the child, which is why the
  // test kills it afterwards.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 150ms);
  auto chunk = p->Read(ctx, Process::Stream::kStdout);
  cancel();
  ASSERT_FALSE(chunk.ok());
  EXPECT_TRUE(base::Is(chunk.error(), base::DeadlineExceeded()));
  pid_t pid = p->pid();
  ASSERT_TRUE(p->Kill().ok());
  auto st = p->Wait();
  // A kill the caller asked for is an ordinary end: Wait succeeds and the signal is in the state,
  // unlike a kill caused by a timeout.
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->signaled);
  EXPECT_EQ(st->Text(), "signal: killed");
  EXPECT_FALSE(IsAlive(pid));
}

TEST(ProcessTest, DestroyingAnUnwaitedProcessKillsItsGroup) {
  // Declared outside the block so the pids outlast the process object, whose destruction at the
  // closing brace is what is being tested.
  pid_t grandchild = 0, child = 0;
  {
    Command cmd = ShellCommand("sleep 100 & echo $!; sleep 100");
    cmd.stdout_to = Output::Pipe();
    auto p = Process::Start(cmd);
    ASSERT_TRUE(p.ok());
    auto line = p->ReadLine(base::Background(), Process::Stream::kStdout);
    ASSERT_TRUE(line.ok() && line->has_value());
    grandchild = std::stoi(**line);
    child = p->pid();
  }
  // Checked without polling: the destructor has to reap the child, not merely signal it, before it
  // returns.
  EXPECT_FALSE(IsAlive(child));
  EXPECT_TRUE(GoneWithin(grandchild, 3000ms));
}

// ---------------------------------------------------------------------------
// Liveness and our own path

TEST(IsAliveTest, LiveZombieAndReaped) {
  EXPECT_TRUE(IsAlive(::getpid()));
  // For kill(), 0 and -1 stand for whole sets of processes, so a bare kill(pid, 0) would succeed
  // for both; neither is the pid of one process.
  EXPECT_FALSE(IsAlive(0));
  EXPECT_FALSE(IsAlive(-1));
  Command cmd = MakeCommand({"sleep", "0.2"});
  auto p = Process::Start(cmd);
  ASSERT_TRUE(p.ok());
  pid_t pid = p->pid();
  EXPECT_TRUE(IsAlive(pid));
  // Once it exits it is a zombie until reaped, and no longer alive.
  EXPECT_TRUE(GoneWithin(pid, 5000ms));
  auto st = p->TryWait();
  // TryWait does not block: the outer result tells whether the call worked, the inner optional
  // whether the child has ended. It has by now, so the status must be there.
  ASSERT_TRUE(st.ok() && st->has_value());
  EXPECT_EQ((*st)->exit_code, 0);
  EXPECT_FALSE(IsAlive(pid));
}

TEST(ExecutablePathTest, IsThisTestProgram) {
  auto path = ExecutablePath();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ((*path)[0], '/');
  // Tied to the name of the test binary, so renaming the build target means changing this too.
  EXPECT_THAT(*path, ::testing::EndsWith("/platform_proc_test"));
  EXPECT_EQ(*path, std::filesystem::canonical("/proc/self/exe").string());
}

// ---------------------------------------------------------------------------
// git

TEST(GitTest, TopLevelOfARealRepository) {
  TempDir tmp;
  tmp.Mkdir("repo/a/b");
  auto init = proc::Run(base::Background(), MakeCommand({"git", "init", "-q", tmp.Path("repo")}));
  ASSERT_TRUE(init.ok() && init->success()) << (init.ok() ? init->stderr_text : "");
  auto top = Git(base::Background(), tmp.Path("repo/a/b"), {"rev-parse", "--show-toplevel"});
  ASSERT_TRUE(top.ok()) << top.error().text();
  // Git returns stdout as it came, with the trailing newline; callers that want a path must strip
  // it.
  EXPECT_EQ(*top, tmp.Path("repo") + "\n");

  tmp.Mkdir("plain");
  auto outside = Git(base::Background(), tmp.Path("plain"), {"rev-parse", "--show-toplevel"});
  ASSERT_FALSE(outside.ok());
  // The text of the error is just the exit status. What git printed is in the ExitError payload,
  // so a caller that wants to explain the failure must fetch it from there.
  const ExitError* exit = base::As<ExitError>(outside.error());
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->state.exit_code, 128);
  EXPECT_EQ(outside.error().text(), "exit status 128");
  EXPECT_THAT(exit->stderr_text, HasSubstr("not a git repository"));
  EXPECT_FALSE(IsTimeout(outside.error()));
}

TEST(GitTest, MissingAndHangingGit) {
  TempDir tmp;
  {
    // This directory was never created, so the search finds no git whatever the machine has
    // installed.
    ScopedEnv path("PATH", tmp.Path("empty-bin"));
    auto r = Git(base::Background(), tmp.path(), {"status"});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(IsNotFound(r.error()));
  }
  tmp.Write("bin/git", "#!/bin/sh\nsleep 60\n");
  ::chmod(tmp.Path("bin/git").c_str(), 0755);
  // The fake git comes first, but the system directories must follow because its script still
  // needs to find sleep.
  ScopedEnv path("PATH", tmp.Path("bin") + ":/usr/bin:/bin");
  auto start = std::chrono::steady_clock::now();
  auto r = Git(base::Background(), tmp.path(), {"rev-parse", "--show-toplevel"});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsTimeout(r.error()));
  // The test sets no limit, so the timeout is Git's own. The fake sleeps for 60 s, and the bounds
  // of 5 s and 8 s pin that limit; changing it means changing them.
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 8s);
}

}  // namespace
}  // namespace tamso::platform::proc
