// The `tovra` command family: its tree with the shared scope and output
// flags, the guide of the bare command, and the brief and knowledge-graph
// handlers; the other handlers are in tovra_handlers.cpp.
#include <fmt/format.h>

#include <memory>

#include "api/families.h"
#include "appgraph/contracts.h"
#include "appgraph/graph_documents.h"
#include "base/json/value.h"
#include "cli/command.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/tovra/tovra_handlers.h"
#include "cmd/tovra/tovra_print.h"
#include "cmd/tovra/tovra_scope.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

using tovraHandler = base::Status (*)(cli::Command&, const std::vector<std::string>&,
                                      const tovraOptions&);

// Binds a handler to the options object and returns a callable that fits cli::Handler. The
// callable keeps its own shared_ptr, so the options live as long as the command that holds it. The
// flags store plain pointers into that object, so these copies are also what keeps the flag
// targets alive once newTovraCmd has returned.
cli::Handler tovraRun(std::shared_ptr<tovraOptions> opts, tovraHandler handler) {
  return
      [opts = std::move(opts), handler](cli::Command& cmd, const std::vector<std::string>& args) {
        // The options are dereferenced when the command runs, not when the tree is built, so the
        // handler sees the values that parsing has written by then.
        return handler(cmd, args, *opts);
      };
}

// The guide of the bare command. It ignores all its parameters, which are there only to match
// tovraHandler, makes no fetch and needs no --app.
base::Status runTovraGuide(cli::Command&, const std::vector<std::string>&, const tovraOptions&) {
  ui::PrintInfo("Start with one of these:");
  // These four examples also stand in the long help in newTovraCmd, so a renamed command or flag
  // has to change in both places.
  for (const char* line : {"tamso tovra apps", "tamso tovra brief --app \"My App\"",
                           "tamso tovra graph --app \"My App\"",
                           "tamso tovra search \"checkout error\" --app \"My App\""}) {
    ui::PrintDim(std::string("  ") + line);
  }
  ui::Println();
  ui::PrintInfo("Then traverse bottom-up from a starting anchor:");
  // The flags named here, such as --screenshot-dir and --runs, are plain text to the compiler.
  // They must follow the registrations in newTovraCmd by hand.
  for (const char* line :
       {"tamso tovra open --app \"My App\"",
        "tamso tovra screen <screen-id> --app \"My App\" --screenshots --screenshot-dir "
        "/tmp/tovra-shots",
        "tamso tovra observations <screen-id> --app \"My App\" --screenshots --screenshot-dir "
        "/tmp/tovra-shots",
        "tamso tovra report <screen-or-observation-id> --app \"My App\"",
        "tamso tovra neighbors <screen-id> --app \"My App\"",
        "tamso tovra edge <source-id> <target-id> --app \"My App\" --runs --json"}) {
    ui::PrintDim(std::string("  ") + line);
  }
  ui::Println();
  ui::PrintDim(
      "Treat names and summaries as navigation aids. Open the real screenshots and watch edge "
      "video evidence before claiming what the app does.");
  return base::Ok();
}

// Takes one of two paths. JSON output fetches graph records and streams them through a writer;
// text output fetches the agent graph, builds a contract value, handles its screenshots and prints
// it. No limit is handed to the brief writer or builder, unlike in the graph handler.
base::Status runTovraBrief(cli::Command& cmd, const std::vector<std::string>&,
                           const tovraOptions& opts) {
  // Held in a local for the whole handler, because the fetch calls below receive only a reference
  // to the object.
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (tovraJSONOutput(cmd, opts)) {
    tovraGraphRecords fetched = TAMSO_TRY(fetchTovraGraphRecords(cmd, *families, opts));
    // The callback captures fetched by reference, and fetched ends with this block. It may
    // therefore run only during the streamTovraDocument call and must not be kept for later.
    return streamTovraDocument(cmd, opts,
                               [&fetched](base::json::Writer& w, appgraph::ScreenshotPaths* s) {
                                 appgraph::writeTovraBrief(w, &fetched.app, *fetched.graph, s);
                               });
  }
  tovraAgentGraph fetched = TAMSO_TRY(fetchTovraAgentGraph(cmd, *families, opts));
  base::json::Value contract = appgraph::buildTovraBrief(&fetched.app, fetched.graph);
  // Only the visual_sample part of the contract is passed here, whereas the graph handler passes
  // its whole contract. The step comes before printing because the printer reads the same
  // contract.
  TAMSO_TRY(materializeTovraScreenshots(cmd, opts, contract["visual_sample"]));
  printTovraBrief(contract);
  return base::Ok();
}

// `graph` and its alias `map`.
base::Status runTovraKnowledgeGraph(cli::Command& cmd, const std::vector<std::string>&,
                                    const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (tovraJSONOutput(cmd, opts)) {
    tovraGraphRecords fetched = TAMSO_TRY(fetchTovraGraphRecords(cmd, *families, opts));
    // Both captures are references to data of this call, so the same rule holds as in the brief:
    // the writer callback has to finish before streamTovraDocument returns.
    return streamTovraDocument(
        cmd, opts, [&fetched, &opts](base::json::Writer& w, appgraph::ScreenshotPaths* s) {
          appgraph::writeTovraKnowledgeGraph(w, &fetched.app, *fetched.graph, opts.limit, s);
        });
  }
  tovraAgentGraph fetched = TAMSO_TRY(fetchTovraAgentGraph(cmd, *families, opts));
  // opts.limit goes to this builder and to the JSON writer above, so --limit reaches both output
  // forms.
  base::json::Value contract =
      appgraph::buildTovraKnowledgeGraph(&fetched.app, fetched.graph, opts.limit);
  // Nothing below reads the graph, so it is let go before the screenshot step and the printing.
  // Code added after this point has to work from the contract, since fetched.graph is null from
  // here on.
  fetched.graph = nullptr;
  TAMSO_TRY(materializeTovraScreenshots(cmd, opts, contract));
  // include_variants is passed to the text printer explicitly; on the JSON path it travels only
  // inside opts.
  printTovraKnowledgeGraph(contract, opts.include_variants);
  return base::Ok();
}

// Forwards unchanged, as runTovraMap does, so both commands give the same result. A change meant
// for both belongs in runTovraKnowledgeGraph.
base::Status runTovraGraph(cli::Command& cmd, const std::vector<std::string>& args,
                           const tovraOptions& opts) {
  return runTovraKnowledgeGraph(cmd, args, opts);
}

// The compatibility alias of `graph`.
base::Status runTovraMap(cli::Command& cmd, const std::vector<std::string>& args,
                         const tovraOptions& opts) {
  return runTovraKnowledgeGraph(cmd, args, opts);
}

// --app and the filters of every reading command.
void addTovraScopeFlags(cli::Command& cmd, tovraOptions& o, bool include_workflow) {
  // Each flag is bound to a field of the shared options. This function registers --app as
  // optional; its callers mark it required afterwards.
  cli::FlagSet& f = cmd.Flags();
  f.String("app", "", "App name or app id", &o.app);
  f.String("build", "all", "Build id, build version, latest, or all", &o.build);
  f.String("from", "", "Start time filter (ISO timestamp)", &o.from);
  f.String("to", "", "End time filter (ISO timestamp)", &o.to);
  f.String("since", "", "Relative start time, such as 7d", &o.since);
  f.String("report-id", "", "Filter to one report", &o.report_id);
  f.String("test-id", "", "Filter to one test", &o.test_id);
  // Without this flag a command offers no way to set workflow_execution_id. The observations and
  // observation commands pass false and so leave it out.
  if (include_workflow) {
    f.String("workflow-execution-id", "", "Filter to one workflow execution",
             &o.workflow_execution_id);
  }
  f.String("source-kind", "", "Filter by Tovra source kind", &o.source_kind);
  // The accepted words appear here only as help text. This function checks none of them, and the
  // same goes for --visibility.
  f.String("surface-scope", "all", "Surface scope: all, app, app+system, app+external",
           &o.surface_scope);
  f.String("visibility", "included", "Visibility: included or included+excluded_debug",
           &o.visibility);
  f.Bool("include-variants", false, "Include variant nodes", &o.include_variants);
  f.Int("limit", 840, "Maximum results to return", &o.limit);
}

// Kept apart from the scope flags because the report command takes the scope flags but only --json
// from this group.
void addTovraOutputFlags(cli::Command& cmd, tovraOptions& o) {
  cli::FlagSet& f = cmd.Flags();
  f.Bool("json", false, "Output stable JSON", &o.json);
  f.Bool("screenshots", false, "Include signed screenshot URLs", &o.screenshots);
  f.String("screenshot-dir", "", "Download screenshots and add local paths", &o.screenshot_dir);
}

// A reading command: the scope flags (with the workflow filter unless told
// otherwise) and the output flags; --app is required.
cli::Command& addTovraReader(cli::Command& tovra, std::shared_ptr<tovraOptions> opts,
                             cli::CommandSpec spec, tovraHandler handler,
                             bool include_workflow = true) {
  // Replaces whatever run the caller put in spec. A null handler is allowed: the command is still
  // listed with its flags, but runs notAvailableYet. opts is copied into the callable, as it is
  // still needed below.
  spec.run = handler != nullptr ? tovraRun(opts, handler) : notAvailableYet;
  // spec is moved from here and must not be read again. The returned reference points to the
  // command now held by the tree, which lets callers add flags of their own.
  cli::Command& cmd = tovra.AddCommand(std::make_unique<cli::Command>(std::move(spec)));
  addTovraScopeFlags(cmd, *opts, include_workflow);
  addTovraOutputFlags(cmd, *opts);
  // The lookup works only after addTovraScopeFlags has registered the flag, so this line has to
  // stay below that call.
  cmd.Flags().Lookup("app")->Require();
  return cmd;
}

}  // namespace

// Builds the whole tree around one options object. Commands that share a flag bind it to the same
// field, with matching defaults: build, for example, is "all" in the scope flags and again under
// open. The designated initializers must keep the member order of CommandSpec, as C++20 demands.
std::unique_ptr<cli::Command> newTovraCmd() {
  auto opts = std::make_shared<tovraOptions>();
  auto tovra = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "tovra",
      .short_help = "Inspect app Tovras",
      .long_help = "Inspect an app as a media-grounded knowledge graph.\n"
                   "\n"
                   "Start with:\n"
                   "  tamso tovra apps\n"
                   "  tamso tovra brief --app \"My App\"\n"
                   "  tamso tovra graph --app \"My App\"\n"
                   "  tamso tovra search \"checkout error\" --app \"My App\"\n"
                   "  tamso tovra screen <screen-id> --app \"My App\" --screenshots "
                   "--screenshot-dir /tmp/tovra-shots",
      .args = cli::NoArgs(),
      .run = tovraRun(opts, runTovraGuide),
  });

  // Built by hand because listing apps needs neither a required --app nor the scope filters. Its
  // name search goes to apps_search, separate from the query argument of the search command.
  cli::Command& apps = tovra->AddCommand(std::make_unique<cli::Command>(
      cli::CommandSpec{.use = "apps",
                       .short_help = "List apps that can have Tovras",
                       .run = tovraRun(opts, runTovraApps)}));
  apps.Flags().String("platform", "", "Filter by platform (android, ios)", &opts->platform);
  apps.Flags().String("search", "", "Search by app name", &opts->apps_search);
  apps.Flags().Bool("all", false, "Include apps without available Tovra data", &opts->apps_all);
  apps.Flags().Bool("json", false, "Output raw JSON", &opts->json);

  addTovraReader(
      *tovra, opts,
      {.use = "brief", .short_help = "Find graph anchors and evidence to begin exploring"},
      runTovraBrief);
  addTovraReader(*tovra, opts,
                 {.use = "map", .short_help = "Compatibility alias for the Tovra graph"},
                 runTovraMap);
  addTovraReader(*tovra, opts,
                 {.use = "area <product-area>",
                  .short_help = "Inspect a product-area subgraph and its boundary edges",
                  .args = cli::ExactArgs(1)},
                 runTovraArea);
  addTovraReader(*tovra, opts,
                 {
                     .use = "graph",
                     .short_help = "Traverse the app's flat Tovra knowledge graph",
                     .example = "  tamso tovra graph --app \"My App\"\n"
                                "  tamso tovra graph --app \"My App\" --screenshots --json\n"
                                "  tamso tovra graph --app \"My App\" --screenshot-dir "
                                "/tmp/tovra-shots --json",
                 },
                 runTovraGraph);

  // Takes just four of the scope flags and no output flags, so it does not go through
  // addTovraReader.
  cli::Command& open = tovra->AddCommand(std::make_unique<cli::Command>(
      cli::CommandSpec{.use = "open",
                       .short_help = "Open an app Tovra in the browser",
                       .run = tovraRun(opts, runTovraOpen)}));
  open.Flags().String("app", "", "App name or app id", &opts->app).Require();
  open.Flags().String("build", "all", "Build id, build version, latest, or all", &opts->build);
  // Writes the same field as the --since of the scope flags, but its help names three fixed ranges
  // instead of a free relative time.
  open.Flags().String("since", "", "Product range: 1d, 7d, or 30d", &opts->since);
  open.Flags().Bool("include-variants", false, "Show variant nodes", &opts->include_variants);

  addTovraReader(*tovra, opts,
                 {.use = "screen <screen-id>",
                  .short_help = "Inspect one Tovra screen",
                  .args = cli::ExactArgs(1)},
                 runTovraScreen);
  addTovraReader(*tovra, opts,
                 {.use = "observations <screen-id>",
                  .short_help = "List grouped screenshots for a screen",
                  .args = cli::ExactArgs(1)},
                 runTovraObservations, false);
  addTovraReader(*tovra, opts,
                 {.use = "observation <observation-id>",
                  .short_help = "Inspect one Tovra observation screenshot",
                  .args = cli::ExactArgs(1)},
                 runTovraObservation, false);

  // Not a reader command, since it offers no --screenshots or --screenshot-dir. It therefore
  // repeats by hand the steps of addTovraReader: scope flags, output flag, then the required
  // --app.
  cli::Command& report = tovra->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "report <screen-or-observation-id>",
      .short_help = "Inspect the report that produced Tovra evidence",
      .example = "  tamso tovra report <screen-id> --app \"My App\"\n"
                 "  tamso tovra report <observation-id> --app \"My App\" --json",
      .args = cli::ExactArgs(1),
      .run = tovraRun(opts, runTovraReport),
  }));
  addTovraScopeFlags(report, *opts, true);
  report.Flags().Bool("json", false, "Output stable JSON", &opts->json);
  report.Flags().Lookup("app")->Require();

  cli::Command& neighbors = addTovraReader(*tovra, opts,
                                           {.use = "neighbors <screen-id>",
                                            .short_help = "Show neighboring Tovra screens",
                                            .args = cli::ExactArgs(1)},
                                           runTovraNeighbors);
  // Added through the returned reference, so that only neighbors has this flag. The word is bound
  // as text and not checked here.
  neighbors.Flags().String("direction", "both", "Neighbor direction: both, in, or out",
                           &opts->direction);
  // Needs exactly two arguments, the source screen first and the target second.
  cli::Command& edge = addTovraReader(*tovra, opts,
                                      {.use = "edge <source-screen> <target-screen>",
                                       .short_help = "Inspect one observed transition",
                                       .args = cli::ExactArgs(2)},
                                      runTovraEdge);
  edge.Flags().Bool("runs", false, "Include recent raw evidence runs for the transition",
                    &opts->edge_runs);
  addTovraReader(
      *tovra, opts,
      {.use = "search <query>", .short_help = "Search Tovra screens", .args = cli::ExactArgs(1)},
      runTovraSearch);
  // Built without opts, so this subtree does not share the options object used by the other
  // commands.
  tovra->AddCommand(newTovraAnnotationsCmd());
  return tovra;
}

}  // namespace tamso::cmd
