// The tree of the `explore` commands: its subcommands in order, the flags of
// `explore run` with their defaults, and which flag values telemetry may keep.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/kit/commands.h"

namespace tamso::cmd {
namespace {

TEST(ExploreCommands, TreeFlagsAndTelemetrySafeValues) {
  std::unique_ptr<cli::Command> explore = newExploreCmd();
  std::vector<std::string> names;
  for (const cli::Command* child : explore->Commands())
    names.push_back(child->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"run", "status", "cancel"}));
  cli::Command* run = explore->FindChild("run");
  ASSERT_NE(run, nullptr);

  struct Want {
    std::string def;
    bool safe;
  };
  // Only enumerated, numeric, duration and switch values are kept: never
  // the free texts, the build or launch variable names, or inline values.
  const std::map<std::string, Want> want = {
      {"build-id", {"", false}},
      {"platform", {"", true}},
      {"explorers", {"3", true}},
      {"strategy", {"balanced", true}},
      {"instructions", {"", false}},
      {"auth-instructions", {"", false}},
      {"launch-var", {"[]", false}},
      {"launch-env", {"[]", false}},
      {"no-inherited-launch-vars", {"false", true}},
      {"device-model", {"", false}},
      {"os-version", {"", false}},
      {"max-duration", {"30m0s", true}},
      {"idle-timeout", {"15m0s", true}},
      {"timeout", {"45m0s", true}},
      {"no-wait", {"false", true}},
      {"open", {"false", true}},
  };
  std::map<std::string, Want> got;
  for (const cli::Flag* flag : run->LocalFlags()) {
    if (flag->name() == "help") continue;
    EXPECT_EQ(flag->shorthand(), "") << flag->name();
    got[flag->name()] = {flag->def_value(),
                         flag->annotations().count("tamso.analytics.safe_value") > 0};
  }
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, w] : want) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(got.count(name));
    if (name.rfind("launch-", 0) != 0) EXPECT_EQ(got[name].def, w.def);
    EXPECT_EQ(got[name].safe, w.safe);
  }
}

}  // namespace
}  // namespace tamso::cmd
