#include "ui/terminal_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "platform/term/width.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/progress.h"
#include "ui/testing.h"
#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

using TerminalTextTest = UiTest;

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
  };
  for (const Case& c : cases) {
    const std::string got = StripTerminalControls(c.in);
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.in);
    EXPECT_EQ(StripTerminalControls(got), got) << ::testing::PrintToString(c.in);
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
      "5n end";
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
         PrintNextSteps({{name, "tamso test run " + name}});
       }},
      {"diff", [&] { PrintDiff("-" + name + "\n+" + name); }},
      {"plain", [&] { PrintPlain(name + "\n"); }},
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
    EXPECT_NE(all.find("Login"), std::string::npos) << c.what << ": " << all;
    EXPECT_NE(all.find(" end"), std::string::npos) << c.what << ": " << all;
  }
  // The kit's own colour is kept around the cleaned text.
  EXPECT_EQ(Stderr([&] { PrintError(name); }), S(kError, "✗ Login  end") + "\n");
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
