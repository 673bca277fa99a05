// The evidence behind a graph: the observation and report that a screen or
// observation id leads to ("tovra_report.v1"), the recent runs of a
// transition, the app index ("tovra_apps.v1"), the evidence documents of
// one screen or observation, and the web view's address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "base/json/forward.h"

namespace tamso::api {
struct App;
}

namespace tamso::appgraph {

using Value = base::json::Value;

struct TovraReportTarget {
  std::string observation_id;
  std::string resolved_as;  // "screen" or "observation"
  const Value* screen = nullptr;
};
// A screen of the graph (its representative observation), else a text in
// any UUID form taken as an observation id; otherwise the node error.
base::Result<TovraReportTarget> resolveTovraReportTarget(const Value& graph,
                                                         std::string_view requested);

// The graph, test or session and workflow report commands of an
// observation (its "report_id", "execution_id" or "session_id") and its
// report ("workflow_execution_id"): at most three.
std::vector<std::string> tovraReportLines(std::string_view app_id, const Value& observation,
                                          const Value& report);
// The same of a provenance (the graph gives the app id).
Value tovraReportNextActions(const Value& graph, const Value& provenance);

// The observation members that a report's provenance carries (with the
// report's "workflow_execution_id"), sorted.
inline constexpr std::string_view kTovraProvenanceKeys[] = {
    "action_index", "execution_id", "observation_id", "report_id",
    "session_id",   "step_index",   "test_id",        "test_name"};
// The projection of the evidence documents: {"data_source": "evidence"}.
Value tovraEvidenceProjection();

// observation: the answer's "observation" object; report: the user-facing
// report. screen is the resolved node, or null. app may be null.
Value buildTovraReportContract(const api::App* app, const Value& graph, std::string_view requested,
                               std::string_view resolved_as, const Value* screen,
                               const Value& observation, const Value& report);

// One matched edge's recent runs: its action type and label and the whole
// edge-runs answer.
Value tovraEdgeEvidence(const Value& edge, const Value& runs_answer);
// The report commands of the first run of each edge-runs answer, without
// repeats; stops after an answer with runs once three lines are listed.
std::vector<std::string> tovraEdgeRunsReportLines(std::string_view app_id,
                                                  const std::vector<const Value*>& answers);
// The same over evidence entries (each answer under "runs").
std::vector<std::string> tovraEdgeReportNextActions(std::string_view app_id, const Value& entries);
// The edge contract with its runs: the evidence of each matched edge (its
// answer at the same index) and their report commands after the contract's
// own next actions.
Value withTovraEdgeRuns(Value contract, const std::vector<const Value*>& matched,
                        const std::vector<Value>& answers, std::string_view app_id);

// One app of the index. The build, version, time and stats are the index
// entry's members as received (null when absent).
struct TovraIndexApp {
  std::string id;
  base::json::RawJSON latest_build_id;
  base::json::RawJSON latest_version;
  std::string name;
  std::string platform;
  std::optional<base::json::RawJSON> stats;  // with the details only
  bool tovra_ready = false;
  std::optional<std::string> tovra_status;  // with the details only
  base::json::RawJSON updated_at;
};
TAMSO_JSON_RECORD_DECLARE(TovraIndexApp);

// "tovra_apps.v1".
struct TovraApps {
  std::vector<TovraIndexApp> apps;
  std::string contract = "tovra_apps.v1";
  int64_t count = 0;
  int64_t ready_count = 0;
  int64_t total = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraApps);

// Whether every app of the index carries a readiness object (an empty index
// only when its total is 0).
bool tovraIndexSupportsReadiness(const Value& index);
// One app of the index; include_details adds "tovra_status" and "stats".
TovraIndexApp tovraIndexAppContract(const Value& entry, bool include_details);
// The apps of the index that are ready (all with include_all), of one
// platform (any case) when platform is not empty.
TovraApps buildTovraApps(const Value& index, bool include_all, std::string_view platform);

// The service's evidence document marked with its contract name and an
// evidence projection.
void markTovraEvidence(Value& answer, std::string_view contract);
// The answer's own non-empty next actions, then the report command of the
// observation.
Value tovraObservationNextActions(const Value& answer, std::string_view observation_id,
                                  std::string_view app_id);

// "<base>/apps/<id>/tovra" with buildId, includeVariants and range. since
// must be blank or 1d, 7d or 30d (any case).
base::Result<std::string> tovraOpenAddress(std::string_view base, std::string_view app_id,
                                           std::string_view build_id, std::string_view since,
                                           bool include_variants);

}  // namespace tamso::appgraph
