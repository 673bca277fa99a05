// The text forms of the graph documents, on standard error through the
// output kit: the list printers that several documents share and the
// printers of the brief and the knowledge graph.
#pragma once

#include <string>
#include <string_view>

#include "base/json/forward.h"

namespace tamso::cmd {

using tovraValue = base::json::Value;

void printTovraNext(const tovraValue& value);
void printTovraStringList(std::string_view title, const tovraValue& value);
void printTovraNamedList(std::string_view title, const tovraValue& value);
void printTovraProductAreas(const tovraValue& value);
void printTovraAnchors(const tovraValue& value);
void printTovraGraphEdges(std::string_view title, const tovraValue& value);

void printTovraBrief(const tovraValue& contract);
// include_variants: --include-variants was given.
void printTovraKnowledgeGraph(const tovraValue& contract, bool include_variants);

// The screen, report, neighbour, search and edge documents, and the
// product-area subgraph.
void printTovraScreenContract(const tovraValue& contract);
void printTovraReportContract(const tovraValue& contract);
void printTovraNeighborsContract(const tovraValue& contract);
void printTovraSearchContract(const tovraValue& contract);
void printTovraEdgeContract(const tovraValue& contract);
void printTovraAreaSummary(const tovraValue& contract);

// Printers of the service's raw evidence documents; each prints nothing for
// a value of the wrong kind or an empty one.
void printTovraScreens(const tovraValue& value);
void printTovraScreen(const tovraValue& value);
void printTovraGroups(const tovraValue& value);
void printTovraNeighbors(const tovraValue& value);
void printTovraFlows(const tovraValue& value);
// An edge's action label, else its action type, else "transition".
std::string tovraEdgeLabel(const tovraValue& value);

// How to get the images a text printout of a raw answer leaves out.
void printTovraScreenshotHint(const tovraValue& response, bool screenshots,
                              std::string_view screenshot_dir);

}  // namespace tamso::cmd
