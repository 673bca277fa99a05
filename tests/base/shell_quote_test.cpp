/*
 * Checks how values become shell words and how whole commands are shown for a user to paste.
 * ShellQuote picks a form for one value, ShownCommand joins words into a line, and
 * ShellCommandInText sets that line inside a sentence. Most tests compare text; two paste the
 * result into real shells through PasteBench and compare the logged arguments with the ones given.
 * A value that cannot be shown faithfully makes the whole command unshowable, and this carries
 * through to the sentence.
 */
#include "base/shell_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/shown_command.h"
#include "base/text.h"
#include "support/paste_shells.h"

namespace tamso::base {
namespace {

using harness::PasteBench;
using harness::PasteShells;

// The plainest form that works is chosen: bare, then single quotes, then double quotes, then a
// mix. "it's $HOME" needs the mix, because its quote rules out single quotes and its $ rules out
// double ones: 'it', then the quote between double quotes, then 's $HOME'. The empty value must
// become '' or the argument would vanish.
TEST(ShellQuote, WritesEachValueInTheFormAllFourShellsReadBack) {
  struct Row {
    std::string_view in, want;
  } rows[] = {
      {"./app/ios", "./app/ios"},
      {"key=a+b:c,d", "key=a+b:c,d"},
      {"user@host", "user@host"},
      {"50%", "50%"},
      {"a_b-c.d/e", "a_b-c.d/e"},
      // zsh expands =cmd and fish %self at the start of a word.
      {"=ls", "'=ls'"},
      {"%self", "'%self'"},
      {"", "''"},
      {"my dir", "'my dir'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"$(touch pwned)", "'$(touch pwned)'"},
      {"`id`", "'`id`'"},
      {"~root", "'~root'"},
      {"café", "'café'"},
      {"line\nfeed", "'line\nfeed'"},
      // A single quote without anything double quotes act on.
      {"it's", "\"it's\""},
      {"my dir it's", "\"my dir it's\""},
      // Fish reads \' and \\ inside single quotes: those go between double
      // quotes beside single-quoted runs.
      {"C:\\Users\\me", "'C:'\"\\\\\"'Users'\"\\\\\"'me'"},
      {"it's $HOME", "'it'\"'\"'s $HOME'"},
      {"e\\';touch PWNED;echo \\", "'e'\"\\\\'\"';touch PWNED;echo '\"\\\\\""},
      {"'", "\"'\""},
      {"\\", "\"\\\\\""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ShellQuote(r.in), r.want) << r.in;
}

// Unlike ShellQuote, this never leaves a word bare, and it writes an inner quote as '\'': close,
// an escaped quote, open again.
TEST(ShellSingleQuote, QuotesEvenPlainWordsForBash) {
  EXPECT_EQ(ShellSingleQuote("App"), "'App'");
  EXPECT_EQ(ShellSingleQuote(""), "''");
  EXPECT_EQ(ShellSingleQuote("O'Brien"), "'O'\\''Brien'");
}

TEST(ShowableShellWord, RefusesWhatATerminalWouldDropOrChange) {
  // A line feed is the one control character accepted. U+200D is accepted too, since the emoji
  // here is joined by it.
  for (std::string_view v : {"plain dir/é ✓", "line\nfeed", "", "👩‍💻", "ab\u200dc", "日本"})
    EXPECT_TRUE(ShowableShellWord(v)) << v;
  std::vector<std::string> refused = {
      "tab\there",  "bell\a",       "esc\x1b[2J", "del\x7f",   "csi\xc2\x9b",
      "cr\r",       "\xff invalid", "bidi\u202e", "zw\u200b",  "bom\ufeff",
      "soft\u00ad", "joiner\u2060", "sep\u2028",  "iso\u2066",
  };
  // The length of 5 keeps the zero byte and the x; without it the string would be "nul", which is
  // showable.
  refused.push_back(std::string("nul\0x", 5));
  for (const std::string& v : refused)
    EXPECT_FALSE(ShowableShellWord(v)) << v;
}

// Words come back as written, with their quotes, and adjacent quoted runs form one word. Blanks at
// either end, or several in a row, make no empty words.
TEST(ShellLineWords, SplitAtBlanksOutsideQuotes) {
  struct Row {
    std::string_view line;
    std::vector<std::string_view> words;
  } rows[] = {
      {"tamso config pull", {"tamso", "config", "pull"}},
      {"tamso -C 'my dir' init", {"tamso", "-C", "'my dir'", "init"}},
      {"tamso -C \"it's here\" x", {"tamso", "-C", "\"it's here\"", "x"}},
      {"tamso -C 'e'\"\\\\'\"'; x' y", {"tamso", "-C", "'e'\"\\\\'\"'; x'", "y"}},
      {"git -C 'a\nb' init && tamso x", {"git", "-C", "'a\nb'", "init", "&&", "tamso", "x"}},
      {"  a  b ", {"a", "b"}},
      {"", {}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ShellLineWords(r.line), r.words) << r.line;
  // The line feed inside the quotes counts and the one outside ends the line: 5 + 1 + 2 + 1 + 5 +
  // 1 + 1 = 16.
  EXPECT_EQ(ShellLineLength("tamso -C 'a\nb' x\nnext"), 16u);
  // With a closing character given, the command ends before it: "tamso x" is 7 bytes.
  EXPECT_EQ(ShellLineLength("tamso x` and more", "`"), 7u);
}

// Used by both paste tests. The first requires every value to be pasteable, so one with a tab, for
// example, cannot go here. The values with touch PWNED would leave a file behind if a shell ran
// that part.
const std::vector<std::string> kHostileValues = {
    "",
    "my dir",
    "it's",
    "a''b",
    "$(echo x)",
    "`echo x`",
    "$HOME ${X}",
    "a\\b\"c",
    "a\\\\b",
    "a\\$(echo)",
    "*?[a]",
    "; echo injected",
    "!!",
    "a!!b it's",
    "~root",
    "=ls",
    "%self",
    "line\nfeed",
    "café ✓",
    "-C",
    "x' $(touch PWNED) '",
    "e\\';touch PWNED;echo \\",
    ";#{}!$HOME",
    "{a,b}",
    "trailing\\",
};

// Each shell, reading a pasted command as typed input, hands the program the
// values as they are, and runs nothing else.
TEST(ShownCommand, EveryShellRunsTheWordsAsGiven) {
  PasteBench bench;
  for (const std::string& v : kHostileValues) {
    ShownCommand command = ShownCommand::Of("tamso", "-C", v, "config", "pull");
    ASSERT_TRUE(command.Pasteable()) << v;
    // The expected log is built from the arguments themselves, not from the shown line, so a
    // quoting mistake cannot hide in both.
    const std::string want = PasteBench::Log({{"tamso", "-C", v, "config", "pull"}});
    for (const auto& shell : PasteShells()) {
      EXPECT_EQ(bench.Paste(shell, command.Line()), want) << shell.name << ": " << command.Line();
      EXPECT_FALSE(bench.Pwned()) << shell.name << ": " << command.Line();
    }
  }
}

TEST(ShownCommand, LinesOfLiteralsArgumentsAndChains) {
  struct Row {
    std::string name;
    ShownCommand command;
    std::string line;
    std::vector<std::vector<std::string>> argvs;
  };
  // A single literal is taken as written, so <test> stays unquoted, while an argument given to Of
  // is one word and is quoted as needed. GoQuotedArg uses double quotes where the shells read them
  // back unchanged and otherwise falls back to the form of ShellQuote. Argvs holds the values
  // without quotes, one list per command of a chain.
  const std::vector<Row> rows = {
      {"literal", "tamso auth login", "tamso auth login", {{"tamso", "auth", "login"}}},
      {"literal with placeholders",
       "tamso tag set <test> <tag1,tag2>",
       "tamso tag set <test> <tag1,tag2>",
       {{"tamso", "tag", "set", "<test>", "<tag1,tag2>"}}},
      {"a value is one word",
       ShownCommand::Of("tamso", "test", "run", "Check: out #1 'x'"),
       "tamso test run \"Check: out #1 'x'\"",
       {{"tamso", "test", "run", "Check: out #1 'x'"}}},
      {"placeholder after a value",
       ShownCommand::Of("tamso", "module", "restore", "my mod", "--version").Placeholder("<n>"),
       "tamso module restore 'my mod' --version <n>",
       {{"tamso", "module", "restore", "my mod", "--version", "<n>"}}},
      {"Go's quotes where they read back",
       ShownCommand::Of("tamso", "workflow", "run").GoQuotedArg("Smoke run"),
       "tamso workflow run \"Smoke run\"",
       {{"tamso", "workflow", "run", "Smoke run"}}},
      {"Go's quotes fall back",
       ShownCommand::Of("tamso", "workflow", "run").GoQuotedArg("$(x) \\"),
       "tamso workflow run '$(x) '\"\\\\\"",
       {{"tamso", "workflow", "run", "$(x) \\"}}},
      {"always quoted",
       ShownCommand().QuotedArg("/usr/bin/tamso").Arg("x"),
       "'/usr/bin/tamso' x",
       {{"/usr/bin/tamso", "x"}}},
      {"a chain",
       ShownCommand::Of("git", "-C", "a b", "init").AndThen(ShownCommand::Of("tamso", "init")),
       "git -C 'a b' init && tamso init",
       {{"git", "-C", "a b", "init"}, {"tamso", "init"}}},
      {"nothing", ShownCommand(), "", {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.command.Line(), r.line) << r.name;
    // For a command that can be pasted, Shown and Line are the same.
    EXPECT_EQ(r.command.Shown(), r.line) << r.name;
    EXPECT_EQ(r.command.Argvs(), r.argvs) << r.name;
  }
}

// A value that starts with "-" and is no flag's value is an operand: "--"
// goes before it, the command's flags before that, so that the program never
// reads a name such as "-rf" or "--force" as flags.
TEST(ShownCommand, AValueThatStartsWithADashIsShownAsAnOperand) {
  // These are std::string objects on purpose: Of treats them as values, but takes a literal such
  // as "-v" for a flag of the command.
  const std::string rf = "-rf", force = "--force";
  struct Row {
    std::string name;
    ShownCommand command;
    std::string line;
  };
  // In the row with --app, the first -rf is an operand and moves to the end behind "--", while the
  // second follows its flag and stays there. A lone "-" needs no "--". In a chain each command
  // gets its own.
  const std::vector<Row> rows = {
      {"a name like flags", ShownCommand::Of("tamso", "test", "run", rf), "tamso test run -- -rf"},
      {"a name like a flag", ShownCommand::Of("tamso", "test", "run", force),
       "tamso test run -- --force"},
      {"the command's flags before it", ShownCommand::Of("tamso", "test", "run", rf, "-v"),
       "tamso test run -v -- -rf"},
      {"a flag's value goes with its flag",
       ShownCommand::Of("tamso", "tovra", "screen", rf, "--app", rf, "--screenshots"),
       "tamso tovra screen --app -rf --screenshots -- -rf"},
      {"two operands", ShownCommand::Of("tamso", "tovra", "edge", "a", rf),
       "tamso tovra edge a -- -rf"},
      {"a flag's value alone needs nothing", ShownCommand::Of("tamso", "-C", rf, "config", "pull"),
       "tamso -C -rf config pull"},
      {"a placeholder after it", ShownCommand::Of("tamso", "tag", "set", rf).Placeholder("<tags>"),
       "tamso tag set -- -rf <tags>"},
      {"a dash alone is no flag", ShownCommand::Of("tamso", "x", std::string("-")), "tamso x -"},
      {"no operand like a flag", ShownCommand::Of("tamso", "test", "run", std::string("login")),
       "tamso test run login"},
      {"each command of a chain",
       ShownCommand::Of("tamso", "test", "pull", rf)
           .AndThen(ShownCommand::Of("tamso", "test", "run", rf)),
       "tamso test pull -- -rf && tamso test run -- -rf"},
      {"the program's own words are as written", ShownCommand("tamso config migrate --check"),
       "tamso config migrate --check"},
  };
  // Joining the unquoted arguments with spaces must give the line again, which shows that Argvs
  // has the same order and the same "--". This works because no word in these rows needs quotes.
  for (const Row& r : rows) {
    EXPECT_EQ(r.command.Line(), r.line) << r.name;
    std::vector<std::string> flat;
    for (const auto& argv : r.command.Argvs()) {
      if (!flat.empty()) flat.push_back("&&");
      flat.insert(flat.end(), argv.begin(), argv.end());
    }
    EXPECT_EQ(base::text::Join(flat, " "), r.line) << r.name;
  }
}

// One bad word is enough: Line is empty instead of partial, so nothing incomplete can be pasted,
// and Shown gives a fixed text.
TEST(ShownCommand, AWordThatCannotBeShownGivesNoLineAndSaysWhy) {
  for (std::string value : {"esc\x1b]0;x\x07", "tab\t", "zw\u200b", "\xff"}) {
    ShownCommand command = ShownCommand::Of("tamso", "-C", value, "config", "pull");
    EXPECT_FALSE(command.Pasteable()) << value;
    EXPECT_EQ(command.Line(), "") << value;
    EXPECT_EQ(command.Shown(), kUnshownCommand) << value;
    // That text comes back without the delimiter around it, so it does not look like a command.
    for (char delimiter : {'\'', '`', '"'})
      EXPECT_EQ(ShellCommandInText(command, delimiter), kUnshownCommand) << value;
  }
}

// The sentence's own delimiter is tried first, then backquotes, then a separate line indented by
// two spaces. For a`b with a single-quote delimiter, the command's quotes rule out the first and
// its backquote the second. The "!!" row avoids double quotes because interactive bash expands
// history inside them.
TEST(ShellCommandInText, KeepsTheSentencesQuotesWhenTheyCannotClash) {
  struct Row {
    ShownCommand command;
    char delimiter;
    std::string_view want;
  } rows[] = {
      {"tamso config pull", '\'', "'tamso config pull'"},
      {"tamso config pull", '`', "`tamso config pull`"},
      {"tamso config pull", '"', "\"tamso config pull\""},
      {ShownCommand::Of("tamso", "-C", "my dir", "init"), '`', "`tamso -C 'my dir' init`"},
      {ShownCommand::Of("tamso", "-C", "my dir", "init"), '"', "\"tamso -C 'my dir' init\""},
      // A single quote of the command would end the span: backquotes instead.
      {ShownCommand::Of("tamso", "-C", "my dir", "init"), '\'', "`tamso -C 'my dir' init`"},
      {ShownCommand::Of("tamso", "-C", "it's", "init"), '\'', "`tamso -C \"it's\" init`"},
      // Double quotes expand $ and `, Go's quoting would escape " and \.
      {ShownCommand::Of("tamso", "-C", "$(touch PWNED)", "init"), '"',
       "`tamso -C '$(touch PWNED)' init`"},
      {ShownCommand::Of("tamso", "-C", "a\"b", "init"), '"', "`tamso -C 'a\"b' init`"},
      {ShownCommand::Of("tamso", "-C", "a!!b", "init"), '"', "`tamso -C 'a!!b' init`"},
      // Neither fits: a line of its own.
      {ShownCommand::Of("tamso", "-C", "a`b", "init"), '\'', "\n  tamso -C 'a`b' init\n"},
      {ShownCommand::Of("tamso", "-C", "a\\b", "init"), '\'', "\n  tamso -C 'a'\"\\\\\"'b' init\n"},
      // A line feed never stands between a sentence's quotes.
      {ShownCommand::Of("tamso", "-C", "a\nb", "init"), '`', "\n  tamso -C 'a\nb' init\n"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ShellCommandInText(r.command, r.delimiter), r.want)
        << r.command.Line() << " with " << r.delimiter;
  }
}

// Pasting the shown span, its quotes included, runs the command with the
// value as one argument, or runs nothing, in every shell; the text between
// the quotes (or the line of its own) is the command itself.
TEST(ShellCommandInText, TheShownSpanRunsTheCommandOrNothingInEveryShell) {
  PasteBench bench;
  std::vector<std::string> values = kHostileValues;
  // The first value mixes a blank, a substitution and a quote; the second holds backquotes, so a
  // backquoted span cannot carry it.
  values.push_back("my dir $(touch PWNED) it's");
  values.push_back("a`touch PWNED`b");
  for (const std::string& v : values) {
    ShownCommand command = ShownCommand::Of("tamso", "-C", v, "config", "pull");
    const std::string want = PasteBench::Log({{"tamso", "-C", v, "config", "pull"}});
    for (char delimiter : {'\'', '`', '"'}) {
      std::string shown = ShellCommandInText(command, delimiter);
      std::string inner;
      if (shown.starts_with("\n  ")) {
        ASSERT_TRUE(shown.ends_with("\n"));
        // Drops the line feed and two spaces in front and the line feed at the end, 4 characters
        // in all: "\n  x\n" has 5 and leaves "x".
        inner = shown.substr(3, shown.size() - 4);
      } else {
        ASSERT_EQ(shown.front(), shown.back());
        inner = shown.substr(1, shown.size() - 2);
        // The delimiter must not occur inside, or the span would end early.
        EXPECT_EQ(inner.find(shown.front()), std::string::npos);
      }
      EXPECT_EQ(inner, command.Line());
      for (const auto& shell : PasteShells()) {
        SCOPED_TRACE(shell.name + ": " + shown);
        EXPECT_EQ(bench.Paste(shell, inner), want);
        std::string whole = bench.Paste(shell, shown);
        // Two outcomes are fine. Between single quotes the whole span is one word that names no
        // program, so nothing is logged. Between backquotes a POSIX shell runs the command as a
        // substitution, and the log must then hold exactly the given arguments.
        EXPECT_TRUE(whole.empty() || whole == want) << whole;
        EXPECT_FALSE(bench.Pwned());
      }
    }
  }
}

}  // namespace
}  // namespace tamso::base
