// Flags read by name must name a flag that the command tree declares: a
// misspelt name reads as an absent flag (false, empty) without any error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/kit/cmd.h"
#include "cmd/program.h"
#include "support/tree_paths.h"

namespace tamso::cmd {
namespace {

// Checks flag names that are written as plain strings against the command tree that newRootCmd
// builds. One test scans the text of src/cmd for by-name reads and looks each name up in the set
// gathered from the whole tree; another looks up the names in flag groups on the command that owns
// the group. The remaining tests parse real arguments and read them back through rootFlags, from
// the root and from a subcommand.
void collectFlags(const cli::Command& cmd, std::set<std::string>& names) {
  for (const cli::Flag* f : cmd.Flags().All())
    names.insert(f->name());
  // Persistent flags sit in a list of their own, so both lists are read. The set keeps a name once
  // however many commands declare it.
  for (const cli::Flag* f : cmd.PersistentFlags().All())
    names.insert(f->name());
  for (const cli::Command* child : cmd.Commands())
    collectFlags(*child, names);
}

// Looks a name up on the group's own command, not in the union of the tree, so a misspelt name is
// reported with the path of the command that has the group.
void collectGroupMisses(const cli::Command& cmd, std::vector<std::string>& misses) {
  for (const cli::FlagGroup& group : cmd.FlagGroups()) {
    for (const std::string& name : group.names) {
      if (cmd.LookupFlag(name) == nullptr) misses.push_back(cmd.CommandPath() + ": --" + name);
    }
  }
  for (const cli::Command* child : cmd.Commands())
    collectGroupMisses(*child, misses);
}

// One read found in the sources: the file relative to src/cmd with its line, such as "a/b.cpp:12",
// and the flag name.
struct Read {
  std::string where;
  std::string name;
};

// The names that src/cmd reads through the by-name accessors.
std::vector<Read> readsByName() {
  // Group 1 holds the second argument of boolFlag or stringFlag, group 2 the first argument of a
  // method call. The name must be a string literal, and the helpers' first argument may hold no
  // comma or parenthesis.
  static const std::regex kRead(
      R"re((?:boolFlag|stringFlag)\([^,()]*,\s*"([^"]+)"|\.(?:GetBool|GetString|GetInt|GetFloat64|GetDuration|GetStringArray|GetStringSlice|Changed|LookupFlag)\("([^"]+)")re");
  std::vector<Read> reads;
  const std::filesystem::path dir = std::filesystem::path(harness::SourceDir()) / "src" / "cmd";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    // Matching goes line by line, so a read is found when the call and its quoted name share a
    // line.
    for (int n = 1; std::getline(in, line); ++n) {
      // A cheap test before the slow regex. An accessor added to kRead must also pass here;
      // "Flag(" already covers LookupFlag.
      if (line.find("Flag(") == std::string::npos && line.find(".Get") == std::string::npos &&
          line.find(".Changed(") == std::string::npos) {
        continue;
      }
      for (std::sregex_iterator it(line.begin(), line.end(), kRead), end; it != end; ++it) {
        const std::string name = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
        reads.push_back(
            {entry.path().lexically_relative(dir).string() + ":" + std::to_string(n), name});
      }
    }
  }
  return reads;
}

TEST(FlagReads, EveryNameReadIsAFlagOfTheTree) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  std::set<std::string> declared;
  collectFlags(*root, declared);
  // Proves that the walk gathered flags before their absence is held against a read.
  ASSERT_TRUE(declared.count("json") && declared.count("dev"));

  const std::vector<Read> reads = readsByName();
  // Without this, a scan that found nothing would pass with no misses.
  ASSERT_FALSE(reads.empty()) << "no by-name reads found under " << harness::SourceDir();
  std::ostringstream misses;
  for (const Read& r : reads) {
    if (!declared.count(r.name)) misses << r.where << ": --" << r.name << "\n";
  }
  EXPECT_EQ(misses.str(), "") << "flags read by name that no command declares";
}

TEST(FlagReads, FlagGroupsNameTheirCommandsFlags) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  std::vector<std::string> misses;
  collectGroupMisses(*root, misses);
  EXPECT_EQ(misses, std::vector<std::string>{});
}

TEST(FlagReads, RootFlagsAreReadFromTheTree) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  ASSERT_TRUE(root->ParseFlags({"--json", "-C", "/tmp/x", "--dev"}).ok());
  RootFlags flags = rootFlags(*root);
  EXPECT_TRUE(flags.json);
  EXPECT_TRUE(flags.dev);
  EXPECT_FALSE(flags.debug);
  EXPECT_FALSE(flags.quiet);
  EXPECT_EQ(flags.chdir, "/tmp/x");
}

// Two trees in one process, as a server that runs many commands builds them:
// what one command line sets stays in its own tree.
TEST(FlagReads, EachTreeKeepsItsOwnRootFlags) {
  std::unique_ptr<cli::Command> first = newRootCmd();
  std::unique_ptr<cli::Command> second = newRootCmd();
  cli::Command* first_version = first->FindChild("version");
  cli::Command* second_version = second->FindChild("version");
  ASSERT_NE(first_version, nullptr);
  ASSERT_NE(second_version, nullptr);

  ASSERT_TRUE(first_version->ParseFlags({"--json", "-C", "/tmp/first"}).ok());
  EXPECT_TRUE(rootFlags(*first_version).json);
  EXPECT_EQ(rootFlags(*first_version).chdir, "/tmp/first");
  EXPECT_FALSE(rootFlags(*second_version).json);
  EXPECT_EQ(rootFlags(*second_version).chdir, "");

  // Parsed after the first tree was read, so that reading the first again below shows whether this
  // line leaked into it.
  ASSERT_TRUE(second_version->ParseFlags({"--quiet", "--dev"}).ok());
  RootFlags in_second = rootFlags(*second_version);
  EXPECT_TRUE(in_second.quiet);
  EXPECT_TRUE(in_second.dev);
  EXPECT_FALSE(in_second.json);
  RootFlags in_first = rootFlags(*first_version);
  EXPECT_TRUE(in_first.json);
  EXPECT_FALSE(in_first.quiet);
  EXPECT_FALSE(in_first.dev);
  EXPECT_EQ(in_first.chdir, "/tmp/first");
}

}  // namespace
}  // namespace tamso::cmd
