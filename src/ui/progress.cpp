/*
 * Builds progress and result text and writes it to standard error, with a workflow's child lines
 * going to standard output by default. The progress printers first erase whatever unfinished line
 * a terminal shows, then clean the outside text, then add icon, styles and counts. On a terminal
 * the basic printers leave their line without a line feed and record that in one process-wide
 * flag. ClearLine and EndLiveLineBeforeDocument each reset that flag, one by erasing the line and
 * the other by ending it.
 */
#include "ui/progress.h"

#include <fmt/format.h>

#include <atomic>

#include "base/text.h"
#include "status/status.h"
#include "ui/internal.h"
#include "ui/output.h"
#include "ui/terminal_text.h"

namespace tamso::ui {
namespace {

using platform::term::Style;

// Hands back a reference to one of the kit's global styles, so nothing is copied; a category
// outside the four named ones falls to DimStyle.
const Style& CategoryStyle(std::string_view category) {
  if (category == "success") return SuccessStyle;
  if (category == "error") return ErrorStyle;
  if (category == "warning") return WarningStyle;
  if (category == "info") return InfoStyle;
  return DimStyle;
}

std::string StyledIcon(std::string_view s) {
  return CategoryStyle(status::StatusCategory(s)).Render(status::StatusIcon(s));
}

// The text that stands for the status in test lines, when it has one.
std::optional<std::string_view> DisplayText(std::string_view s) {
  // Compared in lower case, so "Queued" and "QUEUED" both give "Setting up device...". The views
  // returned point at string literals and outlive the call. No value means the caller shows the
  // status itself along with its step count.
  const std::string lowered = base::text::ToLower(s);
  if (lowered == "queued" || lowered == "starting") return "Setting up device...";
  if (lowered == "stopping") return "Stopping device...";
  if (lowered == "verifying") return "Verifying results...";
  if (lowered == "timeout") return "Test timed out";
  if (lowered == "cancelled") return "Test cancelled";
  return std::nullopt;
}

// True while a line without its line feed stands on the terminal. It is atomic because it is
// process-wide state reached through the two accessors below without a lock.
std::atomic<bool> g_live_line{false};

// Returns to column one and erases to the end of the row, so it removes one row only. Off a
// terminal it writes nothing, which keeps escape bytes out of redirected output.
void ClearLine() {
  if (!internal::IsTTY()) return;
  internal::WriteStderrFile("\r\x1b[K");
  internal::SetLiveLineOpen(false);
}

// Steps win over the percentage: progress 40 with 2 of 5 steps gives " [2/5 steps]", progress 40
// with a total of 0 gives " [40%]", and zeros give an empty string. The leading space lets callers
// append the result unconditionally.
std::string StepCount(int progress, int completed_steps, int total_steps) {
  if (total_steps > 0) return fmt::format(" [{}/{} steps]", completed_steps, total_steps);
  if (progress > 0) return fmt::format(" [{}%]", progress);
  return "";
}

void PrintChildTestLines(const std::vector<ChildTestInfo>& child_tests, ChildLines to) {
  // This number must match the stream picked at the bottom of the loop, since the text is cleaned
  // for this descriptor.
  const int fd = to == ChildLines::kStderr ? 2 : 1;
  for (const ChildTestInfo& child : child_tests) {
    std::string marker = "  ▶";
    std::string result = TerminalSafeLine(child.Status, fd);
    // A verdict replaces both the marker and the status text. Name "login", platform "ios",
    // verdict true and duration "12s" give "  ✓ login (ios)  passed  12s"; without a verdict the
    // line keeps "▶" and the child's own status.
    if (child.Success) {
      marker = *child.Success ? "  ✓" : "  ✗";
      result = *child.Success ? "passed" : "failed";
    }
    std::string line = marker + " " + TerminalSafeLine(child.TestName, fd);
    if (!child.Platform.empty()) line += " (" + TerminalSafeLine(child.Platform, fd) + ")";
    line += "  " + result;
    if (!child.Duration.empty()) line += "  " + TerminalSafeLine(child.Duration, fd);
    line += "\n";
    if (to == ChildLines::kStderr) {
      internal::WriteStderrW(line);
    } else {
      internal::WriteStdoutFile(line);
    }
  }
}

}  // namespace

namespace internal {

void SetLiveLineOpen(bool open) {
  g_live_line.store(open);
}
bool LiveLineOpen() {
  return g_live_line.load();
}

}  // namespace internal

void EndLiveLineBeforeDocument() {
  // Both conditions matter: with standard output redirected the document can't land on the live
  // row, and with no open line a line feed would only add a blank row.
  if (!internal::Flags().output || !internal::LiveLineOpen()) return;
  internal::WriteStderrW("\n");
  internal::SetLiveLineOpen(false);
}

void PrintVerboseStatus(std::string_view service_status, int progress,
                        std::string_view current_step, int completed_steps, int total_steps,
                        std::string_view duration) {
  if (internal::QuietMode()) return;
  ClearLine();
  const std::string status = TerminalSafeLine(service_status);
  const std::string duration_part =
      duration.empty() ? "" : DimStyle.Render(fmt::format(" ({})", TerminalSafeLine(duration)));
  // A status with a fixed text ends here, so its step count and current step are not shown; only
  // the duration is kept.
  if (auto text = DisplayText(status)) {
    internal::WriteStderrW(StyledIcon(status) + " " + InfoStyle.Render(*text) + duration_part +
                           "\n");
    return;
  }
  internal::WriteStderrW(StyledIcon(status) + " " + InfoStyle.Render(status) +
                         StepCount(progress, completed_steps, total_steps) + duration_part + "\n");
  if (!current_step.empty()) {
    internal::WriteStderrW(
        fmt::format("  {} {}\n", DimStyle.Render("→"), TerminalSafeLine(current_step)));
  }
}

void PrintBasicStatus(std::string_view service_status, int progress, std::string_view current_step,
                      int completed_steps, int total_steps) {
  ClearLine();
  const std::string status = TerminalSafeLine(service_status);
  std::string line = StyledIcon(status) + " ";
  if (auto text = DisplayText(status)) {
    line += *text;
  } else {
    line += status;
    line += StepCount(progress, completed_steps, total_steps);
    if (!current_step.empty()) {
      line += DimStyle.Render(fmt::format(" → {}", TerminalSafeLine(current_step)));
    }
  }
  // On a terminal the line feed is left out so that the next ClearLine can erase this same row.
  // Elsewhere nothing can be rewritten, so each update becomes a line of its own.
  if (!internal::IsTTY()) line += "\n";
  internal::WriteStderrW(line);
  if (internal::IsTTY()) internal::SetLiveLineOpen(true);
}

void PrintVerboseWorkflowStatus(std::string_view service_status, int completed_tests,
                                int total_tests, int passed_tests, int failed_tests,
                                std::string_view duration,
                                const std::vector<ChildTestInfo>& child_tests,
                                ChildLines child_lines) {
  if (internal::QuietMode()) return;
  ClearLine();
  const std::string status = TerminalSafeLine(service_status);
  std::string line = StyledIcon(status) + " " + InfoStyle.Render(status);
  if (total_tests > 0) line += fmt::format(" [{}/{} tests]", completed_tests, total_tests);
  // One non-zero count is enough to show both: 3 passed and 0 failed prints " (3 passed, 0
  // failed)".
  if (passed_tests > 0 || failed_tests > 0) {
    line +=
        fmt::format(" ({} passed, {} failed)", SuccessStyle.Render(std::to_string(passed_tests)),
                    ErrorStyle.Render(std::to_string(failed_tests)));
  }
  if (!duration.empty()) line += DimStyle.Render(fmt::format(" ({})", TerminalSafeLine(duration)));
  internal::WriteStderrW(line + "\n");
  PrintChildTestLines(child_tests, child_lines);
}

void PrintBasicWorkflowStatus(std::string_view service_status, int completed_tests, int total_tests,
                              const std::vector<ChildTestInfo>& child_tests,
                              ChildLines child_lines) {
  ClearLine();
  const std::string status = TerminalSafeLine(service_status);
  std::string line = StyledIcon(status) + " " + status;
  if (total_tests > 0) line += fmt::format(" [{}/{} tests]", completed_tests, total_tests);
  // The live form has to stay a single line, because ClearLine could not erase child lines printed
  // beneath it; hence the return before they are written.
  if (internal::IsTTY()) {
    internal::WriteStderrW(line);
    internal::SetLiveLineOpen(true);
    return;
  }
  internal::WriteStderrW(line + "\n");
  PrintChildTestLines(child_tests, child_lines);
}

void PrintTestResult(std::string_view name, std::string_view status, std::string_view report_url,
                     std::string_view error_msg) {
  std::string_view icon = "?";
  // A pointer rather than a reference, so that the branches can switch styles. The status is
  // matched exactly, without lowering its case, and any other value keeps "?" and the dim style.
  const Style* style = &DimStyle;
  if (status == "passed") {
    icon = "✓";
    style = &StatusPassedStyle;
  } else if (status == "failed") {
    icon = "✗";
    style = &StatusFailedStyle;
  } else if (status == "timeout") {
    icon = "⏱";
    style = &WarningStyle;
  } else if (status == "cancelled") {
    icon = "⊘";
    style = &WarningStyle;
  }
  // Cleaning comes before Render, as cleaning afterwards would strip the style's own escape
  // sequences. The block is gathered in one string and handed over in a single write.
  std::string out = style->Render(std::string(icon) + " " + TerminalSafeLine(name)) + "\n";
  out += fmt::format("  {} {}\n", DimStyle.Render("Live Report:"),
                     LinkStyle.Render(TerminalSafeLine(report_url)));
  if (!error_msg.empty()) {
    out += fmt::format("  {} {}\n", DimStyle.Render("Error:"),
                       ErrorStyle.Render(TerminalSafe(error_msg)));
  }
  internal::WriteStderrFile(out);
}

}  // namespace tamso::ui
