// One cycle of the device-session store with 100 sessions (lock, read,
// merge, write, rename), beside the same file's bare read, write and rename in
// this process: read it, write the bytes to a temporary file in the same
// folder, rename that over it; /sync also syncs the folder, as the store does.
//   build/bench/bench/device_store_bench --benchmark_repetitions=10
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "device/session_manager.h"
#include "platform/fs/fs.h"

namespace {

using tamso::device::DeviceSession;
using tamso::device::DeviceSessionManager;

// A fresh folder holding a store of 100 sessions, removed again with the object. Each benchmark
// call makes its own, before its timed loop.
struct Store {
  Store() {
    char tmpl[] = "/tmp/tamso-store-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    DeviceSessionManager seed(nullptr, dir);
    for (int i = 0; i < 100; ++i) {
      DeviceSession s;
      s.Index = -1;
      // Adding i to a twelve-digit number keeps the last group at a fixed width without padding: i
      // = 7 gives 100000000007.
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
  // A second manager on the same folder; the seeding one is gone by now, so the sessions have to
  // come from the file.
  DeviceSessionManager m(nullptr, store.dir);
  (void)m.LoadPersistedSession();
  for (auto _ : state) {
    if (!m.ResetIdleTimer(50).ok()) state.SkipWithError("store cycle failed");
  }
}
BENCHMARK(BM_StoreCycle100)->Unit(benchmark::kMicrosecond);

// The bytes of path, or nullopt.
std::optional<std::string> ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // n keeps the outcome of the last read: 0 at the end of the file, negative on an error, in which
  // case the partial bytes are dropped.
  if (n < 0) return std::nullopt;
  return out;
}

// Continues after short writes. On failure part of the data may already be in the file, which the
// caller then unlinks.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadWriteRename(const std::string& path, const std::string& tmp, bool sync_dir) {
  auto data = ReadAll(path);
  if (!data) return false;
  // O_EXCL refuses a leftover temporary file. Once it is created, it is either renamed away or
  // unlinked, so the next iteration can use the same name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, *data);
  // close comes first in the expression so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (!sync_dir) return true;
  // Syncing the folder concerns the rename, not the file's bytes. The folder is the path up to its
  // last slash, so path must contain one.
  int dir = ::open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  ok = ::fsync(dir) == 0;
  ::close(dir);
  return ok;
}

void BM_ReadWriteRename100(benchmark::State& state, bool sync_dir) {
  Store store;
  const std::string path = store.file();
  // The temporary name lies beside the target because rename cannot cross file systems. The same
  // bytes are written back, so every iteration does equal work.
  const std::string tmp = path + ".bench-tmp";
  for (auto _ : state) {
    if (!ReadWriteRename(path, tmp, sync_dir)) state.SkipWithError("read, write or rename failed");
  }
}
BENCHMARK_CAPTURE(BM_ReadWriteRename100, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadWriteRename100, sync, true)->Unit(benchmark::kMicrosecond);

}  // namespace
