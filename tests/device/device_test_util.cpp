/*
 * Builds, writes and reads the JSON session store directly, so tests can set up or inspect the
 * file without the manager's own code.
 */
#include "device/device_test_util.h"

#include <nlohmann/json.hpp>

namespace tamso::device::testing {

// Only the index and ids vary; the remaining fields are fixed, so records differ just where a test
// needs them to.
nlohmann::json StoredSession(int64_t index, std::string session_id, std::string run_id) {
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

void WriteStore(const harness::TempDir& dir, const nlohmann::json& store) {
  dir.Write(".tamso/device-sessions.json", store.dump(2), 0600);
}

// Parsing throws on malformed JSON, so a damaged store fails the test.
nlohmann::json ReadStore(const harness::TempDir& dir) {
  return nlohmann::json::parse(dir.Read(".tamso/device-sessions.json"));
}

}  // namespace tamso::device::testing
