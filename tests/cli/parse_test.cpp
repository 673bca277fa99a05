// Command lookup and flag parsing on the sample tree.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"
#include "cli/sample_tree.h"

namespace tamso::cli {
namespace {

using testing::MakeSampleTree;
using Args = std::vector<std::string>;

// Keeps all that a test looks at after a run. The tree must live as long as the result, because
// result.command points into it. Members are destroyed in reverse order, so the tree, declared
// first, goes last.
struct Run {
  std::unique_ptr<testing::SampleTree> tree;
  std::ostringstream out, err;
  ExecuteResult result;
};

// Does not check the outcome, since tests of failing input use it too. The Run is created on the
// heap before its streams are handed to the root, so the addresses the root holds stay valid when
// the pointer is returned.
std::unique_ptr<Run> Execute(const Args& args) {
  auto run = std::make_unique<Run>();
  run->tree = MakeSampleTree();
  run->tree->root->SetOut(&run->out);
  run->tree->root->SetErr(&run->err);
  run->result = run->tree->root->Execute(args);
  return run;
}

// The value of a flag as text, looked up from the command that ran.
std::string Value(const Run& run, const std::string& name) {
  Flag* f = run.result.command->LookupFlag(name);
  return f ? f->value().String() : "<none>";
}

// Each row is one command line with the command it must select, the arguments left over and flag
// values read back as text. Comparing text covers all kinds in one table and shows normalizing:
// "0x10" comes back as "16".
TEST(ParseTest, FlagForms) {
  struct Case {
    Args args;
    std::string command;  // path of the command that ran
    Args positional;
    // Name and expected text of the flags of interest; a flag not listed here is not checked.
    std::vector<std::pair<std::string, std::string>> values;
  };
  // Command lookup has to know which flags take a value. In "-C test version" the word test
  // belongs to -C, so version is the command. In "-qwr 2" the cluster sets two booleans, and its
  // last letter takes the next word as its value. A "--" ends the lookup as well: "test -- run x"
  // stays at the group and does not reach run.
  const Case cases[] = {
      // Each kind, long form with a blank and with "=".
      {{"test", "run", "x", "--retries", "3"}, "clidemo test run", {"x"}, {{"retries", "3"}}},
      {{"test", "run", "x", "--retries=0x10"}, "clidemo test run", {"x"}, {{"retries", "16"}}},
      {{"test", "run", "x", "--timeout", "1m30s"},
       "clidemo test run",
       {"x"},
       {{"timeout", "1m30s"}}},
      {{"test", "run", "x", "--threshold=0.25"},
       "clidemo test run",
       {"x"},
       {{"threshold", "0.25"}}},
      {{"test", "run", "x", "--platform", "android"},
       "clidemo test run",
       {"x"},
       {{"platform", "android"}}},
      {{"test", "run", "x", "--platform="}, "clidemo test run", {"x"}, {{"platform", ""}}},
      // Shorthands: separate, attached, with "=".
      {{"test", "run", "x", "-r", "4"}, "clidemo test run", {"x"}, {{"retries", "4"}}},
      {{"test", "run", "x", "-r4"}, "clidemo test run", {"x"}, {{"retries", "4"}}},
      {{"test", "run", "x", "-r=5"}, "clidemo test run", {"x"}, {{"retries", "5"}}},
      // Booleans: no value means true; "=false" clears; clusters.
      {{"test", "run", "x", "--wait"}, "clidemo test run", {"x"}, {{"wait", "true"}}},
      {{"test", "run", "x", "--wait=false"}, "clidemo test run", {"x"}, {{"wait", "false"}}},
      {{"test", "run", "x", "-qw"},
       "clidemo test run",
       {"x"},
       {{"quiet", "true"}, {"wait", "true"}}},
      {{"test", "run", "x", "-qwr", "2"},
       "clidemo test run",
       {"x"},
       {{"quiet", "true"}, {"wait", "true"}, {"retries", "2"}}},
      {{"test", "run", "x", "-q=false"}, "clidemo test run", {"x"}, {{"quiet", "false"}}},
      // A bool given a separate word leaves the word positional.
      {{"test", "run", "--wait", "x"}, "clidemo test run", {"x"}, {{"wait", "true"}}},
      // Persistent flags before and after the subcommand, in every form.
      {{"-C", "dir", "test", "run", "x"}, "clidemo test run", {"x"}, {{"chdir", "dir"}}},
      {{"-Cdir", "test", "run", "x"}, "clidemo test run", {"x"}, {{"chdir", "dir"}}},
      {{"--chdir=dir", "test", "run", "x"}, "clidemo test run", {"x"}, {{"chdir", "dir"}}},
      {{"--chdir", "dir", "test", "run", "x"}, "clidemo test run", {"x"}, {{"chdir", "dir"}}},
      {{"test", "-C", "dir", "run", "x"}, "clidemo test run", {"x"}, {{"chdir", "dir"}}},
      {{"test", "run", "x", "-C", "dir"}, "clidemo test run", {"x"}, {{"chdir", "dir"}}},
      {{"--debug", "test", "run", "x", "-q"},
       "clidemo test run",
       {"x"},
       {{"debug", "true"}, {"quiet", "true"}}},
      // A flag value that names a command is a value, not a command.
      {{"-C", "test", "version"}, "clidemo version", {}, {{"chdir", "test"}}},
      // Positional arguments among flags, "-" and "--".
      {{"test", "run", "--retries", "2", "x"}, "clidemo test run", {"x"}, {{"retries", "2"}}},
      {{"test", "run", "-"}, "clidemo test run", {"-"}, {}},
      {{"test", "run", "--", "--retries"}, "clidemo test run", {"--retries"}, {{"retries", "1"}}},
      {{"test", "--", "run", "x"}, "clidemo test", {}, {}},
      {{"login", "--", "-q"}, "clidemo login", {"-q"}, {{"quiet", "false"}}},
      // A value that begins with a dash, taken as the value.
      {{"test", "run", "x", "--platform", "-q"},
       "clidemo test run",
       {"x"},
       {{"platform", "-q"}, {"quiet", "false"}}},
      // A no-value default: bare flag takes it; "=" sets; a separate word stays positional.
      {{"login", "--api-key"}, "clidemo login", {}, {{"api-key", "prompt"}}},
      {{"login", "--api-key=abc"}, "clidemo login", {}, {{"api-key", "abc"}}},
      {{"login", "--api-key", "abc"}, "clidemo login", {"abc"}, {{"api-key", "prompt"}}},
      {{"login", "--api-key="}, "clidemo login", {}, {{"api-key", ""}}},
      // Aliases select the command.
      {{"test", "ls"}, "clidemo test list", {}, {}},
  };
  for (const Case& c : cases) {
    std::string label = ::testing::PrintToString(c.args);
    auto run = Execute(c.args);
    // This must be fatal: the checks below read the command that ran and would mean nothing after
    // an error.
    ASSERT_TRUE(run->result.status.ok()) << label << ": " << run->result.status.error().text();
    EXPECT_EQ(run->result.command->CommandPath(), c.command) << label;
    // The group has no handler and prints its help, so no handler received arguments that could be
    // compared.
    if (c.command != "clidemo test") {
      EXPECT_EQ(run->tree->args, c.positional) << label;
    }
    for (const auto& [name, want] : c.values)
      EXPECT_EQ(Value(*run, name), want) << label << " " << name;
  }
}

// The tag flag is given twice and ends with four items: "a,b" adds two, and "\"c,d\",e" adds two
// more, because the quotes protect the comma inside c,d.
TEST(ParseTest, ListFlags) {
  // A string array keeps each occurrence whole; a slice splits at commas.
  auto run = Execute({"test", "run", "x", "--env", "A=1,B=2", "--env", "C=3", "--tag", "a,b",
                      "--tag", "\"c,d\",e"});
  ASSERT_TRUE(run->result.status.ok()) << run->result.status.error().text();
  Command& cmd = *run->result.command;
  EXPECT_EQ(*cmd.GetStringArray("env"), (Args{"A=1,B=2", "C=3"}));
  EXPECT_EQ(*cmd.GetStringSlice("tag"), (Args{"a", "b", "c,d", "e"}));
  // In the text form an item that contains a comma is quoted, so one item "A=1,B=2" can be told
  // apart from two.
  EXPECT_EQ(cmd.LookupFlag("env")->value().String(), "[\"A=1,B=2\",C=3]");
  EXPECT_EQ(cmd.LookupFlag("tag")->value().String(), "[a,b,\"c,d\",e]");
}

// The default list is a starting value, not a base to extend: {x,y} becomes {a} at the first --tag
// and {a,b} at the second.
TEST(ParseTest, ListDefaultsAreReplacedByTheFirstOccurrence) {
  std::vector<std::string> bound;
  Command root({.use = "app", .run = [](Command&, const Args&) { return base::Ok(); }});
  // The bound vector receives the default at declaration, before any parsing, and follows each
  // later change.
  root.Flags().StringSlice("tag", {"x", "y"}, "tags", &bound);
  root.Flags().StringArray("env", {"D=1"}, "env");
  EXPECT_EQ(bound, (Args{"x", "y"}));
  // Parsing changes the current value, while this text keeps describing the declared default.
  EXPECT_EQ(root.LookupFlag("tag")->def_value(), "[x,y]");
  ASSERT_TRUE(root.Execute({"--tag", "a", "--tag", "b", "--env", "E=2"}).status.ok());
  EXPECT_EQ(bound, (Args{"a", "b"}));
  // The same replacement applies to a string array that has no bound variable.
  EXPECT_EQ(*root.GetStringArray("env"), (Args{"E=2"}));
}

TEST(ParseTest, OwnFlagShadowsInherited) {
  auto run = Execute({"test", "run", "x", "--json"});
  ASSERT_TRUE(run->result.status.ok());
  Command& cmd = *run->result.command;
  Command& root = *run->tree->root;
  EXPECT_TRUE(*cmd.GetBool("json"));
  EXPECT_TRUE(cmd.Changed("json"));
  // The root's flag of the same name must stay untouched; otherwise code that reads the root would
  // see a setting meant for the subcommand.
  EXPECT_FALSE(root.PersistentFlags().Lookup("json")->changed());
  // Compares addresses, so the lookup must return the command's own flag object and not merely one
  // with an equal value.
  EXPECT_EQ(cmd.LookupFlag("json"), cmd.Flags().Lookup("json"));

  // Where the command has no flag of its own, the root's is read and set.
  auto other = Execute({"test", "list", "--json"});
  ASSERT_TRUE(other->result.status.ok());
  EXPECT_TRUE(*other->result.command->GetBool("json"));
  // The inherited flag is shared, not copied: setting it through list marks the root's own object
  // as changed.
  EXPECT_TRUE(other->tree->root->PersistentFlags().Lookup("json")->changed());
}

// Covers what a handler can ask after parsing: whether a flag was given, and its value by kind. A
// wrong name or kind is reported as an error by the typed getters.
TEST(ParseTest, ChangedAndTypedReads) {
  auto run = Execute({"test", "run", "x", "--platform", "", "--retries", "3"});
  ASSERT_TRUE(run->result.status.ok());
  Command& cmd = *run->result.command;
  EXPECT_TRUE(cmd.Changed("platform"));  // set to an empty text still counts
  EXPECT_TRUE(cmd.Changed("retries"));
  EXPECT_FALSE(cmd.Changed("timeout"));
  // An undefined name simply counts as not changed, in contrast to the getters, which fail for it.
  EXPECT_FALSE(cmd.Changed("no-such-flag"));
  EXPECT_EQ(*cmd.GetInt("retries"), 3);
  EXPECT_EQ(*cmd.GetString("platform"), "");
  // Flags that were not given read as their defaults, here for a float, a duration and an
  // inherited string.
  EXPECT_DOUBLE_EQ(*cmd.GetFloat64("threshold"), 0.5);
  EXPECT_EQ(*cmd.GetDuration("timeout"), base::Duration::zero());
  EXPECT_EQ(*cmd.GetString("chdir"), "");

  auto missing = cmd.GetBool("nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "flag accessed but not defined: nope");
  auto wrong = cmd.GetBool("platform");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(), "trying to get bool value of flag of type string");
  // ValueAs goes by the C++ type of the stored value and gives null on a mismatch. It does not
  // tell a string array from a slice, whereas GetStringSlice below compares the flag's kind and
  // refuses env.
  ASSERT_NE(cmd.LookupFlag("env")->ValueAs<std::vector<std::string>>(), nullptr);
  EXPECT_EQ(cmd.LookupFlag("env")->ValueAs<bool>(), nullptr);
  EXPECT_EQ(*cmd.LookupFlag("retries")->ValueAs<int64_t>(), 3);
  auto slice = cmd.GetStringSlice("env");
  ASSERT_FALSE(slice.ok());
  EXPECT_EQ(slice.error().text(), "trying to get stringSlice value of flag of type stringArray");
}

// The variables are declared before the root that keeps pointers to them, so they outlive it.
// Their starting values differ from the flag defaults, for instance verbose is true against false,
// which makes the store at declaration visible.
TEST(ParseTest, BoundVariablesReceiveValues) {
  bool verbose = true;
  std::string name;
  int64_t count = 0;
  base::Duration wait{};
  Command root({.use = "app", .run = [](Command&, const Args&) { return base::Ok(); }});
  root.Flags().Bool("verbose", false, "talk", &verbose);
  root.Flags().String("name", "anon", "who", &name);
  root.Flags().Int("count", 7, "how many", &count);
  root.Flags().Duration("wait", std::chrono::seconds(2), "how long", &wait);
  // Declaring stores the defaults.
  EXPECT_FALSE(verbose);
  EXPECT_EQ(name, "anon");
  EXPECT_EQ(count, 7);
  EXPECT_EQ(root.LookupFlag("wait")->def_value(), "2s");
  ASSERT_TRUE(
      root.Execute({"--verbose", "--name", "bo", "--count=-2", "--wait", "1h"}).status.ok());
  // No getter is needed here: a successful parse has written the values straight into the
  // variables.
  EXPECT_TRUE(verbose);
  EXPECT_EQ(name, "bo");
  EXPECT_EQ(count, -2);
  EXPECT_EQ(wait, std::chrono::hours(1));
}

// A time-out (a flag named timeout or <something>-timeout) takes no value
// below zero, as a number or a duration; 0 and the other flags' negative
// values pass.
TEST(ParseTest, TimeOutsRefuseNegativeValues) {
  // The four integers start at 0, which is none of the declared defaults, so the 300 checked after
  // the refusals can only come from the declaration.
  int64_t timeout = 0, idle = 0, count = 0, timeouts = 0;
  base::Duration ready{};
  Command root({.use = "app", .run = [](Command&, const Args&) { return base::Ok(); }});
  root.Flags().Int("timeout", 300, "seconds", &timeout).Short('t');
  root.Flags().Int("idle-timeout", 900, "seconds", &idle);
  root.Flags().Duration("ready-timeout", std::chrono::seconds(60), "how long", &ready);
  root.Flags().Int("count", 7, "how many", &count);
  // The name is neither "timeout" nor does it end in "-timeout", so the rule must leave it alone
  // and accept -3.
  root.Flags().Int("timeouts", 1, "how many", &timeouts);
  // The message names the flag with its shorthand when it has one, whichever form was typed: "-t
  // -5" and "--timeout=-5" give the same text.
  const struct {
    Args args;
    std::string want;
  } refused[] = {
      {{"--timeout=-5"},
       "invalid argument \"-5\" for \"-t, --timeout\" flag: a time-out cannot be "
       "negative"},
      {{"--timeout", "-1"},
       "invalid argument \"-1\" for \"-t, --timeout\" flag: a time-out cannot "
       "be negative"},
      {{"-t", "-5"},
       "invalid argument \"-5\" for \"-t, --timeout\" flag: a time-out cannot be "
       "negative"},
      {{"--idle-timeout=-1"},
       "invalid argument \"-1\" for \"--idle-timeout\" flag: a time-out cannot be negative"},
      {{"--ready-timeout=-1ms"},
       "invalid argument \"-1ms\" for \"--ready-timeout\" flag: a time-out cannot be negative"},
  };
  // One root serves all rows, which works because a refused value leaves the variables as they
  // were.
  for (const auto& c : refused) {
    std::string label = ::testing::PrintToString(c.args);
    ExecuteResult r = root.Execute(c.args);
    ASSERT_FALSE(r.status.ok()) << label;
    EXPECT_EQ(r.status.error().text(), c.want) << label;
  }
  EXPECT_EQ(timeout, 300) << "a refused value is not kept";
  // Zero is the boundary and must pass for both integers and durations, while -1 and -1ms, just
  // below it, are refused above.
  ASSERT_TRUE(root.Execute({"--timeout=0", "--idle-timeout", "0", "--ready-timeout=0s",
                            "--count=-2", "--timeouts=-3"})
                  .status.ok());
  EXPECT_EQ(timeout, 0);
  EXPECT_EQ(idle, 0);
  EXPECT_EQ(ready, base::Duration::zero());
  EXPECT_EQ(count, -2);
  EXPECT_EQ(timeouts, -3);
}

TEST(ParseTest, Errors) {
  struct Case {
    Args args;
    std::string want;
    // True when the words do not lead to a command. An extra word after a command that was found,
    // as in "test list extra", gives a similar message but leaves this false.
    bool lookup_failed = false;
  };
  // In a cluster the message quotes what is left from the failing letter on: "-qz" reports -z
  // because q was already consumed, while "-zq" reports -zq. Shorthands are read byte by byte, so
  // a two-byte UTF-8 letter fails on its first byte, c3, which is printed as the character with
  // that code. Numbers that are well formed but too large get a message with the range, unlike
  // "abc".
  const Case cases[] = {
      {{"test", "run", "x", "--bogus"}, "unknown flag: --bogus"},
      {{"test", "run", "x", "--bogus=1"}, "unknown flag: --bogus"},
      {{"test", "run", "x", "-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"test", "run", "x", "-qz"}, "unknown shorthand flag: 'z' in -z"},
      {{"test", "run", "x", "-zq"}, "unknown shorthand flag: 'z' in -zq"},
      {{"test", "run", "x", "--retries"}, "flag needs an argument: --retries"},
      {{"test", "run", "x", "-r"}, "flag needs an argument: 'r' in -r"},
      {{"test", "run", "x", "-qr"}, "flag needs an argument: 'r' in -r"},
      {{"-C"}, "flag needs an argument: 'C' in -C"},
      {{"test", "run", "x", "--retries", "abc"},
       "invalid argument \"abc\" for \"-r, --retries\" flag: it takes a whole number"},
      {{"test", "run", "x", "-r1.5"},
       "invalid argument \"1.5\" for \"-r, --retries\" flag: it takes a whole number"},
      {{"test", "run", "x", "--retries", "99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"-r, --retries\" flag: it takes a whole "
       "number from -9223372036854775808 to 9223372036854775807"},
      {{"test", "run", "x", "--threshold", "half"},
       "invalid argument \"half\" for \"--threshold\" flag: it takes a number"},
      {{"test", "run", "x", "--threshold", "1e400"},
       "invalid argument \"1e400\" for \"--threshold\" flag: it takes a number within ±1.8e308"},
      {{"test", "run", "x", "--wait=maybe"},
       "invalid argument \"maybe\" for \"-w, --wait\" flag: it takes true or false"},
      {{"test", "run", "x", "--timeout", "soon"},
       "invalid argument \"soon\" for \"--timeout\" flag: it takes a duration such as 30s, 5m or "
       "1h30m"},
      {{"test", "run", "x", "--timeout=-1m"},
       "invalid argument \"-1m\" for \"--timeout\" flag: a time-out cannot be negative"},
      {{"test", "run", "x", "--timeout", "30"},
       "invalid argument \"30\" for \"--timeout\" flag: it takes a duration such as 30s, 5m or "
       "1h30m"},
      {{"test", "run", "x", "--tag", "a\"b"},
       "invalid argument \"a\\\"b\" for \"--tag\" flag: parse error on line 1, column 2: bare \" "
       "in non-quoted field"},
      {{"test", "run", "x", "-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      {{"test", "run", "x", "-'"}, "unknown shorthand flag: '\\'' in -'"},
      {{"test", "run", "x", "---x"}, "bad flag syntax: ---x"},
      {{"test", "run", "x", "--=x"}, "bad flag syntax: --=x"},
      // --version belongs to the root alone.
      {{"test", "list", "--version"}, "unknown flag: --version"},
      {{"test", "list", "-v"}, "unknown shorthand flag: 'v' in -v"},
      // Unknown words.
      {{"bogus"}, "unknown command \"bogus\" for \"clidemo\"", true},
      {{"--json", "bogus", "--debug"}, "unknown command \"bogus\" for \"clidemo\"", true},
      {{"test", "list", "extra"}, "unknown command \"extra\" for \"clidemo test list\""},
  };
  for (const Case& c : cases) {
    std::string label = ::testing::PrintToString(c.args);
    auto run = Execute(c.args);
    ASSERT_FALSE(run->result.status.ok()) << label;
    EXPECT_EQ(run->result.status.error().text(), c.want) << label;
    EXPECT_EQ(run->result.lookup_failed, c.lookup_failed) << label;
    // Hooks and handlers must not start before the whole command line has been accepted, so a bad
    // flag has no side effects from them.
    EXPECT_TRUE(run->tree->calls.empty()) << label;
  }
}

// Flags are applied one by one from left to right, and an error does not undo earlier ones:
// retries keeps its new value, while platform, placed after the unknown flag, is not reached.
TEST(ParseTest, ParseStopsAtTheFirstError) {
  auto run = Execute({"test", "run", "x", "--retries", "3", "--bogus", "--platform", "p"});
  ASSERT_FALSE(run->result.status.ok());
  Command& cmd = *run->result.command;
  EXPECT_TRUE(cmd.Changed("retries"));
  EXPECT_FALSE(cmd.Changed("platform"));
}

}  // namespace
}  // namespace tamso::cli
