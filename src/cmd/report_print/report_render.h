// The lines that the report commands write straight to standard output: the
// header, the dim rules and the step or test lines, with the small text
// forms they use.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::api {
struct ReportContextStepResponse;
struct CLIChildTaskReportInfo;
}  // namespace tamso::api

namespace tamso::cmd {

// The time from start to end (RFC 3339 with an optional fraction, or a
// zoneless "2006-01-02T15:04:05" read as UTC) as formatDurationSecs; empty
// when either does not parse or the end is before the start.
std::string computeDuration(std::string_view start, std::string_view end);

// Line breaks and tabs as blanks, runs of blanks as one, trimmed.
std::string sanitizeDesc(std::string_view text);

// "iOS" for ios and ios-dev, "Android" for android and android-dev (any
// letter case), anything else as sent.
std::string reportPlatformLabel(std::string_view platform);

// The text when it has at most max bytes, else its longest start of whole
// characters within keep bytes and "..." (platform::term::Cut).
std::string cutWithEllipsis(std::string_view text, size_t max, size_t keep);

// Two blanks and 64 "─" in the dim style, then a line feed.
void writeReportRule(std::ostream& out);
// "  <icon> <title>  — <word>" with the title in the title style and the
// dash and word dim. The icon comes styled.
void writeReportHeader(std::ostream& out, std::string_view styled_icon, std::string_view title,
                       std::string_view word);

// One line per step (number, type, description, status icon) and a reason
// line under a failed or warning step.
void writeTestReportSteps(std::ostream& out,
                          const std::vector<api::ReportContextStepResponse>& steps);

// One line per child test run of a workflow execution (position, name,
// platform, result icon, steps, duration) and a reason line under a failed
// one.
void writeWorkflowReportTests(std::ostream& out,
                              const std::vector<api::CLIChildTaskReportInfo>& children);

// What write puts on a stream, on standard output through the output kit
// (ui::PrintStyledPlain: on a terminal only the styles pass).
void printReport(const std::function<void(std::ostream&)>& write);

}  // namespace tamso::cmd
