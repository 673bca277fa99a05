/*
 * Answers questions about a finished run: its summary, identity values, captured state and trace
 * identifiers. Each handler first calls loadRun, which gets the report and captures through the
 * server or leaves the reason in the output's error field. The handler then gives the captured
 * lines to runinspect, with the report or a step index built from it, and copies the findings into
 * its output record. The field tables fix the keys and descriptions, and the binding table at the
 * end ties each handler to its tool name.
 */
#include "mcp/run_inspect_tools.h"

#include <utility>

#include "base/gotext.h"
#include "base/json/record.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "runinspect/report.h"
#include "runinspect/summary_fields.h"

namespace tamso::mcp {

namespace ri = runinspect;

namespace {

constexpr char kRunTaskIDDescription[] = "Execution ID returned when the run started (REQUIRED).";
constexpr char kRunTaskIDRequired[] = "task_id is required";

// The keys a run's output starts with: success, error and the run's task_id.
template <class Builder>
void declareRunOutputHead(Builder& b) {
  using S = typename Builder::Self;
  b.field("success", &S::success);
  b.field("error", &S::error, Builder::kOmitEmpty);
  b.field("task_id", &S::task_id, Builder::kOmitEmpty);
}

}  // namespace

TAMSO_JSON_RECORD_FIELDS(GetRunSummaryInput) {
  field("task_id", &Self::task_id, kRunTaskIDDescription);
}

TAMSO_JSON_RECORD_FIELDS(GetRunSummaryOutput) {
  field("success", &Self::success);
  field("error", &Self::error, kOmitEmpty);
  // These keys come from runinspect's own declaration, applied to this record. handleGetRunSummary
  // copies the members one by one, so a new summary key also needs a member in the output record
  // and a copy there.
  runinspect::declareSummaryFields(*this);
}

TAMSO_JSON_RECORD_FIELDS(GetRunIdentityInput) {
  field("task_id", &Self::task_id, kRunTaskIDDescription);
  field("at_step", &Self::at_step, kOmitEmpty,
        "Only show identity visible as of this 1-indexed step. Default 0 = all steps.");
}

TAMSO_JSON_RECORD_FIELDS(GetRunIdentityOutput) {
  declareRunOutputHead(*this);
  // Null and an empty list differ: null means the run could not be loaded, an empty list that it
  // was read and no identity was found.
  field("identity", &Self::identity, kNullable);
}

TAMSO_JSON_RECORD_FIELDS(GetRunStateInput) {
  field("task_id", &Self::task_id, kRunTaskIDDescription);
  field("path", &Self::path, kOmitEmpty,
        "Container-relative path of a captured plist or sqlite file. Omit to list all paths.");
  field("at_step", &Self::at_step, kOmitEmpty,
        "Show state as of this 1-indexed step. Default 0 = latest.");
}

TAMSO_JSON_RECORD_FIELDS(GetRunStateOutput) {
  declareRunOutputHead(*this);
  field("path", &Self::path, kOmitEmpty);
  // Left out when empty, so a listing of a run without captures is success with no paths key.
  field("paths", &Self::paths, kOmitEmpty);
  field("snapshot", &Self::snapshot, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(GetRunTracesInput) {
  field("task_id", &Self::task_id, kRunTaskIDDescription);
  field("at_step", &Self::at_step, kOmitEmpty,
        "Only show traces visible as of this 1-indexed step. Default 0 = all steps.");
  field("vendors", &Self::vendors, kOmitEmpty,
        "Restrict to vendors (currently only 'sentry' is implemented).");
}

TAMSO_JSON_RECORD_FIELDS(GetRunTracesOutput) {
  declareRunOutputHead(*this);
  field("traces", &Self::traces, kNullable);
}

namespace {

// The run's report and captures; nullopt when there are none, the reason in
// error.
std::optional<ri::LoadedRun> loadRun(Server& server, const base::Context& ctx,
                                     const std::string& task_id, std::string& error) {
  // Checked first, so an empty ID gets this fixed message and no load is attempted.
  if (task_id.empty()) {
    error = kRunTaskIDRequired;
    return std::nullopt;
  }
  auto loaded = server.loadRunArtifacts(ctx, task_id);
  if (!loaded.ok()) {
    error = loaded.error().text();
    return std::nullopt;
  }
  // The value is moved out of the result, which spares a copy of the report and captures. The
  // caller's error string is untouched on this path and stays empty.
  return std::move(*loaded);
}

}  // namespace

GetRunSummaryOutput handleGetRunSummary(Server& server, const base::Context& ctx,
                                        const GetRunSummaryInput& in) {
  GetRunSummaryOutput out;
  std::optional<ri::LoadedRun> loaded = loadRun(server, ctx, in.task_id, out.error);
  if (!loaded) return out;
  // The highlights are detected first because BuildSummary takes them as an argument.
  ri::Summary summary =
      ri::BuildSummary(loaded->report, ri::DetectIdentityHighlights(loaded->lines, loaded->report));
  // This says that the summary was built, not that the run passed: a failed run gives success true
  // and carries its own outcome in run_success.
  out.success = true;
  // Taken from the summary, whereas the other handlers echo the task_id of the request.
  out.task_id = std::move(summary.task_id);
  out.test_id = std::move(summary.test_id);
  out.test_name = std::move(summary.test_name);
  out.platform = std::move(summary.platform);
  out.run_success = summary.run_success;
  out.duration_seconds = summary.duration_seconds;
  out.total_steps = summary.total_steps;
  out.failed_steps = summary.failed_steps;
  out.failed_step_index = summary.failed_step_index;
  out.steps = std::move(summary.steps);
  out.artifacts = summary.artifacts;
  out.identity_highlights = std::move(summary.identity_highlights);
  return out;
}

GetRunIdentityOutput handleGetRunIdentity(Server& server, const base::Context& ctx,
                                          const GetRunIdentityInput& in) {
  GetRunIdentityOutput out;
  std::optional<ri::LoadedRun> loaded = loadRun(server, ctx, in.task_id, out.error);
  if (!loaded) return out;
  ri::MapIndexer index = ri::IndexerFromReport(loaded->report);
  out.success = true;
  out.task_id = in.task_id;
  out.identity = ri::DetectIdentity(loaded->lines, index, {.AtStep = in.at_step});
  return out;
}

GetRunStateOutput handleGetRunState(Server& server, const base::Context& ctx,
                                    const GetRunStateInput& in) {
  GetRunStateOutput out;
  std::optional<ri::LoadedRun> loaded = loadRun(server, ctx, in.task_id, out.error);
  if (!loaded) return out;
  ri::MapIndexer index = ri::IndexerFromReport(loaded->report);
  // Set before the path is looked up, so the answer for a path without captures still names the
  // run. When loading fails it stays empty and its key is omitted.
  out.task_id = in.task_id;
  // A path asks for one snapshot; without it the captured paths are listed. The two are never
  // filled together.
  if (!in.path.empty()) {
    out.path = in.path;
    out.snapshot = ri::LatestStateForPath(loaded->lines, index, in.path, in.at_step);
    // A run that loaded but holds nothing for the path is a failure: success stays false, and the
    // output carries task_id, path and error without a snapshot.
    if (!out.snapshot) {
      out.error = "no captured state for path " + base::Quote(in.path) + " in this run";
      return out;
    }
    out.success = true;
    return out;
  }
  out.success = true;
  out.paths = ri::ListCapturedPaths(loaded->lines, index, in.at_step);
  return out;
}

GetRunTracesOutput handleGetRunTraces(Server& server, const base::Context& ctx,
                                      const GetRunTracesInput& in) {
  GetRunTracesOutput out;
  std::optional<ri::LoadedRun> loaded = loadRun(server, ctx, in.task_id, out.error);
  if (!loaded) return out;
  ri::MapIndexer index = ri::IndexerFromReport(loaded->report);
  // The vendor names are converted one by one from the request's strings; an empty request list
  // becomes an empty Vendors list.
  ri::TracesOptions options{
      .AtStep = in.at_step,
      .Vendors = std::vector<ri::TraceVendor>(in.vendors.begin(), in.vendors.end())};
  out.success = true;
  out.task_id = in.task_id;
  out.traces = ri::DetectTraces(loaded->lines, index, options);
  return out;
}

// The table is static, so the returned span stays valid after the call. The handlers report
// failures inside their records, which is why they use BindRecordTool.
std::span<const ToolBinding> runInspectToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"get_run_summary", protocol::BindRecordTool<&handleGetRunSummary>},
      {"get_run_identity", protocol::BindRecordTool<&handleGetRunIdentity>},
      {"get_run_state", protocol::BindRecordTool<&handleGetRunState>},
      {"get_run_traces", protocol::BindRecordTool<&handleGetRunTraces>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
