// Shared pieces of the device-session tests: sessions with given ids and a
// store file written or read as JSON.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "device/session.h"
#include "support/temp_dirs.h"

namespace tamso::device::testing {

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

inline nlohmann::json StoredSession(int64_t index, std::string session_id, std::string run_id) {
  return {{"index", index},
          {"session_id", std::move(session_id)},
          {"workflow_run_id", std::move(run_id)},
          {"worker_base_url", "https://w"},
          {"viewer_url", ""},
          {"platform", "android"},
          {"started_at", "2026-01-01T00:00:00Z"},
          {"last_activity", "2026-01-01T00:00:00Z"},
          {"idle_timeout", 900000000000}};
}

inline void WriteStore(const harness::TempDir& dir, const nlohmann::json& store) {
  dir.Write(".tamso/device-sessions.json", store.dump(2), 0600);
}

inline nlohmann::json ReadStore(const harness::TempDir& dir) {
  return nlohmann::json::parse(dir.Read(".tamso/device-sessions.json"));
}

inline int FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

}  // namespace tamso::device::testing
