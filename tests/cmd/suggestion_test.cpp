/*
 * Checks how a command line with an unknown first word is turned into a suggested one, and pins
 * the command tree the suggestions are drawn from. The suggestion cases build a fresh root, pass
 * the word together with the whole argument list, and compare the complete suggested line. The
 * other cases cover the word cut out of an error text, the order and aliases of the top-level
 * commands, and the one value that marks a telemetry sender.
 */
#include <gtest/gtest.h>

#include "cmd/kit/cmd.h"
#include "cmd/program.h"

namespace tamso::cmd {
namespace {

std::string suggest(std::string_view word, std::vector<std::string> args) {
  auto root = newRootCmd();
  return suggestCorrectCommand(word, args, *root).value_or("<none>");
}

TEST(SuggestCorrectCommand, Rules) {
  EXPECT_EQ(suggest("open", {"open", "test", "login-flow", "--json"}),
            "tamso test open login-flow --json");
  // Shop is read as the value of --name, so app is found as the owner and the flag keeps its value
  // behind the moved command.
  EXPECT_EQ(suggest("create", {"create", "--name", "Shop", "app"}), "tamso app create --name Shop");
  EXPECT_EQ(suggest("run", {"-q", "run", "--retries", "2", "workflow", "smoke"}),
            "tamso -q workflow run --retries 2 smoke");
  EXPECT_EQ(suggest("hotreload", {"hotreload"}), "tamso dev");
  // A fixed replacement drops the other arguments: --port 1 does not reach tamso dev.
  EXPECT_EQ(suggest("hotreload", {"hotreload", "--port", "1"}), "tamso dev");
  EXPECT_EQ(suggest("setup", {"setup", "hotreload"}), "tamso init --detect");
  EXPECT_EQ(suggest("setup", {"setup"}), "<none>");
  EXPECT_EQ(suggest("list", {"list", "--all"}), "<none>");
  EXPECT_EQ(suggest("list", {"list", "workflow"}), "<none>");  // workflow owns no list
  EXPECT_EQ(suggest("frobnicate", {"frobnicate", "test"}), "<none>");
  EXPECT_EQ(suggest("push", {"--debug", "push"}), "<none>");
}

TEST(UnknownCommandWord, FromTheErrorText) {
  EXPECT_EQ(unknownCommandWord("unknown command \"open\" for \"tamso\"\n\nDid you mean this?\n"),
            "open");
  EXPECT_EQ(unknownCommandWord("unknown command \"x"), std::nullopt);
  EXPECT_EQ(unknownCommandWord("unknown flag: --x"), std::nullopt);
}

TEST(RootCommand, TopLevelOrder) {
  auto root = newRootCmd();
  std::vector<std::string> names;
  for (cli::Command* c : root->Commands())
    names.push_back(c->Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "version",    "auth",   "init",     "app",     "explore", "tovra",    "build",
                "cache",      "test",   "workflow", "session", "report",  "proof",    "config",
                "github",     "global", "sync",     "module",  "script",  "tag",      "file",
                "docs",       "mcp",    "schema",   "doctor",  "ping",    "feedback", "upgrade",
                "completion", "device", "dev",      "run",     "skill"}));
  EXPECT_TRUE(root->FindChild("proof")->spec().hidden);
  // Compares pointers, so both names must reach the same command object.
  EXPECT_EQ(root->FindChild("update"), root->FindChild("upgrade"));
  ASSERT_NE(root->LookupFlag("dev"), nullptr);
  EXPECT_TRUE(root->LookupFlag("dev")->hidden());
  EXPECT_EQ(root->LookupShorthand('C')->name(), "chdir");
  EXPECT_EQ(root->LookupShorthand('q')->name(), "quiet");
}

TEST(TelemetrySenderRole, OnlyExactlyOne) {
  EXPECT_TRUE(isTelemetrySenderRole("1"));
  for (const char* v : {"true", "01", " 1", "1 ", ""})
    EXPECT_FALSE(isTelemetrySenderRole(v)) << v;
  EXPECT_FALSE(isTelemetrySenderRole(nullptr));
}

}  // namespace
}  // namespace tamso::cmd
