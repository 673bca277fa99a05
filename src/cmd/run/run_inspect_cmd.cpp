// The `run` command group: inspection of one test run by its task id
// (summary, captured state, device logs, network traffic, performance
// samples, the Perfetto trace).
#include <fmt/format.h>
#include <re2/re2.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "api/families.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/report_print/run_inspect_print.h"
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

// The persistent flags of the group.
struct runInspectFlags {
  // Read by the handlers of all six subcommands through one shared runInspectFlags, which
  // newRunCmd makes and binds to the flags. It decides between a JSON document and text at the
  // point of output; the fetching and filtering before that are the same.
  bool json = false;
  bool dev = false;
};

// --download and --output of a command that reads one artifact.
struct runArtifactFlags {
  // Checked before the artifact is read, so with it set the filters and selectors of the command
  // (--grep, --path, --metric and the like) play no part: the file is saved as the service holds
  // it.
  bool download = false;
  // Empty means the default file name. It is read only when download is set.
  std::string output;
};

// An empty path lists the captured paths and a non-empty one shows the state of that path. at_step
// bounds both, with 0, the flag's default, standing for the latest state.
struct runStateOptions : runArtifactFlags {
  std::string path;
  int64_t at_step = 0;
};

// grep and levels choose the lines first and tail then cuts the result, so `--level error --tail
// 2` gives the last two errors, not the errors among the last two lines.
struct runLogsOptions : runArtifactFlags {
  std::string grep;
  std::vector<std::string> levels;
  int64_t tail = 0;
};

// hosts, statuses, failed, grep, since and until make up the filter. body is not part of it: it
// only changes how the text list of requests is printed, so on its own it still leaves the host
// rollup, which shows no bodies.
struct runNetworkOptions : runArtifactFlags {
  std::vector<std::string> hosts;
  std::vector<std::string> statuses;
  bool failed = false;
  std::string grep;
  double since = 0;
  double until = 0;
  bool body = false;
};

// metric narrows the text output only. The JSON document carries each series that the capture has,
// whatever its value.
struct runPerfOptions : runArtifactFlags {
  std::string metric;
};

// Does not derive from runArtifactFlags, because `run trace` always saves the file and so has no
// --download; --output applies on its own.
struct runTraceOptions {
  std::string output;
};

// The common signature that lets inspectHandler wrap the subcommands. The Options parameter ties a
// run function to its own options record, so a mismatched pair does not compile.
template <class Options>
using inspectRun = Status (*)(cli::Command& cmd, const std::vector<std::string>& args,
                              const runInspectFlags& group, const Options& opts);

// --download and --output (its default path named in the usage).
void addArtifactFlags(cli::FlagSet& f, runArtifactFlags& flags, std::string download_usage,
                      std::string_view default_path) {
  // The parser writes straight into flags, so the record must live as long as the command; the
  // command's handler shares its ownership. default_path is help text and nothing more: the name
  // really used is chosen in the run function, so the two must be changed together.
  f.Bool("download", false, std::move(download_usage), &flags.download);
  f.String("output", "", fmt::format("Output path for --download (default: {})", default_path),
           &flags.output);
}

// The handler of a subcommand: run with the group's flags and its own.
template <class Options>
cli::Handler inspectHandler(std::shared_ptr<const runInspectFlags> group,
                            std::shared_ptr<const Options> opts, inspectRun<Options> run) {
  // Holds the shared pointers, not copies of the values, because the command is built before its
  // flags are parsed. Dereferencing them inside the call is what makes the handler see the parsed
  // values. Callers name Options explicitly, since it could not be deduced from a pointer to the
  // non-const record.
  return [group = std::move(group), opts = std::move(opts), run](
             cli::Command& cmd, const std::vector<std::string>& args) {
    return run(cmd, args, *group, *opts);
  };
}

// The refusal of --download for an artifact whose URL is still a live one. It is built once, on
// first use, and handed out by reference.
const Error& errLiveDownload() {
  static const Error err(
      "--download fetches the recorded artifact, which isn't available until the run completes");
  return err;
}

// For a run that is still executing and has no capture so far: the user is told to try again. The
// callers give a final "no ... for this run" error instead when the run is not known to be live.
Error liveNotYetAvailable(std::string_view kind, std::string_view task_id) {
  return Error(fmt::format(
      "{} isn't available yet for this run — capture is uploaded incrementally while the run "
      "executes. Retry in a moment, or once the run finishes (task {})",
      kind, task_id));
}

// Stands in for ri::ErrReportNotFound in loadReportOnly, so that the user sees the task id and
// what to check. `run summary` loads through ri::LoadArtifacts and does not pass here.
Error noReportFound(std::string_view task_id) {
  return Error(fmt::format(
      "no report found for task {} — check the task_id and whether the run has completed",
      task_id));
}

// The JSON documents of the subcommands, their keys in alphabetical order.

// A saved artifact: `--download --json` and `trace --json`.
struct artifactDownloadOutput {
  std::string artifact;
  int64_t bytes = 0;
  std::string downloaded_to;
  std::string open_with;  // the trace's viewer
  std::string task_id;
};
TAMSO_JSON_RECORD(artifactDownloadOutput) {
  field("artifact", &Self::artifact);
  field("bytes", &Self::bytes);
  field("downloaded_to", &Self::downloaded_to);
  // Only runTraceRun fills this. The documents of --download leave it empty and so have no such
  // key.
  field("open_with", &Self::open_with, kOmitEmpty);
  field("task_id", &Self::task_id);
}

// The document of `run state` without --path. With --path the command writes stateSnapshotOutput
// instead, so a reader of the JSON has to know which form was asked for.
struct stateListingOutput {
  bool partial = false;
  std::vector<ri::CapturedPath> paths;
  std::string task_id;
};
TAMSO_JSON_RECORD(stateListingOutput) {
  field("partial", &Self::partial);
  field("paths", &Self::paths);
  field("task_id", &Self::task_id);
}

struct stateSnapshotOutput {
  bool partial = false;
  std::string path;
  ri::PathSnapshot snapshot;
  std::string task_id;
};
TAMSO_JSON_RECORD(stateSnapshotOutput) {
  field("partial", &Self::partial);
  field("path", &Self::path);
  field("snapshot", &Self::snapshot);
  field("task_id", &Self::task_id);
}

struct logsOutput {
  std::vector<ri::LogLine> lines;
  // The length of lines, counted after both the filter and --tail. With 100 lines logged, 5 of
  // them errors, `--level error --tail 2` gives matched 2 and total 100.
  int64_t matched = 0;
  bool partial = false;
  std::string task_id;
  int64_t total = 0;
};
TAMSO_JSON_RECORD(logsOutput) {
  field("lines", &Self::lines);
  field("matched", &Self::matched);
  field("partial", &Self::partial);
  field("task_id", &Self::task_id);
  field("total", &Self::total);
}

// matched and requests follow the filter, while summary and total describe the whole capture. With
// 200 requests captured and 12 answered 5xx, `--status 5xx` gives matched 12 and total 200, beside
// the same summary as an unfiltered call.
struct networkOutput {
  int64_t matched = 0;
  bool partial = false;
  std::vector<ri::NetworkRequest> requests;
  ri::NetworkSummary summary;
  std::string task_id;
  int64_t total = 0;
};
TAMSO_JSON_RECORD(networkOutput) {
  field("matched", &Self::matched);
  field("partial", &Self::partial);
  field("requests", &Self::requests);
  field("summary", &Self::summary);
  field("task_id", &Self::task_id);
  field("total", &Self::total);
}

struct perfOutput {
  std::optional<ri::MetricStats> cpu;     // when the capture has CPU samples
  std::optional<ri::MetricStats> memory;  // when it has memory samples
  bool partial = false;
  ri::PerfSummary summary;
  std::string task_id;
};
TAMSO_JSON_RECORD(perfOutput) {
  field("cpu", &Self::cpu, kOptional);
  field("memory", &Self::memory, kOptional);
  field("partial", &Self::partial);
  field("summary", &Self::summary);
  field("task_id", &Self::task_id);
}

// The download document in JSON mode, else the confirmation as an info line.
Status inspectJSONOrPrint(const runInspectFlags& group, const artifactDownloadOutput& doc,
                          const std::string& message) {
  // One of the two is written, not both, so the JSON output is not mixed with the confirmation. A
  // failure to encode or write the document becomes the status of the command, although the file
  // is already saved by then.
  if (group.json) return encodeRecordJSON(doc);
  ui::PrintInfo(message);
  return base::Ok();
}

// What an inspection shows: in JSON mode the document that make_doc makes,
// else the text that write makes, after the note of a partial capture.
template <class MakeDoc>
Status printInspection(const runInspectFlags& group, bool partial, const MakeDoc& make_doc,
                       const std::function<void(std::ostream& text)>& write) {
  // Only one of the two callbacks runs, and it runs before this returns. Callers can therefore
  // capture their locals by reference and put the copying of long lists into make_doc, where text
  // mode does not pay for it. make_doc is a template parameter because each subcommand returns a
  // different record type.
  if (group.json) return encodeRecordJSON(make_doc());
  std::ostringstream text;
  // Text mode alone needs the note: the JSON documents carry the same fact in their partial field.
  // The caller sets that field itself, so it must use the same value that it passes here.
  if (partial) printPartialNote(text);
  write(text);
  ui::PrintPlain(text.str());
  return base::Ok();
}

// The state a subcommand starts from: task id, service families and report.
struct runStart {
  std::string task_id;
  // Kept beside the report because the work goes on with it: liveness asks its devices service,
  // and runLogsRun asks its reports service for the address of the logs.
  std::shared_ptr<const api::Families> families;
  ri::Report report;
};

// The families of the command's services for the active credential in the
// group's --dev mode.
base::Result<std::shared_ptr<const api::Families>> newFamilies(const cli::Command& cmd,
                                                               const runInspectFlags& group) {
  // Without a usable credential the command ends here, before any request is made.
  api::Credential api_key = TAMSO_TRY(getAPIKey());
  return services(cmd).serviceFamiliesFor(api_key, group.dev);
}

// Fetches the report and rewords one failure only, the report that does not exist. Any other
// error, such as a failed request, is passed on unchanged so that it is not mistaken for a wrong
// task id.
base::Result<ri::Report> loadReportOnly(const base::Context& ctx,
                                        const api::ReportsService& reports,
                                        const std::string& task_id) {
  auto report = ri::FetchReport(ctx, reports, task_id);
  if (!report.ok()) {
    if (base::Is(report.error(), ri::ErrReportNotFound())) return noReportFound(task_id);
    return std::move(report).error();
  }
  return std::move(report).value();
}

// The shared opening of state, logs, network, perf and trace: the trimmed task id, then the
// credential and families, then the report. The first failure ends the command. args.at(0) relies
// on the ExactArgs(1) of those commands.
base::Result<runStart> startRun(cli::Command& cmd, const std::vector<std::string>& args,
                                const runInspectFlags& group) {
  std::string task_id(base::text::TrimSpace(args.at(0)));
  std::shared_ptr<const api::Families> families = TAMSO_TRY(newFamilies(cmd, group));
  ri::Report report = TAMSO_TRY(loadReportOnly(cmd.Context(), families->reports, task_id));
  // The moves come last because loadReportOnly still needs task_id and families on the line above.
  return runStart{std::move(task_id), std::move(families), std::move(report)};
}

// A failed lookup counts as not live.
ri::RunLiveness liveness(const base::Context& ctx, const runStart& run) {
  // The answer only picks the error for a missing artifact (and, for network, tells the platform).
  // When the lookup fails, a run in progress is thus reported with the final "no ..." sentence
  // rather than the advice to retry, but an artifact that has a URL is still read.
  auto live = ri::ResolveRunLiveness(ctx, run.families->devices, &run.report);
  return live.ok() ? *live : ri::RunLiveness{};
}

// Downloads url (refused while live) to --output or the default name.
Status downloadArtifact(const base::Context& ctx, const runInspectFlags& group,
                        const std::string& output, const std::string& task_id,
                        const std::string& url, std::string_view artifact,
                        const std::string& default_name, std::string_view confirmation) {
  // Decided by the URL itself and not by the liveness lookup, so a failure of that lookup does not
  // let a partial capture through. It comes before the download, so a refused call leaves no file
  // behind.
  if (ri::IsLiveURL(url)) return errLiveDownload();
  std::string path = output.empty() ? default_name : output;
  int64_t bytes = TAMSO_TRY(ri::DownloadArtifactToFile(ctx, url, nullptr, path));
  artifactDownloadOutput doc{
      .artifact = std::string(artifact), .bytes = bytes, .downloaded_to = path, .task_id = task_id};
  // confirmation is known only at run time, hence fmt::runtime, which gives up the compile-time
  // check. It must hold two placeholders, for the path and then the size: `./net.json.gz` and 2048
  // give "Downloaded network capture to ./net.json.gz (2048 bytes)". A format that asks for more
  // arguments throws.
  return inspectJSONOrPrint(group, doc, fmt::format(fmt::runtime(confirmation), path, bytes));
}

// A live URL gets no cache directory, because its content still grows while the run executes. A
// copy kept under the run's task id would later be read in place of the finished artifact.
std::string cacheFor(std::string_view url) {
  return ri::IsLiveURL(url) ? std::string() : ri::DefaultCacheDir();
}

// An artifact that a command reads whole, gzip-compressed.
struct wholeArtifact {
  // Callers fill this record by position with a braced list, so the order of its members matters.
  // The string_view members point at constants and do not own their text; default_name is a string
  // because downloadArtifact takes one.
  std::string_view artifact;      // "network_requests"
  std::string default_name;       // the --download file without --output
  std::string_view confirmation;  // "Downloaded ... to {} ({} bytes)"
  std::string_view cache_file;
};

// With --download the artifact at url saved (nothing to read then); else its
// bytes.
base::Result<std::optional<std::string>> readOrDownload(
    const base::Context& ctx, const runInspectFlags& group, const runArtifactFlags& flags,
    const std::string& task_id, const std::string& url, const wholeArtifact& what) {
  // Has two good outcomes. An empty optional means that the file was saved and reported, and the
  // caller must stop with success; an optional that holds a string, even an empty one, is the
  // content to parse.
  if (flags.download) {
    TAMSO_TRY(downloadArtifact(ctx, group, flags.output, task_id, url, what.artifact,
                               what.default_name, what.confirmation));
    return std::optional<std::string>();
  }
  // The final true says that the content is gzip-compressed, which holds for the artifacts read
  // through here. Device logs do not come this way, as the service states their compression in its
  // answer.
  std::string bytes = TAMSO_TRY(
      ri::FetchArtifactBytes(ctx, url, nullptr, cacheFor(url), task_id, what.cache_file, true));
  return std::optional<std::string>(std::move(bytes));
}

// Turns --grep into a filter. An empty pattern gives a null pointer, which means no filter, and
// runNetworkRun relies on that null to tell whether anything was filtered.
base::Result<std::shared_ptr<const re2::RE2>> compileGrep(const std::string& pattern) {
  if (pattern.empty()) return std::shared_ptr<const re2::RE2>();
  re2::RE2::Options options;
  // RE2 logs a bad pattern by itself unless told not to; the user should get only the error
  // returned below.
  options.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(pattern, options);
  // The RE2 constructor does not throw on a bad pattern, so ok() has to be asked before the object
  // is used. A pattern such as `(` ends here, under the name of the flag.
  if (!re->ok()) {
    return Error::Wrap("--grep", Error("error parsing regexp: " + re->error()));
  }
  return re;
}

// --- run summary ---

base::Result<ri::LoadedRun> loadRunArtifacts(const cli::Command& cmd, const runInspectFlags& group,
                                             const std::string& task_id) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(newFamilies(cmd, group));
  return ri::LoadArtifacts(cmd.Context(), families->reports, task_id);
}

// Does not use startRun, because the highlights need the lines that ri::LoadArtifacts returns with
// the report. There is no liveness lookup either: the summary is meant for finished runs.
Status runSummaryRun(cli::Command& cmd, const std::vector<std::string>& args,
                     const runInspectFlags& group) {
  std::string task_id(base::text::TrimSpace(args.at(0)));
  ri::LoadedRun run = TAMSO_TRY(loadRunArtifacts(cmd, group, task_id));
  // Comes before BuildSummary, which takes the highlights as input, so that the JSON and the text
  // show the same ones.
  std::vector<ri::IdentityField> highlights = ri::DetectIdentityHighlights(run.lines, run.report);
  ri::Summary summary = ri::BuildSummary(run.report, highlights);
  if (group.json) return encodeRecordJSON(summary);
  std::ostringstream text;
  printSummary(text, summary);
  ui::PrintPlain(text.str());
  return base::Ok();
}

Status runRootRun(cli::Command& cmd, const std::vector<std::string>& args,
                  const runInspectFlags& group) {
  // The group accepts zero or one argument, while runSummaryRun reads args.at(0), which throws on
  // an empty list. `tamso run` alone therefore shows the help, and `tamso run <task_id>` goes on
  // to the summary.
  if (args.empty()) return cli::ErrHelp();
  return runSummaryRun(cmd, args, group);
}

// --- run state ---

Status runStateDownload(const base::Context& ctx, const runInspectFlags& group,
                        const runStateOptions& opts, const runStart& run) {
  return downloadArtifact(ctx, group, opts.output, run.task_id, run.report.DeviceStateURL,
                          "device_state", "device_state.jsonl.gz",
                          "Downloaded device state to {} ({} bytes)");
}

Status runStateRun(cli::Command& cmd, const std::vector<std::string>& args,
                   const runInspectFlags& group, const runStateOptions& opts) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args, group));
  ri::RunLiveness live = liveness(ctx, run);
  const ri::Report& report = run.report;
  // Comes ahead of the --download branch, so a run without captured state gets the same answer
  // whether it is read or saved.
  if (report.DeviceStateURL.empty()) {
    if (live.Live) return liveNotYetAvailable("device state", run.task_id);
    return Error("no device state captured for this run");
  }
  if (opts.download) return runStateDownload(ctx, group, opts, run);
  auto lines = ri::FetchDeviceStateLines(ctx, &report, nullptr, cacheFor(report.DeviceStateURL));
  if (!lines.ok()) {
    // The report can name an artifact that the fetch then finds missing. That reads the same to
    // the user as a report without a URL; other failures keep their cause behind a prefix.
    if (base::Is(lines.error(), ri::ErrNoDeviceStateArtifact())) {
      return Error("no device state captured for this run");
    }
    return Error::Wrap("fetch device-state artifact", lines.error());
  }
  ri::MapIndexer indexer = ri::IndexerFromReport(report);
  // Without --path there is nothing to look up, so the paths are listed for the user to choose
  // from. An empty listing is printed and is no error, unlike a named path without state.
  if (opts.path.empty()) {
    std::vector<ri::CapturedPath> paths = ri::ListCapturedPaths(*lines, indexer, opts.at_step);
    return printInspection(
        group, report.DeviceStatePartial,
        [&] {
          return stateListingOutput{
              .partial = report.DeviceStatePartial, .paths = paths, .task_id = run.task_id};
        },
        [&](std::ostream& text) { printStateListing(text, paths); });
  }
  auto snapshot = ri::LatestStateForPath(*lines, indexer, opts.path, opts.at_step);
  // Nothing was captured for this path, or nothing that the --at-step bound lets through. The path
  // is quoted so that blanks or a stray character in it can be seen.
  if (!snapshot) {
    return Error(fmt::format("no captured state for path {} in this run", base::Quote(opts.path)));
  }
  return printInspection(
      group, report.DeviceStatePartial,
      [&] {
        return stateSnapshotOutput{.partial = report.DeviceStatePartial,
                                   .path = opts.path,
                                   .snapshot = *snapshot,
                                   .task_id = run.task_id};
      },
      [&](std::ostream& text) { printStateSnapshot(text, opts.path, *snapshot); });
}

// --- run trace ---

Status runTraceRun(cli::Command& cmd, const std::vector<std::string>& args,
                   const runInspectFlags& group, const runTraceOptions& opts) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args, group));
  // A reference into run, which stays in place until the function returns.
  const std::string& url = run.report.PerfettoTraceURL;
  if (url.empty()) return Error("no perfetto trace uploaded for this run");
  // The default name carries at most the first eight characters of the task id: 7f3c9a2e-1b4d-...
  // gives perfetto_trace_7f3c9a2e.perfetto-trace.gz. A shorter id is used whole. Runs whose ids
  // share those characters share the name, so --output is the way to keep them apart.
  std::string path =
      !opts.output.empty()
          ? opts.output
          : fmt::format("perfetto_trace_{}.perfetto-trace.gz",
                        run.task_id.substr(0, std::min<size_t>(8, run.task_id.size())));
  int64_t bytes = TAMSO_TRY(ri::DownloadArtifactToFile(ctx, url, nullptr, path));
  artifactDownloadOutput doc{.artifact = "perfetto_trace",
                             .bytes = bytes,
                             .downloaded_to = path,
                             .open_with = std::string(kPerfettoUIURL),
                             .task_id = run.task_id};
  return inspectJSONOrPrint(group, doc,
                            fmt::format("Saved to {} ({} bytes)\nOpen with: {} (drag the file in)",
                                        path, bytes, kPerfettoUIURL));
}

// --- run logs ---

Status runLogsRun(cli::Command& cmd, const std::vector<std::string>& args,
                  const runInspectFlags& group, const runLogsOptions& opts) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args, group));
  ri::RunLiveness live = liveness(ctx, run);
  // The report holds no address for the logs, unlike the other artifacts, so the service is asked
  // for one. The question is put with the report's id, not the task id, which is why the report
  // must be loaded first.
  auto logs = ri::ResolveDeviceLogsURL(ctx, run.families->reports, run.report.ReportID);
  if (!logs.ok()) {
    // Only this error means that there are no logs, now or for good, and liveness decides between
    // the two. Other failures are returned as they are.
    if (base::Is(logs.error(), ri::ErrArtifactNotAvailable())) {
      if (live.Live) return liveNotYetAvailable("device logs", run.task_id);
      return Error("no device logs uploaded for this run");
    }
    return std::move(logs).error();
  }
  // The service may leave the field out; the logs then count as complete.
  const bool partial = logs->partial.value_or(false);
  if (opts.download) {
    std::string name = "device_logs.txt.gz";
    // The service's suggested name is used only when the user gave none. It has to pass
    // util::SafeServiceFileName before it becomes a local path, and an error there ends the
    // command with nothing downloaded. Without a suggestion the name above stands.
    if (opts.output.empty() && !logs->filename.empty()) {
      name = TAMSO_TRY(util::SafeServiceFileName(logs->filename));
    }
    return downloadArtifact(ctx, group, opts.output, run.task_id, logs->download_url, "device_logs",
                            name, "Downloaded device logs to {} ({} bytes)");
  }
  std::string bytes = TAMSO_TRY(ri::FetchArtifactBytes(ctx, logs->download_url, nullptr,
                                                       cacheFor(logs->download_url), run.task_id,
                                                       ri::kDeviceLogsCacheFile, logs->compressed));
  // Kept whole beside the filtered list, because its size is the total in both forms of output.
  std::vector<ri::LogLine> parsed = ri::ParseLogText(bytes);
  ri::LogFilter filter;
  filter.Grep = TAMSO_TRY(compileGrep(opts.grep));
  // Levels is left untouched without --level, so that no line is dropped for its level. The typed
  // names go through NormaliseLevels first, since the flag accepts letters as well as synonyms.
  if (!opts.levels.empty()) filter.Levels = ri::NormaliseLevels(opts.levels);
  std::vector<ri::LogLine> kept = ri::TailN(filter.Apply(parsed), opts.tail);
  return printInspection(
      group, partial,
      [&] {
        return logsOutput{.lines = kept,
                          .matched = static_cast<int64_t>(kept.size()),
                          .partial = partial,
                          .task_id = run.task_id,
                          .total = static_cast<int64_t>(parsed.size())};
      },
      [&](std::ostream& text) { printLogLines(text, kept, parsed.size()); });
}

// --- run network ---

Status runNetworkRun(cli::Command& cmd, const std::vector<std::string>& args,
                     const runInspectFlags& group, const runNetworkOptions& opts) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args, group));
  ri::RunLiveness live = liveness(ctx, run);
  const ri::Report& report = run.report;
  const std::string& url = report.NetworkRequestsURL;
  if (url.empty()) {
    // Asked before liveness, because on Android no waiting will bring a capture and the advice to
    // retry would mislead. Either source is enough: the report, compared without regard to case,
    // or the platform that the liveness lookup returned.
    if (base::text::EqualFold(report.Platform, "android") || live.Platform == "android") {
      return Error("HTTP traffic capture is not available on Android (iOS only)");
    }
    if (live.Live) return liveNotYetAvailable("network capture", run.task_id);
    return Error("no network capture uploaded for this run");
  }
  std::optional<std::string> bytes = TAMSO_TRY(readOrDownload(
      ctx, group, opts, run.task_id, url,
      {"network_requests", "network_requests.json.gz",
       "Downloaded network capture to {} ({} bytes)", ri::kNetworkRequestsCacheFile}));
  // With --download the file is already saved and confirmed.
  if (!bytes) return base::Ok();
  ri::NetworkCapture capture = TAMSO_TRY(ri::ParseNetwork(*bytes));
  ri::NetworkFilter filter;
  // Splits each value at its commas, trims the pieces and drops blank ones: `a, ,b` gives the two
  // globs a and b. After a trailing comma pos equals the length of the value, which substr accepts
  // and answers with an empty piece.
  for (const std::string& value : opts.hosts) {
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
  if (!opts.statuses.empty()) filter.Statuses = ri::ParseStatuses(opts.statuses);
  filter.FailedOnly = opts.failed;
  filter.Grep = TAMSO_TRY(compileGrep(opts.grep));
  // A bound is set only when positive, so 0, the default, means no bound. `--until 0` thus keeps
  // every request rather than none, and a negative value has no effect.
  if (opts.since > 0) filter.SinceSeconds = opts.since;
  if (opts.until > 0) filter.UntilSeconds = opts.until;
  std::vector<ri::NetworkRequest> kept = filter.Apply(capture.requests);
  // Looks at the finished filter and not at the flags, so `--host ,`, which yields no glob, still
  // counts as unfiltered. A filter that happens to match everything counts as one. A new filter
  // field has to be added here too, or its use would still print the host rollup.
  const bool unfiltered = filter.HostGlobs.empty() && filter.Statuses.empty() &&
                          !filter.FailedOnly && !filter.Grep && !filter.SinceSeconds &&
                          !filter.UntilSeconds;
  return printInspection(
      group, report.NetworkRequestsPartial,
      [&] {
        return networkOutput{.matched = static_cast<int64_t>(kept.size()),
                             .partial = report.NetworkRequestsPartial,
                             .requests = kept,
                             .summary = capture.summary,
                             .task_id = run.task_id,
                             .total = static_cast<int64_t>(capture.requests.size())};
      },
      [&](std::ostream& text) {
        // Concerns text only: without a filter a long capture is condensed to one rollup by host,
        // and with one the kept requests are listed. The JSON document holds the requests in both
        // cases.
        if (unfiltered) {
          printNetworkHostRollup(text, capture);
        } else {
          printNetworkRequests(text, kept, capture.requests.size(), opts.body);
        }
      });
}

// --- run perf ---

Status runPerfRun(cli::Command& cmd, const std::vector<std::string>& args,
                  const runInspectFlags& group, const runPerfOptions& opts) {
  const base::Context& ctx = cmd.Context();
  runStart run = TAMSO_TRY(startRun(cmd, args, group));
  ri::RunLiveness live = liveness(ctx, run);
  const ri::Report& report = run.report;
  const std::string& url = report.HardwareMetricsURL;
  // The same order as in the other commands: a missing artifact is explained before --download is
  // looked at.
  if (url.empty()) {
    if (live.Live) return liveNotYetAvailable("hardware metrics", run.task_id);
    return Error("no hardware metrics uploaded for this run");
  }
  std::optional<std::string> bytes = TAMSO_TRY(readOrDownload(
      ctx, group, opts, run.task_id, url,
      {"hardware_metrics", "hardware_metrics.json.gz",
       "Downloaded hardware metrics to {} ({} bytes)", ri::kHardwareMetricsCacheFile}));
  if (!bytes) return base::Ok();
  ri::PerfCapture capture = TAMSO_TRY(ri::ParsePerf(*bytes));
  ri::PerfStats stats = ri::ComputeMetricStats(capture);
  return printInspection(
      group, report.HardwareMetricsPartial,
      [&] {
        perfOutput doc{.partial = report.HardwareMetricsPartial,
                       .summary = capture.summary,
                       .task_id = run.task_id};
        // Each series is copied only when the capture has samples of it. Otherwise the optional
        // stays empty, and a reader cannot take default numbers for a measurement of zero.
        if (stats.cpu_present) doc.cpu = stats.cpu;
        if (stats.memory_present) doc.memory = stats.memory;
        return doc;
      },
      [&](std::ostream& text) { printPerfStats(text, capture, stats, opts.metric); });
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

// Has no options of its own, so its handler is a plain lambda over the group's flags instead of
// one made by inspectHandler.
std::unique_ptr<cli::Command> newRunSummaryCmd(std::shared_ptr<const runInspectFlags> group) {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "summary <task_id>",
      .short_help = "Show a finished test run's outcome, step list, and identity highlights",
      .example = "  tamso run summary 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run summary 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --json",
      .args = cli::ExactArgs(1),
      .run = [group](
                 cli::Command& cmd,
                 const std::vector<std::string>& args) { return runSummaryRun(cmd, args, *group); },
  });
}

// The options are made first and shared: the handler holds them read-only and the flags below
// write into them. Every call makes a new record, so two command trees do not see each other's
// values. The other builders with options work the same way.
std::unique_ptr<cli::Command> newRunStateCmd(std::shared_ptr<const runInspectFlags> group) {
  auto opts = std::make_shared<runStateOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "state <task_id> [--path P] [--at-step N]",
      .short_help = "Inspect the captured UserDefaults / SQLite for a run",
      .example = "  tamso run state 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run state 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --path "
                 "Library/Preferences/com.example.app.plist\n"
                 "  tamso run state 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --path "
                 "Documents/app.sqlite --at-step 5\n"
                 "  tamso run state 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --download --output "
                 "./state.jsonl.gz",
      .args = cli::ExactArgs(1),
      .run = inspectHandler<runStateOptions>(group, opts, runStateRun),
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("path", "", "Inspect this captured path (plist or sqlite). Omit to list all paths.",
           &opts->path);
  f.Int("at-step", 0, "Show state as of this 1-indexed step (default: latest)", &opts->at_step);
  addArtifactFlags(f, *opts, "Download the raw .jsonl.gz artifact instead of inspecting it",
                   "./device_state.jsonl.gz");
  return cmd;
}

std::unique_ptr<cli::Command> newRunLogsCmd(std::shared_ptr<const runInspectFlags> group) {
  auto opts = std::make_shared<runLogsOptions>();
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
      .run = inspectHandler<runLogsOptions>(group, opts, runLogsRun),
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("grep", "", "Regexp filter applied to each log line (RE2 syntax)", &opts->grep);
  f.StringSlice("level", {},
                "Comma-separated levels to keep, e.g. warn,error (V/D/I/W/E/F and synonyms)",
                &opts->levels);
  f.Int("tail", 0, "Show only the last N lines (after filtering)", &opts->tail);
  // The default shown is a placeholder, because the real name comes from the service at run time;
  // runLogsRun falls back to device_logs.txt.gz when the service suggests none.
  addArtifactFlags(f, *opts, "Download the raw .txt.gz artifact instead of printing",
                   "./<server-suggested-filename>");
  return cmd;
}

std::unique_ptr<cli::Command> newRunNetworkCmd(std::shared_ptr<const runInspectFlags> group) {
  auto opts = std::make_shared<runNetworkOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "network <task_id>",
      .short_help = "Show captured HTTP traffic for a run (iOS only; live or finished)",
      .example =
          "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b            # host rollup\n"
          "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --host segment\n"
          "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --status 4xx,5xx\n"
          "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --grep anonymousId "
          "--body\n"
          "  tamso run network 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --download --output "
          "./net.json.gz",
      .args = cli::ExactArgs(1),
      .run = inspectHandler<runNetworkOptions>(group, opts, runNetworkRun),
  });
  cli::FlagSet& f = cmd->Flags();
  f.StringSlice("host", {},
                "Filter to requests whose URL host matches this glob/substring "
                "(comma-separated; repeatable)",
                &opts->hosts);
  f.StringSlice("status", {}, "Filter to specific status codes or buckets, e.g. 200,404 or 4xx,5xx",
                &opts->statuses);
  f.Bool("failed", false, "Only show requests with a transport error or HTTP status >= 400",
         &opts->failed);
  f.String("grep", "", "Regexp filter applied to URL + body previews (RE2 syntax)", &opts->grep);
  f.Float64("since", 0, "Only show requests starting after N seconds from run start", &opts->since);
  f.Float64("until", 0, "Only show requests starting before N seconds from run start",
            &opts->until);
  f.Bool("body", false, "Include request/response body previews under each matched entry",
         &opts->body);
  addArtifactFlags(f, *opts, "Download the raw .json.gz artifact instead of printing",
                   "./network_requests.json.gz");
  return cmd;
}

std::unique_ptr<cli::Command> newRunPerfCmd(std::shared_ptr<const runInspectFlags> group) {
  auto opts = std::make_shared<runPerfOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "perf <task_id>",
      .short_help = "Show hardware-metrics summary (CPU, memory) for a run (live or finished)",
      .example = "  tamso run perf 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run perf 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --metric cpu --json\n"
                 "  tamso run perf 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --download --output "
                 "./perf.json.gz",
      .args = cli::ExactArgs(1),
      .run = inspectHandler<runPerfOptions>(group, opts, runPerfRun),
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("metric", "", "Narrow to one series: cpu | memory (default: show both)", &opts->metric);
  addArtifactFlags(f, *opts, "Download the raw .json.gz artifact instead of printing",
                   "./hardware_metrics.json.gz");
  return cmd;
}

std::unique_ptr<cli::Command> newRunTraceCmd(std::shared_ptr<const runInspectFlags> group) {
  auto opts = std::make_shared<runTraceOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "trace <task_id>",
      .short_help = "Download the captured Perfetto trace and print how to open it",
      .long_help = kTraceLong,
      .example = "  tamso run trace 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run trace 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --output "
                 "./capture.perfetto-trace.gz",
      .args = cli::ExactArgs(1),
      .run = inspectHandler<runTraceOptions>(group, opts, runTraceRun),
  });
  // Bound directly and not through addArtifactFlags, which would add a --download that this
  // command has no use for.
  cmd->Flags().String(
      "output", "",
      "Output path for the saved trace (default: ./perfetto_trace_<short>.perfetto-trace.gz)",
      &opts->output);
  return cmd;
}

}  // namespace

// Makes the group's flag record before the subcommands, as each of them keeps a pointer to it.
std::unique_ptr<cli::Command> newRunCmd() {
  auto group = std::make_shared<runInspectFlags>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "run [task_id]",
      .short_help = "Inspect a test run (summary, state, logs, network, perf, trace)",
      .long_help = kRunLong,
      .example = "  tamso run 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
                 "  tamso run 7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b --json",
      .args = cli::MaximumNArgs(1),
      .run = [group](
                 cli::Command& cmd,
                 const std::vector<std::string>& args) { return runRootRun(cmd, args, *group); },
  });
  // Persistent, so that --json and --dev are accepted after a subcommand as well as after `run`
  // itself. Both routes fill the one record that the handlers read.
  cli::FlagSet& pf = cmd->PersistentFlags();
  pf.Bool("json", false, "Emit raw JSON instead of pretty-printed output", &group->json);
  pf.Bool("dev", false, "Use dev/staging backend (default: production)", &group->dev);
  cmd->AddCommand(newRunSummaryCmd(group));
  cmd->AddCommand(newRunStateCmd(group));
  cmd->AddCommand(newRunLogsCmd(group));
  cmd->AddCommand(newRunNetworkCmd(group));
  cmd->AddCommand(newRunPerfCmd(group));
  cmd->AddCommand(newRunTraceCmd(group));
  return cmd;
}

}  // namespace tamso::cmd
