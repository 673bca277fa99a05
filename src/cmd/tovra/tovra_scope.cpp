/*
 * Turns the flag values of a command into an app and a graph query, fetches the graph for that
 * scope, and writes documents with their screenshots. The app is resolved first because the build
 * lookup needs its id, and the rest of the query is filled in from the flags. Both graph fetches
 * go through one helper that adjusts the query, so they send the same request and differ in the
 * form of the result: parsed records or a JSON object. The query goes back to the caller together
 * with the graph.
 */
#include "cmd/tovra/tovra_scope.h"

#include <fmt/format.h>

#include "api/apps_service.h"
#include "api/graph_service.h"
#include "appgraph/scope.h"
#include "appgraph/screenshots.h"
#include "base/gotext.h"
#include "base/time.h"
#include "cli/command.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// A floor, not a cap: a limit of 100 is raised to 840, while 2000 is sent as it is.
constexpr int64_t kTovraGraphMinimumLimit = 840;

}  // namespace

base::Result<std::string> resolveTovraBuild(const cli::Command& cmd, const api::AppsService& apps,
                                            std::string_view app_id, std::string_view text) {
  // No text and "latest" both ask for the newest build. An app without builds gives the empty id,
  // which means no build filter, just as "all" does without a lookup.
  if (text.empty() || text == "latest") {
    std::optional<api::BuildVersion> latest =
        TAMSO_TRY(apps.GetLatestBuildVersion(cmd.Context(), app_id));
    return latest ? latest->id : std::string();
  }
  if (text == "all") return std::string();
  // Any other text is matched against the app's full list of builds.
  std::vector<api::BuildVersion> versions =
      TAMSO_TRY(apps.ListBuildVersions(cmd.Context(), app_id));
  return appgraph::tovraBuildIDFor(versions, text);
}

base::Result<tovraScope> tovraQueryFor(const cli::Command& cmd, const api::AppsService& apps,
                                       const tovraOptions& opts) {
  tovraScope scope;
  scope.app = TAMSO_TRY(resolveTovraApp(cmd, apps, opts.app));
  api::TovraQuery& q = scope.query;
  q.AppID = scope.app.id;
  q.BuildID = TAMSO_TRY(resolveTovraBuild(cmd, apps, scope.app.id, opts.build));
  q.ReportID = opts.report_id;
  q.TestID = opts.test_id;
  q.WorkflowExecutionID = opts.workflow_execution_id;
  q.SourceKind = opts.source_kind;
  q.FromTime = opts.from;
  // An explicit start time wins; the relative one is turned into a time only when none was given.
  if (q.FromTime.empty() && !opts.since.empty()) {
    q.FromTime = appgraph::tovraSinceToTime(opts.since, base::Time::Now());
  }
  q.ToTime = opts.to;
  q.SurfaceScope = opts.surface_scope;
  q.Visibility = opts.visibility;
  // Copied only when the flag was really given, so that otherwise the query keeps its own initial
  // value instead of the option's false.
  if (const cli::Flag* f = cmd.Flags().Lookup("include-variants"); f != nullptr && f->changed()) {
    q.IncludeVariants = opts.include_variants;
  }
  q.Limit = opts.limit;
  // Naming a directory to save into is enough to ask for the screenshots.
  q.IncludeScreenshots = opts.screenshots || !opts.screenshot_dir.empty();
  return scope;
}

bool tovraJSONOutput(const cli::Command& cmd, const tovraOptions& opts) {
  return jsonOutput(cmd, opts.json);
}

namespace {

// The scope of a graph fetch: at least 840 results, no details or flows.
base::Result<tovraScope> tovraGraphScope(const cli::Command& cmd, const api::AppsService& apps,
                                         const tovraOptions& opts) {
  tovraScope scope = TAMSO_TRY(tovraQueryFor(cmd, apps, opts));
  if (scope.query.Limit < kTovraGraphMinimumLimit) scope.query.Limit = kTovraGraphMinimumLimit;
  scope.query.IncludeDetails = false;
  scope.query.IncludeFlows = false;
  return scope;
}

}  // namespace

base::Result<tovraGraphRecords> fetchTovraGraphRecords(const cli::Command& cmd,
                                                       const api::Families& families,
                                                       const tovraOptions& opts) {
  tovraScope scope = TAMSO_TRY(tovraGraphScope(cmd, families.apps, opts));
  const std::string text = TAMSO_TRY(families.graph.GetTovraGraphText(cmd.Context(), scope.query));
  base::Result<appgraph::GraphRecords> graph = appgraph::readGraphRecords(text);
  // The fetch itself succeeded here, so the error says that the answer could not be read.
  if (!graph.ok()) return base::Error::Wrap("failed to parse response", graph.error());
  return tovraGraphRecords{
      .app = std::move(scope.app), .graph = std::move(*graph), .query = std::move(scope.query)};
}

base::Result<tovraAgentGraph> fetchTovraAgentGraph(const cli::Command& cmd,
                                                   const api::Families& families,
                                                   const tovraOptions& opts) {
  tovraScope scope = TAMSO_TRY(tovraGraphScope(cmd, families.apps, opts));
  api::TovraResponse graph = TAMSO_TRY(families.graph.GetTovraGraph(cmd.Context(), scope.query));
  tovraAgentGraph out{.app = std::move(scope.app), .query = std::move(scope.query)};
  // Starting from an object keeps an empty answer an empty object instead of null.
  out.graph = base::json::Value(base::json::Value::value_t::object);
  for (auto& [key, value] : graph)
    out.graph.emplace(key, std::move(value));
  return out;
}

base::Status streamTovraDocument(const cli::Command& cmd, const tovraOptions& opts,
                                 const appgraph::ScreenshotDocument& write) {
  // The saved paths must outlive the streaming call, because the writer gets only a raw pointer to
  // them. The document callback is passed to both steps, so it must not use up its state in the
  // first.
  std::unique_ptr<appgraph::ScreenshotPaths> saved =
      TAMSO_TRY(appgraph::saveTovraScreenshots(cmd.Context(), {.dir = opts.screenshot_dir}, write));
  return streamJSON([&](base::json::Writer& w) { write(w, saved.get()); });
}

base::Status materializeTovraScreenshots(const cli::Command& cmd, const tovraOptions& opts,
                                         base::json::Value& value) {
  return appgraph::materializeTovraScreenshots(cmd.Context(), {.dir = opts.screenshot_dir}, value);
}

}  // namespace tamso::cmd
