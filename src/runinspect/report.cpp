/*
 * Fetches a run's report, flattens it into a Report and downloads the artifacts whose addresses it
 * carries. LoadArtifacts is the whole path: FetchReport first, then FetchDeviceStateLines, which
 * tries the run cache, streams a missing artifact through downloadBounded, stores the text and
 * parses it. FetchArtifactBytes takes the same cache-then-download route for a caller's own
 * address, while DownloadArtifactToFile skips the cache and streams straight to disk. Outcomes
 * that callers may need to tell apart come back as shared error objects, and other failures are
 * wrapped with the step that failed.
 */
#include "runinspect/report.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include "api/devices.h"
#include "api/devices_service.h"
#include "api/errors.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "base/text.h"
#include "base/time.h"
#include "platform/fs/fs.h"
#include "platform/fs/home.h"
#include "platform/http/http.h"
#include "runinspect/gunzip.h"
#include "runinspect/run_cache.h"
#include "status/status.h"

namespace tamso::runinspect {

namespace http = platform::http;
namespace fs = platform::fs;
using base::Error;
using base::Result;

// One object lives for the whole process. LoadArtifacts looks for it with base::Is, which a new
// Error with the same text would not satisfy.
const Error& ErrReportNotFound() {
  static const Error err("report not found");
  return err;
}
// LoadArtifacts turns this error into a loaded run without lines, so return it just for a report
// that has no address, not for a download that failed.
const Error& ErrNoDeviceStateArtifact() {
  static const Error err("device state artifact not present on this report");
  return err;
}
const Error& ErrArtifactNotAvailable() {
  static const Error err("artifact not available for this run");
  return err;
}

bool IsLiveURL(std::string_view url) {
  return url.find("/live/") != std::string_view::npos;
}

std::string DefaultCacheDir() {
  base::Result<std::string> home = platform::fs::HomeDirectory();
  // runCachePath rejects an empty root, so cache reads miss and cache writes do nothing.
  if (!home.ok()) return "";
  return (std::filesystem::path(*home) / ".tamso" / "run-cache").string();
}

namespace {

// A whole artifact transfer may take this long at most.
constexpr base::Duration kArtifactDownloadTimeout = std::chrono::minutes(15);

// The result is a reference, so a client passed in must outlive the call that uses it. The default
// one is a static and has no such limit.
const http::Client& clientOr(const http::Client* client) {
  return client != nullptr ? *client : DefaultArtifactClient();
}

Error httpStatusError(int status) {
  return Error(fmt::format(
      "download artifact: HTTP {} (presigned URL may have expired — re-fetch report)", status));
}

Error ceilingError(std::string_view prefix, int64_t ceiling) {
  return Error(fmt::format("{} exceeds {} byte ceiling — likely corrupt or unexpectedly large",
                           prefix, ceiling));
}

// Messages of one download, by the step that failed.
struct DownloadWords {
  std::string_view read;     // "read artifact" / "read decompressed"
  std::string_view ceiling;  // "artifact" / "decompressed artifact"
};

// GETs url and collects at most the ceiling (plus one byte) of its body,
// gunzipped when asked.
Result<std::string> downloadBounded(const base::Context& ctx, std::string_view url,
                                    const http::Client& client, bool gunzip, DownloadWords words,
                                    int64_t ceiling = kArtifactByteCeiling) {
  http::Request req;
  req.method = "GET";
  req.url = std::string(url);
  // Checked before anything is sent, so a malformed address is reported as a bad request rather
  // than as a network failure.
  if (auto valid = http::Validate(req); !valid.ok()) {
    return Error::Wrap("build request", valid.error());
  }
  std::string out;
  Gunzip decoder;
  bool answered = false;
  bool over = false;
  std::optional<Error> own;  // a failure of ours that aborted the transfer
  const size_t kLimit = static_cast<size_t>(ceiling);
  http::Client::StreamHandler handler;
  handler.on_response = [&](const http::Response& resp) -> base::Status {
    answered = true;
    // Any status but 200 aborts before the body is read, so an error page is never taken for
    // artifact bytes.
    if (resp.status != 200) {
      own = httpStatusError(resp.status);
      return *own;
    }
    return base::Ok();
  };
  handler.on_data = [&](std::string_view piece) -> base::Status {
    if (gunzip) {
      // A piece's own size does not tell how far it inflates, so the limit goes to the decoder
      // instead of being applied to the input.
      if (auto fed = decoder.Feed(piece, out, kLimit); !fed.ok()) {
        own = decoder.HeaderFailed() ? Error::Wrap("gunzip", fed.error())
                                     : Error::Wrap(words.read, fed.error());
        return *own;
      }
    } else {
      // Takes what still fits, then one filler byte if anything was left over, which pushes out
      // past the limit. With a limit of 10, 8 bytes held and a piece of 5, room is 2, out grows to
      // 10 and the filler makes 11, so the check below refuses it. A body of exactly 10 bytes
      // passes. The min keeps the unsigned subtraction from wrapping.
      size_t room = kLimit - std::min(kLimit, out.size());
      out.append(piece.substr(0, room));
      if (piece.size() > room) out.push_back('\0');
    }
    if (out.size() > kLimit) {
      over = true;
      own = ceilingError(words.ceiling, ceiling);
      return *own;
    }
    return base::Ok();
  };
  base::Status sent = client.Stream(ctx, std::move(req), std::move(handler));
  // Looked at before sent, because a handler that refuses also stops the stream, and the message
  // it stored names the real cause.
  if (own) return *own;
  if (!sent.ok()) {
    // Without a response the request itself failed; after one, the failure belongs to reading the
    // body and takes the caller's wording.
    if (!answered) return Error::Wrap("download artifact", sent.error());
    return Error::Wrap(words.read, sent.error());
  }
  if (over) return ceilingError(words.ceiling, ceiling);
  if (gunzip) {
    // A transfer can end normally while its gzip stream is cut short, which shows only once no
    // more input is coming.
    if (auto done = decoder.Finish(); !done.ok()) {
      return decoder.HeaderFailed() ? Error::Wrap("gunzip", done.error())
                                    : Error::Wrap(words.read, done.error());
    }
  }
  return out;
}

// An unset time becomes an empty string, which FetchReport tests for before it works out a
// duration.
std::string renderTime(const std::optional<base::Time>& t) {
  if (!t) return "";
  return base::FormatRFC3339(*t);
}

}  // namespace

const http::Client& DefaultArtifactClient() {
  static const http::Client client(http::ClientOptions{.timeout = kArtifactDownloadTimeout});
  return client;
}

// The gunzip choice and the ceiling act on a download alone; a cache hit is returned as stored.
// Calls that share a cache_file name must therefore agree on gunzip, or one would get the other's
// form of the bytes.
Result<std::string> FetchArtifactBytes(const base::Context& ctx, std::string_view url,
                                       const http::Client* client, std::string_view cache_root,
                                       std::string_view task_id, std::string_view cache_file,
                                       bool gunzip, int64_t ceiling) {
  if (url.empty()) return ErrArtifactNotAvailable();
  // With an empty root both the lookup and the store below do nothing. A capture still in progress
  // is thus fetched anew on each call and never kept as if it were final.
  if (IsLiveURL(url)) cache_root = {};
  if (auto hit = readRunCacheFile(cache_root, task_id, cache_file)) return std::move(*hit);
  std::string bytes = TAMSO_TRY(
      downloadBounded(ctx, url, clientOr(client), gunzip, {"read artifact", "artifact"}, ceiling));
  // Storing is best effort: if it fails, the caller still gets the bytes and a later call
  // downloads again.
  writeRunCacheFile(cache_root, task_id, cache_file, bytes);
  return bytes;
}

// Streams to disk without gunzip or a size ceiling. The directory and temporary file are made only
// after a 200, so an expired address leaves the disk as it was, and a file already at output_path
// stays until the final rename.
Result<int64_t> DownloadArtifactToFile(const base::Context& ctx, std::string_view url,
                                       const http::Client* client, const std::string& output_path) {
  if (url.empty()) return ErrArtifactNotAvailable();
  http::Request req;
  req.method = "GET";
  req.url = std::string(url);
  if (auto valid = http::Validate(req); !valid.ok()) {
    return Error::Wrap("build request", valid.error());
  }
  // The temporary file goes into the target's own directory because a rename cannot cross file
  // systems. "out/run.bin" gives "out"; a bare "run.bin" gives an empty string, handled below as
  // ".".
  std::string dir = std::filesystem::path(output_path).parent_path().string();
  std::optional<fs::TempFile> temp;
  std::optional<Error> own;
  bool answered = false;
  int64_t written = 0;
  http::Client::StreamHandler handler;
  handler.on_response = [&](const http::Response& resp) -> base::Status {
    answered = true;
    if (resp.status != 200) {
      own = httpStatusError(resp.status);
      return *own;
    }
    if (!dir.empty() && dir != ".") {
      if (auto made = fs::MkdirAll(dir, 0755); !made.ok()) {
        own = Error::Wrap("create output dir", made.error());
        return *own;
      }
    }
    auto created = fs::TempFile::CreateSweeping(dir.empty() ? "." : dir, ".tamso-download-*", 0644);
    if (!created.ok()) {
      own = Error::Wrap("create temp file", created.error());
      return *own;
    }
    temp.emplace(std::move(created).value());
    return base::Ok();
  };
  handler.on_data = [&](std::string_view piece) -> base::Status {
    // Depends on on_response having run first, since temp is empty until a 200 has been accepted.
    if (auto w = temp->Write(piece); !w.ok()) {
      own = Error::Wrap("write artifact", w.error());
      return *own;
    }
    written += static_cast<int64_t>(piece.size());
    return base::Ok();
  };
  base::Status sent = clientOr(client).Stream(ctx, std::move(req), std::move(handler));
  if (own) return *own;
  if (!sent.ok()) {
    if (!answered) return Error::Wrap("download artifact", sent.error());
    return Error::Wrap("write artifact", sent.error());
  }
  // Closing can report a write that failed late, so it must succeed before the rename replaces an
  // existing file.
  if (auto closed = temp->Close(); !closed.ok())
    return Error::Wrap("close temp file", closed.error());
  // The artifact can be fetched again: its folder is not synced.
  if (auto renamed = temp->RenameOverUnsynced(output_path); !renamed.ok()) {
    return Error::Wrap(fmt::format("rename to {}", output_path), renamed.error());
  }
  return written;
}

namespace {

// Errors that carry no APIError, such as a lost connection, give null here and so do not count as
// "not found".
bool isNotFound(const Error& err) {
  const api::APIError* api_err = base::As<api::APIError>(err);
  return api_err != nullptr && api_err->StatusCode == 404;
}

}  // namespace

// Takes the report's own id, not the task id. A 404 and an answer with an empty address both
// become ErrArtifactNotAvailable, so callers have a single case for a run without logs.
Result<api::DeviceLogsDownloadResponse> ResolveDeviceLogsURL(const base::Context& ctx,
                                                             const api::ReportsService& client,
                                                             std::string_view report_id) {
  if (report_id.empty()) return Error("report id missing — re-fetch the report first");
  auto answer = client.GetDeviceLogsDownloadURL(ctx, report_id);
  if (!answer.ok()) {
    if (isNotFound(answer.error())) return ErrArtifactNotAvailable();
    return Error::Wrap("fetch device-logs URL", answer.error());
  }
  if (answer->download_url.empty()) return ErrArtifactNotAvailable();
  return std::move(answer).value();
}

Result<Report> FetchReport(const base::Context& ctx, const api::ReportsService& reports,
                           std::string_view task_id) {
  auto envelope = reports.GetReportContextByExecution(ctx, task_id, true, false, false);
  if (!envelope.ok()) {
    if (isNotFound(envelope.error())) return ErrReportNotFound();
    return Error::Wrap(fmt::format("fetch report for task {}", task_id), envelope.error());
  }
  // A successful call can still carry a blank body or a JSON null. Flattening that would give a
  // Report with empty fields that looks like a real run.
  if (base::text::TrimSpace(envelope->Raw).empty() || envelope->Raw == "null") {
    return Error(fmt::format("backend returned empty report for task {}", task_id));
  }
  const api::ReportContextResponse& ctxr = envelope->Report;
  Report r;
  r.TaskID = std::string(task_id);
  r.ReportID = ctxr.id;
  r.SessionID = ctxr.session_id.value_or("");
  r.TestID = ctxr.test_id.value_or("");
  r.TestName = ctxr.test_name.value_or("");
  r.Platform = ctxr.platform.value_or("");
  r.StartedAt = renderTime(ctxr.started_at);
  r.CompletedAt = renderTime(ctxr.completed_at);
  r.Success = ctxr.success;
  // The duration stays unset unless both times are present and parse. It compares unix_seconds
  // alone, so it comes in whole seconds: from second 100 to second 142 gives 42.
  if (!r.StartedAt.empty() && !r.CompletedAt.empty()) {
    auto start = base::ParseRFC3339(r.StartedAt);
    auto end = base::ParseRFC3339(r.CompletedAt);
    if (start.ok() && end.ok()) {
      r.DurationSeconds = static_cast<double>(end->unix_seconds - start->unix_seconds);
    }
  }
  // A count the service leaves out becomes 0, so 0 failed steps can also mean that no count was
  // given.
  r.TotalSteps = ctxr.total_steps.value_or(0);
  r.FailedSteps = ctxr.failed_steps.value_or(0);
  if (ctxr.steps) {
    // Steps keep the order in which they arrive; nothing sorts them by execution_order.
    for (const api::ReportContextStepResponse& s : *ctxr.steps) {
      r.Steps.push_back(ReportStep{s.id, s.execution_order, s.step_type,
                                   s.step_description.value_or(""), s.effective_status.value_or(""),
                                   s.effective_status_reason.value_or("")});
    }
  }
  // A missing address becomes an empty string, the form that FetchDeviceStateLines and
  // BuildSummary read as "no such artifact".
  r.DeviceStateURL = ctxr.device_state_url.value_or("");
  r.NetworkRequestsURL = ctxr.network_requests_url.value_or("");
  r.HardwareMetricsURL = ctxr.hardware_metrics_url.value_or("");
  r.PerfettoTraceURL = ctxr.perfetto_trace_url.value_or("");
  r.DeviceStatePartial = ctxr.device_state_partial.value_or(false);
  r.NetworkRequestsPartial = ctxr.network_requests_partial.value_or(false);
  r.HardwareMetricsPartial = ctxr.hardware_metrics_partial.value_or(false);
  return r;
}

Result<std::vector<DeviceStateLine>> FetchDeviceStateLines(const base::Context& ctx,
                                                           const Report* report,
                                                           const http::Client* client,
                                                           std::string_view cache_root) {
  if (report == nullptr) return Error("nil report");
  if (report->DeviceStateURL.empty()) return ErrNoDeviceStateArtifact();
  if (IsLiveURL(report->DeviceStateURL)) cache_root = {};
  std::string text;
  if (auto hit = readRunCacheFile(cache_root, report->TaskID, kDeviceStateCacheFile)) {
    text = std::move(*hit);
  } else {
    text = TAMSO_TRY(downloadBounded(ctx, report->DeviceStateURL, clientOr(client), true,
                                     {"read decompressed", "decompressed artifact"}));
    // The decompressed text is what gets stored, so a later hit goes straight to the parser
    // without gunzip.
    writeRunCacheFile(cache_root, report->TaskID, kDeviceStateCacheFile, text);
  }
  ParsedLines parsed = parseJSONLLines(text);
  // One parse error rejects the whole artifact, even when lines were already parsed.
  if (parsed.error) return *parsed.error;
  return std::move(parsed.lines);
}

Result<LoadedRun> LoadArtifacts(const base::Context& ctx, const api::ReportsService& reports,
                                std::string_view task_id) {
  // The report and the artifact share this one minute. If the report takes 20 seconds, 40 are left
  // for the download.
  auto [deadline_ctx, cancel] = base::WithTimeout(ctx, std::chrono::seconds(60));
  auto report = FetchReport(deadline_ctx, reports, task_id);
  if (!report.ok()) {
    cancel();
    // The shared error is replaced by a new one with advice for the user, so callers of
    // LoadArtifacts cannot test for ErrReportNotFound.
    if (base::Is(report.error(), ErrReportNotFound())) {
      return Error(fmt::format(
          "no report found for task {} — check the task_id and whether the run has completed",
          task_id));
    }
    return std::move(report).error();
  }
  // The default client would allow 15 minutes, far more than this path permits.
  http::Client limited(http::ClientOptions{.timeout = std::chrono::seconds(60)});
  auto lines = FetchDeviceStateLines(deadline_ctx, &*report, &limited, DefaultCacheDir());
  cancel();
  if (lines.ok()) return LoadedRun{std::move(report).value(), std::move(lines).value()};
  // A run that recorded no device state still loads, with an empty list of lines. Other artifact
  // errors fail the load.
  if (base::Is(lines.error(), ErrNoDeviceStateArtifact())) {
    return LoadedRun{std::move(report).value(), {}};
  }
  return Error::Wrap("fetch device-state artifact", lines.error());
}

Result<RunLiveness> ResolveRunLiveness(const base::Context& ctx, const api::DevicesService& client,
                                       const Report* report) {
  // Without a session there is nothing to ask the service, so the answer is a success that says
  // "not live", with empty status and platform.
  if (report == nullptr || report->SessionID.empty()) return RunLiveness{};
  auto session = client.GetDeviceSessionByID(ctx, report->SessionID);
  if (!session.ok()) return std::move(session).error();
  RunLiveness live;
  // Trimmed and lower-cased before IsActive sees it, so " Running " is judged as "running".
  live.Status = base::text::ToLower(base::text::TrimSpace(session->status));
  std::string platform = session->platform.value_or("");
  // The session's platform wins; the report's is used when the session has none or an empty one.
  live.Platform = base::text::ToLower(platform.empty() ? report->Platform : platform);
  live.Live = status::IsActive(live.Status);
  return live;
}

}  // namespace tamso::runinspect
