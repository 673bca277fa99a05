// The knowledge graph ("tovra_graph.v1"), brief ("tovra_brief.v2"), search
// ("tovra_search.v1") and product-area ("tovra_area.v2") documents written
// from graph records as they are produced: byte for byte the documents that
// the tree builders of contracts.h, search.h and area.h give for the same
// answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::api {
struct App;
}

namespace tamso::base::json {
class Writer;
}

namespace tamso::appgraph {

// The answer's screen and edge records (graph_answer.h, private to this
// folder).
struct GraphAnswer;
struct ScreenRecord;
class ScreenshotPaths;
using GraphRecords = std::shared_ptr<const GraphAnswer>;
// readGraphAnswer's records of the answer text.
base::Result<GraphRecords> readGraphRecords(std::string_view text);

// app may be null in each (no record at hand). With shots, the screenshots
// that the document names go through it (screenshot_paths.h): every one in
// the graph and area documents, the visual sample's in the brief.
void writeTovraKnowledgeGraph(base::json::Writer& w, const api::App* app, const GraphAnswer& graph,
                              int64_t limit, ScreenshotPaths* shots = nullptr);
void writeTovraBrief(base::json::Writer& w, const api::App* app, const GraphAnswer& graph,
                     ScreenshotPaths* shots = nullptr);
void writeTovraSearch(base::json::Writer& w, const api::App* app, const GraphAnswer& graph,
                      std::string_view query, int64_t limit);

// One product area's screens (as buildTovraAreaGraph chooses them) and
// every area name of the graph, ascending.
struct TovraAreaCut {
  std::vector<const ScreenRecord*> screens;
  std::vector<std::string> available;
};
TovraAreaCut cutTovraArea(const GraphAnswer& graph, std::string_view area);
void writeTovraArea(base::json::Writer& w, const api::App* app, const GraphAnswer& graph,
                    const TovraAreaCut& cut, std::string_view area, int64_t limit,
                    ScreenshotPaths* shots = nullptr);

}  // namespace tamso::appgraph
