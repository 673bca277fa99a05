// The app knowledge graph as the stand-in serves it: the graph route of
// each app given a graph, signed screenshot addresses (only when the query
// asks for them) and the image bytes behind them, on the same service.
//
//   harness::FakeTovra tovra(svc, org.api_key);
//   tovra.SetGraph(app_id, harness::SampleTovraGraph(app_id));
//   ... tamso tovra graph --app <app> --screenshot-dir shots ...
//   EXPECT_EQ(tovra.ScreenshotFetches("scr-01.png"), 1u);
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

class FakeTovra {
 public:
  // Installs GET /api/v1/tovra/v2/apps/{id}/graph (behind the bearer check)
  // and GET /tovra-shots/{name} (a plain download, no credential); and,
  // behind the bearer check, the index (/api/v1/tovra/v2/index), a screen's
  // observations (.../apps/{id}/entities/{entity}/observations), one
  // observation (.../apps/{id}/observations/{observation}) and the runs of
  // a transition (.../apps/{id}/edge-runs).
  FakeTovra(FakeService& svc, std::string api_key);

  // The graph answered for the app, encoded (and gzipped, for a request
  // that accepts it) here, once. Nodes with a "screenshot_name" get a
  // "screenshot_url" to that image when the query has
  // include_screenshots=true; the name member itself is never sent.
  void SetGraph(const std::string& app_id, nlohmann::json graph);
  // The index answered whatever the query (an empty one by default).
  void SetIndex(nlohmann::json index);
  // The evidence answers of a screen or an observation (404 for others).
  // Objects with a "screenshot_name" are shaped as the graph's nodes are.
  void SetObservations(const std::string& app_id, const std::string& screen_id,
                       nlohmann::json answer);
  void SetObservation(const std::string& app_id, const std::string& observation_id,
                      nlohmann::json answer);
  // The runs answered for source, target and action_type (any other:
  // {"runs": []}).
  void SetEdgeRuns(const std::string& app_id, const std::string& source, const std::string& target,
                   const std::string& action_type, nlohmann::json answer);

  // The bytes and content type served for /tovra-shots/<name>.
  void SetScreenshot(const std::string& name, std::string bytes, std::string content_type);
  // The signed address of an image, with "&" between its query parameters.
  std::string ScreenshotURL(const std::string& name) const;
  size_t ScreenshotFetches(const std::string& name) const;

 private:
  struct State;
  FakeService& svc_;
  std::string api_key_;
  std::shared_ptr<State> state_;
};

// A small app graph: 30 screens over four product areas (two screens
// without one), 60 observed transitions (a hierarchy edge, a self-loop, an
// edge to a screen outside the list), pinned and hidden screens, statistics
// and a viewer address. Its screens name images "scr-NN.png" (screens 05 and
// 06 share "shared.jpg", screen 07 has "scr-07" without an extension).
nlohmann::json SampleTovraGraph(const std::string& app_id);
// Installs the sample's images on tovra.
void ServeSampleTovraImages(FakeTovra& tovra);
// Installs the evidence behind a sample graph on tovra: an index listing the
// app as ready, each screen's observations, its representative observation
// (made by the run "exec-<screen>", whose report has the id
// "rep-<screen>") and two runs of every transition.
void ServeSampleTovraEvidence(FakeTovra& tovra, const nlohmann::json& graph,
                              const std::string& app_name, const std::string& platform);

// A generated graph of `screens` screens and `edges` transitions (seeded,
// so the same arguments give the same graph).
nlohmann::json GeneratedTovraGraph(const std::string& app_id, size_t screens, size_t edges);

}  // namespace tamso::harness
