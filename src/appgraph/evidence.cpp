/*
 * Turns a screen or observation request into its evidence documents, reduces the app index to a
 * list, and works out the follow-up commands to show with them. A request is first resolved to an
 * observation id; the observation and report for it then go into buildTovraReportContract, which
 * derives a provenance and, from that, the command lines. Edge runs take a parallel path:
 * withTovraEdgeRuns pairs matched edges with their answers and appends the commands of each
 * answer's first run. The functions share no state and work on their arguments alone.
 */
#include "appgraph/evidence.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "api/apps.h"
#include "appgraph/navigation.h"
#include "appgraph/records.h"
#include "appgraph/values.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/url.h"
#include "base/uuid.h"

namespace tamso::appgraph {

namespace {

// A stopping threshold, not a cap, because it is tested after an answer's lines are added. If the
// first answer gives two lines and the second two new ones, the loop ends with four.
constexpr size_t kEdgeReportActions = 3;

// A member of the service's answer as it came.
base::json::RawJSON asReceived(const Value& value) {
  // A value that cannot be written gives a default RawJSON rather than an error, so one bad member
  // does not lose the whole entry.
  base::Result<std::string> text = base::json::Write(value);
  return text.ok() ? base::json::RawJSON{std::move(*text)} : base::json::RawJSON{};
}

// The report command of an execution, else of a session; "" without both.
std::string runReportAction(const Value& run) {
  // The execution wins when a run has both ids, so a run never gives two report commands here.
  if (std::string execution = stringMember(run, "execution_id"); !execution.empty()) {
    return base::ShownCommand::Of("tamso", "test", "report", execution, "--json").Shown();
  }
  if (std::string session = stringMember(run, "session_id"); !session.empty()) {
    return base::ShownCommand::Of("tamso", "device", "report", "--session-id", session, "--json")
        .Shown();
  }
  return "";
}

}  // namespace

Value tovraEvidenceProjection() {
  return Value{{"data_source", "evidence"}};
}

base::Result<TovraReportTarget> resolveTovraReportTarget(const Value& graph,
                                                         std::string_view requested) {
  // The graph is asked first, so a UUID that names a node resolves as a screen. Only when that
  // lookup fails is the text tried as an observation id.
  base::Result<const Value*> node = resolveTovraNode(graph, requested);
  if (node.ok()) {
    // The screen is passed on as a pointer, not a copy, so the graph has to outlive the target.
    return TovraReportTarget{stringMember(**node, "representative_observation_id"), "screen",
                             *node};
  }
  if (base::UUID::Parse(requested)) {
    // The id keeps the spelling of the request; the parsed UUID serves only as a test.
    return TovraReportTarget{std::string(requested), "observation", nullptr};
  }
  // Text that is neither a node nor a UUID reports the node lookup's error, since a screen is what
  // was looked for first.
  return node.error();
}

std::vector<std::string> tovraReportLines(std::string_view app_id, const Value& observation,
                                          const Value& report) {
  std::vector<std::string> out;
  if (std::string id = stringMember(observation, "report_id"); !id.empty()) {
    out.push_back(base::ShownCommand::Of("tamso", "tovra", "graph", "--app", app_id, "--report-id",
                                         id, "--json")
                      .Shown());
  }
  // runReportAction gives "" for an observation with neither id, and the test keeps that blank
  // line out of the list.
  if (std::string line = runReportAction(observation); !line.empty()) out.push_back(line);
  if (std::string workflow = stringMember(report, "workflow_execution_id"); !workflow.empty()) {
    out.push_back(
        base::ShownCommand::Of("tamso", "workflow", "report", workflow, "--json").Shown());
  }
  return out;
}

Value tovraReportNextActions(const Value& graph, const Value& provenance) {
  Value out = Value::array();
  // The provenance stands in for both arguments because buildTovraReportContract has already
  // copied the report's workflow_execution_id into it.
  for (std::string& line : tovraReportLines(stringMember(graph, "app_id"), provenance, provenance))
    out.push_back(std::move(line));
  return out;
}

Value buildTovraReportContract(const api::App* app, const Value& graph, std::string_view requested,
                               std::string_view resolved_as, const Value* screen,
                               const Value& observation, const Value& report) {
  // Each listed key is set even when the observation lacks it, so the provenance has the same keys
  // in every report.
  Value provenance = Value::object();
  for (std::string_view key : kTovraProvenanceKeys)
    provenance[std::string(key)] = member(observation, key);
  provenance["workflow_execution_id"] = member(report, "workflow_execution_id");

  Value out = Value::object();
  out["app"] = tovraAppObject(app, graph);
  out["contract"] = "tovra_report.v1";
  // This has to follow the workflow_execution_id assignment, or the workflow command would be
  // missing, and precede the move of provenance below. A provenance with only a session and a
  // workflow id gives two lines, the session's first.
  out["next_actions"] = tovraReportNextActions(graph, provenance);
  // Anything but an object becomes {}, so readers of "observation" and "report" always find an
  // object.
  out["observation"] = observation.is_object() ? observation : Value::object();
  out["projection"] = tovraEvidenceProjection();
  out["provenance"] = std::move(provenance);
  out["report"] = report.is_object() ? report : Value::object();
  out["requested"] =
      Value{{"resolved_as", std::string(resolved_as)}, {"value", std::string(requested)}};
  // The key exists only for a request resolved as a screen. A null node then still gives an agent
  // screen, built from a null value.
  if (resolved_as == "screen") {
    out["screen"] = screen != nullptr ? tovraAgentScreen(*screen) : tovraAgentScreen(Value());
  }
  return out;
}

Value tovraEdgeEvidence(const Value& edge, const Value& runs_answer) {
  return Value{{"action_label", stringMember(edge, "action_label")},
               {"action_type", stringMember(edge, "action_type")},
               {"runs", runs_answer}};
}

std::vector<std::string> tovraEdgeRunsReportLines(std::string_view app_id,
                                                  const std::vector<const Value*>& answers) {
  std::vector<std::string> out;
  auto add = [&out](std::string line) {
    // Repeats are found by comparing whole command lines, so two edges whose first runs share a
    // report list it once.
    if (!line.empty() && std::find(out.begin(), out.end(), line) == out.end()) {
      out.push_back(std::move(line));
    }
  };
  for (const Value* answer : answers) {
    std::vector<const Value*> runs = tovraMaps(member(*answer, "runs"));
    // An answer without runs adds nothing and also skips the threshold test below.
    if (runs.empty()) continue;
    const Value& first = *runs.front();
    if (std::string report = stringMember(first, "report_id"); !report.empty()) {
      add(base::ShownCommand::Of("tamso", "tovra", "graph", "--app", app_id, "--report-id", report,
                                 "--json")
              .Shown());
    }
    add(runReportAction(first));
    if (out.size() >= kEdgeReportActions) break;
  }
  return out;
}

std::vector<std::string> tovraEdgeReportNextActions(std::string_view app_id, const Value& entries) {
  if (!entries.is_array()) return {};
  std::vector<const Value*> answers;
  answers.reserve(entries.size());
  // Each entry nests its answer under "runs", and the answer has a "runs" list of its own that is
  // read one level further down. The pointers lead into entries and are used only during this
  // call.
  for (const Value& entry : entries)
    answers.push_back(&member(entry, "runs"));
  return tovraEdgeRunsReportLines(app_id, answers);
}

Value withTovraEdgeRuns(Value contract, const std::vector<const Value*>& matched,
                        const std::vector<Value>& answers, std::string_view app_id) {
  Value evidence = Value::array();
  // Edges and answers are paired by index, so answers must hold at least as many items as matched.
  for (size_t i = 0; i < matched.size(); ++i)
    evidence.push_back(tovraEdgeEvidence(*matched[i], answers[i]));
  Value next = Value::array();
  // The contract's own lines come first. Repeats are dropped only among the edge lines, so a
  // command found in both groups is listed twice.
  for (std::string& line : tovraStringSlice(contract["next_actions"]))
    next.push_back(std::move(line));
  for (std::string& line : tovraEdgeReportNextActions(app_id, evidence))
    next.push_back(std::move(line));
  // Moved only now, because the edge lines above are read from it.
  contract["evidence"] = std::move(evidence);
  contract["next_actions"] = std::move(next);
  return contract;
}

bool tovraIndexSupportsReadiness(const Value& index) {
  std::vector<const Value*> apps = tovraMaps(member(index, "apps"));
  // With no apps listed the total decides: 0 is a truly empty index and passes, while a total of 5
  // fails.
  if (apps.empty()) return tovraInt(member(index, "total")) == 0;
  // Only the presence of "olap" counts, so an app whose "ready" is false still shows that the
  // index supports readiness.
  return std::all_of(apps.begin(), apps.end(),
                     [](const Value* app) { return app->contains("olap"); });
}

TAMSO_JSON_RECORD_FIELDS(TovraIndexApp) {
  field("id", &Self::id);
  field("latest_build_id", &Self::latest_build_id);
  field("latest_version", &Self::latest_version);
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("stats", &Self::stats, kOptional);
  field("tovra_ready", &Self::tovra_ready);
  field("tovra_status", &Self::tovra_status, kOptional);
  field("updated_at", &Self::updated_at);
}

TAMSO_JSON_RECORD_FIELDS(TovraApps) {
  field("apps", &Self::apps);
  field("contract", &Self::contract);
  field("count", &Self::count);
  field("ready_count", &Self::ready_count);
  field("total", &Self::total);
}

TovraIndexApp tovraIndexAppContract(const Value& entry, bool include_details) {
  TovraIndexApp out;
  out.id = stringMember(entry, "app_id");
  // Passing the member on as raw JSON keeps its type: a build id of 12 stays a number and "12"
  // stays a string.
  out.latest_build_id = asReceived(member(entry, "latest_build_id"));
  out.latest_version = asReceived(member(entry, "latest_build_version"));
  out.name = stringMember(entry, "app_name");
  out.platform = stringMember(entry, "platform");
  out.tovra_ready = trueMember(member(entry, "olap"), "ready");
  out.updated_at = asReceived(member(entry, "updated_at"));
  if (include_details) {
    out.stats = asReceived(member(entry, "stats"));
    out.tovra_status = stringMember(entry, "status");
  }
  return out;
}

TovraApps buildTovraApps(const Value& index, bool include_all, std::string_view platform) {
  TovraApps out;
  const Value& list = member(index, "apps");
  if (list.is_array()) {
    for (const Value& entry : list) {
      // An entry that is not an object is read as {}. It is not ready and has no platform, so it
      // appears only with include_all and no platform filter.
      TovraIndexApp app =
          tovraIndexAppContract(entry.is_object() ? entry : Value::object(), include_all);
      // Counted ahead of both filters. With three ready apps, two of them on the requested
      // platform, ready_count is 3 and count is 2.
      if (app.tovra_ready) ++out.ready_count;
      if (!include_all && !app.tovra_ready) continue;
      if (!platform.empty() && !base::text::EqualFold(app.platform, platform)) continue;
      out.apps.push_back(std::move(app));
    }
  }
  out.count = static_cast<int64_t>(out.apps.size());
  // The index's own figure, which need not equal the number of entries read here.
  out.total = tovraInt(member(index, "total"));
  return out;
}

void markTovraEvidence(Value& answer, std::string_view contract) {
  // An answer of another kind is replaced, and its content dropped, so that the two members can be
  // set.
  if (!answer.is_object()) answer = Value::object();
  answer["contract"] = std::string(contract);
  answer["projection"] = tovraEvidenceProjection();
}

Value tovraObservationNextActions(const Value& answer, std::string_view observation_id,
                                  std::string_view app_id) {
  Value out = Value::array();
  for (std::string& line : tovraStringSlice(member(answer, "next_actions")))
    out.push_back(std::move(line));
  // Added whatever the answer held, so the result is never empty.
  out.push_back(
      base::ShownCommand::Of("tamso", "tovra", "report", observation_id, "--app", app_id, "--json")
          .Shown());
  return out;
}

base::Result<std::string> tovraOpenAddress(std::string_view base, std::string_view app_id,
                                           std::string_view build_id, std::string_view since,
                                           bool include_variants) {
  // All trailing slashes go, so that the format below puts exactly one before "apps".
  while (!base.empty() && base.back() == '/')
    base.remove_suffix(1);
  std::string address = fmt::format("{}/apps/{}/tovra", base, app_id);
  base::url::Values query;
  if (!build_id.empty()) query.Set("buildId", std::string(build_id));
  // " 7D " becomes "7d" and is accepted; blank text adds no range, and anything else fails before
  // an address is returned.
  const std::string range = base::text::ToLower(base::text::TrimSpace(since));
  if (!range.empty()) {
    if (range != "1d" && range != "7d" && range != "30d") {
      return base::Error("--since must be 1d, 7d, or 30d when opening the Tovra product");
    }
    query.Set("range", range);
  }
  if (include_variants) query.Set("includeVariants", "1");
  if (!query.empty()) address += "?" + query.Encode();
  return address;
}

}  // namespace tamso::appgraph
