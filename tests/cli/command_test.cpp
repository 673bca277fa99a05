// Argument rules, required flags and groups, hooks, help and version
// requests, unknown commands and their suggestions.
#include "cli/command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/sample_tree.h"

namespace tamso::cli {
namespace {

using Args = std::vector<std::string>;

// Gives a command a handler where a test looks at nothing but the dispatch. This matters because a
// command without one is treated as a group and prints its help instead of running.
base::Status Noop(Command&, const Args&) {
  return base::Ok();
}

// Runs args on a root with one subcommand "do" checked by `rule`.
base::Status RunWithRule(PositionalArgs rule, const Args& args,
                         std::vector<std::string> valid = {}) {
  Command root({.use = "app"});
  root.AddCommand(
      {.use = "do", .valid_args = std::move(valid), .args = std::move(rule), .run = Noop});
  // A sibling whose name also starts with "do". The word "do" must still reach the command of
  // exactly that name.
  root.AddCommand({.use = "done", .short_help = "Finish", .run = Noop});
  std::ostringstream sink;
  root.SetOut(&sink);
  // The subcommand word goes in front, so the rule under test sees only the arguments of the case.
  // It also means that the errors name the command by its full path, "app do".
  Args full = {"do"};
  full.insert(full.end(), args.begin(), args.end());
  return root.Execute(full).status;
}

TEST(ArgRulesTest, Messages) {
  struct Case {
    PositionalArgs rule;
    Args args;
    std::string want;  // empty: accepted
    Args valid = {};
  };
  // A valid entry may carry a description after a tab. The argument is compared with the part
  // before it, and the error lists that part alone, so "zsh" is accepted and shown without "the Z
  // shell". MatchAll reports the first rule that fails: with no argument ExactArgs(1) speaks, and
  // with "fish" the count is right and OnlyValidArgs speaks. The "--" itself is not counted, which
  // is why the last row says 1 and not 2.
  const Case cases[] = {
      {NoArgs(), {}, ""},
      {NoArgs(), {"x", "y"}, "unknown command \"x\" for \"app do\""},
      {ArbitraryArgs(), {"a", "b", "c"}, ""},
      {ExactArgs(1), {"a"}, ""},
      {ExactArgs(1), {}, "accepts 1 arg(s), received 0"},
      {ExactArgs(2), {"a", "b", "c"}, "accepts 2 arg(s), received 3"},
      {MaximumNArgs(1), {}, ""},
      {MaximumNArgs(1), {"a", "b"}, "accepts at most 1 arg(s), received 2"},
      {MinimumNArgs(1), {"a", "b"}, ""},
      {MinimumNArgs(2), {"a"}, "requires at least 2 arg(s), only received 1"},
      {RangeArgs(1, 2), {"a", "b"}, ""},
      {RangeArgs(1, 2), {}, "accepts between 1 and 2 arg(s), received 0"},
      {RangeArgs(1, 2), {"a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {OnlyValidArgs(), {"bash"}, "", {"bash", "zsh\tthe Z shell"}},
      {OnlyValidArgs(), {"zsh"}, "", {"bash", "zsh\tthe Z shell"}},
      {OnlyValidArgs(),
       {"tcsh"},
       "invalid argument \"tcsh\" for \"app do\": it takes one of bash, zsh",
       {"bash", "zsh\tthe Z shell"}},
      {OnlyValidArgs(), {"anything"}, ""},  // no valid list: anything goes
      {MatchAll({ExactArgs(1), OnlyValidArgs()}), {}, "accepts 1 arg(s), received 0", {"bash"}},
      {MatchAll({ExactArgs(1), OnlyValidArgs()}),
       {"fish"},
       "invalid argument \"fish\" for \"app do\": it takes one of bash",
       {"bash"}},
      // Arguments after "--" count too.
      {MaximumNArgs(0), {"--", "-x"}, "accepts at most 0 arg(s), received 1"},
  };
  for (const Case& c : cases) {
    std::string label = ::testing::PrintToString(c.args);
    base::Status st = RunWithRule(c.rule, c.args, c.valid);
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << label << ": " << st.error().text();
    } else {
      // ASSERT leaves the whole test at the first case wrongly accepted, since there would be no
      // error text to compare on the next line. Cases after it in the table are then not run.
      ASSERT_FALSE(st.ok()) << label;
      EXPECT_EQ(st.error().text(), c.want) << label;
    }
  }
}

TEST(ArgRulesTest, NoRuleAcceptsAnythingBelowTheRoot) {
  Command root({.use = "app"});
  Command& group = root.AddCommand({.use = "group"});
  Args got;
  // The child gives the group something to suggest: "laef" becomes "leaf" with two changed
  // letters, which is within the accepted distance.
  group.AddCommand({.use = "leaf", .run = Noop});
  Command& free = root.AddCommand({.use = "free", .run = [&](Command&, const Args& a) {
                                     got = a;
                                     return base::Ok();
                                   }});
  (void)free;
  std::ostringstream out;
  root.SetOut(&out);
  ASSERT_TRUE(root.Execute({"free", "a", "b"}).status.ok());
  EXPECT_EQ(got, (Args{"a", "b"}));
  // A group without a handler given an unknown word fails as the root does,
  // with similar names; without a word it prints its help and succeeds.
  ExecuteResult r = root.Execute({"group", "laef"});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().text(),
            "unknown command \"laef\" for \"app group\"\n\nDid you mean this?\n\tleaf\n");
  // The failure is marked as a lookup failure and names the group, the deepest command reached,
  // rather than the root. Nothing has been printed at this point; showing the error is left to the
  // caller.
  EXPECT_TRUE(r.lookup_failed);
  EXPECT_EQ(r.command, &group);
  EXPECT_EQ(out.str(), "");
  r = root.Execute({"group"});
  EXPECT_TRUE(r.status.ok());
  EXPECT_EQ(r.command, &group);
  EXPECT_NE(out.str().find("Usage:\n  app group [command]"), std::string::npos);
}

// Records which hooks and handlers ran, and in what order. The handlers made by Record keep a
// pointer to this object, so a fixture must stay at its address once built; copying or moving it
// would leave them writing to the old one.
struct Fixture {
  std::vector<std::string> calls;
  std::ostringstream out, err;
  // Declared after calls and the streams, so it is destroyed before them. Its initialiser already
  // uses Record, which at that point just stores the pointer and does not touch calls.
  Command root{{.use = "app",
                .version = "v9",
                .persistent_pre_run = Record("app:persistent-pre-run"),
                .run = Record("app:run")}};

  Handler Record(std::string what) {
    return [this, what](Command& cmd, const Args&) {
      // The part after "@" is the command handed to the handler, which need not be the one that
      // declared it. "app:persistent-pre-run@leaf" means that the root's hook ran on behalf of
      // leaf.
      calls.push_back(what + "@" + cmd.Name());
      return base::Ok();
    };
  }
  Fixture() {
    root.SetOut(&out);
    root.SetErr(&err);
    root.PersistentFlags().Bool("json", false, "JSON");
  }
};

TEST(HookTest, OrderAndNearestPersistentHook) {
  Fixture f;
  Command& group = f.root.AddCommand({.use = "group"});
  Command& leaf = group.AddCommand({.use = "leaf",
                                    .args = MaximumNArgs(1),
                                    .pre_run = f.Record("leaf:pre-run"),
                                    .run = f.Record("leaf:run")});
  Command& other = f.root.AddCommand({.use = "other",
                                      .persistent_pre_run = f.Record("other:persistent-pre-run"),
                                      .pre_run = f.Record("other:pre-run"),
                                      .run = f.Record("other:run")});
  (void)leaf;
  (void)other;

  ASSERT_TRUE(f.root.Execute({"group", "leaf"}).status.ok());
  // The group has no persistent hook, so the search goes up to the root and finds one there. The
  // order is persistent hook, the command's own pre-run, then the handler, and all three are given
  // leaf.
  EXPECT_EQ(f.calls, (Args{"app:persistent-pre-run@leaf", "leaf:pre-run@leaf", "leaf:run@leaf"}));

  // A command's own persistent hook replaces the root's.
  f.calls.clear();
  ASSERT_TRUE(f.root.Execute({"other"}).status.ok());
  EXPECT_EQ(f.calls,
            (Args{"other:persistent-pre-run@other", "other:pre-run@other", "other:run@other"}));

  // Argument checks come before any hook.
  f.calls.clear();
  // leaf takes at most one argument and gets two. The empty list shows that a refused command line
  // has no side effects from hooks.
  EXPECT_FALSE(f.root.Execute({"group", "leaf", "a", "b"}).status.ok());
  EXPECT_TRUE(f.calls.empty());
}

TEST(HookTest, HookErrorStopsTheRun) {
  Fixture f;
  f.root.AddCommand({.use = "leaf",
                     .pre_run = [](Command&, const Args&) -> base::Status {
                       return base::Error("not allowed here");
                     },
                     .run = f.Record("leaf:run")});
  ExecuteResult r = f.root.Execute({"leaf"});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().text(), "not allowed here");
  // The command was found and then failed, so this is not a lookup failure, a difference that
  // PrintError can use when it decides on the usage hint. The root's hook has already run by then
  // and is not undone; only what follows the failing pre-run is skipped.
  EXPECT_FALSE(r.lookup_failed);
  EXPECT_EQ(f.calls, (Args{"app:persistent-pre-run@leaf"}));
}

TEST(HookTest, HandlerSeesContextAndStreams) {
  Fixture f;
  // The context finds a value by the address of its key, so the content of kKey does not matter.
  // Being static, it can also be used in the handler below without a capture. The handler prints
  // -1 if the value does not arrive, which would show up in the comparison.
  static const int kKey = 0;
  f.root.AddCommand({.use = "leaf", .run = [](Command& cmd, const Args&) -> base::Status {
                       const int* v = cmd.Context().ValueAs<int>(&kKey);
                       cmd.Out() << "value " << (v ? *v : -1) << "\n";
                       cmd.Err() << "note\n";
                       return base::Ok();
                     }});
  base::Context ctx = base::WithValue(base::Background(), &kKey, 42);
  // The context given to Execute has to reach the handler, and so do the streams, which were set
  // on the root and not on leaf.
  ASSERT_TRUE(f.root.Execute({"leaf"}, ctx).status.ok());
  EXPECT_EQ(f.out.str(), "value 42\n");
  EXPECT_EQ(f.err.str(), "note\n");
}

// A tree keeps what a command line set; each run here gets a fresh one.
std::unique_ptr<Fixture> LeafFixture() {
  // Held by pointer so that the fixture keeps its address when returned, as its handlers point
  // back to it. The command demands two arguments and a --name flag on purpose: none of the help
  // requests below meets both demands, so an answer proves that help comes before those checks.
  auto f = std::make_unique<Fixture>();
  f->root
      .AddCommand({.use = "leaf",
                   .short_help = "A leaf",
                   .args = ExactArgs(2),
                   .pre_run = f->Record("leaf:pre-run"),
                   .run = f->Record("leaf:run")})
      .Flags()
      .String("name", "", "Name")
      .Require();
  return f;
}

TEST(HelpAndVersionTest, AnsweredBeforeAnyHook) {
  for (const Args& args :
       {Args{"leaf", "--help"}, Args{"leaf", "-h"}, Args{"leaf", "-h", "--name", "x"},
        Args{"leaf", "extra", "--help=true"}}) {
    auto f = LeafFixture();
    ExecuteResult r = f->root.Execute(args);
    EXPECT_TRUE(r.status.ok()) << ::testing::PrintToString(args);
    EXPECT_TRUE(f->calls.empty()) << ::testing::PrintToString(args);
    // rfind with position 0 looks for a match at the very start, so this is a starts-with test.
    // The flag list that follows in the help may change without breaking it.
    EXPECT_EQ(f->out.str().rfind("A leaf\n\nUsage:\n  app leaf [flags]\n", 0), 0u) << f->out.str();
  }
  // The help command is a command of the tree: the root's hook runs for it.
  {
    auto f = LeafFixture();
    ASSERT_TRUE(f->root.Execute({"help", "leaf"}).status.ok());
    EXPECT_EQ(f->calls, (Args{"app:persistent-pre-run@help"}));
    EXPECT_EQ(f->out.str().rfind("A leaf\n\nUsage:\n", 0), 0u) << f->out.str();
  }
  // Before the subcommand word, --help is taken as a flag with a value, so
  // the root answers.
  {
    auto f = LeafFixture();
    ASSERT_TRUE(f->root.Execute({"--help", "leaf"}).status.ok());
    EXPECT_EQ(f->out.str().rfind("Usage:\n  app [flags]\n  app [command]\n", 0), 0u)
        << f->out.str();
  }

  for (const Args& args :
       {Args{"--version"}, Args{"-v"}, Args{"--json", "--version"}, Args{"--version", "--help"}}) {
    auto f = LeafFixture();
    ExecuteResult r = f->root.Execute(args);
    EXPECT_TRUE(r.status.ok());
    // When both are asked for, help wins over version. The other rows expect the single version
    // line, also when another flag such as --json comes first.
    EXPECT_EQ(f->out.str(), args.back() == "--help" ? f->root.HelpText() : "app version v9\n");
    EXPECT_TRUE(f->calls.empty());
  }

  // A flag error wins over the help request that follows it.
  auto f = LeafFixture();
  // Parsing stops at the first bad flag, so the --help behind it is never seen.
  ExecuteResult r = f->root.Execute({"leaf", "--nope", "--help"});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().text(), "unknown flag: --nope");
}

TEST(RequiredFlagsTest, CheckedAfterHooksInNameOrder) {
  Fixture f;
  Command& leaf = f.root.AddCommand({.use = "leaf", .run = f.Record("leaf:run")});
  // Added in the order zeta, alpha, to show that the error sorts the names. The root's persistent
  // org is listed among them, as inherited flags are checked as well, while mid is not required
  // and stays out.
  leaf.Flags().String("zeta", "", "z").Require();
  leaf.Flags().String("alpha", "", "a").Require();
  leaf.Flags().String("mid", "", "m");
  f.root.PersistentFlags().String("org", "", "o").Require();

  ExecuteResult r = f.root.Execute({"leaf"});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().text(), "required flag(s) \"alpha\", \"org\", \"zeta\" not set");
  // The persistent hook has run although flags are missing, so hooks cannot count on required
  // flags being set. The handler itself is not reached.
  EXPECT_EQ(f.calls, (Args{"app:persistent-pre-run@leaf"}));

  // Being set is what counts, not the value: --alpha with an empty string satisfies the
  // requirement, and only org is still reported.
  r = f.root.Execute({"leaf", "--alpha", "", "--zeta=z"});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().text(), "required flag(s) \"org\" not set");

  f.calls.clear();
  // Passes without --alpha and --zeta because the tree still holds them from the run before. On a
  // fresh tree, or with these runs in another order, the same command line would fail.
  EXPECT_TRUE(f.root.Execute({"--org", "o", "leaf"}).status.ok());
  EXPECT_EQ(f.calls.back(), "leaf:run@leaf");
}

TEST(FlagGroupsTest, Messages) {
  struct Case {
    Args args;
    std::string want;
  };
  // The group in the message keeps the order in which it was marked, while the flags that were set
  // are sorted by name: the group [problem blocked] is reported with [blocked problem]. The last
  // row breaks two groups at once, file with url and user without password, and gets the message
  // of the second.
  const Case cases[] = {
      {{}, "at least one of the flags in the group [file url] is required"},
      {{"--file", "f"}, ""},
      {{"--file", "f", "--url", "u"},
       "if any flags in the group [file url] are set none of the others can be; [file url] were "
       "all set"},
      {{"--url", "u", "--user", "me"},
       "if any flags in the group [user password] are set they must all be set; missing "
       "[password]"},
      {{"--url", "u", "--user", "me", "--password", "pw"}, ""},
      {{"--url", "u", "--problem", "--blocked"},
       "if any flags in the group [problem blocked] are set none of the others can be; [blocked "
       "problem] were all set"},
      // Required-together groups are checked first, exclusive groups last.
      {{"--file", "f", "--url", "u", "--user", "me"},
       "if any flags in the group [user password] are set they must all be set; missing "
       "[password]"},
  };
  for (const Case& c : cases) {
    // A new tree for each case, since flags set by one run would stay set and count towards the
    // groups in the next.
    Fixture f;
    Command& leaf = f.root.AddCommand({.use = "leaf", .run = f.Record("leaf:run")});
    leaf.Flags().String("file", "", "f");
    leaf.Flags().String("url", "", "u");
    leaf.Flags().String("user", "", "u");
    leaf.Flags().String("password", "", "p");
    leaf.Flags().Bool("problem", false, "p");
    leaf.Flags().Bool("blocked", false, "b");
    leaf.MarkFlagsOneRequired({"file", "url"});
    // Marked before the user and password group, yet checked after it. The kind of a group decides
    // the order of the checks, not the order of these calls.
    leaf.MarkFlagsMutuallyExclusive({"file", "url"});
    leaf.MarkFlagsRequiredTogether({"user", "password"});
    leaf.MarkFlagsMutuallyExclusive({"problem", "blocked"});
    Args args = {"leaf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    base::Status st = f.root.Execute(args).status;
    std::string label = ::testing::PrintToString(c.args);
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << label << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st.ok()) << label;
      EXPECT_EQ(st.error().text(), c.want) << label;
    }
  }
}

TEST(FlagGroupsTest, GroupOfPersistentFlagsAppliesBelow) {
  Fixture f;
  f.root.PersistentFlags().Bool("quiet", false, "q");
  // The group is marked on the root, where both flags are defined, and has to hold for leaf as
  // well, which merely inherits them.
  f.root.MarkFlagsMutuallyExclusive({"json", "quiet"});
  f.root.AddCommand({.use = "leaf", .run = f.Record("leaf:run")});
  ExecuteResult r = f.root.Execute({"leaf", "--json", "--quiet"});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().text(),
            "if any flags in the group [json quiet] are set none of the others can be; [json "
            "quiet] were all set");
  // A command whose own --json shadows the root's is outside the group.
  Command& own = f.root.AddCommand({.use = "own", .run = f.Record("own:run")});
  own.Flags().Bool("json", false, "own json");
  // Here --json sets the command's own flag of that name. The group is about the root's flag, so a
  // check by name alone would wrongly refuse this line.
  EXPECT_TRUE(f.root.Execute({"own", "--json", "--quiet"}).status.ok());
}

TEST(UnknownCommandTest, SuggestionsAndHint) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream out;
  tree->root->SetOut(&out);
  struct Case {
    Args args;
    std::string want;
  };
  // "tset" is two changed letters away from "test", and "logn" lacks one. Short words such as "t",
  // "lo" or "comp" are further away than 2 and match because the command's name starts with them.
  // "secrets", "synk" and "hepl" are close enough to secret, sync and help, so those rows show
  // that the filter works and not merely the distance.
  const Case cases[] = {
      // Within an edit distance of 2, ignoring case.
      {{"tset"}, "unknown command \"tset\" for \"clidemo\"\n\nDid you mean this?\n\ttest\n"},
      {{"TEST"}, "unknown command \"TEST\" for \"clidemo\"\n\nDid you mean this?\n\ttest\n"},
      {{"logn", "--json"},
       "unknown command \"logn\" for \"clidemo\"\n\nDid you mean this?\n\tlogin\n"},
      // By prefix.
      {{"comp"}, "unknown command \"comp\" for \"clidemo\"\n\nDid you mean this?\n\tcompletion\n"},
      // Several, in tree order.
      {{"versio"}, "unknown command \"versio\" for \"clidemo\"\n\nDid you mean this?\n\tversion\n"},
      {{"lo"}, "unknown command \"lo\" for \"clidemo\"\n\nDid you mean this?\n\tlogin\n"},
      {{"t"}, "unknown command \"t\" for \"clidemo\"\n\nDid you mean this?\n\ttest\n"},
      // Hidden, deprecated and the help command are never suggested.
      {{"secrets"}, "unknown command \"secrets\" for \"clidemo\""},
      {{"synk"}, "unknown command \"synk\" for \"clidemo\""},
      {{"hepl"}, "unknown command \"hepl\" for \"clidemo\""},
      {{"zzzzzz"}, "unknown command \"zzzzzz\" for \"clidemo\""},
  };
  for (const Case& c : cases) {
    ExecuteResult r = tree->root->Execute(c.args);
    ASSERT_FALSE(r.status.ok()) << c.args[0];
    EXPECT_EQ(r.status.error().text(), c.want);
    // A failed lookup at the top level names the root as the command reached, just as the group
    // was named in the test further up.
    EXPECT_TRUE(r.lookup_failed);
    EXPECT_EQ(r.command, tree->root.get());
  }
  // The list behind the message can be asked for directly. It holds bare names, and it is empty
  // when nothing is near.
  EXPECT_EQ(tree->root->SuggestionsFor("zz"), (Args{}));
  EXPECT_EQ(tree->root->SuggestionsFor("vers"), (Args{"version"}));
  EXPECT_EQ(tree->root->SuggestionsFor("tesr"), (Args{"test"}));
}

TEST(UnknownCommandTest, SeveralSuggestions) {
  Command root({.use = "app"});
  // None of these is within distance 2 of "de", so all four are found by prefix. They are listed
  // in the order of adding; sorted by name, debug would come first.
  for (const char* name : {"deploy", "delete", "describe", "debug"}) {
    root.AddCommand({.use = name, .run = Noop});
  }
  ExecuteResult r = root.Execute({"de"});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().text(),
            "unknown command \"de\" for \"app\"\n\nDid you mean this?\n\tdeploy\n\tdelete\n"
            "\tdescribe\n\tdebug\n");
}

TEST(PrintErrorTest, Layout) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream err;
  // The suggestions already end in a newline, and PrintError adds another one before the hint,
  // which gives the blank line. The hint names the command at which the lookup stopped.
  PrintError(tree->root->Execute({"tset"}), err);
  EXPECT_EQ(err.str(),
            "Error: unknown command \"tset\" for \"clidemo\"\n\nDid you mean this?\n\ttest\n\n"
            "Run 'clidemo --help' for usage.\n");

  // Empties the buffer, so that each comparison sees the output of one call only.
  err.str("");
  PrintError(tree->root->Execute({"test", "run"}), err);
  EXPECT_EQ(err.str(), "Error: accepts 1 arg(s), received 0\n");

  err.str("");
  // The wording is the same as for a failed lookup, but no hint follows. The command "test list"
  // was reached, and "x" was refused as an argument, as NoArgs does in the table above.
  PrintError(tree->root->Execute({"test", "list", "x"}), err);
  EXPECT_EQ(err.str(), "Error: unknown command \"x\" for \"clidemo test list\"\n");

  err.str("");
  std::ostringstream out;
  tree->root->SetOut(&out);
  // A successful result prints nothing, so callers can pass on any result without checking it
  // first. The command's own output goes to a separate stream to keep it out of the comparison.
  PrintError(tree->root->Execute({"version"}), err);
  EXPECT_EQ(err.str(), "");
}

TEST(DeprecatedCommandTest, NoticeThenRun) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream out, err;
  tree->root->SetOut(&out);
  tree->root->SetErr(&err);
  ExecuteResult r = tree->root->Execute({"sync"});
  ASSERT_TRUE(r.status.ok());
  // The notice goes to the error stream, which leaves the normal output usable for scripts.
  // Deprecation does not stop the command: the handler still runs and the status is ok.
  EXPECT_EQ(err.str(), "Command \"sync\" is deprecated, use \"clidemo test sync\" instead\n");
  EXPECT_EQ(tree->calls.back(), "clidemo sync:run");
}

TEST(HelpCommandTest, UnknownTopic) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream out, err;
  tree->root->SetOut(&out);
  tree->root->SetErr(&err);
  ExecuteResult r = tree->root->Execute({"help", "nope", "x"});
  // An unknown topic is not a failure: the status is ok, and the complaint with the root's usage
  // goes to the error stream. All the words are quoted, not just the first one that was not found.
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind("Unknown help topic [`nope` `x`]\nUsage:\n  clidemo [command]\n", 0),
            0u)
      << err.str();
}

TEST(ExecuteTest, ReachedCommandAndCalledAs) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream out;
  tree->root->SetOut(&out);
  ExecuteResult r = tree->root->Execute({"test", "ls"});
  ASSERT_TRUE(r.status.ok());
  // "ls" is another name for list. Name() gives the command's real name, and CalledAs() the word
  // typed on the command line.
  EXPECT_EQ(r.command->Name(), "list");
  EXPECT_EQ(r.command->CalledAs(), "ls");
  // The help command is added once, last, and wraps nothing.
  auto names = [&] {
    // Reads the list anew on each call, so the two comparisons below see the tree before and after
    // the second run.
    Args n;
    for (Command* c : tree->root->Commands())
      n.push_back(c->Name());
    return n;
  };
  EXPECT_EQ(names(), (Args{"version", "test", "login", "sync", "secret", "completion", "help"}));
  // Execute is what adds the help command, so a second run could add it twice. The same list
  // afterwards shows that it does not.
  tree->root->Execute({"version"});
  EXPECT_EQ(names(), (Args{"version", "test", "login", "sync", "secret", "completion", "help"}));
  EXPECT_EQ(tree->root->HelpCommand(), tree->root->Commands().back());
  // A command without a parent dispatches from its root.
  Command* list = tree->root->FindChild("test")->FindChild("list");
  // The arguments carry the full path from the root, although Execute is called on list itself.
  // Were they read as list's own, "test" and "list" would be its arguments.
  EXPECT_EQ(list->Execute({"test", "list"}).command, list);
}

}  // namespace
}  // namespace tamso::cli
