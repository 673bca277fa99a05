// Packaging a worktree of many files for a cloud build: the streamed
// working-tree tar.gz against `git archive --format=tar.gz HEAD` of the same
// tree, at two tree sizes, with the peak memory of each.
//
// Sizes come from the environment:
//   TAMSO_BENCH_SOURCE_MIB        the large tree in MiB (default 1024)
//   TAMSO_BENCH_SOURCE_SMALL_MIB  the small tree in MiB (default 128)
//   TAMSO_BENCH_SOURCE_FILE_KIB   size of each file (default 64)
// Each tree is a committed git repository in a temporary directory, removed
// before the next one is made and at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/context.h"
#include "bench_size.h"
#include "build/remote_build_source.h"
#include "platform/fs/fs.h"

namespace {

using namespace tamso;

int64_t EnvSize(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : fallback;
}

// Runs argv in dir; the child's peak resident size in KiB through *max_rss_kib.
int Run(const std::vector<std::string>& argv, const std::string& dir, long* max_rss_kib = nullptr) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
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
  if (max_rss_kib) *max_rss_kib = ru.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Resets this process's peak resident size (Linux: clear_refs 5).
void ResetPeakRss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakRssMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}
double CurrentRssMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

struct Tree {
  std::string root;
  int64_t bytes = 0;
  int64_t files = 0;
};

std::string g_cleanup;

// The committed tree of the given size; the previous one is removed first.
const Tree& TreeOf(int64_t mib) {
  static Tree current;
  static int64_t current_mib = -1;
  if (current_mib == mib) return current;
  if (!current.root.empty()) (void)platform::fs::RemoveAll(current.root);
  char tmpl[] = "/tmp/tamso-source-bench-XXXXXX";
  current = Tree{::mkdtemp(tmpl)};
  g_cleanup = current.root;
  current_mib = mib;
  const int64_t file_bytes = EnvSize("TAMSO_BENCH_SOURCE_FILE_KIB", 64) << 10;
  current.files = (mib << 20) / file_bytes;
  std::mt19937_64 rng(static_cast<uint64_t>(mib));
  std::string words = "const value = compute(input, options); // keeps the build green\n";
  std::string content(static_cast<size_t>(file_bytes), '\0');
  for (int64_t i = 0; i < current.files; ++i) {
    std::string dir = current.root + "/src/m" + std::to_string(i % 256);
    ::mkdir((current.root + "/src").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    // A quarter random bytes, the rest source-like text: gzip has work in both.
    size_t random_part = content.size() / 4;
    for (size_t k = 0; k < random_part; k += 8) {
      uint64_t r = rng();
      std::memcpy(&content[k], &r, std::min<size_t>(8, random_part - k));
    }
    for (size_t k = random_part; k < content.size(); ++k)
      content[k] = words[(k + static_cast<size_t>(i)) % words.size()];
    std::ofstream(dir + "/f" + std::to_string(i) + ".ts", std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  current.bytes = current.files * file_bytes;
  const std::string& r = current.root;
  Run({"git", "init", "-q", "-b", "main"}, r);
  Run({"git", "-c", "user.name=b", "-c", "user.email=b@example.com", "add", "-A"}, r);
  Run({"git", "-c", "user.name=b", "-c", "user.email=b@example.com", "commit", "-qm", "tree"}, r);
  return current;
}

void BM_WorkingTreeArchive(benchmark::State& state) {
  const Tree& tree = TreeOf(state.range(0));
  double peak = 0, baseline = 0, archive_mib = 0;
  for (auto _ : state) {
    baseline = CurrentRssMiB();
    ResetPeakRss();
    auto archive = build::createSourceArchiveIncludingWorkingTree(base::Background(), tree.root);
    peak = PeakRssMiB();
    if (!archive.ok()) {
      state.SkipWithError(archive.error().text().c_str());
      break;
    }
    struct stat st {};
    ::stat(archive->c_str(), &st);
    archive_mib = static_cast<double>(st.st_size) / (1 << 20);
    ::unlink(archive->c_str());
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
  state.counters["files"] = static_cast<double>(tree.files);
  state.counters["archive_MiB"] = archive_mib;
  state.counters["rss_before_MiB"] = baseline;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["peak_growth_MiB"] = peak - baseline;
}

void BM_GitArchive(benchmark::State& state) {
  const Tree& tree = TreeOf(state.range(0));
  long rss_kib = 0;
  double archive_mib = 0;
  const std::string out = tree.root + "/../tamso-git-archive-bench.tar.gz";
  for (auto _ : state) {
    if (Run({"git", "archive", "--format=tar.gz", "-o", out, "HEAD"}, tree.root, &rss_kib) != 0) {
      state.SkipWithError("git archive failed");
      break;
    }
    struct stat st {};
    ::stat(out.c_str(), &st);
    archive_mib = static_cast<double>(st.st_size) / (1 << 20);
    ::unlink(out.c_str());
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
  state.counters["files"] = static_cast<double>(tree.files);
  state.counters["archive_MiB"] = archive_mib;
  state.counters["peak_rss_MiB"] = static_cast<double>(rss_kib) / 1024.0;
}

const int64_t kSmall = EnvSize("TAMSO_BENCH_SOURCE_SMALL_MIB", bench::BenchSize(128ll, 1ll));
const int64_t kLarge = EnvSize("TAMSO_BENCH_SOURCE_MIB", bench::BenchSize(1024ll, 2ll));

// Same tree, same run: ours then git's, small tree then large.
BENCHMARK(BM_WorkingTreeArchive)
    ->Name("WorkingTreeArchive/small")
    ->Arg(kSmall)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GitArchive)
    ->Name("GitArchive/small")
    ->Arg(kSmall)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WorkingTreeArchive)
    ->Name("WorkingTreeArchive/large")
    ->Arg(kLarge)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GitArchive)
    ->Name("GitArchive/large")
    ->Arg(kLarge)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct Cleanup {
  ~Cleanup() {
    if (!g_cleanup.empty()) (void)platform::fs::RemoveAll(g_cleanup);
  }
} g_cleanup_at_exit;

}  // namespace
