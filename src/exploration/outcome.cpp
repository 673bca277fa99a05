/*
 * Decides whether an exploration has ended and how it went, and presents that as JSON, as text for
 * a terminal or as a telemetry completion. The service's execution, Tovra and customer statuses
 * are reduced to one outcome word and a success flag. These go with the counts into a flat record,
 * which the writer and the failure error read instead of the service's answer. A cancel answer
 * fills the same record in part, so both kinds print through one writer.
 */
#include "exploration/outcome.h"

#include <fmt/format.h>

#include <cmath>
#include <ostream>

#include "analytics/errors.h"
#include "api/explorations.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "config/base_urls.h"

namespace tamso::exploration {

// The keys are what scripts read from the JSON output, so they must stay stable even if a member
// is renamed.
TAMSO_JSON_RECORD_FIELDS(exploreOutput) {
  field("run_id", &Self::RunID);
  field("app_id", &Self::AppID);
  field("build_id", &Self::BuildID);
  field("execution_status", &Self::ExecutionStatus);
  field("tovra_status", &Self::TovraStatus);
  field("customer_status", &Self::CustomerStatus);
  field("outcome", &Self::Outcome);
  field("report_url", &Self::ReportURL);
  field("explorers_requested", &Self::ExplorersRequested);
  field("explorers_launched", &Self::ExplorersLaunched);
  field("completed_explorers", &Self::CompletedExplorers);
  field("total_explorers", &Self::TotalExplorers);
  field("findings_count", &Self::FindingsCount);
  field("success", &Self::Success);
}

namespace {

// Trimmed and in lower case, as every status is compared.
std::string norm(std::string_view s) {
  return base::text::ToLower(base::text::TrimSpace(s));
}

}  // namespace

bool isExploreTerminal(const api::ExplorationRunResponse& run) {
  const std::string e = norm(run.execution_status);
  const std::string t = norm(run.tovra_status);
  // A cancelled run is over whatever its Tovra status says.
  if (e == "cancelled") return true;
  if (e != "completed" && e != "failed") return false;
  // With execution failed before the Tovra stage began, there is no later status to wait for.
  if (e == "failed" && t == "not_started") return true;
  // Execution may finish before the Tovra stage does: "completed" with a Tovra status of, say,
  // "running" is not terminal, and monitorExploration goes on polling.
  return t == "failed" || t == "partial" || t == "completed";
}

bool hasBlockedSetupFinding(const api::ExplorationRunResponse& run) {
  if (!run.findings) return false;
  for (const base::json::Object& finding : *run.findings) {
    auto kind = finding.find("kind");
    // The type is checked before the value is read as a string; a finding without a usable kind is
    // passed over and the search goes on.
    if (kind == finding.end() || !kind->second.is_string()) continue;
    if (base::text::EqualFold(base::text::TrimSpace(kind->second.get_ref<const std::string&>()),
                              "blocked_setup")) {
      return true;
    }
  }
  return false;
}

exploreOutcomeResult exploreOutcome(const api::ExplorationRunResponse& run) {
  const std::string e = norm(run.execution_status);
  const std::string t = norm(run.tovra_status);
  const bool ready = base::text::EqualFold(base::text::TrimSpace(run.customer_status), "ready");
  const bool ended = isExploreTerminal(run);
  // Tested before readiness, so a cancelled run is no success even if its customer status is
  // "ready".
  if (e == "cancelled") return {"cancelled", false};
  // Readiness outweighs a failed execution: "failed" with Tovra "completed" and customer "ready"
  // gives "completed" and success. Partial is tested before the setup finding, so a partial map
  // with a blocker reads "partial".
  if (ended && ready) {
    if (t == "partial") return {"partial", true};
    if (hasBlockedSetupFinding(run)) return {"blocked", true};
    return {"completed", true};
  }
  if (ended && e == "failed") return {"failed", false};
  if (ended && e == "completed" && (t == "failed" || t == "partial")) return {"no-map", false};
  // Reached by runs still going, and by a completed run whose customer status isn't ready. The
  // latter gives "completed" without success, so callers must read the flag and not just the word.
  return {e, false};
}

int64_t exploreConfiguredLaneCount(const api::ExplorationRunResponse& run) {
  if (run.config) {
    auto lanes = run.config->find("lane_count");
    if (lanes != run.config->end()) {
      const base::json::Value& v = lanes->second;
      if (v.is_number_integer()) return v.get<int64_t>();
      if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
      if (v.is_number_float()) {
        // 3.7 counts as 3. The bounds lie just inside the range of int64_t, because casting a
        // double beyond it is undefined; such a value, or one that isn't finite, gives 0 and not
        // the session count.
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return 0;
        return static_cast<int64_t>(d);
      }
    }
  }
  // Used when the config, its lane count or a numeric value for it is missing.
  return run.sessions ? static_cast<int64_t>(run.sessions->size()) : 0;
}

int64_t terminalExploreSessionCount(const api::ExplorationRunResponse& run) {
  if (!run.sessions) return 0;
  int64_t n = 0;
  for (const api::ExplorationSessionResponse& s : *run.sessions) {
    // A session without a status counts as unfinished.
    if (!s.session_status) continue;
    const std::string st = norm(*s.session_status);
    if (st == "failed" || st == "timeout" || st == "cancelled" || st == "completed") ++n;
  }
  return n;
}

exploreOutput exploreOutputFromRun(const api::ExplorationRunReportResponse* report,
                                   std::string report_url, int64_t requested,
                                   const api::ExplorationRunResponse& run) {
  exploreOutput out;
  out.ExplorersLaunched = exploreConfiguredLaneCount(run);
  // Without a report, progress is worked out from the run itself: three lanes with one session
  // "timeout" and two "running" give 1 of 3.
  if (report == nullptr) {
    out.CompletedExplorers = terminalExploreSessionCount(run);
    out.TotalExplorers = out.ExplorersLaunched;
  } else {
    const int64_t total = report->total_children.value_or(0);
    // A missing or zero total falls back to the lane count, so a report that has no children yet
    // shows 0 of 3 and not 0 of 0.
    out.TotalExplorers = total > 0 ? total : out.ExplorersLaunched;
    out.CompletedExplorers = report->completed_children.value_or(0);
  }
  out.RunID = run.id;
  out.AppID = run.app_id;
  out.BuildID = run.build_id.value_or("");
  out.ExecutionStatus = run.execution_status;
  out.TovraStatus = run.tovra_status;
  out.CustomerStatus = run.customer_status;
  out.FindingsCount = run.findings ? static_cast<int64_t>(run.findings->size()) : 0;
  exploreOutcomeResult outcome = exploreOutcome(run);
  out.Outcome = std::move(outcome.outcome);
  out.Success = outcome.success;
  out.ReportURL = std::move(report_url);
  out.ExplorersRequested = requested;
  return out;
}

std::string exploreReportURL(bool dev_mode, std::string_view run_id) {
  std::string base = config::GetAppURL(dev_mode);
  // Trailing slashes are removed so that the path added below doesn't start with a double one.
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return fmt::format("{}/explorations/report?runId={}", base, run_id);
}

exploreOutput exploreCancelOutput(const api::ExplorationCancelResponse& answer, bool dev_mode) {
  exploreOutput out;
  // The answer supplies the id and the status; the counts and other members keep their defaults.
  // ExecutionStatus keeps the service's spelling, while Outcome is trimmed and in lower case.
  out.RunID = answer.run_id;
  out.ExecutionStatus = answer.execution_status;
  out.Outcome = norm(answer.execution_status);
  out.ReportURL = exploreReportURL(dev_mode, answer.run_id);
  return out;
}

base::Status writeExploreOutput(std::ostream& out, std::ostream& err, bool json,
                                const exploreOutput& record) {
  if (json) {
    base::json::WriteOptions options = base::json::kCompactLine;
    options.escape_html = false;
    // Encoded in full before anything is written, so a failure leaves no broken JSON on the
    // stream. This branch prints no warnings; a reader finds the same facts in the outcome.
    std::string text = TAMSO_TRY(base::json::Encode(record, options));
    out << text << std::flush;
    return base::Ok();
  }
  // A blocked run that left a map prints "Exploration blocked: usable Tovra map ready."; a failed
  // one prints "Exploration failed.".
  out << "Exploration " << record.Outcome << (record.Success ? ": usable Tovra map ready." : ".")
      << "\n";
  if (!record.RunID.empty()) out << "Run: " << record.RunID << "\n";
  if (record.TotalExplorers > 0) {
    out << fmt::format("Explorers: {}/{} complete\n", record.CompletedExplorers,
                       record.TotalExplorers);
  }
  if (record.FindingsCount > 0) out << "Findings: " << record.FindingsCount << "\n";
  if (!record.ReportURL.empty()) out << "Report: " << record.ReportURL << "\n";
  out << std::flush;
  // Warnings go to err, so redirected output holds the result lines alone.
  if (record.Outcome == "partial") {
    err << "Warning: Explore produced a usable partial map; some explorers did not finish "
           "mapping.\n"
        << std::flush;
  } else if (record.Outcome == "blocked") {
    err << "Warning: Explore produced a usable map and reported a setup blocker.\n" << std::flush;
  }
  return base::Ok();
}

analytics::CommandCompletion exploreCompletion(const exploreOutput& record) {
  analytics::CommandCompletion c;
  // Fixed at 1, because exploreFailure attaches this completion to an error.
  c.ExitCode = 1;
  c.Domain = "exploration";
  c.DomainStatus = record.Outcome;
  c.Properties["exploration_run_id"] = record.RunID;
  c.Properties["exploration_execution_status"] = record.ExecutionStatus;
  c.Properties["exploration_tovra_status"] = record.TovraStatus;
  c.Properties["exploration_customer_status"] = record.CustomerStatus;
  c.Properties["exploration_success"] = record.Success;
  return c;
}

base::Error exploreFailure(const base::Error& err, const exploreOutput& record) {
  // The message stays that of err, and err itself is passed along with the completion.
  return base::Error::Of(analytics::CompletedError{err.text(), exploreCompletion(record)}, err);
}

}  // namespace tamso::exploration
