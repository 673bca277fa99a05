/*
 * Turns Tovra JSON trees into indented terminal text without changing them. The list printers all
 * begin with a shared heading helper, which decides whether a section appears at all, so the
 * larger printers can pass members on without testing them first. The brief and knowledge graph
 * printers combine these sections with their own summary lines and end with the next actions. The
 * same list printers also serve the handlers' contract documents.
 */
#include "cmd/tovra/tovra_print.h"

#include <fmt/format.h>

#include "appgraph/screenshots.h"
#include "appgraph/values.h"
#include "base/json/value.h"
#include "base/text.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

using appgraph::member;
using appgraph::stringMember;
using appgraph::tovraInt;

// Non-empty lists only: an empty line and the heading.
bool tovraListHeading(const tovraValue& value, std::string_view heading) {
  // Null, an object or a plain string counts as no list. False tells the caller to print nothing
  // at all for the section.
  if (!value.is_array() || value.empty()) return false;
  ui::Println();
  ui::PrintInfo(heading);
  return true;
}

void printTovraDim(const std::string& line) {
  ui::PrintDim(line);
}

}  // namespace

void printTovraNext(const tovraValue& value) {
  printTovraStringList("Next", value);
}

void printTovraStringList(std::string_view title, const tovraValue& value) {
  if (!tovraListHeading(value, fmt::format("{}:", title))) return;
  for (const tovraValue& item : value) {
    // The type is tested first so that the string access is reached only for strings. A list of
    // "open", an empty string and 3 prints one entry.
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) {
      printTovraDim("  " + item.get<std::string>());
    }
  }
}

void printTovraNamedList(std::string_view title, const tovraValue& value) {
  if (!tovraListHeading(value, fmt::format("{}:", title))) return;
  for (const tovraValue& item : value) {
    printTovraDim("  " + appgraph::tovraNamedListSummary(item));
    // The id gets its own deeper-indented line, which is left out when there is no id.
    if (std::string id = stringMember(item, "id"); !id.empty()) printTovraDim("    " + id);
  }
}

void printTovraProductAreas(const tovraValue& value) {
  if (!tovraListHeading(value, "Product areas:")) return;
  for (const tovraValue& item : value) {
    printTovraDim(fmt::format("  {}: {} screens", stringMember(item, "area"),
                              tovraInt(member(item, "screens"))));
  }
}

void printTovraAnchors(const tovraValue& value) {
  if (!tovraListHeading(value, "Starting anchors:")) return;
  for (const tovraValue* anchor : appgraph::tovraMaps(value)) {
    // An anchor with two reasons prints as "  Home  [entry, hub]  in=3 out=5 obs=40", with its id
    // on the next line.
    printTovraDim(fmt::format(
        "  {}  [{}]  in={} out={} obs={}", stringMember(*anchor, "name"),
        base::text::Join(appgraph::tovraStringSlice(member(*anchor, "reasons")), ", "),
        tovraInt(member(*anchor, "incoming_edges")), tovraInt(member(*anchor, "outgoing_edges")),
        tovraInt(member(*anchor, "observations"))));
    printTovraDim("    " + stringMember(*anchor, "id"));
  }
}

void printTovraGraphEdges(std::string_view title, const tovraValue& value) {
  if (!tovraListHeading(value, fmt::format("{}:", title))) return;
  for (const tovraValue* edge : appgraph::tovraMaps(value)) {
    std::string label = stringMember(*edge, "label");
    // An edge without a label is described by its relation type, so the arrow still says something
    // about the connection.
    if (label.empty()) label = stringMember(*edge, "relation_type");
    std::string scope = stringMember(*edge, "scope");
    // The scope brings its own leading space, so an edge without one leaves no gap: "Home --[tap;
    // obs=4 internal]--> Cart" becomes "Home --[tap; obs=4]--> Cart".
    printTovraDim(fmt::format(
        "  {} --[{}; obs={}{}]--> {}", stringMember(member(*edge, "source"), "name"), label,
        tovraInt(member(*edge, "observations")), scope.empty() ? "" : " " + scope,
        stringMember(member(*edge, "target"), "name")));
    printTovraDim("    " + stringMember(*edge, "edge_key"));
  }
}

void printTovraBrief(const tovraValue& contract) {
  ui::PrintInfo(stringMember(contract, "summary"));
  printTovraDim("  source=" + stringMember(member(contract, "projection"), "data_source"));
  printTovraProductAreas(member(contract, "product_areas"));
  printTovraAnchors(member(contract, "starting_anchors"));
  printTovraNamedList("Highly connected screens", member(contract, "high_connectivity_screens"));
  printTovraNamedList("Visual evidence sample", member(contract, "visual_sample"));
  ui::Println();
  printTovraDim(
      "Starting anchors are traversal hints, not a parent/child hierarchy. Inspect their "
      "screenshots, then follow observed edges in both directions.");
  printTovraNext(member(contract, "next_actions"));
}

// The variants flag does not filter anything here; it only decides whether the hint about
// --include-variants is shown.
void printTovraKnowledgeGraph(const tovraValue& contract, bool include_variants) {
  const tovraValue& stats = member(contract, "stats");
  const tovraValue& returned = member(contract, "returned");
  ui::PrintInfo(fmt::format("{} knowledge graph", stringMember(member(contract, "app"), "name")));
  printTovraDim(fmt::format("  {} screens, {} observed relationships, {} observations",
                            tovraInt(member(stats, "nodes")), tovraInt(member(stats, "edges")),
                            tovraInt(member(stats, "observations"))));
  // Only one of the two notes can appear. Truncation is the stronger statement and is tested
  // first; the counts are compared only when that flag is not set. With 120 screens in "stats" and
  // 50 in "returned", the second note reports the 50.
  if (appgraph::trueMember(contract, "truncated")) {
    printTovraDim(
        "  response is truncated; increase --limit before treating this as the complete graph");
  } else if (tovraInt(member(returned, "nodes")) != tovraInt(member(stats, "nodes")) ||
             tovraInt(member(returned, "edges")) != tovraInt(member(stats, "edges"))) {
    printTovraDim(
        fmt::format("  returned {} screens and {} relationships; increase --limit for more",
                    tovraInt(member(returned, "nodes")), tovraInt(member(returned, "edges"))));
  }
  if (std::string viewer = stringMember(contract, "viewer_url"); !viewer.empty()) {
    ui::PrintLink("Viewer", viewer);
  }
  printTovraAnchors(member(contract, "starting_anchors"));
  printTovraGraphEdges("Connections", member(contract, "edges"));
  ui::Println();
  printTovraDim(
      "No parent, primary path, or preferred journey is inferred. Begin at an anchor, inspect "
      "its media, then traverse each relevant edge.");
  if (!include_variants) {
    printTovraDim("Use --include-variants when state variants are relevant to the question.");
  }
  printTovraNext(member(contract, "next_actions"));
}

void printTovraScreenshotHint(const tovraValue& response, bool screenshots,
                              std::string_view screenshot_dir) {
  // Either option means that the user has already asked for screenshots. A directory made up only
  // of spaces counts as not given.
  if (screenshots || !base::text::TrimSpace(screenshot_dir).empty()) return;
  // Without a screenshot key in the response there is nothing to fetch, so the hint would be of no
  // use.
  if (!appgraph::tovraContainsKey(response, "screenshot_s3_key")) return;
  ui::Println();
  printTovraDim(
      "Screenshots are omitted by default. Re-run with --screenshots for signed URLs or "
      "--screenshot-dir <dir> to download image files.");
}

}  // namespace tamso::cmd
