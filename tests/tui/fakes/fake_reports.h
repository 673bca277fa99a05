// The reports family: the dashboard's metrics and the reports of runs.
#pragma once

#include <map>
#include <string>

#include "api/reports.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

class FakeReports : public tamso::testing::UnfakedReports, public virtual CallLog {
 public:
  api::DashboardMetrics metrics;
  // Report bodies by task id; a task left out fails.
  std::map<std::string, std::string> report_bodies;

  base::Result<api::DashboardMetrics> GetDashboardMetrics(const base::Context&) const override {
    Record("GetDashboardMetrics");
    return metrics;
  }
  base::Result<api::CLIReportContextEnvelope> GetReportContextByExecution(
      const base::Context&, std::string_view task_id, bool include_steps, bool include_actions,
      bool include_llm_calls) const override {
    Record("GetReportContextByExecution " + std::string(task_id));
    // The hub shows the whole report.
    if (!include_steps || !include_actions || !include_llm_calls)
      return base::Error("report asked for without its steps, actions or model calls");
    auto it = report_bodies.find(std::string(task_id));
    if (it == report_bodies.end()) return base::Error("no report");
    api::CLIReportContextEnvelope out;
    out.Raw = it->second;
    return out;
  }
};

}  // namespace tamso::tui::testing_support
