/*
 * Builds report links from one address pattern; the workflow and test variants differ only in the
 * folder they pass, and both take the base address from GetAppURL.
 */
#include "config/run_report_url.h"

#include <fmt/format.h>

#include "base/url.h"
#include "config/base_urls.h"

namespace tamso::config {

std::string RunReportURL(std::string_view app_url, std::string_view reports,
                         std::string_view task_id, TaskIDText id) {
  const std::string id_text =
      id == TaskIDText::kVerbatim ? std::string(task_id) : base::url::QueryEscape(task_id);
  // app_url must not end in a slash, since the pattern adds one itself.
  return fmt::format("{}/{}/report?taskId={}", app_url, reports, id_text);
}

std::string WorkflowReportURL(bool dev_mode, std::string_view task_id, TaskIDText id) {
  return RunReportURL(GetAppURL(dev_mode), kWorkflowReports, task_id, id);
}

std::string TestReportURL(bool dev_mode, std::string_view task_id, TaskIDText id) {
  return RunReportURL(GetAppURL(dev_mode), kTestReports, task_id, id);
}

}  // namespace tamso::config
