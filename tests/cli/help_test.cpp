// Help pages byte for byte, usage lines and introspection of the tree.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "cli/command.h"
#include "cli/sample_tree.h"

namespace tamso::cli {
namespace {

using Args = std::vector<std::string>;

// Each call builds its own sample tree, so flags set by one request cannot carry over into the
// next. The helper checks success with EXPECT rather than ASSERT because gtest's fatal assertions
// return without a value and so do not compile in a function that returns a string.
std::string HelpOutput(const Args& args) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream out, err;
  tree->root->SetOut(&out);
  tree->root->SetErr(&err);
  ExecuteResult r = tree->root->Execute(args);
  // The streamed error text is evaluated when the check fails and skipped otherwise, so error() is
  // not read from an ok status.
  EXPECT_TRUE(r.status.ok()) << r.status.error().text();
  EXPECT_EQ(err.str(), "");
  // Only the help command runs a hook (the root's, as for any command).
  if (args.empty() || args[0] != "help") {
    // An empty call list shows that the help flag, or a bare group, is answered before hooks and
    // handlers run. The condition tests args.empty() first because args[0] on an empty vector is
    // undefined.
    EXPECT_TRUE(tree->calls.empty());
  }
  return out.str();
}

// Expected tail for commands that inherit the root's visible persistent flags unshadowed. The
// hidden dev flag has no row. Usage text starts three blanks after the longest entry of this
// block, "-C, --chdir string", so adding a longer flag to the sample root would shift each row
// here.
constexpr char kGlobalFlags[] =
    "Global Flags:\n"
    "  -C, --chdir string   Run as if started in this directory\n"
    "      --debug          Enable debug logging\n"
    "      --json           Output results as JSON\n"
    "  -q, --quiet          Suppress non-essential output\n";

// The root owns its persistent flags, so they sit under "Flags:" beside help and version, and the
// page has no "Global Flags:" part. The tree also holds a deprecated sync command and a hidden
// secret command; neither may show up among the available commands.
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
  // This route goes through the help command, so the root's hook does run, which is why HelpOutput
  // skips its call check for it. The page must still match the flag's output byte for byte.
  EXPECT_EQ(HelpOutput({"help"}), want);
}

// Column widths are worked out per block: the lone help row has three blanks after "--help",
// although the global block below is wider. Command names, by contrast, fill a 12-character column
// even when the longest is the four letters of "list".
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
  // The words after help form a command path, here resolved to the group.
  EXPECT_EQ(HelpOutput({"help", "test"}), want);
}

// The command declares its own --json, so that row appears under "Flags:" with its own text and is
// gone from "Global Flags:". This is why kGlobalFlags cannot be reused here. Defaults equal to the
// kind's zero value, such as 0s, false, an empty string or an empty list, are left out, while 1
// and 0.5 are printed. The long help text takes the place of the short one at the top.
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

// Asking through the alias ls gives the page of list: the usage line carries the real name, and
// the aliases row puts that name before the alias.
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
  // The completion usage line has no [flags] marker even though the page lists flags, so a flag
  // table alone does not bring the marker.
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

// Flags are declared out of name order on purpose for the comparison: the table must come out
// sorted by long name, with help sorted in between api-key and level. The widest entry, --api-key
// with its bracketed value, sets the usage column for the whole block.
TEST(HelpTest, FlagTableDetails) {
  Command root(
      {.use = "app", .short_help = "App", .run = [](Command&, const Args&) { return base::Ok(); }});
  FlagSet& f = root.Flags();
  // The backquoted word replaces the type name in the flag column, giving "--output format", and
  // the quotes vanish from the usage text. A string default is printed in double quotes, unlike
  // the other kinds.
  f.String("output", "table", "Output `format`");
  f.Bool("set-current", true, "Mark as current");
  // A line break in the usage continues at the usage column, and the default follows the last line
  // rather than the first.
  f.Int("limit", 10, "Maximum items\nacross pages").Short('n');
  f.StringSlice("tags", {"a", "b"}, "Tags");
  // A value taken when the flag stands bare is shown in brackets: quoted for a string as
  // [="prompt"], plain for an int as [=1] in the level row below. Both flags have zero-value
  // defaults, so no default text follows.
  f.String("api-key", "", "Key").NoOptDefault("prompt");
  f.Int("level", 0, "Level").NoOptDefault("1");
  // Large floats are rendered in the short exponent form, so 1e6 reads 1e+06; the 90 seconds on
  // the next line read 1m30s.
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

// A command that keeps its flag order lists its own flags as registered (the
// help flag, added when it runs, last); its inherited flags and other
// commands' flags stay sorted.
TEST(HelpTest, ACommandMayKeepItsFlagOrder) {
  // One handler serves both commands, so they count as runnable and get the same kind of page.
  const auto ok = [](Command&, const Args&) { return base::Ok(); };
  Command root({.use = "app", .short_help = "App"});
  // Zulu is registered before alpha so that the sorting of inherited flags can be seen, even on
  // the page of the command that keeps its own order.
  root.PersistentFlags().Bool("zulu", false, "Global zulu");
  root.PersistentFlags().Bool("alpha", false, "Global alpha");
  // The commands are built outside the tree and handed over by move later, which lets the loop
  // below configure both through plain pointers first.
  auto kept = std::make_unique<Command>(
      CommandSpec{.use = "kept", .short_help = "Kept", .run = ok, .keep_flag_order = true});
  auto sorted =
      std::make_unique<Command>(CommandSpec{.use = "sorted", .short_help = "Sorted", .run = ok});
  // Both commands get identical flags in the same sequence, so any difference between their tables
  // comes from keep_flag_order alone.
  for (Command* c : {kept.get(), sorted.get()}) {
    c->Flags().String("profile", "", "Profile");
    c->Flags().Bool("remote", true, "Remote");
    c->Flags().Bool("hidden", false, "Hidden").Hide();
    c->Flags().Int("timeout", 0, "Timeout");
    c->Flags().Bool("json", false, "JSON").Short('j');
    // A command's own persistent flag belongs in its "Flags:" block, not under "Global Flags:",
    // which is for flags inherited from a parent.
    c->PersistentFlags().Bool("detach", false, "Detach");
  }
  root.AddCommand(std::move(kept));
  root.AddCommand(std::move(sorted));
  // The leading empty line is the separator between the two blocks, so a case's flags and this
  // text can be joined directly.
  const std::string globals =
      "\n"
      "Global Flags:\n"
      "      --alpha   Global alpha\n"
      "      --zulu    Global zulu\n";
  struct Case {
    std::string command;
    std::string flags;
  };
  const Case cases[] = {
      {"kept",
       "Flags:\n"
       "      --profile string   Profile\n"
       "      --remote           Remote (default true)\n"
       "      --timeout int      Timeout\n"
       "  -j, --json             JSON\n"
       "      --detach           Detach\n"
       "  -h, --help             help for kept\n"},
      {"sorted",
       "Flags:\n"
       "      --detach           Detach\n"
       "  -h, --help             help for sorted\n"
       "  -j, --json             JSON\n"
       "      --profile string   Profile\n"
       "      --remote           Remote (default true)\n"
       "      --timeout int      Timeout\n"},
  };
  for (const Case& c : cases) {
    // The stream lives for one iteration, so SetOut must be called again each time round;
    // otherwise the root would write to a destroyed stream.
    std::ostringstream out;
    root.SetOut(&out);
    ASSERT_TRUE(root.Execute({c.command, "--help"}).status.ok());
    const std::string text = out.str();
    // The first match is the command's own block: the usage line spells [flags] in lower case, and
    // "Global Flags:" comes later. The check for npos must precede substr, which throws when the
    // start lies past the end of the text.
    const size_t flags = text.find("Flags:\n");
    ASSERT_NE(flags, std::string::npos) << text;
    EXPECT_EQ(text.substr(flags), c.flags + globals) << c.command;
  }
}

// A usage that states its own default gets no second one; any other text
// about defaults does not stop the rendered one.
TEST(HelpTest, AUsageThatStatesItsDefaultIsNotGivenASecond) {
  Command root(
      {.use = "app", .short_help = "App", .run = [](Command&, const Args&) { return base::Ok(); }});
  FlagSet& f = root.Flags();
  // The stated value equals the real default, so nothing is appended; interval on the next line
  // does the same with a string.
  f.Bool("follow", true, "Continuously poll (default: true)").Short('f');
  f.String("interval", "2s", "Poll interval (default: 2s)");
  // The text says 5 while the default is 3. A stated value that differs does not suppress the
  // rendered one, so the row shows both.
  f.Int("count", 3, "Count (default: 5)");
  // "(default" followed by other words is not a statement of the default, so "(default true)" is
  // still added.
  f.Bool("open", true, "Open (default in interactive terminals)");
  // A bare "(default" closed by a semicolon counts as a statement for this true flag. The next two
  // flags show the same with a closing parenthesis and a comma.
  f.Bool("remote", true, "Remote (default; --remote=false runs locally)");
  f.Bool("cache", true, "Cache (default)");
  f.Bool("quiet", true, "Quiet (default, unless --debug)");
  // "(defaults" is a different word and must not be taken for "(default", so the rendered default
  // follows.
  f.Bool("wide", true, "Wide (defaults to the terminal)");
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
            "      --cache             Cache (default)\n"
            "      --count int         Count (default: 5) (default 3)\n"
            "  -f, --follow            Continuously poll (default: true)\n"
            "  -h, --help              help for app\n"
            "      --interval string   Poll interval (default: 2s)\n"
            "      --open              Open (default in interactive terminals) (default true)\n"
            "      --quiet             Quiet (default, unless --debug)\n"
            "      --remote            Remote (default; --remote=false runs locally)\n"
            "      --wide              Wide (defaults to the terminal) (default true)\n");
}

// Trailing empty and blank-only lines of the long text are cut, leaving one separator line before
// the usage.
TEST(HelpTest, LongTextTrimmedAndAdditionalTopics) {
  Command root({.use = "app", .long_help = "Long text.\n\n  \n"});
  root.AddCommand({.use = "run", .short_help = "Run it", .run = [](Command&, const Args&) {
                     return base::Ok();
                   }});
  // With neither a handler nor subcommands this entry cannot be run, so it moves from the
  // available commands to the additional topics, where it is listed by its full path "app topics".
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

// The counter shows when the text function is called: a normal run leaves it at 0 and one help
// request raises it to exactly 1. The lambdas capture the counter by reference, so it is declared
// before both commands.
TEST(HelpTest, LongTextBuiltOnlyWhenHelpIsShown) {
  int built = 0;
  Command root({.use = "app",
                .long_help_func =
                    [&built] {
                      ++built;
                      return std::string("Built text.\n");
                    },
                .run = [](Command&, const Args&) { return base::Ok(); }});
  std::ostringstream out;
  root.SetOut(&out);
  ASSERT_TRUE(root.Execute({}).status.ok());
  EXPECT_EQ(built, 0);
  EXPECT_EQ(out.str(), "");
  // A second command is used so that the help request starts from a root that has not been
  // executed before.
  Command again({.use = "app",
                 .long_help_func =
                     [&built] {
                       ++built;
                       return std::string("Built text.\n");
                     },
                 .run = [](Command&, const Args&) { return base::Ok(); }});
  again.SetOut(&out);
  ASSERT_TRUE(again.Execute({"--help"}).status.ok());
  EXPECT_EQ(built, 1);
  EXPECT_EQ(out.str(),
            "Built text.\n"
            "\n"
            "Usage:\n"
            "  app [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for app\n");
}

TEST(HelpTest, NoLineEndsInBlanks) {
  // The long text ends its first line in blanks and its second in a tab, so trimming has to work
  // per line and not just at the end of the text.
  Command root({.use = "app", .long_help = "Long text.   \nSecond line\t\n"});
  root.AddCommand({.use = "skill", .run = [](Command&, const Args&) { return base::Ok(); }});
  root.AddCommand({.use = "run", .short_help = "Run it", .run = [](Command&, const Args&) {
                     return base::Ok();
                   }});
  // The empty middle line must come out with no indentation, although the line after it is
  // indented to the usage column.
  root.Flags().String("mode", "", "First line\n\nafter an empty line");
  std::ostringstream out;
  root.SetOut(&out);
  ASSERT_TRUE(root.Execute({"--help"}).status.ok());
  EXPECT_EQ(out.str(),
            "Long text.\n"
            "Second line\n"
            "\n"
            "Usage:\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  skill\n"  // no short help: no blanks after the name
            "  run         Run it\n"
            "  help        Help about any command\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for app\n"
            "      --mode string   First line\n"
            "\n"
            "                      after an empty line\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
  // The usage text is also checked on its own, as UsageString can be called without going through
  // the help output.
  EXPECT_EQ(root.UsageString().find(" \n"), std::string::npos) << root.UsageString();
}

// The tree is inspected without being executed. That matters for the lists below: help flags and
// the help command are added by a run, so none of them may appear.
TEST(IntrospectionTest, UseLinesAndFlagDescriptions) {
  auto tree = testing::MakeSampleTree();
  Command& root = *tree->root;
  Command& test = *root.FindChild("test");
  Command& run = *test.FindChild("run");
  // Every command inherits visible flags, so the marker ends each usage line.
  EXPECT_EQ(root.UseLine(), "clidemo [flags]");
  // UseLine gives the [flags] form even for a group, whereas the group's help page prints "clidemo
  // test [command]" instead.
  EXPECT_EQ(test.UseLine(), "clidemo test [flags]");
  EXPECT_EQ(run.UseLine(), "clidemo test run <name> [flags]");
  EXPECT_EQ(root.FindChild("completion")->UseLine(),
            "clidemo completion [bash|zsh|fish|powershell]");
  EXPECT_EQ(run.CommandPath(), "clidemo test run");
  EXPECT_EQ(run.Name(), "run");

  // The root's persistent flags in name order, with kinds and defaults.
  std::vector<std::string> global;
  // Each entry reads name/shorthand/type/default, so an empty part leaves its slash: debug has no
  // shorthand and becomes "debug//bool/false". Hidden flags are part of All(), so dev is listed
  // and marked.
  for (Flag* f : SortedByName(root.PersistentFlags().All())) {
    global.push_back(f->name() + "/" + f->shorthand() + "/" + std::string(f->type()) + "/" +
                     f->def_value() + (f->hidden() ? "/hidden" : ""));
  }
  EXPECT_EQ(global, (Args{"chdir/C/string/", "debug//bool/false", "dev//bool/false/hidden",
                          "json//bool/false", "quiet/q/bool/false"}));

  std::vector<std::string> local;
  // These are the raw kind names and defaults, not the forms of the help page: stringSlice is
  // shown there as strings, float64 as float, and defaults such as [] or 0s are dropped.
  for (Flag* f : run.LocalFlags()) {
    local.push_back(f->name() + "/" + std::string(f->type()) + "/" + f->def_value());
  }
  EXPECT_EQ(local, (Args{"env/stringArray/[]", "json/bool/false", "platform/string/",
                         "retries/int/1", "tag/stringSlice/[]", "threshold/float64/0.5",
                         "timeout/duration/0s", "wait/bool/false"}));

  std::vector<std::string> inherited;
  for (Flag* f : run.InheritedFlags())
    inherited.push_back(f->name());
  // json is absent because the command's own flag shadows the root's, while the hidden dev flag
  // stays in the list even though help pages omit it.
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
