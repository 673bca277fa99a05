/*
 * Runs a recipe's setup commands and then its build commands, one at a time, and stops at the
 * first failure. Each output line passes through deliverLine into the shared RunState and on to
 * the OnLine hook and the progress sink. When quiet-period reports are wanted, each command gets a
 * ticker thread that reads the same state and is joined before the next command starts.
 */
#include "devloop/build_hooks.h"

#include <fmt/format.h>

#include <deque>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "build/runner.h"
#include "config/build_steps.h"
#include "config/normalize.h"
#include "progress/sink.h"

namespace tamso::devloop {

namespace {

// The shared state of one run: the output (under outputMu) and the lock
// that serialises the hooks. The two locks are never held together.
struct RunState {
  std::mutex outputMu;
  std::string output;
  int64_t lineCount = 0;
  // Holds the latest lines of the current command only, while output and lineCount grow over the
  // whole run.
  std::deque<std::string> window;

  std::mutex hookMu;
  const BuildProgressHooks* hooks = nullptr;
  base::Clock* clock = nullptr;
  base::SteadyTime started;
  progress::Sink* out = nullptr;
};

void deliverLine(RunState& st, std::string_view raw) {
  std::string line(raw);
  {
    std::lock_guard<std::mutex> lock(st.outputMu);
    st.output += line;
    st.output += '\n';
    ++st.lineCount;
    st.window.push_back(line);
    while (st.window.size() > kRecentLineWindow)
      st.window.pop_front();
  }
  if (st.hooks && st.hooks->OnLine) {
    std::lock_guard<std::mutex> lock(st.hookMu);
    st.hooks->OnLine(line);
  }
  st.out->Detail(fmt::format("  {}", line));
}

// Calls OnQuietPeriod every interval until tickCtx ends.
void runTicks(RunState& st, const base::Context& tickCtx, base::Duration interval) {
  // A tick comes after each interval whether or not lines arrived; the hook can compare counts to
  // see progress. The sleep fails once tickCtx ends, and that ends the loop.
  while (st.clock->Sleep(tickCtx, interval).ok()) {
    int64_t count = 0;
    std::vector<std::string> recent;
    {
      std::lock_guard<std::mutex> lock(st.outputMu);
      count = st.lineCount;
      recent.assign(st.window.begin(), st.window.end());
    }
    std::lock_guard<std::mutex> lock(st.hookMu);
    st.hooks->OnQuietPeriod(count, st.clock->Steady() - st.started, recent);
  }
}

}  // namespace

BuildProgressResult RunRecipeWithHooks(const base::Context& ctx, const RecipeRun& run,
                                       const BuildProgressHooks* hooks) {
  RunState st;
  st.hooks = hooks;
  st.clock = run.Clock ? run.Clock : &base::RealClock();
  st.out = &progress::Or(run.Out);
  st.started = st.clock->Steady();
  BuildProgressResult result;
  auto finish = [&](std::optional<base::Error> err) {
    result.Duration = st.clock->Steady() - st.started;
    std::lock_guard<std::mutex> lock(st.outputMu);
    result.Output = st.output;
    result.LineCount = st.lineCount;
    result.Err = std::move(err);
    return result;
  };
  static const config::EffectiveBuildRecipe kNoRecipe;
  const config::EffectiveBuildRecipe& recipe = run.Recipe ? *run.Recipe : kNoRecipe;

  base::Context recipeCtx = ctx;
  base::CancelFunc releaseDeadline = [] {};
  // One deadline covers setup and build together: with 600 seconds, a setup that takes 200 leaves
  // 400 for the build.
  if (recipe.TimeoutSeconds) {
    std::tie(recipeCtx, releaseDeadline) =
        base::WithTimeout(ctx, std::chrono::seconds(*recipe.TimeoutSeconds));
  }
  struct Release {
    base::CancelFunc& f;
    ~Release() { f(); }
  } release{releaseDeadline};

  build::Runner runner(run.ProjectRoot);
  runner.Interactive = false;
  runner.FilterOutput = !run.Unfiltered;

  // Both lists are converted before anything runs, so an invalid build command fails the run
  // before setup has changed anything.
  auto setup = config::CommandStrings(recipe.SetupCommands);
  if (!setup.ok()) return finish(setup.error());
  auto buildCommands = config::CommandStrings(recipe.BuildCommands);
  if (!buildCommands.ok()) return finish(buildCommands.error());

  // runTicks calls the hook without checking it, so this condition must hold before a ticker is
  // started.
  const bool ticking =
      hooks && hooks->OnQuietPeriod && run.QuietPeriodInterval > base::Duration::zero();
  build::RunOptions options;
  options.Environment = recipe.Env;
  if (hooks) {
    options.OnStart = hooks->OnCommandStarted;
    options.OnEnd = hooks->OnCommandEnded;
  }

  auto runStage = [&](std::string_view stage,
                      const std::vector<std::string>& commands) -> std::optional<base::Error> {
    for (size_t i = 0; i < commands.size(); ++i) {
      st.out->Detail(fmt::format("[{}/{}] {} command {}/{}", run.Profile, run.Platform, stage,
                                 i + 1, commands.size()));
      {
        std::lock_guard<std::mutex> lock(st.outputMu);
        st.window.clear();
      }
      auto tickScope = base::WithCancel(recipeCtx);
      const base::Context tickCtx = tickScope.first;
      const auto& endTicks = tickScope.second;
      std::thread ticker;
      if (ticking)
        ticker = std::thread([&, tickCtx] { runTicks(st, tickCtx, run.QuietPeriodInterval); });
      base::Status ran = runner.RunContext(recipeCtx, commands[i], options,
                                           [&](std::string_view line) { deliverLine(st, line); });
      // The ticks must end before the join, or the join would wait on a loop that never stops. The
      // join comes before any return because the thread uses locals by reference, and destroying a
      // joinable thread ends the program.
      endTicks();
      if (ticker.joinable()) ticker.join();
      if (ran.ok()) continue;
      std::optional<base::Error> ctxErr = recipeCtx.Err();
      // An expired deadline is reported as a timeout in place of the runner's error. A plain
      // cancellation keeps the usual form, such as "build command 2 failed".
      if (ctxErr && base::Is(*ctxErr, base::DeadlineExceeded())) {
        return base::Error::Wrap("development recipe timed out", *ctxErr);
      }
      return base::Error::Wrap(fmt::format("{} command {} failed", stage, i + 1), ran.error());
    }
    return std::nullopt;
  };

  // A failed setup means no build command starts. An empty list passes as success.
  if (auto err = runStage("setup", *setup)) return finish(std::move(err));
  return finish(runStage("build", *buildCommands));
}

}  // namespace tamso::devloop
