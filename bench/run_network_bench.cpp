// `run network` filtering of a large network capture (by host glob and
// status) against jq selecting the same requests from the same file.
//
// The capture (about 200 MB) is written once to a temporary file. Each side
// reads the file, keeps the requests to *.example.com with a 4xx status and
// writes each kept request as one compact JSON line. Counters: kept requests,
// the input size and the peak resident memory of the side (this process for
// ours, the jq child for jq).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "base/json/codec.h"
#include "runinspect/network.h"

namespace {

using namespace tamso;

constexpr size_t kTargetBytes = 200u * 1024 * 1024;

bool captureWritten = false;

const std::string& capturePath() {
  static const std::string path = [] {
    captureWritten = true;
    std::string p = (std::filesystem::temp_directory_path() /
                     ("tamso-net-bench-" + std::to_string(::getpid()) + ".json"))
                        .string();
    std::ofstream out(p, std::ios::binary);
    std::mt19937 rng(42);
    const char* hosts[] = {"api.example.com", "cdn.example.com", "example.com",
                           "events.segment.io", "pay.example.org"};
    const int statuses[] = {200, 200, 200, 201, 204, 302, 400, 401, 404, 429, 500, 503};
    out << "{\"requests\":[";
    size_t written = 0;
    size_t n = 0;
    uint64_t bytes_in = 0;
    while (written < kTargetBytes) {
      std::ostringstream r;
      const char* host = hosts[rng() % 5];
      int status = statuses[rng() % 12];
      int size = static_cast<int>(rng() % 5000);
      bytes_in += size;
      r << (n ? "," : "") << "{\"url\":\"https://" << host << "/v1/items/" << n
        << "?q=" << rng() << "\",\"method\":\"GET\",\"status_code\":" << status
        << ",\"start_time_s\":" << (n * 0.01) << ",\"duration_ms\":" << (rng() % 900)
        << ",\"request_body_size\":0,\"response_body_size\":" << size
        << ",\"request_headers\":{\"Accept\":\"application/json\"},\"response_body_preview\":"
           "\"{\\\"id\\\":"
        << n << ",\\\"name\\\":\\\"item\\\"}\"}";
      std::string s = r.str();
      out << s;
      written += s.size();
      ++n;
    }
    out << "],\"summary\":{\"total_requests\":" << n
        << ",\"failed_requests\":0,\"total_duration_ms\":0,\"total_response_bytes\":" << bytes_in
        << "}}";
    return p;
  }();
  return path;
}

struct removeCapture {
  ~removeCapture() {
    if (captureWritten) std::filesystem::remove(capturePath());
  }
};

void BM_RunNetworkFilter(benchmark::State& state) {
  const std::string& path = capturePath();
  size_t kept = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto capture = runinspect::ParseNetwork(bytes);
    if (!capture.ok()) {
      state.SkipWithError(capture.error().text().c_str());
      return;
    }
    bytes.clear();
    bytes.shrink_to_fit();
    runinspect::NetworkFilter filter;
    filter.HostGlobs = {"*.example.com"};
    filter.Statuses = runinspect::ParseStatuses({"4xx"});
    std::string out;
    auto matched = filter.Apply(capture->requests);
    for (const auto& r : matched) {
      out += base::json::Encode(r).value_or("");
      out += '\n';
    }
    kept = matched.size();
    benchmark::DoNotOptimize(out);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["input_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024;
}
BENCHMARK(BM_RunNetworkFilter)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_JqSelect(benchmark::State& state) {
  const std::string& path = capturePath();
  const char* filter =
      ".requests[] | select((.url | test(\"^[a-z]+://[^/]*\\\\.example\\\\.com([:/]|$)\")) and "
      "(.status_code >= 400 and .status_code < 500))";
  size_t kept = 0;
  long peak_kb = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execlp("jq", "jq", "-c", filter, path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[1 << 16];
    kept = 0;
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) kept += buf[i] == '\n';
    }
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    peak_kb = std::max(peak_kb, ru.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("jq failed (is it installed?)");
      return;
    }
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024;
}
BENCHMARK(BM_JqSelect)->Unit(benchmark::kMillisecond)->Iterations(2);

removeCapture cleanup;

}  // namespace
