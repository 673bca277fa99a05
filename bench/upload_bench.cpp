// Build upload throughput and memory: a 512 MiB artifact uploaded by the
// upload driver (the real multipart upload, a child process) to a storage
// stand-in on loopback that streams bodies to nothing (checking their sizes
// and answering ETags), beside a plain `curl -T` of the same file to the same
// server. Each child runs under /usr/bin/time, whose report gives its peak
// resident memory (the rusage of a child spawned by this process would count
// the pages it shared with the server before exec). The summary after the run
// gives both throughputs, their ratio and the peaks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench_size.h"
#include "streaming_storage.h"
#include "support/fake_service.h"
#include "support/temp_dirs.h"

extern char** environ;

namespace {

using tamso::bench::StreamingStorage;
using tamso::harness::FakeService;
using tamso::harness::RecordedRequest;
using tamso::harness::Reply;
using tamso::harness::TempDir;

// Multipart from 64 MiB up, so the suite's run is just above that.
const int64_t kFileSize = tamso::bench::BenchSize(512LL << 20, 65LL << 20);
// A file of 512 MiB makes 32 such parts; one of 65 MiB makes four and a last part of 1 MiB.
constexpr int64_t kPartSize = 16LL << 20;

// An exit code of -1 stands both for a child that could not be started and for one that did not
// exit normally.
struct Measured {
  int exit_code = -1;
  double seconds = 0;
  long peak_rss_kib = 0;
};

// Runs argv with env (nothing inherited), its output in `out_path` (and
// ".err"), and measures it.
Measured RunMeasured(const std::vector<std::string>& command, const std::vector<std::string>& env,
                     const std::string& out_path) {
  const std::string rss_path = out_path + ".rss";
  // The report goes to its own file with -o, so it does not mix with the command's error output.
  // The format %M is the peak resident size in KiB.
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", rss_path};
  argv.insert(argv.end(), command.begin(), command.end());
  // These pointers refer to the strings inside argv, which must therefore stay unchanged until the
  // spawn. The same holds for env and envp.
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens its output files itself before exec, so this process has no pipe to drain
  // while it measures.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, (out_path + ".err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Measured m;
  pid_t pid = 0;
  auto start = std::chrono::steady_clock::now();
  // There is no PATH search here, which is why the time program is given by its full path. The
  // measured time includes its own short startup, equally for both benchmarks.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) return m;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* f = fopen(rss_path.c_str(), "r")) {
    // For a command that failed, GNU time writes a line of text before the number, so the scan
    // finds none and the peak stays 0.
    if (fscanf(f, "%ld", &m.peak_rss_kib) != 1) m.peak_rss_kib = 0;
    fclose(f);
  }
  return m;
}

// Totals over the runs of one benchmark: the times add up, while the peak is the highest of any
// run.
struct Summary {
  double seconds = 0;
  long peak_rss_kib = 0;
  int runs = 0;
  void Add(const Measured& m) {
    seconds += m.seconds;
    peak_rss_kib = std::max(peak_rss_kib, m.peak_rss_kib);
    ++runs;
  }
  // Total size over total time rather than a mean of rates: three runs of 512 MiB taking 1.5 s
  // together give 1024 MiB/s. The test for runs avoids dividing zero by zero.
  double MiBPerSecond() const { return runs ? (kFileSize / 1048576.0) * runs / seconds : 0; }
};

// Everything both benchmarks share. The members' order matters, since artifact is built from dir,
// and the object must stay where it is because the request handler below captures its address.
struct Bench {
  TempDir dir{"tamso-upload-bench-"};
  std::string artifact = dir.Path("app.apk");
  FakeService svc;
  StreamingStorage storage;
  Summary driver, curl;

  Bench() {
    // Random-looking content: one random MiB, varied per MiB.
    std::mt19937_64 rng(42);
    std::string block(1 << 20, '\0');
    // The block's size is a multiple of 8, so the last copy ends exactly at its end.
    for (size_t i = 0; i < block.size(); i += 8) {
      uint64_t v = rng();
      memcpy(block.data() + i, &v, 8);
    }
    FILE* f = fopen(artifact.c_str(), "wb");
    for (int64_t mib = 0; mib < kFileSize >> 20; ++mib) {
      // The index overwrites the first eight bytes of the block, so no two MiB of the file are
      // equal although the rest repeats.
      memcpy(block.data(), &mib, sizeof mib);
      fwrite(block.data(), 1, block.size(), f);
    }
    fclose(f);

    svc.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/start",
           [this](const RecordedRequest&) {
             // Each start request opens a new upload in the storage, so one run does not continue
             // the upload of another.
             auto up = storage.StartMultipart(kFileSize, kPartSize);
             nlohmann::json parts = nlohmann::json::array();
             for (size_t i = 0; i < up.part_urls.size(); ++i) {
               // Part numbers start at 1 while the vector starts at 0.
               parts.push_back({{"part_number", i + 1}, {"upload_url", up.part_urls[i]}});
             }
             return Reply::Json({{"upload_id", "staged"},
                                 {"s3_upload_id", up.upload_id},
                                 {"part_size", kPartSize},
                                 {"parts", parts},
                                 {"complete_url", up.complete_url},
                                 {"abort_url", up.abort_url}});
           });
    svc.On("POST", "/api/v1/apps/{app}/builds",
           Reply::Json({{"id", "v1"}, {"version", "1.0"}, {"package_name", "com.bench"}}));
  }

  // Frees what the service logged of a run; the storage keeps no bodies.
  void Forget() { svc.ClearLog(); }
};

// Benchmark functions receive only the state, so they reach the shared fixture through this
// pointer. It is set in main before the benchmarks run.
Bench* bench = nullptr;

void BM_UploadDriverMultipart(benchmark::State& state) {
  if (tamso::bench::SkipWithout(state, "time")) return;
  for (auto _ : state) {
    // A new home for each run keeps files the driver may leave there from reaching the next one;
    // it also holds the run's output.
    TempDir home{"tamso-upload-bench-home-"};
    Measured m = RunMeasured({TAMSO_UPLOAD_DRIVER, "app", "1.0", bench->artifact},
                             {"HOME=" + home.path(), "TAMSO_BACKEND_URL=" + bench->svc.url(),
                              "TAMSO_API_KEY=bench", "PATH=/usr/bin:/bin"},
                             home.Path("out"));
    if (m.exit_code != 0) {
      std::string err;
      // The child's error output was sent to this file; its first 512 bytes go into the failure
      // message.
      if (FILE* f = fopen(home.Path("out.err").c_str(), "r")) {
        char buf[512];
        err.assign(buf, fread(buf, 1, sizeof buf, f));
        fclose(f);
      }
      // Marking the error does not leave the loop, hence the break. The failed run is not added to
      // the summary either.
      state.SkipWithError(("the upload driver failed: " + err).c_str());
      break;
    }
    // Reports the child's own wall time, so making the temporary directory and reading the results
    // are not counted.
    state.SetIterationTime(m.seconds);
    bench->driver.Add(m);
    state.PauseTiming();
    bench->Forget();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["peak_rss_MiB"] = bench->driver.peak_rss_kib / 1024.0;
}

void BM_CurlPut(benchmark::State& state) {
  if (tamso::bench::SkipWithout(state, "time")) return;
  if (tamso::bench::SkipWithout(state, "curl")) return;
  for (auto _ : state) {
    TempDir out{"tamso-upload-bench-curl-"};
    std::string url = bench->storage.PutURL("curl.apk", kFileSize);
    // With --fail an HTTP error becomes a non-zero exit code, so a refused body is not taken for a
    // fast upload. The "*" for --noproxy makes curl connect directly.
    Measured m = RunMeasured(
        {"/usr/bin/curl", "-sS", "--fail", "--noproxy", "*", "-T", bench->artifact, url},
        {"PATH=/usr/bin:/bin", "HOME=" + out.path()}, out.Path("out"));
    if (m.exit_code != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    state.SetIterationTime(m.seconds);
    bench->curl.Add(m);
    state.PauseTiming();
    bench->Forget();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["peak_rss_MiB"] = bench->curl.peak_rss_kib / 1024.0;
}

// The fixed iteration count keeps the library from choosing its own number of these large
// transfers, and manual time makes it use the seconds set in the loop.
BENCHMARK(BM_UploadDriverMultipart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(tamso::bench::BenchSize(3, 1));
BENCHMARK(BM_CurlPut)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(tamso::bench::BenchSize(3, 1));

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Built only after the arguments are accepted, since the constructor writes the whole artifact
  // to disk.
  Bench b;
  bench = &b;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both must have at least one finished run, or the ratio would have nothing to divide; a filter
  // that picks one benchmark therefore prints no summary.
  if (b.driver.runs && b.curl.runs) {
    printf("\n%lld MiB to the stand-in storage on loopback\n",
           static_cast<long long>(kFileSize >> 20));
    printf("  multipart upload (driver): %8.1f MiB/s, peak RSS %6.1f MiB\n",
           b.driver.MiBPerSecond(), b.driver.peak_rss_kib / 1024.0);
    printf("  curl -T:                   %8.1f MiB/s, peak RSS %6.1f MiB\n", b.curl.MiBPerSecond(),
           b.curl.peak_rss_kib / 1024.0);
    // Above 1 the driver was faster: 900 MiB/s against 1000 gives 0.90.
    printf("  throughput ratio (driver / curl): %.2f\n",
           b.driver.MiBPerSecond() / b.curl.MiBPerSecond());
    // These figures cover both benchmarks together, as they send to the same storage.
    auto stats = b.storage.Stats();
    printf(
        "  storage: %lld MiB received, %d parts, %d uploads completed, %d objects, %d refused, "
        "%d connections\n",
        static_cast<long long>(stats.bytes >> 20), stats.parts, stats.completed, stats.objects,
        stats.refused, stats.connections);
  }
  // The fixture is a local of main, so the pointer is cleared before the object goes away.
  bench = nullptr;
  return 0;
}
