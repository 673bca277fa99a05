// Reports, device logs, share links and dashboard metrics.
#include <fmt/format.h>

#include "api/endpoint.h"
#include "api/reports.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/uuid.h"

namespace tamso::api {

using base::Context;

// One try; the answer's bytes are kept beside the decoded record.
Result<CLIReportContextEnvelope> Client::GetReportContextByExecution(const Context& ctx,
                                                                     std::string_view execution_id,
                                                                     bool include_steps,
                                                                     bool include_actions,
                                                                     bool include_llm_calls) const {
  // The two literals join into one path and the flags are written as true or false, so id abc with
  // only steps wanted ends in
  // by-execution/abc/context?include_steps=true&include_actions=false&include_llm_calls=false. The
  // execution id goes in as given, without the UUID check of the session lookup. TAMSO_TRY returns
  // a failure to the caller from here.
  auto out = TAMSO_TRY(Call<KeepRaw<ReportContextResponse>>(
      *this, ctx,
      Get("/api/v1/reports-v3/reports/by-execution/%s/"
          "context?include_steps=%t&include_actions=%t&include_llm_calls=%t",
          execution_id, include_steps, include_actions, include_llm_calls)
          .Once()));
  // The braces fill Raw, then Report, by position, so the order must follow the struct's
  // declaration.
  return CLIReportContextEnvelope{std::move(out.raw), std::move(out.value)};
}

// One try; the answer's bytes are kept beside the decoded record. The
// session id must be a UUID; it is sent in its canonical form.
Result<CLIReportContextEnvelope> Client::GetReportBySession(const Context& ctx,
                                                            std::string_view session_id,
                                                            bool include_steps,
                                                            bool include_actions,
                                                            bool include_llm_calls) const {
  // Trimming comes first, so an id pasted with spaces or a newline around it still passes the UUID
  // check.
  std::optional<std::string> canonical = base::CanonicalUUID(base::text::TrimSpace(session_id));
  if (!canonical) {
    // Returns before any request is sent. The message quotes the id as the caller gave it,
    // untrimmed, so stray whitespace shows up in it.
    return base::Error(
        fmt::format("invalid session id {}: must be a UUID", base::Quote(session_id)));
  }
  // The path takes the canonical text, not the caller's spelling; the check above is what makes
  // the dereference valid.
  auto out = TAMSO_TRY(Call<KeepRaw<ReportContextResponse>>(
      *this, ctx,
      Get("/api/v1/reports-v3/reports/by-session/%s/"
          "context?include_steps=%t&include_actions=%t&include_llm_calls=%t",
          *canonical, include_steps, include_actions, include_llm_calls)
          .Once()));
  return CLIReportContextEnvelope{std::move(out.raw), std::move(out.value)};
}

// One try, the whole answer read before decoding.
Result<DeviceLogsDownloadResponse> Client::GetDeviceLogsDownloadURL(
    const Context& ctx, std::string_view report_id) const {
  // KeepRaw is used here for how it reads the answer; its raw bytes are dropped when the function
  // returns.
  auto out = TAMSO_TRY(Call<KeepRaw<DeviceLogsDownloadResponse>>(
      *this, ctx, Get("/api/v1/reports-v3/reports/%s/device-logs", report_id).Once()));
  // The move is spelled out because value is a member of a local, which the language would
  // otherwise copy.
  return std::move(out.value);
}

// The request record owns its strings, so the views are copied into it. Unlike the reads above,
// the endpoint is not marked Once.
Result<CLIShareableLinkResponse> Client::GenerateShareableLink(
    const Context& ctx, std::string_view task_id, std::string_view origin,
    std::optional<int64_t> expiration_hours) const {
  return Call<CLIShareableLinkResponse>(
      *this, ctx, Post("/api/v1/report/async-run/generate_shareable_report_link_by_task"),
      CLIShareableLinkRequest{std::string(task_id), std::string(origin), expiration_hours});
}

// Takes its own request type because the body names the session under a different key; the answer
// has the same shape as for a task. The session id is not checked or trimmed here.
Result<CLIShareableLinkResponse> Client::GenerateShareableSessionLink(
    const Context& ctx, std::string_view session_id, std::string_view origin,
    std::optional<int64_t> expiration_hours) const {
  // Id and origin are both strings filled by position, so swapping them would still compile and
  // send each under the other's key.
  return Call<CLIShareableLinkResponse>(
      *this, ctx, Post("/api/v1/report/async-run/generate_shareable_report_link_by_session"),
      CLIShareableSessionLinkRequest{std::string(session_id), std::string(origin),
                                     expiration_hours});
}

Result<CLIWorkflowShareableLinkResponse> Client::GenerateWorkflowShareableLink(
    const Context& ctx, std::string_view workflow_task_id, std::string_view origin,
    std::optional<int64_t> expiration_hours) const {
  // The answer has its own type, since it can also carry a count of child links.
  return Call<CLIWorkflowShareableLinkResponse>(
      *this, ctx, Post("/api/v1/workflows/share/generate_shareable_link"),
      CLIWorkflowShareableLinkRequest{std::string(workflow_task_id), std::string(origin),
                                      expiration_hours});
}

Result<DashboardMetrics> Client::GetDashboardMetrics(const Context& ctx) const {
  // The call's result is passed on whole, so an error reaches the caller unchanged.
  return Call<DashboardMetrics>(*this, ctx, Get("/api/v1/entity/users/get_dashboard_metrics"));
}

}  // namespace tamso::api
