// The completion-request command's output for the sample tree.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"
#include "cli/completion.h"
#include "cli/sample_tree.h"

namespace tamso::cli {
namespace {

using Args = std::vector<std::string>;

struct Output {
  std::string out, err;
};

Output Complete(Command& root, const Args& args) {
  std::ostringstream out, err;
  root.SetOut(&out);
  root.SetErr(&err);
  ExecuteResult r = root.Execute(args);
  EXPECT_TRUE(r.status.ok()) << r.status.error().text();
  root.SetOut(nullptr);
  root.SetErr(nullptr);
  return {out.str(), err.str()};
}

Output CompleteSample(const Args& args) {
  auto tree = testing::MakeSampleTree();
  Output o = Complete(*tree->root, args);
  // The request is a command of the tree: the root's persistent hook runs for it.
  EXPECT_EQ(tree->calls, (Args{"clidemo __complete:persistent-pre-run"}));
  return o;
}

TEST(CompleteTest, Candidates) {
  struct Case {
    Args args;
    std::string want;
  };
  const Case cases[] = {
      // Subcommands, with the help command, without hidden or deprecated ones.
      {{"__complete", ""},
       "version\tShow version information\ntest\tManage tests\nlogin\tSign in\n"
       "completion\tGenerate shell completion scripts\nhelp\tHelp about any command\n:4\n"},
      {{"__complete", "te"}, "test\tManage tests\n:4\n"},
      {{"__complete", "x"}, ":4\n"},
      {{"__completeNoDesc", "te"}, "test\n:4\n"},
      {{"__complete", "test", ""}, "run\tRun a test\nlist\tList tests\n:4\n"},
      {{"__complete", "test", "l"}, "list\tList tests\n:4\n"},
      // Persistent flags before the subcommand word.
      {{"__complete", "-C", "dir", "--debug", "te"}, "test\tManage tests\n:4\n"},
      // Flag names: inherited first, then the command's own; long and short forms.
      {{"__complete", "test", "run", "--re"}, "--retries\tNumber of attempts\n:4\n"},
      {{"__complete", "test", "run", "-"},
       "--chdir\tRun as if started in this directory\n-C\tRun as if started in this directory\n"
       "--debug\tEnable debug logging\n--quiet\tSuppress non-essential output\n"
       "-q\tSuppress non-essential output\n"
       "--env\tLaunch variable KEY=VALUE (repeatable)\n--help\thelp for run\n-h\thelp for run\n"
       "--json\tPrint the result document\n"
       "--platform\tBuild platform from the project configuration\n"
       "--retries\tNumber of attempts\n-r\tNumber of attempts\n--tag\tTags, comma separated\n"
       "--threshold\tPass ratio\n--timeout\tGive up after this long\n"
       "--wait\tWait for the result\n-w\tWait for the result\n:4\n"},
      // A flag already given is offered again only when it is a list.
      {{"__complete", "test", "run", "x", "--env", "a", "--retries", "2", "--t"},
       "--tag\tTags, comma separated\n--threshold\tPass ratio\n--timeout\tGive up after this "
       "long\n:4\n"},
      {{"__complete", "test", "run", "x", "--env", "a", "--e"},
       "--env\tLaunch variable KEY=VALUE (repeatable)\n:4\n"},
      {{"__complete", "test", "run", "x", "--retries", "2", "--re"}, ":4\n"},
      // Flag values: nothing to offer, so the shell may complete file names.
      {{"__complete", "test", "run", "x", "--platform", ""}, ":0\n"},
      {{"__complete", "test", "run", "x", "--platform=an"}, ":0\n"},
      {{"__complete", "-C", ""}, ":0\n"},
      // A bool flag takes no value: the word after it is an argument.
      {{"__complete", "test", "run", "--wait", ""}, ":0\n"},
      // After "--" nothing is a flag.
      {{"__complete", "test", "run", "--", "-"}, ":0\n"},
      // Valid arguments, only for the first argument.
      {{"__complete", "completion", ""}, "bash\nzsh\nfish\npowershell\n:4\n"},
      {{"__complete", "completion", "z"}, "zsh\n:4\n"},
      {{"__complete", "completion", "bash", ""}, ":0\n"},
      // The help command completes command names.
      {{"__complete", "help", ""},
       "version\tShow version information\ntest\tManage tests\nlogin\tSign in\n"
       "completion\tGenerate shell completion scripts\nhelp\tHelp about any command\n:4\n"},
      {{"__complete", "help", "test", "r"}, "run\tRun a test\n:4\n"},
      // A help or version request ends completion.
      {{"__complete", "test", "--help", ""}, ":4\n"},
      {{"__complete", "--version", "t"}, ":4\n"},
  };
  for (const Case& c : cases) {
    Output o = CompleteSample(c.args);
    EXPECT_EQ(o.out, c.want) << ::testing::PrintToString(c.args);
  }
}

TEST(CompleteTest, ReportsTheDirectiveAndErrorsOnStderr) {
  Output o = CompleteSample({"__complete", "te"});
  EXPECT_EQ(o.err, "Completion ended with directive: ShellCompDirectiveNoFileComp\n");

  o = CompleteSample({"__complete", "bogus", ""});
  EXPECT_EQ(o.out, ":0\n");
  EXPECT_EQ(o.err,
            "[Error] unable to find a command for arguments: [bogus]\n"
            "Completion ended with directive: ShellCompDirectiveDefault\n");

  o = CompleteSample({"__complete", "test", "run", "x", "--bogus", ""});
  EXPECT_EQ(o.out, ":0\n");
  EXPECT_EQ(o.err,
            "[Error] Error while parsing flags from args [x --bogus]: unknown flag: --bogus\n"
            "Completion ended with directive: ShellCompDirectiveDefault\n");

  o = CompleteSample({"__complete", "test", "run", "--retries", "x", "--", ""});
  EXPECT_EQ(o.out, ":0\n");
  EXPECT_EQ(o.err.rfind("[Error] Error while parsing flags from args [--retries x --]: invalid "
                        "argument \"x\" for \"-r, --retries\" flag: ",
                        0),
            0u)
      << o.err;
}

TEST(CompleteTest, RequiredFlagsFirst) {
  Command root({.use = "app"});
  Command& deploy =
      root.AddCommand({.use = "deploy", .short_help = "Deploy", .run = [](Command&, const Args&) {
                         return base::Ok();
                       }});
  deploy.Flags().String("app", "", "App to use").Require();
  deploy.Flags().String("env", "", "Environment");
  // Offered even before a dash is typed, and alone once one is.
  EXPECT_EQ(Complete(root, {"__complete", "deploy", ""}).out, "--app\tApp to use\n:0\n");
  EXPECT_EQ(Complete(root, {"__complete", "deploy", "--"}).out, "--app\tApp to use\n:4\n");
  EXPECT_EQ(Complete(root, {"__complete", "deploy", "--app", "x", "--"}).out,
            "--env\tEnvironment\n--help\thelp for deploy\n:4\n");
}

TEST(CompleteTest, RequestCommandExistsOnlyWhileCalled) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream out;
  tree->root->SetOut(&out);
  tree->root->Execute({"version"});
  EXPECT_EQ(tree->root->FindChild(kCompleteCommand), nullptr);
  tree->root->Execute({"__complete", ""});
  Command* request = tree->root->FindChild(kCompleteCommand);
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->spec().hidden);
  EXPECT_FALSE(request->IsAvailableCommand());
}

TEST(CompleteTest, RootWithoutSubcommands) {
  // The request command is the root's only child; arguments stay arguments.
  for (const auto& [word, want] :
       {std::pair<std::string, std::string>{"--f", "--fast\tGo fast\n:4\n"}, {"", ":0\n"}}) {
    Command root({.use = "solo", .run = [](Command&, const Args&) { return base::Ok(); }});
    root.Flags().Bool("fast", false, "Go fast");
    EXPECT_EQ(Complete(root, {"__complete", "arg", word}).out, want);
    EXPECT_EQ(root.Commands().size(), 1u);
  }
}

TEST(DirectiveNamesTest, Texts) {
  EXPECT_EQ(DirectiveNames(0), "ShellCompDirectiveDefault");
  EXPECT_EQ(DirectiveNames(kCompNoFileComp), "ShellCompDirectiveNoFileComp");
  EXPECT_EQ(DirectiveNames(kCompNoSpace | kCompNoFileComp),
            "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp");
  EXPECT_EQ(DirectiveNames(kCompError | kCompKeepOrder),
            "ShellCompDirectiveError, ShellCompDirectiveKeepOrder");
  EXPECT_EQ(DirectiveNames(64), "ERROR: unexpected ShellCompDirective value: 64");
}

}  // namespace
}  // namespace tamso::cli
