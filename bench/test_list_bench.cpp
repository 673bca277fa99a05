// `test list` over 1,000 linked local tests against the stand-in answering
// each lookup after 20 ms. The lookups run at most ten at a time, so the
// floor is 1,000 x 20 ms / 10 = 2 s; the counter "ratio" is the wall time
// over that floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "bench_size.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace {

using namespace tamso::harness;

const int kTests = tamso::bench::BenchSize(1000, 20);
const int kDelayMs = tamso::bench::BenchSize(20, 1);

void BM_TestListThousandLinkedTests(benchmark::State& state) {
  FakeService svc;
  FakeTestLibrary lib(svc);
  TempWorktree wt("project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n");
  for (int i = 0; i < kTests; ++i) {
    std::string id = lib.AddTest({{"name", "t" + std::to_string(i)}, {"version", 1}});
    // Each lookup answers after the service's latency.
    lib.GateLookup(id, [] { std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs)); });
    wt.WriteTestFile("t" + std::to_string(i),
                     "_meta:\n    remote_id: " + id +
                         "\n    remote_version: 1\ntest:\n    metadata:\n        name: t\n");
  }
  const double floor_s = kTests * kDelayMs / 1000.0 / 10;
  double last_s = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    RunResult r = RunTamso({.args = {"test", "list", "--json"},
                            .env = {{"TAMSO_API_KEY", "k"}},
                            .service = &svc,
                            .cwd = wt.root()});
    last_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.exit_code != 0) state.SkipWithError(r.Describe().c_str());
  }
  state.counters["floor_s"] = floor_s;
  state.counters["wall_s"] = last_s;
  state.counters["ratio"] = last_s / floor_s;
  state.counters["max_in_flight"] = lib.MaxLookupsInFlight();
}
BENCHMARK(BM_TestListThousandLinkedTests)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
