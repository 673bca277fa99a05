// `device report`: the service's report of one device session as a summary
// or JSON, or the address of one of its artifacts, optionally downloaded.
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "api/families.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "api/transfers_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "device/session_manager.h"

namespace tamso::cmd {

using base::Error;
using base::Result;
using base::json::Value;

// `device report --json` without a report, and of one artifact; the keys
// in alphabetical order.
struct sessionReportStatus {
  std::string session_id;
  std::string status;
};
TAMSO_JSON_RECORD(sessionReportStatus) {
  field("session_id", &Self::session_id);
  field("status", &Self::status);
}

struct sessionReportArtifact {
  std::string artifact;
  std::optional<std::string> downloaded_to;
  std::string session_id;
  std::string url;
};
TAMSO_JSON_RECORD(sessionReportArtifact) {
  field("artifact", &Self::artifact);
  field("downloaded_to", &Self::downloaded_to, kOptional);
  field("session_id", &Self::session_id);
  field("url", &Self::url);
}

namespace {

template <class T>
std::string reportIndentedJSON(const T& record) {
  return base::json::Encode(record, base::json::kIndented).value_or("{}\n");
}

struct reportArtifact {
  std::string URL;
  std::string DefaultFileName;
};

}  // namespace

Result<reportArtifact> resolveReportArtifact(const api::ReportContextResponse& report,
                                             std::string_view name) {
  const std::optional<std::string>* field = nullptr;
  std::string file, kind;
  if (name == "perf" || name == "performance" || name == "hardware" || name == "hardware_metrics") {
    field = &report.hardware_metrics_url;
    file = "hardware_metrics.json.gz";
    kind = "performance";
  } else if (name == "network" || name == "requests" || name == "network_requests") {
    field = &report.network_requests_url;
    file = "network_requests.json.gz";
    kind = "network";
  } else if (name == "trace" || name == "perfetto") {
    field = &report.perfetto_trace_url;
    file = "perfetto_trace.pb";
    kind = "trace";
  } else {
    return Error(fmt::format("unsupported artifact {} (expected perf, network, or trace)",
                             base::Quote(name)));
  }
  std::string url = *field ? base::text::Trimmed(**field) : "";
  if (url.empty()) return Error(fmt::format("{} artifact not available for this session", kind));
  return reportArtifact{url, file};
}

std::string formatSessionReportFallback(const api::ReportContextResponse& r,
                                        std::string_view sessionID) {
  std::string out = fmt::format("Session Report: {}\n", sessionID);
  if (r.session_status) out += fmt::format("  Status:   {}\n", *r.session_status);
  if (r.platform) out += fmt::format("  Platform: {}\n", *r.platform);
  if (r.device_model) out += fmt::format("  Device:   {}\n", *r.device_model);
  if (r.total_steps) out += fmt::format("  Steps:    {}\n", *r.total_steps);
  if (r.video_url) out += fmt::format("  Video:    {}\n", *r.video_url);
  if (r.report_url) out += fmt::format("  Report:   {}\n", *r.report_url);
  return out;
}

base::Status runDeviceReport(cli::Command& cmd, const std::vector<std::string>&,
                             const deviceReportOptions& opts) {
  sessionTarget target = TAMSO_TRY(sessionTargetFromCommand(cmd));
  std::string artifact = base::text::ToLower(base::text::Trimmed(opts.artifact));
  bool download = opts.download;
  std::string output = base::text::Trimmed(opts.output);
  if (!output.empty() && !download) return Error("--output requires --download");
  if (download && artifact.empty()) {
    return Error("--artifact is required when using --download or --output");
  }

  std::string sessionID = target.SessionID;
  if (!target.ByDurableID()) {
    std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
    Result<device::DeviceSession> session = (*mgr)->ResolveSession(target.Index);
    if (!session.ok()) {
      return Error::Wrap("no active session (use --session-id to specify one directly)",
                         humanizeDeviceSessionResolveError(cmd, session.error()));
    }
    sessionID = session->SessionID;
  }

  api::Credential key = TAMSO_TRY(deviceAPIKey());
  std::shared_ptr<const api::Families> families =
      services(cmd).serviceFamiliesFor(key, rootFlags(cmd).dev);
  Result<api::CLIReportContextEnvelope> fetched =
      families->reports.GetReportBySession(cmd.Context(), sessionID, true, true, false);
  if (!fetched.ok()) return Error::Wrap("failed to fetch session report", fetched.error());

  // An empty or null answer is a session without a report yet.
  std::string raw = base::text::Trimmed(fetched->Raw);
  if (raw.empty() || raw == "null") {
    jsonOrPrint(opts.json, reportIndentedJSON(sessionReportStatus{sessionID, "no_report"}),
                "No report available for this session yet.");
    return base::Ok();
  }

  if (artifact.empty()) {
    base::json::OrderedValue doc =
        TAMSO_TRY(base::json::ParseOrdered(fetched->Raw, {.exact_numbers = true}));
    jsonOrPrint(opts.json, base::json::Write(doc, base::json::kIndented).value_or(raw + "\n"),
                formatSessionReportFallback(fetched->Report, sessionID));
    return base::Ok();
  }

  reportArtifact found = TAMSO_TRY(resolveReportArtifact(fetched->Report, artifact));
  if (!download) {
    jsonOrPrint(
        opts.json,
        reportIndentedJSON(sessionReportArtifact{artifact, std::nullopt, sessionID, found.URL}),
        found.URL);
    return base::Ok();
  }
  std::string dest = output.empty() ? found.DefaultFileName : output;
  if (base::Status ok = families->transfers.DownloadFileFromURL(cmd.Context(), found.URL, dest);
      !ok.ok()) {
    return Error::Wrap(fmt::format("failed to download {} artifact", artifact), ok.error());
  }
  jsonOrPrint(opts.json,
              reportIndentedJSON(sessionReportArtifact{artifact, dest, sessionID, found.URL}),
              fmt::format("Downloaded {} artifact to {}", artifact, dest));
  return base::Ok();
}

}  // namespace tamso::cmd
