// The text forms of the screen, report, neighbour, search, edge and
// product-area documents.
#include <fmt/format.h>

#include "appgraph/values.h"
#include "base/json/value.h"
#include "cmd/tovra/tovra_print.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

using appgraph::member;
using appgraph::stringMember;
using appgraph::tovraInt;

// The first non-empty text of the members, in turn.
std::string firstContractText(std::initializer_list<std::pair<const tovraValue*, const char*>> of) {
  // The pairs hold pointers into the document, so the objects named must outlive the call. The
  // text found is returned by value and does not depend on them afterwards.
  for (const auto& [object, key] : of) {
    if (std::string text = stringMember(*object, key); !text.empty()) return text;
  }
  // When every candidate is empty the caller gets an empty string, so the report title then ends
  // right after its colon.
  return "";
}

// The runs behind an edge document's evidence: each entry's edge-runs
// answer holds them in its "runs" list (or is that list itself).
size_t contractEvidenceRuns(const tovraValue& evidence) {
  // Both shapes can occur in one evidence list: an entry whose "runs" is an array of 2 and an
  // entry whose "runs" is an object holding a "runs" array of 3 give 5.
  size_t runs = 0;
  for (const tovraValue* entry : appgraph::tovraMaps(evidence)) {
    const tovraValue& answer = member(*entry, "runs");
    // The array test comes first because the inner lookup is meant for the object form. An entry
    // with neither shape adds nothing to the count.
    if (answer.is_array()) {
      runs += answer.size();
    } else if (const tovraValue& list = member(answer, "runs"); list.is_array()) {
      runs += list.size();
    }
  }
  return runs;
}

}  // namespace

// The descriptive fields come from the nested "screen" object, but the transitions and next
// actions sit beside it at the top of the contract. runTovraScreen builds the contract and does
// the screenshot step before calling this.
void printTovraScreenContract(const tovraValue& contract) {
  const tovraValue& screen = member(contract, "screen");
  ui::PrintInfo(stringMember(screen, "name"));
  ui::PrintDim(fmt::format("  {} / {}  observations={}", stringMember(screen, "product_area"),
                           stringMember(screen, "screen_kind"),
                           tovraInt(member(screen, "observations"))));
  // Printed only when there is text, as an empty description would otherwise leave a line of bare
  // indentation.
  if (std::string description = stringMember(screen, "description"); !description.empty()) {
    ui::PrintDim("  " + description);
  }
  printTovraStringList("Primary actions", member(screen, "primary_actions"));
  printTovraNamedList("Incoming transitions", member(contract, "incoming"));
  printTovraNamedList("Outgoing transitions", member(contract, "outgoing"));
  ui::Println();
  ui::PrintDim(
      "Open this screen's representative and grouped screenshots before relying on its generated "
      "name or summary.");
  printTovraNext(member(contract, "next_actions"));
}

// Draws on three parts of the contract: the ids come from "provenance", the goal and outcome from
// "report", and the representative screen from "screen". The last is optional, so its line can be
// absent while the rest is printed.
void printTovraReportContract(const tovraValue& contract) {
  const tovraValue& provenance = member(contract, "provenance");
  const tovraValue& report = member(contract, "report");
  const tovraValue& screen = member(contract, "screen");
  // The title falls back from the test's name to the report id and then the observation id. With
  // an empty test_name and a report_id of "r7" it reads "Tovra evidence report: r7".
  ui::PrintInfo(fmt::format(
      "Tovra evidence report: {}",
      firstContractText(
          {{&report, "test_name"}, {&provenance, "report_id"}, {&provenance, "observation_id"}})));
  ui::PrintDim(fmt::format("  app={}  observation={}",
                           stringMember(member(contract, "app"), "name"),
                           stringMember(provenance, "observation_id")));
  if (screen.is_object() && !screen.empty()) {
    ui::PrintDim(fmt::format("  representative screen={} ({})", stringMember(screen, "name"),
                             stringMember(screen, "id")));
  }
  ui::PrintDim(fmt::format(
      "  report={}  execution={}  session={}", stringMember(provenance, "report_id"),
      stringMember(provenance, "execution_id"), stringMember(provenance, "session_id")));
  if (std::string goal = stringMember(report, "test_goal_summary"); !goal.empty()) {
    ui::PrintDim("  goal: " + goal);
  }
  // The type is tested before the value is read, so a report without a boolean "success" is not
  // shown as a failed one. The step count shares this line and is left out with it.
  if (const tovraValue& success = member(report, "success"); success.is_boolean()) {
    ui::PrintDim(fmt::format("  success={}  steps={}", success.get<bool>() ? "true" : "false",
                             tovraInt(member(report, "total_steps"))));
  }
  ui::Println();
  ui::PrintDim(
      "Review the originating goal, steps, and actions before classifying unexpected Tovra "
      "evidence as a product path, test setup, redirect, or bad observation.");
  printTovraNext(member(contract, "next_actions"));
}

// The totals are read from the contract's own count members, not from the lengths of the two
// lists. They are printed even when a list is empty and its heading is skipped.
void printTovraNeighborsContract(const tovraValue& contract) {
  ui::PrintInfo("Neighbors: " + stringMember(member(contract, "screen"), "name"));
  ui::PrintDim(fmt::format("  {} incoming, {} outgoing",
                           tovraInt(member(contract, "incoming_count")),
                           tovraInt(member(contract, "outgoing_count"))));
  printTovraNamedList("Incoming", member(contract, "incoming"));
  printTovraNamedList("Outgoing", member(contract, "outgoing"));
  ui::Println();
  ui::PrintDim(
      "Traverse one edge at a time. Open each destination screenshot; if a connection is unclear, "
      "inspect its run video and work backward from the recorded action.");
  printTovraNext(member(contract, "next_actions"));
}

void printTovraSearchContract(const tovraValue& contract) {
  ui::PrintInfo(fmt::format("Tovra search: {} ({} matches)", stringMember(contract, "query"),
                            tovraInt(member(contract, "count"))));
  printTovraNamedList("Screens", member(contract, "results"));
  // The note depends on the contract's flag alone, so it can also follow a search with no matches,
  // where the missing matches may lie outside the searched part.
  if (appgraph::trueMember(contract, "truncated")) {
    ui::PrintDim(
        "Search covered a truncated graph or result set; increase --limit before treating these "
        "as all matches.");
  }
  ui::PrintDim(
      "Search locates candidate nodes; it does not explain the path. Inspect the media, then "
      "traverse neighbors.");
  printTovraNext(member(contract, "next_actions"));
}

void printTovraEdgeContract(const tovraValue& contract) {
  ui::PrintInfo(fmt::format("{} -> {}", stringMember(member(contract, "source"), "name"),
                            stringMember(member(contract, "target"), "name")));
  printTovraNamedList("Observed transitions", member(contract, "transitions"));
  const tovraValue& evidence = member(contract, "evidence");
  // The choice rests on whether evidence entries exist, not on how many runs they hold. Entries
  // with empty run lists print "runs=0", and the hint to re-run appears only when there are no
  // entries at all.
  if (!appgraph::tovraMaps(evidence).empty()) {
    ui::PrintDim(fmt::format("  recent evidence runs={} (video details are in JSON output)",
                             contractEvidenceRuns(evidence)));
  } else {
    ui::PrintDim(
        "  Re-run with --runs --json, then watch the recorded clips before interpreting an "
        "unclear connection.");
  }
  printTovraNext(member(contract, "next_actions"));
}

// runTovraArea returns an error for an area with a screen count of zero, so this is reached only
// for an area that has screens. Anchors come before the full screen list to give the reader a
// place to start.
void printTovraAreaSummary(const tovraValue& contract) {
  ui::PrintInfo("Tovra area: " + stringMember(contract, "area"));
  ui::PrintDim(fmt::format("  {} screens, {} internal edges, {} boundary edges",
                           tovraInt(member(contract, "screen_count")),
                           tovraInt(member(contract, "internal_edges")),
                           tovraInt(member(contract, "boundary_edges"))));
  printTovraAnchors(member(contract, "starting_anchors"));
  printTovraNamedList("Screens", member(contract, "nodes"));
  printTovraGraphEdges("Internal and boundary connections", member(contract, "edges"));
  ui::Println();
  ui::PrintDim(
      "Boundary edges are preserved so the area remains connected to the rest of the app graph.");
  printTovraNext(member(contract, "next_actions"));
}

}  // namespace tamso::cmd
