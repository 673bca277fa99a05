// The screen ("tovra_screen.v2"), neighbour ("tovra_neighbors.v1"), edge
// ("tovra_edge.v1") and report ("tovra_report.v1") documents written from
// graph records as they are produced: byte for byte the documents that the
// tree builders of navigation.h and evidence.h give for the same answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::api {
struct App;
}

namespace tamso::base::json {
class Writer;
}

namespace tamso::appgraph {

// The answer's records (graph_answer.h, private to this folder).
struct GraphAnswer;
struct ScreenRecord;
struct EdgeRecord;
class ScreenshotPaths;

// The screen whose id or name the text names, by resolveTovraNode's rules
// and with its errors.
base::Result<const ScreenRecord*> resolveTovraScreen(const GraphAnswer& graph,
                                                     std::string_view text);

// The id and name of a screen, for the commands' texts.
std::string_view tovraScreenID(const ScreenRecord& screen);
std::string_view tovraScreenName(const ScreenRecord& screen);

// As resolveTovraReportTarget, over the records.
struct TovraReportScreen {
  std::string observation_id;
  std::string resolved_as;  // "screen" or "observation"
  const ScreenRecord* screen = nullptr;
};
base::Result<TovraReportScreen> resolveTovraReportScreen(const GraphAnswer& graph,
                                                         std::string_view requested);

// app may be null in each (no record at hand); the screens are the graph's.
// With shots, the screenshots that the screen document names go through it
// (screenshot_paths.h).
void writeTovraScreen(base::json::Writer& w, const api::App* app, const GraphAnswer& graph,
                      const ScreenRecord& screen, ScreenshotPaths* shots = nullptr);
void writeTovraNeighbors(base::json::Writer& w, const api::App* app, const GraphAnswer& graph,
                         const ScreenRecord& screen, std::string_view direction);

// The edges from source to target, in graph order.
std::vector<const EdgeRecord*> tovraTransitions(const GraphAnswer& graph,
                                                const ScreenRecord& source,
                                                const ScreenRecord& target);
// The edge's "action_type" and "action_label" ("" unless strings).
std::string_view tovraEdgeActionType(const EdgeRecord& edge);
std::string_view tovraEdgeActionLabel(const EdgeRecord& edge);
// One transition's edge-runs answer as it came (a null value when the
// service gave none).
struct TovraEdgeRuns {
  const EdgeRecord* edge;
  const base::json::Value* answer;  // never null
};
// The edge document of the transitions; with runs (--runs), its
// "evidence" and their report commands after its own next actions.
void writeTovraEdge(base::json::Writer& w, const api::App* app, const GraphAnswer& graph,
                    const ScreenRecord& source, const ScreenRecord& target,
                    const std::vector<const EdgeRecord*>& transitions,
                    const std::vector<TovraEdgeRuns>* runs = nullptr);

// observation: the answer's "observation" object; report: the user-facing
// report (both written as they came). screen is the resolved one, or null.
void writeTovraReport(base::json::Writer& w, const api::App* app, const GraphAnswer& graph,
                      std::string_view requested, std::string_view resolved_as,
                      const ScreenRecord* screen, const base::json::Value& observation,
                      const base::json::Value& report);

}  // namespace tamso::appgraph
