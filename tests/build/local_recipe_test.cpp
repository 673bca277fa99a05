// The local recipe: its setup then build commands in the project's
// directory, the lines it shows, the stage of a failure and the timeout.
#include "build/local_recipe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "config/build_steps.h"
#include "config/normalize.h"
#include "support/recording_sink.h"
#include "support/temp_dirs.h"

namespace tamso::build {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Wraps plain command strings as the step items a recipe holds, in the same order.
std::vector<config::BuildStepItem> Steps(const std::vector<std::string>& commands) {
  std::vector<config::BuildStepItem> out;
  for (const std::string& c : commands)
    out.push_back(config::BuildStepItem::Plain(c));
  return out;
}

TEST(LocalRecipe, RunsSetupThenBuildAndShowsTheirLines) {
  struct Case {
    std::string name;
    std::vector<std::string> setup;
    std::vector<std::string> builds;
    bool quiet;
    std::optional<int64_t> timeout;
    std::string error;  // empty: success
    std::string stage;
    std::vector<std::string> lines;  // all lines when not quiet; empty: unchecked
  };
  // The stage is "build" after a success too, since it names the last stage reached. Commands are
  // counted from 1 within their own list. The first case ends with its "2/2" header because the
  // output of that command goes to a file. In the timeout case the limit is 1 second against a
  // sleep of 30, and the message names the build commands as a whole, not one of them.
  const std::vector<Case> cases = {
      {"both lists in order, unfiltered",
       {"echo one"},
       {"echo two", "echo three > built.txt"},
       false,
       std::nullopt,
       "",
       "build",
       {"detail: setup command 1/1", "detail:   one", "detail: build command 1/2", "detail:   two",
        "detail: build command 2/2"}},
      {"quiet shows nothing", {"echo one"}, {"echo two"}, true, std::nullopt, "", "build", {}},
      {"a failed setup stops before the build",
       {"exit 3"},
       {"echo never"},
       true,
       std::nullopt,
       "setup command 1 failed",
       "setup",
       {}},
      {"the second build command fails",
       {},
       {"true", "exit 4"},
       true,
       std::nullopt,
       "build command 2 failed",
       "build",
       {}},
      {"the recipe's timeout", {}, {"sleep 30"}, true, 1, "build commands timed out", "build", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    config::EffectiveBuildRecipe recipe;
    // The recipe is passed by pointer below, so it has to live until the call returns; so do the
    // sink and the progress.
    recipe.SetupCommands = Steps(c.setup);
    recipe.BuildCommands = Steps(c.builds);
    recipe.TimeoutSeconds = c.timeout;
    harness::RecordingSink sink;
    buildProgress progress;
    base::Status got = executeLocalRecipe(
        base::Background(),
        {.projectRoot = dir.path(), .recipe = &recipe, .quiet = c.quiet, .debug = true}, sink,
        &progress);
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << got.error().text();
    } else {
      ASSERT_FALSE(got.ok());
      // Only a part of the text is compared, which leaves room for details around it, such as the
      // cause of the failure.
      EXPECT_THAT(got.error().text(), HasSubstr(c.error));
    }
    // Checked for every case, as the error text alone doesn't prove which stage was recorded. For
    // the failed setup, "setup" shows that the run never moved on to the build; "never" couldn't
    // show up in the quiet sink anyway.
    EXPECT_EQ(progress.failureStage, c.stage);
    // Quiet holds for failures as well: the error is returned, but no line reaches the sink.
    if (c.quiet) {
      EXPECT_TRUE(sink.lines().empty());
    } else {
      EXPECT_THAT(sink.lines(), ElementsAreArray(c.lines));
    }
  }
}

TEST(LocalRecipe, CommandsRunInTheProjectDirectory) {
  harness::TempDir dir;
  config::EffectiveBuildRecipe recipe;
  // The relative path is the point of the test: the file can turn up under the project root only
  // if the shell was started there.
  recipe.BuildCommands = Steps({"echo made > artifact.txt"});
  harness::RecordingSink sink;
  // The progress pointer is optional; null means that the caller doesn't want the stage.
  ASSERT_TRUE(executeLocalRecipe(base::Background(),
                                 {.projectRoot = dir.path(), .recipe = &recipe, .quiet = true},
                                 sink, nullptr)
                  .ok());
  EXPECT_TRUE(std::filesystem::exists(dir.Path("artifact.txt")));
}

}  // namespace
}  // namespace tamso::build
