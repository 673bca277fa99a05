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
  printTovraNext(json::array({{{"a", 1}}, ""}));
  EXPECT_EQ(err.text(), "\nNext:\n");
}

TEST(TovraPrint, LinesOfEachList) {
  harness::CapturedStderr err;
  printTovraNext(json::array({"tamso tovra brief --app x", 3}));
  printTovraStringList("Primary actions", json::array({"tap", ""}));
  printTovraNamedList("Screens",
                      json::array({{{"name", "Cart"}, {"id", "c1"}, {"connections", 2}}, "odd"}));
  printTovraProductAreas(json::array({{{"area", "Checkout"}, {"screens", 4}}, 7}));
  printTovraAnchors(json::array({{{"name", "Home"},
                                  {"reasons", {"curated_entry", "observed_root"}},
                                  {"incoming_edges", 0},
                                  {"outgoing_edges", 3},
                                  {"observations", 9},
                                  {"id", ""}},
                                 "skipped"}));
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

TEST(TovraPrint, TheScreenshotHintOnlyWhenImagesWereLeftOut) {
  const json answer = {{"nodes", {{{"id", "a"}, {"screenshot_s3_key", "k"}}}}};
  {
    harness::CapturedStderr err;
    printTovraScreenshotHint(answer, false, " ");
    EXPECT_EQ(err.text(),
              "\nScreenshots are omitted by default. Re-run with --screenshots for signed URLs or "
              "--screenshot-dir <dir> to download image files.\n");
  }
  harness::CapturedStderr err;
  printTovraScreenshotHint(answer, true, "");
  printTovraScreenshotHint(answer, false, "shots");
  printTovraScreenshotHint(json{{"nodes", json::array()}}, false, "");
  EXPECT_EQ(err.text(), "");
}

TEST(TovraPrint, QuietModePrintsNothing) {
  ui::SetQuietMode(true);
  harness::CapturedStderr err;
  printTovraBrief(json{{"summary", "S"}, {"next_actions", {"x"}}});
  printTovraKnowledgeGraph(json{{"truncated", true}}, false);
  ui::SetQuietMode(false);
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace tamso::cmd
