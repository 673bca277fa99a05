// Round trips through the pipes of an MCP server on the protocol layer (the
// peer program of the MCP checks): 1,000 tools/call of its quick "echo" tool
// beside 1,000 pings to the same process, each timed alone; the counters
// give the median and the 90th percentile of one round trip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The peer on two pipes, initialized.
class Peer {
 public:
  Peer() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(TAMSO_MCP_PEER), nullptr};
    if (posix_spawn(&pid_, TAMSO_MCP_PEER, &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    RoundTrip(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  ~Peer() {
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
  // Sends one request and reads its one-line answer.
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
      if (n <= 0) std::abort();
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
void RoundTrips(benchmark::State& state, MakeLine make_line) {
  Peer peer;
  std::vector<double> micros;
  int id = 1;
  for (auto _ : state) {
    std::string line = make_line(id++);
    auto start = std::chrono::steady_clock::now();
    std::string answer = peer.RoundTrip(line);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (answer.find("\"result\"") == std::string::npos) {
      state.SkipWithError(("not a result: " + answer).c_str());
      break;
    }
  }
  if (!micros.empty()) Report(state, micros);
}

void BM_McpToolsCall(benchmark::State& state) {
  RoundTrips(state, [](int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hello"}}})";
  });
}
BENCHMARK(BM_McpToolsCall)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_McpPing(benchmark::State& state) {
  RoundTrips(state, [](int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
  });
}
BENCHMARK(BM_McpPing)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
