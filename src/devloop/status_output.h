// The answer of `dev status` for one context: whether its loop runs and, when
// it does, what its record and status file say, as one JSON document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/declare.h"
#include "base/json/forward.h"
#include "devloop/build_status.h"
#include "devloop/command_runner.h"

namespace tamso::devloop {

struct DevContext;
struct devStatus;

// The 27-key answer for a live loop, its keys in ascending byte order.
struct DevStatusOutput {
  base::json::RawJSON auth_bypass;  // as the runtime wrote it, re-encoded; null without one
  std::optional<BuildStatus> build;
  std::string build_definition_hash;
  std::string build_mode;
  std::string context;
  std::string deep_link_url;
  bool delta_cache_warm = false;
  bool installed_seed = false;
  std::optional<RebuildStatusSnapshot> last_rebuild;
  int64_t last_rebuild_duration_ms = 0;
  std::string last_rebuild_error;
  std::string last_rebuild_status;
  int64_t pid = 0;
  std::string platform;
  std::string profile;
  int64_t rebuild_count = 0;
  std::string relay_id;
  std::string remote_build_version_id;
  std::string remote_job_id;
  bool running = true;
  std::string seeded_version;
  std::string session_id;
  bool session_owned = true;
  std::string state;
  std::string transport;
  std::string tunnel_url;
  std::string viewer_url;
};
TAMSO_JSON_RECORD_DECLARE(DevStatusOutput);

// The answer for a context whose loop does not run: {"running": false}.
struct DevNotRunningOutput {
  bool running = false;
};
TAMSO_JSON_RECORD_DECLARE(DevNotRunningOutput);

DevStatusOutput buildDevStatusOutput(std::string_view contextName, int64_t pid,
                                     const DevContext* record, const devStatus* status);
// The answer above, or nothing while the context's loop does not run.
std::optional<DevStatusOutput> collectDevStatusOutput(const std::string& root,
                                                      std::string_view contextName);
bool devStatusOutputReady(const std::optional<DevStatusOutput>& out);

}  // namespace tamso::devloop
