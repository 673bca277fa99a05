// Shared pieces of the device-session tests: the manager's families over a
// client, sessions with given ids and a store file written or read as JSON.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "api/client.h"
#include "base/json/forward.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "support/temp_dirs.h"

namespace tamso::device::testing {

// Every family of the manager served by the client (which must outlive it).
inline std::shared_ptr<const SessionServices> ServicesOf(const api::Client& client) {
  return std::make_shared<const SessionServices>(
      SessionServices{.account = client, .apps = client, .devices = client, .variables = client});
}

inline DeviceSession MakeSession(std::string session_id, std::string run_id,
                                 std::chrono::seconds idle = std::chrono::seconds(900)) {
  DeviceSession s;
  s.Index = -1;
  s.SessionID = std::move(session_id);
  s.WorkflowRunID = std::move(run_id);
  s.WorkerBaseURL = "https://worker.example";
  s.Platform = "ios";
  s.StartedAt = base::Time::FromUnix(1767225600);
  s.LastActivity = s.StartedAt;
  s.IdleTimeout = idle;
  return s;
}

// A session record as the store file holds it.
nlohmann::json StoredSession(int64_t index, std::string session_id, std::string run_id);

// Writes (mode 0600) or reads the store file of the project at dir.
void WriteStore(const harness::TempDir& dir, const nlohmann::json& store);
nlohmann::json ReadStore(const harness::TempDir& dir);

inline int FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

}  // namespace tamso::device::testing
