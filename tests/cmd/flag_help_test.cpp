// The help line of every flag in the command tree states its default at most
// once: a usage that already says it gets no "(default ...)" appended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/flag_usage.h"
#include "cmd/kit/cmd.h"
#include "cmd/program.h"
#include "support/text_search.h"

namespace tamso::cmd {
namespace {

void collectDoubledDefaults(cli::Command& cmd, std::vector<std::string>& doubled,
                            size_t& flags_seen) {
  for (cli::Flag* f : cmd.AllFlags()) {
    ++flags_seen;
    const std::string line = cli::FlagUsages({f});
    if (harness::CountOccurrences(line, "(default") > 1)
      doubled.push_back(cmd.CommandPath() + ": " + line);
  }
  for (cli::Command* child : cmd.Commands())
    collectDoubledDefaults(*child, doubled, flags_seen);
}

TEST(FlagHelp, NoFlagStatesItsDefaultTwice) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  std::vector<std::string> doubled;
  size_t flags_seen = 0;
  collectDoubledDefaults(*root, doubled, flags_seen);
  ASSERT_GT(flags_seen, 100u) << "the walk did not reach the command tree";
  EXPECT_EQ(doubled, std::vector<std::string>{});
}

// The two flags whose usage already names a true default: each shows it once,
// in its own words.
TEST(FlagHelp, UsagesThatNameTheDefaultKeepTheirOwnWords) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  struct Case {
    std::vector<std::string> path;
    std::string flag;
    std::string usage;
  };
  const Case cases[] = {
      {{"build"},
       "remote",
       "Run on Tamso cloud build runners (default; --remote=false selects local execution)\n"},
      {{"device", "logs"}, "follow", "Continuously poll (default: true)\n"},
  };
  for (const Case& c : cases) {
    cli::Command* cmd = root.get();
    for (const std::string& name : c.path) {
      cmd = cmd->FindChild(name);
      ASSERT_NE(cmd, nullptr) << name;
    }
    cli::Flag* f = cmd->LookupFlag(c.flag);
    ASSERT_NE(f, nullptr) << c.flag;
    const std::string line = cli::FlagUsages({f});
    EXPECT_TRUE(line.ends_with(c.usage)) << line;
  }
}

}  // namespace
}  // namespace tamso::cmd
