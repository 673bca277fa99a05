/*
 * Lays out tables, boxes, the banner and the help pages as styled strings. The printing functions
 * check quiet mode first, build their lines in memory and hand them to the internal writers;
 * tables and boxes go through WriteStderrW, the banner through WriteStderrFile. The two help
 * functions write nothing and return their text to the caller. Texts are cleaned and padded before
 * a style is rendered around them, because the escape sequences a style adds would otherwise be
 * cleaned away or counted as characters.
 */
#include "ui/layout.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "platform/term/width.h"
#include "ui/internal.h"
#include "ui/output.h"
#include "ui/terminal_text.h"

namespace tamso::ui {

using platform::term::Color;
using platform::term::Style;

namespace {

using platform::term::PadRight;
using platform::term::StringWidth;

// The piece may be several bytes long, as "─" is, so it is appended whole; a count of zero or less
// gives an empty string.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out.append(s);
  return out;
}

// "%-16s": the text padded with spaces to 16 characters.
std::string PadRunes16(std::string_view s) {
  // Counts runes, not bytes or terminal cells: "Build" gets 11 spaces. A text of 16 runes or more
  // comes back as it is, neither padded nor cut.
  std::string out(s);
  size_t runes = base::text::RuneCount(s);
  if (runes < 16) out.append(16 - runes, ' ');
  return out;
}

// These styles are built on first call: Purple is a global of another source file, and the order
// in which globals of different files are initialized is not fixed.
const Style& Heading() {
  static const Style s = Style().Foreground(Purple).Bold();
  return s;
}
const Style& Grey() {
  static const Style s = Style().Foreground(Color("245"));
  return s;
}
const Style& Hint() {
  static const Style s = Style().Foreground(Color("245")).Italic();
  return s;
}

// The number is the literal gap after the command, not a column: "tamso init" with 16 starts its
// description after 2 + 10 + 16 = 28 cells. Lengthening a command moves its description unless the
// gap shrinks by as much.
struct HelpRow {
  std::string_view command;
  int spaces;
  std::string_view description;
};

std::string HelpRows(std::initializer_list<HelpRow> rows) {
  std::string out;
  for (const HelpRow& row : rows) {
    // The gap must not be negative, since the cast would turn it into an enormous length. It
    // stands outside the styled command, so it carries no styling.
    out += "  " + Heading().Render(row.command) +
           std::string(static_cast<size_t>(row.spaces), ' ') + std::string(row.description) + "\n";
  }
  return out;
}

// Ends without a line feed; GetCondensedHelp adds its own, GetHelpText ends right here.
std::string ContactLines() {
  return Heading().Render("Docs: ") + "  " + std::string(DocsURL) + "\n" +
         Heading().Render("Help: ") + "  " + std::string(SupportEmail);
}

// PrintBanner loops over exactly six rows, so a change in their number has to be made there too.
constexpr const char* kBannerLines[6] = {
    "████████╗ █████╗ ███╗   ███╗███████╗ ██████╗ ",
    "╚══██╔══╝██╔══██╗████╗ ████║██╔════╝██╔═══██╗",
    "   ██║   ███████║██╔████╔██║███████╗██║   ██║",
    "   ██║   ██╔══██║██║╚██╔╝██║╚════██║██║   ██║",
    "   ██║   ██║  ██║██║ ╚═╝ ██║███████║╚██████╔╝",
    "   ╚═╝   ╚═╝  ╚═╝╚═╝     ╚═╝╚══════╝ ╚═════╝ ",
};

}  // namespace

Table NewTable(std::vector<std::string> headers) {
  Table t;
  t.Headers = std::move(headers);
  return t;
}

// Works in passes: clean all cells, settle the widths, then print. No line can be written earlier,
// because the last row may still widen the first column.
void Table::Render() const {
  if (internal::QuietMode() || Headers.empty()) return;
  const size_t columns = Headers.size();
  std::vector<std::string> headers;
  for (const std::string& h : Headers)
    headers.push_back(TerminalSafeLine(h));
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : Rows) {
    // Each row is brought to exactly the number of headers: missing cells stay empty and surplus
    // ones are dropped. The later loops index row[i] unchecked and rely on this.
    std::vector<std::string> cells(columns);
    // Hints are taken out before the cell is put on one line, since HoldHints recognises them line
    // by line.
    for (size_t i = 0; i < columns && i < row.size(); ++i)
      cells[i] = TerminalSafeLine(internal::HoldHints(row[i]));
    rows.push_back(std::move(cells));
  }

  std::vector<int> widths(columns);
  for (size_t i = 0; i < columns; ++i)
    widths[i] = StringWidth(headers[i]);
  for (const auto& row : rows) {
    for (size_t i = 0; i < columns; ++i)
      widths[i] = std::max(widths[i], StringWidth(row[i]));
  }
  for (size_t i = 0; i < columns; ++i) {
    const int column = static_cast<int>(i);
    // The lower bound is applied first, so the upper one wins when they conflict: a minimum of 20
    // with a maximum of 10 gives 10. A negative maximum counts as 0, and bounds for columns the
    // table does not have are never looked up.
    if (auto it = MinWidths.find(column); it != MinWidths.end() && widths[i] < it->second) {
      widths[i] = it->second;
    }
    if (auto it = MaxWidths.find(column); it != MaxWidths.end() && widths[i] > it->second) {
      widths[i] = std::max(it->second, 0);
    }
  }

  std::string header;
  // Sums the bare column widths, without the styles' padding. For widths 5 and 8 the rule below is
  // 13 + 4 * 2 + 2 * 1 = 23 cells long.
  int total = 0;
  for (size_t i = 0; i < columns; ++i) {
    if (i > 0) header += "  ";
    header += TableHeaderStyle.Render(PadRight(headers[i], widths[i]));
    total += widths[i];
  }
  // The rule spans the header line: each column with its padding of two on
  // each side, and two between columns.
  const int rule = total + 4 * static_cast<int>(columns) + 2 * (static_cast<int>(columns) - 1);
  internal::WriteStderrW(header + "\n");
  internal::WriteStderrW(DimStyle.Render(Repeat("─", rule)) + "\n");
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < columns; ++i) {
      if (i > 0) line += "  ";
      std::string cell = row[i];
      if (auto it = MaxWidths.find(static_cast<int>(i));
          it != MaxWidths.end() && StringWidth(cell) > it->second) {
        // Dots are added just when more than three cells are available; in a narrower column they
        // would leave no room for the text itself.
        const int m = std::max(it->second, 0);
        cell = m > 3 ? platform::term::Truncate(cell, m, "...") : platform::term::Truncate(cell, m);
      }
      // Padding comes before the style, so that it is measured on the plain cell. The blanks
      // behind the last column are subject to the trimming in WriteStderrW.
      line += TableCellStyle.Render(PadRight(cell, widths[i]));
    }
    internal::WriteStderrW(line + "\n");
  }
}

// Collects the box's lines in order (rows, verdict, explanation, fixes, warnings) and frames them
// at the end, so the box is written in one piece.
void PrintPreflightBox(const PreflightBoxInput& input) {
  if (internal::QuietMode()) return;
  std::vector<std::string> body;
  for (const PreflightRow& row : input.Rows) {
    const std::string safe = TerminalSafeLine(row.Value);
    const std::string value = row.Icon.empty() ? safe : row.Icon + " " + safe;
    // The key is padded while still plain; after Render its escape sequences would count as runes
    // and the values would no longer line up.
    body.push_back(DimStyle.Render("  " + PadRunes16(row.Key)) + " " + InfoStyle.Render(value));
  }
  body.emplace_back();
  switch (input.Verdict) {
    case PreflightPass:
      body.push_back("  " + SuccessStyle.Render("✓") + " " +
                     SuccessStyle.Render(TerminalSafeLine(input.VerdictText)));
      break;
    case PreflightFail:
      body.push_back("  " + ErrorStyle.Render("✗") + " " +
                     ErrorStyle.Render(TerminalSafeLine(input.VerdictText)));
      break;
    case PreflightWarn:
      body.push_back("  " + WarningStyle.Render("⚠") + " " +
                     WarningStyle.Render(TerminalSafeLine(input.VerdictText)));
      break;
    // A value outside the enum gets an empty line where the verdict would stand, and the neutral
    // frame below.
    default:
      body.emplace_back();
      break;
  }
  // An explanation given along with a pass is not shown; it appears for a warning as well as a
  // failure.
  if (!input.Explanation.empty() && input.Verdict != PreflightPass) {
    body.emplace_back();
    // TerminalSafe rather than TerminalSafeLine: the line feeds must survive, as the loop splits
    // at them to indent and style each line alone.
    const std::string explanation = TerminalSafe(input.Explanation);
    std::string_view rest = explanation;
    for (;;) {
      size_t nl = rest.find('\n');
      // Without a further line feed nl is npos, and substr takes all that is left; the next line
      // then ends the loop.
      body.push_back("  " + DimStyle.Render(rest.substr(0, nl)));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  // Fix commands belong to a failure alone; a warning verdict leaves them out even when they are
  // filled in.
  if (!input.FixCommands.empty() && input.Verdict == PreflightFail) {
    body.emplace_back();
    if (!input.FixHeader.empty())
      body.push_back("  " + InfoStyle.Render(TerminalSafeLine(input.FixHeader)));
    for (const std::string& command : input.FixCommands) {
      body.push_back("    " + AccentStyle.Render(TerminalSafeLine(command)));
    }
  }
  // Warnings are listed whatever the verdict, under a pass too.
  for (const std::string& warning : input.Warnings) {
    body.push_back("  " + WarningStyle.Render("⚠ " + TerminalSafeLine(warning)));
  }
  const std::string content =
      BoxTitleStyle.Render("Dev Loop Pre-flight") + "\n" + base::text::Join(body, "\n");
  // The reference binds to one of three global styles, so nothing is copied; a warning shares the
  // neutral BoxStyle.
  const Style& frame = input.Verdict == PreflightPass   ? ResultBoxPassedStyle
                       : input.Verdict == PreflightFail ? ResultBoxFailedStyle
                                                        : BoxStyle;
  internal::WriteStderrW(frame.Render(content) + "\n");
}

void PrintWizardSummary(const std::vector<WizardSummaryItem>& items) {
  if (internal::QuietMode() || items.empty()) return;
  std::string content = BoxTitleStyle.Render("Setup Complete") + "\n";
  for (size_t i = 0; i < items.size(); ++i) {
    const WizardSummaryItem& item = items[i];
    // The line feed goes between items, not after them, so the box does not end in an empty line.
    if (i > 0) content += "\n";
    // An item that is not OK gets a dim dash, not the error mark.
    const std::string mark = item.OK ? SuccessStyle.Render("✓") : DimStyle.Render("–");
    if (item.Detail.empty()) {
      content += fmt::format("{} {}", mark, InfoStyle.Render(TerminalSafeLine(item.Title)));
    } else {
      content += fmt::format("{} {}  {}", mark, InfoStyle.Render(TerminalSafeLine(item.Title)),
                             DimStyle.Render(TerminalSafeLine(item.Detail)));
    }
  }
  internal::WriteStderrW(BoxStyle.Render(content) + "\n");
}

void PrintBanner(std::string_view version) {
  if (internal::QuietMode()) return;
  // The leading line feed puts an empty line above the letters.
  std::string letters = "\n";
  for (int i = 0; i < 6; ++i) {
    if (i > 0) letters += "\n";
    letters += std::string("  ") + kBannerLines[i];
  }
  const Style banner = Style().Foreground(Purple).Bold();
  // The left padding of two matches the two blanks put before each row of letters.
  const Style tagline = Style().Foreground(Color("245")).Italic().PaddingLeft(2);
  const Style detail = Style().Foreground(Color("245")).PaddingLeft(2);
  std::string out = banner.Render(letters) + "\n";
  out += "\n";
  out += tagline.Render("Mobile App Testing on Cloud Devices") + "\n";
  out += "\n";
  out += detail.Render("Version: " + std::string(version)) + "\n";
  out += detail.Render("Docs:    " + std::string(DocsURL)) + "\n";
  out += "\n";
  // Goes to descriptor 2 directly: a writer installed with SetStderrW does not receive the banner,
  // and LastStderrLine does not learn of it.
  internal::WriteStderrFile(out);
}

// Only builds the page, whatever the quiet mode; it ends with a line feed, unlike GetHelpText.
std::string GetCondensedHelp() {
  std::string out = Heading().Render("Tamso") + " - " +
                    Grey().Render("Mobile App Testing on Cloud Devices") + "\n\n";
  out += Heading().Render("Getting Started:") + "\n";
  out += HelpRows({
      {"tamso auth login", 12, "Authenticate with your Tamso account"},
      {"tamso init", 16, "Initialize project configuration"},
      {"tamso test run <name>", 5, "Run a test"},
      {"tamso workflow run <name>", 2, "Run a workflow"},
      {"tamso explore run [app]", 3, "Build a Tovra map"},
  });
  out += "\n" + Heading().Render("Manage:") + "\n";
  out += HelpRows({
      {"tamso test", 20, "List and manage tests"},
      {"tamso workflow", 16, "List and manage workflows"},
      {"tamso build", 19, "List and manage app builds"},
  });
  out += "\n" + Heading().Render("AI/Tooling:") + "\n";
  out += HelpRows({
      {"tamso schema", 14, "Machine-readable CLI schema for LLM agents"},
      {"tamso mcp serve", 11, "Start MCP server for AI integration"},
  });
  out += "\n" + ContactLines() + "\n";
  out += "\n" + Hint().Render("Use \"tamso --help\" for a full list of commands.") + "\n";
  return out;
}

std::string GetHelpText() {
  std::string out =
      Grey().Render("Mobile App Testing on Cloud Devices. Catch bugs before your users do.") +
      "\n\n";
  out += Heading().Render("Quick Start:") + "\n";
  // Gaps are set row by row on each page: "tamso test run <name>" has 6 here and 5 in
  // GetCondensedHelp, so check the number when moving a row.
  out += HelpRows({
      {"tamso auth login", 12, "Authenticate with your Tamso account"},
      {"tamso init", 16, "Initialize project configuration"},
      {"tamso test run <name>", 6, "Run a test"},
      {"tamso test run <name> --build", 3, "Run a test with build"},
      {"tamso workflow run <name>", 2, "Run a workflow"},
      {"tamso explore run [app]", 3, "Build a Tovra map"},
  });
  out += "\n" + Heading().Render("More:") + "\n";
  out += HelpRows({
      {"tamso test create <name>", 6, "Create a new test"},
      {"tamso workflow create <name>", 2, "Create a new workflow"},
      {"tamso test open <name>", 9, "Open a test in browser"},
      {"tamso test", 14, "List and manage test definitions"},
      {"tamso build", 12, "List and manage app builds"},
  });
  out += "\n" + Heading().Render("AI/LLM:") + "\n";
  out += HelpRows({
      {"tamso mcp serve", 9, "Start MCP server for AI agent integration"},
      {"tamso schema", 14, "Output machine-readable CLI schema"},
  });
  out += "\n" + ContactLines();
  return out;
}

}  // namespace tamso::ui
