// Round trips through the pipes of an MCP server: `tamso mcp serve` itself
// (profile dev, a throw-away HOME and git worktree) with its "setup_status"
// tool, tools/list and ping, beside the peer program of the protocol layer's
// checks with its quick "echo" tool and ping. Each request is sent alone and
// timed until its answer line arrives; the counters give the median and the
// 90th percentile of one round trip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_size.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

// A scratch HOME and an empty git worktree for the program, removed at the end.
struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/tamso-mcp-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    root = tmpl;
    stdfs::create_directories(root / "home");
    stdfs::create_directories(root / "app");
    std::string git = "git init -q '" + (root / "app").string() + "'";
    if (std::system(git.c_str()) != 0) std::abort();
  }
  ~Scratch() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
  stdfs::path root;
};

// An MCP server on two pipes, initialized.
class Server {
 public:
  Server(std::vector<std::string> argv, const std::string& cwd, std::vector<std::string> env) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args, envp;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(),
                    env.empty() ? environ : envp.data()) != 0)
      std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    RoundTrip(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"mcp_roundtrip_bench","version":"1"}}})");
    Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  ~Server() {
    ::close(to_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }

  void Send(const std::string& line) {
    std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(to_, text.data() + done, text.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }
  // Sends one request and reads its one-line answer ("" when the server
  // closed its output).
  std::string RoundTrip(const std::string& line) {
    Send(line);
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string answer = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return answer;
      }
      char chunk[65536];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buf_;
};

void Report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p90_us"] = micros[micros.size() * 9 / 10];
}

template <class MakeLine>
void RoundTrips(benchmark::State& state, Server& server, MakeLine make_line) {
  std::vector<double> micros;
  int id = 1;
  for (auto _ : state) {
    std::string line = make_line(id++);
    auto start = std::chrono::steady_clock::now();
    std::string answer = server.RoundTrip(line);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (answer.find("\"result\"") == std::string::npos ||
        answer.find("\"isError\":true") != std::string::npos) {
      state.SkipWithError(("not a result: " + answer.substr(0, 400)).c_str());
      break;
    }
  }
  if (!micros.empty()) Report(state, micros);
}

std::string Request(int id, const std::string& method, const std::string& params = "") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + "\"" +
         (params.empty() ? "" : R"(,"params":)" + params) + "}";
}

// `tamso mcp serve --profile dev` (which needs no credentials) answering `method`.
void ProgramRoundTrips(benchmark::State& state, const std::string& method,
                       const std::string& params) {
  Scratch scratch;
  Server server(
      {TAMSO_PROGRAM, "mcp", "serve", "--profile", "dev"}, (scratch.root / "app").string(),
      {"HOME=" + (scratch.root / "home").string(),
       std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
       "TAMSO_NO_UPDATE_NOTIFIER=1", "TAMSO_TELEMETRY_DISABLED=1", "LANG=C.UTF-8"});
  // The first call of a tool warms what it reads once.
  if (server.RoundTrip(Request(-1, method, params)).find("\"result\"") == std::string::npos) {
    state.SkipWithError(("tamso mcp serve did not answer " + method).c_str());
    return;
  }
  RoundTrips(state, server, [&](int id) { return Request(id, method, params); });
}

const int kRoundTrips = tamso::bench::BenchSize(1000, 20);

void BM_ProgramSetupStatus(benchmark::State& state) {
  ProgramRoundTrips(state, "tools/call", R"({"name":"setup_status","arguments":{}})");
}
BENCHMARK(BM_ProgramSetupStatus)
    ->Iterations(kRoundTrips)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_ProgramToolsList(benchmark::State& state) {
  ProgramRoundTrips(state, "tools/list", "{}");
}
BENCHMARK(BM_ProgramToolsList)
    ->Iterations(kRoundTrips)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_ProgramPing(benchmark::State& state) {
  ProgramRoundTrips(state, "ping", "");
}
BENCHMARK(BM_ProgramPing)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The protocol layer alone: its peer program's "echo" tool and ping.
void BM_PeerToolsCall(benchmark::State& state) {
  Server peer({TAMSO_MCP_PEER}, "", {});
  RoundTrips(state, peer, [](int id) {
    return Request(id, "tools/call", R"({"name":"echo","arguments":{"text":"hello"}})");
  });
}
BENCHMARK(BM_PeerToolsCall)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PeerPing(benchmark::State& state) {
  Server peer({TAMSO_MCP_PEER}, "", {});
  RoundTrips(state, peer, [](int id) { return Request(id, "ping"); });
}
BENCHMARK(BM_PeerPing)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
