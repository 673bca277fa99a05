// Performance captures (CPU share, memory, frame rate) and their statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::runinspect {

struct PerfCPU {
  double app_percent = 0;
};
TAMSO_JSON_RECORD_DECLARE(PerfCPU);

struct PerfMemory {
  int64_t rss_kb = 0;
  int64_t vsize_kb = 0;
};
TAMSO_JSON_RECORD_DECLARE(PerfMemory);

// Either reading may be unset, since a tick can carry CPU without memory or the reverse. Test the
// optional before use; an unset reading is not a reading of zero.
struct PerfSample {
  double wall_time_s = 0;
  double video_relative_s = 0;
  std::optional<PerfCPU> cpu;
  std::optional<PerfMemory> memory_app;
};
TAMSO_JSON_RECORD_DECLARE(PerfSample);

// Each figure is optional, so one that was not measured stays distinct from a measured 0. Code
// that reads a figure must choose what to do when it is unset.
struct PerfSummary {
  std::optional<double> peak_cpu_percent;
  std::optional<double> avg_cpu_percent;
  std::optional<int64_t> peak_memory_rss_kb;
  std::optional<double> avg_memory_rss_kb;
  std::optional<int64_t> sample_count;
  std::optional<double> duration_s;
  std::optional<double> trace_start_timestamp;
  std::optional<double> video_start_timestamp;
  std::optional<double> avg_fps;
  std::optional<double> min_fps;
};
TAMSO_JSON_RECORD_DECLARE(PerfSummary);

struct PerfAppEvent {
  std::string type;
  double wall_time_s = 0;
  double video_relative_s = 0;
  std::string data;
};
TAMSO_JSON_RECORD_DECLARE(PerfAppEvent);

struct PerfCapture {
  std::vector<PerfSample> samples;
  PerfSummary summary;
  std::vector<PerfAppEvent> app_events;
};
TAMSO_JSON_RECORD_DECLARE(PerfCapture);

// One shape serves both CPU and memory, so memory figures held as int64_t in PerfMemory are double
// here, and Unit tells which scale the numbers are on.
struct MetricStats {
  std::string Label;
  std::string Unit;
  double Min = 0;
  double P50 = 0;
  double P95 = 0;
  double Max = 0;
  double Avg = 0;
  int64_t Samples = 0;
  double PeakWallTimeS = 0;
};
TAMSO_JSON_RECORD_DECLARE(MetricStats);

base::Result<PerfCapture> ParsePerf(std::string_view bytes);
base::Result<PerfCapture> ParsePerfCapture(std::string_view bytes);
base::Result<PerfCapture> ParseLivePerf(std::string_view bytes);

// A default MetricStats is all zeros and looks like a real result. Check the matching present flag
// before using cpu or memory.
struct PerfStats {
  MetricStats cpu;
  MetricStats memory;
  bool cpu_present = false;
  bool memory_present = false;
};
PerfStats ComputeMetricStats(const PerfCapture& capture);

// The values must already be in order when passed.
double percentile(const std::vector<double>& sorted, double p);

}  // namespace tamso::runinspect
