/*
 * Carries out the commands by fetching Tovra data through the API families and handing it to a
 * writer or a printer. The graph commands have two parallel routes: JSON output fetches typed
 * records and streams the document, while text output fetches a JSON tree, builds a contract from
 * it and prints that. Each route has its own resolver and builder, so a change to a command's
 * rules usually has to be made in both. Arguments are resolved and empty results rejected before
 * output begins, and a failure on the way returns through TAMSO_TRY. The observation commands skip
 * the graph and share printTovraResponse.
 */
#include "cmd/tovra/tovra_handlers.h"

#include <fmt/format.h>

#include <optional>

#include "api/families.h"
#include "api/graph_service.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "appgraph/area.h"
#include "appgraph/evidence.h"
#include "appgraph/graph_documents.h"
#include "appgraph/navigation.h"
#include "appgraph/navigation_documents.h"
#include "appgraph/search.h"
#include "appgraph/values.h"
#include "base/gotext.h"
#include "base/json/value.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/io/json_output.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/report_print/report_json.h"
#include "cmd/tovra/tovra_print.h"
#include "config/base_urls.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// runTovraApps makes a single index request with this limit and does not loop for further results.
constexpr int kTovraIndexLimit = 250;
// The limit applies to each transition's request, not to the whole command: 3 matching transitions
// may bring back up to 15 runs.
constexpr int kTovraEdgeRunsLimit = 5;

// Moves the values out of the response, which must not be read afterwards. An answer without
// entries becomes an empty object, not null, so it stays distinct from the null that
// fetchTovraEdgeRunsAnswer returns for no answer.
tovraValue tovraHandlerDocument(api::TovraResponse&& response) {
  tovraValue out = tovraValue::object();
  for (auto& [key, value] : response)
    out.emplace(key, std::move(value));
  return out;
}

// Both routes of runTovraArea use this, so an unknown area fails with the same words in JSON and
// text mode.
base::Error tovraAreaNotFound(std::string_view area, const std::vector<std::string>& available) {
  return base::Error(fmt::format("Tovra product area {} was not found; available areas: {}",
                                 base::Quote(area), base::text::Join(available, ", ")));
}

// The message shows the screen's name, but the suggested command uses the screen id and app id, so
// it does not depend on the name being unique.
base::Error tovraNoRepresentativeObservation(std::string_view name, std::string_view id,
                                             std::string_view app_id) {
  return base::Error(fmt::format(
      "Tovra screen {} has no representative observation; run {}", name,
      base::ShellCommandInText(
          base::ShownCommand::Of("tamso", "tovra", "observations", id, "--app", app_id), '\'')));
}

// The observation that a report target leads to and its user-facing report,
// both as the service gave them.
struct tovraReportEvidence {
  // fetchTovraReportEvidence returns only a non-empty object here.
  tovraValue observation;
  // This is an object even when the cleaned report was null, in which case it is empty.
  tovraValue report;
};

// Works in three steps: load the observation, use its execution or session id to find a report,
// then reduce that report to its user-facing object. The requested text serves only the error
// message; the lookup uses observation_id, which the caller must have resolved to a non-empty id
// when the target is a screen.
base::Result<tovraReportEvidence> fetchTovraReportEvidence(const cli::Command& cmd,
                                                           const api::Families& families,
                                                           const api::TovraQuery& query,
                                                           std::string_view requested,
                                                           const std::string& observation_id) {
  base::Result<api::TovraResponse> answer =
      families.graph.GetTovraObservation(cmd.Context(), observation_id, query);
  if (!answer.ok()) {
    return base::Error::Wrap(fmt::format("failed to resolve {} as a Tovra screen or observation",
                                         base::Quote(requested)),
                             answer.error());
  }
  tovraValue document = tovraHandlerDocument(std::move(*answer));
  tovraValue observation = appgraph::member(document, "observation");
  // Turning any non-object into an empty object lets the one check below cover a missing member, a
  // wrong type and an empty observation.
  if (!observation.is_object()) observation = tovraValue::object();
  if (observation.empty()) {
    return base::Error(
        fmt::format("Tovra observation {} did not include report provenance", observation_id));
  }
  const std::string execution_id = appgraph::stringMember(observation, "execution_id");
  const std::string session_id = appgraph::stringMember(observation, "session_id");
  // Each lookup that is tried sets one of these two. The code below relies on that to tell a
  // failed lookup from one that was never possible.
  std::optional<api::CLIReportContextEnvelope> envelope;
  std::optional<base::Error> failure;
  // The execution is tried first. Its failure is kept and not returned at once, because the
  // session may still lead to a report.
  if (!execution_id.empty()) {
    auto got = families.reports.GetReportContextByExecution(cmd.Context(), execution_id, true, true,
                                                            false);
    if (got.ok()) {
      envelope = std::move(*got);
    } else {
      failure = got.error();
    }
  }
  // Runs only while no report has been found. A failure here replaces the earlier one: if both
  // lookups fail, the session's error is reported, and if there is no session id, the execution's
  // error remains.
  if (!envelope && !session_id.empty()) {
    auto got = families.reports.GetReportBySession(cmd.Context(), session_id, true, true, false);
    if (got.ok()) {
      envelope = std::move(*got);
    } else {
      failure = got.error();
    }
  }
  // With no envelope, a stored failure means that a lookup was tried and failed. No stored failure
  // means that both ids were empty, which gets its own message.
  if (!envelope) {
    if (failure) {
      return base::Error::Wrap(
          fmt::format("failed to fetch the report for Tovra observation {}", observation_id),
          *failure);
    }
    return base::Error(
        fmt::format("Tovra observation {} has no execution or session report "
                    "reference",
                    observation_id));
  }
  // The envelope is known to be set here, since every path without one has returned above.
  tovraValue report = TAMSO_TRY(tovraUserFacingReport(envelope->Raw));
  return tovraReportEvidence{.observation = std::move(observation), .report = std::move(report)};
}

base::Error tovraNoTransition(std::string_view source, std::string_view target) {
  return base::Error(fmt::format("no observed transition from {} to {}", source, target));
}

// The edge-runs answer of one transition, or null when the service gave none.
base::Result<tovraValue> fetchTovraEdgeRunsAnswer(
    const cli::Command& cmd, const api::GraphService& graph, const api::TovraQuery& query,
    std::string_view source_id, std::string_view target_id, std::string_view action_type,
    std::string_view action_label) {
  // A failed request and a missing answer are kept apart: the first returns an error and ends the
  // whole edge command, the second becomes null and the command goes on.
  std::optional<api::TovraResponse> got = TAMSO_TRY(graph.GetTovraEdgeRuns(
      cmd.Context(), source_id, target_id, action_type, query, action_label, kTovraEdgeRunsLimit));
  return got ? tovraHandlerDocument(std::move(*got)) : tovraValue();
}

}  // namespace

base::Status runTovraApps(cli::Command& cmd, const tovraArgs&, const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // The last argument asks the service to keep to ready apps unless --all was given. A missing
  // answer is turned into an empty object below and takes the same path as any other index.
  std::optional<api::TovraResponse> answer = TAMSO_TRY(families->graph.GetTovraIndex(
      cmd.Context(), opts.apps_search, kTovraIndexLimit, 0, false, !opts.apps_all));
  tovraValue index = answer ? tovraHandlerDocument(std::move(*answer)) : tovraValue::object();
  // The filter was requested, but the answer has to show that the service knows about readiness.
  // Without this check an unfiltered list could be printed under the heading "Available Tovra
  // apps".
  if (!opts.apps_all && !appgraph::tovraIndexSupportsReadiness(index)) {
    return base::Error(
        "the connected Tamso backend does not support Tovra readiness filtering; update the "
        "backend or rerun with --all");
  }
  const appgraph::TovraApps document =
      appgraph::buildTovraApps(index, opts.apps_all, opts.platform);
  if (tovraJSONOutput(cmd, opts)) return encodeRecordJSON(document);
  ui::PrintInfo(fmt::format("{} ({}):", opts.apps_all ? "Tovra apps" : "Available Tovra apps",
                            document.apps.size()));
  for (const appgraph::TovraIndexApp& app : document.apps) {
    ui::PrintDim(fmt::format("  {}  {} ({})  ready={}", app.id, app.name, app.platform,
                             app.tovra_ready ? "true" : "false"));
    ui::PrintDim("    " +
                 base::ShownCommand::Of("tamso", "tovra", "brief", "--app", app.id).Shown());
  }
  return base::Ok();
}

base::Status runTovraOpen(cli::Command& cmd, const tovraArgs&, const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  tovraScope scope = TAMSO_TRY(tovraQueryFor(cmd, families->apps, opts));
  // The app and build come from the resolved scope, not straight from the options, so the web view
  // opens on what tovraQueryFor selected.
  std::string address =
      TAMSO_TRY(appgraph::tovraOpenAddress(config::GetAppURL(rootFlags(cmd).dev), scope.app.id,
                                           scope.query.BuildID, opts.since, opts.include_variants));
  // The link is printed before the browser is started, so the user still has the address if
  // opening it fails.
  ui::PrintLink("Tovra", address);
  return ui::OpenBrowser(address);
}

base::Status runTovraArea(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (tovraJSONOutput(cmd, opts)) {
    tovraGraphRecords fetched = TAMSO_TRY(fetchTovraGraphRecords(cmd, *families, opts));
    const appgraph::TovraAreaCut cut = appgraph::cutTovraArea(*fetched.graph, args.at(0));
    // Tested before streaming starts, so an unknown area gives the error with the known areas and
    // no document.
    if (cut.screens.empty()) return tovraAreaNotFound(args.at(0), cut.available);
    // The lambda captures by reference, so the fetched graph and the cut must stay in scope until
    // the streaming call returns.
    return streamTovraDocument(cmd, opts, [&](base::json::Writer& w, appgraph::ScreenshotPaths* s) {
      appgraph::writeTovraArea(w, &fetched.app, *fetched.graph, cut, args.at(0), opts.limit, s);
    });
  }
  tovraAgentGraph fetched = TAMSO_TRY(fetchTovraAgentGraph(cmd, *families, opts));
  tovraValue contract =
      appgraph::buildTovraAreaGraph(&fetched.app, fetched.graph, args.at(0), opts.limit);
  // The contract is built for an unknown area too. Its zero screen count marks that case, and the
  // contract itself supplies the areas to suggest.
  if (appgraph::tovraInt(contract["screen_count"]) == 0) {
    return tovraAreaNotFound(args.at(0), appgraph::tovraStringSlice(contract["available_areas"]));
  }
  // Placed after the area check so that a mistyped area causes no screenshot work, and before
  // printing so that a failure here leaves no half-finished text.
  TAMSO_TRY(materializeTovraScreenshots(cmd, opts, contract));
  printTovraAreaSummary(contract);
  return base::Ok();
}

base::Status runTovraScreen(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (tovraJSONOutput(cmd, opts)) {
    tovraGraphRecords fetched = TAMSO_TRY(fetchTovraGraphRecords(cmd, *families, opts));
    // This is a bare pointer obtained from the fetched graph and is used inside the lambda below.
    // Keep the fetched records alive and unchanged until the stream is finished.
    const appgraph::ScreenRecord* screen =
        TAMSO_TRY(appgraph::resolveTovraScreen(*fetched.graph, args.at(0)));
    return streamTovraDocument(cmd, opts, [&](base::json::Writer& w, appgraph::ScreenshotPaths* s) {
      appgraph::writeTovraScreen(w, &fetched.app, *fetched.graph, *screen, s);
    });
  }
  tovraAgentGraph fetched = TAMSO_TRY(fetchTovraAgentGraph(cmd, *families, opts));
  // The node is resolved from this graph, and the builder takes both, so the graph must not be
  // moved or replaced between the two calls.
  const tovraValue* node = TAMSO_TRY(appgraph::resolveTovraNode(fetched.graph, args.at(0)));
  tovraValue contract = appgraph::buildTovraScreen(&fetched.app, fetched.graph, *node);
  TAMSO_TRY(materializeTovraScreenshots(cmd, opts, contract));
  printTovraScreenContract(contract);
  return base::Ok();
}

// Unlike the screen and area commands, this handler has no screenshot step on either route. The
// direction option goes to both builders, so JSON and text are limited in the same way.
base::Status runTovraNeighbors(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (tovraJSONOutput(cmd, opts)) {
    tovraGraphRecords fetched = TAMSO_TRY(fetchTovraGraphRecords(cmd, *families, opts));
    const appgraph::ScreenRecord* screen =
        TAMSO_TRY(appgraph::resolveTovraScreen(*fetched.graph, args.at(0)));
    return streamJSON([&](base::json::Writer& w) {
      appgraph::writeTovraNeighbors(w, &fetched.app, *fetched.graph, *screen, opts.direction);
    });
  }
  tovraAgentGraph fetched = TAMSO_TRY(fetchTovraAgentGraph(cmd, *families, opts));
  const tovraValue* node = TAMSO_TRY(appgraph::resolveTovraNode(fetched.graph, args.at(0)));
  tovraValue contract =
      appgraph::buildTovraNeighbors(&fetched.app, fetched.graph, *node, opts.direction);
  printTovraNeighborsContract(contract);
  return base::Ok();
}

// No matches is a normal result here, not an error: the text route prints "0 matches", leaves out
// the list and returns success.
base::Status runTovraSearch(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (tovraJSONOutput(cmd, opts)) {
    tovraGraphRecords fetched = TAMSO_TRY(fetchTovraGraphRecords(cmd, *families, opts));
    return streamJSON([&](base::json::Writer& w) {
      appgraph::writeTovraSearch(w, &fetched.app, *fetched.graph, args.at(0), opts.limit);
    });
  }
  tovraAgentGraph fetched = TAMSO_TRY(fetchTovraAgentGraph(cmd, *families, opts));
  tovraValue contract =
      appgraph::buildTovraSearch(&fetched.app, fetched.graph, args.at(0), opts.limit);
  printTovraSearchContract(contract);
  return base::Ok();
}

// Needs only the app scope, not the graph. The argument is sent to the service as typed, so screen
// names are not resolved on this side.
base::Status runTovraObservations(cli::Command& cmd, const tovraArgs& args,
                                  const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  tovraScope scope = TAMSO_TRY(tovraQueryFor(cmd, families->apps, opts));
  tovraValue answer = tovraHandlerDocument(TAMSO_TRY(
      families->graph.GetTovraEntityObservations(cmd.Context(), args.at(0), scope.query)));
  // This changes the answer in place and so has to come before printing, or the JSON output would
  // lack the mark.
  appgraph::markTovraEvidence(answer, "tovra_observations.v1");
  return printTovraResponse(cmd, opts, "Tovra observations", answer);
}

base::Status runTovraObservation(cli::Command& cmd, const tovraArgs& args,
                                 const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  tovraScope scope = TAMSO_TRY(tovraQueryFor(cmd, families->apps, opts));
  // As with the observations command, the id goes straight to the service. The answer is then
  // marked and given its next actions before it is printed, so that both output forms carry them.
  tovraValue answer = tovraHandlerDocument(
      TAMSO_TRY(families->graph.GetTovraObservation(cmd.Context(), args.at(0), scope.query)));
  appgraph::markTovraEvidence(answer, "tovra_observation.v1");
  // The service's observation document, passed on with the next actions added.
  answer["next_actions"] = appgraph::tovraObservationNextActions(answer, args.at(0), scope.app.id);
  return printTovraResponse(cmd, opts, "Tovra observation", answer);
}

base::Status printTovraResponse(const cli::Command& cmd, const tovraOptions& opts,
                                std::string_view title, tovraValue& answer) {
  // Runs before the output form is chosen, because JSON and text both read the answer after this
  // step. A failure returns before the answer is printed.
  TAMSO_TRY(materializeTovraScreenshots(cmd, opts, answer));
  // The service's observation document, passed through as it came (a tree)
  // with the screenshots' saved paths.
  if (tovraJSONOutput(cmd, opts)) return encodeJSON(answer);
  using appgraph::member;
  std::string summary = appgraph::stringMember(answer, "summary");
  ui::PrintInfo(summary.empty() ? std::string(title) : summary);
  if (std::string viewer = appgraph::stringMember(answer, "viewer_url"); !viewer.empty()) {
    ui::PrintLink("Viewer", viewer);
  }
  // Each known key is handed to its printer in turn instead of switching on the kind of document,
  // so one function serves answers of different shapes.
  printTovraScreens(member(answer, "nodes"));
  printTovraScreens(member(answer, "top_screens"));
  printTovraScreens(member(answer, "results"));
  printTovraScreen(member(answer, "screen"));
  printTovraGroups(member(answer, "groups"));
  printTovraGroups(member(answer, "observation_groups"));
  printTovraNeighbors(member(answer, "neighbors"));
  printTovraFlows(member(answer, "flows"));
  printTovraNext(member(answer, "next_actions"));
  // Comes last and looks at the answer as a whole; it prints only if neither screenshot option was
  // used.
  printTovraScreenshotHint(answer, opts.screenshots, opts.screenshot_dir);
  return base::Ok();
}

// Works on text twice: the raw answer is first rewritten to its user-facing JSON, and that text is
// then parsed into a tree. Callers can rely on getting an object or an error.
base::Result<tovraValue> tovraUserFacingReport(std::string_view raw) {
  std::string text = TAMSO_TRY(buildUserFacingReportJSON(raw));
  base::Result<tovraValue> parsed = base::json::Parse(text);
  if (!parsed.ok()) return base::Error::Wrap("failed to parse report context", parsed.error());
  // Null counts as an empty report, while any other non-object is an error: "null" gives {}, but
  // "[1]" fails.
  if (parsed->is_null()) return tovraValue::object();
  if (!parsed->is_object()) {
    return base::Error::Wrap("failed to parse report context",
                             base::Error("the report is not a JSON object"));
  }
  return std::move(*parsed);
}

base::Status runTovraReport(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts) {
  const std::string& requested = args.at(0);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (tovraJSONOutput(cmd, opts)) {
    tovraGraphRecords fetched = TAMSO_TRY(fetchTovraGraphRecords(cmd, *families, opts));
    // The argument may lead to a screen or to an observation, and resolved_as tells which. Either
    // way the report is fetched through the observation id.
    appgraph::TovraReportScreen target =
        TAMSO_TRY(appgraph::resolveTovraReportScreen(*fetched.graph, requested));
    // Must come before the fetch, which would otherwise be called with an empty observation id.
    // The screen is dereferenced only inside this "screen" case; further down it is passed on as a
    // pointer.
    if (target.resolved_as == "screen" && target.observation_id.empty()) {
      return tovraNoRepresentativeObservation(appgraph::tovraScreenName(*target.screen),
                                              appgraph::tovraScreenID(*target.screen),
                                              fetched.app.id);
    }
    // Reuses the query that fetched the graph, so the observation is looked up in the same scope.
    tovraReportEvidence evidence = TAMSO_TRY(
        fetchTovraReportEvidence(cmd, *families, fetched.query, requested, target.observation_id));
    return streamJSON([&](base::json::Writer& w) {
      appgraph::writeTovraReport(w, &fetched.app, *fetched.graph, requested, target.resolved_as,
                                 target.screen, evidence.observation, evidence.report);
    });
  }
  tovraAgentGraph fetched = TAMSO_TRY(fetchTovraAgentGraph(cmd, *families, opts));
  appgraph::TovraReportTarget target =
      TAMSO_TRY(appgraph::resolveTovraReportTarget(fetched.graph, requested));
  // The same rule as on the JSON route, with the label and id read from the tree's node instead of
  // a typed record.
  if (target.resolved_as == "screen" && target.observation_id.empty()) {
    return tovraNoRepresentativeObservation(appgraph::tovraScreenLabel(*target.screen),
                                            appgraph::stringMember(*target.screen, "id"),
                                            fetched.app.id);
  }
  tovraReportEvidence evidence = TAMSO_TRY(
      fetchTovraReportEvidence(cmd, *families, fetched.query, requested, target.observation_id));
  tovraValue contract =
      appgraph::buildTovraReportContract(&fetched.app, fetched.graph, requested, target.resolved_as,
                                         target.screen, evidence.observation, evidence.report);
  printTovraReportContract(contract);
  return base::Ok();
}

base::Status runTovraEdge(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (tovraJSONOutput(cmd, opts)) {
    tovraGraphRecords fetched = TAMSO_TRY(fetchTovraGraphRecords(cmd, *families, opts));
    const appgraph::GraphAnswer& graph = *fetched.graph;
    // The source is resolved before the target, so if neither argument matches, the error is about
    // the first one.
    const appgraph::ScreenRecord* source =
        TAMSO_TRY(appgraph::resolveTovraScreen(graph, args.at(0)));
    const appgraph::ScreenRecord* target =
        TAMSO_TRY(appgraph::resolveTovraScreen(graph, args.at(1)));
    const std::vector<const appgraph::EdgeRecord*> transitions =
        appgraph::tovraTransitions(graph, *source, *target);
    // Two known screens need not be connected. This is an error here, so the steps below can count
    // on at least one transition.
    if (transitions.empty()) {
      return tovraNoTransition(appgraph::tovraScreenName(*source),
                               appgraph::tovraScreenName(*target));
    }
    // The answers own the JSON, while the runs only point at it. Both must outlive the streaming
    // call.
    std::vector<tovraValue> answers;
    std::vector<appgraph::TovraEdgeRuns> runs;
    if (opts.edge_runs) {
      // Reserved, so the answers stay where the runs point.
      answers.reserve(transitions.size());
      runs.reserve(transitions.size());
      // Makes one request per transition, in order. The first failure ends the command before any
      // JSON is written.
      for (const appgraph::EdgeRecord* edge : transitions) {
        answers.push_back(TAMSO_TRY(fetchTovraEdgeRunsAnswer(
            cmd, families->graph, fetched.query, appgraph::tovraScreenID(*source),
            appgraph::tovraScreenID(*target), appgraph::tovraEdgeActionType(*edge),
            appgraph::tovraEdgeActionLabel(*edge))));
        // A null answer is recorded as well, so there is one entry for each transition, in the
        // same order.
        runs.push_back({.edge = edge, .answer = &answers.back()});
      }
    }
    return streamJSON([&](base::json::Writer& w) {
      // A null pointer means that runs were not asked for, which differs from runs that were asked
      // for but got no answer.
      appgraph::writeTovraEdge(w, &fetched.app, graph, *source, *target, transitions,
                               opts.edge_runs ? &runs : nullptr);
    });
  }
  tovraAgentGraph fetched = TAMSO_TRY(fetchTovraAgentGraph(cmd, *families, opts));
  const tovraValue* source = TAMSO_TRY(appgraph::resolveTovraNode(fetched.graph, args.at(0)));
  const tovraValue* target = TAMSO_TRY(appgraph::resolveTovraNode(fetched.graph, args.at(1)));
  std::vector<const tovraValue*> matched;
  // Besides returning the contract, the builder fills the matched list with the transitions it
  // found; that list decides below whether there is anything to show.
  tovraValue contract =
      appgraph::buildTovraEdge(&fetched.app, fetched.graph, *source, *target, &matched);
  if (matched.empty()) {
    return tovraNoTransition(appgraph::tovraScreenLabel(*source),
                             appgraph::tovraScreenLabel(*target));
  }
  if (opts.edge_runs) {
    const std::string source_id = appgraph::stringMember(*source, "id");
    const std::string target_id = appgraph::stringMember(*target, "id");
    std::vector<tovraValue> answers;
    answers.reserve(matched.size());
    // The answers are added in the order of the matched transitions, null ones included, because
    // the two lists are later passed side by side and answer i has to belong to transition i.
    for (const tovraValue* raw : matched) {
      answers.push_back(
          TAMSO_TRY(fetchTovraEdgeRunsAnswer(cmd, families->graph, fetched.query, source_id,
                                             target_id, appgraph::stringMember(*raw, "action_type"),
                                             appgraph::stringMember(*raw, "action_label"))));
    }
    // The edge contract built from the service's graph, passed on with its runs added.
    contract = appgraph::withTovraEdgeRuns(std::move(contract), matched, answers, fetched.app.id);
  }
  printTovraEdgeContract(contract);
  return base::Ok();
}

}  // namespace tamso::cmd
