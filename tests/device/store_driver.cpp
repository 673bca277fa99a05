// Registers N sessions named <prefix>-<i> in the store of a work directory,
// each followed by a device action and a short pause, as separate commands
// of several processes would (a process that never pauses could hold the
// store lock against the others' 20 ms retries for as long as it likes).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "device/session_manager.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WORKDIR PREFIX COUNT\n", argv[0]);
    return 2;
  }
  using namespace tamso;
  device::DeviceSessionManager m(nullptr, argv[1]);
  int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    device::DeviceSession s;
    s.Index = -1;
    s.SessionID = std::string(argv[2]) + "-" + std::to_string(i);
    s.WorkflowRunID = "run-" + s.SessionID;
    s.Platform = "android";
    s.StartedAt = base::Time::Now();
    s.LastActivity = s.StartedAt;
    auto index = m.registerStartedSession(s);
    if (!index.ok()) {
      std::fprintf(stderr, "%s\n", index.error().text().c_str());
      return 1;
    }
    if (auto acted = m.ResetIdleTimer(*index); !acted.ok()) {
      std::fprintf(stderr, "%s\n", acted.error().text().c_str());
      return 1;
    }
    // Longer than the store's lock retry, so the other driver's retry always
    // finds the lock free between two registrations, however busy the machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return 0;
}
