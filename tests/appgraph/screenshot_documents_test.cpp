// The graph, brief, area and screen documents written with a screenshot
// directory save what the tree walk over the built documents saves: the
// same requests to an image server on 127.0.0.1 in the same order, the same
// files, the same bytes, and the same first failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "appgraph/area.h"
#include "appgraph/contracts.h"
#include "appgraph/graph_answer.h"
#include "appgraph/graph_document_cases.h"
#include "appgraph/graph_documents.h"
#include "appgraph/navigation.h"
#include "appgraph/navigation_documents.h"
#include "appgraph/screenshots.h"
#include "appgraph/values.h"
#include "base/context.h"
#include "base/json/writer.h"
#include "support/fake_service.h"
#include "support/fake_tovra.h"
#include "support/temp_dirs.h"

namespace tamso::appgraph {
namespace {

using base::json::Writer;
using harness::RecordedRequest;
using harness::Reply;
namespace stdfs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;

// Text in which "IMG/" stands for the image server's address.
struct Answer {
  // Shown in failure traces; the names "sample" and "generated" also select a graph that the test
  // makes itself.
  const char* name;
  std::string text;
  // Areas to write an area document for; one that matches no screen is skipped.
  std::vector<std::string> areas;
  std::vector<int64_t> limits = {0, 2};
  // Runs the documents a second time with an app record, after the run without one.
  bool with_app_too = true;
  // Whether the graph document fetches anything (a case that holds no
  // address would compare nothing).
  bool fetches = true;
};

// What one road gave.
struct Outcome {
  std::string error;  // "" when it went well
  // Method and target of each request in the order the server logged them, so a changed download
  // order shows up as a difference.
  std::vector<std::string> requests;
  // File name to content. The map sorts by name, so the order in which the directory is listed
  // does not matter.
  std::map<std::string, std::string> files;
  std::string document;  // "" when it failed
};

// The tree road is the expected side. These are EXPECT checks, so one run reports differences in
// requests, files and text together.
void ExpectSameOutcome(const Outcome& tree, const Outcome& streamed) {
  EXPECT_EQ(streamed.error, tree.error);
  EXPECT_EQ(streamed.requests, tree.requests);
  EXPECT_EQ(streamed.files, tree.files);
  EXPECT_EQ(streamed.document, tree.document);
}

class ScreenshotDocuments : public ::testing::Test {
 protected:
  ScreenshotDocuments() {
    // The body repeats the image name, so bytes saved under the wrong file name are noticed.
    // "photo" has no extension and is served as JPEG, which leaves the type to the answer.
    svc_.On("GET", "/img/{name}", [](const RecordedRequest& r) {
      const std::string name = r.Param("name");
      if (name == "forbidden.png") return Reply::Error(403, "expired");
      // One byte over 20 MiB, the smallest body that breaks a limit of that size.
      if (name == "over.png") return Reply::Text(std::string(20 * kMiB + 1, 'z'), 200, "image/png");
      if (name == "photo") return Reply::Text("J", 200, "image/jpeg");
      return Reply::Text("image " + name, 200, "image/png");
    });
  }

  // A directory below the temporary one that the fixture does not create, so its existence tells
  // whether a road made it.
  std::string dir() const { return dir_.path() + "/shots"; }

  // The answer with its addresses on the image server: "IMG/" and the
  // stand-in's "screenshot_name" members.
  std::string served(std::string text) const {
    const std::string base = svc_.url() + "/img/";
    // The search goes on from the start of the text just put in. That ends because the address
    // holds "img/" in small letters and is not found again.
    for (size_t at = text.find("IMG/"); at != std::string::npos; at = text.find("IMG/", at))
      text.replace(at, 4, base);
    return text;
  }
  std::string served(nlohmann::json graph) const {
    for (nlohmann::json& node : graph["nodes"]) {
      if (!node.contains("screenshot_name")) continue;
      // Every address gets a query, so the roads also have to agree on how one is requested and
      // how its file is named.
      node["screenshot_url"] =
          svc_.url() + "/img/" + node["screenshot_name"].get<std::string>() + "?X-Signature=s";
      node.erase("screenshot_name");
    }
    return graph.dump();
  }

  // Runs one road in a fresh directory.
  Outcome run(const std::function<base::Status(const ScreenshotDownloads&, std::string&)>& road) {
    std::error_code ec;
    // Both roads must start from nothing, or the second would show files and requests left by the
    // first. They share one path because the saved paths are part of the documents being compared.
    stdfs::remove_all(dir(), ec);
    svc_.ClearLog();
    Outcome out;
    base::Status st = road({.dir = dir()}, out.document);
    // A failing road returns before it sets the document, so the text stays empty and the error is
    // what gets compared.
    if (!st.ok()) out.error = st.error().text();
    for (const RecordedRequest& r : svc_.Requests())
      out.requests.push_back(r.method + " " + r.target);
    // The directory may be missing when nothing was saved; the file map is then empty.
    if (stdfs::is_directory(dir())) {
      for (const auto& entry : stdfs::directory_iterator(dir())) {
        std::ifstream in(entry.path(), std::ios::binary);
        out.files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return out;
  }

  // The tree road (build, walk, encode) and the streamed one of a document.
  Outcome expectSameRoads(const std::function<Value()>& build, const char* walked,
                          const ScreenshotDocument& write) {
    Outcome tree = run([&](const ScreenshotDownloads& d, std::string& doc) -> base::Status {
      // Built anew for this run, because the walk puts the saved paths into the value before it is
      // encoded.
      Value built = build();
      // A null name walks the whole document; otherwise just that member is walked. A failed
      // download leaves the lambda here, before the document is set.
      TAMSO_TRY(materializeTovraScreenshots(ctx_, d, walked == nullptr ? built : built[walked]));
      doc = Built(built);
      return base::Ok();
    });
    Outcome streamed = run([&](const ScreenshotDownloads& d, std::string& doc) -> base::Status {
      // The writer goes to the saving step first and runs again on the next line with the paths
      // that step returned. It must therefore produce the same document each time it is called.
      std::unique_ptr<ScreenshotPaths> saved = TAMSO_TRY(saveTovraScreenshots(ctx_, d, write));
      doc = Streamed([&](Writer& w) { write(w, saved.get()); });
      return base::Ok();
    });
    ExpectSameOutcome(tree, streamed);
    // The roads have been compared by now; the tree outcome is returned so that a caller can also
    // check that something was fetched.
    return tree;
  }

  void expectSameDocuments(const Answer& answer, const std::string& text) {
    // The same text is read twice, as a generic tree for the builders and as records for the
    // writers, so the two roads share no parsed data.
    auto tree = base::json::Parse(text);
    ASSERT_TRUE(tree.ok()) << text;
    auto records = readGraphAnswer(text);
    ASSERT_TRUE(records.ok()) << records.error().text();
    const std::vector<const Value*> nodes = tovraMaps(member(*tree, "nodes"));
    // The screens are paired by index further down, so a node that one reader keeps and the other
    // drops has to stop the test here.
    ASSERT_EQ(nodes.size(), records->nodes.size());
    const api::App app{.id = "app-1", .name = "Shop", .platform = "iOS"};
    std::vector<const api::App*> apps = {nullptr};
    if (answer.with_app_too) apps.push_back(&app);
    for (const api::App* a : apps) {
      SCOPED_TRACE(a == nullptr ? "no app" : "app");
      for (int64_t limit : answer.limits) {
        SCOPED_TRACE("graph, limit " + std::to_string(limit));
        const Outcome graph =
            expectSameRoads([&] { return buildTovraKnowledgeGraph(a, *tree, limit); }, nullptr,
                            [&](Writer& w, ScreenshotPaths* s) {
                              writeTovraKnowledgeGraph(w, a, *records, limit, s);
                            });
        // Two empty request lists would be equal too, so at least one download is demanded where
        // the answer holds an address.
        if (answer.fetches && limit == 0) EXPECT_FALSE(graph.requests.empty());
      }
      {
        SCOPED_TRACE("brief");
        // For the brief the walk covers visual_sample alone, so the streamed road must not fetch
        // an address that stands elsewhere in it.
        expectSameRoads([&] { return buildTovraBrief(a, *tree); }, "visual_sample",
                        [&](Writer& w, ScreenshotPaths* s) { writeTovraBrief(w, a, *records, s); });
      }
      for (const std::string& area : answer.areas) {
        // One cut serves the writer for each limit, while the builder starts from the area text
        // and has to reach the same screens.
        const TovraAreaCut cut = cutTovraArea(*records, area);
        if (cut.screens.empty()) continue;  // the command fails before it saves anything
        for (int64_t limit : answer.limits) {
          SCOPED_TRACE("area " + area + ", limit " + std::to_string(limit));
          expectSameRoads([&] { return buildTovraAreaGraph(a, *tree, area, limit); }, nullptr,
                          [&](Writer& w, ScreenshotPaths* s) {
                            writeTovraArea(w, a, *records, cut, area, limit, s);
                          });
        }
      }
      for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE("screen " + std::to_string(i));
        // The builder takes the node from the tree and the writer takes the record at the same
        // index.
        expectSameRoads([&] { return buildTovraScreen(a, *tree, *nodes[i]); }, nullptr,
                        [&](Writer& w, ScreenshotPaths* s) {
                          writeTovraScreen(w, a, *records, records->nodes[i], s);
                        });
      }
    }
  }

  harness::FakeService svc_;
  harness::TempDir dir_{"tamso-tovra-documents-"};
  base::Context ctx_ = base::Background();
};

TEST_F(ScreenshotDocuments, EachDocumentSavesWhatTheTreeWalkSaves) {
  // The first two answers have no text here; theirs is made in the loop below, once the address of
  // the server is known.
  const Answer answers[] = {
      {.name = "sample", .areas = {"Account", "Checkout"}},
      {.name = "generated", .areas = {"Checkout", "Support"}, .limits = {0, 7}},
      // An address twice, addresses inside members passed through (actions,
      // action targets, descriptions, curation, projection, stats, the app
      // id, the viewer address, an address member that is an object), a
      // saved path in place of one the service gave, one kept where the
      // address is blank, keys on both sides of the path's place, and a
      // type decided by the answer.
      {.name = "passed through",
       .text = R"({"app_id": {"screenshot_url": "IMG/app.png"},
         "viewer_url": {"local": 1, "screenshot_url": "IMG/viewer.png", "z": [1]},
         "nodes": [
           {"id": "s1", "label": "One", "product_area": "Zed",
            "screenshot_url": "IMG/same.png", "local_screenshot_path": "/old/one.png",
            "primary_actions": [{"label": "Open", "screenshot_url": "IMG/action.png",
                                 "local_screenshot_path": {"screenshot_url": "IMG/hidden.png"},
                                 "locals": {"screenshot_url": "IMG/after.png"},
                                 "a": {"screenshot_url": "IMG/before.png"}}],
            "semantic_description": {"screenshot_url": "IMG/description.png"}},
           {"id": "s2", "label": "Two", "product_area": "zed",
            "screenshot_url": "IMG/same.png", "is_entry_point": true},
           {"id": "s3", "label": "Three", "screenshot_url": "",
            "local_screenshot_path": {"screenshot_url": "IMG/kept.png"}},
           {"id": "s4", "label": "Four", "product_area": "Zed",
            "screenshot_url": {"screenshot_url": "IMG/photo", "x": 1},
            "primary_objects": {"screenshot_url": 5}, "screen_kind": {"screenshot_url": ""}},
           {"id": "s5", "label": "Five", "product_area": {"screenshot_url": "IMG/area.png"},
            "screenshot_url": "IMG/five.png?X-Signature=a&b=%2F"}],
         "edges": [
           {"source_entity_id": "s1", "target_entity_id": "s2", "action_type": "tap",
            "action_target": {"screenshot_url": "IMG/target.png"},
            "action_description": [{"screenshot_url": "IMG/same.png"}]},
           {"source_entity_id": "s2", "target_entity_id": "s5", "action_label": "Go"},
           {"source_entity_id": "s4", "target_entity_id": "s1"}],
         "stats": {"observations": {"screenshot_url": "IMG/observations.png"},
                   "product_areas": {"Zed": {"screenshot_url": "IMG/stats.png"}}},
         "curation": {"pinned_entry_root_entity_ids": ["s4"],
                      "note": {"screenshot_url": "IMG/curation.png"}},
         "projection": {"data_source": {"screenshot_url": "IMG/projection.png"}}})",
       .areas = {"zed", "Zed", "e"},
       .limits = {0, 1, 3}},
      // A failing download after a good one ends the document.
      {.name = "forbidden",
       .text = R"({"nodes": [
           {"id": "s1", "label": "One", "product_area": "A", "screenshot_url": "IMG/one.png"},
           {"id": "s2", "label": "Two", "product_area": "A",
            "primary_actions": [{"screenshot_url": "IMG/forbidden.png"}],
            "screenshot_url": "IMG/two.png"},
           {"id": "s3", "label": "Three", "screenshot_url": "IMG/three.png"}],
         "edges": [{"source_entity_id": "s1", "target_entity_id": "s2"}]})",
       .areas = {"A"}},
      // An answer over the byte limit is cut off and nothing is kept.
      {.name = "oversize",
       .text = R"({"nodes": [
           {"id": "s1", "label": "One", "screenshot_url": "IMG/one.png"},
           {"id": "s2", "label": "Two", "screenshot_url": "IMG/over.png"}]})",
       .areas = {},
       .limits = {0},
       .with_app_too = false},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    std::string text;
    // The name is a plain character pointer, so the string_view is what makes this compare the
    // letters and not the addresses.
    if (answer.name == std::string_view("sample")) {
      text = served(harness::SampleTovraGraph("app-1"));
    } else if (answer.name == std::string_view("generated")) {
      // Every other screen names one of seven images.
      nlohmann::json graph = harness::GeneratedTovraGraph("app-1", 24, 60);
      // With i going up by two, i % 7 gives 0, 2, 4, 6, 1, 3, 5 and then 0 again at index 14.
      // Screens 0 and 14 thus share an image, which tests repeated addresses.
      for (size_t i = 0; i < graph["nodes"].size(); i += 2)
        graph["nodes"][i]["screenshot_name"] = "gen-" + std::to_string(i % 7) + ".png";
      text = served(std::move(graph));
    } else {
      text = served(answer.text);
    }
    expectSameDocuments(answer, text);
  }
}

TEST_F(ScreenshotDocuments, UnusualAnswersSaveWhatTheTreeWalkSaves) {
  for (const char* raw : kUnusualGraphAnswers) {
    SCOPED_TRACE(raw);
    std::string text = raw;
    // Noted before the replacement below removes the text it looks for.
    const bool fetches = text.find("https://x/") != std::string::npos;
    if (fetches) text.replace(text.find("https://x/"), 10, served(std::string("IMG/")));
    expectSameDocuments({.name = "unusual", .areas = {"zed", "P"}, .fetches = fetches}, text);
  }
}

// A blank directory is a valid way to ask for no downloads: the call succeeds and returns a null
// pointer, not an error or an empty set of paths.
TEST_F(ScreenshotDocuments, ABlankDirectorySavesNothingAndWritesNoPaths) {
  const std::string text = served(std::string(
      R"({"nodes": [{"id": "s1", "screenshot_url": "IMG/one.png", "local_screenshot_path": "/k"}]})"));
  auto tree = base::json::Parse(text);
  ASSERT_TRUE(tree.ok());
  auto records = readGraphAnswer(text);
  ASSERT_TRUE(records.ok());
  const ScreenshotDocument write = [&](Writer& w, ScreenshotPaths* s) {
    writeTovraKnowledgeGraph(w, nullptr, *records, 0, s);
  };
  // A directory of spaces has to be treated like an empty one, not created under that name.
  for (const char* blank : {"", "  "}) {
    auto saved = saveTovraScreenshots(ctx_, {.dir = blank}, write);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, nullptr);
  }
  // The log is not cleared in this test, so the zero covers both blank values.
  EXPECT_EQ(svc_.Requests().size(), 0u);
  EXPECT_FALSE(stdfs::exists(dir()));
  // Only the server's own paths, as the built document holds them.
  EXPECT_EQ(Streamed([&](Writer& w) { write(w, nullptr); }),
            Built(buildTovraKnowledgeGraph(nullptr, *tree, 0)));
}

}  // namespace
}  // namespace tamso::appgraph
