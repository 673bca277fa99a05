// The tree a command line gets: the branch it reaches, or the whole tree,
// and the same answers from either.
#include "cmd/root_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/program.h"

namespace tamso::cmd {
namespace {

// The names keep the order of the tree, so the comparisons below also check that order.
std::vector<std::string> childNames(const cli::Command& root) {
  std::vector<std::string> names;
  for (const cli::Command* c : root.Commands())
    names.push_back(c->Name());
  return names;
}

// topLevelNames() is a list apart from the built tree. The two must agree in names, aliases and
// order, so a command added to only one of them fails here.
TEST(RootTree, TopLevelNamesAreTheBuildersNames) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  std::vector<std::pair<std::string, std::string>> built;
  for (const cli::Command* c : root->Commands()) {
    const std::vector<std::string>& aliases = c->spec().aliases;
    // A listed entry has room for one alias; a second one on a command would go unnoticed in the
    // comparison.
    ASSERT_LE(aliases.size(), 1u) << c->Name();
    built.emplace_back(c->Name(), aliases.empty() ? "" : aliases[0]);
  }
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& [name, alias] : topLevelNames())
    listed.emplace_back(name, alias);
  EXPECT_EQ(listed, built);
}

TEST(RootTree, ALineWithinOneCommandGetsItsBranchAndUpgrade) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> children;
  };
  // Global flags are passed over together with their values, so -C /tmp/x --debug device start
  // reaches device. Children keep the order of the whole tree, which puts upgrade before device.
  // update is an alias of upgrade, so that branch has one child. For __complete, the words after
  // it are read like a normal line.
  for (const Case& c : std::vector<Case>{
           {{"version"}, {"version", "upgrade"}},
           {{"test", "run", "login", "--json"}, {"test", "upgrade"}},
           {{"-C", "/tmp/x", "--debug", "device", "start"}, {"upgrade", "device"}},
           {{"--chdir=/tmp/x", "config", "show"}, {"config", "upgrade"}},
           {{"update"}, {"upgrade"}},
           {{"upgrade", "--help"}, {"upgrade"}},
           {{"__complete", "test", "r"}, {"test", "upgrade"}},
           {{"__completeNoDesc", "device", "start", ""}, {"upgrade", "device"}},
           {{"__complete", "-q", "dev", ""}, {"upgrade", "dev"}},
       }) {
    std::unique_ptr<cli::Command> root = newRootCmdFor(c.args);
    EXPECT_EQ(childNames(*root), c.children) << ::testing::PrintToString(c.args);
  }
}

TEST(RootTree, LinesOnTheTopLevelGetTheWholeTree) {
  // The temporary tree is destroyed at the end of this statement; the names are copies and outlive
  // it.
  const std::vector<std::string> whole = childNames(*newRootCmd());
  // None of these lines settles on one command. In __complete te the last word is still being
  // typed and could become several names, whereas __complete test r above already has its command.
  // __complete is recognised only as the first word, so a flag before it also leads to the whole
  // tree.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"--help"},
           {"-q"},
           {"help", "test"},
           {"tset"},
           {"open", "test", "x"},
           {"-C", "test"},  // the flag's value, not a command
           {"--", "test"},
           {"completion", "bash"},
           {"__complete", ""},
           {"__complete", "te"},
           {"__complete", "--debug", "te"},
           {"__complete", "help", "te"},
           {"--debug", "__complete", "test", "r"},
       }) {
    std::unique_ptr<cli::Command> root = newRootCmdFor(args);
    EXPECT_EQ(childNames(*root), whole) << ::testing::PrintToString(args);
  }
}

// What one execution printed and returned.
struct Answer {
  std::string out;
  std::string err;
  std::string command;
  std::string error;

  // The defaulted comparison takes in each field, so one added later is compared without further
  // work.
  bool operator==(const Answer&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Answer.
void PrintTo(const Answer& a, std::ostream* os) {
  *os << "command " << a.command << "\nerror " << a.error << "\nout:\n"
      << a.out << "\nerr:\n"
      << a.err;
}

// Runs one line on a given tree and collects what can be compared. The hooks for analytics and the
// version check are emptied so that the answer depends on the tree and the arguments alone.
Answer execute(cli::Command& root, const std::vector<std::string>& args) {
  Services s = defaultServices();
  s.hooks.installAnalytics = [](cli::Command&) {};
  s.hooks.shouldSkipVersionCheck = [](const cli::Command&) { return true; };
  s.hooks.startVersionCheck = [](const std::string&) {};
  s.hooks.printVersionWarning = [](cli::Command*) {};
  // Aborting makes an unexpected exit visible; a stub that returned would let the command carry on
  // past the point where it should have ended.
  s.hooks.exitProcess = [](int) { std::abort(); };
  std::ostringstream out, err;
  // The tree keeps pointers to these local streams, so it must not print again after this function
  // returns. The test below runs each tree once.
  root.SetOut(&out);
  root.SetErr(&err);
  cli::ExecuteResult r =
      root.Execute(args, withServices(base::Background(), std::make_shared<Services>(s)));
  // The path is copied into a string here because the command belongs to the tree. A null command
  // gives an empty path.
  return {out.str(), err.str(), r.command != nullptr ? r.command->CommandPath() : "",
          r.status.ok() ? "" : r.status.error().text()};
}

TEST(RootTree, TheBranchAnswersAsTheWholeTree) {
  // The lines cover help, misspelled subcommands, an unknown flag and completion, where the text
  // could depend on which other commands exist.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"test", "--help"},
           {"test", "run", "--help"},
           {"-q", "device", "start", "--help"},
           {"config", "show", "-h"},
           {"update", "--help"},
           {"version", "--help"},
           {"test", "rnu", "login"},
           {"config", "shwo"},
           {"version", "--no-such-flag"},
           {"__complete", "test", "r"},
           {"__complete", "test", ""},
           {"__complete", "test", "run", "--"},
           {"__complete", "device", "start", "--pl"},
           {"__completeNoDesc", "workflow", ""},
           {"__complete", "-C", "/tmp", "config", ""},
       }) {
    std::unique_ptr<cli::Command> whole = newRootCmd();
    std::unique_ptr<cli::Command> branch = newRootCmdFor(args);
    // The branch must really be smaller, or the test would compare the whole tree with itself.
    ASSERT_LT(branch->Commands().size(), whole->Commands().size())
        << ::testing::PrintToString(args);
    Answer from_whole = execute(*whole, args);
    // Two empty answers would be equal too, so the whole tree has to print or report something
    // first.
    EXPECT_FALSE(from_whole.out.empty() && from_whole.error.empty())
        << ::testing::PrintToString(args);
    EXPECT_EQ(execute(*branch, args), from_whole) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace tamso::cmd
