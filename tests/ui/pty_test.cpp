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

TEST(PtyTest, EscapeCancelsTheSelection) {
  Driver d({"select", "0"});
  ASSERT_TRUE(d.WaitForRaw(kSelectHelp));
  d.pty().Type("j\x1b");
  EXPECT_EQ(d.Result(), "error=selection cancelled");
  d.ExpectCleanExit();
  Driver multi({"multi"});
  ASSERT_TRUE(multi.WaitForRaw(kMultiHelp));
  multi.pty().Type(" \x1b");
  EXPECT_EQ(multi.Result(), "error=selection cancelled sentinel");
  multi.ExpectCleanExit();
}

// ctrl+c at a list reaches the list as a key (raw mode), yet it ends the
// process as it does at a line question: by SIGINT (130 in a shell), with the
// terminal restored first.
TEST(PtyTest, CtrlCAtAListInterruptsTheProcessAsAtALineQuestion) {
  struct Case {
    std::vector<std::string> args;
    std::string wait_for;
    std::string keys;
    bool raw;
  };
  const Case cases[] = {
      {{"select", "0"}, kSelectHelp, "j\x03", true},
      {{"prompt-select"}, kSelectHelp, "\x03", true},
      {{"multi"}, kMultiHelp, " \x03", true},
      {{"confirm"}, "Delete it? [y/N] ", "\x03", false},
  };
  for (const Case& c : cases) {
    Driver d(c.args);
    ASSERT_TRUE(c.raw ? d.WaitForRaw(c.wait_for) : d.pty().WaitFor(c.wait_for)) << d.pty().screen();
    d.pty().Type(c.keys);
    auto status = d.pty().Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << c.args[0] << *status;
    EXPECT_TRUE(Cooked(d.pty().Settings())) << c.args[0];
    EXPECT_EQ(d.pty().screen().find("RESULT "), std::string::npos) << d.pty().screen();
  }
}

TEST(PtyTest, AYesNoQuestionOnATerminal) {
  struct Case {
    std::string keys;
    std::string result;
  };
  const Case cases[] = {
      {"y\n", "yes"},
      {" YES \n", "yes"},
      {"\n", "no"},
      {"maybe\n", "no"},
      // ctrl+d ends the input: no answer, the sentence naming the flag
      {"\x04", "error=no answer to \"Delete it?\" (the input ended): use --force"},
  };
  for (const Case& c : cases) {
    Driver d({"confirm"});
    ASSERT_TRUE(d.pty().WaitFor("Delete it? [y/N] "));
    d.pty().Type(c.keys);
    EXPECT_EQ(d.Result(), c.result) << c.keys;
    d.ExpectCleanExit();
    // What follows the question starts on a line of its own.
    EXPECT_NE(d.pty().screen().find("\r\nRESULT "), std::string::npos) << d.pty().screen();
  }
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

// Only where standard input and standard error are terminals and CI is not
// set is a question asked; elsewhere it fails at once, reading nothing and
// drawing nothing, with the sentence that names its flag.
TEST(PtyTest, NoQuestionIsAskedWhereNobodyCanAnswer) {
  struct Where {
    std::string name;
    PtySession::Options options;
    std::string why;
  };
  PtySession::Options error_pipe;
  error_pipe.stdout_to_pipe = true;
  error_pipe.stderr_to_pipe = true;
  PtySession::Options ci;
  ci.env = {"TERM=xterm-256color", "NO_COLOR=1", "PATH=/usr/bin:/bin", "CI=true"};
  const Where wheres[] = {
      {"standard error a pipe", error_pipe, "standard error is not a terminal"},
      {"CI set", ci, "CI is set"},
  };
  struct Question {
    std::vector<std::string> args;
    std::string result;
  };
  const Question questions[] = {
      {{"select", "0"}, "error=no answer to \"Pick a letter\" (WHY): use --letter"},
      {{"prompt-select"}, "error=no answer to \"Pick a platform\" (WHY): use --platform"},
      {{"multi"}, "error=no answer to \"Install for\" (WHY): use --agent"},
      {{"confirm"}, "error=no answer to \"Delete it?\" (WHY): use --force"},
      {{"secret"}, "error=no answer to \"API key:\" (WHY): use --api-key"},
  };
  for (const Where& w : wheres) {
    for (const Question& q : questions) {
      Driver d(q.args, w.options);
      std::string want = q.result;
      want.replace(want.find("WHY"), 3, w.why);
      EXPECT_EQ(d.Result(w.options.stderr_to_pipe), want) << w.name;
      if (q.args[0] == "secret") {
        EXPECT_TRUE(d.pty().WaitFor("RESULT error=no answer to \"Continue?\"") ||
                    d.pty().WaitForPipe(false, "RESULT error=no answer to \"Continue?\""));
      }
      d.ExpectCleanExit();
      const std::string shown = w.options.stderr_to_pipe ? d.pty().pipe_err() : d.pty().screen();
      EXPECT_EQ(shown.find("esc cancel"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("[y/N]"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("API key: "), std::string::npos) << shown;
    }
  }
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
