// Live progress lines of test and workflow runs and the result of one test.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::ui {

// One child test of a workflow.
struct ChildTestInfo {
  std::string TestName;
  std::string Platform;  // may be empty
  std::string Status;
  std::optional<bool> Success;  // no verdict yet when absent
  std::string Duration;         // already formatted; may be empty
};

// Where the child-test lines of workflow progress go: standard output, or
// standard error when standard output carries a document.
enum class ChildLines { kStdout, kStderr };

// One test progress update with its step line; nothing in quiet mode.
void PrintVerboseStatus(std::string_view status, int progress, std::string_view current_step,
                        int completed_steps, int total_steps, std::string_view duration);
// One compact test progress update, rewritten in place on a terminal; also in
// quiet mode.
void PrintBasicStatus(std::string_view status, int progress, std::string_view current_step,
                      int completed_steps, int total_steps);
// One workflow progress update and its child-test lines; nothing in quiet
// mode.
void PrintVerboseWorkflowStatus(std::string_view status, int completed_tests, int total_tests,
                                int passed_tests, int failed_tests, std::string_view duration,
                                const std::vector<ChildTestInfo>& child_tests,
                                ChildLines child_lines = ChildLines::kStdout);
// One compact workflow progress update; the child lines only off a terminal;
// also in quiet mode.
void PrintBasicWorkflowStatus(std::string_view status, int completed_tests, int total_tests,
                              const std::vector<ChildTestInfo>& child_tests,
                              ChildLines child_lines = ChildLines::kStdout);
// Before a document on standard output: when standard output is a terminal
// too, ends the live progress line that stands unfinished there, so that the
// document starts on a line of its own. Nothing otherwise.
void EndLiveLineBeforeDocument();
// The result block of one test, straight to standard error, also in quiet mode.
void PrintTestResult(std::string_view name, std::string_view status, std::string_view report_url,
                     std::string_view error_msg);

}  // namespace tamso::ui
