#include "runinspect/perf.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/text.h"
#include "runinspect/network.h"

namespace tamso::runinspect {

TAMSO_JSON_RECORD_FIELDS(PerfCPU) {
  field("app_percent", &Self::app_percent);
}

TAMSO_JSON_RECORD_FIELDS(PerfMemory) {
  field("rss_kb", &Self::rss_kb);
  field("vsize_kb", &Self::vsize_kb, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(PerfSample) {
  field("wall_time_s", &Self::wall_time_s);
  field("video_relative_s", &Self::video_relative_s, kOmitEmpty);
  field("cpu", &Self::cpu, kOptional);
  field("memory_app", &Self::memory_app, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(PerfSummary) {
  field("peak_cpu_percent", &Self::peak_cpu_percent, kOptional);
  field("avg_cpu_percent", &Self::avg_cpu_percent, kOptional);
  field("peak_memory_rss_kb", &Self::peak_memory_rss_kb, kOptional);
  field("avg_memory_rss_kb", &Self::avg_memory_rss_kb, kOptional);
  field("sample_count", &Self::sample_count, kOptional);
  field("duration_s", &Self::duration_s, kOptional);
  field("trace_start_timestamp", &Self::trace_start_timestamp, kOptional);
  field("video_start_timestamp", &Self::video_start_timestamp, kOptional);
  field("avg_fps", &Self::avg_fps, kOptional);
  field("min_fps", &Self::min_fps, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(PerfAppEvent) {
  field("type", &Self::type);
  field("wall_time_s", &Self::wall_time_s);
  field("video_relative_s", &Self::video_relative_s, kOmitEmpty);
  field("data", &Self::data, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(PerfCapture) {
  field("samples", &Self::samples);
  field("summary", &Self::summary);
  field("app_events", &Self::app_events, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(MetricStats) {
  field("Label", &Self::Label);
  field("Unit", &Self::Unit);
  field("Min", &Self::Min);
  field("P50", &Self::P50);
  field("P95", &Self::P95);
  field("Max", &Self::Max);
  field("Avg", &Self::Avg);
  field("Samples", &Self::Samples);
  field("PeakWallTimeS", &Self::PeakWallTimeS);
}

namespace {

struct livePerfItem {
  double timestamp = 0;
  std::optional<base::json::Object> cpu;
  std::optional<base::json::Object> memory_app;
  std::optional<double> fps;
};
TAMSO_JSON_RECORD(livePerfItem) {
  field("timestamp", &Self::timestamp);
  field("cpu", &Self::cpu, kOptional);
  field("memory_app", &Self::memory_app, kOptional);
  field("fps", &Self::fps, kOptional);
}

std::optional<double> mapFloat(const std::optional<base::json::Object>& object,
                               const std::string& key) {
  if (!object) return std::nullopt;
  auto it = object->find(key);
  if (it == object->end() || !it->second.is_number()) return std::nullopt;
  return it->second.get<double>();
}

void fillStats(MetricStats& stats, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  stats.Samples = static_cast<int64_t>(values.size());
  stats.Min = values.front();
  stats.Max = values.back();
  stats.P50 = percentile(values, 0.5);
  stats.P95 = percentile(values, 0.95);
  double sum = 0;
  for (double v : values)
    sum += v;
  stats.Avg = sum / static_cast<double>(values.size());
}

}  // namespace

base::Result<PerfCapture> ParsePerf(std::string_view bytes) {
  return isAggregated(bytes, "samples") ? ParsePerfCapture(bytes) : ParseLivePerf(bytes);
}

base::Result<PerfCapture> ParsePerfCapture(std::string_view bytes) {
  if (base::text::TrimSpace(bytes).empty()) return PerfCapture{};
  PerfCapture capture;
  if (auto s = base::json::DecodeInto(bytes, capture); !s.ok()) {
    return base::Error::Wrap("parse perf capture", s.error());
  }
  return capture;
}

namespace {

// The integer part of a reported value; values beyond int64 saturate and NaN
// is 0, so a hostile sample cannot make the conversion undefined.
int64_t truncToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(v));
}

}  // namespace

base::Result<PerfCapture> ParseLivePerf(std::string_view bytes) {
  std::vector<livePerfItem> items;
  TAMSO_TRY(scanLiveJSONL(bytes, [&](std::string_view line) {
    livePerfItem item;
    if (base::json::DecodeInto(line, item).ok()) items.push_back(std::move(item));
  }));
  PerfCapture capture;
  if (items.empty()) return capture;
  const double base_ts = items.front().timestamp;
  double fps_sum = 0;
  int64_t fps_count = 0;
  for (const livePerfItem& item : items) {
    PerfSample s;
    s.wall_time_s = item.timestamp - base_ts;
    if (auto cpu = mapFloat(item.cpu, "app_percent")) s.cpu = PerfCPU{*cpu};
    if (auto rss = mapFloat(item.memory_app, "rss_kb")) {
      s.memory_app = PerfMemory{truncToInt64(*rss), 0};
    }
    capture.samples.push_back(s);
    if (item.fps) {
      fps_sum += *item.fps;
      ++fps_count;
      capture.summary.min_fps =
          capture.summary.min_fps ? std::min(*capture.summary.min_fps, *item.fps) : *item.fps;
    }
  }
  capture.summary.sample_count = static_cast<int64_t>(capture.samples.size());
  capture.summary.duration_s = items.back().timestamp - base_ts;
  if (fps_count > 0) capture.summary.avg_fps = fps_sum / static_cast<double>(fps_count);
  return capture;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.size() == 1) return sorted.front();
  double rank = p * static_cast<double>(sorted.size() - 1);
  size_t low = static_cast<size_t>(rank);
  if (low + 1 >= sorted.size()) return sorted.back();
  double f = rank - static_cast<double>(low);
  return (1 - f) * sorted[low] + f * sorted[low + 1];
}

PerfStats ComputeMetricStats(const PerfCapture& capture) {
  PerfStats out;
  out.cpu.Label = "CPU %";
  out.cpu.Unit = "%";
  out.memory.Label = "Mem RSS";
  out.memory.Unit = "MiB";
  std::vector<double> cpu;
  std::vector<double> mem;
  double cpu_peak_at = 0;
  double mem_peak_at = 0;
  double cpu_max = 0;
  double mem_max = 0;
  for (const PerfSample& s : capture.samples) {
    if (s.cpu) {
      // The first sample holding the maximum names the peak's time.
      if (cpu.empty() || s.cpu->app_percent > cpu_max) {
        cpu_max = s.cpu->app_percent;
        cpu_peak_at = s.wall_time_s;
      }
      cpu.push_back(s.cpu->app_percent);
    }
    if (s.memory_app) {
      double v = static_cast<double>(s.memory_app->rss_kb) / 1024;
      if (mem.empty() || v > mem_max) {
        mem_max = v;
        mem_peak_at = s.wall_time_s;
      }
      mem.push_back(v);
    }
  }
  if (!cpu.empty()) {
    fillStats(out.cpu, cpu);
    out.cpu.PeakWallTimeS = cpu_peak_at;
    out.cpu_present = true;
  }
  if (!mem.empty()) {
    fillStats(out.memory, mem);
    out.memory.PeakWallTimeS = mem_peak_at;
    out.memory_present = true;
  }
  return out;
}

}  // namespace tamso::runinspect
