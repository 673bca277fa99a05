// Help pages byte for byte, usage lines and introspection of the tree.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"
#include "cli/sample_tree.h"

namespace tamso::cli {
namespace {

using Args = std::vector<std::string>;

std::string HelpOutput(const Args& args) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream out, err;
  tree->root->SetOut(&out);
  tree->root->SetErr(&err);
  ExecuteResult r = tree->root->Execute(args);
  EXPECT_TRUE(r.status.ok()) << r.status.error().text();
  EXPECT_EQ(err.str(), "");
  // Only the help command runs a hook (the root's, as for any command).
  if (args.empty() || args[0] != "help") {
    EXPECT_TRUE(tree->calls.empty());
  }
  return out.str();
}

constexpr char kGlobalFlags[] =
    "Global Flags:\n"
    "  -C, --chdir string   Run as if started in this directory\n"
    "      --debug          Enable debug logging\n"
    "      --json           Output results as JSON\n"
    "  -q, --quiet          Suppress non-essential output\n";

TEST(HelpTest, Root) {
  const std::string want =
      "Demo of the command tree\n"
      "\n"
      "Usage:\n"
      "  clidemo [command]\n"
      "\n"
      "Available Commands:\n"
      "  version     Show version information\n"
      "  test        Manage tests\n"
      "  login       Sign in\n"
      "  completion  Generate shell completion scripts\n"
      "  help        Help about any command\n"
      "\n"
      "Flags:\n"
      "  -C, --chdir string   Run as if started in this directory\n"
      "      --debug          Enable debug logging\n"
      "  -h, --help           help for clidemo\n"
      "      --json           Output results as JSON\n"
      "  -q, --quiet          Suppress non-essential output\n"
      "  -v, --version        version for clidemo\n"
      "\n"
      "Use \"clidemo [command] --help\" for more information about a command.\n";
  EXPECT_EQ(HelpOutput({"--help"}), want);
  EXPECT_EQ(HelpOutput({"-h"}), want);
  // A root without a handler prints its help when run bare.
  EXPECT_EQ(HelpOutput({}), want);
  EXPECT_EQ(HelpOutput({"help"}), want);
}

TEST(HelpTest, Group) {
  const std::string want = std::string(
                               "Manage tests\n"
                               "\n"
                               "Usage:\n"
                               "  clidemo test [command]\n"
                               "\n"
                               "Available Commands:\n"
                               "  run         Run a test\n"
                               "  list        List tests\n"
                               "\n"
                               "Flags:\n"
                               "  -h, --help   help for test\n"
                               "\n") +
                           kGlobalFlags +
                           "\n"
                           "Use \"clidemo test [command] --help\" for more information about a "
                           "command.\n";
  EXPECT_EQ(HelpOutput({"test", "--help"}), want);
  // A group run without a subcommand prints its help.
  EXPECT_EQ(HelpOutput({"test"}), want);
  EXPECT_EQ(HelpOutput({"help", "test"}), want);
}

TEST(HelpTest, LeafWithExamplesAndShadowedGlobalFlag) {
  const std::string want =
      "Run a test on a cloud device.\n"
      "\n"
      "Usage:\n"
      "  clidemo test run <name> [flags]\n"
      "\n"
      "Examples:\n"
      "  clidemo test run login-flow\n"
      "  clidemo test run login-flow --retries 3\n"
      "\n"
      "Flags:\n"
      "      --env stringArray    Launch variable KEY=VALUE (repeatable)\n"
      "  -h, --help               help for run\n"
      "      --json               Print the result document\n"
      "      --platform string    Build platform from the project configuration\n"
      "  -r, --retries int        Number of attempts (default 1)\n"
      "      --tag strings        Tags, comma separated\n"
      "      --threshold float    Pass ratio (default 0.5)\n"
      "      --timeout duration   Give up after this long\n"
      "  -w, --wait               Wait for the result\n"
      "\n"
      "Global Flags:\n"
      "  -C, --chdir string   Run as if started in this directory\n"
      "      --debug          Enable debug logging\n"
      "  -q, --quiet          Suppress non-essential output\n";
  EXPECT_EQ(HelpOutput({"test", "run", "--help"}), want);
  EXPECT_EQ(HelpOutput({"help", "test", "run"}), want);
}

TEST(HelpTest, AliasesAndUseLineWithoutFlags) {
  EXPECT_EQ(HelpOutput({"test", "ls", "-h"}), std::string("List tests\n"
                                                          "\n"
                                                          "Usage:\n"
                                                          "  clidemo test list [flags]\n"
                                                          "\n"
                                                          "Aliases:\n"
                                                          "  list, ls\n"
                                                          "\n"
                                                          "Flags:\n"
                                                          "  -h, --help   help for list\n"
                                                          "\n") +
                                                  kGlobalFlags);
  EXPECT_EQ(HelpOutput({"completion", "--help"}),
            std::string("Generate shell completion scripts\n"
                        "\n"
                        "Usage:\n"
                        "  clidemo completion [bash|zsh|fish|powershell]\n"
                        "\n"
                        "Flags:\n"
                        "  -h, --help   help for completion\n"
                        "\n") +
                kGlobalFlags);
}

TEST(HelpTest, FlagTableDetails) {
  Command root(
      {.use = "app", .short_help = "App", .run = [](Command&, const Args&) { return base::Ok(); }});
  FlagSet& f = root.Flags();
  f.String("output", "table", "Output `format`");
  f.Bool("set-current", true, "Mark as current");
  f.Int("limit", 10, "Maximum items\nacross pages").Short('n');
  f.StringSlice("tags", {"a", "b"}, "Tags");
  f.String("api-key", "", "Key").NoOptDefault("prompt");
  f.Int("level", 0, "Level").NoOptDefault("1");
  f.Float64("ratio", 1e6, "Ratio");
  f.Duration("wait", std::chrono::seconds(90), "Wait");
  f.Bool("secret", false, "Hidden").Hide();
  std::ostringstream out;
  root.SetOut(&out);
  ASSERT_TRUE(root.Execute({"--help"}).status.ok());
  EXPECT_EQ(out.str(),
            "App\n"
            "\n"
            "Usage:\n"
            "  app [flags]\n"
            "\n"
            "Flags:\n"
            "      --api-key string[=\"prompt\"]   Key\n"
            "  -h, --help                        help for app\n"
            "      --level int[=1]               Level\n"
            "  -n, --limit int                   Maximum items\n"
            "                                    across pages (default 10)\n"
            "      --output format               Output format (default \"table\")\n"
            "      --ratio float                 Ratio (default 1e+06)\n"
            "      --set-current                 Mark as current (default true)\n"
            "      --tags strings                Tags (default [a,b])\n"
            "      --wait duration               Wait (default 1m30s)\n");
}

TEST(HelpTest, LongTextTrimmedAndAdditionalTopics) {
  Command root({.use = "app", .long_help = "Long text.\n\n  \n"});
  root.AddCommand({.use = "run", .short_help = "Run it", .run = [](Command&, const Args&) {
                     return base::Ok();
                   }});
  root.AddCommand({.use = "topics", .short_help = "About topics"});
  std::ostringstream out;
  root.SetOut(&out);
  ASSERT_TRUE(root.Execute({}).status.ok());
  EXPECT_EQ(out.str(),
            "Long text.\n"
            "\n"
            "Usage:\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  run         Run it\n"
            "  help        Help about any command\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for app\n"
            "\n"
            "Additional help topics:\n"
            "  app topics  About topics\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

TEST(IntrospectionTest, UseLinesAndFlagDescriptions) {
  auto tree = testing::MakeSampleTree();
  Command& root = *tree->root;
  Command& test = *root.FindChild("test");
  Command& run = *test.FindChild("run");
  // Every command inherits visible flags, so the marker ends each usage line.
  EXPECT_EQ(root.UseLine(), "clidemo [flags]");
  EXPECT_EQ(test.UseLine(), "clidemo test [flags]");
  EXPECT_EQ(run.UseLine(), "clidemo test run <name> [flags]");
  EXPECT_EQ(root.FindChild("completion")->UseLine(),
            "clidemo completion [bash|zsh|fish|powershell]");
  EXPECT_EQ(run.CommandPath(), "clidemo test run");
  EXPECT_EQ(run.Name(), "run");

  // The root's persistent flags in name order, with kinds and defaults.
  std::vector<std::string> global;
  for (Flag* f : SortedByName(root.PersistentFlags().All())) {
    global.push_back(f->name() + "/" + f->shorthand() + "/" + std::string(f->type()) + "/" +
                     f->def_value() + (f->hidden() ? "/hidden" : ""));
  }
  EXPECT_EQ(global, (Args{"chdir/C/string/", "debug//bool/false", "dev//bool/false/hidden",
                          "json//bool/false", "quiet/q/bool/false"}));

  std::vector<std::string> local;
  for (Flag* f : run.LocalFlags()) {
    local.push_back(f->name() + "/" + std::string(f->type()) + "/" + f->def_value());
  }
  EXPECT_EQ(local, (Args{"env/stringArray/[]", "json/bool/false", "platform/string/",
                         "retries/int/1", "tag/stringSlice/[]", "threshold/float64/0.5",
                         "timeout/duration/0s", "wait/bool/false"}));

  std::vector<std::string> inherited;
  for (Flag* f : run.InheritedFlags())
    inherited.push_back(f->name());
  EXPECT_EQ(inherited, (Args{"chdir", "debug", "dev", "quiet"}));

  // Hidden and deprecated commands stay in the tree, in the order added.
  std::vector<std::string> children;
  for (Command* c : root.Commands()) {
    children.push_back(c->Name() + (c->spec().hidden ? "(hidden)" : "") +
                       (c->spec().deprecated.empty() ? "" : "(deprecated)"));
  }
  EXPECT_EQ(children,
            (Args{"version", "test", "login", "sync(deprecated)", "secret(hidden)", "completion"}));
}

}  // namespace
}  // namespace tamso::cli
