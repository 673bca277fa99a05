/*
 * Checks the helpers that turn a screen name, observation or edge run into report documents and
 * follow-up commands, and those that read the index of apps and build the web address. The inputs
 * are small JSON literals, many with a member missing or of the wrong kind, because the expected
 * results depend on which members are usable strings. A name is first resolved to a target, whose
 * screen pointer then goes into the report contract; the first two tests cover these two steps
 * over the same graph.
 */
#include "appgraph/evidence.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "base/json/codec.h"

namespace tamso::appgraph {
namespace {

using nlohmann::json;

// Cart has a representative observation and Pay has none, which gives both outcomes of resolving a
// screen.
json EvidenceGraph() {
  return {{"app_id", "app-1"},
          {"nodes",
           {{{"id", "s1"}, {"label", "Cart"}, {"representative_observation_id", "obs-1"}},
            {{"id", "s2"}, {"label", "Pay"}}}}};
}

TEST(TovraReportTarget, AScreenElseAnyUUIDFormAsAnObservation) {
  const json graph = EvidenceGraph();
  // The label is "Cart", so the match ignores case.
  auto cart = resolveTovraReportTarget(graph, "cart");
  ASSERT_TRUE(cart.ok());
  EXPECT_EQ(cart->observation_id, "obs-1");
  EXPECT_EQ(cart->resolved_as, "screen");
  // The result points into the graph that was passed in, not at a copy, so the graph must outlive
  // it.
  EXPECT_EQ(cart->screen, &graph["nodes"][0]);
  auto pay = resolveTovraReportTarget(graph, "Pay");
  ASSERT_TRUE(pay.ok());
  // A screen without a representative observation still resolves; the caller has to handle the
  // empty id.
  EXPECT_EQ(pay->observation_id, "");

  // The forms are lower case, upper case, in braces, with the urn prefix and without hyphens. Each
  // is accepted and handed back exactly as typed, not normalised.
  for (const char* id :
       {"5f0c2d1e-8b7a-4c3d-9e2f-1a0b9c8d7e6f", "5F0C2D1E-8B7A-4C3D-9E2F-1A0B9C8D7E6F",
        "{5f0c2d1e-8b7a-4c3d-9e2f-1a0b9c8d7e6f}", "urn:uuid:5f0c2d1e-8b7a-4c3d-9e2f-1a0b9c8d7e6f",
        "5f0c2d1e8b7a4c3d9e2f1a0b9c8d7e6f"}) {
    auto got = resolveTovraReportTarget(graph, id);
    ASSERT_TRUE(got.ok()) << id;
    EXPECT_EQ(got->observation_id, id);
    EXPECT_EQ(got->resolved_as, "observation");
    EXPECT_EQ(got->screen, nullptr);
  }
  // "obs-9" is neither a screen nor a UUID, so it fails, and the message offers a search with the
  // same text and the graph's app id.
  auto missing = resolveTovraReportTarget(graph, "obs-9");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "Tovra screen \"obs-9\" was not found; run 'tamso tovra search \"obs-9\" --app app-1'");
}

TEST(TovraReportContract, CopiesTheProvenanceAndNamesTheReports) {
  const json graph = EvidenceGraph();
  const json observation = {
      {"observation_id", "obs-1"}, {"session_id", "ses-1"}, {"step_index", 2}};
  const json report = {{"test_name", "Buy"}, {"workflow_execution_id", "wf-1"}};
  json got = buildTovraReportContract(nullptr, graph, "cart", "screen", &graph["nodes"][0],
                                      observation, report);
  EXPECT_EQ(got["contract"], "tovra_report.v1");
  EXPECT_EQ(got["projection"], (json{{"data_source", "evidence"}}));
  // Every provenance key is written, with null where nothing is known. The workflow id comes from
  // the report, but the report's test name "Buy" is not used: test_name stays null because the
  // observation has none.
  EXPECT_EQ(got["provenance"], (json{{"action_index", nullptr},
                                     {"execution_id", nullptr},
                                     {"observation_id", "obs-1"},
                                     {"report_id", nullptr},
                                     {"session_id", "ses-1"},
                                     {"step_index", 2},
                                     {"test_id", nullptr},
                                     {"test_name", nullptr},
                                     {"workflow_execution_id", "wf-1"}}));
  // The session id of the observation gives the first command and the workflow id of the report
  // the second.
  EXPECT_EQ(got["next_actions"], (json{"tamso device report --session-id ses-1 --json",
                                       "tamso workflow report wf-1 --json"}));
  EXPECT_EQ(got["screen"]["id"], "s1");
  EXPECT_EQ(got["requested"], (json{{"resolved_as", "screen"}, {"value", "cart"}}));

  // A null screen leaves the member out altogether instead of writing null.
  json by_id = buildTovraReportContract(nullptr, graph, "x", "observation", nullptr, observation,
                                        json::object());
  EXPECT_FALSE(by_id.contains("screen"));
  // With an execution id present the test report is offered and the session id gives no device
  // report command. In the case above there was no execution id, so the session was used.
  EXPECT_EQ(
      tovraReportNextActions(graph,
                             {{"report_id", "r"}, {"execution_id", "e"}, {"session_id", "s"}}),
      (json{"tamso tovra graph --app app-1 --report-id r --json", "tamso test report e --json"}));
  // An empty string and a number both count as no id, so no command is built from them.
  EXPECT_EQ(tovraReportNextActions(graph, {{"report_id", ""}, {"execution_id", 4}}), json::array());
}

// The nesting is intended: the entry's "runs" is a whole runs answer, and the list sits in that
// answer's own "runs".
json EvidenceEntry(json runs) {
  return {{"action_type", "tap"}, {"action_label", ""}, {"runs", {{"runs", std::move(runs)}}}};
}

TEST(TovraEdgeReportNextActions, FirstRunsWithoutRepeatsUpToAboutThree) {
  // Entry one gives two commands from its first run, and its second run, r9, is ignored. Entry two
  // has no runs, entry three repeats r1 and e1, and the session of entry four makes three, so
  // entries five and six are not used.
  json entries = {
      EvidenceEntry({{{"report_id", "r1"}, {"execution_id", "e1"}}, {{"report_id", "r9"}}}),
      EvidenceEntry(json::array()),
      EvidenceEntry({{{"report_id", "r1"}, {"execution_id", "e1"}}}),
      EvidenceEntry(json::array({{{"session_id", "s3"}}})),
      EvidenceEntry({{{"report_id", "r4"}, {"execution_id", "e4"}}}),
      EvidenceEntry(json::array({{{"report_id", "r5"}}})),
  };
  // The fourth entry brings the list to three; the fifth adds two and stops.
  std::vector<std::string> got = tovraEdgeReportNextActions("app", entries);
  EXPECT_EQ(got, (std::vector<std::string>{"tamso tovra graph --app app --report-id r1 --json",
                                           "tamso test report e1 --json",
                                           "tamso device report --session-id s3 --json"}));
  // Without the session entry the list holds two when r4 and e4 are reached, and both are added.
  // The limit is checked between entries, not between commands, so the result can have four; r5 is
  // then not read.
  entries.erase(entries.begin() + 3);
  got = tovraEdgeReportNextActions("app", entries);
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3], "tamso test report e4 --json");
  EXPECT_TRUE(tovraEdgeReportNextActions("app", json::array()).empty());
}

TEST(TovraIndex, ReadinessAndTheAppsDocument) {
  // An empty list supports readiness only when the total is also 0; a total of 2 with no apps
  // listed does not.
  EXPECT_TRUE(tovraIndexSupportsReadiness({{"apps", json::array()}, {"total", 0}}));
  EXPECT_FALSE(tovraIndexSupportsReadiness({{"apps", json::array()}, {"total", 2}}));
  // Having the "olap" member is enough, even when it is null.
  EXPECT_TRUE(tovraIndexSupportsReadiness(
      {{"apps", json::array({{{"app_id", "a"}, {"olap", nullptr}}})}, {"total", 4}}));
  // One app without the member, here b, makes the whole index unsupported.
  EXPECT_FALSE(tovraIndexSupportsReadiness(
      {{"apps", {{{"app_id", "a"}, {"olap", {{"ready", true}}}}, {{"app_id", "b"}}}}}));

  // The members it takes as received keep their kind; the others read as empty.
  auto text = [](const auto& record) {
    // Encoding the record lets the comparisons cover member order, nulls and escapes as well as
    // values. A failed encoding gives an empty string, which matches none of the expected texts.
    base::Result<std::string> out = base::json::Encode(record);
    EXPECT_TRUE(out.ok());
    return out.ok() ? *out : std::string();
  };
  // The numeric id reads as empty and the text "yes" is not a true readiness flag. Stats and
  // status are absent from the output, while the build, version and update time are written as
  // null.
  EXPECT_EQ(text(tovraIndexAppContract({{"app_id", 7}, {"olap", {{"ready", "yes"}}}}, false)),
            R"({"id":"","latest_build_id":null,"latest_version":null,"name":"",)"
            R"("platform":"","tovra_ready":false,"updated_at":null})");
  EXPECT_EQ(text(tovraIndexAppContract({{"app_id", "a"},
                                        {"app_name", "Shop <b>"},
                                        {"latest_build_id", 12},
                                        {"latest_build_version", {{"v", 1.5}}},
                                        {"stats", {{"screens", 3}}},
                                        {"status", "ready"},
                                        {"olap", {{"ready", true}}}},
                                       true)),
            R"({"id":"a","latest_build_id":12,"latest_version":{"v":1.5},)"
            R"("name":"Shop \u003cb\u003e","platform":"","stats":{"screens":3},)"
            R"("tovra_ready":true,"tovra_status":"ready","updated_at":null})");

  const json index = {{"total", "9"},
                      {"apps",
                       {{{"app_id", "a"}, {"platform", "IOS"}, {"olap", {{"ready", true}}}},
                        {{"app_id", "b"}, {"platform", "android"}, {"olap", {{"ready", true}}}},
                        {{"app_id", "c"}, {"platform", "ios"}, {"olap", {{"ready", false}}}}}}};
  // Apps a and b are ready, which gives ready_count 2 before the platform filter. Of these only a
  // is on iOS, with "IOS" matched regardless of case, so count is 1; c is on iOS but not ready.
  TovraApps ready = buildTovraApps(index, false, "ios");
  EXPECT_EQ(ready.count, 1);
  EXPECT_EQ(ready.ready_count, 2);
  EXPECT_EQ(ready.total, 0);  // a string total reads as 0
  ASSERT_EQ(ready.apps.size(), 1u);
  EXPECT_EQ(ready.apps[0].id, "a");
  // Passing true brings in the app that is not ready, and an empty platform filters nothing, so
  // all three are listed.
  TovraApps all = buildTovraApps(index, true, "");
  EXPECT_EQ(all.count, 3);
  ASSERT_EQ(all.apps.size(), 3u);
  EXPECT_EQ(all.apps[2].tovra_status, "");
  EXPECT_EQ(text(buildTovraApps(json::object(), true, "")),
            R"({"apps":[],"contract":"tovra_apps.v1","count":0,"ready_count":0,"total":0})");
}

TEST(TovraObservationNextActions, KeepsTheAnswersTextsAndEndsWithTheReport) {
  // The empty string, the number and the object are dropped, the two texts keep their order, and
  // the report command comes last.
  json got = tovraObservationNextActions({{"next_actions", {"one", "", 3, {{"x", 1}}, "two"}}},
                                         "obs-1", "app-1");
  EXPECT_EQ(got, (json{"one", "two", "tamso tovra report obs-1 --app app-1 --json"}));
  // Marking turns a value that is not an object, here an array, into one, so the contract and
  // projection always have a place to go.
  json answer = json::array();
  markTovraEvidence(answer, "tovra_observation.v1");
  EXPECT_EQ(answer, (json{{"contract", "tovra_observation.v1"},
                          {"projection", {{"data_source", "evidence"}}}}));
}

TEST(TovraOpenAddress, RangeBuildAndVariants) {
  // The wanted addresses also fix the details: trailing slashes of the base are removed, " 7D " is
  // trimmed and lowered to 7d, a space in the build becomes a plus, and parameters that are empty
  // or off are omitted.
  struct Case {
    const char* base;
    const char* build;
    const char* since;
    bool variants;
    const char* want;
  } cases[] = {
      {"https://web.example//", "", "", false, "https://web.example/apps/app-1/tovra"},
      {"https://web.example", "b-1", " 7D ", true,
       "https://web.example/apps/app-1/tovra?buildId=b-1&includeVariants=1&range=7d"},
      {"https://web.example", "b 2", "30d", false,
       "https://web.example/apps/app-1/tovra?buildId=b+2&range=30d"},
      {"https://web.example", "", "1d", false, "https://web.example/apps/app-1/tovra?range=1d"},
  };
  for (const Case& c : cases) {
    auto got = tovraOpenAddress(c.base, "app-1", c.build, c.since, c.variants);
    ASSERT_TRUE(got.ok()) << c.want;
    EXPECT_EQ(*got, c.want);
  }
  // A day count that is not offered, another unit and a unit without a number all fail with the
  // same message.
  for (const char* since : {"14d", "7h", "d"}) {
    auto got = tovraOpenAddress("https://web.example", "app-1", "", since, false);
    ASSERT_FALSE(got.ok()) << since;
    EXPECT_EQ(got.error().text(), "--since must be 1d, 7d, or 30d when opening the Tovra product");
  }
}

}  // namespace
}  // namespace tamso::appgraph
