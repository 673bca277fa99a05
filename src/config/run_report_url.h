// The web app's address of a run's report.
#pragma once

#include <string>
#include <string_view>

namespace tamso::config {

// The report folders of the web app.
inline constexpr std::string_view kTestReports = "tests";
inline constexpr std::string_view kWorkflowReports = "workflows";

// How the task id is written into the address: query-escaped, or verbatim
// where the command has always printed it so (workflow status and report,
// test status and report, the hub's links, the link of a followed run).
enum class TaskIDText { kEscaped, kVerbatim };

// "<app_url>/<reports>/report" with the task id as the taskId query value.
std::string RunReportURL(std::string_view app_url, std::string_view reports,
                         std::string_view task_id, TaskIDText id = TaskIDText::kEscaped);

// A workflow run's report on the web app of GetAppURL(dev_mode).
std::string WorkflowReportURL(bool dev_mode, std::string_view task_id,
                              TaskIDText id = TaskIDText::kEscaped);

// A test run's report on the web app of GetAppURL(dev_mode).
std::string TestReportURL(bool dev_mode, std::string_view task_id,
                          TaskIDText id = TaskIDText::kEscaped);

}  // namespace tamso::config
