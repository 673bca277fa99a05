/*
 * Checks the bytes that tables, boxes, the banner and the help texts produce. A test builds the
 * expected text from small helpers that add padding, borders and styles, then compares it with
 * what Stderr captured or, for the help texts, with the returned string. Widths are worked out by
 * hand in terminal cells rather than bytes, so a change to padding or column gaps has to be
 * carried into the numbers given to Rule, BoxLine and Edge. Quiet mode and the plain color profile
 * are switched on late in a test, because they change what the calls after them yield.
 */
#include "ui/layout.h"

#include <gtest/gtest.h>

#include "platform/term/width.h"
#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

using LayoutTest = UiTest;

// The two blanks on each side stay outside the styled text. The caller pads the text to the
// column's width first: an "ID" column four cells wide needs H("ID  ").
std::string H(const std::string& text) {
  return "  " + S(kTableHeader, text) + "  ";
}
// The last header of a line: the blanks of its padding are not printed.
std::string HL(const std::string& text) {
  // The text is given without padding even where the column is wider than its header, since blanks
  // at the end of a line are dropped.
  return "  " + S(kTableHeader, text);
}
// Used for cells that have another column after them. Expected cells of the last column are
// written as "  " plus the text, without blanks behind.
std::string C(const std::string& text) {
  return "  " + text + "  ";
}
// n counts cells. The dash takes three bytes in UTF-8, so it is appended n times instead of using
// the string constructor that repeats a single char.
std::string Rule(int n) {
  std::string r;
  for (int i = 0; i < n; ++i)
    r += "─";
  return S(kDim, r);
}

// A table line is the sum of its columns, each with four cells of padding, plus two cells between
// neighbors. The maximum bounds the cell text alone, not the padding.
TEST_F(LayoutTest, TableCutsLongCellsToTheirMaximum) {
  Table t = NewTable({"ID", "NAME"});
  t.AddRow({"1", "abcdefghijkl"});
  t.AddRow({"22", "short"});
  // Columns count from 0, so this limits NAME. Eight cells leave five for text and three for the
  // dots: "abcdefghijkl" becomes "abcde...", while "short" fits as it is.
  t.SetMaxWidth(1, 8);
  // The rule is (2 + 4) + 2 + (8 + 4) = 20 cells.
  EXPECT_EQ(Stderr([&] { t.Render(); }),
            H("ID") + "  " + HL("NAME") + "\n" + Rule(20) + "\n" +  //
                C("1 ") + "  " + "  abcde..." + "\n" +              //
                C("22") + "  " + "  short" + "\n");
  t.SetMaxWidth(1, 3);  // a maximum of 3 or less cuts without dots, and below the header
  // NAME now counts as 3 cells, so the rule is 6 + 2 + 7 = 15, although the header is still
  // printed with all four letters. The second call also shows that a table can be rendered again
  // after its limits change.
  EXPECT_EQ(Stderr([&] { t.Render(); }),
            H("ID") + "  " + HL("NAME") + "\n" + Rule(15) + "\n" +  //
                C("1 ") + "  " + "  abc" + "\n" +                   //
                C("22") + "  " + "  sho" + "\n");
}

// The headers decide the number of columns: a missing cell is blank and a cell beyond the last
// header is dropped.
TEST_F(LayoutTest, TableRowsShorterOrLongerThanTheHeaders) {
  Table t = NewTable({"ID", "NAME", "STATUS"});
  t.AddRow({"1"});
  t.AddRow({"2", "b", "ok", "extra"});
  // Widens ID from 2 cells to 4, which gives widths 4, 4 and 6 and a rule of 8 + 2 + 8 + 2 + 10 =
  // 30.
  t.SetMinWidth(0, 4);
  // The row with one cell ends right after "1", because the blanks of its empty cells fall at the
  // end of the line.
  EXPECT_EQ(Stderr([&] { t.Render(); }),
            H("ID  ") + "  " + H("NAME") + "  " + HL("STATUS") + "\n" + Rule(30) + "\n" +
                "  1\n" +  //
                C("2   ") + "  " + C("b   ") + "  " + "  ok" + "\n");
}

// Padding by bytes would leave "äbc" without the blank it needs to fill the four cells of NAME.
TEST_F(LayoutTest, TableWidthsCountCells) {
  Table t = NewTable({"NAME", "X"});
  t.AddRow({"äbc", "1"});   // three cells in four bytes
  t.AddRow({"日本", "2"});  // two wide characters: four cells
  t.AddRow({"ab", "3"});
  // The rule is (4 + 4) + 2 + (1 + 4) = 15 cells.
  EXPECT_EQ(Stderr([&] { t.Render(); }), H("NAME") + "  " + HL("X") + "\n" + Rule(15) + "\n" +
                                             C("äbc ") + "  " + "  1" + "\n" +  //
                                             C("日本") + "  " + "  2" + "\n" +  //
                                             C("ab  ") + "  " + "  3" + "\n");
  // Both names are wider than the limit, at 6 and 14 cells. Two cells remain for text, which is
  // two narrow letters or one wide character.
  Table cut = NewTable({"N", "X"});
  cut.AddRow({"ääääää", "1"});
  cut.AddRow({"日本語テキスト", "2"});
  cut.SetMaxWidth(0, 5);  // five cells less three for the dots; a wide character is not split
  EXPECT_EQ(Stderr([&] { cut.Render(); }), H("N    ") + "  " + HL("X") + "\n" + Rule(16) + "\n" +
                                               C("ää...") + "  " + "  1" + "\n" +  //
                                               C("日...") + "  " + "  2" + "\n");
}

TEST_F(LayoutTest, TableRuleSpansTheHeaderLine) {
  // Widths 4 and 6 and two cells of padding on each side of each column.
  Table t = NewTable({"ABCD", "EFGHIJ"});
  // Without any rows the header and the rule are still printed.
  const std::string out = Stderr([&] { t.Render(); });
  EXPECT_EQ(out, H("ABCD") + "  " + HL("EFGHIJ") + "\n" + Rule(20) + "\n");
  // The first line still holds its style codes, so the check below relies on StringWidth not
  // counting them. It measures 8 + 2 + 8 = 18 cells.
  const std::string header = out.substr(0, out.find('\n'));
  EXPECT_EQ(platform::term::StringWidth(header) + 2, 20);  // the last padding is not printed
}

// Cleaning has to come before measuring: "Login next" is 10 cells and "1 2" is 3, so the rule is
// 14 + 2 + 7 = 23.
TEST_F(LayoutTest, TableCellsOnATerminalLoseControlsAndStayOnOneLine) {
  Table t = NewTable({"NAME", "ID"});
  // The name holds a sequence that sets a window title, one that clears the screen and a line
  // feed. The first two vanish whole, with their parameters, while the line feed and the tab each
  // become a blank.
  t.AddRow({"Lo\x1b]0;x\x07gin\x1b[2J\nnext", "1\t2"});
  {
    // One flag of the three is enough for the cleaning. The override ends with this block, so the
    // render after it is treated as piped output.
    testing::ScopedTerminalFlags tty({false, false, true});
    EXPECT_EQ(Stderr([&] { t.Render(); }), H("NAME      ") + "  " + HL("ID") + "\n" + Rule(23) +
                                               "\n" + C("Login next") + "  " + "  1 2" + "\n");
  }
  // Off a terminal the cells are printed as given.
  const std::string piped = Stderr([&] { t.Render(); });
  // Looks for fragments only, so the padding around cells with raw control bytes is left open.
  EXPECT_NE(piped.find("Lo\x1b]0;x\x07gin\x1b[2J\n"), std::string::npos) << piped;
  EXPECT_NE(piped.find("1\t2"), std::string::npos) << piped;
}

TEST_F(LayoutTest, TableWithoutRowsHeadersOrInQuietMode) {
  // With no headers there are no columns, so the row has nowhere to go and not even a rule is
  // printed.
  Table none = NewTable({});
  none.AddRow({"x"});
  EXPECT_EQ(Stderr([&] { none.Render(); }), "");
  Table t = NewTable({"ABCD"});
  // Outside quiet mode this table would print its header and rule, so the empty result is due to
  // the mode alone.
  SetQuietMode(true);
  EXPECT_EQ(Stderr([&] { t.Render(); }), "");
}

// A box line: border, a space, the content filled to `inner` cells, a space, border.
std::string BoxLine(std::string_view border_sgr, const std::string& content, int visible,
                    int inner) {
  // The caller counts `visible` by hand, as content.size() would include style codes and the extra
  // bytes of characters such as "✓". It must not exceed `inner`: a negative difference turns into
  // a huge size_t and the string constructor throws. A title of 19 cells in a box of 31 gets 12
  // blanks.
  return S(border_sgr, "│") + " " + content +
         std::string(static_cast<size_t>(inner - visible), ' ') + " " + S(border_sgr, "│");
}
// The two extra dashes cover the blanks that BoxLine puts inside each border. For an inner width
// of 31 that is 33 dashes and two corners, 35 cells like the lines between. Corners and dashes
// share one styled run.
std::string Edge(std::string_view border_sgr, const char* left, const char* right, int inner) {
  std::string line = left;
  for (int i = 0; i < inner + 2; ++i)
    line += "─";
  return S(border_sgr, line + right);
}

// Fills every part of the box, whatever the verdict, so a part missing from the output was left
// out because of the verdict. The second row has an empty icon, which must take no cells.
PreflightBoxInput Input(PreflightVerdict verdict) {
  PreflightBoxInput in;
  in.Rows = {{"Device", "iPhone 15", "📱"}, {"Build", "42", ""}};
  in.Verdict = verdict;
  in.VerdictText = "Ready";
  in.Explanation = "line one\nline two";
  in.FixHeader = "Fix it:";
  in.FixCommands = {"tamso build"};
  in.Warnings = {"slow network"};
  return in;
}

// The frame and the mark follow the verdict. The box is as wide as its widest line.
TEST_F(LayoutTest, PreflightBoxPass) {
  // Widths: "  Device           📱 iPhone 15" is 31 cells, the widest line.
  const int inner = 31;
  const std::string g(kGreen);
  std::string want = Edge(g, "╭", "╮", inner) + "\n";
  want += BoxLine(g, S(kTitle, "Dev Loop Pre-flight"), 19, inner) + "\n";
  // The label is padded to 16 cells after an indent of two. With a blank, the two-cell icon,
  // another blank and the nine cells of the value that makes 31.
  want += BoxLine(g, S(kDim, "  Device          ") + " 📱 iPhone 15", 31, inner) + "\n";
  want += BoxLine(g, S(kDim, "  Build           ") + " 42", 21, inner) + "\n";
  want += BoxLine(g, "", 0, inner) + "\n";
  // Two blanks, the mark, a blank and five letters are 9 cells. Mark and text are styled
  // separately.
  want += BoxLine(g, "  " + S(kSuccess, "✓") + " " + S(kSuccess, "Ready"), 9, inner) + "\n";
  // No explanation and no fix commands on a pass; warnings always.
  want += BoxLine(g, "  " + S(kWarning, "⚠ slow network"), 16, inner) + "\n";
  want += Edge(g, "╰", "╯", inner) + "\n";
  EXPECT_EQ(Stderr([] { PrintPreflightBox(Input(PreflightPass)); }), want);
}

// A failure shows every part, in the order verdict, explanation, fix commands, warnings. An empty
// line stands before the explanation and before the fix header, but not before the warnings.
TEST_F(LayoutTest, PreflightBoxFailAndWarn) {
  const int inner = 31;
  const std::string r(kRed);
  std::string want = Edge(r, "╭", "╮", inner) + "\n";
  want += BoxLine(r, S(kTitle, "Dev Loop Pre-flight"), 19, inner) + "\n";
  want += BoxLine(r, S(kDim, "  Device          ") + " 📱 iPhone 15", 31, inner) + "\n";
  want += BoxLine(r, S(kDim, "  Build           ") + " 42", 21, inner) + "\n";
  want += BoxLine(r, "", 0, inner) + "\n";
  want += BoxLine(r, "  " + S(kError, "✗") + " " + S(kError, "Ready"), 9, inner) + "\n";
  want += BoxLine(r, "", 0, inner) + "\n";
  // The explanation is split at its line feed, and each piece is styled and padded as a box line
  // of its own.
  want += BoxLine(r, "  " + S(kDim, "line one"), 10, inner) + "\n";
  want += BoxLine(r, "  " + S(kDim, "line two"), 10, inner) + "\n";
  want += BoxLine(r, "", 0, inner) + "\n";
  want += BoxLine(r, "  Fix it:", 9, inner) + "\n";
  // Commands are indented by four cells, two more than their header: 4 + 11 = 15.
  want += BoxLine(r, "    " + S(kAccent, "tamso build"), 15, inner) + "\n";
  want += BoxLine(r, "  " + S(kWarning, "⚠ slow network"), 16, inner) + "\n";
  want += Edge(r, "╰", "╯", inner) + "\n";
  EXPECT_EQ(Stderr([] { PrintPreflightBox(Input(PreflightFail)); }), want);

  // Warn: purple frame, explanation but no fix commands.
  const std::string warn = Stderr([] { PrintPreflightBox(Input(PreflightWarn)); });
  // Only the parts that differ from a failure are checked here.
  EXPECT_TRUE(warn.starts_with(Edge(kAccent, "╭", "╮", inner))) << warn;
  EXPECT_NE(warn.find(S(kWarning, "⚠") + " " + S(kWarning, "Ready")), std::string::npos);
  EXPECT_NE(warn.find("line two"), std::string::npos);
  EXPECT_EQ(warn.find("tamso build"), std::string::npos);

  // An unknown verdict leaves the verdict line empty.
  PreflightBoxInput odd = Input(static_cast<PreflightVerdict>(7));
  // With rows, explanation and warnings gone, the title is the widest line left, hence the inner
  // width of 19.
  odd.Rows.clear();
  odd.Explanation.clear();
  odd.Warnings.clear();
  const int odd_inner = 19;
  const std::string a(kAccent);
  // Of the two empty lines, the first is the one that follows the rows and the second is the
  // verdict's. The fix commands are still in the input but are not shown.
  EXPECT_EQ(Stderr([&] { PrintPreflightBox(odd); }),
            Edge(a, "╭", "╮", odd_inner) + "\n" +
                BoxLine(a, S(kTitle, "Dev Loop Pre-flight"), 19, odd_inner) + "\n" +
                BoxLine(a, "", 0, odd_inner) + "\n" + BoxLine(a, "", 0, odd_inner) + "\n" +
                Edge(a, "╰", "╯", odd_inner) + "\n");

  SetQuietMode(true);
  EXPECT_EQ(Stderr([] { PrintPreflightBox(Input(PreflightFail)); }), "");
}

// The flag of each step picks its mark, a check in the success style or a dim dash. The box is
// sized by the longest step: 1 + 1 + 13 + 2 + 14 = 31 cells.
TEST_F(LayoutTest, WizardSummary) {
  const std::string a(kAccent);
  const int inner = 31;  // "✓ Authenticated  as me@app.test"
  std::string want = Edge(a, "╭", "╮", inner) + "\n";
  want += BoxLine(a, S(kTitle, "Setup Complete"), 14, inner) + "\n";
  want += BoxLine(a, S(kSuccess, "✓") + " Authenticated  " + S(kDim, "as me@app.test"), 31, inner) +
          "\n";
  want += BoxLine(a, S(kDim, "–") + " First build", 13, inner) + "\n";
  want += Edge(a, "╰", "╯", inner) + "\n";
  EXPECT_EQ(
      Stderr([] {
        PrintWizardSummary({{"Authenticated", true, "as me@app.test"}, {"First build", false, ""}});
      }),
      want);
  // No steps means no output at all, not a box with only a title.
  EXPECT_EQ(Stderr([] { PrintWizardSummary({}); }), "");
  SetQuietMode(true);
  EXPECT_EQ(Stderr([] { PrintWizardSummary({{"x", true, ""}}); }), "");
}

TEST_F(LayoutTest, Banner) {
  const char* lines[] = {
      "  ████████╗ █████╗ ███╗   ███╗███████╗ ██████╗",
      "  ╚══██╔══╝██╔══██╗████╗ ████║██╔════╝██╔═══██╗",
      "     ██║   ███████║██╔████╔██║███████╗██║   ██║",
      "     ██║   ██╔══██║██║╚██╔╝██║╚════██║██║   ██║",
      "     ██║   ██║  ██║██║ ╚═╝ ██║███████║╚██████╔╝",
      "     ╚═╝   ╚═╝  ╚═╝╚═╝     ╚═╝╚══════╝ ╚═════╝",
  };
  std::string want;  // the lines of blanks the style pads with are not printed
  // The line feed goes in front, so the banner opens with an empty line. Each line is styled on
  // its own and no style runs across a line feed.
  for (const char* line : lines)
    want += "\n" + S(kTitle, line);
  want += "\n\n";
  want += "  " + S("3;38;5;245", "Mobile App Testing on Cloud Devices") + "\n\n";
  want += "  " + S("38;5;245", "Version: 1.4.0") + "\n";
  want += "  " + S("38;5;245", "Docs:    https://docs.tamso.dev") + "\n\n";
  // Both streams are captured to show that the banner leaves standard output empty.
  auto [err, out] = Capture([] { PrintBanner("1.4.0"); });
  EXPECT_EQ(err, want);
  EXPECT_EQ(out, "");
  SetQuietMode(true);
  EXPECT_EQ(Stderr([] { PrintBanner("1.4.0"); }), "");
}

std::string Heading(const std::string& s) {
  return S(kTitle, s);
}
std::string Grey(const std::string& s) {
  return S("38;5;245", s);
}
// The gap is given by hand because descriptions do not share one column: "tamso auth login" plus
// 12 ends at 28 cells, "tamso init" plus 16 at 26. Only the command is styled.
std::string Cmd(const std::string& command, int spaces, const std::string& description) {
  return "  " + Heading(command) + std::string(static_cast<size_t>(spaces), ' ') + description +
         "\n";
}

// The text is returned, not printed, and ends in a line feed, unlike the long help.
TEST_F(LayoutTest, CondensedHelp) {
  const std::string want =
      Heading("Tamso") + " - " + Grey("Mobile App Testing on Cloud Devices") + "\n\n" +
      Heading("Getting Started:") + "\n" +
      Cmd("tamso auth login", 12, "Authenticate with your Tamso account") +
      Cmd("tamso init", 16, "Initialize project configuration") +
      Cmd("tamso test run <name>", 5, "Run a test") +
      Cmd("tamso workflow run <name>", 2, "Run a workflow") +
      Cmd("tamso explore run [app]", 3, "Build a Tovra map") + "\n" + Heading("Manage:") + "\n" +
      Cmd("tamso test", 20, "List and manage tests") +
      Cmd("tamso workflow", 16, "List and manage workflows") +
      Cmd("tamso build", 19, "List and manage app builds") + "\n" + Heading("AI/Tooling:") + "\n" +
      Cmd("tamso schema", 14, "Machine-readable CLI schema for LLM agents") +
      Cmd("tamso mcp serve", 11, "Start MCP server for AI integration") + "\n" + Heading("Docs: ") +
      "  https://docs.tamso.dev\n" + Heading("Help: ") + "  support@tamso.dev\n\n" +
      S("3;38;5;245", "Use \"tamso --help\" for a full list of commands.") + "\n";
  EXPECT_EQ(GetCondensedHelp(), want);

  // From here on the same call yields plain text, so the styled comparison has to come first.
  platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kAscii);
  const std::string plain = GetCondensedHelp();
  EXPECT_TRUE(
      plain.starts_with("Tamso - Mobile App Testing on Cloud Devices\n\nGetting Started:\n"
                        "  tamso auth login            Authenticate with your Tamso account\n"));
  // Three blanks follow "Docs:" here, one from inside the heading and two from the text after it.
  EXPECT_TRUE(
      plain.ends_with("Docs:   https://docs.tamso.dev\nHelp:   support@tamso.dev\n\n"
                      "Use \"tamso --help\" for a full list of commands.\n"));
}

// Shares many commands with the condensed help but not their gaps: "tamso test run <name>" has 6
// blanks here and 5 there. The expected strings are therefore kept apart.
TEST_F(LayoutTest, LongHelpText) {
  const std::string want =
      Grey("Mobile App Testing on Cloud Devices. Catch bugs before your users do.") + "\n\n" +
      Heading("Quick Start:") + "\n" +
      Cmd("tamso auth login", 12, "Authenticate with your Tamso account") +
      Cmd("tamso init", 16, "Initialize project configuration") +
      Cmd("tamso test run <name>", 6, "Run a test") +
      Cmd("tamso test run <name> --build", 3, "Run a test with build") +
      Cmd("tamso workflow run <name>", 2, "Run a workflow") +
      Cmd("tamso explore run [app]", 3, "Build a Tovra map") + "\n" + Heading("More:") + "\n" +
      Cmd("tamso test create <name>", 6, "Create a new test") +
      Cmd("tamso workflow create <name>", 2, "Create a new workflow") +
      Cmd("tamso test open <name>", 9, "Open a test in browser") +
      Cmd("tamso test", 14, "List and manage test definitions") +
      Cmd("tamso build", 12, "List and manage app builds") + "\n" + Heading("AI/LLM:") + "\n" +
      Cmd("tamso mcp serve", 9, "Start MCP server for AI agent integration") +
      Cmd("tamso schema", 14, "Output machine-readable CLI schema") + "\n" + Heading("Docs: ") +
      "  https://docs.tamso.dev\n" + Heading("Help: ") + "  support@tamso.dev";
  // The text stops without a line feed, so whoever prints it has to add one.
  EXPECT_EQ(GetHelpText(), want);
}

}  // namespace
}  // namespace tamso::ui
