// Validating and extracting a gzip tar against GNU `tar -xzf` and libarchive's
// `bsdtar -xzf` (the faster of the two), and the manifest of a
// reproducible-build tree against `find … -exec sha256sum {} +`.
//
// Sizes come from the environment (modest by default):
//   TAMSO_BENCH_TAR_BYTES    total content of the tar (default 64 MiB)
//   TAMSO_BENCH_TAR_MEMBERS  number of files in it (default 2000)
//   TAMSO_BENCH_TREE_FILES   files of the manifest tree (default 5000)
// Rates are of wall time: the outside programs' work is not this process's CPU.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_size.h"
#include "build/archive_repacking.h"
#include "build/archive_temp.h"
#include "build/manifest.h"
#include "platform/fs/fs.h"

namespace {

using namespace tamso;

int64_t EnvSize(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : fallback;
}

// Runs argv and waits; the child's peak resident memory (KiB) raises
// *peak_kb when given.
int Run(const std::vector<std::string>& argv, long* peak_kb = nullptr) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  if (peak_kb) *peak_kb = std::max(*peak_kb, ru.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double PeakRssMiB() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

struct Fixture {
  std::string dir;
  std::string tgz;
  int64_t tar_bytes = 0;
  std::string tree;
  int64_t tree_files = 0;
};

Fixture& Data() {
  static Fixture f = [] {
    Fixture x;
    x.dir = *build::makeTempDir(build::systemTempDir(), "tamso-archive-bench-*");
    static std::string cleanup_dir = x.dir;
    std::atexit([] { (void)platform::fs::RemoveAll(cleanup_dir); });
    const int64_t total = EnvSize("TAMSO_BENCH_TAR_BYTES", bench::BenchSize(64ll << 20, 1ll << 20));
    const int64_t members = EnvSize("TAMSO_BENCH_TAR_MEMBERS", bench::BenchSize(2000ll, 20ll));
    const int64_t per = total / members;
    std::mt19937_64 rng(1);
    std::string src = x.dir + "/src";
    ::mkdir(src.c_str(), 0755);
    ::mkdir((src + "/Bench.app").c_str(), 0755);
    std::string chunk(static_cast<size_t>(per), '\0');
    for (int64_t i = 0; i < members; ++i) {
      std::string sub = src + "/Bench.app/d" + std::to_string(i % 100);
      ::mkdir(sub.c_str(), 0755);
      // Half random, half repeated: gzip has work to do in both halves.
      for (size_t k = 0; k < chunk.size() / 2; k += 8) {
        uint64_t r = rng();
        std::memcpy(&chunk[k], &r, std::min<size_t>(8, chunk.size() / 2 - k));
      }
      std::ofstream(sub + "/f" + std::to_string(i), std::ios::binary)
          .write(chunk.data(), chunk.size());
    }
    std::ofstream(src + "/Bench.app/Info.plist") << "<plist version=\"1.0\"><dict/></plist>";
    x.tgz = x.dir + "/bench.tar.gz";
    Run({"tar", "-czf", x.tgz, "-C", src, "Bench.app"});
    Run({"rm", "-rf", src});
    x.tar_bytes = per * members;

    x.tree_files = EnvSize("TAMSO_BENCH_TREE_FILES", bench::BenchSize(5000ll, 50ll));
    x.tree = x.dir + "/tree/App.app";
    (void)platform::fs::MkdirAll(x.tree, 0755);
    std::string content(4096, 'm');
    for (int64_t i = 0; i < x.tree_files; ++i) {
      std::string sub = x.tree + "/d" + std::to_string(i % 200);
      ::mkdir(sub.c_str(), 0755);
      std::string path = sub + "/f" + std::to_string(i);
      content[0] = static_cast<char>(i);
      std::ofstream(path, std::ios::binary) << content;
      struct utimbuf t {
        build::bazelEpochMtime, build::bazelEpochMtime
      };
      ::utime(path.c_str(), &t);
    }
    return x;
  }();
  return f;
}

// The program's own road: stage and validate, extract from the staged copy,
// remove it.
void BM_ValidateAndExtractTarGz(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    std::string work = *build::makeTempDir(build::systemTempDir(), "tamso-extract-*");
    build::archiveWorkspaceBudget budget{build::archiveWorkspaceLimitBytes, 0};
    auto extracted = build::extractTarGz(f.tgz, work, budget);
    if (!extracted.ok()) state.SkipWithError(extracted.error().text().c_str());
    (void)platform::fs::RemoveAll(work);
    if (!extracted.ok()) break;
  }
  state.SetBytesProcessed(state.iterations() * f.tar_bytes);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}

// An outside extractor, `<program> -xzf <tgz> -C <dir>`; its peak memory is
// that of its largest run.
void BM_ExtractWith(benchmark::State& state, const char* program) {
  if (tamso::bench::SkipWithout(state, program)) return;
  Fixture& f = Data();
  long peak_kb = 0;
  for (auto _ : state) {
    std::string work = *build::makeTempDir(build::systemTempDir(), "tamso-tar-*");
    if (Run({program, "-xzf", f.tgz, "-C", work}, &peak_kb) != 0) {
      state.SkipWithError((std::string(program) + " -xzf failed (is it installed?)").c_str());
    }
    (void)platform::fs::RemoveAll(work);
  }
  state.SetBytesProcessed(state.iterations() * f.tar_bytes);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kb) / 1024.0;
}

void BM_BuildManifestEpochTree(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    auto m = build::BuildManifest(f.tree);
    if (!m.ok() || m->Files.empty() || m->Files.begin()->second.ContentHash.empty()) {
      state.SkipWithError("manifest without content hashes");
    }
  }
  state.SetItemsProcessed(state.iterations() * f.tree_files);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void BM_FindSha256sum(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    Run({"bash", "-c", "find \"$0\" -type f -exec sha256sum {} + >/dev/null", f.tree});
  }
  state.SetItemsProcessed(state.iterations() * f.tree_files);
}

BENCHMARK(BM_ValidateAndExtractTarGz)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExtractWith, gnu_tar, "tar")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ExtractWith, bsdtar, "bsdtar")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_BuildManifestEpochTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FindSha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
