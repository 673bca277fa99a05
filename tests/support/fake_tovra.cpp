/*
 * Answers the Tovra routes of a FakeService from data that a test puts in, and builds sample and
 * generated graphs to put there. Setters and route handlers meet in one State guarded by its
 * mutex. Nodes and evidence are stored with a neutral screenshot_name, which is turned into a
 * signed address or a storage key: for graphs when they are set, for evidence on each request. The
 * sample helpers derive evidence from a graph's raw form, so they need the graph as built, not as
 * served. Setting the graph itself is a separate call to SetGraph.
 */
#include "support/fake_tovra.h"

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "support/fake_run_artifacts.h"

namespace tamso::harness {

// Handlers own this jointly with the fixture. The maps and the index are read and written under
// mu; a Served is const once published, so its text may be read after the lock is released.
struct FakeTovra::State {
  struct Image {
    std::string bytes;
    std::string content_type;
  };
  // A graph's answer, encoded once when it is set: the text and its gzip
  // form, without and with screenshot addresses.
  struct Served {
    // Index 0 is the form with storage keys, index 1 the form with addresses; SetGraph fills both
    // and the graph route picks one by the query.
    std::string text[2];
    std::string gzip[2];
  };
  std::mutex mu;
  // Held by shared pointer so that SetGraph can replace an entry while a request is still
  // answering from the old one.
  std::map<std::string, std::shared_ptr<const Served>> graphs;
  std::map<std::string, Image> images;
  // Grows only when image bytes are served; a refused name leaves no entry.
  std::map<std::string, size_t> fetches;
  nlohmann::json index = {{"apps", nlohmann::json::array()}, {"total", 0}};
  // "app|kind|key" -> answer
  std::map<std::string, nlohmann::json> evidence;
};

namespace {

using nlohmann::json;

// The graph, the evidence and ScreenshotURL all build addresses here, so a test can compare them
// as plain text.
std::string SignedTovraScreenshotURL(const std::string& base, const std::string& name) {
  return base + "/tovra-shots/" + name + "?X-Expires=600&X-Signature=s1g";
}

// The screenshot members of a node as the query asks for them.
void ShapeTovraNode(json& node, bool include_screenshots, const std::string& base) {
  // Nodes without a screenshot pass through unchanged. The name must be a string, or get throws.
  if (!node.is_object() || !node.contains("screenshot_name")) return;
  // Copied out before the erase, which destroys the member it comes from.
  const std::string name = node["screenshot_name"].get<std::string>();
  node.erase("screenshot_name");
  // Exactly one of the two members appears. "scr-01.png" gives base +
  // "/tovra-shots/scr-01.png?..." when addresses are asked for, and "tovra/scr-01.png" otherwise.
  if (include_screenshots) {
    node["screenshot_url"] = SignedTovraScreenshotURL(base, name);
  } else {
    node["screenshot_s3_key"] = "tovra/" + name;
  }
}

// Every object of an evidence answer, at any depth, shaped as a node.
void ShapeTovraEvidence(json& value, bool include_screenshots, const std::string& base) {
  if (value.is_object()) {
    // Reshaping comes before the walk over the members, because erasing and adding members during
    // the loop could invalidate its iterator. The string it adds ends the recursion at once.
    ShapeTovraNode(value, include_screenshots, base);
    for (auto& [key, item] : value.items())
      ShapeTovraEvidence(item, include_screenshots, base);
  } else if (value.is_array()) {
    for (json& item : value)
      ShapeTovraEvidence(item, include_screenshots, base);
  }
}

// Setters and routes must build the same key: app "a", kind "observation" and key "obs-1" give
// "a|observation|obs-1". The kind keeps a screen id and an observation id with equal text apart.
std::string TovraEvidenceKey(const std::string& app_id, const std::string& kind,
                             const std::string& key) {
  return app_id + "|" + kind + "|" + key;
}

}  // namespace

FakeTovra::FakeTovra(FakeService& svc, std::string api_key)
    : svc_(svc), api_key_(std::move(api_key)), state_(std::make_shared<State>()) {
  // The routes hold the state, not this: a request may still be answered
  // while the fixture that made them goes away.
  std::shared_ptr<State> state = state_;
  // Copied into the evidence handlers, so that they need neither the fixture nor its service
  // reference later.
  const std::string base = svc_.url();
  svc_.On("GET", "/api/v1/tovra/v2/apps/{id}/graph",
          Authorized(api_key_, [state](const RecordedRequest& r) {
            std::shared_ptr<const State::Served> served;
            {
              // The lock covers only the lookup and the pointer copy; the possibly large reply is
              // built after it is released.
              std::lock_guard<std::mutex> lock(state->mu);
              auto it = state->graphs.find(r.Param("id"));
              if (it == state->graphs.end()) return Reply::Error(404, "App graph not found");
              served = it->second;
            }
            // Only the exact text "true" selects the form with addresses; other values get the
            // storage keys.
            const int shots = r.Query("include_screenshots") == "true" ? 1 : 0;
            // The compressed text was made in SetGraph, so a request costs no compression. The
            // type stays JSON and Content-Encoding tells the client to unpack it.
            if (r.Header("Accept-Encoding").find("gzip") != std::string::npos) {
              return Reply::Text(served->gzip[shots], 200, "application/json")
                  .WithHeader("Content-Encoding", "gzip");
            }
            return Reply::Text(served->text[shots], 200, "application/json");
          }));
  svc_.On("GET", "/api/v1/tovra/v2/index", Authorized(api_key_, [state](const RecordedRequest&) {
            std::lock_guard<std::mutex> lock(state->mu);
            return Reply::Json(state->index);
          }));
  // Makes one handler per evidence kind: kind is the middle part of the store key, key_param the
  // path parameter that supplies the last part. Both are captured by value because the handler
  // outlives this call.
  auto evidence = [state, base](const std::string& kind, const std::string& key_param) {
    return [state, base, kind, key_param](const RecordedRequest& r) {
      json answer;
      {
        std::lock_guard<std::mutex> lock(state->mu);
        auto it = state->evidence.find(TovraEvidenceKey(r.Param("id"), kind, r.Param(key_param)));
        if (it == state->evidence.end()) return Reply::Error(404, "Tovra evidence not found");
        // A copy, since shaping removes screenshot_name. The stored answer keeps it, so the next
        // request can ask for the other form.
        answer = it->second;
      }
      ShapeTovraEvidence(answer, r.Query("include_screenshots") == "true", base);
      return Reply::Json(answer);
    };
  };
  svc_.On("GET", "/api/v1/tovra/v2/apps/{id}/entities/{entity}/observations",
          Authorized(api_key_, evidence("observations", "entity")));
  svc_.On("GET", "/api/v1/tovra/v2/apps/{id}/observations/{observation}",
          Authorized(api_key_, evidence("observation", "observation")));
  // An edge has no id of its own, so source, target and action type from the query form the key,
  // in the order SetEdgeRuns uses. An unknown edge gets an empty list of runs, not a 404, and
  // stored answers go out unshaped.
  svc_.On("GET", "/api/v1/tovra/v2/apps/{id}/edge-runs",
          Authorized(api_key_, [state](const RecordedRequest& r) {
            std::lock_guard<std::mutex> lock(state->mu);
            auto it = state->evidence.find(TovraEvidenceKey(
                r.Param("id"), "edge-runs",
                r.Query("source") + ">" + r.Query("target") + ">" + r.Query("action_type")));
            if (it == state->evidence.end()) return Reply::Json({{"runs", json::array()}});
            return Reply::Json(it->second);
          }));
  // Registered without Authorized, so a fetch needs no API key, as with a signed address. A name
  // that was never set answers 403, which lets a test play an expired address by leaving the image
  // out.
  svc_.On("GET", "/tovra-shots/{name}", [state](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(state->mu);
    auto it = state->images.find(r.Param("name"));
    if (it == state->images.end()) return Reply::Error(403, "Signature expired");
    ++state->fetches[r.Param("name")];
    return Reply::Text(it->second.bytes, 200, it->second.content_type);
  });
}

void FakeTovra::SetGraph(const std::string& app_id, json graph) {
  auto served = std::make_shared<State::Served>();
  for (int shots = 0; shots < 2; ++shots) {
    // Each pass starts from a fresh copy, because shaping consumes screenshot_name and the second
    // pass needs it too.
    json shaped = graph;
    // A graph without a nodes array is served as given, the same in both forms.
    if (shaped.contains("nodes") && shaped["nodes"].is_array()) {
      for (json& node : shaped["nodes"])
        ShapeTovraNode(node, shots == 1, svc_.url());
    }
    served->text[shots] = shaped.dump();
    served->gzip[shots] = Gzip(served->text[shots]);
  }
  // Taken only after shaping, dumping and compressing, so a large graph does not hold up requests
  // while it is encoded.
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->graphs[app_id] = std::move(served);
}

void FakeTovra::SetIndex(json index) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->index = std::move(index);
}

void FakeTovra::SetObservations(const std::string& app_id, const std::string& screen_id,
                                json answer) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->evidence[TovraEvidenceKey(app_id, "observations", screen_id)] = std::move(answer);
}

void FakeTovra::SetObservation(const std::string& app_id, const std::string& observation_id,
                               json answer) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->evidence[TovraEvidenceKey(app_id, "observation", observation_id)] = std::move(answer);
}

// A second call with the same source, target and action type replaces the first answer.
void FakeTovra::SetEdgeRuns(const std::string& app_id, const std::string& source,
                            const std::string& target, const std::string& action_type,
                            json answer) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_
      ->evidence[TovraEvidenceKey(app_id, "edge-runs", source + ">" + target + ">" + action_type)] =
      std::move(answer);
}

// Replacing an image keeps its fetch count, which lives in a separate map.
void FakeTovra::SetScreenshot(const std::string& name, std::string bytes,
                              std::string content_type) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->images[name] = {std::move(bytes), std::move(content_type)};
}

std::string FakeTovra::ScreenshotURL(const std::string& name) const {
  return SignedTovraScreenshotURL(svc_.url(), name);
}

size_t FakeTovra::ScreenshotFetches(const std::string& name) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Uses find so that asking about a name does not add an entry for it.
  auto it = state_->fetches.find(name);
  return it == state_->fetches.end() ? 0 : it->second;
}

// Builds a fixed graph of 30 screens and 60 edges, the same on each call apart from app_id. Its
// irregular nodes and edges sit at fixed indexes, so changing the order of kScreens moves them to
// other screens.
json SampleTovraGraph(const std::string& app_id) {
  struct Screen {
    const char* label;
    const char* area;  // "" for none
  };
  static const Screen kScreens[30] = {
      {"Welcome", "Onboarding"},
      {"Sign In", "Onboarding"},
      {"Sign Up", "Onboarding"},
      {"Home", "Catalog"},
      {"Search", "Catalog"},
      {"Search Results", "Catalog"},
      {"Product Details", "Catalog"},
      {"Reviews", "Catalog"},
      {"Cart", "Checkout"},
      {"Checkout", "Checkout"},
      {"Payment", "Checkout"},
      {"Order Confirmation", "Checkout"},
      {"Account", "Account"},
      {"Settings", "Account"},
      {"Profile", "Account"},
      {"Orders", "Account"},
      {"Order Details", "Account"},
      {"", ""},
      {"Notifications", "Account"},
      {"Wishlist", "Catalog"},
      {"Categories", "Catalog"},
      {"Category", "Catalog"},
      {"Addresses", "Account"},
      {"Edit Address", "Account"},
      {"Promo Codes", "Checkout"},
      {"Shipping", "Checkout"},
      {"Payment Error", "Checkout"},
      {"Password Reset", "Onboarding"},
      {"Language", ""},
      {"About", "Account"},
  };
  // Indexes count from 0 and ids from 1: id(0) is "scr-01" and id(29) is "scr-30". Keep this in
  // mind when matching an index test below to a screen.
  auto id = [](int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "scr-%02d", i + 1);
    return std::string(buf);
  };
  json nodes = json::array();
  json areas = json::object();
  for (int i = 0; i < 30; ++i) {
    const Screen& s = kScreens[i];
    json node = {{"id", id(i)},
                 {"label", s.label},
                 {"observation_count", (i * 7) % 13 + 1},
                 {"representative_observation_id", "obs-" + id(i)},
                 {"screen_kind", i % 6 == 5 ? "modal" : "screen"},
                 {"semantic_description", std::string("The ") + s.label + " screen"},
                 {"primary_actions", json::array({"tap", std::string("open ") + s.label})},
                 {"primary_objects", json::array({s.label})},
                 {"is_entry_point", i == 0 || i == 3},
                 {"is_hub", i == 3},
                 {"is_terminal", i == 11},
                 {"is_transient", i == 26}};
    // Indexes 17 and 28 have no area: their nodes lack product_area and the area counts add up to
    // 28, not 30.
    if (*s.area != '\0') {
      node["product_area"] = s.area;
      areas[s.area] = areas.value(s.area, 0) + 1;
    }
    // This screen has an empty label, so semantic_name is the only name it carries.
    if (i == 17) node["semantic_name"] = "Help & Support";
    if (i == 9) node["semantic_description"] = "Pay <now> & review the order";
    // A string where the other nodes hold a boolean; a reader that insists on a boolean meets the
    // exception here.
    if (i == 14) node["is_hub"] = "true";
    // Covers the shapes a name can take: scr-06 and scr-07 share one file, scr-08 uses "scr-07"
    // with no extension, scr-29 has no screenshot, and the rest use their own id with ".png".
    if (i == 5 || i == 6) {
      node["screenshot_name"] = "shared.jpg";
    } else if (i == 7) {
      node["screenshot_name"] = "scr-07";
    } else if (i != 28) {
      node["screenshot_name"] = id(i) + ".png";
    }
    nodes.push_back(std::move(node));
  }
  json edges = json::array();
  const char* actions[] = {"tap", "swipe", "back", "type"};
  for (int k = 0; k < 57; ++k) {
    // Edges k and k + 30 join the same two screens but differ in action, since 30 shifts the
    // action by two. Both k = 0 and k = 30 go from scr-01 to scr-04, first as "tap", then as
    // "back", so their run keys stay distinct.
    const int source = k % 30;
    // Nothing leads to the last three screens: they are observed roots.
    int target = (k * 7 + 3) % 30;
    // Moves 27, 28 and 29 to 17, 18 and 19. For k = 12, 87 % 30 is 27, so the edge ends at index
    // 17.
    if (target >= 27) target -= 10;
    json edge = {{"source_entity_id", id(source)},
                 {"target_entity_id", id(target)},
                 {"action_type", actions[k % 4]},
                 {"observation_count", (k * 5) % 9 + 1},
                 {"test_support", k % 3}};
    // Optional members come at different strides, so edges carry many combinations of them. An
    // edge to the unlabelled screen, such as k = 2, gets the label "Open " with nothing after it.
    if (k % 5 != 0) edge["action_label"] = std::string("Open ") + kScreens[target].label;
    if (k % 7 == 0) edge["edge_kind"] = "transition";
    if (k % 11 == 1) edge["action_description"] = "Moves on";
    if (k % 4 == 0) edge["action_target"] = {{"text", kScreens[target].label}};
    edges.push_back(std::move(edge));
  }
  // A hierarchy edge, a self-loop and an edge to a screen outside the list.
  edges.push_back({{"source_entity_id", id(3)},
                   {"target_entity_id", id(12)},
                   {"edge_kind", "hierarchy"},
                   {"observation_count", 1}});
  edges.push_back({{"source_entity_id", id(4)},
                   {"target_entity_id", id(4)},
                   {"action_type", "type"},
                   {"action_label", "Refine query"},
                   {"observation_count", 3},
                   {"test_support", 2}});
  edges.push_back({{"source_entity_id", id(8)},
                   {"target_entity_id", "scr-gone"},
                   {"action_type", "tap"},
                   {"observation_count", 1}});
  // The hidden root scr-29 is index 28, one of the screens no edge leads to. Nodes still hold
  // screenshot_name at this point; SetGraph replaces it.
  return {{"app_id", app_id},
          {"nodes", std::move(nodes)},
          {"edges", std::move(edges)},
          {"projection", {{"data_source", "olap"}, {"truncated", false}}},
          {"stats", {{"observations", 214}, {"product_areas", std::move(areas)}}},
          {"curation",
           {{"hidden_root_entity_ids", json::array({"scr-29"})},
            {"pinned_entry_root_entity_ids", json::array({id(4), id(13)})}}},
          {"viewer_url", "https://app.stand-in.invalid/apps/" + app_id + "/tovra?view=graph&x=1"}};
}

// The graph must have both "nodes" and "edges", since indexing a const json with a missing key is
// undefined. Evidence already stored under other keys stays.
void ServeSampleTovraEvidence(FakeTovra& tovra, const json& graph, const std::string& app_name,
                              const std::string& platform) {
  const std::string app_id = graph.value("app_id", "");
  tovra.SetIndex({{"total", 1},
                  {"apps",
                   {{{"app_id", app_id},
                     {"app_name", app_name},
                     {"platform", platform},
                     {"status", "ready"},
                     {"olap", {{"ready", true}}},
                     {"latest_build_version", "1.0.0"},
                     {"updated_at", "2025-01-01T12:00:00Z"},
                     {"stats", {{"screens", graph["nodes"].size()}}}}}}});
  for (const json& node : graph["nodes"]) {
    const std::string screen = node.value("id", "");
    const std::string label = node.value("label", "");
    const std::string observation = node.value("representative_observation_id", "");
    json shot = {{"observation_id", observation}, {"execution_id", "exec-" + screen}};
    // Passed on unshaped, so the evidence routes can turn it into an address or a key for each
    // request.
    if (node.contains("screenshot_name")) shot["screenshot_name"] = node["screenshot_name"];
    tovra.SetObservations(app_id, screen,
                          {{"summary", label + " has 1 observation"},
                           {"screen", {{"id", screen}, {"label", label}}},
                           {"groups", {{"default", json::array({shot})}}}});
    json seen = shot;
    seen["report_id"] = "rep-" + screen;
    seen["test_name"] = "Explore " + label;
    seen["step_index"] = 1;
    tovra.SetObservation(
        app_id, observation,
        {{"observation", std::move(seen)}, {"screen", {{"id", screen}, {"semantic_name", label}}}});
  }
  // The hierarchy edge has no action type, so its key ends in an empty part: "scr-04>scr-13>". A
  // self-loop gets two equal runs, and the edge to "scr-gone" names a report although no
  // observation is stored for that screen. Parallel edges with the same action overwrite each
  // other with an identical answer.
  for (const json& edge : graph["edges"]) {
    const std::string source = edge.value("source_entity_id", "");
    const std::string target = edge.value("target_entity_id", "");
    tovra.SetEdgeRuns(app_id, source, target, edge.value("action_type", ""),
                      {{"runs",
                        {{{"report_id", "rep-" + source}, {"execution_id", "exec-" + source}},
                         {{"report_id", "rep-" + target}, {"execution_id", "exec-" + target}}}}});
  }
}

// Serves the names SampleTovraGraph uses, plus .png names that no node has, such as scr-06.png.
// Each .png body contains its own name, so a test can tell which image arrived.
void ServeSampleTovraImages(FakeTovra& tovra) {
  for (int i = 1; i <= 30; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "scr-%02d.png", i);
    tovra.SetScreenshot(name, std::string("\x89PNG image of ") + name, "image/png");
  }
  tovra.SetScreenshot("shared.jpg", "JPEG shared by two screens", "image/jpeg");
  // With no extension in the name, only the content type tells what the image is.
  tovra.SetScreenshot("scr-07", "WEBP image of scr-07", "image/webp");
}

// Builds a graph of the requested size for which screens must be above 0 when edges is, because
// targets are drawn modulo screens. Nodes have no screenshot_name, so both served forms are equal.
json GeneratedTovraGraph(const std::string& app_id, size_t screens, size_t edges) {
  // The fixed seed and plain modulo give the same graph on each platform, which the standard
  // distributions do not promise. Adding, removing or reordering a draw changes everything drawn
  // after it.
  std::mt19937_64 rng(20261217);
  const char* areas[] = {"Onboarding", "Catalog", "Checkout", "Account", "Settings", "Support"};
  json nodes = json::array();
  json area_counts = json::object();
  for (size_t i = 0; i < screens; ++i) {
    const char* area = areas[rng() % 6];
    area_counts[area] = area_counts.value(area, 0) + 1;
    const std::string id = "screen-" + std::to_string(i);
    nodes.push_back({{"id", id},
                     {"label", std::string(area) + " screen " + std::to_string(i)},
                     {"product_area", area},
                     {"observation_count", rng() % 40},
                     {"representative_observation_id", "obs-" + std::to_string(i)},
                     {"screen_kind", "screen"},
                     {"semantic_description", "A generated screen of the " + std::string(area) +
                                                  " area with a few words of description"},
                     {"primary_actions", json::array({"tap", "scroll"})},
                     {"primary_objects", json::array({"button", "list"})},
                     {"is_entry_point", i % 97 == 0},
                     {"is_hub", i % 31 == 0},
                     {"is_terminal", false},
                     {"is_transient", false}});
  }
  json edge_list = json::array();
  const char* actions[] = {"tap", "swipe", "back", "type"};
  for (size_t k = 0; k < edges; ++k) {
    // Independent draws, so self-loops and repeated pairs can occur.
    const size_t source = rng() % screens;
    const size_t target = rng() % screens;
    edge_list.push_back({{"source_entity_id", "screen-" + std::to_string(source)},
                         {"target_entity_id", "screen-" + std::to_string(target)},
                         {"action_type", actions[k % 4]},
                         {"action_label", "Go to screen " + std::to_string(target)},
                         {"observation_count", rng() % 12},
                         {"test_support", rng() % 3}});
  }
  // The observation total is a formula, not a sum over the nodes: 100 screens give 2000. The
  // pinned "screen-1" is among the nodes only when there are at least two screens.
  return {{"app_id", app_id},
          {"nodes", std::move(nodes)},
          {"edges", std::move(edge_list)},
          {"projection", {{"data_source", "olap"}, {"truncated", false}}},
          {"stats", {{"observations", screens * 20}, {"product_areas", std::move(area_counts)}}},
          {"curation",
           {{"hidden_root_entity_ids", json::array()},
            {"pinned_entry_root_entity_ids", json::array({"screen-1"})}}},
          {"viewer_url", "https://app.stand-in.invalid/apps/" + app_id + "/tovra"}};
}

}  // namespace tamso::harness
