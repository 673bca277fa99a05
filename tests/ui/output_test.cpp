/*
 * Checks the message printers, the stream they write to, the hints held back for a command, and
 * the opening of web addresses. One table of cases is run in normal, quiet and debug mode,
 * comparing both the bytes on standard error and what the output observer was told. Modes,
 * observer, output stream and browser opener are set through free functions and stay in force
 * across calls, so tests switch them in a fixed order and put several back themselves. Further
 * tests cover line feeds in raw mode, printing from several threads and the rules for when a held
 * hint is said.
 */
#include "ui/output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/hint_lines.h"
#include "support/temp_dirs.h"
#include "ui/layout.h"
#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

using OutputTest = UiTest;

// One printer call with its expected effects, shared by the tests of all three modes.
struct PrinterCase {
  std::string name;
  std::function<void()> print;
  std::string normal;  // bytes on standard error in normal mode
  bool in_quiet;       // prints (and is observed) in quiet mode too
  // Kind and message as the observer gets them, without mark, style or line feed. Empty for
  // printers that report nothing.
  std::vector<Observed> observed;
};

// Each call builds the list anew, and `print` can be run any number of times because the cases
// keep no state.
std::vector<PrinterCase> PrinterCases() {
  const std::string rule = S(kDim, "─────────────────────────────────────────────────");
  // A message without arguments is printed as it stands, braces included. Keys are padded to 16
  // characters, not bytes: "Gerät" gets 11 blanks, and a key of 20 letters is neither cut nor
  // padded. A diff line is colored by its first character, so "--- a" counts as removed and "+++
  // b" as added. The diff closes with an empty line, which is all that an empty diff prints.
  return {
      {"Println", [] { Println(); }, "\n", false, {{"blank", ""}}},
      {"PrintSuccess",
       [] { PrintSuccess("Uploaded {} of {}", 2, 3); },
       S(kSuccess, "✓ Uploaded 2 of 3") + "\n",
       true,
       {{"success", "Uploaded 2 of 3"}}},
      {"PrintError",
       [] { PrintError("failed: {}", "boom"); },
       S(kError, "✗ failed: boom") + "\n",
       true,
       {{"error", "failed: boom"}}},
      {"PrintWarning",
       [] { PrintWarning("careful"); },
       S(kWarning, "⚠ careful") + "\n",
       true,
       {{"warning", "careful"}}},
      {"PrintInfo",
       [] { PrintInfo("Found {} tests", 4); },
       "Found 4 tests\n",
       false,
       {{"info", "Found 4 tests"}}},
      {"PrintDim",
       [] { PrintDim("quiet words"); },
       S(kDim, "quiet words") + "\n",
       false,
       {{"dim", "quiet words"}}},
      {"PrintSuccessWithBraces",
       [] { PrintSuccess("{not a format}"); },
       S(kSuccess, "✓ {not a format}") + "\n",
       true,
       {{"success", "{not a format}"}}},
      {"PrintLink",
       [] { PrintLink("Report", "https://app.test/r/1"); },
       S(kDim, "Report:") + " " + S(kLink, "https://app.test/r/1") + "\n",
       false,
       {{"link", "Report https://app.test/r/1"}}},
      {"PrintKeyValue",
       [] { PrintKeyValue("Platform", "ios"); },
       S(kDim, "  Platform        ") + " ios\n",
       false,
       {}},
      {"PrintKeyValueLongKey",
       [] { PrintKeyValue("abcdefghijklmnopqrst", "v"); },
       S(kDim, "  abcdefghijklmnopqrst") + " v\n",
       false,
       {}},
      {"PrintKeyValueCountsCharacters",
       [] { PrintKeyValue("Gerät", "x"); },
       S(kDim, "  Gerät           ") + " x\n",
       false,
       {}},
      {"PrintSectionHeader",
       [] { PrintSectionHeader("Builds"); },
       "\n" + rule + "\n" + S(kTitle, "Builds") + "\n" + rule + "\n\n",
       false,
       {}},
      {"PrintNextSteps",
       [] {
         // The observer hears of the blank line and the "Next:" title but not of the steps. An
         // empty list prints neither.
         PrintNextSteps({{"Run it:", "tamso test run login"}, {"Open:", "tamso test open login"}});
       },
       "\n" + S(kDim, "Next:") + "\n  " + S(kDim, "Run it:") + "  tamso test run login\n  " +
           S(kDim, "Open:") + "  tamso test open login\n",
       false,
       {{"blank", ""}, {"dim", "Next:"}}},
      {"PrintNextStepsEmpty", [] { PrintNextSteps({}); }, "", false, {}},
      {"PrintDiff",
       [] { PrintDiff("--- a\n+++ b\n-old\n+new\n same\n"); },
       S(kRed, "--- a") + "\n" + S(kGreen, "+++ b") + "\n" + S(kRed, "-old") + "\n" +
           S(kGreen, "+new") + "\n" + S("38;2;156;163;175", " same") + "\n" + "\n",
       false,
       {}},
      {"PrintDiffEmpty", [] { PrintDiff(""); }, "\n", false, {}},
  };
}

// Everything goes to standard error, and standard output must stay empty.
TEST_F(OutputTest, PrintersInNormalMode) {
  for (const PrinterCase& c : PrinterCases()) {
    auto [err, out] = Capture(c.print);
    EXPECT_EQ(err, c.normal) << c.name;
    EXPECT_EQ(out, "") << c.name;
    // Taking the observations also clears them, otherwise the next case would be compared with
    // those of this one too.
    EXPECT_EQ(TakeObserved(), c.observed) << c.name;
  }
}

// Success, error and warning lines come through unchanged. The other printers are silent for the
// observer as well as on the stream.
TEST_F(OutputTest, PrintersInQuietMode) {
  SetQuietMode(true);
  for (const PrinterCase& c : PrinterCases()) {
    EXPECT_EQ(Stderr(c.print), c.in_quiet ? c.normal : "") << c.name;
    EXPECT_EQ(TakeObserved(), c.in_quiet ? c.observed : std::vector<Observed>{}) << c.name;
  }
}

// Debug mode may add debug lines but must not alter what the other printers write or report.
TEST_F(OutputTest, PrintersInDebugModeAreUnchanged) {
  SetDebugMode(true);
  for (const PrinterCase& c : PrinterCases()) {
    EXPECT_EQ(Stderr(c.print), c.normal) << c.name;
    EXPECT_EQ(TakeObserved(), c.observed) << c.name;
  }
}

// Goes through all four combinations of the two modes. With debug off the line is neither printed
// nor observed.
TEST_F(OutputTest, DebugLinesOnlyInDebugModeWhateverQuietSays) {
  const std::string line = S(kDim, "[debug] retry 2 after 500ms") + "\n";
  auto print = [] { PrintDebug("retry {} after {}", 2, "500ms"); };
  for (bool quiet : {false, true}) {
    SetQuietMode(quiet);
    // Needed in each round, as the round before leaves debug mode on.
    SetDebugMode(false);
    EXPECT_EQ(Stderr(print), "");
    EXPECT_TRUE(TakeObserved().empty());
    SetDebugMode(true);
    EXPECT_EQ(Stderr(print), line);
    EXPECT_EQ(TakeObserved(), (std::vector<Observed>{{"debug", "retry 2 after 500ms"}}));
  }
}

// A null observer means that nobody listens, and printing must not depend on one.
TEST_F(OutputTest, WithoutObserverPrintersStillPrint) {
  SetOutputObserver(nullptr);
  EXPECT_EQ(Stderr([] { PrintInfo("hello"); }), "hello\n");
}

TEST_F(OutputTest, ObserverIsCalledOutsideTheLock) {
  // An observer that replaces itself would deadlock if it ran under the lock.
  std::vector<std::string> seen;
  // Records the message before it removes itself, so nothing captured is used after the observer
  // has been replaced. The second line then finds no observer, and `seen` holds just "first".
  SetOutputObserver([&seen](std::string_view, std::string_view message) {
    seen.emplace_back(message);
    SetOutputObserver(nullptr);
  });
  Stderr([] {
    PrintInfo("first");
    PrintInfo("second");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
}

// The plain profile removes the style codes only. The check mark and the padding of the key stay.
TEST_F(OutputTest, PlainProfileWritesNoEscapes) {
  platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kAscii);
  EXPECT_EQ(Stderr([] {
              PrintSuccess("done");
              PrintLink("Report", "https://x.test");
              PrintKeyValue("Key", "value");
            }),
            "✓ done\nReport: https://x.test\n  Key              value\n");
}

// Records every write it is given.
class RecordingWriter : public Writer {
 public:
  // SIZE_MAX stands for "report the true size". Any other value is returned for every write
  // whatever its length, which lets a test tell this writer's count from one computed by a
  // wrapper.
  explicit RecordingWriter(size_t reported = SIZE_MAX) : reported_(reported) {}
  base::Result<size_t> Write(std::string_view bytes) override {
    // Held while the write is recorded, because printers on several threads may share one
    // recorder.
    std::lock_guard lock(mu);
    writes.emplace_back(bytes);
    return reported_ == SIZE_MAX ? bytes.size() : reported_;
  }
  std::mutex mu;
  // One entry per call, so tests can check how output was split as well as what it says. Read
  // without the lock once the writing threads are joined.
  std::vector<std::string> writes;

 private:
  size_t reported_;
};

// The count returned depends on the input: text without a line feed passes on the inner writer's
// count, while converted text reports the length that the caller gave.
TEST(CrlfWriterTest, TurnsLineFeedsIntoCarriageReturnLineFeed) {
  // A fixed count of 2 differs from every real length used here.
  auto inner = std::make_shared<RecordingWriter>(2);
  CrlfWriter w(inner);
  auto n = w.Write("abc");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 2u);  // the wrapped writer's count
  n = w.Write("a\nb\n");
  ASSERT_TRUE(n.ok());
  // Four bytes were given and six were written, and the inner writer said 2. The caller must not
  // see the added carriage returns as extra bytes.
  EXPECT_EQ(*n, 4u);  // the count of the bytes given
  // Each call reaches the inner writer as a single write, converted or not.
  EXPECT_EQ(inner->writes, (std::vector<std::string>{"abc", "a\r\nb\r\n"}));
}

// Every line feed is converted, including those inside output of several lines and the empty line
// before "Next:".
TEST_F(OutputTest, RawModeSendsCarriageReturnsAndCanBeUndone) {
  SetRawMode(true);
  EXPECT_EQ(Stderr([] {
              PrintInfo("one");
              PrintNextSteps({{"Run:", "x"}});
            }),
            "one\r\n\r\n" + S(kDim, "Next:") + "\r\n  " + S(kDim, "Run:") + "  x\r\n");
  SetRawMode(false);
  EXPECT_EQ(Stderr([] { PrintInfo("two"); }), "two\n");
}

// Four threads print 50 lines each into one recorder. Lines may come in any order, but none may be
// lost or broken up.
TEST_F(OutputTest, TheHumanOutputStreamIsReplaceable) {
  auto recorder = std::make_shared<RecordingWriter>();
  SetStderrW(recorder);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        PrintWarning("thread {} line {}", t, i);
    });
  }
  // All threads must be done before the stream is put back, or late lines would miss the recorder
  // and the count would fall short of 200.
  for (auto& th : threads)
    th.join();
  // Null brings back the real standard error, which the last check of this test relies on.
  SetStderrW(nullptr);
  ASSERT_EQ(recorder->writes.size(), 200u);
  for (const std::string& w : recorder->writes) {
    // Each line reaches the stream whole, in one write.
    EXPECT_TRUE(w.starts_with("\x1b[") && w.ends_with("\x1b[0m\n")) << w;
  }
  EXPECT_EQ(Stderr([] { PrintInfo("back"); }), "back\n");
}

// A hint in a printed line (a "Hint: " line, or the service errors' own
// one-line hints) is held and said once, after the command's last line:
// never twice, never inside a table.
TEST_F(OutputTest, HintsAreSaidOnceAfterTheLastLine) {
  const std::string hint =
      "Hint: Run 'tamso ping' to check the connection to http://127.0.0.1:9; TAMSO_BACKEND_URL "
      "sets the service's address.";
  const std::string cause = "request failed: Couldn't connect to server\n" + hint;
  // This hint has no "Hint: " in front and is recognized by its whole text.
  const std::string expired(base::kSessionExpiredHint);
  // Without style codes the searches below can match text that runs across several printed lines.
  platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kAscii);
  // Holding starts here, before the first line is printed. The object lives outside the capture so
  // that Say can be called again further down.
  HeldHints held;
  std::string err = Stderr([&] {
    PrintError("Failed to list apps: {}", cause);
    Table t = NewTable({"NAME", "STATUS"});
    // The cell carries the hint on a second line. Both the hint and the line feed before it must
    // go, so that the row stays on one line.
    t.AddRow({"build", "failed: " + cause});
    t.Render();
    PrintPlainError("Error: failed to list apps: " + cause + "\n");
    // Nothing is left once the hint is taken out, so not even the error mark is printed.
    PrintError("{}", expired);  // a line that is only a hint
    PrintPlainError("Error: unauthorized\n" + expired + "\n");
    held.Say();
  });
  // Hints are said in the order they first came up, each on its own line.
  const std::string said = hint + "\n" + expired + "\n";
  ASSERT_TRUE(err.ends_with("\nError: unauthorized\n" + said)) << err;
  // The first place the hint is found is the start of the closing block, so it was not printed
  // earlier.
  EXPECT_EQ(err.find(hint), err.size() - said.size()) << err;
  // Equal first and last positions mean a single occurrence.
  EXPECT_EQ(err.find(expired), err.rfind(expired)) << err;
  EXPECT_NE(err.find("✗ Failed to list apps: request failed: Couldn't connect to server\n  NAME"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("failed: request failed: Couldn't connect to server\n"
                     "Error: failed to list apps: request failed: Couldn't connect to server\n"
                     "Error: unauthorized\n"),
            std::string::npos)
      << err;
  // Said once.
  EXPECT_EQ(Stderr([&] { PrintError("{}", expired); }), "");
  // Say empties the list, so a hint that comes up afterwards is held and said anew. The call after
  // this one has nothing left.
  EXPECT_EQ(Stderr([&] { held.Say(); }), expired + "\n");
  EXPECT_EQ(Stderr([&] { held.Say(); }), "");
  // A line with no hint is as it was.
  EXPECT_EQ(Stderr([] { PrintPlainError("Error: one\n\ntwo  \n"); }), "Error: one\n\ntwo  \n");
}

// The hints belong to the one command that holds them: outside a command,
// and in a front end that lives long (a server, the hub, a dev loop), a hint
// stays in its line; what a command holds is said at its end even when it
// ends early, and never reaches another command.
TEST_F(OutputTest, HintsAreHeldOnlyForTheCommandThatHoldsThem) {
  // Several checks compare whole outputs, which plain text keeps short.
  platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kAscii);
  const std::string line =
      "Error: request failed\nHint: Run 'tamso ping' to check the connection\n";
  // No command holds: the hint is in its line.
  EXPECT_EQ(Stderr([&] { PrintPlainError(line); }), line);
  std::string err = Stderr([&] {
    // Declared inside the capture, so that its destructor writes while standard error is still
    // being recorded.
    HeldHints command;
    PrintPlainError(line);
    {
      // Suspends holding for this block only. The hint that the command already holds is neither
      // said here nor lost.
      HintsInline server;
      PrintPlainError("Error: in the server\nHint: said here\n");
    }
    PrintPlainError("Error: after the server\n");
    // The command ends before it says them: they are said as it goes.
  });
  // The command's hint comes last although it was printed first, while the server's hint stays in
  // its place.
  EXPECT_EQ(err,
            "Error: request failed\n"
            "Error: in the server\nHint: said here\n"
            "Error: after the server\n"
            "Hint: Run 'tamso ping' to check the connection\n");
  // A command inside another holds its own; the outer one holds again after.
  err = Stderr([&] {
    // Each holder has its own list. The inner one is said when its block ends, before the outer
    // hints, and "outer again" joins the outer list after that.
    HeldHints outer;
    PrintPlainError("Hint: outer\n");
    {
      HeldHints inner;
      PrintPlainError("Hint: inner\n");
    }
    PrintPlainError("Hint: outer again\n");
  });
  EXPECT_EQ(err, "Hint: inner\nHint: outer\nHint: outer again\n");
  // An exit that never returns to the command's end says them first.
  err = Stderr([&] {
    HeldHints command;
    PrintPlainError(line);
    // Says what the current command holds without needing the object. The Say after it and the
    // destructor then find an empty list.
    SayHeldHints();
    command.Say();
  });
  // The hint is the last line of `line` anyway, so equal text means that it was said exactly once.
  EXPECT_EQ(err, line);
  // Once the command is over nothing it held remains.
  EXPECT_EQ(Stderr([&] { PrintPlainError(line); }), line);
}

// Input must be a terminal, together with at least one of the two outputs. Input alone is not
// enough, nor are both outputs without it.
TEST_F(OutputTest, InteractiveNeedsInputAndOneOutputTerminal) {
  struct Case {
    internal::TerminalFlags flags;
    bool interactive;
  };
  const Case cases[] = {
      {{true, true, true}, true},    {{true, false, true}, true},  {{true, true, false}, true},
      {{true, false, false}, false}, {{false, true, true}, false},
  };
  for (const Case& c : cases) {
    // The override lasts for one turn of the loop, so no case sees the flags of another.
    testing::ScopedTerminalFlags flags(c.flags);
    EXPECT_EQ(IsInteractive(), c.interactive);
    EXPECT_EQ(IsInputTTY(), c.flags.input);
  }
}

TEST_F(OutputTest, OpenBrowserAcceptsOnlyHttpAddresses) {
  std::vector<std::string> opened;
  // Stands in for the real browser and records each address. It refers to the local `opened`, so
  // it must be replaced before this test ends.
  SetBrowserOpener([&opened](const std::string& address) {
    opened.push_back(address);
    return base::Ok();
  });
  struct Case {
    std::string address;
    bool accepted;
  };
  // The scheme is compared without regard to case and after leading blanks. An address without a
  // scheme is refused, as is an empty one.
  const Case cases[] = {
      {"https://app.test/tests/1", true}, {"HTTP://APP.TEST", true},
      {"  https://app.test/x  ", true},   {"file:///etc/passwd", false},
      {"mailto:someone@app.test", false}, {"app.test/login", false},
      {"javascript:alert(1)", false},     {"", false},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so a refused address must leave the list empty, which shows that the
    // opener was not called.
    opened.clear();
    base::Status status = OpenBrowser(c.address);
    if (c.accepted) {
      EXPECT_TRUE(status.ok()) << c.address;
      EXPECT_EQ(opened, std::vector<std::string>{c.address});  // passed on untrimmed
    } else {
      ASSERT_FALSE(status.ok()) << c.address;
      EXPECT_EQ(status.error().text(), "refusing to open non-HTTP URL: " + c.address);
      EXPECT_TRUE(opened.empty());
    }
  }
  // An error from the opener reaches the caller with its text unchanged.
  SetBrowserOpener([](const std::string&) { return base::Status(base::Error("no browser")); });
  base::Status failed = OpenBrowser("https://app.test");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "no browser");
  // Null selects the system's opener again and drops the reference to `opened`.
  SetBrowserOpener(nullptr);
}

// Replaces PATH for the whole process while it lives, so it belongs in a narrow scope.
class PathGuard {
 public:
  // Copies the old value into a string before setenv runs, because the pointer from getenv may no
  // longer hold afterwards.
  explicit PathGuard(const std::string& path) : saved_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Puts a script named xdg-open on PATH that writes down its arguments, then compares them with the
// address.
TEST_F(OutputTest, TheSystemOpenerRunsXdgOpenWithTheAddressAsOneArgument) {
  namespace fs = std::filesystem;
  harness::TempDir tmp("ui-open-");
  const fs::path dir = tmp.path();
  const fs::path log = dir / "args";
  const fs::path pwned = dir / "pwned";
  {
    // printf repeats its format for the count and for each argument, so one argument gives
    // "1|address|". The script writes to args.tmp and renames it, so the wait below never sees a
    // half-written log. /bin/mv has its full path because PATH holds only the test's directory.
    // The block closes the script before it is run, as Linux refuses to execute a file that is
    // open for writing.
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << (dir / "args.tmp").string()
           << "\n/bin/mv " << (dir / "args.tmp").string() << " " << log.string() << "\n";
  }
  // Adds the execute permission, which a file made by ofstream lacks.
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  // A shell would split this at "&" and ";" and run the touch command. The file `pwned` would then
  // exist, and the script would get a shorter address.
  const std::string address = "https://app.test/?a=1&b=$(touch " + pwned.string() + ");x";
  {
    PathGuard path(dir.string());
    // Makes sure that the system's opener is used and not one set by a test.
    SetBrowserOpener(nullptr);
    base::Status status = OpenBrowser(address);
    ASSERT_TRUE(status.ok()) << status.error().text();
  }
  // The script may still be running when OpenBrowser returns, so this waits up to 500 times 10 ms,
  // five seconds. If the log never appears, `args` stays empty and the comparison fails.
  for (int i = 0; i < 500 && !fs::exists(log); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(log);
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "1|" + address + "|");
  EXPECT_FALSE(fs::exists(pwned));

  {
    // The directory "empty" is never created, so the search of PATH finds nothing. The failure
    // must come back from OpenBrowser itself, with the name of the program in its text.
    PathGuard path((dir / "empty").string());
    base::Status status = OpenBrowser("https://app.test");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "exec: \"xdg-open\": executable file not found in $PATH");
  }
}

}  // namespace
}  // namespace tamso::ui
