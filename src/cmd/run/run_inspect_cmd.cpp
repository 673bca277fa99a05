// The `run` command group: inspection of one test run by its task id
// (summary, captured state, device logs, network traffic, performance
// samples, the Perfetto trace).
#include <fmt/format.h>
#include <re2/re2.h>

#include <iostream>
#include <sstream>

#include "api/client.h"
#include "api/reports.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/commands.h"
#include "cmd/run/run_inspect_print.h"
#include "cmd/run/run_interrupt.h"
#include "runinspect/device_logs.h"
#include "runinspect/network.h"
#include "runinspect/perf.h"
#include "runinspect/report.h"
#include "runinspect/summary.h"
#include "ui/ui.h"
#include "util/filename.h"

namespace tamso::cmd {

namespace {

namespace ri = runinspect;
using base::Error;
using base::Status;
using base::json::OrderedValue;

// Flag values (one command runs per process).
bool runInspectJSON = false;
bool runInspectDev = false;
std::string runStatePath;
int64_t runStateAtStep = 0;
bool runDownload = false;
std::string runOutput;
std::string runLogsGrep;
std::vector<std::string> runLogsLevels;
int64_t runLogsTail = 0;
std::vector<std::string> runNetHosts;
std::vector<std::string> runNetStatuses;
bool runNetFailed = false;
std::string runNetGrep;
double runNetSince = 0;
double runNetUntil = 0;
bool runNetBody = false;
std::string runPerfMetric;

const Error& errLiveDownload() {
  static const Error err(
      "--download fetches the recorded artifact, which isn't available until the run completes");
  return err;
}

Error liveNotYetAvailable(std::string_view kind, std::string_view task_id) {
  return Error(fmt::format(
      "{} isn't available yet for this run — capture is uploaded incrementally while the run "
      "executes. Retry in a moment, or once the run finishes (task {})",
      kind, task_id));
}

Error noReportFound(std::string_view task_id) {
  return Error(fmt::format(
      "no report found for task {} — check the task_id and whether the run has completed",
      task_id));
}

// One document on standard output: two-space indentation, "<", ">" and "&"
// escaped, a line feed after it.
template <class T>
Status printJSON(const T& value) {
  auto text = base::json::Encode(value, base::json::kIndented);
  if (!text.ok()) return text.error();
  std::cout << *text << std::flush;
  return base::Ok();
}

Status printTree(const OrderedValue& doc) {
  auto text = base::json::Write(doc, base::json::kIndented);
  if (!text.ok()) return text.error();
  std::cout << *text << std::flush;
  return base::Ok();
}

// A record inside an assembled document, in its own key order.
template <class T>
OrderedValue embed(const T& value) {
  auto text = base::json::Encode(value);
  return text.ok() ? base::json::RawNode<OrderedValue>(*text) : OrderedValue();
}

// The download document in JSON mode, else the confirmation as an info line.
void inspectJSONOrPrint(const OrderedValue& doc, const std::string& message) {
  if (runInspectJSON) {
    (void)printTree(doc);
  } else {
    ui::PrintInfo(message);
  }
}

// The state a subcommand starts from: task id, client and report.
struct runStart {
  std::string task_id;
  api::Client client;
  ri::Report report;
};

base::Result<api::Client> newClient() {
  std::string api_key = TAMSO_TRY(getAPIKey());
  return api::NewClientWithDevMode(api_key, runInspectDev);
}

base::Result<ri::Report> loadReportOnly(const base::Context& ctx, const api::Client& client,
                                        const std::string& task_id) {
  auto report = ri::FetchReport(ctx, client, task_id);
  if (!report.ok()) {
    if (base::Is(report.error(), ri::ErrReportNotFound())) return noReportFound(task_id);
    return std::move(report).error();
  }
  return std::move(report).value();
}

base::Result<runStart> startRun(cli::Command& cmd, const std::vector<std::string>& args) {
  std::string task_id(base::text::TrimSpace(args.at(0)));
  api::Client client = TAMSO_TRY(newClient());
  ri::Report report = TAMSO_TRY(loadReportOnly(cmd.Context(), client, task_id));
  return runStart{std::move(task_id), std::move(client), std::move(report)};
}

// A failed lookup counts as not live.
ri::RunLiveness liveness(const base::Context& ctx, const runStart& run) {
  auto live = ri::ResolveRunLiveness(ctx, run.client, &run.report);
  return live.ok() ? *live : ri::RunLiveness{};
}

// Downloads url (refused while live) to --output or the default name.
Status downloadArtifact(const base::Context& ctx, const std::string& task_id,
                        const std::string& url, std::string_view artifact,
                        const std::string& default_name, std::string_view confirmation) {
  if (ri::IsLiveURL(url)) return errLiveDownload();
  std::string path = runOutput.empty() ? default_name : runOutput;
  int64_t bytes = TAMSO_TRY(ri::DownloadArtifactToFile(ctx, url, nullptr, path));
  OrderedValue doc = OrderedValue::object();
  doc["artifact"] = std::string(artifact);
  doc["bytes"] = bytes;
  doc["downloaded_to"] = path;
  doc["task_id"] = task_id;
  inspectJSONOrPrint(doc, fmt::format(fmt::runtime(confirmation), path, bytes));
  return base::Ok();
}

std::string cacheFor(std::string_view url) {
  return ri::IsLiveURL(url) ? std::string() : ri::DefaultCacheDir();
}

base::Result<std::shared_ptr<const re2::RE2>> compileGrep(const std::string& pattern) {
  if (pattern.empty()) return std::shared_ptr<const re2::RE2>();
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(pattern, options);
  if (!re->ok()) {
    return Error::Wrap("--grep", Error("error parsing regexp: " + re->error()));
  }
  return re;
}

// --- run summary ---

base::Result<ri::LoadedRun> loadRunArtifacts(const base::Context& ctx,
                                             const std::string& task_id) {
  api::Client client = TAMSO_TRY(newClient());
  return ri::LoadArtifacts(ctx, client, task_id);
}

Status runSummaryRun(cli::Command& cmd, const std::vector<std::string>& args) {
  std::string task_id(base::text::TrimSpace(args.at(0)));
  ri::LoadedRun run = TAMSO_TRY(loadRunArtifacts(cmd.Context(), task_id));
  std::vector<ri::IdentityField> highlights = ri::DetectIdentityHighlights(run.lines, run.report);
  ri::Summary summary = ri::BuildSummary(run.report, highlights);
  if (runInspectJSON) return printJSON(summary);
  std::ostringstream text;
  printSummary(text, summary);
  ui::PrintPlain(text.str());
  return base::Ok();
}

Status runRootRun(cli::Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) return cli::ErrHelp();
  return runSummaryRun(cmd, args);
}

// --- run state ---

Status runStateDownload(const base::Context& ctx, const runStart& run) {
  return downloadArtifact(ctx, run.task_id, run.report.DeviceStateURL, "device_state",
                          "device_state.jsonl.gz", "Downloaded device state to {} ({} bytes)");
}

Status runStateRun(cli::Command& cmd, const std::vector<std::string>& args) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args));
  ri::RunLiveness live = liveness(ctx, run);
  const ri::Report& report = run.report;
  if (report.DeviceStateURL.empty()) {
    if (live.Live) return liveNotYetAvailable("device state", run.task_id);
    return Error("no device state captured for this run");
  }
  if (runDownload) return runStateDownload(ctx, run);
  auto lines = ri::FetchDeviceStateLines(ctx, &report, nullptr, cacheFor(report.DeviceStateURL));
  if (!lines.ok()) {
    if (base::Is(lines.error(), ri::ErrNoDeviceStateArtifact())) {
      return Error("no device state captured for this run");
    }
    return Error::Wrap("fetch device-state artifact", lines.error());
  }
  ri::MapIndexer indexer = ri::IndexerFromReport(report);
  if (runStatePath.empty()) {
    std::vector<ri::CapturedPath> paths = ri::ListCapturedPaths(*lines, indexer, runStateAtStep);
    if (runInspectJSON) {
      OrderedValue doc = OrderedValue::object();
      doc["partial"] = report.DeviceStatePartial;
      doc["paths"] = embed(paths);
      doc["task_id"] = run.task_id;
      return printTree(doc);
    }
    std::ostringstream text;
    if (report.DeviceStatePartial) printPartialNote(text);
    printStateListing(text, paths);
    ui::PrintPlain(text.str());
    return base::Ok();
  }
  auto snapshot = ri::LatestStateForPath(*lines, indexer, runStatePath, runStateAtStep);
  if (!snapshot) {
    return Error(fmt::format("no captured state for path {} in this run", base::Quote(runStatePath)));
  }
  if (runInspectJSON) {
    OrderedValue doc = OrderedValue::object();
    doc["partial"] = report.DeviceStatePartial;
    doc["path"] = runStatePath;
    doc["snapshot"] = embed(*snapshot);
    doc["task_id"] = run.task_id;
    return printTree(doc);
  }
  std::ostringstream text;
  if (report.DeviceStatePartial) printPartialNote(text);
  printStateSnapshot(text, runStatePath, *snapshot);
  ui::PrintPlain(text.str());
  return base::Ok();
}

// --- run trace ---

Status runTraceRun(cli::Command& cmd, const std::vector<std::string>& args) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args));
  const std::string& url = run.report.PerfettoTraceURL;
  if (url.empty()) return Error("no perfetto trace uploaded for this run");
  std::string path = !runOutput.empty()
                         ? runOutput
                         : fmt::format("perfetto_trace_{}.perfetto-trace.gz",
                                       run.task_id.substr(0, std::min<size_t>(8, run.task_id.size())));
  int64_t bytes = TAMSO_TRY(ri::DownloadArtifactToFile(ctx, url, nullptr, path));
  OrderedValue doc = OrderedValue::object();
  doc["artifact"] = "perfetto_trace";
  doc["bytes"] = bytes;
  doc["downloaded_to"] = path;
  doc["open_with"] = std::string(kPerfettoUIURL);
  doc["task_id"] = run.task_id;
  inspectJSONOrPrint(doc, fmt::format("Saved to {} ({} bytes)\nOpen with: {} (drag the file in)",
                                      path, bytes, kPerfettoUIURL));
  return base::Ok();
}

// --- run logs ---

Status runLogsRun(cli::Command& cmd, const std::vector<std::string>& args) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args));
  ri::RunLiveness live = liveness(ctx, run);
  auto logs = ri::ResolveDeviceLogsURL(ctx, run.client, run.report.ReportID);
  if (!logs.ok()) {
    if (base::Is(logs.error(), ri::ErrArtifactNotAvailable())) {
      if (live.Live) return liveNotYetAvailable("device logs", run.task_id);
      return Error("no device logs uploaded for this run");
    }
    return std::move(logs).error();
  }
  const bool partial = logs->partial.value_or(false);
  if (runDownload) {
    std::string name = "device_logs.txt.gz";
    if (runOutput.empty() && !logs->filename.empty()) {
      name = TAMSO_TRY(util::SafeServiceFileName(logs->filename));
    }
    return downloadArtifact(ctx, run.task_id, logs->download_url, "device_logs", name,
                            "Downloaded device logs to {} ({} bytes)");
  }
  std::string bytes = TAMSO_TRY(ri::FetchArtifactBytes(
      ctx, logs->download_url, nullptr, cacheFor(logs->download_url), run.task_id,
      ri::kDeviceLogsCacheFile, logs->compressed));
  std::vector<ri::LogLine> parsed = ri::ParseLogText(bytes);
  ri::LogFilter filter;
  filter.Grep = TAMSO_TRY(compileGrep(runLogsGrep));
  if (!runLogsLevels.empty()) filter.Levels = ri::NormaliseLevels(runLogsLevels);
  std::vector<ri::LogLine> kept = ri::TailN(filter.Apply(parsed), runLogsTail);
  if (runInspectJSON) {
    OrderedValue doc = OrderedValue::object();
    doc["lines"] = embed(kept);
    doc["matched"] = kept.size();
    doc["partial"] = partial;
    doc["task_id"] = run.task_id;
    doc["total"] = parsed.size();
    return printTree(doc);
  }
  std::ostringstream text;
  if (partial) printPartialNote(text);
  printLogLines(text, kept, parsed.size());
  ui::PrintPlain(text.str());
  return base::Ok();
}

// --- run network ---

Status runNetworkRun(cli::Command& cmd, const std::vector<std::string>& args) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args));
  ri::RunLiveness live = liveness(ctx, run);
  const ri::Report& report = run.report;
  const std::string& url = report.NetworkRequestsURL;
  if (url.empty()) {
    if (base::text::EqualFold(report.Platform, "android") || live.Platform == "android") {
      return Error("HTTP traffic capture is not available on Android (iOS only)");
    }
    if (live.Live) return liveNotYetAvailable("network capture", run.task_id);
    return Error("no network capture uploaded for this run");
  }
  if (runDownload) {
    return downloadArtifact(ctx, run.task_id, url, "network_requests", "network_requests.json.gz",
                            "Downloaded network capture to {} ({} bytes)");
  }
  std::string bytes = TAMSO_TRY(ri::FetchArtifactBytes(
      ctx, url, nullptr, cacheFor(url), run.task_id, ri::kNetworkRequestsCacheFile, true));
  ri::NetworkCapture capture = TAMSO_TRY(ri::ParseNetwork(bytes));
  ri::NetworkFilter filter;
  for (const std::string& value : runNetHosts) {
    size_t pos = 0;
    while (true) {
      size_t comma = value.find(',', pos);
      std::string_view piece = base::text::TrimSpace(std::string_view(value).substr(
          pos, comma == std::string::npos ? std::string::npos : comma - pos));
      if (!piece.empty()) filter.HostGlobs.emplace_back(piece);
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
  }
  if (!runNetStatuses.empty()) filter.Statuses = ri::ParseStatuses(runNetStatuses);
  filter.FailedOnly = runNetFailed;
  filter.Grep = TAMSO_TRY(compileGrep(runNetGrep));
  if (runNetSince > 0) filter.SinceSeconds = runNetSince;
  if (runNetUntil > 0) filter.UntilSeconds = runNetUntil;
  std::vector<ri::NetworkRequest> kept = filter.Apply(capture.requests);
  if (runInspectJSON) {
    OrderedValue doc = OrderedValue::object();
    doc["matched"] = kept.size();
    doc["partial"] = report.NetworkRequestsPartial;
    doc["requests"] = embed(kept);
    doc["summary"] = embed(capture.summary);
    doc["task_id"] = run.task_id;
    doc["total"] = capture.requests.size();
    return printTree(doc);
  }
  std::ostringstream text;
  if (report.NetworkRequestsPartial) printPartialNote(text);
  const bool unfiltered = filter.HostGlobs.empty() && filter.Statuses.empty() &&
                          !filter.FailedOnly && !filter.Grep && !filter.SinceSeconds &&
                          !filter.UntilSeconds;
  if (unfiltered) {
    printNetworkHostRollup(text, capture);
  } else {
    printNetworkRequests(text, kept, capture.requests.size(), runNetBody);
  }
  ui::PrintPlain(text.str());
  return base::Ok();
}

// --- run perf ---

Status runPerfRun(cli::Command& cmd, const std::vector<std::string>& args) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args));
  ri::RunLiveness live = liveness(ctx, run);
  const ri::Report& report = run.report;
  const std::string& url = report.HardwareMetricsURL;
  if (url.empty()) {
    if (live.Live) return liveNotYetAvailable("hardware metrics", run.task_id);
    return Error("no hardware metrics uploaded for this run");
  }
  if (runDownload) {
    return downloadArtifact(ctx, run.task_id, url, "hardware_metrics", "hardware_metrics.json.gz",
                            "Downloaded hardware metrics to {} ({} bytes)");
  }
  std::string bytes = TAMSO_TRY(ri::FetchArtifactBytes(
      ctx, url, nullptr, cacheFor(url), run.task_id, ri::kHardwareMetricsCacheFile, true));
  ri::PerfCapture capture = TAMSO_TRY(ri::ParsePerf(bytes));
  ri::PerfStats stats = ri::ComputeMetricStats(capture);
  if (runInspectJSON) {
    OrderedValue doc = OrderedValue::object();
    if (stats.cpu_present) doc["cpu"] = embed(stats.cpu);
    if (stats.memory_present) doc["memory"] = embed(stats.memory);
    doc["partial"] = report.HardwareMetricsPartial;
    doc["summary"] = embed(capture.summary);
    doc["task_id"] = run.task_id;
    return printTree(doc);
  }
  std::ostringstream text;
  if (report.HardwareMetricsPartial) printPartialNote(text);
  printPerfStats(text, capture, stats, runPerfMetric);
  ui::PrintPlain(text.str());
  return base::Ok();
}

constexpr char kRunLong[] =
    "Inspect a test run by its task_id.\n"
    "\n"
    "logs, network, perf and state work whether the run is still executing or already\n"
    "finished: while it runs they read the in-progress capture that the worker uploads\n"
    "to object storage (S3) step by step, labelled partial; afterwards they read the\n"
    "finalized artifacts. summary and trace are post-run only.\n"
    "\n"
    "`tamso run <task_id>` is shorthand for `tamso run summary <task_id>`.";

constexpr char kTraceLong[] =
    "Download the captured Perfetto trace of a run.\n"
    "\n"
    "Perfetto traces are binary and only useful in the Perfetto UI, so this command always\n"
    "downloads the trace and has no pretty-print option. Drag the saved file into the\n"
    "Perfetto web UI to open it.";

std::unique_ptr<cli::Command> newRunSummaryCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "summary <task_id>",
      .short_help = "Show a finished test run's outcome, step list, and identity highlights",
      .example = "  tamso run summary 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run summary 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --json",
      .args = cli::ExactArgs(1),
      .run = runSummaryRun,
  });
}

std::unique_ptr<cli::Command> newRunStateCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "state <task_id> [--path P] [--at-step N]",
      .short_help = "Inspect the captured UserDefaults / SQLite for a run",
      .example =
          "  tamso run state 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
          "  tamso run state 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --path "
          "Library/Preferences/com.example.app.plist\n"
          "  tamso run state 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --path "
          "Documents/app.sqlite --at-step 5\n"
          "  tamso run state 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --download --output "
          "./state.jsonl.gz",
      .args = cli::ExactArgs(1),
      .run = runStateRun,
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("path", "", "Inspect this captured path (plist or sqlite). Omit to list all paths.",
           &runStatePath);
  f.Int("at-step", 0, "Show state as of this 1-indexed step (default: latest)", &runStateAtStep);
  f.Bool("download", false, "Download the raw .jsonl.gz artifact instead of inspecting it",
         &runDownload);
  f.String("output", "", "Output path for --download (default: ./device_state.jsonl.gz)",
           &runOutput);
  return cmd;
}

std::unique_ptr<cli::Command> newRunLogsCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "logs <task_id>",
      .short_help =
          "Show captured device logs (iOS os_log / Android logcat) for a run (live or finished)",
      .example = "  tamso run logs 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run logs 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --grep segment\n"
                 "  tamso run logs 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --level warn,error "
                 "--tail 50\n"
                 "  tamso run logs 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --download --output "
                 "./logs.txt.gz",
      .args = cli::ExactArgs(1),
      .run = runLogsRun,
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("grep", "", "Regexp filter applied to each log line (RE2 syntax)", &runLogsGrep);
  f.StringSlice("level", {},
                "Comma-separated levels to keep, e.g. warn,error (V/D/I/W/E/F and synonyms)",
                &runLogsLevels);
  f.Int("tail", 0, "Show only the last N lines (after filtering)", &runLogsTail);
  f.Bool("download", false, "Download the raw .txt.gz artifact instead of printing", &runDownload);
  f.String("output", "", "Output path for --download (default: ./<server-suggested-filename>)",
           &runOutput);
  return cmd;
}

std::unique_ptr<cli::Command> newRunNetworkCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "network <task_id>",
      .short_help = "Show captured HTTP traffic for a run (iOS only; live or finished)",
      .example = "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b            # host rollup\n"
                 "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --host segment\n"
                 "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --status 4xx,5xx\n"
                 "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --grep anonymousId "
                 "--body\n"
                 "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --download --output "
                 "./net.json.gz",
      .args = cli::ExactArgs(1),
      .run = runNetworkRun,
  });
  cli::FlagSet& f = cmd->Flags();
  f.StringSlice("host", {},
                "Filter to requests whose URL host matches this glob/substring "
                "(comma-separated; repeatable)",
                &runNetHosts);
  f.StringSlice("status", {}, "Filter to specific status codes or buckets, e.g. 200,404 or 4xx,5xx",
                &runNetStatuses);
  f.Bool("failed", false, "Only show requests with a transport error or HTTP status >= 400",
         &runNetFailed);
  f.String("grep", "", "Regexp filter applied to URL + body previews (RE2 syntax)", &runNetGrep);
  f.Float64("since", 0, "Only show requests starting after N seconds from run start",
            &runNetSince);
  f.Float64("until", 0, "Only show requests starting before N seconds from run start",
            &runNetUntil);
  f.Bool("body", false, "Include request/response body previews under each matched entry",
         &runNetBody);
  f.Bool("download", false, "Download the raw .json.gz artifact instead of printing",
         &runDownload);
  f.String("output", "", "Output path for --download (default: ./network_requests.json.gz)",
           &runOutput);
  return cmd;
}

std::unique_ptr<cli::Command> newRunPerfCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "perf <task_id>",
      .short_help = "Show hardware-metrics summary (CPU, memory) for a run (live or finished)",
      .example = "  tamso run perf 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run perf 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --metric cpu --json\n"
                 "  tamso run perf 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --download --output "
                 "./perf.json.gz",
      .args = cli::ExactArgs(1),
      .run = runPerfRun,
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("metric", "", "Narrow to one series: cpu | memory (default: show both)",
           &runPerfMetric);
  f.Bool("download", false, "Download the raw .json.gz artifact instead of printing",
         &runDownload);
  f.String("output", "", "Output path for --download (default: ./hardware_metrics.json.gz)",
           &runOutput);
  return cmd;
}

std::unique_ptr<cli::Command> newRunTraceCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "trace <task_id>",
      .short_help = "Download the captured Perfetto trace and print how to open it",
      .long_help = kTraceLong,
      .example = "  tamso run trace 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run trace 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --output "
                 "./capture.perfetto-trace.gz",
      .args = cli::ExactArgs(1),
      .run = runTraceRun,
  });
  cmd->Flags().String(
      "output", "",
      "Output path for the saved trace (default: ./perfetto_trace_<short>.perfetto-trace.gz)",
      &runOutput);
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newRunCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "run [task_id]",
      .short_help = "Inspect a test run (summary, state, logs, network, perf, trace)",
      .long_help = kRunLong,
      .example = "  tamso run 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --json",
      .args = cli::MaximumNArgs(1),
      .run = runRootRun,
  });
  cli::FlagSet& pf = cmd->PersistentFlags();
  pf.Bool("json", false, "Emit raw JSON instead of pretty-printed output", &runInspectJSON);
  pf.Bool("dev", false, "Use dev/staging backend (default: production)", &runInspectDev);
  cmd->AddCommand(newRunSummaryCmd());
  cmd->AddCommand(newRunStateCmd());
  cmd->AddCommand(newRunLogsCmd());
  cmd->AddCommand(newRunNetworkCmd());
  cmd->AddCommand(newRunPerfCmd());
  cmd->AddCommand(newRunTraceCmd());
  return cmd;
}

}  // namespace tamso::cmd
