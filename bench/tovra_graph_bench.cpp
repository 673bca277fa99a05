// The `tovra` graph documents in JSON over a large app graph against jq
// reading the same answer.
//
// The stand-in service on 127.0.0.1 serves a generated graph of 10,000
// screens and 40,000 transitions (about 24 MB); jq reads the same answer
// from a temporary file and prints it (`jq .`). Ours is the real program:
//   tamso tovra graph --app <id> --json --limit 20000
//   tamso tovra brief --app <id> --json
//   tamso tovra search "checkout screen 12" --app <id> --json
//   tamso tovra area Checkout --app <id> --json
// each of which fetches, resolves the app, builds its document (for the
// graph every screen, the edges sorted, the starting anchors) and prints it.
// Counters: the answer's and the printout's size and the peak resident
// memory of the child (tamso or jq).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_size.h"
#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_tovra.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace {

using namespace tamso;

const size_t kScreens = tamso::bench::BenchSize<size_t>(10000, 50);
const size_t kEdges = tamso::bench::BenchSize<size_t>(40000, 200);
constexpr char kKey[] = "bench-key";

// The served graph and jq's copy of the same answer.
struct Fixture {
  harness::FakeService svc;
  harness::FakeBuilds builds{svc};
  harness::FakeTovra tovra{svc, kKey};
  harness::TempDir dir{"tamso-tovra-bench-"};
  std::string app_id;
  size_t answer_bytes = 0;

  Fixture() {
    app_id = builds.AddApp("Bench App", "iOS");
    nlohmann::json graph = harness::GeneratedTovraGraph(app_id, kScreens, kEdges);
    const std::string text = graph.dump();
    answer_bytes = text.size();
    std::ofstream(file(), std::ios::binary) << text;
    tovra.SetGraph(app_id, std::move(graph));
  }
  std::string file() const { return dir.path() + "/answer.json"; }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

struct ChildRun {
  int status = -1;
  size_t out_bytes = 0;
  std::string out;
  long peak_kb = 0;
};

// Runs argv (env as given, the whole environment when empty), reading its
// standard output and its peak resident memory. The peak is what GNU time
// reads of its own child: a child of this process would start from a copy
// of it (the served graph), which the kernel counts in the child's peak.
ChildRun Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               bool keep_output) {
  ChildRun result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env)
    env_text.push_back(k + "=" + v);
  const std::string peak_file = Data().dir.path() + "/peak_kb";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", peak_file};
  timed.insert(timed.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const auto& a : timed)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = -1;
  const int spawned = env.empty()
                          ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                          : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  close(fds[1]);
  char buf[1 << 16];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) {
    result.out_bytes += static_cast<size_t>(n);
    if (keep_output) result.out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  waitpid(pid, &result.status, 0);
  std::ifstream(peak_file) >> result.peak_kb;
  return result;
}

bool Succeeded(const ChildRun& r) {
  return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

void BM_JqPrint(benchmark::State& state) {
  if (tamso::bench::SkipWithout(state, "jq") || tamso::bench::SkipWithout(state, "time")) return;
  Fixture& f = Data();
  long peak_kb = 0;
  size_t out_bytes = 0;
  for (auto _ : state) {
    ChildRun r = Spawn({"jq", ".", f.file()}, {}, false);
    if (!Succeeded(r)) {
      state.SkipWithError("jq failed (is it installed?)");
      return;
    }
    peak_kb = std::max(peak_kb, r.peak_kb);
    out_bytes = r.out_bytes;
  }
  state.counters["answer_MB"] = static_cast<double>(f.answer_bytes) / 1e6;
  state.counters["output_MB"] = static_cast<double>(out_bytes) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024;
}
BENCHMARK(BM_JqPrint)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One tovra command in JSON; the printed document must carry the contract
// (and, for the graph, every screen).
void RunTovra(benchmark::State& state, std::vector<std::string> command, const char* contract) {
  if (tamso::bench::SkipWithout(state, "time")) return;
  Fixture& f = Data();
  harness::TempDir home("tamso-tovra-bench-home-");
  const auto env = harness::ChildEnvironment({.env = {{"TAMSO_API_KEY", kKey}}, .service = &f.svc},
                                             home.path(), "");
  std::vector<std::string> argv = {harness::TamsoBinary(), "tovra"};
  argv.insert(argv.end(), command.begin(), command.end());
  argv.insert(argv.end(), {"--app", f.app_id, "--json"});
  ChildRun last;
  long peak_kb = 0;
  for (auto _ : state) {
    last = Spawn(argv, env, true);
    peak_kb = std::max(peak_kb, last.peak_kb);
    if (!Succeeded(last)) {
      state.SkipWithError("tamso tovra failed");
      return;
    }
  }
  auto doc = nlohmann::json::parse(last.out, nullptr, false);
  if (doc.is_discarded() || doc.value("contract", "") != contract ||
      (command[0] == "graph" && doc["nodes"].size() != kScreens)) {
    state.SkipWithError("tamso printed no whole document");
    return;
  }
  state.counters["answer_MB"] = static_cast<double>(f.answer_bytes) / 1e6;
  state.counters["output_MB"] = static_cast<double>(last.out_bytes) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024;
}

void BM_TovraGraph(benchmark::State& state) {
  RunTovra(state, {"graph", "--limit", "20000"}, "tovra_graph.v1");
}
BENCHMARK(BM_TovraGraph)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_TovraBrief(benchmark::State& state) {
  RunTovra(state, {"brief"}, "tovra_brief.v2");
}
BENCHMARK(BM_TovraBrief)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_TovraSearch(benchmark::State& state) {
  RunTovra(state, {"search", "checkout screen 12"}, "tovra_search.v1");
}
BENCHMARK(BM_TovraSearch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_TovraArea(benchmark::State& state) {
  RunTovra(state, {"area", "Checkout"}, "tovra_area.v2");
}
BENCHMARK(BM_TovraArea)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
