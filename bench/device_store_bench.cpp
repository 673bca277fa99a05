// One cycle of the device-session store with 100 sessions (lock, read,
// merge, write, rename), beside a plain `cp` of the same file.
//   build/bench/bench/device_store_bench --benchmark_repetitions=10
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "device/session_manager.h"
#include "platform/fs/fs.h"

namespace {

using tamso::device::DeviceSession;
using tamso::device::DeviceSessionManager;

struct Store {
  Store() {
    char tmpl[] = "/tmp/tamso-store-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    DeviceSessionManager seed(nullptr, dir);
    for (int i = 0; i < 100; ++i) {
      DeviceSession s;
      s.Index = -1;
      s.SessionID = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
      s.WorkflowRunID = "11111111-0000-4000-8000-" + std::to_string(100000000000 + i);
      s.TraceID = "trace-" + std::to_string(i);
      s.WorkerBaseURL = "https://worker-" + std::to_string(i) + ".example";
      s.ViewerURL = "https://app.example/sessions/" + s.SessionID;
      s.Platform = i % 2 ? "ios" : "android";
      s.ScreenWidth = 1080;
      s.ScreenHeight = 1920;
      s.StartedAt = tamso::base::Time::Now();
      s.LastActivity = s.StartedAt;
      (void)seed.registerStartedSession(s);
    }
  }
  ~Store() { (void)tamso::platform::fs::RemoveAll(dir); }
  std::string file() const { return dir + "/.tamso/device-sessions.json"; }
  std::string dir;
};

void BM_StoreCycle100(benchmark::State& state) {
  Store store;
  DeviceSessionManager m(nullptr, store.dir);
  (void)m.LoadPersistedSession();
  for (auto _ : state) {
    if (!m.ResetIdleTimer(50).ok()) state.SkipWithError("store cycle failed");
  }
}
BENCHMARK(BM_StoreCycle100)->Unit(benchmark::kMicrosecond);

void BM_PlainCp100(benchmark::State& state) {
  Store store;
  std::string cmd = "cp " + store.file() + " " + store.dir + "/copy.json";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
  }
}
BENCHMARK(BM_PlainCp100)->Unit(benchmark::kMicrosecond);

}  // namespace
