#include "config/run_report_url.h"

#include <fmt/format.h>

#include "base/url.h"
#include "config/base_urls.h"

namespace tamso::config {

std::string RunReportURL(std::string_view app_url, std::string_view reports,
                         std::string_view task_id, TaskIDText id) {
  if (id == TaskIDText::kVerbatim)
    return fmt::format("{}/{}/report?taskId={}", app_url, reports, task_id);
  return fmt::format("{}/{}/report?taskId={}", app_url, reports, base::url::QueryEscape(task_id));
}

std::string WorkflowReportURL(bool dev_mode, std::string_view task_id, TaskIDText id) {
  return RunReportURL(GetAppURL(dev_mode), kWorkflowReports, task_id, id);
}

}  // namespace tamso::config
