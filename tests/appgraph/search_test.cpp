/*
 * Scores screen nodes against a query and checks how the scored nodes become a ranked and limited
 * result document. The table test calls tovraNodeSearchScore on single nodes and writes expected
 * scores as sums of field weights, so a changed weight shows up in the rows that use it. The
 * ranking tests pass a small graph through buildTovraSearch, which depends on those same scores
 * for its order. SearchNode builds the nodes for both, and everything is in-memory JSON, so the
 * tests share no state.
 */
#include "appgraph/search.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/apps.h"

namespace tamso::appgraph {
namespace {

using nlohmann::json;

json SearchNode(std::string id, std::string label, json extra = json::object()) {
  json node = {{"id", id}, {"label", label}};
  // update overwrites members of the same name, so an id or label in extra would replace the
  // argument.
  node.update(extra);
  return node;
}

struct ScoreCase {
  const char* what;
  json node;
  std::string query;
  int64_t score;
  // Compared as an ordered list: the matched names are expected in alphabetical order, not in
  // order of weight.
  std::vector<std::string> fields;
};

TEST(TovraSearchScore, WeighsEveryMatchOfEveryTerm) {
  const json checkout = SearchNode("s1", "Checkout",
                                   {{"product_area", "checkout"},
                                    {"primary_actions", {"tap", "checkout now"}},
                                    {"semantic_description", "Pay for the order"}});
  // Weights per term: name 40, description 16, primary_actions 14, primary_objects 14,
  // product_area 12, screen_kind 10, visible_labels 8. A query equal to the whole name adds 100
  // once. So "help & support" splits into three terms and gives 3 * 40 + 100 = 220, and "checkout"
  // gives 40 + 12 + 14 + 100 = 166. One term without a match brings the whole score to 0.
  // Lower-casing leaves the ß of "Straße" alone, so "STRASSE" does not match it.
  const ScoreCase cases[] = {
      {"exact name, area and action",
       checkout,
       "checkout",
       40 + 12 + 14 + 100,
       {"name", "primary_actions", "product_area"}},
      {"exact name in another case with blanks",
       checkout,
       "  CHECKOUT ",
       166,
       {"name", "primary_actions", "product_area"}},
      {"one term missing everywhere", checkout, "checkout payment", 0, {}},
      {"both terms found, no exact name",
       checkout,
       "checkout pay",
       66 + 16,
       {"description", "name", "primary_actions", "product_area"}},
      {"a part of the name", checkout, "check", 66, {"name", "primary_actions", "product_area"}},
      {"a blank query", checkout, " \t ", 0, {}},
      {"a term repeated counts twice", checkout, "order order", 32, {"description"}},
      {"a name with the term twice counts once per term",
       SearchNode("s2", "Cart cart"),
       "cart",
       40,
       {"name"}},
      {"every field",
       SearchNode("s3", "X",
                  {{"semantic_description", "zeta"},
                   {"product_area", "zeta"},
                   {"screen_kind", "zeta"},
                   {"primary_actions", {"zeta"}},
                   {"primary_objects", {"zeta", 4, ""}},
                   {"semantic_summary", {{"visible_labels", {"Zeta"}}}}}),
       "zeta",
       16 + 12 + 10 + 14 + 14 + 8,
       {"description", "primary_actions", "primary_objects", "product_area", "screen_kind",
        "visible_labels"}},
      {"values of another type give no text",
       SearchNode("s4", "Y", {{"product_area", 7}, {"primary_actions", "zeta"}}),
       "zeta",
       0,
       {}},
      {"the semantic name when the label is empty",
       SearchNode("s5", "", {{"semantic_name", "Help & Support"}}),
       "help & support",
       3 * 40 + 100,
       {"name"}},
      {"unicode case folding of the exact name", SearchNode("s6", "Straße"), "STRASSE", 0, {}},
      {"unicode lower-casing", SearchNode("s7", "Ärger"), "ärger", 140, {"name"}},
  };
  for (const ScoreCase& c : cases) {
    TovraSearchScore got = tovraNodeSearchScore(c.node, c.query);
    EXPECT_EQ(got.score, c.score) << c.what;
    EXPECT_EQ(got.matched, c.fields) << c.what;
  }
}

// Home has the highest observation count but no match, so it shows that observations order the
// matches and do not add to them. Old cart and Saved cart tie on both relevance and count, which
// leaves graph order to decide between them.
json SearchGraph() {
  return {{"app_id", "app-1"},
          {"projection", {{"data_source", "olap"}, {"truncated", false}}},
          {"nodes",
           {SearchNode("a", "Cart details", {{"observation_count", 2}}),
            SearchNode("b", "Cart", {{"observation_count", 1}}),
            SearchNode("c", "Old cart", {{"observation_count", 9}}),
            SearchNode("d", "Saved cart", {{"observation_count", 9}}),
            SearchNode("e", "Home", {{"observation_count", 50}})}}};
}

std::vector<std::string> SearchIDs(const json& contract) {
  std::vector<std::string> out;
  for (const json& r : contract["results"])
    out.push_back(r["id"]);
  return out;
}

TEST(TovraSearch, RanksByRelevanceThenObservationsKeepingTies) {
  const api::App app{.id = "app-1", .name = "Shop", .platform = "ios"};
  // 840 is far above the four matches, so the limit cuts nothing here.
  json got = buildTovraSearch(&app, SearchGraph(), "Cart", 840);
  // Cart is the exact name (+100); the others tie on 40 and go by
  // observations, equal counts in graph order.
  EXPECT_EQ(SearchIDs(got), (std::vector<std::string>{"b", "c", "d", "a"}));
  // 40 for the term in the name plus 100 for the exact name.
  EXPECT_EQ(got["results"][0]["relevance"], 140);
  EXPECT_EQ(got["results"][0]["matched_fields"], json::array({"name"}));
  EXPECT_EQ(got["count"], 4);
  EXPECT_EQ(got["truncated"], false);
  EXPECT_EQ(got["has_more"], false);
  EXPECT_EQ(got["query"], "Cart");
  EXPECT_EQ(got["contract"], "tovra_search.v1");
  EXPECT_EQ(got["app"], (json{{"id", "app-1"}, {"name", "Shop"}, {"platform", "ios"}}));
  // The suggested commands take the first result's id, b, and the id of the app.
  EXPECT_EQ(
      got["next_actions"],
      (json{"tamso tovra screen b --app app-1 --screenshots --screenshot-dir /tmp/tovra-shots",
            "tamso tovra neighbors b --app app-1"}));

  // Four nodes match and one is kept, which sets both flags. Without an app, the id comes from the
  // graph's app_id and the name and platform are left out.
  json cut = buildTovraSearch(nullptr, SearchGraph(), "cart", 1);
  EXPECT_EQ(SearchIDs(cut), (std::vector<std::string>{"b"}));
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_EQ(cut["has_more"], true);
  EXPECT_EQ(cut["app"], (json{{"id", "app-1"}}));

  // Below 1, every match; a truncated graph marks any result set.
  EXPECT_EQ(buildTovraSearch(nullptr, SearchGraph(), "cart", 0)["count"], 4);
  json graph = SearchGraph();
  // The limit drops nothing here, so the flag can come only from the projection.
  graph["projection"]["truncated"] = true;
  EXPECT_EQ(buildTovraSearch(nullptr, graph, "cart", 840)["truncated"], true);
}

TEST(TovraSearch, NoMatchHasNoNextActions) {
  // "cart" alone matches four nodes; the second term, found in none, rules them all out.
  json got = buildTovraSearch(nullptr, SearchGraph(), "cart nowhere", 840);
  EXPECT_EQ(got["results"], json::array());
  EXPECT_EQ(got["count"], 0);
  EXPECT_FALSE(got.contains("next_actions"));
  // A graph without nodes gives an empty array, not null or an error.
  EXPECT_EQ(buildTovraSearch(nullptr, json::object(), "cart", 840)["results"], json::array());
}

}  // namespace
}  // namespace tamso::appgraph
