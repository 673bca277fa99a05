// The shared list printers of the graph documents, as the output kit
// writes them.
#include "cmd/tovra/tovra_print.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/captured_stderr.h"
#include "ui/ui.h"

namespace tamso::cmd {
namespace {

using nlohmann::json;

// Null, an empty array, an empty object and a bare string all have no items, so not even the
// heading may appear. Each round captures afresh, so a failure dumps the value that caused it.
TEST(TovraPrint, ListsPrintNothingWhenEmptyAndAHeadingOtherwise) {
  for (const json& nothing : {json(), json::array(), json::object(), json("text")}) {
    harness::CapturedStderr err;
    printTovraNext(nothing);
    printTovraStringList("Primary actions", nothing);
    printTovraNamedList("Screens", nothing);
    printTovraProductAreas(nothing);
    printTovraAnchors(nothing);
    printTovraGraphEdges("Connections", nothing);
    EXPECT_EQ(err.text(), "") << nothing.dump();
  }
  harness::CapturedStderr err;
  // The heading depends on the array having items, not on their being printable: an object and an
  // empty string give no line here, yet "Next:" is written.
  printTovraNext(json::array({{{"a", 1}}, ""}));
  EXPECT_EQ(err.text(), "\nNext:\n");
}

// Each list gets one good item and one of the wrong type or with gaps, so the expected text shows
// both the layout and how odd items degrade. All printers write to one capture, so their order
// here is the order of the sections below.
TEST(TovraPrint, LinesOfEachList) {
  harness::CapturedStderr err;
  // Only text is a command line: the 3 is passed over, as is the empty string in the next list.
  printTovraNext(json::array({"tamso tovra brief --app x", 3}));
  printTovraStringList("Primary actions", json::array({"tap", ""}));
  printTovraNamedList("Screens",
                      json::array({{{"name", "Cart"}, {"id", "c1"}, {"connections", 2}}, "odd"}));
  // An item that is no object is not passed over in this list: 7 gives an empty area name and a
  // count of 0, the line "  : 0 screens".
  printTovraProductAreas(json::array({{{"area", "Checkout"}, {"screens", 4}}, 7}));
  // Two strings in braces become a JSON array here, not a key with its value, because nlohmann
  // builds an object only when every element is itself a pair. The reasons are then joined with a
  // comma inside the brackets.
  printTovraAnchors(json::array({{{"name", "Home"},
                                  {"reasons", {"curated_entry", "observed_root"}},
                                  {"incoming_edges", 0},
                                  {"outgoing_edges", 3},
                                  {"observations", 9},
                                  {"id", ""}},
                                 "skipped"}));
  // The first edge has no label and shows its relation type; the second shows its label "Pay". The
  // second's source is a string, not an object, and its target is absent, so both names are empty,
  // the observations count as 0, and an empty line stands where the first edge has its key.
  printTovraGraphEdges("Connections", json::array({{{"source", {{"name", "A"}}},
                                                    {"target", {{"name", "B"}}},
                                                    {"relation_type", "hierarchy"},
                                                    {"observations", 2},
                                                    {"scope", "internal"},
                                                    {"edge_key", "a->b|hierarchy||"}},
                                                   {{"label", "Pay"}, {"source", "x"}}}));
  // (The output kit drops blanks at the end of a line.)
  EXPECT_EQ(err.text(),
            "\nNext:\n  tamso tovra brief --app x\n"
            "\nPrimary actions:\n  tap\n"
            "\nScreens:\n  Cart  connections=2\n    c1\n\n"
            "\nProduct areas:\n  Checkout: 4 screens\n  : 0 screens\n"
            "\nStarting anchors:\n  Home  [curated_entry, observed_root]  in=0 out=3 obs=9\n\n"
            "\nConnections:\n  A --[hierarchy; obs=2 internal]--> B\n    a->b|hierarchy||\n"
            "   --[Pay; obs=0]-->\n\n");
}

// The hint needs three things at once: a node in the answer, images not asked for, and no download
// directory. The first block meets them all, and each later call breaks one.
TEST(TovraPrint, TheScreenshotHintOnlyWhenImagesWereLeftOut) {
  const json answer = {{"nodes", {{{"id", "a"}, {"screenshot_s3_key", "k"}}}}};
  {
    harness::CapturedStderr err;
    // A directory of one blank counts as none, so the hint is still printed.
    printTovraScreenshotHint(answer, false, " ");
    EXPECT_EQ(err.text(),
              "\nScreenshots are omitted by default. Re-run with --screenshots for signed URLs or "
              "--screenshot-dir <dir> to download image files.\n");
  }
  // One capture serves the three silent calls: images asked for, a directory given, and an answer
  // without nodes.
  harness::CapturedStderr err;
  printTovraScreenshotHint(answer, true, "");
  printTovraScreenshotHint(answer, false, "shots");
  printTovraScreenshotHint(json{{"nodes", json::array()}}, false, "");
  EXPECT_EQ(err.text(), "");
}

// Quiet mode is set apart from the capture and does not end with it, so it is switched off before
// the test returns. Otherwise the tests that run after this one in the same process would print
// nothing.
TEST(TovraPrint, QuietModePrintsNothing) {
  ui::SetQuietMode(true);
  harness::CapturedStderr err;
  printTovraBrief(json{{"summary", "S"}, {"next_actions", {"x"}}});
  printTovraKnowledgeGraph(json{{"truncated", true}}, false);
  ui::SetQuietMode(false);
  EXPECT_EQ(err.text(), "");
}

TEST(TovraPrint, ContractPrintersTakeMissingKeysAsEmpty) {
  harness::CapturedStderr err;
  // The product area is a number where text is expected and reads as empty rather than as "3". The
  // missing count becomes observations=0, and the closing guidance is printed all the same.
  printTovraScreenContract(json{{"screen", {{"name", "Cart"}, {"product_area", 3}}}});
  EXPECT_EQ(err.text(),
            "Cart\n   /   observations=0\n"
            "\nOpen this screen's representative and grouped screenshots before relying on its "
            "generated name or summary.\n");
}

// An empty test name does not count as a title. The first report then falls back to its report id,
// "rep-1"; the second has no report id either and takes the observation id, "o".
TEST(TovraPrint, TheReportIsTitledByItsTestElseItsIDs) {
  harness::CapturedStderr err;
  printTovraReportContract(json{{"provenance", {{"report_id", "rep-1"}, {"observation_id", "o"}}},
                                {"report", {{"test_name", ""}}},
                                {"screen", json::object()}});
  // The step count arrives as the floating-point 2.0 and must print as 2. The line with success
  // and steps is missing from the first report, which has neither key.
  printTovraReportContract(json{{"provenance", {{"observation_id", "o"}}},
                                {"report", {{"success", false}, {"total_steps", 2.0}}}});
  // The same guidance closes both reports, so it is kept once and joined twice into the expected
  // text.
  const std::string guidance =
      "\nReview the originating goal, steps, and actions before classifying unexpected Tovra "
      "evidence as a product path, test setup, redirect, or bad observation.\n";
  EXPECT_EQ(err.text(),
            "Tovra evidence report: rep-1\n  app=  observation=o\n"
            "  report=rep-1  execution=  session=\n" +
                guidance +
                "Tovra evidence report: o\n  app=  observation=o\n"
                "  report=  execution=  session=\n  success=false  steps=2\n" +
                guidance);
}

TEST(TovraPrint, TheEdgeCountsTheRunsOfItsEvidence) {
  // Runs come in two shapes: the first item wraps its list in an object with a key of the same
  // name, the second holds the list directly. Both must be counted: 3 + 2 = 5.
  const json evidence =
      json::array({{{"runs", {{"runs", {{{"id", 1}}, {{"id", 2}}, {{"id", 3}}}}}}},
                   {{"runs", json::array({{{"id", 4}}, {{"id", 5}}})}}});
  harness::CapturedStderr err;
  printTovraEdgeContract(
      json{{"source", {{"name", "A"}}}, {"target", {{"name", "B"}}}, {"evidence", evidence}});
  // Without evidence there is no count to show, and advice on fetching the runs takes its place.
  // Both names are missing too, which leaves the bare arrow.
  printTovraEdgeContract(json{{"evidence", json::array()}});
  EXPECT_EQ(err.text(),
            "A -> B\n  recent evidence runs=5 (video details are in JSON output)\n"
            " ->\n  Re-run with --runs --json, then watch the recorded clips before interpreting "
            "an unclear connection.\n");
}

// Each document leaves out some counts, which must then read as 0: outgoing neighbours in the
// second, internal edges in the third. The warning about a truncated search appears even with 0
// matches.
TEST(TovraPrint, SearchNeighboursAndAreaSummaries) {
  harness::CapturedStderr err;
  printTovraSearchContract(json{{"query", "pay"}, {"count", 0}, {"truncated", true}});
  printTovraNeighborsContract(json{{"screen", {{"name", "Cart"}}}, {"incoming_count", 2}});
  printTovraAreaSummary(json{{"area", "Checkout"}, {"screen_count", 3}, {"boundary_edges", 1}});
  EXPECT_EQ(err.text(),
            "Tovra search: pay (0 matches)\n"
            "Search covered a truncated graph or result set; increase --limit before treating "
            "these as all matches.\n"
            "Search locates candidate nodes; it does not explain the path. Inspect the media, then "
            "traverse neighbors.\n"
            "Neighbors: Cart\n  2 incoming, 0 outgoing\n"
            "\nTraverse one edge at a time. Open each destination screenshot; if a connection is "
            "unclear, inspect its run video and work backward from the recorded action.\n"
            "Tovra area: Checkout\n  3 screens, 0 internal edges, 1 boundary edges\n"
            "\nBoundary edges are preserved so the area remains connected to the rest of the app "
            "graph.\n");
}

TEST(TovraPrint, RawEvidenceDocuments) {
  // Six items are more than a group shows: four ids are printed and the rest becomes "... 2 more".
  json six = json::array();
  for (int i = 1; i <= 6; ++i)
    six.push_back({{"observation_id", "o" + std::to_string(i)}});
  // Only the first item has an address, so the screenshot line appears once, under o1.
  six[0]["screenshot_url"] = "https://shots.example/o1.png";
  harness::CapturedStderr err;
  // (An item that is no object has an empty id.)
  printTovraGroups(json{{"all", six}, {"none", json::array()}, {"odd", json::array({7})}});
  printTovraScreens(json::array({"skipped", {{"id", "s1"}, {"semantic_name", "Pay"}}}));
  // A screen without a name shows its id in both places, "s2  s2". The second neighbour has
  // neither edge nor screen: its action becomes "transition" and no screen line follows.
  printTovraNeighbors(json::array(
      {{{"direction", "in"}, {"edge", {{"action_type", "tap"}}}, {"screen", {{"id", "s2"}}}},
       {{"direction", "out"}}}));
  // A missing support value prints as "<nil>", not as 0, and a missing label leaves its column
  // empty. The viewer line appears only for the flow that has an address.
  printTovraFlows(json::array({{{"id", "f1"}, {"label", "Buy"}, {"support", 2.5}},
                               {{"id", "f2"}, {"viewer_url", "https://v.example/f2"}}}));
  EXPECT_EQ(err.text(),
            "\nScreenshot groups:\n  all:\n    o1\n      screenshot: https://shots.example/o1.png\n"
            "    o2\n    o3\n    o4\n    ... 2 more\n  odd:\n\n"
            "\nScreens:\n  s1  Pay\n"
            "\nNeighbors:\n  in via tap\n  s2  s2\n  out via transition\n"
            "\nFlows:\n  f1  Buy  support=2.5\n  f2    support=<nil>\n"
            "    viewer: https://v.example/f2\n");
  // The label is chosen in order: a non-empty action_label, then action_type, then the word
  // "transition", which also serves a value that is no object.
  EXPECT_EQ(tovraEdgeLabel(json{{"action_label", "Pay"}, {"action_type", "tap"}}), "Pay");
  EXPECT_EQ(tovraEdgeLabel(json{{"action_label", ""}, {"action_type", "tap"}}), "tap");
  EXPECT_EQ(tovraEdgeLabel(json("tap")), "transition");
}

// The tests above show these printers writing headings and guidance even for sparse documents, so
// the silence here comes from quiet mode and not from the empty input.
TEST(TovraPrint, QuietModeSilencesTheContractPrinters) {
  ui::SetQuietMode(true);
  harness::CapturedStderr err;
  printTovraScreenContract(json{{"screen", {{"name", "S"}}}});
  printTovraReportContract(json::object());
  printTovraNeighborsContract(json::object());
  printTovraSearchContract(json{{"next_actions", {"x"}}});
  printTovraEdgeContract(json::object());
  printTovraAreaSummary(json::object());
  printTovraGroups(json{{"g", {{{"id", "1"}}}}});
  ui::SetQuietMode(false);
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace tamso::cmd
