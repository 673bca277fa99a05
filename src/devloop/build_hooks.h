// The local dev build: a recipe's setup and build commands run one after the
// other under one deadline, every command and output line echoed dim, each
// line handed to an optional hook and a progress tick called periodically
// while a command runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tamso::base {
class Clock;
}
namespace tamso::config {
struct EffectiveBuildRecipe;
}

namespace tamso::progress {
class Sink;
}

namespace tamso::devloop {

// Both hooks may be absent. They are never called at the same time, and
// never after RunRecipeWithHooks has returned.
struct BuildProgressHooks {
  // One delivered output line (called on the runner's reading thread).
  std::function<void(const std::string& line)> OnLine;
  // A progress tick: lines delivered so far, time since the recipe started,
  // and the newest lines (at most 5) of the running command.
  std::function<void(int64_t lineCount, base::Duration elapsed,
                     const std::vector<std::string>& recent)>
      OnQuietPeriod;
  // A command of the recipe runs in the process group pgid, and has ended.
  std::function<void(int pgid)> OnCommandStarted;
  std::function<void()> OnCommandEnded;
};

struct BuildProgressResult {
  base::Duration Duration{0};
  // Every delivered line followed by a line feed, all commands together.
  std::string Output;
  int64_t LineCount = 0;
  std::optional<base::Error> Err;
};

// One run of a recipe.
struct RecipeRun {
  std::string ProjectRoot;  // the work directory of every command
  std::string Profile;      // for the announcement lines
  std::string Platform;
  const config::EffectiveBuildRecipe* Recipe = nullptr;
  // Every line delivered unfiltered (debug mode).
  bool Unfiltered = false;
  // Period of the progress tick; no tick when not positive.
  base::Duration QuietPeriodInterval = std::chrono::seconds(10);
  // The clock of the tick and of the elapsed times; the real one when null.
  base::Clock* Clock = nullptr;
  // Where the announcement and output lines are echoed; nowhere when null.
  progress::Sink* Out = nullptr;
};

// Number of newest lines of a command passed to OnQuietPeriod.
inline constexpr size_t kRecentLineWindow = 5;

// Runs the setup commands and, when they all succeeded, the build commands,
// stopping at the first failure. Secrets are the caller's to check first.
BuildProgressResult RunRecipeWithHooks(const base::Context& ctx, const RecipeRun& run,
                                       const BuildProgressHooks* hooks);

}  // namespace tamso::devloop
