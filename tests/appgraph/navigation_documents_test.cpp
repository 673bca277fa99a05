// The screen, neighbour, edge and report documents written straight from
// graph records equal, byte for byte, the tree builders' documents of the
// same answer (the edge's runs added as the command adds them), and a name
// resolves to the same screen, or fails with the same text, either way.
#include "appgraph/navigation_documents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "appgraph/evidence.h"
#include "appgraph/graph_answer.h"
#include "appgraph/graph_document_cases.h"
#include "appgraph/navigation.h"
#include "appgraph/values.h"
#include "base/text.h"
#include "support/fake_tovra.h"

namespace tamso::appgraph {
namespace {

using base::json::Writer;

// Edge-runs answers as the service may give them: none, empty, runs with
// and without report ids, repeated runs and members of other kinds.
const char* kRunsAnswers[] = {
    "null",
    "{}",
    R"({"runs": []})",
    R"({"runs": [{"report_id": "r-1", "execution_id": "e-1"}, {"report_id": "r-2"}]})",
    R"({"runs": [{"session_id": "s-9", "report_id": 4}], "total": 1})",
    R"({"runs": [{"report_id": "r-1", "execution_id": "e-1"}], "next": "x"})",
    R"({"runs": "none", "items": [{"report_id": "r-5"}]})",
    R"({"runs": [{}, {"execution_id": "é→\u2028"}]})",
};

// Observations and reports that a report document embeds as they came.
struct ReportCase {
  // Both members are JSON text, parsed afresh for each comparison.
  const char* observation;
  const char* report;
};
// The cases go from usable ids to ids that are numbers or empty, and end with an observation that
// is null and a report that is an array, so each fallback has to agree in both builders.
const ReportCase kReports[] = {
    {R"({"observation_id": "o-1", "report_id": "r-1", "execution_id": "e-1", "step_index": 2})",
     R"({"workflow_execution_id": "w-1", "summary": {"passed": true}})"},
    {R"({"session_id": "s-1", "test_name": "Pay ✓", "action_index": 1.5, "extra": [1, null]})",
     "{}"},
    {R"({"report_id": 3, "execution_id": "", "session_id": "s-2"})",
     R"({"workflow_execution_id": 7})"},
    {"null", "[1]"},
};

// A screen with more edges than a screen document lists, self edges, edges
// to and from unknown ids, repeated labels, equal counts, and non-ASCII
// names.
std::string CrowdedAnswer() {
  // The hub gets 19 edges out and 19 in: 15 each way with the numbered screens, three to itself
  // that count in both directions, and one each way with the unknown "ghost".
  nlohmann::json nodes = nlohmann::json::array();
  nlohmann::json edges = nlohmann::json::array();
  nodes.push_back({{"id", "hub"},
                   {"label", "Hub Écran"},
                   {"is_hub", true},
                   {"representative_observation_id", "obs-hub"},
                   {"product_area", "Main"}});
  // Five of the fifteen screens (0, 3, 6, 9 and 12) share one label, so that name alone cannot
  // pick a screen. Odd screens have the number 5 as their observation id, which is not a usable
  // string.
  for (int i = 0; i < 15; ++i) {
    const std::string id = "s" + std::to_string(i);
    nodes.push_back(
        {{"id", id},
         {"label", i % 3 == 0 ? "Same Label" : "画面 " + std::to_string(i)},
         {"observation_count", i},
         {"representative_observation_id", i % 2 == 0 ? nlohmann::json(id) : nlohmann::json(5)}});
    // Counts of i % 5 give each value from 0 to 4 three times, so the order of equal counts
    // matters for a byte-for-byte match.
    edges.push_back({{"source_entity_id", "hub"},
                     {"target_entity_id", id},
                     {"action_type", "tap"},
                     {"action_label", i % 4 == 0 ? "Open" : "Ouvrir é"},
                     {"observation_count", i % 5},
                     {"test_support", i % 2}});
    // These counts fall from 15 to 1 as i rises, so sorting by count and keeping the input order
    // give different results from those of the outgoing edges.
    edges.push_back({{"source_entity_id", id},
                     {"target_entity_id", "hub"},
                     {"action_type", "back"},
                     {"observation_count", 15 - i}});
  }
  // The self edges tie on count and differ in label and kind: the second has an empty label and
  // the third is a "transition".
  for (int i = 0; i < 3; ++i) {
    edges.push_back({{"source_entity_id", "hub"},
                     {"target_entity_id", "hub"},
                     {"action_type", "refresh"},
                     {"action_label", i == 1 ? "" : "Pull"},
                     {"edge_kind", i == 2 ? "transition" : "self"},
                     {"observation_count", 2}});
  }
  edges.push_back({{"source_entity_id", "ghost"}, {"target_entity_id", "hub"}});
  edges.push_back(
      {{"source_entity_id", "hub"}, {"target_entity_id", "ghost"}, {"action_type", "tap"}});
  // Two identical edges show whether both builders treat a repeat alike.
  edges.push_back({{"source_entity_id", "s1"}, {"target_entity_id", "s2"}, {"action_type", "tap"}});
  edges.push_back({{"source_entity_id", "s1"}, {"target_entity_id", "s2"}, {"action_type", "tap"}});
  return nlohmann::json{{"app_id", "app-é"},
                        {"nodes", std::move(nodes)},
                        {"edges", std::move(edges)},
                        {"projection", {{"data_source", "olap"}}}}
      .dump();
}

// Answers whose screens carry no string ids, names that only differ in case,
// and an edge from a screen without an id.
const char* kNavigationAnswers[] = {
    R"({"app_id": "a b", "nodes": [{"id": 1, "label": "Numbered"}, {"label": "No id"},
        {"id": "x", "label": "Cart"}, {"id": "y", "label": "CART"}, {"id": "z", "label": "cart"}],
        "edges": [{"target_entity_id": "x"}, {"source_entity_id": "x"},
                  {"source_entity_id": "x", "target_entity_id": "y", "observation_count": "3"}]})",
    R"({"nodes": [{"id": "ÉCRAN", "label": "Ünïcødé screen"}, {"id": "écran", "semantic_name": "ü"}],
        "edges": [{"source_entity_id": "ÉCRAN", "target_entity_id": "écran"},
                  {"source_entity_id": "écran", "target_entity_id": "ÉCRAN", "action_label": "\u0000"}]})",
};

// The name texts a user may give: every screen's id and name, in another
// case and padded, and texts that name none, a part or several.
std::vector<std::string> NameTexts(const std::vector<const Value*>& nodes) {
  // The fixed texts include quotes, a dollar sign and spaces, which end up in error messages and
  // suggested commands. No outcome is expected for any of them, only the same one from both
  // resolvers.
  std::vector<std::string> out = {"",     " ",    "zzz-none", "screen",
                                  "a",    "É",    "s",        "  SAME LABEL  ",
                                  "cart", "画面", "'$(x)'",   "\"q\" b"};
  for (const Value* node : nodes) {
    out.push_back(stringMember(*node, "id"));
    // Upper case with a space on each side requires trimming and case folding to agree, also for
    // the non-ASCII names.
    out.push_back(" " + base::text::ToUpper(tovraScreenLabel(*node)) + " ");
  }
  return out;
}

// Holds one answer in both readings and compares what is built from each. Entry i of nodes_ and
// entry i of records_.nodes stand for the same screen, and every comparison relies on that
// pairing. Since nodes_ points into tree_, a copy of the object would point into the original's
// tree; build it in place and do not copy it.
class NavigationDocuments {
 public:
  explicit NavigationDocuments(std::string_view text) {
    auto tree = base::json::Parse(text);
    auto records = readGraphAnswer(text);
    ok_ = tree.ok() && records.ok();
    EXPECT_TRUE(ok_) << text;
    // Leaving here keeps ok_ false, and the public checks then return at once instead of reading
    // empty members.
    if (!ok_) return;
    tree_ = std::move(*tree);
    records_ = std::move(*records);
    // The pointers are collected only after the tree has been moved to its final place; taken
    // earlier they could point into the moved-from value.
    nodes_ = tovraMaps(member(tree_, "nodes"));
    EXPECT_EQ(nodes_.size(), records_.nodes.size());
    // Differing sizes would pair the wrong screens or read past the end of one list, so they turn
    // off the later checks as well.
    ok_ = nodes_.size() == records_.nodes.size();
  }

  void ExpectSameResolution() const {
    if (!ok_) return;
    std::vector<std::string> texts = NameTexts(nodes_);
    // These two are UUID forms, one in upper case and one in braces. They matter to the report
    // lookup below, which can take such a text as an observation when no screen matches.
    texts.push_back("5F0C2D1E-8B7A-4C3D-9E2F-1A0B9C8D7E6F");
    texts.push_back("{5f0c2d1e-8b7a-4c3d-9e2f-1a0b9c8d7e6f}");
    for (const std::string& text : texts) {
      SCOPED_TRACE("name " + text);
      auto tree = resolveTovraNode(tree_, text);
      auto records = resolveTovraScreen(records_, text);
      ASSERT_EQ(tree.ok(), records.ok());
      if (tree.ok()) {
        // The two results point into different containers, so their positions are compared rather
        // than the pointers.
        EXPECT_EQ(indexOf(*tree), static_cast<size_t>(*records - records_.nodes.data()));
      } else {
        EXPECT_EQ(tree.error().text(), records.error().text());
      }
      // The report lookup is compared separately because it accepts texts that the screen lookup
      // rejects.
      auto tree_target = resolveTovraReportTarget(tree_, text);
      auto records_target = resolveTovraReportScreen(records_, text);
      ASSERT_EQ(tree_target.ok(), records_target.ok());
      if (!tree_target.ok()) {
        EXPECT_EQ(tree_target.error().text(), records_target.error().text());
        // A failed result has no value to read, so the field comparisons are skipped for this
        // text.
        continue;
      }
      EXPECT_EQ(tree_target->observation_id, records_target->observation_id);
      EXPECT_EQ(tree_target->resolved_as, records_target->resolved_as);
      // An observation has no screen. Both sides must agree on that before either pointer is
      // followed.
      ASSERT_EQ(tree_target->screen == nullptr, records_target->screen == nullptr);
      if (tree_target->screen != nullptr) {
        EXPECT_EQ(indexOf(tree_target->screen),
                  static_cast<size_t>(records_target->screen - records_.nodes.data()));
        EXPECT_EQ(tovraScreenLabel(*tree_target->screen), tovraScreenName(*records_target->screen));
        EXPECT_EQ(stringMember(*tree_target->screen, "id"), tovraScreenID(*records_target->screen));
      }
    }
  }

  // Every screen's screen, neighbour and report documents, and the edge
  // documents of every pair of screens (of the screens at both ends of each
  // edge, for a graph with many), with and without runs.
  void ExpectSameDocuments(const api::App* app) const {
    if (!ok_) return;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      SCOPED_TRACE("screen " + std::to_string(i));
      const ScreenRecord& screen = records_.nodes[i];
      EXPECT_EQ(Streamed([&](Writer& w) { writeTovraScreen(w, app, records_, screen); }),
                Built(buildTovraScreen(app, tree_, *nodes_[i])));
      // Besides the long and short words the list has an upper-case one and an empty one; whatever
      // a direction selects, both writers must select the same.
      for (const char* direction : {"in", "inbound", "out", "outbound", "both", "OUT", ""}) {
        SCOPED_TRACE(std::string("direction ") + direction);
        EXPECT_EQ(
            Streamed([&](Writer& w) { writeTovraNeighbors(w, app, records_, screen, direction); }),
            Built(buildTovraNeighbors(app, tree_, *nodes_[i], direction)));
      }
      expectSameReports(app, &screen, nodes_[i], "screen");
    }
    // Without a screen both kinds of resolution are tried, also "screen", so leaving out the
    // screen part must agree whatever resolved_as says.
    expectSameReports(app, nullptr, nullptr, "screen");
    expectSameReports(app, nullptr, nullptr, "observation");
    for (auto [source, target] : pairs()) {
      SCOPED_TRACE("edge " + std::to_string(source) + " " + std::to_string(target));
      expectSameEdge(app, source, target);
    }
  }

 private:
  // Finds the node by address, not by content, so two equal nodes stay distinct. An unknown
  // pointer gives nodes_.size(), which matches no record's position.
  size_t indexOf(const Value* node) const {
    return static_cast<size_t>(std::find(nodes_.begin(), nodes_.end(), node) - nodes_.begin());
  }

  std::vector<std::pair<size_t, size_t>> pairs() const {
    std::vector<std::pair<size_t, size_t>> out;
    const size_t n = nodes_.size();
    // Up to 20 screens every ordered pair is taken, also a screen with itself, which is at most
    // 400; the crowded answer with its 16 screens gives 256. Many of these pairs have no edge, so
    // the document without transitions is covered too.
    if (n <= 20) {
      for (size_t s = 0; s < n; ++s)
        for (size_t t = 0; t < n; ++t)
          out.emplace_back(s, t);
      return out;
    }
    const ScreenIndex index = screenIndex(records_);
    // In a larger graph the pairs come from the edges, at most 150 of them, which keeps the run
    // short and ensures that the pairs do have edges. A pair joined by several edges can appear
    // more than once.
    for (size_t k = 0; k < records_.edges.size() && out.size() < 150; ++k) {
      auto source = index.find(records_.edges[k].source);
      auto target = index.find(records_.edges[k].target);
      // An edge with an unknown end has no position in nodes_ and cannot form a pair.
      if (source == index.end() || target == index.end()) continue;
      out.emplace_back(static_cast<size_t>(source->second - records_.nodes.data()),
                       static_cast<size_t>(target->second - records_.nodes.data()));
    }
    return out;
  }

  // The record and the node must be the same screen or both be null, since each goes to one of the
  // two builders.
  void expectSameReports(const api::App* app, const ScreenRecord* screen, const Value* node,
                         const char* resolved_as) const {
    for (const ReportCase& c : kReports) {
      SCOPED_TRACE(std::string("report ") + c.observation + " " + resolved_as);
      const Value observation = base::json::Parse(c.observation).value();
      const Value report = base::json::Parse(c.report).value();
      EXPECT_EQ(Streamed([&](Writer& w) {
                  writeTovraReport(w, app, records_, "Requested ✓", resolved_as, screen,
                                   observation, report);
                }),
                Built(buildTovraReportContract(app, tree_, "Requested ✓", resolved_as, node,
                                               observation, report)));
    }
  }

  void expectSameEdge(const api::App* app, size_t s, size_t t) const {
    const ScreenRecord& source = records_.nodes[s];
    const ScreenRecord& target = records_.nodes[t];
    std::vector<const Value*> matched;
    // The builder also hands back the tree's matching edges in matched, which the runs step below
    // needs in the same order as the records' transitions.
    const Value contract = buildTovraEdge(app, tree_, *nodes_[s], *nodes_[t], &matched);
    const std::vector<const EdgeRecord*> transitions = tovraTransitions(records_, source, target);
    // Answer k is given to edge k on both sides, so a difference in number would attach runs to
    // the wrong edges. A failure ends the check of this pair only.
    ASSERT_EQ(matched.size(), transitions.size());
    EXPECT_EQ(
        Streamed([&](Writer& w) { writeTovraEdge(w, app, records_, source, target, transitions); }),
        Built(contract));
    if (transitions.empty()) return;
    // Follows the rule of the documents: the app record's id if there is one, otherwise the app_id
    // of the answer.
    const std::string app_id = app != nullptr ? app->id : stringMember(tree_, "app_id");
    const size_t kinds = std::size(kRunsAnswers);
    // Shifting the start lets each transition meet each of the eight answers once. With shift 3,
    // transition 6 gets answer (6 + 3) % 8 = 1, the empty object.
    for (size_t shift = 0; shift < kinds; ++shift) {
      std::vector<Value> answers;
      std::vector<TovraEdgeRuns> runs;
      answers.reserve(transitions.size());
      for (size_t k = 0; k < transitions.size(); ++k)
        answers.push_back(base::json::Parse(kRunsAnswers[(k + shift) % kinds]).value());
      // A second loop takes the addresses once the answers are complete, so no growth of the
      // vector can move them. The answers must stay alive until the document is written.
      for (size_t k = 0; k < transitions.size(); ++k)
        runs.push_back({.edge = transitions[k], .answer = &answers[k]});
      SCOPED_TRACE("runs from " + std::to_string(shift));
      // The record writer puts the runs in while writing, whereas the tree side adds them to the
      // finished contract, as the command does; the bytes must still be equal.
      EXPECT_EQ(Streamed([&](Writer& w) {
                  writeTovraEdge(w, app, records_, source, target, transitions, &runs);
                }),
                Built(withTovraEdgeRuns(contract, matched, answers, app_id)));
    }
  }

  // True only when both readings succeeded and list the same number of screens.
  bool ok_ = false;
  Value tree_;
  GraphAnswer records_;
  // Points into tree_, in the order of its node list with elements that are no screens left out.
  std::vector<const Value*> nodes_;
};

void ExpectSameNavigation(std::string_view text) {
  // Shows only the start of the answer, since the generated graphs are long.
  SCOPED_TRACE(std::string(text.substr(0, 200)));
  const NavigationDocuments documents(text);
  // Resolving a name takes no app record, so once is enough; the documents are compared both
  // without and with one.
  documents.ExpectSameResolution();
  const api::App app{.id = "app-1", .name = "Shop", .platform = "iOS"};
  for (const api::App* a : {static_cast<const api::App*>(nullptr), &app}) {
    SCOPED_TRACE(a == nullptr ? "no app" : "app");
    documents.ExpectSameDocuments(a);
  }
}

TEST(NavigationDocumentsTest, TheStandInGraphsGiveTheTreeBuildersDocuments) {
  ExpectSameNavigation(harness::SampleTovraGraph("app-1").dump());
  // Asks for more than 20 screens, so that the edge documents also go through the pairs taken from
  // edges.
  ExpectSameNavigation(harness::GeneratedTovraGraph("app-1", 60, 240).dump());
}

TEST(NavigationDocumentsTest, UnusualAnswersGiveTheTreeBuildersDocuments) {
  // These answers hold mistyped ids, repeated members and broken text, where two separate readers
  // are most likely to differ.
  for (const char* answer : kUnusualGraphAnswers)
    ExpectSameNavigation(answer);
  for (const char* answer : kNavigationAnswers)
    ExpectSameNavigation(answer);
  ExpectSameNavigation(CrowdedAnswer());
}

}  // namespace
}  // namespace tamso::appgraph
