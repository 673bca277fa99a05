// The sizes of the benchmarks' inputs, and what they need from the system.
// The test suite runs each benchmark once at a tiny size
// (TAMSO_BENCH_SMOKE=1) to see that it still builds and works.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace tamso::bench {

inline bool SmokeRun() {
  const char* v = std::getenv("TAMSO_BENCH_SMOKE");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

// `full` for a measurement, `smoke` for the suite's run.
template <class T>
T BenchSize(T full, T smoke) {
  return SmokeRun() ? smoke : full;
}

// Whether an executable named `program` is on PATH.
inline bool OnPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Skips a case whose outside program is missing: the case runs no work and
// says why in its label, so the program still succeeds. True when skipped.
inline bool SkipWithout(benchmark::State& state, std::string_view program) {
  if (OnPath(program)) return false;
  state.SetLabel("skipped: " + std::string(program) + " is not installed");
  for (auto _ : state) {
  }
  return true;
}

}  // namespace tamso::bench
