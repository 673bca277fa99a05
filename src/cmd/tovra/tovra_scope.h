// The frame that every `tovra` reading command shares: the one set of flag
// values of a tree, the client, app and build resolution, the query, the
// JSON-mode decision, the graph fetches and the document writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/apps.h"
#include "api/tovra_graph.h"
#include "appgraph/graph_documents.h"
#include "appgraph/screenshots.h"
#include "base/error.h"
#include "base/json/value.h"
#include "cmd/annotation/tovra_app.h"

namespace tamso::api {
class AppsService;
struct Families;
}  // namespace tamso::api
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// The flags of every `tovra` subcommand of one tree: a flag registered on
// several commands binds the same member, with the same default.
struct tovraOptions {
  std::string app;
  std::string build = "all";
  std::string from;
  std::string to;
  std::string since;
  std::string report_id;
  std::string test_id;
  std::string workflow_execution_id;
  std::string source_kind;
  std::string surface_scope = "all";
  std::string visibility = "included";
  bool include_variants = false;
  int64_t limit = 840;
  bool json = false;
  bool screenshots = false;
  std::string screenshot_dir;
  std::string direction = "both";
  std::string apps_search;
  bool apps_all = false;
  bool edge_runs = false;
  std::string platform;
};

// The build id of a --build text; "" means no build filter.
base::Result<std::string> resolveTovraBuild(const cli::Command& cmd, const api::AppsService& apps,
                                            std::string_view app_id, std::string_view text);

struct tovraScope {
  api::App app;
  api::TovraQuery query;
};
base::Result<tovraScope> tovraQueryFor(const cli::Command& cmd, const api::AppsService& apps,
                                       const tovraOptions& opts);

// The root's --json or the command's own.
bool tovraJSONOutput(const cli::Command& cmd, const tovraOptions& opts);

struct tovraAgentGraph {
  api::App app;
  base::json::Value graph;
  api::TovraQuery query;  // as sent
};
// The graph of the resolved scope, asked for at least 840 results and
// without details or flows.
base::Result<tovraAgentGraph> fetchTovraAgentGraph(const cli::Command& cmd,
                                                   const api::Families& families,
                                                   const tovraOptions& opts);

struct tovraGraphRecords {
  api::App app;
  appgraph::GraphRecords graph;  // never null
  api::TovraQuery query;         // as sent
};
// The same graph as fetchTovraAgentGraph, read into records.
base::Result<tovraGraphRecords> fetchTovraGraphRecords(const cli::Command& cmd,
                                                       const api::Families& families,
                                                       const tovraOptions& opts);

// A document written from the graph records as indented JSON on standard
// output. With --screenshot-dir, the screenshots that it names are saved
// first (appgraph::saveTovraScreenshots) and written beside their
// addresses; a failed download ends the command before anything is written.
base::Status streamTovraDocument(const cli::Command& cmd, const tovraOptions& opts,
                                 const appgraph::ScreenshotDocument& write);

// Downloads the screenshots that value names when --screenshot-dir is set,
// for the texts and the service's documents passed through.
base::Status materializeTovraScreenshots(const cli::Command& cmd, const tovraOptions& opts,
                                         base::json::Value& value);

}  // namespace tamso::cmd
