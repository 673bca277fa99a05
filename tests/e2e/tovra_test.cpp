// The `tovra` graph commands through the binary against the stand-in's app
// graph: the brief and graph documents (compared with their golden copies),
// the query they send, app and build resolution, and screenshot downloads;
// the app list, the web view, the screen, neighbour, search, edge and area
// documents, and the evidence behind screens (observations and reports), in
// JSON and as text.
//
// TAMSO_UPDATE_GOLDEN=1 rewrites the golden copies from the program's output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "support/fake_browser.h"
#include "support/fake_builds.h"
#include "support/fake_reports.h"
#include "support/fake_service.h"
#include "support/fake_tovra.h"
#include "support/golden_file.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;
namespace stdfs = std::filesystem;

// Seeds a fake service with a sample app graph, its images and, where needed, observations and
// reports, then runs the tovra commands and checks their documents, messages and requests. Most
// document checks run in two layers: the output is held to a golden copy, then parsed so that the
// rules behind it are stated one by one. The fixtures build on each other, from the graph alone to
// helpers for the inspection commands and on to the reports behind a screen. Graph requests are
// looked up by their order within a test, so adding or removing a run shifts the later indexes.
constexpr char kGraphRoute[] = "/api/v1/tovra/v2/apps/{id}/graph";

std::string GoldenPath(const std::string& name) {
  return harness::SourceDir() + "/tests/e2e/fixtures/tovra/" + name;
}

// The program's output equals the golden copy byte for byte.
void ExpectGolden(const std::string& name, const std::string& out) {
  harness::ExpectGoldenFile(GoldenPath(name), out);
}

// Every object of the document lists its keys in ascending byte order.
void ExpectSortedKeys(const std::string& text) {
  // The text is parsed into the ordered form because the plain json type sorts keys itself and
  // would hide a wrong order. The function refers to itself by reference so that it can descend
  // into nested values.
  std::function<void(const nlohmann::ordered_json&)> walk = [&](const nlohmann::ordered_json& v) {
    if (v.is_object()) {
      // The previous key belongs to one object. A nested object starts afresh, so its first key is
      // not compared with its parent's.
      std::string previous;
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) EXPECT_LT(previous, it.key());
        previous = it.key();
        first = false;
        walk(it.value());
      }
    } else if (v.is_array()) {
      for (const auto& item : v)
        walk(item);
    }
  };
  walk(nlohmann::ordered_json::parse(text));
}

// Fixture with one iOS app, its sample graph and its images. The app comes first because the graph
// is stored under the id that AddApp returns. Runs get a temporary home, where the screenshot
// tests also place their "shots" directory.
class TovraTest : public TamsoTest {
 protected:
  TovraTest() : builds_(svc_), tovra_(svc_, kKey) {
    app_id_ = builds_.AddApp("Stand-in Shop", "iOS");
    tovra_.SetGraph(app_id_, SampleTovraGraph(app_id_));
    ServeSampleTovraImages(tovra_);
    defaults_ = {.env = {{"TAMSO_API_KEY", kKey}}, .home = home_.path()};
  }

  // Returns the query of the graph request with this index, counted from the first of the test. A
  // run that stops before asking for the graph does not use up an index.
  json graphQuery(size_t index = 0) const {
    auto requests = svc_.Requests("GET", kGraphRoute);
    EXPECT_GT(requests.size(), index);
    json q = json::object();
    // The expectation above does not leave the function, so this check keeps a missing request
    // from reading past the end; the caller then gets an empty object.
    if (requests.size() > index) {
      for (const auto& [k, v] : requests[index].query)
        q[k] = v;
    }
    return q;
  }
  size_t shotCount() const {
    size_t n = 0;
    // A directory that was not created counts as no files, and iterating over it would throw.
    // Whatever is inside is counted, so a partial download left behind would show too.
    if (!stdfs::exists(home_.path() + "/shots")) return 0;
    for (const auto& entry : stdfs::directory_iterator(home_.path() + "/shots")) {
      (void)entry;
      ++n;
    }
    return n;
  }

  static constexpr char kKey[] = "tovra-key";
  TempDir home_{"tamso-tovra-home-"};
  FakeBuilds builds_;
  FakeTovra tovra_;
  std::string app_id_;
};

TEST_F(TovraTest, BriefJSONMatchesItsGoldenCopy) {
  // The app is given by name here, so the run also covers the lookup that turns it into the id
  // seen in the document.
  RunResult r = run({"tovra", "brief", "--app", "Stand-in Shop", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  ExpectGolden("brief.json", r.out);
  ExpectSortedKeys(r.out);
  EXPECT_EQ(r.err, "");

  json brief = json::parse(r.out);
  EXPECT_EQ(brief["contract"], "tovra_brief.v2");
  EXPECT_EQ(brief["app"], (json{{"id", app_id_}, {"name", "Stand-in Shop"}, {"platform", "iOS"}}));
  // The sentence is put together from the graph's totals, so 60 relationships are named although
  // the graph document returns 59 of them.
  EXPECT_EQ(brief["summary"],
            "Stand-in Shop has 30 screens connected by 60 observed relationships across 4 product "
            "areas.");
  EXPECT_LE(brief["starting_anchors"].size(), 8u);
  EXPECT_EQ(brief["starting_anchors"][0]["reasons"][0], "curated_entry");
  EXPECT_EQ(brief["high_connectivity_screens"].size(), 10u);
  ASSERT_EQ(brief["visual_sample"].size(), 6u);
  // The sample starts with one screen of each of the four areas.
  std::set<std::string> areas;
  for (int i = 0; i < 4; ++i)
    areas.insert(brief["visual_sample"][i]["product_area"].get<std::string>());
  // Four entries give four different areas, so no area is repeated before each has had its turn;
  // the sample holds six in all.
  EXPECT_EQ(areas.size(), 4u);
  // The suggested command uses the app's id rather than the name that was typed, which keeps it
  // exact even when names clash.
  EXPECT_EQ(brief["next_actions"][0], "tamso tovra graph --app " + app_id_);
  EXPECT_EQ(brief["curation"], (json{{"hidden_screens", 1}, {"pinned_entries", 2}}));
  // Escaped as the program writes every document.
  EXPECT_THAT(r.out, HasSubstr("Pay \\u003cnow\\u003e \\u0026 review the order"));
}

TEST_F(TovraTest, GraphJSONMatchesItsGoldenCopies) {
  RunResult whole = run({"tovra", "graph", "--app", "Stand-in Shop", "--json"});
  ASSERT_EQ(whole.exit_code, 0) << whole.Describe() << svc_.Describe();
  ExpectGolden("graph.json", whole.out);
  ExpectSortedKeys(whole.out);
  json graph = json::parse(whole.out);
  EXPECT_EQ(graph["contract"], "tovra_graph.v1");
  EXPECT_EQ(graph["nodes"].size(), 30u);
  EXPECT_EQ(graph["truncated"], false);
  EXPECT_EQ(graph["has_more"], false);
  // The edge to a screen outside the list is left out.
  EXPECT_EQ(graph["returned"], (json{{"edges", 59}, {"nodes", 30}}));
  // The statistics describe the graph as the service holds it, so they keep the 60 while the
  // returned count drops to 59.
  EXPECT_EQ(graph["stats"]["edges"], 60);
  // Sorted by source name, then target name.
  std::vector<std::string> keys;
  // The zero byte between the two names keeps them apart and sorts before any other byte. A source
  // "A" therefore comes before "AB" whatever the targets are, just as if the names were compared
  // one after the other.
  for (const json& e : graph["edges"])
    keys.push_back(e["source"]["name"].get<std::string>() + '\0' +
                   e["target"]["name"].get<std::string>());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_THAT(whole.out, HasSubstr("tovra?view=graph\\u0026x=1"));

  RunResult cut = run({"tovra", "graph", "--app", "Stand-in Shop", "--json", "--limit", "5"});
  ASSERT_EQ(cut.exit_code, 0) << cut.Describe();
  ExpectGolden("graph_limit_5.json", cut.out);
  json five = json::parse(cut.out);
  ASSERT_EQ(five["nodes"].size(), 5u);
  // The cut keeps the first five screens in order, so the last one is scr-05.
  EXPECT_EQ(five["nodes"][4]["id"], "scr-05");
  EXPECT_EQ(five["truncated"], true);
  EXPECT_EQ(five["has_more"], true);
  EXPECT_EQ(five["returned"]["nodes"], 5);
  // The limit changes what is returned, not the statistics: 5 screens come back and 30 are still
  // reported.
  EXPECT_EQ(five["stats"]["nodes"], 30);
  // An edge may stay only if both of its ends were kept. The ids are padded to two digits, so
  // comparing them as text gives the numeric order, and "scr-05" is the upper bound.
  for (const json& e : five["edges"]) {
    EXPECT_LE(e["source"]["id"].get<std::string>(), "scr-05");
    EXPECT_LE(e["target"]["id"].get<std::string>(), "scr-05");
  }
  for (const json& a : five["starting_anchors"])
    EXPECT_LE(a["id"].get<std::string>(), "scr-05");

  // The map alias prints the same document.
  RunResult map =
      run({"tovra", "map", "--app", "Stand-in Shop", "--limit", "5"}, {.args = {"--json"}});
  ASSERT_EQ(map.exit_code, 0) << map.Describe();
  // The outputs are compared as bytes with the run of limit 5 above, so the alias needs no golden
  // copy of its own.
  EXPECT_EQ(map.out, cut.out);
}

TEST_F(TovraTest, TheQueryCarriesTheScope) {
  // The limit of 10 applies to what is printed. The service is asked for 840, while the 2000 of
  // the next run goes through unchanged.
  ASSERT_EQ(run({"tovra", "graph", "--app", app_id_, "--json", "--limit", "10"}).exit_code, 0);
  json q = graphQuery(0);
  // The whole query is compared, so a default run may not send filters such as a build or a start
  // time, nor ask for screenshots.
  EXPECT_EQ(q, (json{{"include_details", "false"},
                     {"include_flows", "false"},
                     {"limit", "840"},
                     {"surface_scope", "all"},
                     {"visibility", "included"}}));

  // Sets nearly every scope flag at once, to check that each travels under its own query name and
  // that brief sends them as graph does.
  ASSERT_EQ(run({"tovra",
                 "brief",
                 "--app",
                 app_id_,
                 "--json",
                 "--limit",
                 "2000",
                 "--include-variants=false",
                 "--report-id",
                 "r1",
                 "--test-id",
                 "t1",
                 "--workflow-execution-id",
                 "w1",
                 "--source-kind",
                 "test",
                 "--to",
                 "T2",
                 "--surface-scope",
                 "app",
                 "--visibility",
                 "included+excluded_debug",
                 "--screenshots"})
                .exit_code,
            0);
  q = graphQuery(1);
  EXPECT_EQ(q["limit"], "2000");
  // A variants flag that was given is sent even when it is false. The last run of this test shows
  // that it is absent when not given.
  EXPECT_EQ(q["include_variants"], "false");
  EXPECT_EQ(q["include_screenshots"], "true");
  EXPECT_EQ(q["report_id"], "r1");
  EXPECT_EQ(q["test_id"], "t1");
  EXPECT_EQ(q["workflow_execution_id"], "w1");
  EXPECT_EQ(q["source_kind"], "test");
  // The text "T2" is no time at all, which shows that the value of --to is passed on unread.
  EXPECT_EQ(q["to_time"], "T2");
  EXPECT_EQ(q["surface_scope"], "app");
  EXPECT_EQ(q["visibility"], "included+excluded_debug");
  EXPECT_FALSE(q.contains("from_time"));
  EXPECT_FALSE(q.contains("build_id"));

  // --since becomes a start time seven days back in UTC; --from wins over it.
  ASSERT_EQ(run({"tovra", "graph", "--app", app_id_, "--json", "--since", "7d"}).exit_code, 0);
  const std::string from = graphQuery(2)["from_time"];
  EXPECT_THAT(from,
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  const auto now = std::chrono::system_clock::now();
  std::tm tm{};
  // The structure was cleared first because strptime fills in only the fields its format names.
  ASSERT_NE(strptime(from.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr);
  // timegm reads the fields as UTC, matching the Z at the end of the text; mktime would shift them
  // by the zone of the machine.
  const auto sent = std::chrono::system_clock::from_time_t(timegm(&tm));
  const auto back = std::chrono::duration_cast<std::chrono::seconds>(now - sent).count();
  // Seven days are 604800 seconds. The clock is read after the command has ended, so the distance
  // is normally a little more than that: up to 600 seconds are allowed for a slow run and 5
  // seconds below for rounding.
  EXPECT_GE(back, 7 * 86400 - 5);
  EXPECT_LE(back, 7 * 86400 + 600);

  ASSERT_EQ(run({"tovra", "graph", "--app", app_id_, "--json", "--since", "2w"}).exit_code, 0);
  // "2w" is not turned into a time as "7d" is; it is passed on as it stands.
  EXPECT_EQ(graphQuery(3)["from_time"], "2w");
  ASSERT_EQ(run({"tovra", "graph", "--app", app_id_, "--json", "--since", "7d", "--from", "F1"})
                .exit_code,
            0);
  EXPECT_EQ(graphQuery(4)["from_time"], "F1");
  EXPECT_FALSE(graphQuery(4).contains("include_variants"));
}

TEST_F(TovraTest, AppResolution) {
  // "Shop" and "shop" differ only in case, and "Shopping" merely contains them. The search for
  // "shop" below must therefore name the first two and leave out the third.
  builds_.AddApp("Shop", "iOS");
  const std::string lower_shop = builds_.AddApp("shop", "Android");
  builds_.AddApp("Shopping", "Android");

  // The info and dim lines show in text mode; JSON mode keeps the error line.
  RunResult missing = run({"tovra", "brief", "--app", "Nope"});
  EXPECT_EQ(missing.exit_code, 1) << missing.Describe();
  EXPECT_THAT(missing.err, HasSubstr("App \"Nope\" not found"));
  EXPECT_THAT(missing.err, HasSubstr("Run 'tamso tovra apps' to list apps."));
  EXPECT_THAT(missing.err, HasSubstr("Error: app not found\n"));
  EXPECT_EQ(missing.out, "");

  RunResult missing_json = run({"tovra", "brief", "--app", "Nope", "--json"});
  EXPECT_EQ(missing_json.exit_code, 1);
  // The two lines must follow each other directly, so the hint about listing apps, which text mode
  // prints, may not come between them.
  EXPECT_THAT(missing_json.err, HasSubstr("App \"Nope\" not found\nError: app not found\n"));
  EXPECT_EQ(missing_json.out, "");

  RunResult ambiguous = run({"tovra", "graph", "--app", "shop"});
  EXPECT_EQ(ambiguous.exit_code, 1) << ambiguous.Describe();
  EXPECT_THAT(ambiguous.err,
              HasSubstr("App \"shop\" is ambiguous. Use one of these exact app ids:"));
  // The id of this app was not kept when it was added, so a pattern stands in its place; the other
  // app's id is matched exactly.
  EXPECT_THAT(ambiguous.err, ContainsRegex("tamso tovra brief --app a[0-9-]+    # Shop \\(iOS\\)"));
  EXPECT_THAT(ambiguous.err,
              HasSubstr("tamso tovra brief --app " + lower_shop + "    # shop (Android)"));
  EXPECT_THAT(ambiguous.err, Not(HasSubstr("Shopping")));
  EXPECT_THAT(ambiguous.err, HasSubstr("Error: ambiguous app\n"));
  EXPECT_EQ(ambiguous.out, "");
  // Neither an unknown nor an ambiguous name may get as far as asking for a graph.
  EXPECT_EQ(svc_.Count("GET", kGraphRoute), 0u);

  // A partial name that names one app; a search of page 1 with 10 apps.
  ASSERT_EQ(run({"tovra", "brief", "--app", "Stand-in", "--json"}).exit_code, 0);
  auto searches = svc_.Requests("GET", "/api/v1/apps/");
  ASSERT_FALSE(searches.empty());
  EXPECT_EQ(searches.back().Query("search"), "Stand-in");
  EXPECT_EQ(searches.back().Query("page_size"), "10");

  // An upper-case id is fetched directly by its lower-case form.
  std::string upper = app_id_;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Remembering the number of list requests lets the check after the run show that an id is not
  // searched for as a name.
  const size_t lists = svc_.Count("GET", "/api/v1/apps/");
  RunResult by_id = run({"tovra", "brief", "--app", upper, "--json"});
  ASSERT_EQ(by_id.exit_code, 0) << by_id.Describe();
  EXPECT_EQ(svc_.Count("GET", "/api/v1/apps/"), lists);
  // The request carries the lower-case id although the upper-case form was typed.
  EXPECT_EQ(svc_.Requests("GET", kGraphRoute).back().Param("id"), app_id_);

  RunResult unknown_id =
      run({"tovra", "brief", "--app", "a0000999-0000-4000-8000-000000000999", "--json"});
  // A well-formed id that belongs to no app fails with the service's answer, not with the message
  // for an unknown name.
  EXPECT_EQ(unknown_id.exit_code, 1);
  EXPECT_THAT(unknown_id.err, HasSubstr("App not found"));
  EXPECT_EQ(unknown_id.out, "");

  RunResult without = run({"tovra", "graph", "--json"});
  EXPECT_EQ(without.exit_code, 1);
  EXPECT_THAT(without.err, HasSubstr("required flag(s) \"app\" not set"));
}

TEST_F(TovraTest, BuildResolution) {
  // latest without builds, and the default all: no build filter.
  ASSERT_EQ(run({"tovra", "graph", "--app", app_id_, "--json", "--build", "latest"}).exit_code, 0);
  EXPECT_FALSE(graphQuery(0).contains("build_id"));

  // The order of these two calls matters: "latest" must pick the build added last, 1.5.0, while
  // "1.4.2" must find the older one.
  const std::string old_build = builds_.AddVersion(app_id_, "1.4.2");
  const std::string new_build = builds_.AddVersion(app_id_, "1.5.0");
  ASSERT_EQ(run({"tovra", "graph", "--app", app_id_, "--json", "--build", "latest"}).exit_code, 0);
  EXPECT_EQ(graphQuery(1)["build_id"], new_build);
  ASSERT_EQ(run({"tovra", "graph", "--app", app_id_, "--json", "--build", "1.4.2"}).exit_code, 0);
  EXPECT_EQ(graphQuery(2)["build_id"], old_build);
  ASSERT_EQ(run({"tovra", "graph", "--app", app_id_, "--json", "--build", "9.9.9"}).exit_code, 0);
  // A value that matches no version is taken for a build id and sent as it is, so "9.9.9" reaches
  // the service and is not an error here.
  EXPECT_EQ(graphQuery(3)["build_id"], "9.9.9");
  ASSERT_EQ(run({"tovra", "graph", "--app", app_id_, "--json"}).exit_code, 0);
  EXPECT_FALSE(graphQuery(4).contains("build_id"));

  // A failed build lookup must fail the command. Going on without the filter would print the graph
  // of all builds as if it were the one asked for.
  svc_.Script("GET", "/api/v1/apps/{id}/builds", {Reply::Error(403, "builds are hidden")});
  RunResult failed = run({"tovra", "graph", "--app", app_id_, "--json", "--build", "1.4.2"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_THAT(failed.err, HasSubstr("builds are hidden"));
  EXPECT_EQ(failed.out, "");
}

TEST_F(TovraTest, ScreenshotsAreDownloadedOnceAndReused) {
  // The directory is relative, so it lands under the working directory, which is the home that
  // shotCount looks in.
  RunResult first = run({"tovra", "graph", "--app", app_id_, "--json", "--screenshot-dir", "shots"},
                        {.cwd = home_.path()});
  ASSERT_EQ(first.exit_code, 0) << first.Describe();
  json graph = json::parse(first.out);
  // Asking for a directory is enough to request the image addresses; --screenshots need not be
  // given as well.
  EXPECT_EQ(graphQuery(0)["include_screenshots"], "true");
  // 29 screens name 28 images: two share one address, one has none.
  EXPECT_EQ(shotCount(), 28u);
  // Two screens share this image, yet it is fetched once.
  EXPECT_EQ(tovra_.ScreenshotFetches("shared.jpg"), 1u);
  EXPECT_EQ(tovra_.ScreenshotFetches("scr-01.png"), 1u);
  std::map<std::string, std::string> local;
  for (const json& n : graph["nodes"]) {
    if (!n.contains("screenshot_url")) continue;
    const std::string path = n["local_screenshot_path"];
    // The file name is made of 32 hexadecimal digits and an extension, and the path keeps the
    // relative form in which the directory was given.
    EXPECT_THAT(path, ::testing::MatchesRegex("shots/tovra-[0-9a-f]{32}\\.(png|jpg|webp)"));
    EXPECT_TRUE(stdfs::is_regular_file(home_.path() + "/" + path)) << path;
    local[n["id"]] = path;
  }
  // One shared address gives one file, so both screens must point to the same path.
  EXPECT_EQ(local["scr-06"], local["scr-07"]);
  // The extension follows the kind of image: the same run writes .webp here and .jpg for the
  // shared one.
  EXPECT_THAT(local["scr-08"], ::testing::EndsWith(".webp"));
  EXPECT_THAT(local["scr-06"], ::testing::EndsWith(".jpg"));
  // Anchors and edges that carry the same screen carry its path too.
  for (const json& a : graph["starting_anchors"]) {
    // The lookup goes by screen id, so an anchor that shows an image must name the very file its
    // node names.
    if (a.contains("screenshot_url")) EXPECT_EQ(a["local_screenshot_path"], local[a["id"]]);
  }

  // A second run finds every image on disk and downloads none. The image
  // whose address has no extension is asked for once more, for its type,
  // and its body is left unread.
  RunResult second = run(
      {"tovra", "graph", "--app", app_id_, "--json", "--screenshot-dir", home_.path() + "/shots/"});
  ASSERT_EQ(second.exit_code, 0) << second.Describe();
  // The count is still 1 after the second run, so the file on disk was used although the directory
  // was now given as an absolute path with a trailing slash.
  EXPECT_EQ(tovra_.ScreenshotFetches("shared.jpg"), 1u);
  EXPECT_EQ(tovra_.ScreenshotFetches("scr-01.png"), 1u);
  // One request per run: without an extension in the address, the file name cannot be settled
  // until the service has told the type.
  EXPECT_EQ(tovra_.ScreenshotFetches("scr-07"), 2u);
  EXPECT_EQ(shotCount(), 28u);
  EXPECT_THAT(second.out,
              HasSubstr("\"local_screenshot_path\": \"" + home_.path() + "/shots/tovra-"));

  // --screenshots alone asks for addresses and downloads nothing.
  RunResult urls = run({"tovra", "graph", "--app", app_id_, "--json", "--screenshots"});
  ASSERT_EQ(urls.exit_code, 0);
  // The signed query of the address must survive whole, with its ampersand escaped as in the rest
  // of the document.
  EXPECT_THAT(urls.out, HasSubstr("?X-Expires=600\\u0026X-Signature=s1g\""));
  EXPECT_THAT(urls.out, Not(HasSubstr("local_screenshot_path")));
}

TEST_F(TovraTest, TheBriefDownloadsOnlyItsVisualSample) {
  RunResult r = run({"tovra", "brief", "--app", app_id_, "--json", "--screenshot-dir", "shots"},
                    {.cwd = home_.path()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json brief = json::parse(r.out);
  // All six samples must have a file, while the lists of connected screens stay without paths so
  // that a brief remains quick to fetch.
  for (const json& s : brief["visual_sample"])
    EXPECT_TRUE(s.contains("local_screenshot_path")) << s["id"];
  for (const json& s : brief["high_connectivity_screens"])
    EXPECT_FALSE(s.contains("local_screenshot_path")) << s["id"];
  // Six samples give six files, so nothing beyond the sample was stored.
  EXPECT_EQ(shotCount(), 6u);
}

TEST_F(TovraTest, AnOversizedScreenshotFailsAndLeavesNothing) {
  // The body has 25 MiB, above the 20 MiB the error message names. The limit of 1 below leaves
  // scr-01 as the one screen whose image is wanted.
  tovra_.SetScreenshot("scr-01.png", std::string(25 * 1024 * 1024, 'x'), "image/png");
  RunResult r = run({"tovra", "graph", "--app", app_id_, "--json", "--limit", "1",
                     "--screenshot-dir", home_.path() + "/shots"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: download screenshot: response exceeds 20 MiB\n"));
  EXPECT_EQ(r.out, "");
  // The directory is made before the download and stays, but no part of the refused image may be
  // left in it.
  EXPECT_TRUE(stdfs::is_directory(home_.path() + "/shots"));
  EXPECT_EQ(shotCount(), 0u);

  tovra_.SetScreenshot("scr-01.png", "", "image/png");
  // The replacement graph has a single screen, and its image name is one this test does not serve,
  // so the download is answered with 403.
  tovra_.SetGraph(app_id_, json{{"app_id", app_id_},
                                {"nodes", {{{"id", "x"}, {"screenshot_name", "missing.png"}}}}});
  RunResult expired = run(
      {"tovra", "graph", "--app", app_id_, "--json", "--screenshot-dir", home_.path() + "/shots"});
  EXPECT_EQ(expired.exit_code, 1);
  EXPECT_THAT(expired.err, HasSubstr("Error: download screenshot: 403 Forbidden\n"));
  // The graph itself was fetched, but a failed download must not leave half a result on standard
  // output.
  EXPECT_EQ(expired.out, "");
}

TEST_F(TovraTest, TextForms) {
  RunResult brief = run({"tovra", "brief", "--app", app_id_});
  ASSERT_EQ(brief.exit_code, 0) << brief.Describe();
  // The text form is written to standard error, so standard output stays empty unless JSON is
  // asked for.
  EXPECT_EQ(brief.out, "");
  EXPECT_THAT(brief.err, HasSubstr("Stand-in Shop has 30 screens connected by 60 observed "
                                   "relationships across 4 product areas.\n  source=olap\n"));
  EXPECT_THAT(brief.err, HasSubstr("\nProduct areas:\n  Account: 9 screens\n"));
  EXPECT_THAT(
      brief.err,
      HasSubstr("\nStarting anchors:\n  Search  [curated_entry]  in=3 out=3 obs=3\n    scr-05\n"));
  EXPECT_THAT(brief.err, HasSubstr("\nHighly connected screens:\n"));
  EXPECT_THAT(brief.err, HasSubstr("\nVisual evidence sample:\n"));
  EXPECT_THAT(brief.err,
              HasSubstr("\nStarting anchors are traversal hints, not a parent/child "
                        "hierarchy. Inspect their screenshots, then follow observed "
                        "edges in both directions.\n\nNext:\n  tamso tovra graph --app " +
                        app_id_ + "\n"));

  RunResult cut = run({"tovra", "graph", "--app", app_id_, "--limit", "3"});
  ASSERT_EQ(cut.exit_code, 0) << cut.Describe();
  EXPECT_EQ(cut.out, "");
  // The heading counts the whole graph, 30 screens, even though just 3 were requested; the line
  // after it warns that the list is cut.
  EXPECT_THAT(cut.err, HasSubstr("Stand-in Shop knowledge graph\n  30 screens, 60 observed "
                                 "relationships, 214 observations\n  response is truncated; "
                                 "increase --limit before treating this as the complete graph\n"));
  // A cut response gets the warning about truncation, and the line with the returned numbers is
  // then left out.
  EXPECT_THAT(cut.err, Not(HasSubstr("returned ")));
  EXPECT_THAT(cut.err, HasSubstr("Use --include-variants when state variants are relevant"));

  // No limit is given here, so the response is not truncated, and asking for variants must remove
  // the hint that recommends them.
  RunResult whole = run({"tovra", "graph", "--app", app_id_, "--include-variants"});
  ASSERT_EQ(whole.exit_code, 0) << whole.Describe();
  // 59 of 60 relationships come back: one leads outside the screens.
  EXPECT_THAT(whole.err, HasSubstr("  returned 30 screens and 59 relationships; increase --limit "
                                   "for more\n"));
  EXPECT_THAT(whole.err, HasSubstr("\nConnections:\n"));
  // The edge leads from a screen to itself. Its id line joins the two ends, the relation, the
  // action and the label, and the bars are escaped since they would otherwise separate
  // alternatives.
  EXPECT_THAT(whole.err,
              ContainsRegex("\n  Search --\\[Refine query; obs=3\\]--> Search\n    "
                            "scr-05->scr-05\\|observed_transition\\|type\\|Refine query\n"));
  EXPECT_THAT(whole.err, Not(HasSubstr("Use --include-variants")));

  RunResult quiet = run({"-q", "tovra", "brief", "--app", app_id_});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, "");
  // With -q even the document is silenced in text form, though the command still runs and
  // succeeds.
  EXPECT_EQ(quiet.err, "");

  // The root's --json before the command.
  RunResult root_json = run({"--json", "tovra", "brief", "--app", app_id_});
  ASSERT_EQ(root_json.exit_code, 0);
  // The flag means the same before the command name as after it: the JSON document appears on
  // standard output.
  EXPECT_EQ(json::parse(root_json.out)["contract"], "tovra_brief.v2");
}

// Holds the complete text forms to golden copies, where the test above picks out single passages.
// The default and the cut graph are both kept because their headings and hints differ.
TEST_F(TovraTest, GraphAndBriefTextMatchTheirGoldenCopies) {
  const struct {
    std::vector<std::string> args;
    const char* golden;
  } cases[] = {
      {{"tovra", "graph", "--app", app_id_}, "graph.txt"},
      {{"tovra", "graph", "--app", app_id_, "--limit", "5"}, "graph_limit_5.txt"},
      {{"tovra", "brief", "--app", app_id_}, "brief.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    RunResult r = run(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(r.out, "");
    // The captured standard error is the document itself, so a stray warning would also break the
    // comparison.
    ExpectGolden(c.golden, r.err);
  }
}

TEST_F(TovraTest, TheBareCommandGuidesAndSignedOutRunsFail) {
  RunResult guide = run({"tovra"});
  EXPECT_EQ(guide.exit_code, 0) << guide.Describe();
  EXPECT_THAT(guide.err, HasSubstr("Start with one of these:\n  tamso tovra apps\n"));
  EXPECT_THAT(guide.err, HasSubstr("\nThen traverse bottom-up from a starting anchor:\n  tamso "
                                   "tovra open --app \"My App\"\n"));
  EXPECT_THAT(guide.err, HasSubstr("\nTreat names and summaries as navigation aids. Open the real "
                                   "screenshots and watch edge video evidence before claiming "
                                   "what the app does.\n"));
  // The bare command takes no arguments of its own, so an unknown word is an error and does not
  // print the guide.
  EXPECT_EQ(run({"tovra", "extra"}).exit_code, 1);

  // The default settings of the fixture include the key, so it has to be taken out again for this
  // run.
  RunResult signed_out = run({"tovra", "brief", "--app", app_id_}, {.unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(signed_out.exit_code, 1);
  EXPECT_THAT(signed_out.err, HasSubstr("not authenticated"));
  EXPECT_EQ(svc_.Count("GET", kGraphRoute), 0u);
}

// The inspection commands: each document's JSON and text form against its
// golden copy, with the evidence the stand-in serves beside the graph.
class TovraInspectTest : public TovraTest {
 protected:
  // JSON on standard output and nothing else; the text form on standard
  // error and nothing on standard output.
  void expectForms(const std::vector<std::string>& args, const std::string& name) {
    // The command runs twice, once as JSON and once as text, so requests counted after this helper
    // are doubled. An assertion that fails here leaves the helper but not the test that called it.
    std::vector<std::string> with_json = args;
    with_json.push_back("--json");
    RunResult j = run(with_json);
    ASSERT_EQ(j.exit_code, 0) << j.Describe() << svc_.Describe();
    EXPECT_EQ(j.err, "");
    ExpectGolden(name + ".json", j.out);
    ExpectSortedKeys(j.out);
    RunResult t = run(args);
    ASSERT_EQ(t.exit_code, 0) << t.Describe();
    EXPECT_EQ(t.out, "");
    ExpectGolden(name + ".txt", t.err);
  }
  json runJSON(std::vector<std::string> args) {
    args.push_back("--json");
    RunResult r = run(args);
    // This is an expectation because an assertion cannot leave a function that returns a value.
    // After a failure a null document is returned, which keeps error text from being parsed as
    // JSON.
    EXPECT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
    return r.exit_code == 0 ? json::parse(r.out) : json();
  }
  // Checks what the failures have in common, exit code 1 and an empty standard output, and returns
  // the result so that the caller can check the message.
  RunResult runFailing(const std::vector<std::string>& args) {
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(r.out, "");
    return r;
  }
  // Appends the app's id, so the tests list just the arguments that matter to them.
  std::vector<std::string> app(std::vector<std::string> args) const {
    args.push_back("--app");
    args.push_back(app_id_);
    return args;
  }
};

// Index with five entries for the filters: two ready iOS apps spelled "ios" and "iOS", one Android
// app that is not ready, one ready Android app without a status, and a plain string where an app
// belongs.
json TovraIndex() {
  return {{"total", 5},
          {"apps",
           {{{"app_id", "app-ios"},
             {"app_name", "Shop"},
             {"platform", "ios"},
             {"status", "ready"},
             {"olap", {{"ready", true}}},
             {"latest_build_id", "b-9"},
             {"latest_build_version", "2.0.1"},
             {"updated_at", "2026-12-01T10:00:00Z"},
             {"stats", {{"screens", 30}}}},
            {{"app_id", "app-android"},
             {"app_name", "Shop Android"},
             {"platform", "android"},
             {"status", "building"},
             {"olap", {{"ready", false}}}},
            {{"app_id", "app-ios-2"},
             {"app_name", "Shop Beta"},
             {"platform", "iOS"},
             {"status", "ready"},
             {"olap", {{"ready", true}}},
             {"latest_build_id", nullptr}},
            {{"app_id", "app-droid-2"},
             {"app_name", "Shop Lite"},
             {"platform", "android"},
             {"olap", {{"ready", true}}}},
            "not an app"}}};
}

TEST_F(TovraInspectTest, AppsListsTheReadyAppsOfThePlatform) {
  tovra_.SetIndex(TovraIndex());
  // "IOS" matches both spellings in the index, so case is ignored for the platform.
  expectForms({"tovra", "apps", "--platform", "IOS"}, "apps");
  const auto asked = svc_.Requests("GET", "/api/v1/tovra/v2/index");
  // The helper has already run the command twice; the last request stands for both.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().Query("olap_ready"), "true");
  EXPECT_EQ(asked.back().Query("limit"), "250");
  EXPECT_EQ(asked.back().Query("offset"), "0");
  EXPECT_EQ(asked.back().Query("content_only"), "false");
  json listed = runJSON({"tovra", "apps", "--platform", "IOS"});
  // Ready apps of every platform are counted; only the listed ones in count.
  EXPECT_EQ(listed["ready_count"], 3);
  // Of the three ready apps two are for iOS. The total of 5 is the service's own number and
  // ignores both filters.
  EXPECT_EQ(listed["count"], 2);
  EXPECT_EQ(listed["total"], 5);

  // --all lists everything, a non-object entry as an empty app, with
  // details, and asks for no readiness filter.
  expectForms({"tovra", "apps", "--all", "--search", "Shop"}, "apps_all");
  EXPECT_FALSE(svc_.Requests("GET", "/api/v1/tovra/v2/index").back().HasQuery("olap_ready"));
  // The search text is handed to the service, whose prepared index is returned as set, so the
  // golden copy holds all five entries.
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/tovra/v2/index").back().Query("search"), "Shop");
}

TEST_F(TovraInspectTest, AppsNeedsAnIndexThatKnowsReadiness) {
  // The app has no readiness entry at all. That is taken for a service that cannot filter by it,
  // and not for an app that is not ready.
  tovra_.SetIndex({{"total", 1}, {"apps", {{{"app_id", "a"}, {"app_name", "A"}}}}});
  RunResult old = runFailing({"tovra", "apps"});
  EXPECT_THAT(old.err, HasSubstr("Error: the connected Tamso backend does not support Tovra "
                                 "readiness filtering; update the backend or rerun with --all\n"));
  // With --all readiness plays no part, so the same index is accepted.
  EXPECT_EQ(run({"tovra", "apps", "--all", "--json"}).exit_code, 0);

  // A total of 3 with an empty list contradicts itself and fails as well, while a total of 0 with
  // an empty list is an honest empty result and succeeds.
  tovra_.SetIndex({{"total", 3}, {"apps", json::array()}});
  runFailing({"tovra", "apps"});
  tovra_.SetIndex({{"total", 0}, {"apps", json::array()}});
  RunResult empty = run({"tovra", "apps"});
  ASSERT_EQ(empty.exit_code, 0) << empty.Describe();
  EXPECT_EQ(empty.err, "Available Tovra apps (0):\n");
}

TEST_F(TovraInspectTest, OpenShowsAndOpensTheWebView) {
  FakeBrowser browser;
  // The configured address ends in a slash, and the link below must still have a single one before
  // "apps".
  const std::map<std::string, std::string> env = {
      {"TAMSO_API_KEY", kKey}, {"TAMSO_APP_URL", "https://web.stand-in.invalid/"}};
  // The range is typed with a leading space and a capital letter; it is trimmed and lowered, so
  // the link says range=7d.
  RunResult r = run(app({"tovra", "open", "--since", " 7D", "--include-variants"}),
                    {.env = env, .browser = &browser});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "");
  ExpectGolden("open.txt", r.err);
  const std::string want =
      "https://web.stand-in.invalid/apps/" + app_id_ + "/tovra?includeVariants=1&range=7d";
  // The address is waited for rather than read at once, and it must equal the expected link to the
  // last character.
  ASSERT_EQ(browser.WaitForOpened(), want);

  // In JSON mode the link line is left out; the web view still opens.
  const std::string build = builds_.AddVersion(app_id_, "3.1.0");
  RunResult j = run({"--json", "tovra", "open", "--app", app_id_, "--build", "3.1.0"},
                    {.env = env, .browser = &browser});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  EXPECT_EQ(j.out, "");
  EXPECT_EQ(j.err, "");
  // The first address is still in the list, so the second run has to bring the count to two before
  // the entry is read.
  ASSERT_TRUE(WaitFor([&] { return browser.Opened().size() == 2; }, "the second address"));
  // The link carries the id of the build, not the version "3.1.0" that was typed.
  EXPECT_EQ(browser.Opened()[1],
            "https://web.stand-in.invalid/apps/" + app_id_ + "/tovra?buildId=" + build);

  // The web view takes three ranges, so 14d is refused here, whereas the graph command passes on a
  // range it does not convert.
  RunResult bad = runFailing(app({"tovra", "open", "--since", "14d"}));
  EXPECT_EQ(bad.err, "Error: --since must be 1d, 7d, or 30d when opening the Tovra product\n");
  EXPECT_EQ(browser.Opened().size(), 2u);
}

TEST_F(TovraInspectTest, ScreenShowsOneScreenWithItsStrongestTransitions) {
  // The name is given in lower case with spaces around it and must still find the screen
  // "Checkout".
  expectForms(app({"tovra", "screen", " checkout "}), "screen");
  json screen = runJSON(app({"tovra", "screen", "scr-05"}));
  EXPECT_EQ(screen["screen"]["name"], "Search");
  // The self-loop is in both lists.
  auto has_loop = [](const json& list) {
    // Looks for the edge that leaves scr-05 and returns to it. Such an edge is both incoming and
    // outgoing, so leaving it out of either list would lose a way in or out.
    return std::any_of(list.begin(), list.end(), [](const json& e) {
      return e["source"]["id"] == "scr-05" && e["target"]["id"] == "scr-05";
    });
  };
  EXPECT_TRUE(has_loop(screen["incoming"]));
  EXPECT_TRUE(has_loop(screen["outgoing"]));

  // The error suggests a search with the same words and app, so it can be copied and run as it
  // stands.
  RunResult missing = runFailing(app({"tovra", "screen", "Nowhere"}));
  EXPECT_THAT(missing.err, HasSubstr("Error: Tovra screen \"Nowhere\" was not found; run 'tamso "
                                     "tovra search \"Nowhere\" --app " +
                                     app_id_ + "'\n"));
  // "sign" equals no name but is part of two. Taking the first would be a guess, so both are
  // listed with their ids.
  RunResult ambiguous = runFailing(app({"tovra", "screen", "sign"}));
  EXPECT_THAT(ambiguous.err, HasSubstr("Error: Tovra screen \"sign\" is ambiguous: Sign In "
                                       "(scr-02), Sign Up (scr-03)\n"));
}

TEST_F(TovraInspectTest, ScreenDownloadsTheScreenshotsItNames) {
  RunResult r = run(app({"tovra", "screen", "Home", "--json", "--screenshot-dir", "shots"}),
                    {.cwd = home_.path()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json screen = json::parse(r.out);
  // The path starts with the directory as it was typed, which keeps it usable from the command's
  // working directory.
  EXPECT_THAT(screen["screen"]["local_screenshot_path"].get<std::string>(),
              ::testing::StartsWith("shots/tovra-"));
  EXPECT_EQ(tovra_.ScreenshotFetches("scr-04.png"), 1u);
}

TEST_F(TovraInspectTest, NeighborsListsEveryTransitionWithTraversalActions) {
  // The screen is named by id here and as "Checkout" in the next run; both ways lead to the same
  // screen.
  expectForms(app({"tovra", "neighbors", "scr-10"}), "neighbors");
  json both = runJSON(app({"tovra", "neighbors", "Checkout"}));
  ASSERT_LE(both["next_actions"].size(), 5u);
  EXPECT_EQ(both["next_actions"].size(), 5u);

  json out = runJSON(app({"tovra", "neighbors", "Checkout", "--direction", "out"}));
  // Choosing one direction empties the other list and sets its count to 0, while the outgoing
  // count stays as it was for both.
  EXPECT_EQ(out["incoming"], json::array());
  EXPECT_EQ(out["incoming_count"], 0);
  EXPECT_EQ(out["outgoing_count"], both["outgoing_count"]);
  // The direction is compared with its case: "OUT" does not count as "out", so both directions are
  // shown, unlike the platform filter of apps.
  json upper = runJSON(app({"tovra", "neighbors", "Checkout", "--direction", "OUT"}));
  EXPECT_EQ(upper["incoming_count"], both["incoming_count"]);

  // Neither neighbours nor search download screenshots, though they ask
  // for their addresses.
  RunResult r = run(app({"tovra", "neighbors", "Home", "--json", "--screenshot-dir", "shots"}),
                    {.cwd = home_.path()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The newest graph request is the one at the count minus one. It asks for the addresses although
  // no file is written.
  EXPECT_EQ(graphQuery(svc_.Count("GET", kGraphRoute) - 1)["include_screenshots"], "true");
  EXPECT_EQ(shotCount(), 0u);
}

TEST_F(TovraInspectTest, SearchRanksTheScreensThatMatchEveryTerm) {
  expectForms(app({"tovra", "search", "checkout"}), "search");
  json one = runJSON(app({"tovra", "search", "payment", "--limit", "1"}));
  // The count is that of the returned results, so with a limit of 1 it cannot tell how many
  // matched; the two flags say that there are more.
  EXPECT_EQ(one["count"], 1);
  EXPECT_EQ(one["truncated"], true);
  EXPECT_EQ(one["has_more"], true);
  EXPECT_EQ(one["results"][0]["name"], "Payment");

  // A query of spaces matches nothing rather than everything. It is echoed untrimmed, and the
  // suggestions are left out since there is no screen to go on from.
  json none = runJSON(app({"tovra", "search", "  "}));
  EXPECT_EQ(none["count"], 0);
  EXPECT_EQ(none["results"], json::array());
  EXPECT_FALSE(none.contains("next_actions"));
  EXPECT_EQ(none["query"], "  ");
  // Checkout and payment do occur in the graph, but every term has to match, so the third word
  // brings the result down to 0.
  RunResult text = run(app({"tovra", "search", "checkout payment nowhere"}));
  ASSERT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.err,
            "Tovra search: checkout payment nowhere (0 matches)\nSearch locates candidate nodes; "
            "it does not explain the path. Inspect the media, then traverse neighbors.\n");
}

TEST_F(TovraInspectTest, EdgeShowsTheTransitionsAndTheirRecentRuns) {
  expectForms(app({"tovra", "edge", "Welcome", "Home"}), "edge");
  // Recent runs cost further requests, so none are sent unless --runs is given.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/tovra/v2/apps/{id}/edge-runs"), 0u);

  // Two transitions lead from scr-01 to scr-04, one by "tap" and one by "back", and their runs are
  // stored apart. The report rep-1 is in both answers, and the last run has just a session id.
  tovra_.SetEdgeRuns(app_id_, "scr-01", "scr-04", "tap",
                     {{"runs",
                       {{{"report_id", "rep-1"}, {"execution_id", "exec-1"}, {"video_url", "v1"}},
                        {{"report_id", "rep-2"}, {"execution_id", "exec-2"}}}}});
  tovra_.SetEdgeRuns(
      app_id_, "scr-01", "scr-04", "back",
      {{"runs",
        {{{"report_id", "rep-1"}, {"execution_id", "exec-1"}}, {{"session_id", "ses-3"}}}}});
  expectForms(app({"tovra", "edge", "scr-01", "scr-04", "--runs"}), "edge_runs");
  auto asked = svc_.Requests("GET", "/api/v1/tovra/v2/apps/{id}/edge-runs");
  ASSERT_EQ(asked.size(), 4u);  // two transitions, two runs of the command
  // The first two requests belong to the JSON run and follow the order of the transitions, tap
  // before back.
  EXPECT_EQ(asked[0].Query("action_type"), "tap");
  EXPECT_EQ(asked[1].Query("action_type"), "back");
  // Both ends are sent as ids, with at most 5 runs asked for per transition.
  for (const auto& r : asked) {
    EXPECT_EQ(r.Query("limit"), "5");
    EXPECT_EQ(r.Query("source"), "scr-01");
    EXPECT_EQ(r.Query("target"), "scr-04");
  }

  // Both screens exist, so the error concerns the missing transition and uses their names.
  RunResult none = runFailing(app({"tovra", "edge", "Welcome", "Sign Up"}));
  EXPECT_THAT(none.err, HasSubstr("Error: no observed transition from Welcome to Sign Up\n"));
  svc_.Script("GET", "/api/v1/tovra/v2/apps/{id}/edge-runs",
              {Reply::Error(403, "runs are hidden")});
  // The transitions are known by now, but a refused request for runs fails the whole command and
  // does not print an edge without its runs.
  RunResult failed = runFailing(app({"tovra", "edge", "Welcome", "Home", "--runs", "--json"}));
  EXPECT_THAT(failed.err, HasSubstr("runs are hidden"));
}

TEST_F(TovraInspectTest, AreaCutsOneProductAreaWithItsBoundary) {
  // The area is typed in lower case and still matches "Checkout".
  expectForms(app({"tovra", "area", "checkout"}), "area");
  // The limit cuts screens and edges separately to one each, while the counts keep the full size,
  // 7 screens, so that a reader can see how much is left out.
  json limited = runJSON(app({"tovra", "area", "Checkout", "--limit", "1"}));
  EXPECT_EQ(limited["nodes"].size(), 1u);
  EXPECT_EQ(limited["edges"].size(), 1u);
  EXPECT_EQ(limited["screen_count"], 7);
  EXPECT_GT(limited["edge_count"].get<int>(), 1);

  // A part of an area's name matches when no area equals it.
  json partial = runJSON(app({"tovra", "area", "board"}));
  // "board" occurs inside "Onboarding", which has 4 screens.
  EXPECT_EQ(partial["screen_count"], 4);

  // The error lists the existing areas in alphabetical order, so the user can correct the name
  // without another command.
  RunResult missing = runFailing(app({"tovra", "area", "Billing"}));
  EXPECT_THAT(missing.err, HasSubstr("Error: Tovra product area \"Billing\" was not found; "
                                     "available areas: Account, Catalog, Checkout, Onboarding\n"));
}

// The evidence of a screen: grouped screenshots as the service answers them.
json TovraObservationsAnswer() {
  json shots = json::array();
  // Six observations use two images: the first has scr-10.png and the other five share scr-11.png.
  // This is what lets the test tell files from observations.
  for (int i = 1; i <= 6; ++i) {
    shots.push_back({{"observation_id", "obs-10-" + std::to_string(i)},
                     {"screenshot_name", i == 1 ? "scr-10.png" : "scr-11.png"}});
  }
  // The groups cover three shapes: one with images, one whose entry has an id but no image, and
  // one without entries. The second flow has neither label nor support, so the printed form must
  // cope without them.
  return {{"summary", "Checkout has 7 observations"},
          {"viewer_url", "https://app.stand-in.invalid/screens/scr-10?tab=obs&x=1"},
          {"screen", {{"id", "scr-10"}, {"label", "Checkout"}}},
          {"groups",
           {{"default", shots}, {"error", {{{"id", "obs-10-err"}}}}, {"empty", json::array()}}},
          {"flows", {{{"id", "flow-1"}, {"label", "Buy"}, {"support", 3}}, {{"id", "flow-2"}}}},
          {"next_actions", {"tamso tovra screen scr-10 --app x"}}};
}

TEST_F(TovraInspectTest, ObservationsListTheScreensGroupedScreenshots) {
  tovra_.SetObservations(app_id_, "scr-10", TovraObservationsAnswer());
  expectForms(app({"tovra", "observations", "scr-10"}), "observations");

  RunResult r = run(app({"tovra", "observations", "scr-10", "--json", "--screenshot-dir", "shots"}),
                    {.cwd = home_.path()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Six observations end in two files, because the five that share an image also share the
  // download.
  EXPECT_EQ(shotCount(), 2u);
  EXPECT_EQ(tovra_.ScreenshotFetches("scr-11.png"), 1u);
  json doc = json::parse(r.out);
  // Index 5 is the last of the six; it must have a path even though its image had been fetched for
  // an earlier one.
  EXPECT_TRUE(doc["groups"]["default"][5].contains("local_screenshot_path"));

  RunResult missing = runFailing(app({"tovra", "observations", "scr-99"}));
  EXPECT_THAT(missing.err, HasSubstr("Tovra evidence not found"));
}

TEST_F(TovraInspectTest, ObservationEndsWithItsReportCommand) {
  // The list of next actions is mixed on purpose and includes a number. The two commands in it are
  // kept, and the command for the report is added behind them, which makes the 3 checked below.
  tovra_.SetObservation(
      app_id_, "obs-scr-10",
      {{"observation",
        {{"observation_id", "obs-scr-10"},
         {"execution_id", "exec-10"},
         {"screenshot_name", "scr-10.png"}}},
       {"screen", {{"id", "scr-10"}, {"semantic_name", "Checkout"}}},
       {"next_actions", {"tamso tovra screen scr-10", "", 7, "tamso tovra neighbors scr-10"}}});
  expectForms(app({"tovra", "observation", "obs-scr-10"}), "observation");
  json doc = runJSON(app({"tovra", "observation", "obs-scr-10"}));
  // The added command names the observation rather than the execution and comes last, after those
  // the service proposed.
  EXPECT_EQ(doc["next_actions"].back(),
            "tamso tovra report obs-scr-10 --app " + app_id_ + " --json");
  EXPECT_EQ(doc["next_actions"].size(), 3u);
}

// The observation behind a screen, and the report of the run that made it.
class TovraReportTest : public TovraInspectTest {
 protected:
  // Sets up the chain the report command follows: an observation names an execution, and the
  // execution leads to the report. The report carries a storage field so that a test can check it
  // is left out of the output.
  TovraReportTest() : reports_(svc_, kKey) {
    tovra_.SetObservation(app_id_, "obs-scr-10",
                          {{"observation",
                            {{"observation_id", "obs-scr-10"},
                             {"report_id", "rep-10"},
                             {"execution_id", "exec-10"},
                             {"test_id", "test-10"},
                             {"test_name", "Checkout flow"},
                             {"step_index", 3}}}});
    reports_.SetReportContext("exec-10", {{"id", "rep-10"},
                                          {"org_id", "org-1"},
                                          {"test_name", "Checkout flow"},
                                          {"test_goal_summary", "Buy one <item> & pay"},
                                          {"success", true},
                                          {"total_steps", 4},
                                          {"workflow_execution_id", "wf-10"},
                                          {"s3_bucket", "internal-bucket"}});
  }
  void serveSessionReport(const std::string& session, json body) {
    // Only the given session has a report; others get a 404, which the fallback test uses for its
    // second failure. The handler runs after this function has returned, so it holds copies of the
    // session and the body.
    svc_.On("GET", "/api/v1/reports-v3/reports/by-session/{id}/context",
            Authorized(kKey, [session, body](const RecordedRequest& r) {
              if (r.Param("id") != session) return Reply::Error(404, "No such session");
              return Reply::Json(body);
            }));
  }
  FakeReports reports_;
};

TEST_F(TovraReportTest, AScreenLeadsToItsObservationAndReport) {
  // The argument is a screen name, so the command has to pass through the graph and the screen's
  // representative observation before it can ask for the report.
  expectForms(app({"tovra", "report", "Checkout"}), "report");
  json doc = runJSON(app({"tovra", "report", "Checkout"}));
  EXPECT_EQ(doc["requested"], (json{{"resolved_as", "screen"}, {"value", "Checkout"}}));
  EXPECT_FALSE(doc["report"].contains("s3_bucket"));
  // The observation names no session, so the provenance has none; the workflow id comes from the
  // report itself.
  EXPECT_EQ(doc["provenance"]["session_id"], nullptr);
  EXPECT_EQ(doc["provenance"]["workflow_execution_id"], "wf-10");
  auto contexts = svc_.Requests("GET", "/api/v1/reports-v3/reports/by-execution/{id}/context");
  ASSERT_FALSE(contexts.empty());
  // Steps and actions are requested as part of the evidence, while the calls to language models
  // are explicitly declined.
  EXPECT_EQ(contexts.back().Query("include_steps"), "true");
  EXPECT_EQ(contexts.back().Query("include_actions"), "true");
  EXPECT_EQ(contexts.back().Query("include_llm_calls"), "false");
}

TEST_F(TovraReportTest, AnObservationIDFallsBackToTheSessionReport) {
  // The id is written in capitals and is recognised as a UUID all the same; it is used and printed
  // back as typed.
  const std::string id = "5F0C2D1E-8B7A-4C3D-9E2F-1A0B9C8D7E6F";
  tovra_.SetObservation(app_id_, id,
                        {{"observation",
                          {{"observation_id", id},
                           {"execution_id", "exec-gone"},
                           {"session_id", "5e55e55e-0000-4000-8000-000000000001"}}}});
  // The execution is tried first. Its failure, even with status 500, must not end the command
  // while the observation also names a session.
  reports_.FailReportContext("exec-gone", Reply::Error(500, "execution lookup failed"));
  serveSessionReport("5e55e55e-0000-4000-8000-000000000001", {{"id", "rep-s"},
                                                              {"org_id", "org-1"},
                                                              {
                                                                  "test_name",
                                                                  "",
                                                              },
                                                              {"success", false}});
  json doc = runJSON(app({"tovra", "report", id}));
  // No screen has this id, so it is resolved as an observation, and the document has no screen
  // part.
  EXPECT_EQ(doc["requested"], (json{{"resolved_as", "observation"}, {"value", id}}));
  EXPECT_FALSE(doc.contains("screen"));
  EXPECT_EQ(doc["report"]["id"], "rep-s");
  // The observation names an execution, so its report command is the test's.
  EXPECT_EQ(doc["next_actions"], (json{"tamso test report exec-gone --json"}));
  RunResult text = run(app({"tovra", "report", id}));
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("Tovra evidence report: " + id + "\n"));
  // The session's report gives no number of steps, which is printed as 0.
  EXPECT_THAT(text.err, HasSubstr("\n  success=false  steps=0\n"));

  // Both lookups failing: the session's error is the one reported.
  tovra_.SetObservation(app_id_, id,
                        {{"observation",
                          {{"observation_id", id},
                           {"execution_id", "exec-gone"},
                           {"session_id", "5e55e55e-0000-4000-8000-000000000002"}}}});
  // Session 1 is the one with a report, and the observation now names session 2, so the second
  // lookup fails as well.
  RunResult failed = runFailing(app({"tovra", "report", id}));
  EXPECT_THAT(failed.err,
              HasSubstr("Error: failed to fetch the report for Tovra observation " + id + ": "));
  EXPECT_THAT(failed.err, HasSubstr("No such session"));
  EXPECT_THAT(failed.err, Not(HasSubstr("execution lookup failed")));
}

// Breaks the chain from argument to report at one link after another and expects a different
// message each time, so that the user learns which piece of evidence is absent.
TEST_F(TovraReportTest, MissingEvidenceFailsWithItsReason) {
  // The text is no UUID, so it is treated as the name of a screen and the error speaks of a screen
  // alone.
  RunResult not_uuid = runFailing(app({"tovra", "report", "obs-nowhere"}));
  EXPECT_THAT(not_uuid.err, HasSubstr("Error: Tovra screen \"obs-nowhere\" was not found"));

  const std::string id = "5f0c2d1e-8b7a-4c3d-9e2f-1a0b9c8d7e60";
  // A UUID may be either kind of id, so after both attempts have failed the message names both.
  RunResult unknown = runFailing(app({"tovra", "report", id}));
  EXPECT_THAT(unknown.err, HasSubstr("Error: failed to resolve \"" + id +
                                     "\" as a Tovra screen or observation: "));

  // The observation exists but has nothing in it, which is reported differently from the next
  // case, where it has an id but names no run.
  tovra_.SetObservation(app_id_, id, {{"observation", json::object()}});
  RunResult bare = runFailing(app({"tovra", "report", id}));
  EXPECT_THAT(bare.err,
              HasSubstr("Error: Tovra observation " + id + " did not include report provenance\n"));

  tovra_.SetObservation(app_id_, id, {{"observation", {{"observation_id", id}}}});
  RunResult no_run = runFailing(app({"tovra", "report", id}));
  EXPECT_THAT(no_run.err, HasSubstr("Error: Tovra observation " + id +
                                    " has no execution or session report reference\n"));

  json graph = SampleTovraGraph(app_id_);
  // The second node is scr-02, "Sign In". Without its representative observation the screen is
  // still found, but there is no link from it to a run.
  graph["nodes"][1].erase("representative_observation_id");
  tovra_.SetGraph(app_id_, graph);
  RunResult no_obs = runFailing(app({"tovra", "report", "Sign In"}));
  // The message offers the command that lists the screen's observations, so the user can choose
  // one by hand.
  EXPECT_THAT(no_obs.err, HasSubstr("Error: Tovra screen Sign In has no representative "
                                    "observation; run 'tamso tovra observations scr-02 --app " +
                                    app_id_ + "'\n"));
}

}  // namespace
}  // namespace tamso::harness
