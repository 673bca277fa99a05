// Reports of runs and sessions, device logs, share links and the dashboard
// metrics.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class ReportsService {
 public:
  virtual ~ReportsService() = default;

  // One try each; the report reads keep the answer's bytes.
  virtual base::Result<CLIReportContextEnvelope> GetReportContextByExecution(
      const base::Context& ctx, std::string_view execution_id, bool include_steps,
      bool include_actions, bool include_llm_calls) const = 0;
  virtual base::Result<CLIReportContextEnvelope> GetReportBySession(
      const base::Context& ctx, std::string_view session_id, bool include_steps,
      bool include_actions, bool include_llm_calls) const = 0;
  virtual base::Result<DeviceLogsDownloadResponse> GetDeviceLogsDownloadURL(
      const base::Context& ctx, std::string_view report_id) const = 0;

  // Without a lifetime the link's `expiration_hours` is sent as null; an
  // empty origin is left out.
  virtual base::Result<CLIShareableLinkResponse> GenerateShareableLink(
      const base::Context& ctx, std::string_view task_id, std::string_view origin,
      std::optional<int64_t> expiration_hours) const = 0;
  virtual base::Result<CLIShareableLinkResponse> GenerateShareableSessionLink(
      const base::Context& ctx, std::string_view session_id, std::string_view origin,
      std::optional<int64_t> expiration_hours) const = 0;
  virtual base::Result<CLIWorkflowShareableLinkResponse> GenerateWorkflowShareableLink(
      const base::Context& ctx, std::string_view workflow_task_id, std::string_view origin,
      std::optional<int64_t> expiration_hours) const = 0;
  virtual base::Result<DashboardMetrics> GetDashboardMetrics(const base::Context& ctx) const = 0;
};

}  // namespace tamso::api
