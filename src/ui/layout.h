// The larger layouts of the output kit: tables, the pre-flight and setup
// boxes, the banner and the two help pages.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::ui {

// The documentation site and the support address shown by banner and help.
inline constexpr std::string_view DocsURL = "https://docs.tamso.dev";
inline constexpr std::string_view SupportEmail = "support@tamso.dev";

// A text table. Widths and cell lengths count terminal cells. Headers and
// cells are outside text: on a terminal they lose their controls and stay
// on one line (TerminalSafeLine).
struct Table {
  std::vector<std::string> Headers;
  std::vector<std::vector<std::string>> Rows;
  std::map<int, int> MinWidths;  // column (0-based) -> lower bound of its width
  std::map<int, int> MaxWidths;  // column -> upper bound; longer cells are cut

  void AddRow(std::vector<std::string> values) { Rows.push_back(std::move(values)); }
  void SetMinWidth(int column, int width) { MinWidths[column] = width; }
  void SetMaxWidth(int column, int width) { MaxWidths[column] = width; }
  // Prints the table on the human-output stream; nothing in quiet mode or
  // without headers.
  void Render() const;
};

Table NewTable(std::vector<std::string> headers);

enum PreflightVerdict : int { PreflightPass = 0, PreflightFail = 1, PreflightWarn = 2 };

struct PreflightRow {
  std::string Key;
  std::string Value;
  std::string Icon;  // may be empty
};

struct PreflightBoxInput {
  std::vector<PreflightRow> Rows;
  PreflightVerdict Verdict = PreflightPass;
  std::string VerdictText;
  std::string Explanation;  // may hold several lines
  std::string FixHeader;
  std::vector<std::string> FixCommands;
  std::vector<std::string> Warnings;
};

struct WizardSummaryItem {
  std::string Title;
  bool OK = false;
  std::string Detail;  // may be empty
};

// The dev loop's pre-flight report in a box; nothing in quiet mode.
void PrintPreflightBox(const PreflightBoxInput& input);
// The setup wizard's summary in a box; nothing in quiet mode or for no items.
void PrintWizardSummary(const std::vector<WizardSummaryItem>& items);
// The block-letter banner with tagline, version and docs address, straight to
// standard error; nothing in quiet mode.
void PrintBanner(std::string_view version);

// The help page printed by the bare program when it opens no hub.
std::string GetCondensedHelp();
// The root command's long description.
std::string GetHelpText();

}  // namespace tamso::ui
