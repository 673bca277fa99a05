/*
 * Checks how performance captures are parsed and reduced to statistics. ParsePerf takes a whole
 * JSON document or live JSON lines; the live form gets times relative to the first timestamp and a
 * computed summary. ComputeMetricStats then works on the samples, reporting CPU and memory
 * separately because either may be missing.
 */
#include "runinspect/perf.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamso::runinspect {
namespace {

// Makes a sample with CPU and no memory, so that memory_present stays false in the tests using it.
PerfSample cpuAt(double t, double cpu) {
  PerfSample s;
  s.wall_time_s = t;
  s.cpu = PerfCPU{cpu};
  return s;
}

TEST(ComputeMetricStatsTest, InterpolatedPercentiles) {
  PerfCapture c;
  // Percentiles are interpolated between neighbours: with 10 and 30, P95 is 10 + 0.95 * 20 = 29
  // and P50 is 20. Picking the nearest sample would give 10 or 30.
  c.samples = {cpuAt(0, 10), cpuAt(1, 30)};
  PerfStats s = ComputeMetricStats(c);
  ASSERT_TRUE(s.cpu_present);
  EXPECT_FALSE(s.memory_present);
  EXPECT_EQ(s.cpu.Min, 10);
  EXPECT_EQ(s.cpu.P50, 20);
  EXPECT_DOUBLE_EQ(s.cpu.P95, 29);
  EXPECT_EQ(s.cpu.Max, 30);
  EXPECT_EQ(s.cpu.Avg, 20);
  EXPECT_EQ(s.cpu.Samples, 2);
  EXPECT_EQ(s.cpu.PeakWallTimeS, 1);
  // Label and unit are filled in even when no sample has memory, so a caller can still name the
  // empty metric.
  EXPECT_EQ(s.memory.Label, "Mem RSS");
  EXPECT_EQ(s.memory.Unit, "MiB");
  EXPECT_EQ(s.memory.Samples, 0);
}

TEST(ComputeMetricStatsTest, SingleValueAndFirstPeakWins) {
  PerfCapture one;
  one.samples = {cpuAt(0, 7)};
  PerfStats s = ComputeMetricStats(one);
  EXPECT_EQ(s.cpu.Min, 7);
  EXPECT_EQ(s.cpu.P95, 7);
  EXPECT_EQ(s.cpu.Avg, 7);
  PerfCapture twice;
  // Two equal peaks: the time of the first, 1.0, is kept.
  twice.samples = {cpuAt(1.0, 50), cpuAt(2.0, 50)};
  EXPECT_EQ(ComputeMetricStats(twice).cpu.PeakWallTimeS, 1.0);
}

TEST(ComputeMetricStatsTest, MemoryInMiBWithoutCPU) {
  PerfCapture c;
  PerfSample a;
  // Memory is given in KiB and reported in MiB: 2048 / 1024 = 2 and 1536 / 1024 = 1.5.
  a.memory_app = PerfMemory{2048, 0};
  PerfSample b;
  b.memory_app = PerfMemory{1536, 0};
  c.samples = {a, b};
  PerfStats s = ComputeMetricStats(c);
  EXPECT_FALSE(s.cpu_present);
  EXPECT_EQ(s.cpu.Label, "CPU %");
  EXPECT_TRUE(s.memory_present);
  EXPECT_EQ(s.memory.Max, 2);
  EXPECT_EQ(s.memory.Min, 1.5);
}

TEST(ParsePerfTest, LiveLinesBecomeSamplesFromTheFirstTimestamp) {
  // Times count from the first timestamp, so 100.5 becomes 0.5. The "oops" line is dropped, but
  // the line with text as CPU value stays as a sample without cpu. The fraction of 1023.9 is cut
  // off, not rounded.
  auto c = ParsePerf(
      "{\"timestamp\":100.0,\"cpu\":{\"app_percent\":5},\"memory_app\":{\"rss_kb\":1023.9}}\n"
      "{\"timestamp\":100.5,\"cpu\":{\"app_percent\":\"x\"}}\n"
      "oops\n"
      "{\"timestamp\":101.5}\n");
  ASSERT_TRUE(c.ok()) << c.error().text();
  ASSERT_EQ(c->samples.size(), 3u);
  EXPECT_EQ(c->samples[1].wall_time_s, 0.5);
  EXPECT_EQ(c->samples[2].wall_time_s, 1.5);
  EXPECT_EQ(c->samples[0].memory_app->rss_kb, 1023);
  EXPECT_FALSE(c->samples[1].cpu);
  EXPECT_EQ(*c->summary.duration_s, 1.5);
  EXPECT_EQ(*c->summary.sample_count, 3);
  // No line has fps, so the values stay unset instead of reading as 0.
  EXPECT_FALSE(c->summary.avg_fps);
  EXPECT_FALSE(c->summary.min_fps);
}

TEST(ParsePerfTest, MemoryBeyondTheIntegerRangeSaturates) {
  // Both numbers lie outside int64_t, where a plain cast from double is undefined behaviour in
  // C++. They must be clamped to the nearest limit instead.
  auto c = ParsePerf(
      "{\"timestamp\":1,\"memory_app\":{\"rss_kb\":8888888888888888881023.9}}\n"
      "{\"timestamp\":2,\"memory_app\":{\"rss_kb\":-1e300}}\n");
  ASSERT_TRUE(c.ok()) << c.error().text();
  ASSERT_EQ(c->samples.size(), 2u);
  EXPECT_EQ(c->samples[0].memory_app->rss_kb, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(c->samples[1].memory_app->rss_kb, std::numeric_limits<int64_t>::min());
}

TEST(ParsePerfTest, FpsSummaryAndDocumentForm) {
  // The null fps is left out of the average: (60 + 30) / 2 = 45. Counted as 0 it would give 30 and
  // a minimum of 0.
  auto live = ParseLivePerf(
      "{\"timestamp\":1,\"fps\":60}\n{\"timestamp\":2,\"fps\":null}\n{\"timestamp\":3,\"fps\":30}"
      "\n");
  ASSERT_TRUE(live.ok());
  EXPECT_EQ(*live->summary.avg_fps, 45);
  EXPECT_EQ(*live->summary.min_fps, 30);
  auto doc = ParsePerf(
      R"({"summary":{"peak_cpu_percent":9},"samples":[{"wall_time_s":1,"cpu":{"app_percent":9}}]})");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(*doc->summary.peak_cpu_percent, 9);
  // The document has one sample but no stored count, and none is filled in; the summary is kept as
  // read.
  EXPECT_FALSE(doc->summary.sample_count);
  auto bad = ParsePerfCapture(R"({"samples":"no"})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text().rfind("parse perf capture: ", 0), 0u);
  EXPECT_TRUE(ParsePerf("").ok());
}

}  // namespace
}  // namespace tamso::runinspect
