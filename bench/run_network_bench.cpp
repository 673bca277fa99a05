// `tamso run network` filtering a large network capture (by host glob and
// status) against jq selecting the same requests from the same document.
//
// The capture (about 200 MB) is made once: the stand-in service on 127.0.0.1
// serves it gzipped as a finished run's artifact, and jq reads it from a
// temporary file. Ours is the real program:
//   tamso run network <task> --host '*.example.com' --status 4xx --json
// cold (a fresh HOME: download, gunzip, cache, parse, filter, print) and
// cached (the run cache of an earlier call). jq keeps the same requests and
// prints each as one compact line. Each side's kept count must equal jq's.
// Counters: kept requests, the input size and the peak resident memory of the
// child (tamso or jq).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_size.h"
#include "support/fake_run_artifacts.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace {

using namespace tamso;

const size_t kTargetBytes = tamso::bench::BenchSize<size_t>(200u << 20, 256u << 10);

std::string MakeCapture() {
  std::ostringstream out;
  std::mt19937 rng(42);
  const char* hosts[] = {"api.example.com", "cdn.example.com", "example.com", "events.segment.io",
                         "pay.example.org"};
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
    r << (n ? "," : "") << "{\"url\":\"https://" << host << "/v1/items/" << n << "?q=" << rng()
      << "\",\"method\":\"GET\",\"status_code\":" << status << ",\"start_time_s\":" << (n * 0.01)
      << ",\"duration_ms\":" << (rng() % 900)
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
  return out.str();
}

// The served run and jq's file. One function-local static owns both, so the
// file is removed while everything it names is still alive.
struct Fixture {
  Fixture() : artifacts(svc), run(harness::SampleRecordedRun()) {
    run.network = MakeCapture();
    input_bytes = run.network.size();
    std::ofstream(dir.Path("network_requests.json"), std::ios::binary) << run.network;
    artifacts.Add(run);
    run.network.clear();
    run.network.shrink_to_fit();
  }
  std::string file() const { return dir.Path("network_requests.json"); }

  harness::TempDir dir{"tamso-net-bench-"};
  harness::FakeService svc;
  harness::RunArtifactService artifacts;
  harness::RecordedRun run;
  size_t input_bytes = 0;
  std::optional<size_t> jq_kept;
};

Fixture& Data() {
  static Fixture f;
  return f;
}

struct ChildRun {
  int status = -1;
  std::string out;
  long peak_kb = 0;
};

// Runs argv with env (all of the environment when empty), collecting its
// standard output and its peak resident memory.
ChildRun Spawn(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& env) {
  ChildRun result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env)
    env_text.push_back(k + "=" + v);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (env.empty()) {
      execvp(args[0], args.data());
    } else {
      std::vector<char*> envp;
      for (auto& e : env_text)
        envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(args[0], args.data(), envp.data());
    }
    _exit(127);
  }
  close(fds[1]);
  char buf[1 << 16];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    result.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  rusage ru{};
  wait4(pid, &result.status, 0, &ru);
  result.peak_kb = ru.ru_maxrss;
  return result;
}

bool Succeeded(const ChildRun& r) {
  return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

const char kJqFilter[] =
    ".requests[] | select((.url | test(\"^[a-z]+://[^/]*\\\\.example\\\\.com([:/]|$)\")) and "
    "(.status_code >= 400 and .status_code < 500))";

size_t CountLines(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    n += c == '\n';
  return n;
}

// jq's kept count, from a run of its own when its benchmark did not run.
size_t JqKept(Fixture& f) {
  if (!f.jq_kept) {
    ChildRun r = Spawn({"jq", "-c", kJqFilter, f.file()}, {});
    if (Succeeded(r)) f.jq_kept = CountLines(r.out);
  }
  return f.jq_kept.value_or(0);
}

void BM_JqSelect(benchmark::State& state) {
  if (tamso::bench::SkipWithout(state, "jq")) return;
  Fixture& f = Data();
  long peak_kb = 0;
  for (auto _ : state) {
    ChildRun r = Spawn({"jq", "-c", kJqFilter, f.file()}, {});
    peak_kb = std::max(peak_kb, r.peak_kb);
    if (!Succeeded(r)) {
      state.SkipWithError("jq failed (is it installed?)");
      return;
    }
    f.jq_kept = CountLines(r.out);
  }
  state.counters["kept"] = static_cast<double>(*f.jq_kept);
  state.counters["input_MB"] = static_cast<double>(f.input_bytes) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024;
}
BENCHMARK(BM_JqSelect)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void RunNetworkCommand(benchmark::State& state, bool cached) {
  Fixture& f = Data();
  std::optional<harness::TempDir> home;
  home.emplace("tamso-net-home-");
  auto env_for = [&] {
    return harness::ChildEnvironment({.env = {{"TAMSO_API_KEY", "key"}}, .service = &f.svc},
                                     home->path(), "");
  };
  const std::vector<std::string> argv = {
      harness::TamsoBinary(), "run",      "network", f.run.task_id, "--host",
      "*.example.com",        "--status", "4xx",     "--json"};
  if (cached && !Succeeded(Spawn(argv, env_for()))) {
    state.SkipWithError("tamso run network failed");
    return;
  }
  ChildRun last;
  long peak_kb = 0;
  for (auto _ : state) {
    if (!cached) {
      state.PauseTiming();
      home.reset();
      home.emplace("tamso-net-home-");
      state.ResumeTiming();
    }
    last = Spawn(argv, env_for());
    peak_kb = std::max(peak_kb, last.peak_kb);
    if (!Succeeded(last)) {
      state.SkipWithError("tamso run network failed");
      return;
    }
  }
  auto doc = nlohmann::json::parse(last.out, nullptr, false);
  if (doc.is_discarded() || !doc.contains("matched")) {
    state.SkipWithError("tamso printed no JSON document");
    return;
  }
  const size_t kept = doc["matched"].get<size_t>();
  // Beside jq's count of the same filter, where jq is installed.
  if (kept != doc["requests"].size() || (bench::OnPath("jq") && kept != JqKept(f))) {
    state.SkipWithError(
        ("kept " + std::to_string(kept) + " requests, jq kept " + std::to_string(JqKept(f)))
            .c_str());
    return;
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["input_MB"] = static_cast<double>(f.input_bytes) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024;
}
BENCHMARK_CAPTURE(RunNetworkCommand, cold, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunNetworkCommand, cached, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
