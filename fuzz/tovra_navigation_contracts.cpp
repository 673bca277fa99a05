// Feeds arbitrary bytes, as the app graph's answer (and as the index and
// edge-runs answers), to the screen, neighbour, edge, search, area, report
// and app-list builders. Beyond not crashing: every document is written and
// reads back the same, traversal suggestions stay at five, search results
// are ranked and within the limit, and an area's counts add up.
#include <cstdint>
#include <string>
#include <string_view>

#include "appgraph/area.h"
#include "appgraph/evidence.h"
#include "appgraph/navigation.h"
#include "appgraph/search.h"
#include "appgraph/values.h"
#include "base/json/codec.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "round_trip.h"

namespace {

using tamso::base::json::Value;
namespace appgraph = tamso::appgraph;

void NavigationWrittenTheSame(const Value& document) {
  auto written = tamso::base::json::Write(document, tamso::base::json::kIndented);
  if (!written.ok())
    tamso::fuzzing::Broken("tovra_navigation_contracts", "a document is not written");
  auto read = tamso::base::json::Parse(*written);
  if (!read.ok() || *read != document) {
    tamso::fuzzing::Broken("tovra_navigation_contracts", "a written document reads back changed");
  }
}

void NavigationCheck(bool holds, const char* what) {
  if (!holds) tamso::fuzzing::Broken("tovra_navigation_contracts", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = tamso::base::json::Parse(bytes);
  if (!parsed.ok()) return 0;
  const Value& graph = *parsed;
  const std::string query = appgraph::stringMember(graph, "query");
  const int64_t limit = static_cast<int64_t>(size % 5);  // 0 means no limit

  for (const Value* node : appgraph::tovraMaps(appgraph::member(graph, "nodes"))) {
    auto resolved = appgraph::resolveTovraNode(graph, appgraph::stringMember(*node, "id"));
    if (!resolved.ok()) continue;
    Value screen = appgraph::buildTovraScreen(nullptr, graph, **resolved);
    NavigationCheck(screen["incoming"].size() <= 12 && screen["outgoing"].size() <= 12,
                    "a screen lists more than twelve edges");
    NavigationWrittenTheSame(screen);
    Value neighbors = appgraph::buildTovraNeighbors(nullptr, graph, **resolved, query);
    NavigationCheck(neighbors["next_actions"].size() <= 5, "more than five traversal actions");
    NavigationCheck(appgraph::tovraInt(neighbors["incoming_count"]) ==
                        static_cast<int64_t>(neighbors["incoming"].size()),
                    "the neighbour count differs from its list");
    NavigationWrittenTheSame(neighbors);
    std::vector<const Value*> matched;
    Value edge = appgraph::buildTovraEdge(nullptr, graph, **resolved, **resolved, &matched);
    NavigationCheck(matched.size() == edge["transitions"].size(),
                    "the edge lists other transitions than it matched");
    NavigationWrittenTheSame(edge);
    auto target = appgraph::resolveTovraReportTarget(graph, appgraph::stringMember(*node, "id"));
    Value report = appgraph::buildTovraReportContract(
        nullptr, graph, query, "screen", target.ok() ? target->screen : nullptr,
        appgraph::member(*node, "observation"), appgraph::member(graph, "report"));
    NavigationCheck(report["next_actions"].size() <= 3, "more than three report actions");
    NavigationWrittenTheSame(report);
  }

  Value search = appgraph::buildTovraSearch(nullptr, graph, query, limit);
  const Value& results = search["results"];
  NavigationCheck(limit < 1 || results.size() <= static_cast<size_t>(limit),
                  "search returns more than its limit");
  for (size_t i = 0; i < results.size(); ++i) {
    const int64_t relevance = appgraph::tovraInt(results[i]["relevance"]);
    NavigationCheck(relevance > 0, "a search result without relevance");
    NavigationCheck(i == 0 || relevance <= appgraph::tovraInt(results[i - 1]["relevance"]),
                    "search results out of order");
  }
  NavigationWrittenTheSame(search);

  Value area = appgraph::buildTovraAreaGraph(nullptr, graph, query, limit);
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
