// `device perf`, `device requests` and `device logs`: cursor polls of the
// session's worker, each retried after 1, 2 and 4 seconds, printed as
// columns or as one JSON line per poll.
#include <fmt/format.h>

#include <csignal>
#include <ctime>
#include <iostream>
#include <thread>

#include "base/chan.h"
#include "base/gotext.h"
#include "base/json/value.h"
#include "base/text.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "device/session_manager.h"
#include "device/worker_records.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "ui/output.h"

namespace tamso::cmd {

using base::Error;
using base::Result;

namespace {

constexpr int kPerfLimit = 100;
constexpr int kRequestsLimit = 100;
// 262144 bytes is 256 KiB. It is handed to the manager with the item limit on each request poll;
// the perf and log polls pass an item limit alone.
constexpr int64_t kRequestsMaxBytes = 262144;
constexpr int kLogsLimit = 200;

template <class T, class Poll>
Result<T> pollWithRetry(const base::Context& ctx, Poll poll) {
  // There are four attempts and three waits between them, so a poll that keeps failing spends 1 +
  // 2 + 4 = 7 seconds waiting, besides the time of the calls themselves.
  static constexpr int kWaits[] = {1, 2, 4};
  std::optional<Error> last;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Checked before each attempt, so that an ended context is not followed by another request.
    if (ctx.Err()) return *ctx.Err();
    Result<T> got = poll();
    if (got.ok()) return got;
    last = got.error();
    // Leaves before the wait: the last failure has no attempt after it, and index 3 would be past
    // the end of `kWaits`.
    if (attempt == 3) break;
    ui::PrintDim("  reconnecting...");
    // If the wait fails, its error is returned in place of the last poll error. pollStreamOnce
    // then looks at the context to tell an interrupt from a real failure.
    TAMSO_TRY(base::Sleep(ctx, std::chrono::seconds(kWaits[attempt])));
  }
  // Reached only after a failed attempt, so `last` holds a value here.
  return *last;
}

// The cursor is not changed between attempts, so a retry asks for the same stretch of data again.
// The lambda captures by reference, which works because pollWithRetry calls it before this
// function returns.
Result<device::PerfPollResponse> pollPerfWithRetry(const base::Context& ctx,
                                                   device::DeviceSessionManager& mgr,
                                                   const device::DeviceSession& session,
                                                   const std::string& cursor, int limit) {
  return pollWithRetry<device::PerfPollResponse>(
      ctx, [&] { return mgr.PollPerformanceMetricsOnSession(ctx, &session, cursor, limit); });
}

Result<device::NetworkPollResponse> pollRequestsWithRetry(const base::Context& ctx,
                                                          device::DeviceSessionManager& mgr,
                                                          const device::DeviceSession& session,
                                                          const std::string& cursor, int limit,
                                                          int64_t maxBytes) {
  return pollWithRetry<device::NetworkPollResponse>(ctx, [&] {
    return mgr.PollNetworkRequestsOnSession(ctx, &session, cursor, limit, maxBytes);
  });
}

Result<device::DeviceLogsPollResponse> pollLogsWithRetry(const base::Context& ctx,
                                                         device::DeviceSessionManager& mgr,
                                                         const device::DeviceSession& session,
                                                         const std::string& cursor, int limit) {
  return pollWithRetry<device::DeviceLogsPollResponse>(
      ctx, [&] { return mgr.PollDeviceLogsOnSession(ctx, &session, cursor, limit); });
}

// The ends of the front end cancel the run; the process goes on swallowing
// their signals after it, so later ones do not end the process either.
class pollInterrupt {
 public:
  // The channel is registered before the thread starts to wait on it. The thread has its own
  // copies of the cancel function and the context but uses `signals_` through `this`, so the
  // object must stay in place until the destructor has joined the thread.
  explicit pollInterrupt(base::CancelFunc cancel, const base::Context& ctx) {
    platform::signal::SwallowEnds();
    platform::signal::NotifyEnds(signals_);
    task_ = std::thread([this, cancel, ctx] {
      Result<std::optional<int>> got = signals_.Recv(ctx);
      if (got.ok() && *got) cancel();
    });
  }
  // Call after the context has ended.
  ~pollInterrupt() {
    // The join comes before the channel is unregistered and destroyed, because the thread may
    // still be receiving on it. If the context were still live and no signal came, this would wait
    // on.
    if (task_.joinable()) task_.join();
    platform::signal::Stop(signals_);
  }

 private:
  base::Chan<int> signals_{1};
  std::thread task_;
};

std::string clockText() {
  std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct instead of the static buffer that localtime shares between
  // threads. The fields are padded with zeros, as in "09:05:07", which keeps the TIME column
  // steady.
  std::tm local{};
  localtime_r(&now, &local);
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

std::string cpuText(const std::optional<double>& v) {
  return v ? fmt::format("{:.1f}%", *v) : "--";
}

std::string rssText(const std::optional<double>& v) {
  if (!v) return "--";
  if (*v >= 1024) return fmt::format("{:.1f} GB", *v / 1024);
  return fmt::format("{:.1f} MB", *v);
}

// Empty text, invalid JSON, a document that is not an object, a missing key and a value that is
// not a number all give nullopt, so one odd sample costs a table cell and not the stream.
std::optional<double> rawNumberField(const device::RawJSONText& raw, const char* key) {
  if (raw.empty()) return std::nullopt;
  Result<base::json::Value> doc = base::json::Parse(raw.text);
  if (!doc.ok() || !doc->is_object()) return std::nullopt;
  auto it = doc->find(key);
  if (it == doc->end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Uses the newest item of the batch, not an average, and puts available memory before the total.
// With available_kb 2097152, total_kb 8388608 and used_percent 75 it gives "2.0/8.0 GB 75%". If
// one of the three is missing the whole cell is "--".
std::string sysMemText(const device::PerfPollResponse& answer) {
  if (answer.items.empty()) return "--";
  const device::RawJSONText& mem = answer.items.back().memory_system;
  auto total = rawNumberField(mem, "total_kb");
  auto available = rawNumberField(mem, "available_kb");
  auto used = rawNumberField(mem, "used_percent");
  if (!total || !available || !used) return "--";
  return fmt::format("{:.1f}/{:.1f} GB {:.0f}%", *available / 1048576, *total / 1048576, *used);
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) {
    if (text.find(p) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

base::Status validateLiveNetworkPlatform(std::string_view platform) {
  // Case and outer spaces are ignored for the comparison, so " iOS " passes. The error quotes the
  // platform as it was given.
  std::string normalized = base::text::ToLower(base::text::TrimSpace(platform));
  if (normalized == "ios") return base::Ok();
  if (normalized.empty()) {
    return Error("live network requests are currently supported only for iOS sessions");
  }
  return Error(fmt::format(
      "live network requests are currently supported only for iOS sessions (got {})", platform));
}

// The widths must match those in printPerfSamples, which makes the same choice by platform. A
// column changed in one of them has to change in the other, or values drift from their headings.
void printPerfHeader(std::string_view platform) {
  std::string p = base::text::ToLower(platform);
  if (p == "ios") {
    ui::PrintPlain(fmt::format("{:<10}  {:>7}  {:>10}  {:>6}  {}\n", "TIME", "CPU%", "RSS", "FPS",
                               "[samples]"));
  } else if (p == "android") {
    ui::PrintPlain(fmt::format("{:<10}  {:>7}  {:>10}  {:<20}  {}\n", "TIME", "CPU%", "RSS",
                               "SYS MEM", "[samples]"));
  } else {
    ui::PrintPlain(fmt::format("{:<10}  {:>7}  {:>10}  {}\n", "TIME", "CPU%", "RSS", "[samples]"));
  }
}

void printPerfSamples(const device::PerfPollResponse& answer, std::string_view platform) {
  // Without a summary or items there is nothing to average, and no row is printed. The time in the
  // row is the local clock at printing, while the number in brackets is the count of samples in
  // the batch.
  if (!answer.summary || answer.items.empty()) return;
  const device::PerfPollSummary& s = *answer.summary;
  std::string p = base::text::ToLower(platform);
  std::string time = clockText(), cpu = cpuText(s.avg_cpu_percent), rss = rssText(s.avg_rss_mb);
  if (p == "ios") {
    std::string fps = s.avg_fps ? fmt::format("{:.1f}", *s.avg_fps) : "--";
    ui::PrintPlain(fmt::format("{:<10}  {:>7}  {:>10}  {:>6}  [{}]\n", time, cpu, rss, fps,
                               answer.items.size()));
  } else if (p == "android") {
    ui::PrintPlain(fmt::format("{:<10}  {:>7}  {:>10}  {:<20}  [{}]\n", time, cpu, rss,
                               sysMemText(answer), answer.items.size()));
  } else {
    ui::PrintPlain(
        fmt::format("{:<10}  {:>7}  {:>10}  [{}]\n", time, cpu, rss, answer.items.size()));
  }
}

// The choice depends on whether the video offset is present, not on its value, so an offset of 0
// prints "+0.0s" and does not fall back to start_time_s.
std::string formatLiveRequestStart(const device::LiveNetworkRequestItem& item) {
  return fmt::format("+{:.1f}s",
                     item.video_relative_s ? *item.video_relative_s : item.start_time_s);
}

// An error text outranks the status code: a request with code 200 and an error shows "ERR". A
// blank error is ignored, and code 0 means that no status is known, shown as "--".
std::string liveRequestStatus(const device::LiveNetworkRequestItem& item) {
  if (item.error && !base::text::TrimSpace(*item.error).empty()) return "ERR";
  if (item.status_code == 0) return "--";
  return std::to_string(item.status_code);
}

// Steps at 1024 and 1048576: 1023 gives "1023B", 1536 gives "1.5KB" and 2097152 gives "2.0MB".
// Zero and negative sizes both print "0B".
std::string formatLiveRequestBytes(int64_t n) {
  if (n <= 0) return "0B";
  if (n < 1024) return fmt::format("{}B", n);
  if (n >= 1048576) return fmt::format("{:.1f}MB", static_cast<double>(n) / 1048576);
  return fmt::format("{:.1f}KB", static_cast<double>(n) / 1024);
}

// The first match wins, so the order of the tests is part of the result: a JSON answer flagged as
// auth is "auth", not "api". URL tests look for the extension anywhere in the address, so
// "logo.png?v=2" still counts as an image without a content type.
std::string classifyLiveRequestType(const device::LiveNetworkRequestItem& item) {
  std::string ct =
      item.content_type ? base::text::ToLower(base::text::TrimSpace(*item.content_type)) : "";
  std::string url = base::text::ToLower(item.url);
  std::string method = base::text::ToLower(item.method);
  auto begins = [&](std::string_view prefix) { return ct.starts_with(prefix); };
  if (item.is_auth) return "auth";
  if (containsAny(ct, {"json", "xml", "grpc"})) return "api";
  if (begins("image/") || containsAny(url, {".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg"})) {
    return "img";
  }
  if (containsAny(ct, {"javascript"}) || containsAny(url, {".js"})) return "script";
  if (containsAny(ct, {"css"}) || containsAny(url, {".css"})) return "css";
  if (containsAny(ct, {"font"}) || containsAny(url, {".woff", ".ttf", ".otf"})) return "font";
  if (begins("video/") || begins("audio/")) return "media";
  if (containsAny(ct, {"html"})) return "doc";
  if (method.starts_with("ws")) return "ws";
  return "other";
}

void printRequestsHeader() {
  ui::PrintPlain(fmt::format("{:<8}  {:<6}  {:<6}  {:<8}  {:<8}  {:<7}  {}\n", "START", "METHOD",
                             "STATUS", "DUR", "SIZE", "TYPE", "URL"));
}

void printRequestItems(const device::NetworkPollResponse& answer) {
  for (const device::LiveNetworkRequestItem& item : answer.items) {
    std::string method = base::text::ToUpper(item.method);
    // Cut to the six characters of the METHOD column, so "OPTIONS" prints as "OPTION".
    method = std::string(base::text::TruncateRunes(method, 6));
    std::string url = item.url;
    // Lengths are counted in runes, so a multibyte character is not split. A URL of 72 runes is
    // kept whole; one of 73 becomes its first 69 plus three dots, 72 again.
    if (base::text::RuneCount(url) > 72) {
      url = std::string(base::text::TruncateRunes(url, 69)) + "...";
    }
    ui::PrintPlain(fmt::format(
        "{:<8}  {:<6}  {:<6}  {:<8}  {:<8}  {:<7}  {}\n", formatLiveRequestStart(item), method,
        liveRequestStatus(item), fmt::format("{:.0f}ms", item.duration_ms),
        formatLiveRequestBytes(item.response_body_size), classifyLiveRequestType(item), url));
  }
}

namespace {

enum class streamKind { perf, requests, logs };

template <class T>
void printJSONLine(const T& answer) {
  // An answer that cannot be encoded is skipped and a failed write is ignored, so neither ends the
  // stream.
  Result<std::string> encoded = device::EncodeJSON(answer);
  if (encoded.ok()) (void)writeJSONText(*encoded + "\n");
}

// One poll of a stream: stopped when the context ended during it.
struct streamPollStep {
  bool stopped = false;
  bool had_items = false;
  bool capture_running = false;
};

// Polls once, moves the cursor and prints the items (a JSON line, else
// print_text); a failure is wrapped in `failure`.
template <class Poll, class PrintText>
Result<streamPollStep> pollStreamOnce(const base::Context& ctx, Poll poll, const char* failure,
                                      std::string& cursor, bool jsonMode, PrintText print_text) {
  auto got = poll();
  if (!got.ok()) {
    // When the context has ended the failure comes from the interrupt, and the caller turns
    // `stopped` into a normal exit. An error with a live context is a real one and is wrapped for
    // the user.
    if (ctx.Err()) return streamPollStep{.stopped = true};
    return Error::Wrap(failure, got.error());
  }
  // Moved before printing, and also for an empty answer, so that the next poll goes on from where
  // the service says. An empty answer prints nothing, in JSON mode too.
  cursor = got->next_cursor;
  streamPollStep step{.had_items = !got->items.empty(), .capture_running = got->capture_running};
  if (step.had_items) {
    if (jsonMode) {
      printJSONLine(*got);
    } else {
      print_text(*got);
    }
  }
  return step;
}

base::Status runPollLoop(cli::Command& cmd, const devicePollOptions& opts, streamKind kind) {
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  device::DeviceSession session = TAMSO_TRY(resolveSessionTarget(cmd, **mgr));
  // `--no-follow` wins over `--follow`, which is true by default and so cannot show whether the
  // user asked for it.
  bool follow = opts.follow && !opts.no_follow;
  bool jsonMode = opts.json;
  // Two seconds stand when the interval text does not parse; a bad `--interval` is not reported as
  // an error.
  base::Duration interval = std::chrono::seconds(2);
  if (Result<base::Duration> parsed = base::ParseDuration(opts.interval); parsed.ok()) {
    interval = *parsed;
  }
  auto [ctx, cancel] = base::WithCancel(cmd.Context());
  // Cancels on every way out of the function, including the early returns of TAMSO_TRY. Without it
  // the join in pollInterrupt's destructor could wait for a signal that does not come.
  struct cancelOnExit {
    base::CancelFunc& cancel;
    ~cancelOnExit() { cancel(); }
  };
  pollInterrupt interrupt(cancel, ctx);
  cancelOnExit ender{cancel};  // destroyed first: the interrupt task ends

  if (kind == streamKind::requests) TAMSO_TRY(validateLiveNetworkPlatform(session.Platform));
  if (!jsonMode) {
    ui::PrintInfo(
        fmt::format("Polling session {} ({})...", sessionDisplayLabel(&session), session.Platform));
  }
  std::string cursor = "0";
  // The heading is printed with the first batch that has items, so a quiet session shows no empty
  // table. It sits outside the loop so that later batches do not repeat it.
  bool headerPrinted = false;
  device::DeviceSessionManager& m = **mgr;
  // Structured bindings are not captured by the lambdas below.
  const base::Context& pollCtx = ctx;
  while (true) {
    // Called at once: the three streams have different response types, and this turns each of them
    // into the same streamPollStep so that the rest of the loop can be shared.
    Result<streamPollStep> step = [&]() -> Result<streamPollStep> {
      if (kind == streamKind::perf) {
        return pollStreamOnce(
            pollCtx, [&] { return pollPerfWithRetry(pollCtx, m, session, cursor, kPerfLimit); },
            "failed to poll performance metrics", cursor, jsonMode,
            [&](const device::PerfPollResponse& got) {
              if (!headerPrinted) printPerfHeader(session.Platform);
              headerPrinted = true;
              printPerfSamples(got, session.Platform);
            });
      }
      if (kind == streamKind::requests) {
        return pollStreamOnce(
            pollCtx,
            [&] {
              return pollRequestsWithRetry(pollCtx, m, session, cursor, kRequestsLimit,
                                           kRequestsMaxBytes);
            },
            "failed to poll network requests", cursor, jsonMode,
            [&](const device::NetworkPollResponse& got) {
              if (!headerPrinted) printRequestsHeader();
              headerPrinted = true;
              printRequestItems(got);
            });
      }
      return pollStreamOnce(
          pollCtx, [&] { return pollLogsWithRetry(pollCtx, m, session, cursor, kLogsLimit); },
          "failed to poll device logs", cursor, jsonMode,
          [](const device::DeviceLogsPollResponse& got) {
            // The batch is gathered into one string and printed in a single call, each entry with
            // its own newline.
            std::string text;
            for (const std::string& line : got.items)
              text += line + '\n';
            ui::PrintPlain(text);
          });
    }();
    if (!step.ok()) return step.error();
    if (step->stopped) return base::Ok();
    const bool hadItems = step->had_items;
    const bool captureRunning = step->capture_running;
    // A single snapshot ends here with success even if the poll found no items.
    if (!follow) return base::Ok();
    // Shown after a poll that was empty while capture was off. JSON mode leaves it out, so the
    // output holds just the answers.
    if (!hadItems && !captureRunning && !jsonMode)
      ui::PrintDim("  Capture not running, waiting...");
    if (interval > base::Duration::zero()) {
      // Sleep fails when the context ends, which is the usual way to leave a followed stream, so
      // it counts as success. A zero or negative interval polls without a pause and checks the
      // context itself.
      if (!base::Sleep(ctx, interval).ok()) return base::Ok();
    } else if (ctx.Err()) {
      return base::Ok();
    }
  }
}

}  // namespace

base::Status runDevicePerf(cli::Command& cmd, const std::vector<std::string>&,
                           const devicePollOptions& opts) {
  return runPollLoop(cmd, opts, streamKind::perf);
}
base::Status runDeviceRequests(cli::Command& cmd, const std::vector<std::string>&,
                               const devicePollOptions& opts) {
  return runPollLoop(cmd, opts, streamKind::requests);
}
base::Status runDeviceLogs(cli::Command& cmd, const std::vector<std::string>&,
                           const devicePollOptions& opts) {
  return runPollLoop(cmd, opts, streamKind::logs);
}

}  // namespace tamso::cmd
