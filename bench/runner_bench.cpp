// Build runner throughput: a command that prints 1,000,000 lines, relayed
// line by line to the output callback, against `cat` of the same file into
// /dev/null through the same shell (the cost of the child alone). The ratio
// of the two is the runner's own overhead per line.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bench_size.h"
#include "build/runner.h"
#include "platform/proc/proc.h"

namespace {

const int kLines = tamso::bench::BenchSize(1000000, 1000);

// A file of kLines build-log-like lines, made once per run.
const std::string& LinesFile() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/tamso-runner-bench-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ::close(fd);
    std::ofstream out(tmpl, std::ios::binary);
    for (int i = 0; i < kLines; ++i) {
      out << "CompileC /build/obj/file" << i << ".o /src/module/file" << i
          << ".c normal arm64 c com.apple.compilers.llvm.clang\n";
    }
    std::atexit([] { ::unlink(LinesFile().c_str()); });
    return std::string(tmpl);
  }();
  return path;
}

void BM_RunnerRelaysLines(benchmark::State& state) {
  tamso::build::Runner runner("/tmp");
  runner.FilterOutput = state.range(0) != 0;
  const std::string command = "cat '" + LinesFile() + "'";
  int64_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    auto st = runner.Run(command, [&lines](std::string_view line) {
      benchmark::DoNotOptimize(line.data());
      ++lines;
    });
    if (!st.ok()) state.SkipWithError(st.error().text().c_str());
  }
  if (!runner.FilterOutput && lines != kLines) state.SkipWithError("lines lost");
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(kLines),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RunnerRelaysLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatToDevNull(benchmark::State& state) {
  namespace proc = tamso::platform::proc;
  proc::Command cmd = proc::ShellCommand("cat '" + LinesFile() + "' > /dev/null");
  cmd.stdout_to = proc::Output::Null();
  cmd.stderr_to = proc::Output::Null();
  for (auto _ : state) {
    auto run = proc::Run(tamso::base::Background(), cmd);
    if (!run.ok() || !run->success()) state.SkipWithError("cat failed");
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(kLines),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
