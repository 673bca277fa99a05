// The main of every test program. A program runs as the suite runs it from a
// script, whether it was started from a terminal or not: standard input is
// /dev/null and the process has no controlling terminal, so neither a case
// nor a program it starts reads or takes the terminal it was typed in. A
// test that needs a terminal makes one (PtySession).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (isatty(STDIN_FILENO)) {
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      close(null_fd);
    }
  }
  // A session leader gives its terminal up only with its session; the
  // programs CTest starts are none.
  if (getsid(0) != getpid()) {
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      ioctl(tty, TIOCNOTTY);
      close(tty);
    }
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
