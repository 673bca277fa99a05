// Commands this version does not have yet, and words that name no command,
// through the real binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/run_tamso.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A command still to come, spelled as the help, the hints or the recovery
// lines teach it, and the command path its error names.
struct Spelling {
  std::vector<std::string> args;
  std::string path;
};

void PrintTo(const Spelling& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.args);
}

class TaughtSpelling : public ::testing::TestWithParam<Spelling> {};

// Each spelling parses and answers as not available; its help works. One case
// a test, so that a loaded machine runs them side by side.
TEST_P(TaughtSpelling, FailsAsNotAvailableAndHasHelp) {
  const Spelling& c = GetParam();

  std::string spelled = ::testing::PrintToString(c.args);
  RunResult r = RunTamso({.args = c.args});
  EXPECT_EQ(r.exit_code, 1) << spelled << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: " + c.path + " is not available in this version\n"))
      << spelled;
  std::vector<std::string> help = c.args;
  help.push_back("--help");
  RunResult h = RunTamso({.args = help});
  EXPECT_EQ(h.exit_code, 0) << spelled << h.Describe();
  EXPECT_THAT(h.out, HasSubstr("Usage:\n  " + c.path)) << spelled;
}

// Every command of the tree is built; a command still to come is listed here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TaughtSpelling);

// Words of an example line; a quoted part is one word, a <placeholder> or
// [placeholder] becomes a plain value.
std::vector<std::string> ExampleWords(std::string_view line) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false, any = false;
  for (char ch : line) {
    if (ch == '"') {
      quoted = !quoted;
      any = true;
    } else if (ch == ' ' && !quoted) {
      if (any) out.push_back(word);
      word.clear();
      any = false;
    } else {
      word += ch;
      any = true;
    }
  }
  if (any) out.push_back(word);
  for (std::string& w : out) {
    if (w.size() > 2 && (w.front() == '<' || w.front() == '[')) w = "x";
  }
  return out;
}

class HelpPageExamples : public ::testing::TestWithParam<std::vector<std::string>> {};

// The example lines of the help page of a command still to come name commands
// and flags that exist. One page a test, so that they run side by side.
TEST_P(HelpPageExamples, NameCommandsAndFlagsThatExist) {
  const std::vector<std::string>& page = GetParam();
  int examples = 0;
  std::vector<std::string> args = page;
  args.push_back("--help");
  RunResult h = RunTamso({.args = args});
  ASSERT_EQ(h.exit_code, 0) << h.Describe();
  std::istringstream lines(h.out);
  for (std::string line; std::getline(lines, line);) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, 6, "tamso ") != 0) continue;
    line = line.substr(start + 6);
    // Comments, pipes, redirections and a changed directory are the shell's.
    if (size_t hash = line.find(" #"); hash != std::string::npos) line.resize(hash);
    // (A ">" that ends a "<placeholder>" is no redirection.)
    if (size_t cut = line.find('|'); cut != std::string::npos) line.resize(cut);
    if (size_t cut = line.find(" >"); cut != std::string::npos) line.resize(cut);
    // Usage lines are patterns, not examples.
    if (line.starts_with("-C ") || line.ends_with("[flags]") || line.ends_with("[command]")) {
      continue;
    }
    std::vector<std::string> example = ExampleWords(line);
    ++examples;
    RunResult r = RunTamso({.args = example});
    EXPECT_EQ(r.exit_code, 1) << line << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(" is not available in this version\n")) << line;
  }
  EXPECT_GT(examples, 0);
}

// No command still to come has example lines now; a new one is listed here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HelpPageExamples);

TEST(CommandLookup, AGroupWithoutAWordPrintsItsHelp) {
  for (const char* group : {"app", "mcp", "skill", "test", "config"}) {
    RunResult r = RunTamso({.args = {group}});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr(std::string("tamso ") + group)) << group;
    EXPECT_THAT(r.err, Not(HasSubstr("Error:"))) << group;
  }
}

// The root's long description heads each way of asking for the root's help.
TEST(CommandLookup, TheRootHelpOpensWithTheLongDescription) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}, {"-q", "--help"}}) {
    RunResult r = RunTamso({.args = args});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, ::testing::StartsWith("Mobile App Testing on Cloud Devices. Catch bugs "
                                             "before your users do.\n\nQuick Start:\n"))
        << args[0];
    EXPECT_THAT(r.out, HasSubstr("\nUsage:\n  tamso [flags]\n  tamso [command]\n")) << args[0];
  }
  RunResult version = RunTamso({.args = {"version", "--help"}});
  EXPECT_EQ(version.exit_code, 0) << version.Describe();
  EXPECT_THAT(version.out, Not(HasSubstr("Quick Start:")));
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
