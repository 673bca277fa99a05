#include "ui/terminal_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "platform/term/width.h"
#include "ui/internal.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/progress.h"
#include "ui/testing.h"
#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

using TerminalTextTest = UiTest;

// Blanks at the end of a finished line go; escape sequences among them stay,
// in order, whole (a sequence may hold a blank); a last line without a line
// feed keeps its blanks.
TEST(TrimLineEnds, DropsBlanksBeforeEachLineFeed) {
  const std::tuple<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a  \nb \n", "a\nb\n"},
      {"  \n\n \n", "\n\n\n"},
      {"a b  c\n", "a b  c\n"},
      {"keep   ", "keep   "},
      {"x \x1b[0m  \n", "x\x1b[0m\n"},
      {"x\x1b[1m \x1b[0m \ny", "x\x1b[1m\x1b[0m\ny"},
      {"x \x1b[1 q \n", "x\x1b[1 q\n"},
      {"x \x1b[1m y \n", "x \x1b[1m y\n"},
      {"x \x1b]0;a b\a \n", "x\x1b]0;a b\a\n"},
      {"x \x1b[0m  ", "x \x1b[0m  "},
      {"█ █  \n██", "█ █\n██"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(internal::TrimLineEnds(in), want) << in;
  }
}

TEST(StripTerminalControls, KeepsTextDropsControlsAndWholeSequences) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"tab\tand\nline", "tab\tand\nline"},
      // The sample of a hostile name: a window title and a screen clear.
      {"Login \x1b]0;x\x07\x1b[2J done", "Login  done"},
      {"\x1b]0;owned\x1b\\title", "title"},              // OSC ended by ST
      {"\x1b]8;;http://x\x07link\x1b]8;;\x07", "link"},  // hyperlink
      {"\x1b[2J\x1b[Hclear \x1b[1;31mred\x1b[0m", "clear red"},
      {"\x1b[?1049h\x1b[38;5;196mx", "x"},
      {"\x1bPq#0;1;2\x1b\\sixel", "sixel"},  // DCS
      {"\x1b_apc\x07\x1b^pm\x07\x1bXsos\x07ok", "ok"},
      {"reset\x1b"
       "c here \x1b(B\x1b"
       "7\x1b"
       "8",
       "reset here "},
      {"lone \x1b", "lone "},
      {"\x1b\x1b[2Jx", "x"},
      // An unterminated string sequence ends at the line feed.
      {"\x1b]0;title\nnext line", "\nnext line"},
      {"back\rspace\b\x7f", "backspace"},
      {std::string("nul\0in\x1a", 7), "nulin"},
      // C1 controls, as characters and as lone bytes; CSI and OSC go whole.
      {"c1 \xc2\x9b"
       "31m and \xc2\x85!",
       "c1  and !"},
      {"\xc2\x9d"
       "0;t\xc2\x9c"
       "after",
       "after"},
      {"raw \x9b"
       "2J \x9d"
       "0;t\x07"
       "end",
       "raw  end"},
      // UTF-8 is kept, also inside a title (a ✓ holds the byte 0x9C).
      {"caf\xc3\xa9 \xe6\x97\xa5 \xe2\x9c\x93", "caf\xc3\xa9 \xe6\x97\xa5 \xe2\x9c\x93"},
      {"\x1b]0;\xe2\x9c\x93 ok\x07shown", "shown"},
      {"bad \xff byte \xc3", "bad \xff byte \xc3"},
      // Characters that reorder or hide text go: embeddings and overrides
      // (U+202A to U+202E), isolates (U+2066 to U+2069), the direction marks,
      // the zero-width space and the line and paragraph separators.
      {"a\xe2\x80\xaa"
       "b\xe2\x80\xab"
       "c\xe2\x80\xac"
       "d\xe2\x80\xad"
       "e\xe2\x80\xae"
       "f",
       "abcdef"},
      {"\xe2\x81\xa6"
       "1\xe2\x81\xa7"
       "2\xe2\x81\xa8"
       "3\xe2\x81\xa9",
       "123"},
      {"l\xe2\x80\x8er\xe2\x80\x8f"
       "a\xd8\x9c"
       "z\xe2\x80\x8b"
       "w",
       "lrazw"},
      {"one\xe2\x80\xa8two\xe2\x80\xa9three", "onetwothree"},
      // The zero-width no-break space (a byte-order mark), the word joiner
      // and the soft hyphen hide where they stand.
      {"\xef\xbb\xbf"
       "bom w\xe2\x81\xa0j s\xc2\xadh",
       "bom wj sh"},
      // Stray bytes that join into one of them once a control between them
      // goes go as well; a lone 0xAD is a soft hyphen to an 8-bit terminal.
      {"a\xef\x07\xbb\xbf"
       "b s\xc2\x07\xad"
       "h \xad"
       "x",
       "ab s\xc2h x"},
      // The joiners stay: scripts and emoji sequences need them.
      {"\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d\xe0\xa4\xb7 \xf0\x9f\x91\xa9\xe2\x80\x8d"
       "\xf0\x9f\x92\xbb \xd9\x84\xe2\x80\x8c\xd8\xa7",
       "\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d\xe0\xa4\xb7 \xf0\x9f\x91\xa9\xe2\x80\x8d"
       "\xf0\x9f\x92\xbb \xd9\x84\xe2\x80\x8c\xd8\xa7"},
      // Neighbours of the dropped characters stay.
      {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xe2\x81\x9f\xe2\x81\xaa\xc2\xac\xc2\xae\xef\xbb\xbe",
       "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xe2\x81\x9f\xe2\x81\xaa\xc2\xac\xc2\xae\xef\xbb\xbe"},
  };
  for (const Case& c : cases) {
    const std::string got = StripTerminalControls(c.in);
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.in);
    EXPECT_EQ(StripTerminalControls(got), got) << ::testing::PrintToString(c.in);
  }
}

TEST(StripToOneLine, ControlsGoAndBreaksBecomeBlanks) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\tb\nc", "a b c"},
      {"two\nlines\tand \x1b[2Ja tab\r\n", "two lines and a tab "},
      {"Login \x1b]0;x\x07\x1b[2J done", "Login  done"},
      {"\x1b[1;31mFailed\x1b[0m:\tsee log", "Failed: see log"},
      // An unterminated string sequence ends at the line feed, which becomes a blank.
      {"\x1b]0;title\nnext line", " next line"},
      {"raw \x9b"
       "2J\ttab",
       "raw  tab"},
      {"one\xe2\x80\xa8two\xe2\x80\xa9three\nfour", "onetwothree four"},
      {"a\xe2\x80\xae"
       "b",
       "ab"},
      {"caf\xc3\xa9\t\xe6\x97\xa5 \xe2\x9c\x93", "caf\xc3\xa9 \xe6\x97\xa5 \xe2\x9c\x93"},
      {"\n\n\t", "   "},
  };
  for (const Case& c : cases) {
    const std::string got = StripToOneLine(c.in);
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.in);
    EXPECT_EQ(StripToOneLine(got), got) << ::testing::PrintToString(c.in);
    EXPECT_EQ(got.find_first_of("\n\t\x1b"), std::string::npos) << ::testing::PrintToString(c.in);
  }
}

TEST_F(TerminalTextTest, OnlyTerminalsGetTheStrippedText) {
  const std::string hostile = "Test \x1b]0;pwned\x07name";
  {
    testing::ScopedTerminalFlags flags({.input = false, .output = false, .error = true});
    EXPECT_EQ(TerminalSafe(hostile), "Test name");
    EXPECT_EQ(TerminalSafe(hostile, 1), hostile);
  }
  {
    testing::ScopedTerminalFlags flags({.input = false, .output = true, .error = false});
    EXPECT_EQ(TerminalSafe(hostile), hostile);
    EXPECT_EQ(TerminalSafe(hostile, 1), "Test name");
  }
}

TEST_F(TerminalTextTest, OneLineTextTurnsBreaksIntoBlanks) {
  const std::string hostile = "two\nlines\tand \x1b[2Ja tab\r\n";
  {
    testing::ScopedTerminalFlags flags({.input = false, .output = true, .error = true});
    EXPECT_EQ(TerminalSafeLine(hostile), "two lines and a tab ");
    EXPECT_EQ(TerminalSafeLine(hostile, 1), "two lines and a tab ");
  }
  EXPECT_EQ(TerminalSafeLine(hostile), hostile);  // off a terminal as given
}

TEST_F(TerminalTextTest, LinePrintersStripServiceTextOnATerminal) {
  testing::ScopedTerminalFlags flags({.input = false, .output = false, .error = true});
  std::string out = Stderr([] { PrintError("Failed: {}", "detail\x1b[2J"); });
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << out;
  EXPECT_EQ(out.find("[2J"), std::string::npos) << out;
  EXPECT_NE(out.find("Failed: detail"), std::string::npos) << out;
}

// Every printer of the kit, given a hostile text on a terminal: no escape
// from the text arrives, the text's words do, and the kit's own colours stay.
TEST_F(TerminalTextTest, EveryPrinterStripsOutsideText) {
  testing::ScopedTerminalFlags flags({.input = false, .output = true, .error = true});
  const std::string name =
      "Login \x1b]0;x\x07\x1b[2J\x9b"
      "5n\xe2\x80\xae end";
  struct Case {
    const char* what;
    std::function<void()> print;
  };
  const Case cases[] = {
      {"success", [&] { PrintSuccess(name); }},
      {"error", [&] { PrintError("failed: {}", name); }},
      {"warning", [&] { PrintWarning(name); }},
      {"info", [&] { PrintInfo(name); }},
      {"dim", [&] { PrintDim(name); }},
      {"link", [&] { PrintLink(name, "https://x/" + name); }},
      {"key value", [&] { PrintKeyValue("Name:", name); }},
      {"section", [&] { PrintSectionHeader(name); }},
      {"next steps",
       [&] {
         PrintNextSteps({{name, base::ShownCommand::Of("tamso", "test", "run", name)}});
       }},
      {"diff", [&] { PrintDiff("-" + name + "\n+" + name); }},
      {"plain", [&] { PrintPlain(name + "\n"); }},
      {"plain error", [&] { PrintPlainError(name + "\n"); }},
      {"styled plain", [&] { PrintStyledPlain(SuccessStyle.Render(name) + "\n"); }},
      {"styled error", [&] { PrintStyledError(SuccessStyle.Render(name) + "\n"); }},
      {"table",
       [&] {
         Table t = NewTable({"NAME", "ID"});
         t.AddRow({name, name});
         t.Render();
       }},
      {"test result", [&] { PrintTestResult(name, "failed", "https://x/" + name, name); }},
      {"test status", [&] { PrintVerboseStatus(name, 10, name, 1, 2, name); }},
      {"compact status", [&] { PrintBasicStatus(name, 10, name, 1, 2); }},
      {"workflow status",
       [&] {
         PrintVerboseWorkflowStatus(
             name, 1, 2, 1, 0, name,
             {{name, name, name, std::nullopt, name}, {name, "", name, true, name}});
       }},
      {"preflight",
       [&] {
         PreflightBoxInput in;
         in.Rows = {{"Device", name, ""}};
         in.Verdict = PreflightFail;
         in.VerdictText = name;
         in.Explanation = name;
         in.FixHeader = name;
         in.FixCommands = {name};
         in.Warnings = {name};
         PrintPreflightBox(in);
       }},
      {"wizard",
       [&] {
         PrintWizardSummary({{name, true, name}});
       }},
  };
  for (const Case& c : cases) {
    auto [err, out] = Capture(c.print);
    const std::string all = err + out;
    EXPECT_EQ(all.find("]0;x"), std::string::npos) << c.what << ": " << all;
    EXPECT_EQ(all.find("[2J"), std::string::npos) << c.what << ": " << all;
    EXPECT_EQ(all.find("5n"), std::string::npos) << c.what << ": " << all;
    EXPECT_EQ(all.find('\x07'), std::string::npos) << c.what << ": " << all;
    EXPECT_EQ(all.find("\xe2\x80\xae"), std::string::npos) << c.what << ": " << all;
    EXPECT_NE(all.find("Login"), std::string::npos) << c.what << ": " << all;
    EXPECT_NE(all.find(" end"), std::string::npos) << c.what << ": " << all;
  }
  // The kit's own colour is kept around the cleaned text.
  EXPECT_EQ(Stderr([&] { PrintError(name); }), S(kError, "✗ Login  end") + "\n");
}

// Styled text keeps the kit's styles on a terminal and loses every other
// control; off a terminal it is written as given.
TEST_F(TerminalTextTest, StyledTextKeepsOnlyItsStyles) {
  const std::string text = SuccessStyle.Render("ok") + " \x1b]0;t\x07\x1b[3;7Hx\n";
  auto [err, out] = Capture([&] { PrintStyledPlain(text); });
  EXPECT_EQ(out, text);
  testing::ScopedTerminalFlags flags({.input = false, .output = true, .error = true});
  std::tie(err, out) = Capture([&] {
    PrintStyledPlain(text);
    PrintStyledError(text);
  });
  EXPECT_EQ(out, S(kSuccess, "ok") + " x\n");
  EXPECT_EQ(err, S(kSuccess, "ok") + " x\n");
}

// An error line is written as it was formed, a blank before its line feed
// included.
TEST_F(TerminalTextTest, PlainErrorLinesKeepTheirBlanks) {
  for (bool terminal : {false, true}) {
    testing::ScopedTerminalFlags flags({.input = false, .output = false, .error = terminal});
    auto [err, out] = Capture([] { PrintPlainError("Error: snapshot failed: \n"); });
    EXPECT_EQ(err, "Error: snapshot failed: \n") << terminal;
    EXPECT_EQ(out, "");
  }
}

TEST_F(TerminalTextTest, PlainTextIsFaithfulOffATerminal) {
  const std::string text = "log \x1b[31mred\x1b[0m line\n";
  auto [err, out] = Capture([&] { PrintPlain(text); });
  EXPECT_EQ(out, text);
  EXPECT_EQ(err, "");
  testing::ScopedTerminalFlags flags({.input = false, .output = true, .error = false});
  std::tie(err, out) = Capture([&] { PrintPlain(text); });
  EXPECT_EQ(out, "log red line\n");
  SetQuietMode(true);  // plain text is what was asked for: also in quiet mode
  std::tie(err, out) = Capture([&] { PrintPlain(text); });
  EXPECT_EQ(out, "log red line\n");
}

// No line printed through the kit ends in blanks, also where styles pad a
// text of several lines to its widest line.
TEST_F(TerminalTextTest, LinesEndWithoutBlanks) {
  struct Case {
    const char* what;
    std::function<void()> print;
  };
  const Case cases[] = {
      {"error of two lines",
       [] { PrintError("test 'NoSuch' not found\nAvailable tests: [a, b, c]"); }},
      {"info of two lines", [] { PrintInfo("a much longer first line\nshort"); }},
      {"warning ending in blanks", [] { PrintWarning("trailing   "); }},
      {"plain", [] { PrintPlain("value:   \nnext  \n"); }},
      {"table",
       [] {
         Table t = NewTable({"NAME", "ID"});
         t.SetMinWidth(1, 36);
         t.AddRow({"Login", "1"});
         t.AddRow({"a", ""});
         t.Render();
       }},
      {"child lines",
       [] {
         PrintBasicWorkflowStatus("running", 0, 1, {{"a", "", "", std::nullopt, ""}});
       }},
  };
  for (const Case& c : cases) {
    for (const internal::TerminalFlags& flags :
         {internal::TerminalFlags{}, internal::TerminalFlags{false, true, true}}) {
      testing::ScopedTerminalFlags scoped(flags);
      auto [err, out] = Capture(c.print);
      for (const std::string& text : {err, out}) {
        const std::string plain = platform::term::StripAnsi(text);
        EXPECT_EQ(plain.find(" \n"), std::string::npos) << c.what << ": " << text;
      }
    }
  }
  EXPECT_EQ(
      Stderr([] { PrintError("test 'NoSuch' not found\nAvailable tests: [a, b]"); }),
      S(kError, "✗ test 'NoSuch' not found") + "\n" + S(kError, "Available tests: [a, b]") + "\n");
}

}  // namespace
}  // namespace tamso::ui
