/*
 * Checks the helpers that read loosely typed graph JSON into lists, integers, labels and summary
 * lines. They share one rule: a value of the wrong type is skipped or read as empty or zero, and
 * does not raise an error. The tables pair an input with its expected reading, and the tests are
 * independent of one another.
 */
#include "appgraph/values.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json/value.h"

namespace tamso::appgraph {
namespace {

using nlohmann::json;

TEST(TovraValues, MapsKeepOnlyObjectsWithMembers) {
  // tovraMaps returns pointers into its argument, so the list must be a variable that outlives
  // them. The temporaries further down are asked just for empty() within the same expression.
  json list = json::array({json::object(), "text", {{"a", 1}}, 3, {{"b", 2}}});
  std::vector<const Value*> maps = tovraMaps(list);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(*maps[0], (json{{"a", 1}}));
  EXPECT_EQ(*maps[1], (json{{"b", 2}}));
  EXPECT_TRUE(tovraMaps(json{{"a", 1}}).empty());
  EXPECT_TRUE(tovraMaps(json()).empty());
}

TEST(TovraValues, StringSliceKeepsNonEmptyStrings) {
  EXPECT_EQ(tovraStringSlice(json::array({"a", "", 1, nullptr, "b"})),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(tovraStringSlice(json("a")).empty());
}

TEST(TovraValues, IntReadsNumbersOnly) {
  struct Case {
    json value;
    int64_t want;
  };
  // Fractions are cut toward zero, so -3.9 gives -3, and values outside int64_t are clamped to the
  // nearer end. Raw number text is read as an integer: "1.5" gives 0, unlike the parsed 3.9 that
  // gives 3.
  for (const Case& c : std::vector<Case>{
           {json(7), 7},
           {json(3.9), 3},
           {json(-3.9), -3},
           {json("12"), 0},
           {json(nullptr), 0},
           {json(true), 0},
           {json(1e300), INT64_MAX},
           {json(-1e300), INT64_MIN},
           {json(18446744073709551615ull), INT64_MAX},
           {base::json::RawNode("12"), 12},
           {base::json::RawNode("1.5"), 0},
           {base::json::RawNode("99999999999999999999"), INT64_MAX},
           {base::json::RawNode("-99999999999999999999"), INT64_MIN},
       }) {
    EXPECT_EQ(tovraInt(c.value), c.want) << c.value.dump();
  }
}

TEST(TovraValues, ScreenLabelPrefersLabelThenSemanticNameThenId) {
  EXPECT_EQ(tovraScreenLabel(json{{"label", "Home"}, {"semantic_name", "S"}, {"id", "i"}}), "Home");
  EXPECT_EQ(tovraScreenLabel(json{{"label", ""}, {"semantic_name", "Cart"}, {"id", "i"}}), "Cart");
  // A label that is not a string is skipped just like an empty one.
  EXPECT_EQ(tovraScreenLabel(json{{"label", 3}, {"id", "i"}}), "i");
  EXPECT_EQ(tovraScreenLabel(json{{"id", 4}}), "");
}

TEST(TovraValues, ProductAreasInByteOrder) {
  // 'Z' (0x5A) sorts before 'a' (0x61). 1.7 is cut to 1, and an area whose count is not a number
  // stays in the list with 0.
  json stats = {{"product_areas", {{"alpha", 2}, {"Zeta", 1.7}, {"beta", "x"}}}};
  EXPECT_EQ(tovraProductAreas(stats), json::parse(R"([{"area":"Zeta","screens":1},
      {"area":"alpha","screens":2},{"area":"beta","screens":0}])"));
  EXPECT_EQ(tovraProductAreas(json{{"product_areas", json::array()}}), json::array());
  EXPECT_EQ(tovraProductAreas(json()), json::array());
}

TEST(TovraValues, NamedListSummaryRules) {
  struct Case {
    json item;
    std::string want;
  };
  // Support is printed unless it is 0, in which case the observation and variant counts take its
  // place. A relation brings its confidence along, <nil> when missing and 2e+06 for 2000000. An
  // observations member that is present but null still prints obs=0.
  for (const Case& c : std::vector<Case>{
           {{{"label", "Flow"}, {"support", 3}}, "Flow  support=3"},
           {{{"name", "E"}, {"relation", "near"}, {"confidence", 0.5}}, "E  near confidence=0.5"},
           {{{"name", "E"}, {"relation", "near"}}, "E  near confidence=<nil>"},
           {{{"title", "T"}, {"relation", "near"}, {"confidence", 2000000}},
            "T  near confidence=2e+06"},
           {{{"name", "A"}, {"connections", 4}, {"observations", 2}}, "A  connections=4 obs=2"},
           {{{"name", "A"}, {"connections", 4}}, "A  connections=4"},
           {{{"id", "x"}, {"support", 0}, {"observation_count", 4}, {"variant_count", 2}},
            "x  obs=4 variants=2"},
           {{{"observation_id", "o"}, {"observations", nullptr}}, "o  obs=0"},
           {{{"name", "V"}, {"variant_count", 5}}, "V  variants=5"},
           {{{"name", "Plain"}}, "Plain"},
           {json("not an object"), ""},
       }) {
    EXPECT_EQ(tovraNamedListSummary(c.item), c.want) << c.item.dump();
  }
}

}  // namespace
}  // namespace tamso::appgraph
