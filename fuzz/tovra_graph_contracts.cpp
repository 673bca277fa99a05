// Feeds arbitrary bytes, as the app graph's answer, to the brief and
// knowledge-graph builders and the screenshot-name readers. Beyond not
// crashing: every contract is written and reads back as the same document,
// the brief keeps at most 8 anchors, 10 connected screens and 6 samples, and
// the graph returns no more screens than the limit or the answer holds, and
// the documents written straight from the answer's records are the built
// documents byte for byte (and the record reader fails where the tree
// reader does). Written with saved screenshots, they name the addresses
// that the tree walk meets, in its order, and hold the paths where the walk
// puts them.
#include <cstdint>
#include <string>
#include <string_view>

#include "appgraph/area.h"
#include "appgraph/contracts.h"
#include "appgraph/graph_answer.h"
#include "appgraph/graph_documents.h"
#include "appgraph/screenshots.h"
#include "appgraph/search.h"
#include "appgraph/values.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "round_trip.h"
#include "tovra_document_checks.h"

namespace {

using tamso::base::json::Value;

void WrittenTheSame(const Value& contract) {
  auto written = tamso::base::json::Write(contract, tamso::base::json::kIndented);
  if (!written.ok()) tamso::fuzzing::Broken("tovra_graph_contracts", "a contract is not written");
  auto read = tamso::base::json::Parse(*written);
  if (!read.ok() || *read != contract) {
    tamso::fuzzing::Broken("tovra_graph_contracts", "a written contract reads back changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Screenshot names from the two halves as an address and a content type.
  std::string_view url = bytes.substr(0, size / 2);
  std::string_view type = bytes.substr(size / 2);
  std::string ext = tamso::appgraph::tovraScreenshotExtension(url, type);
  if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".gif" && ext != ".webp" &&
      ext != ".img") {
    tamso::fuzzing::Broken("tovra_graph_contracts", "an unknown screenshot extension");
  }
  if (tamso::appgraph::tovraScreenshotFileName(url, ext).find('/') != std::string::npos) {
    tamso::fuzzing::Broken("tovra_graph_contracts", "a screenshot name holds a separator");
  }

  auto parsed = tamso::base::json::Parse(bytes);
  auto records = tamso::appgraph::readGraphAnswer(bytes);
  if (parsed.ok() != records.ok()) {
    tamso::fuzzing::Broken("tovra_graph_contracts", "the record and tree readers disagree");
  }
  if (!parsed.ok()) return 0;
  const Value& graph = *parsed;
  const size_t nodes = tamso::appgraph::tovraMaps(tamso::appgraph::member(graph, "nodes")).size();

  Value brief = tamso::appgraph::buildTovraBrief(nullptr, graph);
  if (brief["starting_anchors"].size() > 8 || brief["high_connectivity_screens"].size() > 10 ||
      brief["visual_sample"].size() > 6) {
    tamso::fuzzing::Broken("tovra_graph_contracts", "a brief list is longer than its cut");
  }
  WrittenTheSame(brief);

  const int64_t limit = size % 7;  // 0 means every screen
  Value contract = tamso::appgraph::buildTovraKnowledgeGraph(nullptr, graph, limit);
  const size_t returned = contract["nodes"].size();
  if (returned > nodes || (limit > 0 && returned > static_cast<size_t>(limit)) ||
      tamso::appgraph::tovraInt(contract["returned"]["nodes"]) != static_cast<int64_t>(returned)) {
    tamso::fuzzing::Broken("tovra_graph_contracts", "the graph returns the wrong screens");
  }
  WrittenTheSame(contract);

  using tamso::base::json::Writer;
  tamso::fuzzing::StreamedTheSame(
      "tovra_graph_contracts",
      [&](Writer& w) { tamso::appgraph::writeTovraBrief(w, nullptr, *records); }, brief);
  tamso::fuzzing::StreamedTheSame(
      "tovra_graph_contracts",
      [&](Writer& w) { tamso::appgraph::writeTovraKnowledgeGraph(w, nullptr, *records, limit); },
      contract);
  const std::string query = size % 2 == 0 ? "a" : "screen";
  tamso::fuzzing::StreamedTheSame(
      "tovra_graph_contracts",
      [&](Writer& w) { tamso::appgraph::writeTovraSearch(w, nullptr, *records, query, limit); },
      tamso::appgraph::buildTovraSearch(nullptr, graph, query, limit));
  const std::string area = size % 3 == 0 ? "a" : "";
  const tamso::appgraph::TovraAreaCut cut = tamso::appgraph::cutTovraArea(*records, area);
  tamso::fuzzing::StreamedTheSame(
      "tovra_graph_contracts",
      [&](Writer& w) { tamso::appgraph::writeTovraArea(w, nullptr, *records, cut, area, limit); },
      tamso::appgraph::buildTovraAreaGraph(nullptr, graph, area, limit));
  using tamso::appgraph::ScreenshotPaths;
  using tamso::fuzzing::SavedTheSame;
  constexpr const char* kTarget = "tovra_graph_contracts";
  SavedTheSame(
      kTarget,
      [&](Writer& w, ScreenshotPaths* s) {
        tamso::appgraph::writeTovraBrief(w, nullptr, *records, s);
      },
      brief, "visual_sample");
  SavedTheSame(
      kTarget,
      [&](Writer& w, ScreenshotPaths* s) {
        tamso::appgraph::writeTovraKnowledgeGraph(w, nullptr, *records, limit, s);
      },
      contract, nullptr);
  SavedTheSame(
      kTarget,
      [&](Writer& w, ScreenshotPaths* s) {
        tamso::appgraph::writeTovraArea(w, nullptr, *records, cut, area, limit, s);
      },
      tamso::appgraph::buildTovraAreaGraph(nullptr, graph, area, limit), nullptr);
  for (const Value* node : tamso::appgraph::tovraMaps(contract["nodes"]))
    (void)tamso::appgraph::tovraNamedListSummary(*node);
  (void)tamso::appgraph::tovraContainsKey(graph, "screenshot_s3_key");
  return 0;
}
