#include "ui/layout.h"

#include <gtest/gtest.h>

#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

using LayoutTest = UiTest;

std::string H(const std::string& text) {
  return "  " + S(kTableHeader, text) + "  ";
}
std::string C(const std::string& text) {
  return "  " + text + "  ";
}
std::string Rule(int n) {
  std::string r;
  for (int i = 0; i < n; ++i)
    r += "─";
  return S(kDim, r);
}

TEST_F(LayoutTest, TableCutsLongCellsToTheirMaximum) {
  Table t = NewTable({"ID", "NAME"});
  t.AddRow({"1", "abcdefghijkl"});
  t.AddRow({"22", "short"});
  t.SetMaxWidth(1, 8);
  EXPECT_EQ(Stderr([&] { t.Render(); }),
            H("ID") + "  " + H("NAME    ") + "\n" + Rule(12) + "\n" +  //
                C("1 ") + "  " + C("abcde...") + "\n" +                //
                C("22") + "  " + C("short   ") + "\n");
  t.SetMaxWidth(1, 3);  // a maximum of 3 or less cuts without dots, and below the header
  EXPECT_EQ(Stderr([&] { t.Render(); }),
            H("ID") + "  " + H("NAME") + "\n" + Rule(7) + "\n" +  //
                C("1 ") + "  " + C("abc") + "\n" +                //
                C("22") + "  " + C("sho") + "\n");
}

TEST_F(LayoutTest, TableRowsShorterOrLongerThanTheHeaders) {
  Table t = NewTable({"ID", "NAME", "STATUS"});
  t.AddRow({"1"});
  t.AddRow({"2", "b", "ok", "extra"});
  t.SetMinWidth(0, 4);
  EXPECT_EQ(Stderr([&] { t.Render(); }),
            H("ID  ") + "  " + H("NAME") + "  " + H("STATUS") + "\n" + Rule(18) + "\n" + C("1   ") +
                "  " + C("    ") + "  " + C("      ") + "\n" +  //
                C("2   ") + "  " + C("b   ") + "  " + C("ok    ") + "\n");
}

TEST_F(LayoutTest, TableWidthsCountBytes) {
  Table t = NewTable({"NAME", "X"});
  t.AddRow({"äbc", "1"});  // four bytes
  t.AddRow({"ab", "2"});
  t.SetMaxWidth(0, 4);
  EXPECT_EQ(Stderr([&] { t.Render(); }), H("NAME") + "  " + H("X") + "\n" + Rule(7) + "\n" +
                                             C("äbc") + "  " + C("1") + "\n" + C("ab  ") + "  " +
                                             C("2") + "\n");
  Table cut = NewTable({"N"});
  cut.AddRow({"ääää"});
  cut.SetMaxWidth(0, 5);  // five bytes less three: cut at a character boundary
  EXPECT_EQ(Stderr([&] { cut.Render(); }), H("N    ") + "\n" + Rule(5) + "\n" + C("ä...") + "\n");
}

TEST_F(LayoutTest, TableWithoutRowsHeadersOrInQuietMode) {
  // Widths 4 and 6: the rule is their sum plus two per column less two.
  Table t = NewTable({"ABCD", "EFGHIJ"});
  EXPECT_EQ(Stderr([&] { t.Render(); }), H("ABCD") + "  " + H("EFGHIJ") + "\n" + Rule(12) + "\n");
  Table none = NewTable({});
  none.AddRow({"x"});
  EXPECT_EQ(Stderr([&] { none.Render(); }), "");
  SetQuietMode(true);
  EXPECT_EQ(Stderr([&] { t.Render(); }), "");
}

// A box line: border, a space, the content filled to `inner` cells, a space, border.
std::string BoxLine(std::string_view border_sgr, const std::string& content, int visible,
                    int inner) {
  return S(border_sgr, "│") + " " + content +
         std::string(static_cast<size_t>(inner - visible), ' ') + " " + S(border_sgr, "│");
}
std::string Edge(std::string_view border_sgr, const char* left, const char* right, int inner) {
  std::string line = left;
  for (int i = 0; i < inner + 2; ++i)
    line += "─";
  return S(border_sgr, line + right);
}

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

TEST_F(LayoutTest, PreflightBoxPass) {
  // Widths: "  Device           📱 iPhone 15" is 31 cells, the widest line.
  const int inner = 31;
  const std::string g(kGreen);
  std::string want = Edge(g, "╭", "╮", inner) + "\n";
  want += BoxLine(g, S(kTitle, "Dev Loop Pre-flight"), 19, inner) + "\n";
  want += BoxLine(g, S(kDim, "  Device          ") + " 📱 iPhone 15", 31, inner) + "\n";
  want += BoxLine(g, S(kDim, "  Build           ") + " 42", 21, inner) + "\n";
  want += BoxLine(g, "", 0, inner) + "\n";
  want += BoxLine(g, "  " + S(kSuccess, "✓") + " " + S(kSuccess, "Ready"), 9, inner) + "\n";
  // No explanation and no fix commands on a pass; warnings always.
  want += BoxLine(g, "  " + S(kWarning, "⚠ slow network"), 16, inner) + "\n";
  want += Edge(g, "╰", "╯", inner) + "\n";
  EXPECT_EQ(Stderr([] { PrintPreflightBox(Input(PreflightPass)); }), want);
}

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
  want += BoxLine(r, "  " + S(kDim, "line one"), 10, inner) + "\n";
  want += BoxLine(r, "  " + S(kDim, "line two"), 10, inner) + "\n";
  want += BoxLine(r, "", 0, inner) + "\n";
  want += BoxLine(r, "  Fix it:", 9, inner) + "\n";
  want += BoxLine(r, "    " + S(kAccent, "tamso build"), 15, inner) + "\n";
  want += BoxLine(r, "  " + S(kWarning, "⚠ slow network"), 16, inner) + "\n";
  want += Edge(r, "╰", "╯", inner) + "\n";
  EXPECT_EQ(Stderr([] { PrintPreflightBox(Input(PreflightFail)); }), want);

  // Warn: purple frame, explanation but no fix commands.
  const std::string warn = Stderr([] { PrintPreflightBox(Input(PreflightWarn)); });
  EXPECT_TRUE(warn.starts_with(Edge(kAccent, "╭", "╮", inner))) << warn;
  EXPECT_NE(warn.find(S(kWarning, "⚠") + " " + S(kWarning, "Ready")), std::string::npos);
  EXPECT_NE(warn.find("line two"), std::string::npos);
  EXPECT_EQ(warn.find("tamso build"), std::string::npos);

  // An unknown verdict leaves the verdict line empty.
  PreflightBoxInput odd = Input(static_cast<PreflightVerdict>(7));
  odd.Rows.clear();
  odd.Explanation.clear();
  odd.Warnings.clear();
  const int odd_inner = 19;
  const std::string a(kAccent);
  EXPECT_EQ(Stderr([&] { PrintPreflightBox(odd); }),
            Edge(a, "╭", "╮", odd_inner) + "\n" +
                BoxLine(a, S(kTitle, "Dev Loop Pre-flight"), 19, odd_inner) + "\n" +
                BoxLine(a, "", 0, odd_inner) + "\n" + BoxLine(a, "", 0, odd_inner) + "\n" +
                Edge(a, "╰", "╯", odd_inner) + "\n");

  SetQuietMode(true);
  EXPECT_EQ(Stderr([] { PrintPreflightBox(Input(PreflightFail)); }), "");
}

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
  EXPECT_EQ(Stderr([] { PrintWizardSummary({}); }), "");
  SetQuietMode(true);
  EXPECT_EQ(Stderr([] { PrintWizardSummary({{"x", true, ""}}); }), "");
}

TEST_F(LayoutTest, Banner) {
  const char* lines[] = {
      "  ████████╗ █████╗ ███╗   ███╗███████╗ ██████╗ ",
      "  ╚══██╔══╝██╔══██╗████╗ ████║██╔════╝██╔═══██╗",
      "     ██║   ███████║██╔████╔██║███████╗██║   ██║",
      "     ██║   ██╔══██║██║╚██╔╝██║╚════██║██║   ██║",
      "     ██║   ██║  ██║██║ ╚═╝ ██║███████║╚██████╔╝",
      "     ╚═╝   ╚═╝  ╚═╝╚═╝     ╚═╝╚══════╝ ╚═════╝ ",
  };
  std::string want = std::string(47, ' ');
  for (const char* line : lines)
    want += "\n" + S(kTitle, line);
  want += "\n\n";
  want += "  " + S("3;38;5;245", "Mobile App Testing on Cloud Devices") + "\n\n";
  want += "  " + S("38;5;245", "Version: 1.4.0") + "\n";
  want += "  " + S("38;5;245", "Docs:    https://docs.tamso.dev") + "\n\n";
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
std::string Cmd(const std::string& command, int spaces, const std::string& description) {
  return "  " + Heading(command) + std::string(static_cast<size_t>(spaces), ' ') + description +
         "\n";
}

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

  platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kAscii);
  const std::string plain = GetCondensedHelp();
  EXPECT_TRUE(
      plain.starts_with("Tamso - Mobile App Testing on Cloud Devices\n\nGetting Started:\n"
                        "  tamso auth login            Authenticate with your Tamso account\n"));
  EXPECT_TRUE(
      plain.ends_with("Docs:   https://docs.tamso.dev\nHelp:   support@tamso.dev\n\n"
                      "Use \"tamso --help\" for a full list of commands.\n"));
}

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
  EXPECT_EQ(GetHelpText(), want);
}

}  // namespace
}  // namespace tamso::ui
