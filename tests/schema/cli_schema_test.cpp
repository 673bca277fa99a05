// The command schema of a small tree, and its two renderings.
#include "schema/cli_schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json/codec.h"
#include "cli/command.h"
#include "cli/flag.h"

namespace tamso::schema {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

base::Status noop(cli::Command&, const std::vector<std::string>&) {
  return base::Ok();
}

// Builds a tree with one example of each case the schema treats specially: hidden flags and
// commands, names that are skipped, comment-only examples and three levels of nesting. AddCommand
// returns a reference to the new command, through which its flags and children are added; the
// caller keeps the returned root alive while using the tree.
std::unique_ptr<cli::Command> SmallTree() {
  auto root = std::make_unique<cli::Command>(cli::CommandSpec{.use = "tamso", .run = noop});
  root->PersistentFlags().Bool("json", false, "Output JSON");
  root->PersistentFlags().String("chdir", "", "Directory").Short('C');
  root->PersistentFlags().Bool("dev", false, "Hidden").Hide();
  cli::Command& test = root->AddCommand(cli::CommandSpec{
      .use = "test", .short_help = "Manage tests", .long_help = "All about tests."});
  // Of the example's text only two lines survive: the comment line and the blank one are dropped,
  // the indent is trimmed, and a comment that follows a command stays.
  cli::Command& run = test.AddCommand(cli::CommandSpec{
      .use = "run <name>",
      .short_help = "Run a test",
      .example = "  # a comment\n  tamso test run smoke   # with a comment\n\n  tamso test run x\n",
      .run = noop,
  });
  run.Flags().Bool("build", false, "Build first");
  run.Flags().String("platform", "", "Build platform").Short('p');
  run.Flags().Int("retries", 2, "Retries");
  run.Flags().StringSlice("tag", {}, "Tags");
  run.Flags().Bool("secret", false, "Hidden flag").Hide();
  // This and "completion" below are not marked hidden; they are left out by name, one under a
  // subcommand and one under the root.
  test.AddCommand(cli::CommandSpec{.use = "help", .short_help = "not listed", .run = noop});
  root->AddCommand(cli::CommandSpec{.use = "completion", .short_help = "not listed", .run = noop});
  // A hidden command is still listed, unlike a hidden flag. Its example holds nothing but
  // comments, so it ends up with no examples.
  root->AddCommand(cli::CommandSpec{
      .use = "internal", .example = "# only\n\n# comments", .hidden = true, .run = noop});
  cli::Command& a = root->AddCommand(cli::CommandSpec{.use = "a", .short_help = "A"});
  cli::Command& b = a.AddCommand(cli::CommandSpec{.use = "b", .short_help = "B"});
  b.AddCommand(cli::CommandSpec{.use = "c", .short_help = "", .run = noop});
  return root;
}

TEST(GetCLISchema, ReadsTheTree) {
  auto root = SmallTree();
  CLISchema s = GetCLISchema(*root, "1.2.3");
  EXPECT_EQ(s.Name, "tamso");
  EXPECT_EQ(s.Version, "1.2.3");
  EXPECT_FALSE(s.Description.empty());
  // Three are declared and the hidden one is dropped. The rest are sorted by name: chdir comes
  // before json, though json was declared first.
  ASSERT_EQ(s.GlobalFlags.size(), 2u);
  EXPECT_EQ(s.GlobalFlags[0].Name, "chdir");
  EXPECT_EQ(s.GlobalFlags[0].Shorthand, "C");
  EXPECT_EQ(s.GlobalFlags[1].Name, "json");
  // Commands, unlike flags, keep the order in which they were added: "internal" stays ahead of
  // "a".
  ASSERT_EQ(s.Commands.size(), 3u);
  EXPECT_EQ(s.Commands[0].Path, "test");
  EXPECT_EQ(s.Commands[1].Path, "internal");
  EXPECT_EQ(s.Commands[2].Path, "a");
  const CommandInfo& test = s.Commands[0];
  ASSERT_EQ(test.Subcommands.size(), 1u);
  const CommandInfo& run = test.Subcommands[0];
  // The path has neither the root's name nor the argument; the usage line has both.
  EXPECT_EQ(run.Path, "test run");
  EXPECT_EQ(run.Usage, "tamso test run <name> [flags]");
  EXPECT_EQ(run.Examples, (std::vector<std::string>{"tamso test run smoke   # with a comment",
                                                    "tamso test run x"}));
  std::vector<std::string> names;
  for (const FlagInfo& f : run.Flags)
    names.push_back(f.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"build", "platform", "retries", "tag"}));
  // Defaults are kept as text whatever the type: 2 becomes "2" and an empty list "[]".
  EXPECT_EQ(run.Flags[2].Type, "int");
  EXPECT_EQ(run.Flags[2].Default, "2");
  EXPECT_EQ(run.Flags[3].Type, "stringSlice");
  EXPECT_EQ(run.Flags[3].Default, "[]");
  EXPECT_EQ(s.Commands[2].Subcommands.at(0).Subcommands.at(0).Path, "a b c");
  // The workflows do not come from the tree, which has no mcp command.
  EXPECT_EQ(s.Workflows.size(), 11u);
  EXPECT_EQ(s.Workflows.back().Steps, std::vector<std::string>{"tamso mcp serve"});
}

TEST(GetCLISchema, JSONLeavesOutEmptyParts) {
  auto root = SmallTree();
  auto text = base::json::Encode(GetCLISchema(*root, "dev"), base::json::kIndented);
  ASSERT_TRUE(text.ok());
  // The encoder escapes angle brackets, so the usage text is looked for in its escaped form.
  EXPECT_THAT(*text, HasSubstr("\\u003cname\\u003e"));
  auto doc = nlohmann::json::parse(*text);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it)
    keys.push_back(it.key());
  // The order of keys is checked on the raw text, since the parsed document sorts them: the first
  // "name" must be the program's own.
  EXPECT_EQ(text->find("\"name\""), text->find("\"name\": \"tamso\""));
  const auto& run = doc["commands"][0]["subcommands"][0];
  EXPECT_FALSE(run.contains("long"));
  EXPECT_FALSE(run.contains("subcommands"));
  // A false default is the text "false" and is written; only an empty text default is left out, as
  // for platform.
  EXPECT_EQ(run["flags"][0]["default"], "false");
  EXPECT_FALSE(run["flags"][1].contains("default"));  // platform: empty text default
  EXPECT_EQ(run["flags"][1]["shorthand"], "p");
  EXPECT_FALSE(run["flags"][0].contains("shorthand"));
  const auto& internal = doc["commands"][1];
  EXPECT_FALSE(internal.contains("examples"));
  EXPECT_FALSE(internal.contains("flags"));
  // The short description is written even when empty, unlike the long one.
  EXPECT_EQ(internal["short"], "");
  EXPECT_EQ(doc["commands"][0]["long"], "All about tests.");
}

TEST(ToMarkdown, WritesHeadingsTablesAndFences) {
  auto root = SmallTree();
  std::string md = ToMarkdown(GetCLISchema(*root, "1.0"));
  EXPECT_THAT(md, StartsWith("# tamso CLI Reference\n\n**Version:** 1.0\n\n"));
  // An empty default still gets its cell, which leaves two spaces between the bars.
  EXPECT_THAT(md, HasSubstr("## Global Flags\n\n| Flag | Type | Default | Description |\n"
                            "|------|------|---------|-------------|\n"
                            "| `-C, --chdir` | string |  | Directory |\n"
                            "| `--json` | bool | false | Output JSON |\n\n## Commands\n\n"));
  // Headings deepen with the command: three marks for "test", four for "test run", five for "a b
  // c".
  EXPECT_THAT(md, HasSubstr("### `test`\n\nManage tests\n\nAll about tests.\n\n"
                            "**Usage:** `tamso test [flags]`\n\n#### `test run`\n\n"));
  EXPECT_THAT(md, HasSubstr("**Examples:**\n\n```bash\ntamso test run smoke   # with a comment\n"
                            "tamso test run x\n```\n\n"));
  // An empty short description still takes up a paragraph, hence four newlines before the usage.
  EXPECT_THAT(md, HasSubstr("##### `a b c`\n\n\n\n**Usage:**"));
  EXPECT_THAT(md, HasSubstr("### `internal`\n\n\n\n**Usage:** `tamso internal [flags]`\n\n###"));
  EXPECT_THAT(md, Not(HasSubstr("not listed")));
  EXPECT_THAT(md, Not(HasSubstr("secret")));
  EXPECT_THAT(md, EndsWith("### MCP server for AI agents\n\nStart MCP server for AI integration\n\n"
                           "```bash\ntamso mcp serve\n```\n\n"));

  // With no flags at all, the table's heading is still written, without rows.
  CLISchema bare;
  EXPECT_THAT(ToMarkdown(bare), HasSubstr("## Global Flags\n\n| Flag | Type | Default | "
                                          "Description |\n|------|------|---------|-------------|"
                                          "\n\n## Commands"));
}

TEST(ToLLMFormat, WrapsTheCommandsInTheGuide) {
  auto root = SmallTree();
  std::string llm = ToLLMFormat(GetCLISchema(*root, "1.0"), "APPENDED");
  EXPECT_THAT(llm, StartsWith("# Tamso CLI - Complete Reference for LLMs\n"));
  for (const char* section :
       {"## Prerequisites (Check First!)", "## Key Concepts (Important!)",
        "### Test Names vs YAML Files vs UUIDs", "### Build Platforms",
        "## Common Mistakes (Don't Do This!)", "## Quick Reference", "## Command Comparison",
        "## Early Validation", "## Cancelling Running Tests", "## CLI Commands"}) {
    // The newlines on both sides make the heading match as a whole line, not as part of a longer
    // one.
    EXPECT_THAT(llm, HasSubstr(std::string("\n") + section + "\n")) << section;
  }
  // Here the shorthand is joined with a slash, and neither the false nor the empty default is
  // shown.
  EXPECT_THAT(llm, HasSubstr("### test run\n\nRun a test\n\nFlags:\n  --build (bool): Build first\n"
                             "  -p/--platform (string): Build platform\n"));
  EXPECT_THAT(llm, HasSubstr("Examples:\n  tamso test run smoke   # with a comment\n"
                             "  tamso test run x\n\n"));
  EXPECT_THAT(llm, HasSubstr("### a b c\n\n\n\n"));
  EXPECT_THAT(llm, Not(HasSubstr("Global Flags")));
  EXPECT_THAT(llm, Not(HasSubstr("**Usage:**")));
  // The second argument closes the text after a rule; when it is empty, the rule itself is the
  // end.
  EXPECT_THAT(llm, EndsWith("\n---\n\nAPPENDED"));
  EXPECT_THAT(ToLLMFormat(CLISchema{}, ""), EndsWith("---\n\n"));
}

}  // namespace
}  // namespace tamso::schema
