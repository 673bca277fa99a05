// Registers N sessions named <prefix>-<i> in the store of a work directory,
// each followed by a device action, as one process among several would.
#include <cstdio>
#include <cstdlib>
#include <string>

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
  }
  return 0;
}
