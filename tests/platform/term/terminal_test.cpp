#include "platform/term/terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/term/pty_session.h"

namespace tamso::platform::term {
namespace {

bool IsRaw(const termios& t) {
  return !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_oflag & OPOST);
}
bool IsCooked(const termios& t) {
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_oflag & OPOST);
}

TEST(TerminalTest, TellsTerminalsFromOtherFiles) {
  testing::PtySession pty;
  ASSERT_TRUE(pty.ok());
  EXPECT_TRUE(IsTerminal(pty.slave()));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(IsTerminal(fds[0]));
  EXPECT_FALSE(GetWindowSize(fds[0]).has_value());
  close(fds[0]);
  close(fds[1]);
  auto size = GetWindowSize(pty.slave());
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 80);
  EXPECT_EQ(size->height, 24);
}

TEST(TerminalTest, RawModeIsUndoneByTheGuard) {
  testing::PtySession pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(IsCooked(pty.Settings()));
  {
    auto guard = EnterRawMode(pty.slave());
    ASSERT_TRUE(guard.ok()) << guard.error().text();
    EXPECT_TRUE(IsRaw(pty.Settings()));
    ModeGuard moved = std::move(guard).value();
    EXPECT_TRUE(moved.active());
    EXPECT_TRUE(IsRaw(pty.Settings()));
  }
  EXPECT_TRUE(IsCooked(pty.Settings()));

  auto guard = DisableEcho(pty.slave());
  ASSERT_TRUE(guard.ok());
  termios t = pty.Settings();
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ISIG);
  guard->Restore();
  guard->Restore();  // harmless twice
  EXPECT_TRUE(IsCooked(pty.Settings()));
}

TEST(TerminalTest, RawModeFailsOnAFileThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto guard = EnterRawMode(fds[0]);
  ASSERT_FALSE(guard.ok());
  EXPECT_NE(guard.error().text().find("tcgetattr"), std::string::npos);
  close(fds[0]);
  close(fds[1]);
}

// A child that enters raw mode on the terminal and then ends as `how` says.
pid_t RawChild(int fd, int how) {
  pid_t pid = fork();
  if (pid == 0) {
    auto guard = EnterRawMode(fd);
    if (!guard.ok()) _exit(3);
    if (how == 0) {
      std::exit(0);  // by exit(): the at-exit hook restores
    }
    raise(how);
    _exit(4);  // only reached when the signal did not end the process
  }
  return pid;
}

TEST(TerminalTest, RawModeIsUndoneAtExitAndOnDeadlySignals) {
  for (int how : {0, SIGTERM, SIGINT, SIGHUP}) {
    testing::PtySession pty;
    ASSERT_TRUE(pty.ok());
    pid_t pid = RawChild(pty.slave(), how);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (how == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      // The signal is raised again after the restore, so the child dies of it.
      EXPECT_TRUE(WIFSIGNALED(status)) << how << " " << status;
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), how);
      }
    }
    EXPECT_TRUE(IsCooked(pty.Settings())) << "after " << how;
  }
}

TEST(TerminalTest, RawModeIsSuspendedWhileStoppedAndResumedOnContinue) {
  testing::PtySession pty;
  ASSERT_TRUE(pty.ok());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A group of its own whose parent is in another group of the session:
    // the kernel discards stop signals sent to an orphaned group, which the
    // test runner's own group can be.
    setpgid(0, 0);
    auto guard = EnterRawMode(pty.slave());
    if (!guard.ok()) _exit(3);
    raise(SIGTSTP);
    // Continued: tell the parent, then wait to be ended.
    char c = 'c';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(IsCooked(pty.Settings()));
  kill(pid, SIGCONT);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_TRUE(IsRaw(pty.Settings()));
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(IsCooked(pty.Settings()));
  close(ready[0]);
}

TEST(TerminalTest, ReadPasswordReadsALineWithoutEcho) {
  testing::PtySession pty;
  ASSERT_TRUE(pty.ok());
  base::Result<std::string> line = base::Error("not read");
  std::thread reader([&] { line = ReadPassword(pty.slave()); });
  // Type only once echo is off: the terminal echoes on receipt.
  for (int i = 0; i < 500 && (pty.Settings().c_lflag & ECHO); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pty.Type("  s3cret word\n");
  reader.join();
  ASSERT_TRUE(line.ok()) << line.error().text();
  EXPECT_EQ(*line, "  s3cret word");
  EXPECT_TRUE(IsCooked(pty.Settings()));
  EXPECT_EQ(pty.Drain(std::chrono::milliseconds(50)), "");
}

}  // namespace
}  // namespace tamso::platform::term
