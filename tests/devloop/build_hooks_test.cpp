/*
 * Runs real shell commands through RunRecipeWithHooks and checks the result, the hook calls, the
 * printed lines and the files left in a temporary project root. Those files either prove that a
 * command ran or act as gates that hold a command until the test lets it go on. Tests of quiet
 * periods put in a fake clock, so ten-second ticks need no real waiting; the deadline test runs on
 * real time.
 */
#include "devloop/build_hooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/json/value.h"
#include "cmd/kit/terminal_sink.h"
#include "config/build_steps.h"
#include "config/normalize.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"
#include "ui/ui.h"

namespace tamso::devloop {
namespace {

using config::BuildStepItem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Takes the vector by value so that each string can be moved into its step.
std::vector<BuildStepItem> plain(std::vector<std::string> commands) {
  std::vector<BuildStepItem> out;
  for (auto& c : commands)
    out.push_back(BuildStepItem::Plain(std::move(c)));
  return out;
}

// Records the dim lines the run prints.
class PrintedLines {
 public:
  PrintedLines() {
    ui::SetOutputObserver([this](std::string_view level, std::string_view message) {
      std::lock_guard<std::mutex> lock(mu_);
      // Stored as level and message joined by a colon, which is why the expected lines begin with
      // dim:.
      lines_.push_back(std::string(level) + ":" + std::string(message));
    });
  }
  // The observer holds a pointer to this object, so it must be removed before the object goes. It
  // is cleared, not restored to an earlier one, so recorders must not be nested.
  ~PrintedLines() { ui::SetOutputObserver({}); }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class BuildHooksTest : public ::testing::Test {
 protected:
  // The run points at the fixture's recipe instead of copying it, so the fixture must outlive it.
  // Filtering is off here so that ordinary echo output counts towards LineCount.
  RecipeRun Run() {
    return RecipeRun{.ProjectRoot = dir.path(),
                     .Profile = "dev",
                     .Platform = "android",
                     .Recipe = &recipe,
                     .Unfiltered = true,
                     .Out = &cmd::TerminalSink()};
  }
  harness::TempDir dir;
  config::EffectiveBuildRecipe recipe;
};

// Four lines are expected: one from standard output and one from standard error of the first
// command, then the greeting, then the directory printed by pwd.
TEST_F(BuildHooksTest, RunsSetupThenBuildCollectingEveryLine) {
  recipe.SetupCommands = plain({"echo one; echo two >&2", "echo $GREETING"});
  recipe.BuildCommands = plain({"pwd"});
  recipe.Env = {{"GREETING", "hello from env"}};
  std::vector<std::string> seen;
  // Raised on entry and lowered on exit, so a call that enters while another is still inside reads
  // a value other than 0. The vector has no lock of its own, so the hook calls must come one at a
  // time.
  std::atomic<int> inHook{0};
  bool overlapped = false;
  BuildProgressHooks hooks{.OnLine = [&](const std::string& line) {
    if (inHook.fetch_add(1) != 0) overlapped = true;
    seen.push_back(line);
    inHook.fetch_sub(1);
  }};
  PrintedLines printed;
  BuildProgressResult r = RunRecipeWithHooks(base::Background(), Run(), &hooks);
  ASSERT_FALSE(r.Err) << r.Err->text();
  EXPECT_EQ(r.LineCount, 4);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_FALSE(overlapped);
  EXPECT_THAT(r.Output, HasSubstr("hello from env\n"));
  EXPECT_THAT(r.Output, HasSubstr(dir.path() + "\n"));
  // pwd is the only build command, so its line at the very end shows both the stage order and that
  // commands run in the project root.
  EXPECT_TRUE(r.Output.ends_with(dir.path() + "\n")) << "build stage after setup";
  EXPECT_GT(r.Duration, base::Duration::zero());
  auto lines = printed.Lines();
  // Commands are numbered from 1 within their own stage, so the build starts again at 1/1.
  EXPECT_EQ(lines.front(), "dim:[dev/android] setup command 1/2");
  EXPECT_THAT(lines, ::testing::Contains("dim:[dev/android] setup command 2/2"));
  EXPECT_THAT(lines, ::testing::Contains("dim:[dev/android] build command 1/1"));
  // Printed output is indented by two blanks; the text in Output is not.
  EXPECT_THAT(lines, ::testing::Contains("dim:  hello from env"));
}

// The recipe is left empty, and null hooks are accepted.
TEST_F(BuildHooksTest, NothingToRunIsASilentSuccess) {
  PrintedLines printed;
  BuildProgressResult r = RunRecipeWithHooks(base::Background(), Run(), nullptr);
  EXPECT_FALSE(r.Err);
  EXPECT_EQ(r.Output, "");
  EXPECT_EQ(r.LineCount, 0);
  EXPECT_THAT(printed.Lines(), IsEmpty());
}

// Both cases print exactly one line before the failing command, so LineCount is 1 in each. The
// project directory is shared between the cases, so each uses its own file name as evidence.
TEST_F(BuildHooksTest, TheFirstFailureEndsTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> setup, build;
    const char* want;
    const char* notRun;  // a file that must not exist afterwards
  };
  const std::vector<Case> cases = {
      {"second build command",
       {"true"},
       {"echo a", "exit 3", "touch later"},
       "build command 2 failed: ",
       "later"},
      {"failed setup skips the build",
       {"echo s", "false", "touch s3"},
       {"touch built"},
       "setup command 2 failed: ",
       "built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recipe.SetupCommands = plain(c.setup);
    recipe.BuildCommands = plain(c.build);
    BuildProgressResult r = RunRecipeWithHooks(base::Background(), Run(), nullptr);
    ASSERT_TRUE(r.Err);
    EXPECT_THAT(r.Err->text(), ::testing::StartsWith(c.want));
    EXPECT_FALSE(dir.Exists(c.notRun));
    EXPECT_EQ(r.LineCount, 1) << "lines before the failure stay";
  }
}

// The typed step stands in the build stage, after a valid setup command. That the setup file is
// missing shows that the steps of both stages are checked before the first command starts.
TEST_F(BuildHooksTest, ATypedStepFailsBeforeAnythingRuns) {
  recipe.SetupCommands = plain({"touch ran"});
  auto typed = base::json::Parse(R"({"ios_signing": {}})");
  ASSERT_TRUE(typed.ok());
  recipe.BuildCommands = {BuildStepItem::Mapping(*typed)};
  BuildProgressResult r = RunRecipeWithHooks(base::Background(), Run(), nullptr);
  ASSERT_TRUE(r.Err);
  EXPECT_THAT(r.Err->text(), HasSubstr("steps run only in Tamso remote builds"));
  EXPECT_FALSE(dir.Exists("ran"));
}

// The first sleep uses 0.6 s of the 1 s limit, so the second starts with about 0.4 s left and is
// cut off there.
TEST_F(BuildHooksTest, OneDeadlineCoversSetupAndBuild) {
  recipe.TimeoutSeconds = 1;
  recipe.SetupCommands = plain({"sleep 0.6", "sleep 120"});
  recipe.BuildCommands = plain({"touch built"});
  auto started = std::chrono::steady_clock::now();
  BuildProgressResult r = RunRecipeWithHooks(base::Background(), Run(), nullptr);
  ASSERT_TRUE(r.Err);
  EXPECT_THAT(r.Err->text(), ::testing::StartsWith("development recipe timed out: "));
  // A timeout is reported against the recipe as a whole, not against the command that was running.
  EXPECT_THAT(r.Err->text(), Not(HasSubstr("setup")));
  // The cause stays in the error chain, so callers can recognise a timeout without reading the
  // text.
  EXPECT_TRUE(base::Is(*r.Err, base::DeadlineExceeded()));
  // Ended by the limit, long before the second setup command would end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_FALSE(dir.Exists("built"));
}

TEST_F(BuildHooksTest, ACancelledCallerNamesTheCommand) {
  const std::string started = dir.Path("started");
  recipe.BuildCommands = plain({"touch '" + started + "'; sleep 120"});
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Waits for the file the command creates, so the cancellation hits a running command and not one
  // yet to start.
  std::thread stopper([cancel = cancel, started] {
    EXPECT_TRUE(harness::WaitForPath(started));
    cancel();
  });
  BuildProgressResult r = RunRecipeWithHooks(ctx, Run(), nullptr);
  // Joined before the assertions, because an ASSERT that returns with the thread still joinable
  // would end the process.
  stopper.join();
  ASSERT_TRUE(r.Err);
  EXPECT_THAT(r.Err->text(), ::testing::StartsWith("build command 1 failed: "));
}

// Two lines are echoed. With the filter on, only the one that looks like a compiler error is kept
// and counted; with it off, both are.
TEST_F(BuildHooksTest, FilteredUnlessUnfiltered) {
  recipe.BuildCommands = plain({"echo plain chatter; echo 'main.swift:3: error: bad'"});
  RecipeRun run = Run();
  run.Unfiltered = false;
  BuildProgressResult r = RunRecipeWithHooks(base::Background(), run, nullptr);
  ASSERT_FALSE(r.Err);
  EXPECT_EQ(r.LineCount, 1);
  EXPECT_THAT(r.Output, Not(HasSubstr("chatter")));
  run.Unfiltered = true;
  r = RunRecipeWithHooks(base::Background(), run, nullptr);
  EXPECT_EQ(r.LineCount, 2);
  EXPECT_THAT(r.Output, HasSubstr("plain chatter\n"));
}

// The command waits for a file the test creates once the fake clock has
// been moved on.
TEST_F(BuildHooksTest, TicksEveryPeriodWithTheRecipesElapsedTimeAndTheCommandsWindow) {
  // Seven lines are two more than the window of recent lines holds, so the first tick also shows
  // that the oldest are dropped.
  recipe.SetupCommands =
      plain({"for i in 1 2 3 4 5 6 7; do echo s$i; done; "
             "while [ ! -f go1 ]; do sleep 0.02; done"});
  recipe.BuildCommands = plain({"echo b1; echo b2; while [ ! -f go2 ]; do sleep 0.02; done"});
  base::FakeClock clock;
  RecipeRun run = Run();
  run.Clock = &clock;
  // Guards both vectors, which the hooks fill while the test thread reads them.
  std::mutex mu;
  struct Tick {
    int64_t count;
    base::Duration elapsed;
    std::vector<std::string> recent;
  };
  std::vector<Tick> ticks;
  std::vector<std::string> lines;
  BuildProgressHooks hooks{
      .OnLine =
          [&](const std::string& line) {
            std::lock_guard<std::mutex> lock(mu);
            lines.push_back(line);
          },
      .OnQuietPeriod =
          [&](int64_t count, base::Duration elapsed, const std::vector<std::string>& recent) {
            std::lock_guard<std::mutex> lock(mu);
            ticks.push_back({count, elapsed, recent});
          }};
  // Calls the condition with the mutex held, so a condition must not lock it again.
  auto waitFor = [&](auto done) {
    return harness::WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(mu);
          return done();
        },
        "the quiet-period ticks");
  };
  BuildProgressResult result;
  std::thread runner([&] { result = RunRecipeWithHooks(base::Background(), run, &hooks); });

  // All seven lines must have arrived before the clock moves, or the first tick could report a
  // smaller count.
  ASSERT_TRUE(waitFor([&] { return lines.size() == 7; }));
  for (int i = 1; i <= 3; ++i) {
    // The ticker has to be asleep before the clock advances; a wait that began afterwards would
    // count from the later time and the tick would not come. Waiting for each tick keeps it at one
    // per step.
    clock.WaitForSleepers(1);
    clock.Advance(std::chrono::seconds(10));
    ASSERT_TRUE(waitFor([&] { return ticks.size() == static_cast<size_t>(i); }));
  }
  clock.WaitForSleepers(1);
  // Moves to 35 s, halfway through a period, and then ends the setup command. A ticker that ran on
  // across commands would next be due at 40 s, not 45 s.
  clock.Advance(std::chrono::seconds(5));
  dir.Write("go1", "");
  ASSERT_TRUE(waitFor([&] { return lines.size() == 9; }));
  clock.WaitForSleepers(1);
  clock.Advance(std::chrono::seconds(10));
  ASSERT_TRUE(waitFor([&] { return ticks.size() == 4; }));
  dir.Write("go2", "");
  runner.join();

  ASSERT_FALSE(result.Err) << result.Err->text();
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks[0].elapsed, std::chrono::seconds(10));
  EXPECT_EQ(ticks[2].elapsed, std::chrono::seconds(30));
  EXPECT_EQ(ticks[0].count, 7);
  EXPECT_THAT(ticks[0].recent, ElementsAre("s3", "s4", "s5", "s6", "s7"));
  // The build command's first tick comes 10 s after it started, 45 s into
  // the recipe, with only its own lines.
  EXPECT_EQ(ticks[3].elapsed, std::chrono::seconds(45));
  // The count runs on over the whole recipe, 7 + 2 = 9, while the window starts afresh with each
  // command.
  EXPECT_EQ(ticks[3].count, 9);
  EXPECT_THAT(ticks[3].recent, ElementsAre("b1", "b2"));
  // Measured on the fake clock: three times 10 s, then 5 s, then 10 s.
  EXPECT_EQ(result.Duration, std::chrono::seconds(45));
}

TEST_F(BuildHooksTest, NoTickWithoutTheProgressHook) {
  recipe.BuildCommands = plain({"echo up; while [ ! -f go ]; do sleep 0.02; done"});
  base::FakeClock clock;
  RecipeRun run = Run();
  run.Clock = &clock;
  std::atomic<int> lines = 0;
  BuildProgressHooks hooks{.OnLine = [&](const std::string&) { ++lines; }};
  std::thread runner([&] {
    BuildProgressResult r = RunRecipeWithHooks(base::Background(), run, &hooks);
    EXPECT_FALSE(r.Err);
  });
  // The command's first line comes after a ticker would have started.
  EXPECT_TRUE(harness::WaitFor([&] { return lines > 0; }, "the command's first line"));
  // The fake clock is never advanced here; that nobody sleeps on it is the proof that no ticker
  // was started.
  EXPECT_EQ(clock.Sleepers(), 0);
  dir.Write("go", "");
  runner.join();
}

}  // namespace
}  // namespace tamso::devloop
