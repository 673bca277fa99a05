/*
 * Builds the text of the report commands: a header, rules, and a line for each step or child test.
 * The writers put text on any stream, and printReport gathers what they wrote and hands it to the
 * output kit in one call. Text from the service goes through safe and is cut and padded before a
 * style is applied, because style codes would otherwise count towards the widths. Missing values
 * turn into an empty string, a dash or a neutral icon, never an error.
 */
#include "cmd/report_print/report_render.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>

#include "api/executions.h"
#include "api/reports.h"
#include "base/text.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "cmd/io/helpers.h"
#include "cmd/report_print/run_inspect_print.h"
#include "platform/term/width.h"
#include "ui/terminal_text.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Reads s[at] and s[at + 1] without a bounds check, so the caller must have checked the length
// first, as parseZoneless does. On failure out keeps its old value.
bool twoDigits(std::string_view s, size_t at, int& out) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t reportDaysFromCivil(int64_t y, int m, int d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day at
  // the end of the counted year. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe
  // 135080, so the result is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division truncates towards zero, so a negative year is shifted first to round down: -1 gives
  // era -1 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "2006-01-02T15:04:05" as UTC seconds since the epoch.
std::optional<double> parseZoneless(std::string_view s) {
  // The length test must come first, since every index below relies on 19 characters. It also
  // means that a fraction or a zone suffix is refused here.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
      s[16] != ':') {
    return std::nullopt;
  }
  int c = 0, y2 = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (!twoDigits(s, 0, c) || !twoDigits(s, 2, y2) || !twoDigits(s, 5, mo) || !twoDigits(s, 8, d) ||
      !twoDigits(s, 11, h) || !twoDigits(s, 14, mi) || !twoDigits(s, 17, se)) {
    return std::nullopt;
  }
  const int year = c * 100 + y2;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be in range before it indexes kDays below. A second of 60 is refused.
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 59 || d < 1) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 2024-02-29 passes with 29 days, while 1900-02-29 fails because 1900 divides by 100 but not by
  // 400.
  const int month_days = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
  if (d > month_days) return std::nullopt;
  return static_cast<double>(reportDaysFromCivil(year, mo, d) * 86400 + h * 3600 + mi * 60 + se);
}

std::optional<double> parseInstant(std::string_view s) {
  // The form with a zone is tried first, and its nanoseconds become a fraction: 500000000 adds
  // 0.5. Both forms end as seconds since the epoch, so the two can be compared with each other.
  if (auto t = base::ParseRFC3339(s); t.ok()) {
    return static_cast<double>(t->unix_seconds) + static_cast<double>(t->nanos) / 1e9;
  }
  return parseZoneless(s);
}

std::string digitsWidthText(int64_t n) {
  return fmt::format("{}", n);
}

std::string safe(std::string_view text) {
  return ui::TerminalSafe(text, 1);
}

// Matches lower-case words only, so callers lower the status first; an empty or unknown status
// gets the dim dot.
std::string stepIcon(std::string_view status) {
  if (status == "failed") return ui::ErrorStyle.Render("✗");
  if (status == "passed") return ui::SuccessStyle.Render("✓");
  if (status == "running") return ui::AccentStyle.Render("●");
  if (status == "warning") return ui::WarningStyle.Render("⚠");
  return ui::DimStyle.Render("·");
}

std::string childIcon(const api::CLIChildTaskReportInfo& child) {
  // A known result outranks the status word: a child with success set shows ✓ or ✗ even if its
  // status still says "running".
  if (child.success) {
    return *child.success ? ui::SuccessStyle.Render("✓") : ui::ErrorStyle.Render("✗");
  }
  const std::string status = base::text::ToLower(child.status);
  if (status == "running") return ui::AccentStyle.Render("●");
  if (status == "queued") return ui::DimStyle.Render("○");
  return ui::DimStyle.Render("·");
}

// Zero or negative seconds count as missing and fall through to the next source. With
// execution_time_seconds 0 and duration 12, the 12 is used; the timestamps come last.
std::string childDuration(const api::CLIChildTaskReportInfo& child) {
  if (child.execution_time_seconds && *child.execution_time_seconds > 0) {
    return formatDurationSecs(*child.execution_time_seconds);
  }
  if (child.duration && *child.duration > 0) return formatDurationSecs(*child.duration);
  if (!child.started_at.empty() && !child.completed_at.empty()) {
    return computeDuration(child.started_at, child.completed_at);
  }
  return "";
}

}  // namespace

std::string computeDuration(std::string_view start, std::string_view end) {
  std::optional<double> from = parseInstant(start);
  std::optional<double> to = parseInstant(end);
  // Equal instants pass and give a duration of zero seconds; 10:00:00 to 10:01:30 gives 90.
  if (!from || !to || *to < *from) return "";
  return formatDurationSecs(*to - *from);
}

std::string sanitizeDesc(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  std::string collapsed;
  collapsed.reserve(out.size());
  for (char c : out) {
    // Keeps the first blank of a run and drops the rest, so "a\r\n\tb" becomes "a b".
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed.push_back(c);
  }
  return base::text::Trimmed(collapsed);
}

std::string reportPlatformLabel(std::string_view platform) {
  if (base::text::EqualFold(platform, "ios") || base::text::EqualFold(platform, "ios-dev"))
    return "iOS";
  if (base::text::EqualFold(platform, "android") ||
      base::text::EqualFold(platform, "android-dev")) {
    return "Android";
  }
  return std::string(platform);
}

// Callers pass keep as max - 3, which leaves room for the three dots: with 60 and 57, a text of 61
// bytes ends up at 60 bytes or fewer.
std::string cutWithEllipsis(std::string_view text, size_t max, size_t keep) {
  return platform::term::Cut(text, static_cast<int>(max), static_cast<int>(keep), "...",
                             platform::term::Measure::kBytes);
}

void writeReportRule(std::ostream& out) {
  std::string rule;
  // The rule character takes several bytes in UTF-8, so the string is built by appending it, not
  // by a repeat of one char.
  for (int i = 0; i < 64; ++i)
    rule += "─";
  out << "  " << ui::DimStyle.Render(rule) << "\n";
}

void writeReportHeader(std::ostream& out, std::string_view styled_icon, std::string_view title,
                       std::string_view word) {
  out << fmt::format("  {} {}  {}\n", styled_icon, ui::TitleStyle.Render(safe(title)),
                     ui::DimStyle.Render(fmt::format("— {}", safe(word))));
}

void writeTestReportSteps(std::ostream& out,
                          const std::vector<api::ReportContextStepResponse>& steps) {
  // A first pass finds the widest number and type so that the columns line up; 2 and 12 are the
  // least widths.
  size_t num_width = 2;
  size_t type_width = 12;
  for (const api::ReportContextStepResponse& step : steps) {
    num_width = std::max(num_width, digitsWidthText(step.execution_order).size());
    type_width = std::max(type_width, base::text::ToLower(step.step_type).size());
  }
  for (const api::ReportContextStepResponse& step : steps) {
    const std::string type = safe(base::text::ToLower(step.step_type));
    const std::string status = base::text::ToLower(step.effective_status.value_or(""));
    const std::string desc =
        cutWithEllipsis(safe(sanitizeDesc(step.step_description.value_or(""))), 40, 37);
    out << fmt::format("  {}  {}  {}  {}\n",
                       ui::DimStyle.Render(fmt::format("{:>{}}", step.execution_order, num_width)),
                       ui::DimStyle.Render(fmt::format("{:<{}}", type, type_width)),
                       ui::InfoStyle.Render(fmt::format("{:<{}}", desc, 40)), stepIcon(status));
    const std::string reason = step.effective_status_reason.value_or("");
    if ((status == "failed" || status == "warning") && !reason.empty()) {
      // With the two leading blanks, this indent puts the reason under the description: at the
      // least widths 2 + 2 + 12 + 4 = 20 columns.
      out << fmt::format("  {}{}\n", std::string(num_width + type_width + 4, ' '),
                         ui::DimStyle.Render(cutWithEllipsis(safe(reason), 60, 57)));
    }
  }
}

void writeWorkflowReportTests(std::ostream& out,
                              const std::vector<api::CLIChildTaskReportInfo>& children) {
  const size_t num_width = std::max<size_t>(2, digitsWidthText(children.size()).size());
  size_t name_width = 20;
  for (const api::CLIChildTaskReportInfo& child : children) {
    name_width = std::max(name_width, child.test_name.size());
  }
  // The name column stays between 20 and 30, so name_width - 3 below cannot wrap around. A name of
  // 34 bytes keeps up to 27 and gets the dots.
  name_width = std::min<size_t>(name_width, 30);
  size_t position = 0;
  for (const api::CLIChildTaskReportInfo& child : children) {
    ++position;
    const std::string name =
        cutWithEllipsis(safe(child.test_name.empty() ? child.test_id : child.test_name), name_width,
                        name_width - 3);
    const std::string platform = safe(reportPlatformLabel(child.platform));
    std::string line = fmt::format(
        "  {}  {}  {}  {}", ui::DimStyle.Render(fmt::format("{:>{}}", position, num_width)),
        ui::InfoStyle.Render(fmt::format("{:<{}}", name, name_width)),
        ui::DimStyle.Render(fmt::format("{:<{}}", platform, 8)), childIcon(child));
    // The step count needs both numbers; with one missing, the column is left out altogether.
    if (child.steps_completed && child.total_steps) {
      line += "  " +
              ui::DimStyle.Render(fmt::format("{}/{}", *child.steps_completed, *child.total_steps));
    }
    const std::string duration = childDuration(child);
    line += "  " + ui::DimStyle.Render(duration.empty() ? "-" : duration);
    out << line << "\n";
    // An unset success is not a failure, so an error message on such a child is not shown.
    if (!child.error_message.empty() && child.success && !*child.success) {
      out << fmt::format("  {}{}\n", std::string(num_width + 2, ' '),
                         ui::DimStyle.Render(cutWithEllipsis(safe(child.error_message), 60, 57)));
    }
  }
}

void printReport(const std::function<void(std::ostream&)>& write) {
  std::ostringstream out;
  write(out);
  ui::PrintStyledPlain(out.str());
}

}  // namespace tamso::cmd
