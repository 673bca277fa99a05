// The interactive pieces of the output kit on a real pseudo-terminal: the
// driver program is started on it and typed into.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/term/pty_session.h"

namespace tamso::ui {
namespace {

using namespace std::chrono_literals;
using tamso::testing::PtySession;

const char kSelectHelp[] = "esc cancel";
const char kMultiHelp[] = "enter continue";

bool Cooked(const termios& t) {
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_oflag & OPOST);
}

// One driver run on a fresh terminal.
class Driver {
 public:
  explicit Driver(std::vector<std::string> args, PtySession::Options options = {}) {
    if (options.env.empty())
      options.env = {"TERM=xterm-256color", "NO_COLOR=1", "PATH=/usr/bin:/bin"};
    args.insert(args.begin(), UI_DRIVER_PATH);
    started_ = pty_.ok() && pty_.Start(args, options);
  }

  bool started() const { return started_; }
  PtySession& pty() { return pty_; }

  // Waits until `text` is drawn and the terminal has left cooked mode (raw
  // keys) or echo (secret input).
  bool WaitForRaw(const std::string& text) { return WaitForOff(text, ICANON); }
  bool WaitForNoEcho(const std::string& text) { return WaitForOff(text, ECHO); }

  // The text of the first "RESULT " line on the terminal (or in the pipe).
  std::string Result(bool in_stderr_pipe = false) {
    const std::string& where = in_stderr_pipe ? pty_.pipe_err() : pty_.screen();
    bool found = in_stderr_pipe ? pty_.WaitForPipe(false, "RESULT ") : pty_.WaitFor("RESULT ");
    if (!found) return "<no result>";
    size_t start = where.find("RESULT ");
    bool line_done =
        in_stderr_pipe ? pty_.WaitForPipe(false, "\n") : pty_.WaitFor("\n", 10s, start);
    if (!line_done) return "<cut>";
    const std::string& now = in_stderr_pipe ? pty_.pipe_err() : pty_.screen();
    size_t end = now.find_first_of("\r\n", start);
    return now.substr(start + 7, end - start - 7);
  }

  // Exit status 0 and the terminal back in cooked mode.
  void ExpectCleanExit() {
    auto status = pty_.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(Cooked(pty_.Settings()));
  }

 private:
  bool WaitForOff(const std::string& text, tcflag_t local_flag) {
    if (!pty_.WaitFor(text)) return false;
    for (int i = 0; i < 1000; ++i) {
      if (!(pty_.Settings().c_lflag & local_flag)) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  PtySession pty_;
  bool started_ = false;
};

TEST(PtyTest, SingleSelectionMovesWithArrowsAndVimKeysAndEndsWithEnter) {
  struct Case {
    std::string keys;
    std::string result;
  };
  const Case cases[] = {
      {"\x1b[B\x1b[B\r", "index=2 value=g"},
      {"\x1bOB\x1bOB\x1bOB\x1bOA\r", "index=2 value=g"},  // SS3 arrows
      {"jjjjjj\r", "index=3 value=d"},                    // stops at the last row
      {"jk\x1b[A\r", "index=0 value=a"},                  // and at the first
      {"3", "index=2 value=g"},                           // a digit chooses at once
      {"9j\r", "index=1 value=b"},                        // a digit beyond the list is ignored
  };
  for (const Case& c : cases) {
    Driver d({"select", "0"});
    ASSERT_TRUE(d.started());
    ASSERT_TRUE(d.WaitForRaw(kSelectHelp)) << d.pty().screen();
    d.pty().Type(c.keys);
    EXPECT_EQ(d.Result(), c.result);
    d.ExpectCleanExit();
    const std::string& screen = d.pty().screen();
    // Drawn inline, never on the alternate screen, and cleared once chosen.
    EXPECT_EQ(screen.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(screen.find("> [1] Alpha"), std::string::npos) << screen;
    EXPECT_NE(screen.find("      first letter"), std::string::npos);
    size_t last_help = screen.rfind(kSelectHelp);
    size_t cleared = screen.find("\x1b[J", last_help);
    EXPECT_LT(cleared, screen.find("RESULT ")) << screen;
  }
}

TEST(PtyTest, SingleSelectionStartsAtTheDefault) {
  Driver d({"select", "2"});
  ASSERT_TRUE(d.WaitForRaw(kSelectHelp));
  EXPECT_NE(d.pty().screen().find("> [3] Gamma"), std::string::npos) << d.pty().screen();
  d.pty().Type("j\r");
  EXPECT_EQ(d.Result(), "index=3 value=d");
  d.ExpectCleanExit();
}

TEST(PtyTest, CtrlCAndEscapeCancelTheSelection) {
  for (const char* keys : {"\x03", "j\x1b"}) {
    Driver d({"select", "0"});
    ASSERT_TRUE(d.WaitForRaw(kSelectHelp));
    d.pty().Type(keys);
    EXPECT_EQ(d.Result(), "error=selection cancelled");
    d.ExpectCleanExit();
  }
  Driver multi({"multi"});
  ASSERT_TRUE(multi.WaitForRaw(kMultiHelp));
  multi.pty().Type(" \x03");
  EXPECT_EQ(multi.Result(), "error=selection cancelled sentinel");
  multi.ExpectCleanExit();
}

TEST(PtyTest, MultipleSelectionTogglesWithSpace) {
  struct Case {
    std::string keys;
    std::string result;
  };
  const Case cases[] = {
      {"\r", "values=v2"},           // the initial value
      {" j jj \r", "values=v1,v4"},  // v1 on, v2 off, v4 on
      {"a\r", "values=v1,v2,v3,v4,v5,v6,v7,v8,v9,v10"},
      {"aa\r", "values="},
      {"\x1b[B\x1b[B\x1bOB \r", "values=v2,v4"},  // arrows in both forms
  };
  for (const Case& c : cases) {
    Driver d({"multi"});
    ASSERT_TRUE(d.WaitForRaw(kMultiHelp));
    EXPECT_NE(d.pty().screen().find("  1–8 of 10"), std::string::npos) << d.pty().screen();
    d.pty().Type(c.keys);
    EXPECT_EQ(d.Result(), c.result) << c.keys;
    d.ExpectCleanExit();
  }
}

TEST(PtyTest, SelectionDrawsOnStandardErrorWhenStandardOutputIsAPipe) {
  PtySession::Options options;
  options.stdout_to_pipe = true;
  Driver d({"select", "0"}, options);
  ASSERT_TRUE(d.WaitForRaw(kSelectHelp));
  d.pty().Type("j\r");
  EXPECT_EQ(d.Result(), "index=1 value=b");
  d.ExpectCleanExit();
  EXPECT_EQ(d.pty().pipe_out(), "");
}

TEST(PtyTest, WithoutAnOutputTerminalSelectionFallsBackOrFails) {
  PtySession::Options options;
  options.stdout_to_pipe = true;
  options.stderr_to_pipe = true;
  {
    Driver d({"prompt-select"}, options);
    ASSERT_TRUE(d.pty().WaitForPipe(false, "Select option: "));
    d.pty().Type("2\n");
    EXPECT_EQ(d.Result(true), "index=1");
    d.ExpectCleanExit();
    EXPECT_TRUE(d.pty().pipe_err().starts_with("Pick a platform\n    [1] ios\n    [2] android\n"))
        << d.pty().pipe_err();
  }
  Driver d({"multi"}, options);
  EXPECT_EQ(d.Result(true), "error=selection requires an interactive terminal");
  d.ExpectCleanExit();
}

TEST(PtyTest, SecretPromptEchoesNothingAndRestoresTheTerminal) {
  Driver d({"secret"});
  ASSERT_TRUE(d.WaitForNoEcho("API key: "));
  termios during = d.pty().Settings();
  EXPECT_TRUE(during.c_lflag & ICANON);
  EXPECT_TRUE(during.c_lflag & ISIG);
  d.pty().Type("  hunter2 \n");
  EXPECT_EQ(d.Result(), "secret=[  hunter2 ]");
  const std::string& screen = d.pty().screen();
  const size_t prompt = screen.find("API key: ");
  EXPECT_EQ(screen.substr(prompt, screen.find("RESULT ") - prompt), "API key: \r\n");
  ASSERT_TRUE(d.pty().WaitFor("Continue? "));
  EXPECT_TRUE(Cooked(d.pty().Settings()));
  d.pty().Type("yes\n");
  EXPECT_TRUE(d.pty().WaitFor("Continue? yes\r\n"));  // echoed again
  EXPECT_TRUE(d.pty().WaitFor("RESULT answer=[yes]"));
  d.ExpectCleanExit();
}

TEST(PtyTest, InterruptDuringTheSecretPromptRestoresEchoBeforeTheProcessEnds) {
  Driver d({"secret"});
  ASSERT_TRUE(d.WaitForNoEcho("API key: "));
  d.pty().Type("abc\x03");  // ctrl+c: the terminal sends SIGINT
  auto status = d.pty().Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
  EXPECT_TRUE(Cooked(d.pty().Settings()));
}

TEST(PtyTest, SpinnerAnimatesOnATerminal) {
  Driver d({"spinner"});
  EXPECT_EQ(d.Result(), "stopped");
  d.ExpectCleanExit();
  const std::string& screen = d.pty().screen();
  const std::string message = "Starting test execution...";
  for (const char* frame : {"\r⠋ ", "\r⠙ ", "\r⠹ "}) {
    EXPECT_NE(screen.find(frame + message), std::string::npos) << frame << screen;
  }
  // The line is erased, not overwritten with blanks.
  EXPECT_NE(screen.find(message + "\r\x1b[KRESULT stopped"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(message + "\r\n"), std::string::npos);  // never a plain line
}

TEST(PtyTest, SpinnerPrintsEachDistinctMessageOnceWithoutATerminal) {
  PtySession::Options options;
  options.stderr_to_pipe = true;
  {
    Driver d({"spinner-messages"}, options);
    EXPECT_EQ(d.Result(true), "stopped");
    d.ExpectCleanExit();
    EXPECT_EQ(d.pty().pipe_err(), "A\nB\nA\nA\nRESULT stopped\n");
  }
  Driver d({"spinner"}, options);
  EXPECT_EQ(d.Result(true), "stopped");
  d.ExpectCleanExit();
  EXPECT_EQ(d.pty().pipe_err(), "Starting test execution...\nRESULT stopped\n");
}

}  // namespace
}  // namespace tamso::ui
