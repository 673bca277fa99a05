/*
 * Prints the results of run inspection as plain text: the summary, captured device state, logs,
 * network requests and performance figures. The printers write to the stream they are given and
 * return no error. Filtering is done before they are called, and some take the kept items together
 * with the full count to tell "nothing matched" from "nothing captured". Long values are cut by
 * bytes through one shared cutter, and JSON values become text through the format helpers first.
 */
#include "cmd/report_print/run_inspect_print.h"

#include <fmt/format.h>

#include <ostream>

#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/truncate.h"
#include "platform/term/width.h"
#include "runinspect/device_logs.h"
#include "runinspect/device_state.h"
#include "runinspect/network.h"
#include "runinspect/perf.h"
#include "runinspect/summary.h"

namespace tamso::cmd {

namespace ri = runinspect;

namespace {

// A value that cannot be written gives an empty string, so the printers carry on without an error
// path.
std::string compactJSON(const base::json::Value& value) {
  auto text = base::json::Write(value);
  return text.ok() ? *text : std::string();
}

}  // namespace

// Strings come back without quotes, and arrays and objects as compact JSON. Numbers all pass
// through double, so an integer beyond 2^53 may be shown rounded.
std::string formatIdentityValue(const base::json::Value& value) {
  if (value.is_null() || value.is_discarded()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return base::FormatFloat(value.get<double>(), base::FloatForm::kStrconvG);
  if (value.is_string()) return value.get<std::string>();
  return compactJSON(value);
}

std::string formatPlistValueOneline(const base::json::Value& value) {
  if (value.is_object()) {
    auto bytes = value.find("__bytes__");
    // Binary data is marked by an object such as {"__bytes__": true, "len": 12}, which prints as
    // <bytes len=12>. A missing or non-numeric len prints as 0, and an object whose marker is not
    // true is printed as ordinary JSON.
    if (bytes != value.end() && bytes->is_boolean() && bytes->get<bool>()) {
      int64_t len = 0;
      auto l = value.find("len");
      if (l != value.end() && l->is_number()) len = base::TruncateToInt64(l->get<double>());
      return fmt::format("<bytes len={}>", len);
    }
  }
  std::string text = value.is_string() ? value.get<std::string>() : compactJSON(value);
  // The ellipsis takes three bytes in UTF-8, so 197 kept bytes plus the mark stay within 200.
  return platform::term::Cut(text, 200, 197, "…", platform::term::Measure::kBytes);
}

// Each unit starts exactly at its power of 1024: 1023 gives "1023 B", 1536 gives "1.5 KiB" and
// 1048576 gives "1.0 MiB".
std::string formatBytes(int64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KiB", static_cast<double>(bytes) / 1024);
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / 1048576);
}

void printPartialNote(std::ostream& out) {
  out << kPartialNote << '\n';
}

namespace {

// Every marker, the blank one included, is two columns wide, so the step numbers after it stay
// aligned.
std::string_view statusMarker(std::string_view status) {
  if (status == "failed") return "✗ ";
  if (status == "passed") return "✓ ";
  if (status == "warning") return "! ";
  return "  ";
}

}  // namespace

// The task and step counts are printed for every run, while the other header lines are dropped
// when their value is empty or unset. A test id without a test name is not shown.
void printSummary(std::ostream& out, const ri::Summary& s) {
  out << "Task:       " << s.task_id << '\n';
  if (!s.test_name.empty()) {
    out << "Test:       " << s.test_name;
    if (!s.test_id.empty()) out << " (" << s.test_id << ")";
    out << '\n';
  }
  if (!s.platform.empty()) out << "Platform:   " << s.platform << '\n';
  // An unset result prints no status line, which keeps an undecided run apart from a failed one.
  if (s.run_success) out << "Status:     " << (*s.run_success ? "PASSED" : "FAILED") << '\n';
  if (s.duration_seconds) out << fmt::format("Duration:   {:.1f} s\n", *s.duration_seconds);
  out << fmt::format("Steps:      {} total, {} failed", s.total_steps, s.failed_steps);
  if (s.failed_step_index) out << fmt::format(" (first fail: step {})", *s.failed_step_index);
  out << "\n\nSTEPS\n";
  for (const ri::SummaryStep& step : s.steps) {
    out << fmt::format("  {}{:2d}. [{}] {}\n", statusMarker(step.status), step.index,
                       step.step_type, step.description);
    if (!step.status_reason.empty()) out << "       reason: " << step.status_reason << '\n';
  }
  out << "\nARTIFACTS\n";
  auto yes = [](bool b) { return b ? "yes" : "no"; };
  out << "  device_state:     " << yes(s.artifacts.device_state_available) << '\n';
  out << "  network:          " << yes(s.artifacts.network_requests_available) << '\n';
  out << "  hardware_metrics: " << yes(s.artifacts.hardware_metrics_available) << '\n';
  out << "  perfetto_trace:   " << yes(s.artifacts.perfetto_trace_available) << '\n';
  if (!s.identity_highlights.empty()) {
    out << "\nIDENTITY\n";
    for (const ri::IdentityField& f : s.identity_highlights) {
      // The colon is joined to the label before padding, so it sits right after the label and the
      // blanks follow it.
      out << fmt::format("  {:<22} {}\n", f.label + ":", formatIdentityValue(f.value));
    }
  }
  out << "\nMORE\n";
  // Each command hint depends on the same flag as its line under ARTIFACTS, so a command is
  // offered only where there is data; the logs hint has no flag and is always printed.
  if (s.artifacts.device_state_available)
    out << "  state:    tamso run state    " << s.task_id << '\n';
  if (s.artifacts.network_requests_available) {
    out << "  network:  tamso run network  " << s.task_id << '\n';
  }
  if (s.artifacts.hardware_metrics_available)
    out << "  perf:     tamso run perf     " << s.task_id << '\n';
  if (s.artifacts.perfetto_trace_available)
    out << "  trace:    tamso run trace    " << s.task_id << '\n';
  out << "  logs:     tamso run logs     " << s.task_id << '\n';
}

void printStateListing(std::ostream& out, const std::vector<ri::CapturedPath>& paths) {
  if (paths.empty()) {
    out << "No captured paths in this run.\n";
    return;
  }
  // Each call walks the whole list for one kind, so paths keep their given order within a block. A
  // path of a third kind would appear in neither block.
  auto block = [&](std::string_view title, std::string_view kind, std::string_view unit) {
    out << title << '\n';
    bool any = false;
    for (const ri::CapturedPath& p : paths) {
      if (p.kind != kind) continue;
      any = true;
      int64_t count = kind == "plist" ? p.key_count : p.table_count;
      out << fmt::format("  {}  ({} {}, steps {}..{}{})\n", p.path, count, unit, p.first_seen_step,
                         p.last_seen_step, p.rotated ? " (rotated)" : "");
    }
    if (!any) out << "  (none)\n";
    out << '\n';
  };
  block("PLIST", "plist", "keys");
  block("SQLITE", "sqlite", "tables");
  out << "Inspect one: `tamso run state <task_id> --path <p>`\n";
}

void printStateSnapshot(std::ostream& out, std::string_view path, const ri::PathSnapshot& snap) {
  out << "Path:       " << path << '\n';
  out << "Kind:       " << snap.kind << '\n';
  out << "Size:       " << snap.size << " bytes\n";
  out << fmt::format("Step range: {}..{}{}\n\n", snap.first_seen_step, snap.last_seen_step,
                     snap.rotated ? " (rotated)" : "");
  // A kind other than plist or sqlite gets the header lines only. Within both branches, a null or
  // empty collection prints a note and returns before the pointer is followed.
  if (snap.kind == "plist") {
    if (!snap.values || snap.values->empty()) {
      out << "  (no values captured)\n";
      return;
    }
    for (const auto& [key, value] : *snap.values) {
      out << "  " << key << " = " << formatPlistValueOneline(value) << '\n';
    }
  } else if (snap.kind == "sqlite") {
    if (!snap.tables || snap.tables->empty()) {
      out << "  (no tables — file may be locked, encrypted, or non-SQLite)\n";
      return;
    }
    for (const auto& [name, table] : *snap.tables) {
      out << fmt::format("  {}  ({} rows, {} cols)\n", name, table.row_count, table.column_count);
      if (!table.schema.empty()) out << "    schema: " << table.schema << '\n';
    }
  }
}

void printLogLines(std::ostream& out, const std::vector<ri::LogLine>& kept, size_t parsed) {
  if (kept.empty()) {
    // With nothing kept, parsed tells the two cases apart: 50 parsed lines mean that the filter
    // dropped them all, 0 that the run had none.
    if (parsed > 0) {
      out << fmt::format("(no lines matched out of {} total)\n", parsed);
    } else {
      out << "(no log lines captured for this run)\n";
    }
    return;
  }
  for (const ri::LogLine& line : kept)
    out << line.Raw << '\n';
  // The closing count appears only when some lines were dropped, so an unfiltered listing holds
  // nothing but raw log lines.
  if (kept.size() != parsed) out << fmt::format("\n{} of {} lines matched.\n", kept.size(), parsed);
}

void printNetworkHostRollup(std::ostream& out, const ri::NetworkCapture& capture) {
  // These totals come from the capture's own summary, not from the host list computed below, so
  // they are printed even when there are no requests to group.
  out << fmt::format("Requests: {} total, {} failed, {} bytes received\n\n",
                     capture.summary.total_requests, capture.summary.failed_requests,
                     capture.summary.total_response_bytes);
  std::vector<ri::HostRollup> hosts = ri::RollupByHost(capture.requests);
  if (hosts.empty()) {
    out << "(no requests captured)\n";
    return;
  }
  out << "HOSTS\n";
  for (const ri::HostRollup& h : hosts) {
    out << fmt::format("  {:4d}  {:<50}  {}{}\n", h.Count, h.Host, formatBytes(h.BytesIn),
                       h.FailedCount > 0 ? fmt::format("  {} failed", h.FailedCount) : "");
  }
  out << "\nFilter:   --host glob | --status 4xx | --failed | --grep regex | --since N --until N\n";
  out << "Inspect:  add --body to include request/response previews\n";
}

namespace {

// Callers give keep as over - 3, the UTF-8 size of the ellipsis.
std::string cutInspectPreview(std::string_view text, int over, int keep) {
  return platform::term::Cut(text, over, keep, "…", platform::term::Measure::kBytes);
}

}  // namespace

void printNetworkRequests(std::ostream& out, const std::vector<ri::NetworkRequest>& kept,
                          size_t total, bool body) {
  if (kept.empty()) {
    out << fmt::format("(no requests matched out of {} total)\n", total);
    return;
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    const ri::NetworkRequest& r = kept[i];
    // A request with an error shows ERR whatever its status code holds; the error text itself
    // appears only when body is set.
    std::string status = r.error ? "ERR" : std::to_string(r.status_code);
    // The number is the position among the kept requests, counted from 0, so the same request can
    // have another number under another filter.
    out << fmt::format("#{:02d}  t={:7.2f}s  {:<6} {:<4} {}\n", i, r.start_time_s, status, r.method,
                       cutInspectPreview(r.url, 90, 87));
    if (body) {
      if (r.request_body_preview && !r.request_body_preview->empty()) {
        out << "       req:  " << cutInspectPreview(*r.request_body_preview, 300, 297) << '\n';
      }
      if (r.response_body_preview && !r.response_body_preview->empty()) {
        out << "       resp: " << cutInspectPreview(*r.response_body_preview, 300, 297) << '\n';
      }
      if (r.error) out << "       err:  " << *r.error << '\n';
    }
  }
  if (kept.size() != total)
    out << fmt::format("\n{} of {} requests matched.\n", kept.size(), total);
}

// The label with its colon fills nine columns and a blank follows, ten in all. The "(no samples)"
// lines in printPerfStats are spaced by hand to the same ten, so a change of width here has to be
// made there as well.
void printMetricRow(std::ostream& out, const ri::MetricStats& m) {
  out << fmt::format(
      "{:<9} min={:7.1f}  p50={:7.1f}  p95={:7.1f}  max={:7.1f} {}  (avg {:.1f}, {} samples, peak "
      "at t={:.1f}s)\n",
      m.Label + ":", m.Min, m.P50, m.P95, m.Max, m.Unit, m.Avg, m.Samples, m.PeakWallTimeS);
}

void printPerfStats(std::ostream& out, const ri::PerfCapture& capture, const ri::PerfStats& stats,
                    std::string_view metric_flag) {
  const ri::PerfSummary& s = capture.summary;
  // The duration is shown only as part of the sample line, so without a sample count it is left
  // out.
  if (s.sample_count) {
    out << "Samples:    " << *s.sample_count;
    if (s.duration_s) out << fmt::format(" over {:.1f}s", *s.duration_s);
    out << '\n';
  }
  if (s.avg_fps || s.min_fps) {
    out << "FPS:       ";
    if (s.avg_fps) out << fmt::format(" avg={:.1f}", *s.avg_fps);
    if (s.min_fps) out << fmt::format(" min={:.1f}", *s.min_fps);
    out << '\n';
  }
  out << '\n';
  // The flag is compared without regard to letter case or outer blanks: " Memory " selects the
  // memory row alone. An empty flag selects both rows, and any other word neither.
  std::string metric = base::text::ToLower(base::text::TrimSpace(metric_flag));
  bool cpu = metric.empty() || metric == "cpu";
  bool mem = metric.empty() || metric == "mem" || metric == "memory";
  if (cpu) {
    if (stats.cpu_present) {
      printMetricRow(out, stats.cpu);
    } else {
      out << "CPU %:    (no samples)\n";
    }
  }
  if (mem) {
    if (stats.memory_present) {
      printMetricRow(out, stats.memory);
    } else {
      out << "Mem RSS:  (no samples)\n";
    }
  }
  // App events belong to the full view, so naming a metric leaves them out, even when events were
  // captured.
  if (!capture.app_events.empty() && metric.empty()) {
    out << "\nAPP EVENTS\n";
    for (const ri::PerfAppEvent& e : capture.app_events) {
      out << fmt::format("  t={:7.2f}s  {}  {}\n", e.wall_time_s, e.type,
                         cutInspectPreview(e.data, 80, 77));
    }
  }
}

}  // namespace tamso::cmd
