// Feeds arbitrary bytes, as the app graph's answer (and as the index and
// edge-runs answers), to the screen, neighbour, edge, search, area, report
// and app-list builders. Beyond not crashing: every document is written and
// reads back the same, traversal suggestions stay at five, search results
// are ranked and within the limit, an area's counts add up, and the screen,
// neighbour, edge (with its runs) and report documents written from the
// answer's records equal the built ones, a name resolving the same way, the
// screen document also with saved screenshots.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "appgraph/area.h"
#include "appgraph/evidence.h"
#include "appgraph/graph_answer.h"
#include "appgraph/navigation.h"
#include "appgraph/navigation_documents.h"
#include "appgraph/search.h"
#include "appgraph/values.h"
#include "base/json/codec.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "round_trip.h"
#include "tovra_document_checks.h"

namespace {

using tamso::base::json::Value;
namespace appgraph = tamso::appgraph;

// Writes the document indented, parses that text and compares the two values as trees, so a value
// that changes on the way through text is caught even when writing and parsing both succeed. The
// tree builders' documents pass through here before or beside the comparison with their
// record-written twins.
void NavigationWrittenTheSame(const Value& document) {
  auto written = tamso::base::json::Write(document, tamso::base::json::kIndented);
  if (!written.ok())
    tamso::fuzzing::Broken("tovra_navigation_contracts", "a document is not written");
  auto read = tamso::base::json::Parse(*written);
  if (!read.ok() || *read != document) {
    tamso::fuzzing::Broken("tovra_navigation_contracts", "a written document reads back changed");
  }
}

// The condition is evaluated before the call, so a caller must order it to be valid on failure
// too: a result is tested with ok() before it is dereferenced, and an index is tested before the
// element before it is read.
void NavigationCheck(bool holds, const char* what) {
  if (!holds) tamso::fuzzing::Broken("tovra_navigation_contracts", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = tamso::base::json::Parse(bytes);
  if (!parsed.ok()) return 0;
  const Value& graph = *parsed;
  // One input plays several roles: the parsed document is the graph, and its own members supply
  // the query, the app id, the runs answer, the report and the evidence. A single JSON object can
  // therefore steer every builder below.
  const std::string query = appgraph::stringMember(graph, "query");
  // Taken from the input length, so it runs from 0 to 4: 13 bytes give 3 and 10 bytes give 0.
  const int64_t limit = static_cast<int64_t>(size % 5);  // 0 means no limit

  auto records = appgraph::readGraphAnswer(bytes);
  NavigationCheck(records.ok(), "the record reader refuses what the tree reader reads");
  if (!records.ok()) return 0;
  // These pointers lead into the parsed tree, so that tree has to outlive the list. Position i
  // here and position i in the record list must mean the same screen, which is why the loop below
  // runs only when both lists have the same length.
  const std::vector<const Value*> nodes = appgraph::tovraMaps(appgraph::member(graph, "nodes"));
  NavigationCheck(nodes.size() == records->nodes.size(), "the readers see other screens");
  if (nodes.size() != records->nodes.size()) return 0;
  using tamso::base::json::Writer;
  // The edge-runs answers of each transition, and the report's members.
  const Value& runs_answer = appgraph::member(graph, "runs_answer");
  const Value& report_doc = appgraph::member(graph, "report");

  for (size_t i = 0; i < nodes.size(); ++i) {
    const Value* node = nodes[i];
    const appgraph::ScreenRecord& screen_record = records->nodes[i];
    // Even positions look a screen up by its own id, odd ones by the query. With three screens, 0
    // and 2 use their ids and 1 uses the query, so both resolvers also meet names that match no
    // id.
    const std::string name = i % 2 == 0 ? appgraph::stringMember(*node, "id") : query;
    auto resolved = appgraph::resolveTovraNode(graph, name);
    auto resolved_record = appgraph::resolveTovraScreen(*records, name);
    NavigationCheck(resolved.ok() == resolved_record.ok(), "the resolvers disagree");
    // An unresolved name is a valid outcome as long as both readers give the same error text;
    // there is then no screen to build from, so the round ends.
    if (!resolved.ok()) {
      NavigationCheck(resolved.error().text() == resolved_record.error().text(),
                      "the resolvers fail with other texts");
      continue;
    }
    // The two resolvers return pointers into different lists, so they are compared by position.
    // The tree side is found by pointer identity, not by value, which keeps two screens with equal
    // content apart; a pointer outside the list would give nodes.size(), which matches no record.
    NavigationCheck(*resolved_record - records->nodes.data() ==
                        std::find(nodes.begin(), nodes.end(), *resolved) - nodes.begin(),
                    "the resolvers find other screens");
    const appgraph::ScreenRecord& found = **resolved_record;
    Value screen = appgraph::buildTovraScreen(nullptr, graph, **resolved);
    NavigationCheck(screen["incoming"].size() <= 12 && screen["outgoing"].size() <= 12,
                    "a screen lists more than twelve edges");
    NavigationWrittenTheSame(screen);
    tamso::fuzzing::StreamedTheSame(
        "tovra_navigation_contracts",
        [&](Writer& w) { appgraph::writeTovraScreen(w, nullptr, *records, found); }, screen);
    // Null makes the whole screen document the part that is walked for screenshots, not one member
    // of it.
    tamso::fuzzing::SavedTheSame(
        "tovra_navigation_contracts",
        [&](Writer& w, appgraph::ScreenshotPaths* s) {
          appgraph::writeTovraScreen(w, nullptr, *records, found, s);
        },
        screen, nullptr);
    Value neighbors = appgraph::buildTovraNeighbors(nullptr, graph, **resolved, query);
    NavigationCheck(neighbors["next_actions"].size() <= 5, "more than five traversal actions");
    NavigationCheck(appgraph::tovraInt(neighbors["incoming_count"]) ==
                        static_cast<int64_t>(neighbors["incoming"].size()),
                    "the neighbour count differs from its list");
    NavigationWrittenTheSame(neighbors);
    tamso::fuzzing::StreamedTheSame(
        "tovra_navigation_contracts",
        [&](Writer& w) { appgraph::writeTovraNeighbors(w, nullptr, *records, found, query); },
        neighbors);
    std::vector<const Value*> matched;
    // The pair is the resolved screen and the screen at this position, which are the same one when
    // the name resolves to it. The builder also fills matched with the tree's edges, needed below
    // to attach runs.
    Value edge = appgraph::buildTovraEdge(nullptr, graph, **resolved, *node, &matched);
    const std::vector<const appgraph::EdgeRecord*> transitions =
        appgraph::tovraTransitions(*records, found, screen_record);
    NavigationCheck(matched.size() == edge["transitions"].size(),
                    "the edge lists other transitions than it matched");
    NavigationCheck(matched.size() == transitions.size(), "the edges match other transitions");
    NavigationWrittenTheSame(edge);
    tamso::fuzzing::StreamedTheSame(
        "tovra_navigation_contracts",
        [&](Writer& w) {
          appgraph::writeTovraEdge(w, nullptr, *records, found, screen_record, transitions);
        },
        edge);
    // Runs are attached by position on both sides, so the lists must be equally long. Three
    // transitions give three entries, all sharing the one runs answer: the record side points at
    // it, the tree side gets three copies.
    if (matched.size() == transitions.size()) {
      // With runs, as the edge command adds them to the built contract.
      std::vector<appgraph::TovraEdgeRuns> runs;
      for (const appgraph::EdgeRecord* transition : transitions)
        runs.push_back({.edge = transition, .answer = &runs_answer});
      const Value with_runs = appgraph::withTovraEdgeRuns(
          edge, matched, std::vector<Value>(matched.size(), runs_answer),
          appgraph::stringMember(graph, "app_id"));
      tamso::fuzzing::StreamedTheSame(
          "tovra_navigation_contracts",
          [&](Writer& w) {
            appgraph::writeTovraEdge(w, nullptr, *records, found, screen_record, transitions,
                                     &runs);
          },
          with_runs);
    }
    // Looks up by this screen's own id on odd positions too, so it may succeed where the query
    // named another screen.
    auto target = appgraph::resolveTovraReportTarget(graph, appgraph::stringMember(*node, "id"));
    auto target_record =
        appgraph::resolveTovraReportScreen(*records, appgraph::stringMember(*node, "id"));
    NavigationCheck(target.ok() == target_record.ok() &&
                        (!target.ok() || target->observation_id == target_record->observation_id),
                    "the report targets differ");
    const Value& observation = appgraph::member(*node, "observation");
    // A target that fails to resolve still gives a report, with a null screen. The observation
    // comes from the screen at this position.
    Value report = appgraph::buildTovraReportContract(nullptr, graph, query, "screen",
                                                      target.ok() ? target->screen : nullptr,
                                                      observation, report_doc);
    NavigationCheck(report["next_actions"].size() <= 3, "more than three report actions");
    NavigationWrittenTheSame(report);
    if (target.ok() == target_record.ok()) {
      tamso::fuzzing::StreamedTheSame(
          "tovra_navigation_contracts",
          [&](Writer& w) {
            appgraph::writeTovraReport(w, nullptr, *records, query, "screen",
                                       target_record.ok() ? target_record->screen : nullptr,
                                       observation, report_doc);
          },
          report);
    }
  }

  Value search = appgraph::buildTovraSearch(nullptr, graph, query, limit);
  const Value& results = search["results"];
  // A limit of 0 passes before the cast, so it is not compared as a maximum of zero results.
  NavigationCheck(limit < 1 || results.size() <= static_cast<size_t>(limit),
                  "search returns more than its limit");
  for (size_t i = 0; i < results.size(); ++i) {
    const int64_t relevance = appgraph::tovraInt(results[i]["relevance"]);
    NavigationCheck(relevance > 0, "a search result without relevance");
    // Ties are allowed: relevances 5, 5, 2 pass, while 2, 5 fails. The first result has no
    // predecessor and is let through before the index is reduced.
    NavigationCheck(i == 0 || relevance <= appgraph::tovraInt(results[i - 1]["relevance"]),
                    "search results out of order");
  }
  NavigationWrittenTheSame(search);

  Value area = appgraph::buildTovraAreaGraph(nullptr, graph, query, limit);
  // Each edge counted for the area must be either internal or boundary: 3 internal and 2 boundary
  // edges need an edge_count of 5.
  NavigationCheck(
      appgraph::tovraInt(area["internal_edges"]) + appgraph::tovraInt(area["boundary_edges"]) ==
          appgraph::tovraInt(area["edge_count"]),
      "an area's edge counts do not add up");
  NavigationWrittenTheSame(area);

  // The app list is a record: what it writes must read back as a document
  // that is itself written the same.
  auto apps = tamso::base::json::Encode(appgraph::buildTovraApps(graph, size % 2 == 0, query),
                                        tamso::base::json::kIndented);
  NavigationCheck(apps.ok(), "the app list is not written");
  if (apps.ok()) {
    auto apps_read = tamso::base::json::Parse(*apps);
    NavigationCheck(apps_read.ok(), "the app list is not valid JSON");
    if (apps_read.ok()) NavigationWrittenTheSame(*apps_read);
  }
  (void)appgraph::tovraIndexSupportsReadiness(graph);
  const auto lines =
      appgraph::tovraEdgeReportNextActions("app", appgraph::member(graph, "evidence"));
  NavigationCheck(lines.size() <= 4, "more than four run report actions");
  return 0;
}
