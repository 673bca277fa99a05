// The text forms of the graph documents, on standard error through the
// output kit: the list printers that several documents share and the
// printers of the brief and the knowledge graph.
#pragma once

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

// How to get the images a text printout of a raw answer leaves out.
void printTovraScreenshotHint(const tovraValue& response, bool screenshots,
                              std::string_view screenshot_dir);

}  // namespace tamso::cmd
