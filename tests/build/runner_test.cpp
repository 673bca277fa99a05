// The build command runner against real child processes: the environment it
// hands over, its two output modes, line splitting and filtering, tool-error
// guidance, its own timeout versus the caller's deadline and cancellation,
// and the kill of the whole process tree.
#include "build/runner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/context.h"
#include "build/fake_tools.h"
#include "build/runner_env.h"
#include "build/tool_errors.h"
#include "platform/proc/proc.h"
#include "support/temp_dirs.h"

// Declared at global scope so that it names the C library's variable; the same line inside the
// namespace below would declare a different one.
extern char** environ;

namespace tamso::build {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeTools;
using ::testing::HasSubstr;
using testing::RealPath;

// Copies the entries in their order at the time of the call, so a later setenv or unsetenv does
// not change a vector already taken.
std::vector<std::string> Environ() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    env.emplace_back(*e);
  return env;
}

// Reads the file as raw bytes, which keeps the NUL separators of an environment dump. A file that
// cannot be opened yields an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expects a NUL byte after every entry, the last one included, as /proc/<pid>/environ has it.
// "A=1\0B=2\0" gives A=1 and B=2 with no empty part at the end, because the loop stops once start
// reaches the size.
std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Collects the lines a run hands over; safe to read after the run.
struct Lines {
  std::mutex mu;
  std::vector<std::string> lines;
  // The returned callback holds a pointer to this object, so the object must outlive the run. The
  // lock lets calls from different threads append without a race.
  OutputFunc sink() {
    return [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.emplace_back(l);
    };
  }
};

// A pseudo-terminal as standard input for the test's lifetime.
class TerminalStdin {
 public:
  TerminalStdin() {
    // O_NOCTTY, here and on the other end, keeps the new terminal from becoming the controlling
    // terminal of the test process.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave end can be opened only after grantpt and unlockpt have succeeded. An early return
    // leaves ok_ false, and the destructor then undoes just the steps that were reached.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    // The copy of the old standard input is what the destructor puts back. After dup2 the terminal
    // stays open as descriptor 0, so the slave descriptor itself is no longer needed.
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(slave, STDIN_FILENO);
    ::close(slave);
    ok_ = true;
  }
  // Standard input is restored before the master end is closed. The master has to stay open until
  // then, since closing it hangs up the terminal that a child may still be using.
  ~TerminalStdin() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    }
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return ok_; }

 private:
  int master_ = -1;
  int saved_ = -1;
  bool ok_ = false;
};

// Standard input from /dev/null for the test's lifetime.
class NullStdin {
 public:
  NullStdin() {
    // The original descriptor is kept aside because dup2 closes whatever descriptor 0 referred to.
    saved_ = ::dup(STDIN_FILENO);
    int fd = ::open("/dev/null", O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  ~NullStdin() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

// The process group of the process whose /proc/<pid>/stat text is given.
long GroupOf(const std::string& stat) {
  // The command name stands in parentheses and may itself contain spaces or parentheses, so only
  // the last closing one marks its end. For "42 (my sh) S 7 42 ..." the text read starts at "S",
  // and the fields taken are S, 7 and 42, the last being the group.
  size_t paren = stat.rfind(')');
  std::istringstream rest(stat.substr(paren + 2));
  std::string state;
  long ppid = 0, pgrp = 0;
  rest >> state >> ppid >> pgrp;
  return pgrp;
}

// The members are constructed in the order they are declared, and the runner takes its directory
// from project_, so project_ must stay above runner_.
class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() : runner_(project_.path()) {}

  FakeTools tools_;
  harness::TempDir project_{"tamso-runner-project-"};
  Runner runner_;
};

// --- Environment ---

TEST(EnvironmentOverridesTest, MergesInTheOrderOfTheRule) {
  std::vector<std::string> inherited = {"PATH=/bin", "A=old", "a=lower",
                                        "NOEQUALS",  "B=b0",  "KEEP=1"};
  // Without overrides the list comes back unchanged, even the entry that has no equals sign.
  EXPECT_EQ(*environmentWithOverrides(inherited, {}), inherited);
  // Overridden names lose their old place and are appended at the end sorted by name: A=old and
  // B=b0 disappear, then A=1 and B=2 follow, although B was given first. Names are compared by
  // case, so a=lower stays.
  EXPECT_THAT(*environmentWithOverrides(inherited, {{"B", "2"}, {"A", "1"}}),
              ElementsAre("PATH=/bin", "a=lower", "NOEQUALS", "KEEP=1", "A=1", "B=2"));
  // An empty value still sets the variable.
  EXPECT_THAT(*environmentWithOverrides({"X=1"}, {{"X", ""}}), ElementsAre("X="));
}

TEST(EnvironmentOverridesTest, RefusesNamesAndValuesTheSystemCannotCarry) {
  struct Case {
    // The third string is the name as the error message quotes it, with a NUL byte written as
    // \x00.
    std::string name, value, quoted;
  };
  // The last case has a valid name and a NUL byte in its value. The error still identifies the
  // variable by name and does not repeat the value.
  for (const Case& c : {Case{"A=B", "1", "\"A=B\""}, Case{"", "1", "\"\""},
                        Case{std::string("A\0B", 3), "1", "\"A\\x00B\""},
                        Case{"OK", std::string("x\0y", 3), "\"OK\""}}) {
    auto env = environmentWithOverrides({"PATH=/bin"}, {{c.name, c.value}});
    ASSERT_FALSE(env.ok()) << c.quoted;
    EXPECT_EQ(env.error().text(), "invalid build environment override for " + c.quoted);
  }
}

TEST_F(RunnerTest, ChildGetsTheProgramsEnvironmentWithOverridesAppended) {
  std::string out = project_.Path("environ");
  // What bash itself received; "; true" keeps bash from replacing itself.
  std::string command = "cat /proc/$$/environ > '" + out + "'; true";

  ASSERT_TRUE(runner_.Run(command).ok());
  // With no overrides the child must see the same entries in the same order as the test process.
  // The /proc file shows what bash was started with, so variables that bash sets for itself do not
  // disturb the comparison.
  EXPECT_EQ(SplitNul(Slurp(out)), Environ());

  ::setenv("TAMSO_RUNNER_A", "inherited", 1);
  ::setenv("tamso_runner_a", "lower", 1);
  RunOptions options;
  // A is inherited and B is new, and they are given in reverse order, so one run checks both the
  // replacement and the sorting.
  options.Environment = {{"TAMSO_RUNNER_B", "2"}, {"TAMSO_RUNNER_A", "1"}};
  auto st = runner_.RunContext(base::Background(), command, options);
  std::vector<std::string> expected;
  // The expected list is built while both test variables are still set. The lowercase variable
  // must survive, and only the inherited uppercase A is left out, to come back at the end with its
  // new value. The variables are removed again before the assertions, so a failing one cannot
  // leave them behind for later tests.
  for (const std::string& e : Environ()) {
    if (!e.starts_with("TAMSO_RUNNER_A=")) expected.push_back(e);
  }
  expected.push_back("TAMSO_RUNNER_A=1");
  expected.push_back("TAMSO_RUNNER_B=2");
  ::unsetenv("TAMSO_RUNNER_A");
  ::unsetenv("tamso_runner_a");
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(SplitNul(Slurp(out)), expected);
}

TEST_F(RunnerTest, InvalidOverrideStartsNothing) {
  tools_.Install("npx");
  RunOptions options;
  options.Environment = {{"BAD=NAME", "x"}};
  auto st = runner_.RunContext(base::Background(), "npx --version", options);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "invalid build environment override for \"BAD=NAME\"");
  // The fake tool counts its calls, so zero shows that the override was refused before the command
  // ran, not reported afterwards.
  EXPECT_EQ(tools_.Calls("npx"), 0);
}

TEST_F(RunnerTest, CommandRunsAsShellTextInTheWorkDirectory) {
  tools_.Install("flutter");
  RunOptions options;
  options.Environment = {{"FLUTTER_ROOT", "/opt/flutter"}};
  // The quotes and the && have meaning only to a shell. The tool receives ios without its quotes,
  // and "&& true" does not show up among its arguments.
  auto st =
      runner_.RunContext(base::Background(), "flutter build 'ios' --simulator && true", options);
  ASSERT_TRUE(st.ok()) << st.error().text();
  auto call = tools_.LastCall("flutter");
  ASSERT_TRUE(call);
  EXPECT_THAT(call->argv, ElementsAre("build", "ios", "--simulator"));
  // Both sides are compared as resolved paths, so a temporary directory reached through a symbolic
  // link still matches.
  EXPECT_EQ(call->dir, RealPath(project_.path()));
  EXPECT_EQ(call->env["FLUTTER_ROOT"], "/opt/flutter");
}

TEST_F(RunnerTest, ProjectGradleWrapperRuns) {
  // Writing a file below android/ makes sure the directory exists before the wrapper is put there
  // and the command changes into it.
  project_.Write("android/.keep", "");
  tools_.InstallAt(project_.Path("android/gradlew"), "gradlew");
  ASSERT_TRUE(runner_.Run("cd android && ./gradlew assembleDebug").ok());
  auto call = tools_.LastCall("gradlew");
  ASSERT_TRUE(call);
  EXPECT_THAT(call->argv, ElementsAre("assembleDebug"));
  EXPECT_EQ(call->dir, RealPath(project_.Path("android")));
}

TEST_F(RunnerTest, MissingWorkDirectoryFailsToStart) {
  Runner nowhere(project_.Path("missing"));
  auto st = nowhere.Run("true");
  ASSERT_FALSE(st.ok());
  // The error comes from the start and names the chdir step. It must not look like a command that
  // ran and failed.
  EXPECT_THAT(st.error().text(), ::testing::StartsWith("failed to start command: chdir "));
  EXPECT_THAT(st.error().text(), HasSubstr("no such file or directory"));
}

// --- Output ---

TEST_F(RunnerTest, OutputIsSplitAtLineFeedsAndCarriageReturns) {
  Lines got;
  // The shell's printf emits "one\rtwo\r\nthree". The lone carriage return ends a line, the \r\n
  // pair adds no empty line, and the last piece arrives although nothing terminates it.
  auto st = runner_.Run("printf 'one\\rtwo\\r\\nthree'", got.sink());
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_THAT(got.lines, ElementsAre("one", "two", "three"));
}

TEST_F(RunnerTest, EveryLineOfBothStreamsArrivesAndEachStreamKeepsItsOrder) {
  Lines got;
  // Both streams are written in turn and in volume, so a reader that drained only one of them
  // could let the other pipe fill up and block the command.
  auto st = runner_.Run(
      "for i in $(seq 1 3000); do echo out$i; echo err$i >&2; done; printf 'last'", got.sink());
  ASSERT_TRUE(st.ok()) << st.error().text();
  std::vector<std::string> out, err;
  for (const std::string& l : got.lines)
    (l.starts_with("err") ? err : out).push_back(l);
  // The sizes are fatal checks because the loop below indexes both vectors up to 2999. Standard
  // output has one line more, the unterminated "last". The order between the two streams is not
  // checked, only the order within each.
  ASSERT_EQ(out.size(), 3001u);
  ASSERT_EQ(err.size(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    EXPECT_EQ(out[i], "out" + std::to_string(i + 1));
    EXPECT_EQ(err[i], "err" + std::to_string(i + 1));
  }
  EXPECT_EQ(out.back(), "last");
}

TEST_F(RunnerTest, FilterPassesOnlyShownLinesInTheirShortForm) {
  runner_.FilterOutput = true;
  Lines got;
  // The sequence '\'' closes the shell's quoted text, adds a literal quote and opens it again, so
  // the App names reach the runner in single quotes as in a real build log.
  auto st = runner_.Run(
      "echo 'Build settings from command line:'; echo '    SDKROOT = iphonesimulator';"
      "echo '  SwiftCompile normal arm64 /src/App/View.swift (in target '\\''App'\\'' from "
      "project '\\''App'\\'')';"
      "echo 'random chatter'; echo 'ld: warning: something' >&2; echo '** BUILD SUCCEEDED **'",
      got.sink());
  ASSERT_TRUE(st.ok()) << st.error().text();
  // The linker warning comes through standard error and the rest through standard output, so their
  // relative order is not fixed.
  EXPECT_THAT(got.lines,
              ::testing::UnorderedElementsAre("Compiling View.swift", "ld: warning: something",
                                              "** BUILD SUCCEEDED **"));
}

TEST_F(RunnerTest, FailedCommandWithoutToolMessageIsACommandFailure) {
  tools_.Install("pod");
  tools_.SetExit("pod", 3);
  tools_.SetStderr("pod", "[!] No Podfile found in the project directory\n");
  Lines got;
  auto st = runner_.Run("pod install", got.sink());
  ASSERT_FALSE(st.ok());
  // The tool's message matches none of the known tool errors, so the result carries only the exit
  // status, while the message itself still reaches the callback.
  EXPECT_EQ(st.error().text(), "command failed: exit status 3");
  EXPECT_EQ(base::As<BuildToolError>(st.error()), nullptr);
  EXPECT_THAT(got.lines, ElementsAre("[!] No Podfile found in the project directory"));
}

// The failure keeps the last lines of both streams, unfiltered and in the
// order they came, so that the caller can show why the command failed.
TEST_F(RunnerTest, FailedCommandKeepsABoundedTailOfItsOutput) {
  runner_.FilterOutput = true;
  Lines got;
  // This produces 32 lines: out1 to out30, one line of 500 characters made of 499 zeros and a 7,
  // and the shell's complaint. Dropping the first 12 leaves 20: out13 to out30 at indexes 0 to 17,
  // the cut line at 18 and the complaint at 19.
  auto st = runner_.Run(
      "for i in $(seq 1 30); do echo out$i; done; printf '%0500d\\n' 7 >&2;"
      "no-such-tool-xyz build:android",
      got.sink());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "command failed: exit status 127");
  // One error chain answers for both types: the process exit error stays reachable next to the
  // failure that holds the output.
  ASSERT_NE(base::As<platform::proc::ExitError>(st.error()), nullptr);
  const CommandFailure* failure = base::As<CommandFailure>(st.error());
  ASSERT_NE(failure, nullptr);
  ASSERT_EQ(failure->OutputTail.size(), kOutputTailLines);
  EXPECT_EQ(failure->OmittedLines, 12u);
  EXPECT_EQ(failure->OutputTail.front(), "out13");
  EXPECT_EQ(failure->OutputTail[17], "out30");
  // An overlong line is cut to the limit and marked with an ellipsis, so the final 7 is lost.
  EXPECT_EQ(failure->OutputTail[18], std::string(kOutputTailLineRunes, '0') + "…");
  EXPECT_THAT(failure->OutputTail.back(), HasSubstr("no-such-tool-xyz: command not found"));
  // The filter hid every one of those lines from the callback.
  EXPECT_TRUE(got.lines.empty());

  // A command that prints nothing still yields the same failure type, with an empty tail and no
  // omitted lines.
  auto quiet = runner_.Run("exit 4");
  const CommandFailure* silent = base::As<CommandFailure>(quiet.error());
  ASSERT_NE(silent, nullptr);
  EXPECT_TRUE(silent->OutputTail.empty());
  EXPECT_EQ(silent->OmittedLines, 0u);
}

TEST_F(RunnerTest, ShellReportsAMissingToolAsBuildToolError) {
  // Nothing named flutter or gradle is on PATH here.
  auto st = runner_.Run("flutter build apk --debug");
  ASSERT_FALSE(st.ok());
  // The pointer is checked before its use, because the cast gives null when the chain holds no
  // such error.
  const BuildToolError* tool = base::As<BuildToolError>(st.error());
  ASSERT_NE(tool, nullptr) << st.error().text();
  EXPECT_EQ(st.error().text(), "flutter not found");
  EXPECT_THAT(tool->Guidance, HasSubstr("flutter --version"));

  auto gradle = runner_.Run("gradle assembleDebug");
  ASSERT_NE(base::As<BuildToolError>(gradle.error()), nullptr) << gradle.error().text();
  EXPECT_EQ(gradle.error().text(), "gradle not found");
}

// A command that writes much to standard error before the shell's words
// for a missing tool: the runner keeps only a bounded tail of it, and the
// match at its end still counts.
TEST_F(RunnerTest, AFloodOfStandardErrorStillEndsInTheToolError) {
  auto st =
      runner_.Run("yes 'a short line of standard error' | head -c 8388608 >&2; flutter build apk");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(base::As<BuildToolError>(st.error()), nullptr) << st.error().text();
  EXPECT_EQ(st.error().text(), "flutter not found");
}

TEST_F(RunnerTest, GradleMessageCountsOnlyForACommandThatMentionsGradle) {
  tools_.Install("bazel");
  // The text alone would fit the gradle rule, but "bazel build //:app" does not mention gradle.
  // The run therefore stays a plain command failure, even with status 127.
  tools_.SetStderr("bazel", "bash: gradle: command not found\n");
  tools_.SetExit("bazel", 127);
  auto st = runner_.Run("bazel build //:app");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "command failed: exit status 127");

  tools_.Install("swift");
  // The flutter rule has no such condition: it applies to a command that never names flutter, and
  // to exit status 1 as well.
  tools_.SetStderr("swift", "zsh: command not found: flutter\n");
  tools_.SetExit("swift", 1);
  auto flutter = runner_.Run("swift build");
  EXPECT_EQ(flutter.error().text(), "flutter not found");
  EXPECT_NE(base::As<BuildToolError>(flutter.error()), nullptr);
}

// --- Modes ---

TEST_F(RunnerTest, InteractiveRunAtATerminalGetsTheTerminalDirectly) {
  // The terminal must be standard input before the run, since the runner chooses its mode by it.
  TerminalStdin terminal;
  ASSERT_TRUE(terminal.ok());
  tools_.Install("xcodebuild");
  tools_.SetStderr("xcodebuild", "xcodebuild: command not found\n");
  tools_.SetExit("xcodebuild", 2);
  runner_.Interactive = true;
  std::string stat = project_.Path("stat");
  Lines got;
  // In direct mode the output bypasses the runner, so the tool's text is sent to /dev/null to keep
  // it out of the test's own output. The stat line is saved first, while $$ still names the
  // running shell.
  auto st = runner_.Run("cat /proc/$$/stat > '" + stat + "'; xcodebuild -list >/dev/null 2>&1",
                        got.sink());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "command failed: exit status 2");
  // The same text would count as a missing xcodebuild in piped mode. Here the runner never sees
  // it, so only the exit status remains.
  EXPECT_EQ(base::As<BuildToolError>(st.error()), nullptr);
  EXPECT_TRUE(got.lines.empty());
  // The command stays in the program's process group.
  EXPECT_EQ(GroupOf(Slurp(stat)), static_cast<long>(::getpgrp()));
}

TEST_F(RunnerTest, PipedModeUnlessInteractiveAtATerminalWithoutFilter) {
  struct Case {
    bool interactive, filter, terminal;
  };
  // Each case breaks one of the three conditions for direct mode: the filter is on, standard input
  // is no terminal, or the run is not interactive.
  for (const Case& c :
       {Case{true, true, true}, Case{true, false, false}, Case{false, false, true}}) {
    // At most one of the two replaces standard input, and both go out of scope at the end of the
    // round, so the next case starts from the original descriptor.
    std::optional<TerminalStdin> terminal;
    std::optional<NullStdin> null_stdin;
    if (c.terminal) {
      terminal.emplace();
    } else {
      null_stdin.emplace();
    }
    runner_.Interactive = c.interactive;
    runner_.FilterOutput = c.filter;
    std::string stat = project_.Path("stat");
    Lines got;
    auto st =
        runner_.Run("cat /proc/$$/stat > '" + stat + "'; echo 'Building app'; true", got.sink());
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_THAT(got.lines, ElementsAre("Building app"));
    // A group of its own, led by the shell.
    std::string text = Slurp(stat);
    // std::stol reads the leading process id and stops at the space. A group number equal to that
    // id means that the shell leads its own group.
    EXPECT_EQ(GroupOf(text), std::stol(text));
  }
}

// --- Time limits and cancellation ---

TEST_F(RunnerTest, OwnTimeoutNamesItsLength) {
  tools_.Install("npx");
  tools_.SetSleep("npx", "30");
  RunOptions options;
  options.Timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto st = runner_.RunContext(base::Background(), "npx eas-cli build", options);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "build command timed out after 300ms: context deadline exceeded");
  EXPECT_TRUE(base::Is(st.error(), base::DeadlineExceeded()));
  // The tool would sleep for 30 seconds, so returning within 10 shows that it was stopped and not
  // waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(RunnerTest, CallersDeadlineIsATimeoutWithoutLength) {
  tools_.Install("npx");
  tools_.SetSleep("npx", "30");
  // Neither value can be the limit that ends the run, because the caller's 300 ms pass long before
  // 30 seconds. The message therefore gives no length.
  for (base::Duration own : {base::Duration::zero(), base::Duration(30s)}) {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 300ms);
    RunOptions options;
    options.Timeout = own;
    auto st = runner_.RunContext(ctx, "npx eas-cli build", options);
    // Cancelled only after the run has returned, so the deadline and not this call is what ended
    // it.
    cancel();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "build command timed out: context deadline exceeded");
  }
}

TEST_F(RunnerTest, CancelKillsTheWholeProcessTree) {
  tools_.Install("npx");
  tools_.SetBackgroundSleep("npx");
  tools_.SetSleep("npx", "30");
  auto [ctx, cancel] = base::WithCancel(base::Background());
  base::Status st;
  // The init-capture copies the structured binding into the thread's lambda. The thread writes st,
  // which may be read only after the join.
  std::thread run([&, ctx = ctx] { st = runner_.RunContext(ctx, "npx expo start", RunOptions{}); });
  // Waiting for the background process id ensures that there is a grandchild to kill when the
  // cancel comes.
  auto bg = tools_.WaitForBackgroundPid("npx");
  ASSERT_TRUE(bg);
  ASSERT_TRUE(platform::proc::IsAlive(*bg));
  cancel();
  run.join();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "build command canceled: context canceled");
  EXPECT_EQ(base::As<BuildToolError>(st.error()), nullptr);
  auto until = std::chrono::steady_clock::now() + 5s;
  // A killed process can stay visible for a moment after the run returns, so its end is polled for
  // up to 5 seconds.
  while (platform::proc::IsAlive(*bg) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(platform::proc::IsAlive(*bg)) << "background child " << *bg << " survived";
}

TEST_F(RunnerTest, CancelInDirectModeEndsTheCommand) {
  TerminalStdin terminal;
  ASSERT_TRUE(terminal.ok());
  tools_.Install("pod");
  tools_.SetSleep("pod", "10");
  runner_.Interactive = true;
  auto [ctx, cancel] = base::WithCancel(base::Background());
  base::Status st;
  std::thread run(
      [&, ctx = ctx] { st = runner_.RunContext(ctx, "exec pod install >/dev/null 2>&1", {}); });
  auto until = std::chrono::steady_clock::now() + 10s;
  // The cancel must come after the tool has started; a context cancelled earlier would be refused
  // before the start, which is a different path.
  while (tools_.Calls("pod") == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  cancel();
  run.join();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "build command canceled: context canceled");
}

TEST_F(RunnerTest, RefusalsBeforeTheStart) {
  tools_.Install("bazel");
  RunOptions negative;
  negative.Timeout = -1s;
  auto st = runner_.RunContext(base::Background(), "bazel build //:app", negative);
  EXPECT_EQ(st.error().text(), "build command timeout must not be negative");

  // A context that is already cancelled gives the same message as a cancel during the run.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  RunOptions limited;
  limited.Timeout = 5s;
  auto ended = runner_.RunContext(ctx, "bazel build //:app", limited);
  EXPECT_EQ(ended.error().text(), "build command canceled: context canceled");
  // Covers both attempts above: neither the negative timeout nor the ended context let the tool
  // start.
  EXPECT_EQ(tools_.Calls("bazel"), 0);
}

// --- Tool-error matcher ---

TEST(ToolErrorTest, RulesInOrder) {
  struct Case {
    std::string output, command, message;
  };
  // An empty message means that no rule may match. The command "x" marks rules that look at the
  // output alone, while "GRADLE build" against "make" shows that the gradle rule needs the word in
  // the command, in either case. The bazelisk output is reported under the name bazel.
  const Case cases[] = {
      {"bash: bazel: command not found", "bazel build", "bazel not found"},
      {"zsh: command not found: bazelisk", "bazelisk build", "bazel not found"},
      {"bash: line 1: flutter: command not found", "flutter build", "flutter not found"},
      {"zsh: command not found: flutter", "x", "flutter not found"},
      {"bash: ./gradlew: command not found", "./gradlew assembleDebug", "gradle not found"},
      {"zsh: command not found: gradle", "GRADLE build", "gradle not found"},
      {"bash: gradle: command not found", "make", ""},
      {"xcodebuild: command not found", "x", "xcodebuild not found"},
      {"bash: npx: command not found", "npx eas", "npx not found"},
      {"npm error could not determine executable to run\nnpm exec  eas build", "npx eas build",
       "invalid npx eas invocation"},
      {"eas.json not found in /app", "npx eas-cli build", "eas.json not found"},
      {"eas-cli: not found", "npx eas-cli build", "EAS CLI not found"},
      {"An Expo user account is required to proceed.", "x", "Not logged in to EAS"},
      {"Log in to EAS with email\nError: stdin is not readable", "x", "Not logged in to EAS"},
      {"Error: Not logged in", "x", "Not logged in to EAS"},
      {"run eas login first", "x", "Not logged in to EAS"},
      {"No Expo account is configured", "x", "No Expo account configured"},
      {"app.json was not found", "x", "app.json not found"},
      {"error: compile failed", "xcodebuild", ""},
      {"", "flutter build", ""},
  };
  for (const Case& c : cases) {
    auto tool = parseBuildToolError(c.output, c.command);
    if (c.message.empty()) {
      EXPECT_FALSE(tool) << c.output;
    } else {
      ASSERT_TRUE(tool) << c.output;
      EXPECT_EQ(tool->Message, c.message) << c.output;
      EXPECT_FALSE(tool->Guidance.empty());
    }
  }
}

TEST(ToolErrorTest, GuidanceLines) {
  // The guidance is compared in full, so a change to its line breaks or indentation fails here.
  // The wrapper's name in the output and "gradle" in the command are enough for a match.
  EXPECT_EQ(parseBuildToolError("bash: gradlew: command not found", "gradle")->Guidance,
            "Ensure the Gradle wrapper is present in your project:\n  ls gradlew\n\n"
            "If missing, generate it:\n  gradle wrapper\n\nOr install Gradle:\n"
            "  brew install gradle");
  // The lowercase text matches too, although the table above spells it with a capital.
  EXPECT_EQ(parseBuildToolError("not logged in", "")->Guidance,
            "Authenticate with EAS:\n  npx --yes eas-cli login\n\nThen try the build again.");
  EXPECT_EQ(parseBuildToolError("app.json not found", "")->Guidance,
            "Ensure you're in the correct directory with app.json.\nIf this is a new project, "
            "run:\n  npx create-expo-app");
  // The command is empty, so this match rests on the output alone.
  EXPECT_THAT(parseBuildToolError("bazel: command not found", "")->Guidance,
              HasSubstr("If your system installs the binary as \"bazelisk\", update "
                        ".tamso/config.yaml:\n  command: bazelisk build ..."));
}

}  // namespace
}  // namespace tamso::build
