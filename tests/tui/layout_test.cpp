// The hub's layout helpers: the list scroll window, the text layout of the
// run histories and the lines of commands.
#include "tui/layout.h"

#include <gtest/gtest.h>

#include "base/shown_command.h"
#include "base/text.h"
#include "platform/term/width.h"
#include "support/paste_shells.h"

namespace tamso::tui {
namespace {

using Lines = std::vector<std::string>;

// Text is split at line feeds, and each part is filled with words, runs of blanks shrinking to
// one. A width of zero or less returns the text untouched as one entry. "ab cdefghijk x" at 4
// shows the handling of a long word: "ab" keeps its line, the nine letters are cut into "cdef",
// "ghij" and "k", and "x" joins that rest because "k x" takes three cells.
TEST(LayoutTest, WrapHubTextFillsLinesWithWholeWords) {
  struct Case {
    std::string text;
    int width;
    Lines want;
  };
  const std::vector<Case> cases = {
      {"alpha\n\nbeta", 10, {"alpha", "", "beta"}},
      {"alpha\n", 10, {"alpha", ""}},
      {std::string(25, 'x'), 10, {std::string(10, 'x'), std::string(10, 'x'), std::string(5, 'x')}},
      {"a\nb  c", 0, {"a\nb  c"}},
      {"a\nb  c", -3, {"a\nb  c"}},
      {"", 10, {""}},
      {"   \t ", 10, {""}},
      {"abc def", 7, {"abc def"}},  // exact fit
      {"abc def", 6, {"abc", "def"}},
      {"  a   b  ", 10, {"a b"}},
      {"ab c", 1, {"a", "b", "c"}},
      {"ab cdefghij", 4, {"ab", "cdef", "ghij"}},  // a long word starts a line of its own
      {"ab cdefghijk x", 4, {"ab", "cdef", "ghij", "k x"}},
      {"日本語", 4, {"日本", "語"}},      // wide characters take two cells
      {"日本語", 1, {"日", "本", "語"}},  // one that fits nowhere stands alone
      {"ok 日本", 5, {"ok", "日本"}},
      {"e\u0301e\u0301e\u0301", 2, {"e\u0301e\u0301", "e\u0301"}},  // combining marks stay
      // A ZWJ sequence is never split.
      {"👩‍💻👩‍💻", 3, {"👩‍💻", "👩‍💻"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapHubText(c.text, c.width), c.want) << c.text << " @" << c.width;
    // Below two cells the bound cannot hold: a width of zero or less does not wrap at all, and a
    // wide character takes two cells even in a window of one.
    if (c.width < 2) continue;
    for (const std::string& line : wrapHubText(c.text, c.width))
      EXPECT_LE(platform::term::StringWidth(line), c.width) << line;
  }
}

// Runs carry a style and a mark that tells a command from prose. The wrapper keeps a command on
// one line if it can, gives it lines of its own if it must, and replaces it by an explanation when
// one of its words is wider than the window. The cases spell out the runs of every resulting line,
// so a change in merging or trimming shows up as well as a wrong break.
TEST(LayoutTest, WrapHubRunsKeepsCommandsWholeWhereTheyFit) {
  using Runs = std::vector<hubTextRun>;
  // Prose has style 0 and commands style 1, so the style still tells where a run came from when
  // its command mark is gone.
  auto prose = [](std::string t) { return hubTextRun{std::move(t), 0, false}; };
  auto cmd = [](std::string t) { return hubTextRun{std::move(t), 1, true}; };
  // What stands in a command's place, in its style.
  auto instead = [](std::string t) { return hubTextRun{std::move(t), 1, false}; };
  struct Want {
    Runs runs;
    // Set on a line that ends in a backslash and goes on in the next one, so that a shell reads
    // the two as one command.
    bool continued = false;
    // Set on a line that follows a line feed inside a quoted argument. Indenting it would add
    // blanks to the argument.
    bool flush = false;
  };
  struct Case {
    std::string name;
    Runs runs;
    int width;
    std::vector<Want> want;
  };
  // At 16 columns "tamso -C /a/long/dir" would take 20 cells, so the line ends after "-C" with a
  // blank and a backslash, 10 cells in all. At 20 columns the folder's 27 cells fit on no line and
  // may not be cut, so the explanation takes the command's place: it keeps the command's style but
  // is no longer marked as a command.
  const std::vector<Case> cases = {
      {"fits on one line",
       {prose("Run "), cmd("tamso init"), prose(" now.")},
       40,
       {{{prose("Run "), cmd("tamso init"), prose(" now.")}}}},
      {"the command moves to the next line whole",
       {prose("Run Tamso here. Run "), cmd("git init && tamso init -y"), prose(".")},
       30,
       {{{prose("Run Tamso here. Run")}}, {{cmd("git init && tamso init -y"), prose(".")}}}},
      {"prose breaks at blanks",
       {prose("one two three four"), cmd("x y")},
       9,
       {{{prose("one two")}}, {{prose("three")}}, {{prose("four"), cmd("x y")}}}},
      {"a command longer than a line goes on lines of its own, broken between its words",
       {prose("Run "), cmd("tamso -C /a/long/dir config pull")},
       16,
       {{{prose("Run")}},
        {{cmd("tamso -C \\")}, true},
        {{cmd("/a/long/dir \\")}, true},
        {{cmd("config pull")}}}},
      {"never inside a quoted argument, whatever its blanks",
       {prose("run "), cmd("`git -C '/w/apps/checkout ios' init && tamso -C '/w/x' init -y`"),
        prose(".")},
       34,
       {{{prose("run")}},
        {{cmd("`git -C '/w/apps/checkout ios' \\")}, true},
        {{cmd("init && tamso -C '/w/x' init -y`"), prose(".")}}}},
      {"a line feed in a quoted argument starts a flush line",
       {prose("Run "), cmd("tamso -C '/w/a\nb' config pull"), prose(" to restore.")},
       60,
       {{{prose("Run")}},
        {{cmd("tamso -C '/w/a")}},
        {{cmd("b' config pull")}, false, true},
        {{prose("to restore.")}}}},
      {"a word wider than the window: no command, and why",
       {prose("Run "), cmd("`tamso -C /a/very/long/directory/name init`"), prose(".")},
       20,
       {{{prose("Run "), instead("(a command that")}},
        {{instead("is wider than the")}},
        {{instead("window; widen it to")}},
        {{instead("see the command)"), prose(".")}}}},
      {"a command a sentence set on a line of its own keeps its lines",
       {prose("missing; run \n  "), hubTextRun{"tamso init", 1, true, true},
        prose("\n to restore")},
       40,
       {{{prose("missing; run")}}, {{cmd("tamso init")}}, {{prose("to restore")}}}},
      {"runs of one style merge", {prose("a "), prose("b")}, 10, {{{prose("a b")}}}},
      {"words of no width keep their blanks",
       {prose("\u200b \u200b x")},
       10,
       {{{prose("\u200b \u200b x")}}}},
      {"no width: one line",
       {prose("Run "), cmd("tamso init")},
       0,
       {{{prose("Run "), cmd("tamso init")}}}},
      {"nothing", {}, 10, {{}}},
  };
  for (const Case& c : cases) {
    auto got = wrapHubRuns(c.runs, c.width);
    // Stops the case on a different number of lines, as the loop below indexes both lists with the
    // same counter.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(c.name + " line " + std::to_string(i));
      EXPECT_EQ(got[i].continued, c.want[i].continued);
      EXPECT_EQ(got[i].flush, c.want[i].flush);
      ASSERT_EQ(got[i].runs.size(), c.want[i].runs.size());
      for (size_t k = 0; k < got[i].runs.size(); ++k) {
        EXPECT_EQ(got[i].runs[k].text, c.want[i].runs[k].text);
        EXPECT_EQ(got[i].runs[k].style, c.want[i].runs[k].style);
      }
      // Measures the line as hubRunLines prints it. With a width of zero there is no limit to hold
      // it to.
      if (c.width > 0) EXPECT_LE(platform::term::StringWidth(hubRunLines({got[i]})[0]), c.width);
    }
  }
}

// What a user copies of a command laid out on several lines, pasted into
// each shell, runs the command's words and nothing else.
TEST(LayoutTest, ACommandBrokenAcrossLinesPastesAsOneCommandInEveryShell) {
  harness::PasteBench bench;
  // The folders hold what a shell would treat specially: blanks, a command substitution, both
  // kinds of quote-breaking characters and a line feed. The text "touch PWNED" in two of them has
  // to arrive as part of an argument and must not run.
  const std::vector<std::string> dirs = {
      "/w/apps/checkout-ios",
      "/w/my apps/$(touch PWNED)/it's here",
      "/w/e\\';touch PWNED;echo \\",
      "/w/a\nb c",
  };
  int broken = 0;  // pastes of a command on several lines
  for (const std::string& dir : dirs) {
    base::ShownCommand command =
        base::ShownCommand::Of("git", "-C", dir, "init")
            .AndThen(base::ShownCommand::Of("tamso", "-C", dir, "init", "-y"));
    // The expected log is built from the argument lists, not from the printed line, so a quoting
    // mistake in the line cannot hide in the expectation.
    const std::string want = harness::PasteBench::Log(command.Argvs());
    for (int width : {20, 33, 48, 200}) {
      auto lines = wrapHubRuns({{"Run ", 0, false}, {command.Line(), 1, true}}, width);
      // The command's lines as a copy of the screen gives them: each line
      // that is not flush behind the screen's indentation.
      std::string copied;
      const std::vector<std::string> texts = hubRunLines(lines);
      // The explanation is itself broken over several lines, so the lines are joined with blanks
      // before its words are looked for.
      if (base::text::Join(texts, " ").find("wider than the window") != std::string::npos) {
        EXPECT_LT(width, 40) << "only a window narrower than the folder refuses it";
        continue;
      }
      for (size_t i = 0; i < lines.size(); ++i) {
        std::string text = texts[i];
        // The first line either holds "Run" alone, with the command starting below, or "Run "
        // followed by the command, which is then cut out from "git" on.
        if (i == 0) {
          if (text == "Run") continue;
          text = text.substr(text.find("git"));
        } else if (!copied.empty()) {
          // Rebuilds what a selection on the screen gives: a line feed, then the two blanks of the
          // indentation. A flush line gets no blanks, because it continues a quoted argument whose
          // text they would change.
          copied += "\n" + std::string(lines[i].flush ? "" : "  ");
        }
        copied += text;
      }
      SCOPED_TRACE(dir + " @" + std::to_string(width) + ":\n" + copied);
      if (copied.find('\n') != std::string::npos) ++broken;
      for (const auto& shell : harness::PasteShells()) {
        EXPECT_EQ(bench.Paste(shell, copied), want) << shell.name;
        EXPECT_FALSE(bench.Pwned()) << shell.name;
      }
    }
  }
  // Keeps the test from passing on nothing: if most widths refused the command or printed it on
  // one line, the line breaks would hardly be tried.
  EXPECT_GE(broken, 8);
}

// Splits a sentence into prose and commands without losing a character: the texts of a case's runs
// joined together give the input again. The quotes belong to the command's run, and a different
// kind of quote inside them does not end it. Quoted words that are no command, and a quote that is
// never closed, stay prose.
TEST(LayoutTest, QuotedCommandRunsFindTheCommandsOfASentence) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, bool>> want;
  };
  const std::vector<Case> cases = {
      {"missing — run 'tamso config pull' to restore",
       {{"missing — run ", false}, {"'tamso config pull'", true}, {" to restore", false}}},
      {"run `tamso -C 'a b' init` or `git init`",
       {{"run ", false}, {"`tamso -C 'a b' init`", true}, {" or ", false}, {"`git init`", true}}},
      {"run \"tamso -C 'a b' init\" now",
       {{"run ", false}, {"\"tamso -C 'a b' init\"", true}, {" now", false}}},
      {"missing; run \n  tamso -C 'a\nb' config pull\n to restore",
       {{"missing; run \n  ", false},
        {"tamso -C 'a\nb' config pull", true},
        {"\n to restore", false}}},
      {"it's 'quoted' text", {{"it's 'quoted' text", false}}},
      {"an open 'tamso init", {{"an open 'tamso init", false}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, bool>> got;
    for (const hubTextRun& run : quotedCommandRuns(c.text, 3)) {
      EXPECT_EQ(run.style, 3);
      got.emplace_back(run.text, run.command);
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// The head takes as many whole characters as fit, but at least one, so a caller that keeps
// splitting the tail gets on even when "日" needs two cells and the width is 1. A width of zero or
// less puts the whole word in the head. Accents stay with their letter, and an invalid byte counts
// as a character of its own.
TEST(LayoutTest, SplitHubWordCutsBetweenCharacters) {
  struct Case {
    std::string word;
    int width;
    std::string head, tail;
  };
  const std::vector<Case> cases = {
      {"abcdef", 3, "abc", "def"},     {"abc", 3, "abc", ""},   {"abc", 5, "abc", ""},
      {"abc", 0, "abc", ""},           {"abc", -1, "abc", ""},  {"", 3, "", ""},
      {"日本", 1, "日", "本"},         {"日本", 3, "日", "本"}, {"e\u0301x", 1, "e\u0301", "x"},
      {"\xff\xfe", 1, "\xff", "\xfe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitHubWord(c.word, c.width), std::make_pair(c.head, c.tail))
        << c.word << " @" << c.width;
  }
}

// The value is wrapped in what the label leaves over. "json: " takes 6 of 20 cells, so 14 remain:
// "tamso test" fits and "report" would make it 17. Further lines are indented by the same 6 cells.
// When nothing remains, as at a width of 3, one cell a line is used. An empty value gives the
// label and colon without a blank at the end.
TEST(LayoutTest, WrappedLabelLinesIndentUnderTheValue) {
  struct Case {
    std::string label, value;
    int width;
    Lines want;
  };
  const std::vector<Case> cases = {
      {"json", "", 20, {"json:"}},
      {" json ", "", 20, {"json:"}},
      {"json",
       "tamso test report abc --json",
       20,
       {"json: tamso test", "      report abc", "      --json"}},
      {"json", "tamso test report abc --json", 80, {"json: tamso test report abc --json"}},
      {"json", "abc", 3, {"json: a", "      b", "      c"}},  // at least one cell a line
      {"名前", "a b", 7, {"名前: a", "      b"}},             // the prefix measured in cells
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrappedLabelLines(c.label, c.value, c.width), c.want)
        << c.label << "|" << c.value << " @" << c.width;
  }
}

// The limit counts bytes, the dots included. "日本語x" has 10 bytes; a limit of 8 leaves 5 beside the
// dots, enough for one character of 3 bytes. With a limit of 3 or less there are no dots, just the
// characters that fit.
TEST(LayoutTest, TruncateTextCutsBytesBetweenCharacters) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
  struct Case {
    std::string value;
    int max;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"abcdef", -1, ""},
      {"abcdef", 0, ""},
      {"abcdef", 6, "abcdef"},
      {"abcdef", 7, "abcdef"},
      {"abcdef", 1, "a"},
      {"abcdef", 3, "abc"},
      {"abcdef", 4, "a..."},
      {"abcdef", 5, "ab..."},
      {"日本語x", 8, "日..."},
      {"日本語x", 4, "..."},
      {"日本語x", 3, "日"},
      {"日本語x", 2, ""},
      // An emoji sequence is kept whole or left out whole.
      {family + family, 30, family + "..."},
      {family + "x", 18, "..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(truncateText(c.value, c.max), c.want) << c.value << " " << c.max;
}

// The result is the first row and the row after the last one. The window starts half its height
// above the cursor and is then held inside the list: cursor 7 of 20 with 10 visible gives 7 - 5 =
// 2 and the rows 2 to 11, while cursor 19 would start at 14 and is moved back to 10.
TEST(LayoutTest, ScrollWindowCentresTheCursorInsideTheList) {
  struct Case {
    int64_t cursor, total, visible;
    int64_t first, end;
  };
  const std::vector<Case> cases = {
      {0, 0, 5, 0, 0},    {3, 4, 5, 0, 4},      {4, 5, 5, 0, 5},  // everything fits
      {0, 20, 10, 0, 10}, {15, 20, 10, 10, 20},                   // the history's cases
      {7, 20, 10, 2, 12}, {19, 20, 10, 10, 20}, {4, 20, 10, 0, 10},
      {6, 20, 5, 4, 9},   {25, 20, 10, 10, 20},  // a cursor past the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrollWindow(c.cursor, c.total, c.visible), std::make_pair(c.first, c.end))
        << c.cursor << " " << c.total << " " << c.visible;
  }
}

TEST(LayoutTest, ColumnsArePaddedByTerminalCells) {
  struct Case {
    std::string text;
    int cells;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"abc", 6, "abc   "},
      {"登录", 6, "登录  "},                          // two cells a character
      {"é", 3, "é  "},                                // one cell, two bytes
      {"\x1b[1mab\x1b[0m", 4, "\x1b[1mab\x1b[0m  "},  // escapes take no cell
      {"toolong", 3, "toolong"},                      // never cut
      {"", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(padCells(c.text, c.cells), c.want) << c.text;
  // The three names differ in bytes and in cells, yet each column must come out 22 cells wide;
  // padding by bytes would shift what follows.
  for (std::string name : {"abc", "登录测试", "é€x"})
    EXPECT_EQ(platform::term::StringWidth(padCells(name, 22)), 22) << name;

  // One-cell and two-cell icons keep the column after them in line.
  EXPECT_EQ(iconColumn("✓", 2), "✓  ");
  EXPECT_EQ(iconColumn("⏳", 2), "⏳ ");
  // Both come to three cells: a narrow icon is padded to two and a wide one fills them, and one
  // blank follows.
  EXPECT_EQ(platform::term::StringWidth(iconColumn("⏳", 2)),
            platform::term::StringWidth(iconColumn("●", 2)));
  EXPECT_EQ(iconColumn("⏳", 1), "⏳ ") << "at least one blank";
  EXPECT_EQ(singleLine("a\tb\nc"), "a b c");
}

}  // namespace
}  // namespace tamso::tui
