/*
 * Supplies the hub's shared look and a few fixed name tables. The styles and the two sets are
 * built on first use and then handed out by reference, so callers share one read-only copy;
 * separator draws with that same table, while each spinner is made new. The command name shown in
 * reports is worked out from the program's own path.
 */
#include "tui/styles.h"

#include "base/text.h"
#include "tui/hub.h"

namespace tamso::tui {
namespace {

using platform::term::BorderKind;
using platform::term::Color;
using platform::term::Style;

// Each style starts from the same empty one. This relies on the setters returning a changed copy:
// if they altered none itself, colours would leak from one style into the next and normalStyle
// would not be plain.
hubStyles BuildHubStyles() {
  Style none;
  hubStyles s;
  s.titleStyle = none.Bold().Foreground(Color(purple));
  s.versionStyle = none.Foreground(Color(dimGray));
  s.headerBannerStyle =
      none.Border(BorderKind::kRounded).BorderForeground(Color(purple)).Padding(0, 1);
  // A section heading brings its own empty line above it.
  s.sectionStyle = none.Foreground(Color(dimGray)).Bold().MarginTop(1);
  s.activeSectionStyle = none.Foreground(Color(purple)).Bold().MarginTop(1);
  s.selectedStyle = none.Foreground(Color(purple)).Bold();
  s.selectedRowStyle = none.Foreground(Color(purple)).Bold().Background(Color(subtleBg));
  s.normalStyle = none;
  s.dimStyle = none.Foreground(Color(dimGray));
  s.successStyle = none.Foreground(Color(green));
  s.errorStyle = none.Foreground(Color(red)).Bold();
  s.warningStyle = none.Foreground(Color(amber));
  s.runningStyle = none.Foreground(Color(teal));
  s.linkStyle = none.Foreground(Color(purple)).Underline();
  s.helpStyle = none.Foreground(Color(gray));
  s.separatorStyle = none.Foreground(Color(darkGray));
  s.platformStyle = none.Foreground(Color(dimGray));
  s.filterPromptStyle = none.Foreground(Color(purple)).Bold();
  s.metricValueStyle = none.Foreground(Color(purple)).Bold();
  s.wowPositiveStyle = none.Foreground(Color(teal));
  s.wowNegativeStyle = none.Foreground(Color(red));
  s.actionDescStyle = none.Foreground(Color(gray));
  return s;
}

}  // namespace

const hubStyles& styles() {
  // A local static is built once, on the first call, even when several threads call at the same
  // time.
  static const hubStyles built = BuildHubStyles();
  return built;
}

platform::term::Spinner newSpinner() {
  return platform::term::Spinner({"⣾ ", "⣽ ", "⣻ ", "⢿ ", "⡿ ", "⣟ ", "⣯ ", "⣷ "},
                                 std::chrono::milliseconds(100), Style().Foreground(Color(teal)));
}

const std::set<std::string, std::less<>>& validBuildExts() {
  // std::less<> lets a std::string_view be looked up without making a std::string first.
  static const std::set<std::string, std::less<>> exts = {".apk", ".ipa", ".zip", ".app"};
  return exts;
}

const std::set<std::string, std::less<>>& reservedTUIResourceNames() {
  static const std::set<std::string, std::less<>> names = {
      "run",  "create", "delete",   "open",  "cancel", "list",   "remote",  "push",   "pull",
      "diff", "rename", "validate", "setup", "help",   "status", "history", "report", "share"};
  return names;
}

std::string reportCommandNameFor(std::string_view argv0) {
  // Both kinds of slash end a directory: "/opt/bin/tamso-dev" gives "tamso-dev". The prefix is
  // compared in lower case but the name keeps its own, so "Tamso.exe" stays as it is; "/tmp/a.out"
  // falls back to "tamso".
  size_t slash = argv0.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
  base = base::text::TrimSpace(base);
  if (base::text::ToLower(base).starts_with("tamso")) return std::string(base);
  return "tamso";
}

std::string separator(int64_t width) {
  // The width counts cells. The rule's character takes three bytes in UTF-8, so it is appended
  // once per cell and not by a repeated char.
  if (width <= 0) return "";
  std::string rule;
  for (int64_t i = 0; i < width; ++i)
    rule += "─";
  return styles().separatorStyle.Render(rule);
}

}  // namespace tamso::tui
