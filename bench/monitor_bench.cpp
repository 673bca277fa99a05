// Run event monitor throughput: the stand-in service streams 100,000 events
// (progress of the followed task among events of other tasks and heartbeats)
// and a terminal one; the monitor follows them to the end. Reported: events
// per second and the growth of the process's peak resident memory while the
// monitor ran (the stand-in's queue is filled before, so its memory is not
// counted; a monitor that buffered the stream would grow with it).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>
#include <string>

#include "api/client.h"
#include "bench_size.h"
#include "sse/monitor.h"
#include "support/fake_service.h"

namespace {

using nlohmann::json;
using tamso::harness::FakeService;

const int kEvents = tamso::bench::BenchSize(100000, 500);

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void FillStream(tamso::harness::EventStream& events) {
  for (int i = 0; i < kEvents; ++i) {
    switch (i % 4) {
      case 0:
        events.Push("heartbeat", json::object());
        break;
      case 1:
        events.Push("test_updated", {{"test",
                                      {{"id", "exec-other"},
                                       {"task_id", "task-other"},
                                       {"status", "running"},
                                       {"progress", i % 100}}}});
        break;
      default:
        events.Push("test_updated", {{"test",
                                      {{"id", "exec-1"},
                                       {"task_id", "task-1"},
                                       {"status", "running"},
                                       {"progress", (i % 1000) / 10.0},
                                       {"current_step", "Tap the login button"},
                                       {"test_name", "Login"},
                                       {"total_steps", 12},
                                       {"steps_completed", i % 12}}}});
    }
  }
  events.Push("test_completed",
              {{"test", {{"id", "exec-1"}, {"task_id", "task-1"}, {"status", "completed"}}}});
}

void BM_MonitorLongStream(benchmark::State& state) {
  long growth = 0;
  int64_t statuses = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FakeService svc;
    FillStream(svc.Events());
    const tamso::api::Client client(svc.url(), "key");
    tamso::sse::Monitor monitor(client, 3600);
    const long before = PeakRssKiB();
    state.ResumeTiming();

    auto out = monitor.MonitorTest(tamso::base::Background(), "task-1", "test-1",
                                   [&](const tamso::sse::TestStatus&) { ++statuses; });

    state.PauseTiming();
    growth = std::max(growth, PeakRssKiB() - before);
    if (out.error || !out.status || out.status->Status != "completed") {
      state.SkipWithError("the monitor did not follow the stream to its end");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kEvents + 1));
  state.counters["statuses"] = static_cast<double>(statuses) / state.iterations();
  state.counters["peak_rss_growth_KiB"] = static_cast<double>(growth);
}
BENCHMARK(BM_MonitorLongStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
