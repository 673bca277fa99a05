// The documents written straight from graph records equal, byte for byte,
// the tree builders' documents of the same answer: over the stand-in's
// sample and generated graphs and over answers whose members are missing,
// mistyped, repeated or unusual.
#include "appgraph/graph_documents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "appgraph/area.h"
#include "appgraph/contracts.h"
#include "appgraph/graph_answer.h"
#include "appgraph/graph_document_cases.h"
#include "appgraph/search.h"
#include "base/json/writer.h"
#include "support/fake_tovra.h"

namespace tamso::appgraph {
namespace {

using base::json::Writer;

// Every document of the answer text, streamed and built, for each limit and
// query, with and without an app record.
void ExpectSameDocuments(std::string_view text, const std::vector<std::string>& queries,
                         const std::vector<std::string>& areas) {
  // The same text is read twice, once into a tree and once into records, and each pair of
  // documents below comes from these two readings. A failed assertion leaves only this helper, so
  // the caller goes on with its next answer.
  auto tree = base::json::Parse(text);
  ASSERT_TRUE(tree.ok()) << text;
  auto records = readGraphAnswer(text);
  ASSERT_TRUE(records.ok()) << records.error().text();
  const api::App app{.id = "app-1", .name = "Shop", .platform = "iOS"};
  // The cast gives both list elements the same pointer type; a bare nullptr next to &app would not
  // compile.
  for (const api::App* a : {static_cast<const api::App*>(nullptr), &app}) {
    SCOPED_TRACE(a == nullptr ? "no app" : "app");
    EXPECT_EQ(Streamed([&](Writer& w) { writeTovraBrief(w, a, *records); }),
              Built(buildTovraBrief(a, *tree)));
    // The small limits cut inside the lists, while 20000 is far above the sizes used here.
    for (int64_t limit : {0, 1, 3, 5, 20000}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      EXPECT_EQ(Streamed([&](Writer& w) { writeTovraKnowledgeGraph(w, a, *records, limit); }),
                Built(buildTovraKnowledgeGraph(a, *tree, limit)));
      for (const std::string& query : queries) {
        SCOPED_TRACE("query " + query);
        EXPECT_EQ(Streamed([&](Writer& w) { writeTovraSearch(w, a, *records, query, limit); }),
                  Built(buildTovraSearch(a, *tree, query, limit)));
      }
      for (const std::string& area : areas) {
        SCOPED_TRACE("area " + area);
        // The area is cut without the limit, and its size must equal screen_count at every limit,
        // so that count covers the whole area and not just the screens written.
        const TovraAreaCut cut = cutTovraArea(*records, area);
        const Value built = buildTovraAreaGraph(a, *tree, area, limit);
        EXPECT_EQ(cut.screens.size(), built["screen_count"].get<size_t>());
        EXPECT_EQ(Streamed([&](Writer& w) { writeTovraArea(w, a, *records, cut, area, limit); }),
                  Built(built));
      }
    }
  }
}

TEST(GraphDocumentsTest, TheStandInGraphsGiveTheTreeBuildersDocuments) {
  // The queries and areas include blank, partial and unmatched texts, so documents with no results
  // are compared too.
  ExpectSameDocuments(harness::SampleTovraGraph("app-1").dump(),
                      {"search", "Pay", "sign in", "  ", "zzz"},
                      {"Account", "acc", "Checkout", "nowhere", ""});
  ExpectSameDocuments(harness::GeneratedTovraGraph("app-1", 300, 1200).dump(),
                      {"checkout screen 1", "Catalog screen 7", "tap list"},
                      {"Checkout", "set", "Support"});
}

TEST(GraphDocumentsTest, UnusualAnswersGiveTheTreeBuildersDocuments) {
  // Nothing states what an unusual answer should produce, only that both ways agree on it.
  for (const char* answer : kUnusualGraphAnswers) {
    SCOPED_TRACE(answer);
    ExpectSameDocuments(answer, {"named", "tap", "zed", "first"}, {"zed", "P", "area", "x"});
  }
}

TEST(GraphDocumentsTest, ReadingFailsAsTheTreeReaderFails) {
  // The texts are empty, cut short, hold numbers too large for a double, or carry a second value
  // after the first. The error text must match too, so a user sees the same message whichever
  // reader is used.
  for (const char* text : {"", "{", R"({"nodes": [1e999]})", R"({"x": [-1e400]})", "{} {}"}) {
    SCOPED_TRACE(text);
    auto tree = base::json::Parse(text);
    auto records = readGraphAnswer(text);
    ASSERT_FALSE(tree.ok());
    ASSERT_FALSE(records.ok());
    EXPECT_EQ(records.error().text(), tree.error().text());
  }
}

}  // namespace
}  // namespace tamso::appgraph
