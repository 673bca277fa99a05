// Commands this version does not have yet, and words that name no command,
// through the real binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_tamso.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(CommandLookup, CommandsNotBuiltYetFail) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
  };
  for (const Case& c : std::vector<Case>{
           {{"init"}, "tamso init"},
           {{"schema"}, "tamso schema"},
           {{"mcp", "serve"}, "tamso mcp serve"},
           {{"mcp", "serve", "--profile", "dev"}, "tamso mcp serve"},
       }) {
    RunResult r = RunTamso({.args = c.args});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.path + " is not available in this version\n"))
        << c.path;
  }
}

TEST(CommandLookup, AGroupWithoutAWordPrintsItsHelp) {
  for (const char* group : {"app", "mcp", "skill", "test", "config"}) {
    RunResult r = RunTamso({.args = {group}});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr(std::string("tamso ") + group)) << group;
    EXPECT_THAT(r.err, Not(HasSubstr("Error:"))) << group;
  }
}

TEST(CommandLookup, AnUnknownWordInAGroupFailsLikeTheTopLevel) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"test", "rnu", "login"},
            "Error: unknown command \"rnu\" for \"tamso test\"\n\nDid you mean this?\n\trun\n"},
           {{"mcp", "srve"},
            "Error: unknown command \"srve\" for \"tamso mcp\"\n\nDid you mean this?\n\tserve\n"},
           {{"config", "shwo"}, "Error: unknown command \"shwo\" for \"tamso config\""},
           {{"app", "lst"}, "Error: unknown command \"lst\" for \"tamso app\""},
           {{"nosuch"}, "Error: unknown command \"nosuch\" for \"tamso\""},
       }) {
    RunResult r = RunTamso({.args = c.args});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

}  // namespace
}  // namespace tamso::harness
