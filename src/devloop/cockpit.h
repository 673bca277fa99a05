// The cockpit of a dev loop: a small HTTP server on the loopback interface
// with a page that frames the hosted viewer, a JSON snapshot of the loop, a
// redirect to the viewer, and rebuild and stop routes guarded by a token that
// only the server knows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"
#include "devloop/command_runner.h"

namespace tamso::progress {
class Sink;
}

namespace tamso::devloop {

struct devCockpitOptions {
  std::string Host = "127.0.0.1";
  int Port = 3232;
  int PortSearchSpan = 20;
  std::string CWD;
  std::string ContextName;
  std::string ViewerURL;
  bool BuildEnabled = false;
  std::function<base::Status()> TriggerRebuild;
  std::function<void()> Stop;
  // Where the server's failure line goes; it must outlive the server.
  progress::Sink* Out = nullptr;
};

// The commands an agent runs against the loop.
struct devCockpitCommands {
  std::string rebuild;
  std::string rebuildJSON;
  std::string status;
  std::string stop;
  std::string use;
};
TAMSO_JSON_RECORD_DECLARE(devCockpitCommands);

// The body of /api. Most texts and numbers are left out when empty.
struct devCockpitSnapshot {
  bool running = true;
  int64_t pid = 0;
  std::string context;
  std::string profile;
  std::string platform;
  std::string platform_key;
  std::string provider;
  std::string session_id;
  int64_t session_index = 0;
  bool session_owned = true;
  std::string viewer_url;
  std::string cockpit_url;
  std::string tunnel_url;
  std::string deep_link_url;
  std::string transport;
  std::string relay_id;
  int64_t local_port = 0;
  std::string state;
  std::string build_mode;
  bool delta_cache_warm = false;
  int64_t rebuild_count = 0;
  bool rebuild_available = false;
  bool build_enabled = false;
  std::string next_action;
  std::string failure_summary;
  std::string agent_context;
  std::optional<RebuildStatusSnapshot> last_rebuild;
  std::string last_rebuild_status;
  std::string last_rebuild_error;
  int64_t last_rebuild_duration_ms = 0;
  std::string remote_job_id;
  std::string remote_build_version_id;
  // The last rebuild's log lines.
  std::vector<RebuildLogEntry> rebuild_logs;
  devCockpitCommands commands;
  std::string updated_at;  // RFC 3339 with nanoseconds
};
TAMSO_JSON_RECORD_DECLARE(devCockpitSnapshot);

// The answer of the rebuild and stop routes.
struct devCockpitReply {
  bool ok = false;
  std::string message;
};
TAMSO_JSON_RECORD_DECLARE(devCockpitReply);

class devCockpitServer {
 public:
  ~devCockpitServer();
  devCockpitServer(const devCockpitServer&) = delete;
  devCockpitServer& operator=(const devCockpitServer&) = delete;

  const std::string& URL() const { return url_; }
  int Port() const { return port_; }
  // Stops accepting and lets requests in flight finish, within the budget.
  void Close(std::chrono::milliseconds budget = std::chrono::seconds(2));

  // The body of /api, assembled from the context's files.
  devCockpitSnapshot snapshot() const;
  // The viewer address: the loop's, else the context record's.
  std::string viewerURL() const;

  const devCockpitOptions& options() const { return options_; }

  struct impl;
  // The control token: kept in memory only, never written or sent.
  const std::string& controlToken() const;

 private:
  devCockpitServer() = default;
  friend base::Result<std::unique_ptr<devCockpitServer>> startDevCockpitServer(
      const base::Context& ctx, devCockpitOptions options);
  friend void registerRoutes(devCockpitServer& s);

  std::string url_;
  int port_ = 0;
  devCockpitOptions options_;
  std::unique_ptr<impl> impl_;
};

base::Result<std::unique_ptr<devCockpitServer>> startDevCockpitServer(const base::Context& ctx,
                                                                      devCockpitOptions options);
// Attaches the five routes (and the catch-all 404) to the server's router.
void registerRoutes(devCockpitServer& s);
// The loop's cockpit: 127.0.0.1 from port 3232 on; rebuilds go on the queue.
base::Result<std::unique_ptr<devCockpitServer>> startDevCockpitForContext(
    const base::Context& ctx, const std::string& root, std::string_view contextName,
    std::string_view viewerURL, bool buildEnabled, base::Chan<bool>* rebuildQueue,
    std::function<void()> stop, progress::Sink& out);

const base::Error& errDevCockpitRebuildQueued();
// One rebuild signal on the queue without waiting.
base::Status queueDevCockpitRebuild(base::Chan<bool>* queue);
base::Result<std::string> newDevCockpitToken();

// Parts of the snapshot, from the snapshot as filled so far.
std::string devCockpitFirstBuildError(const RebuildStatusSnapshot& lastRebuild);
std::string devCockpitFailureSummary(const devCockpitSnapshot& snapshot);
std::string devCockpitNextAction(const devCockpitSnapshot& snapshot);
std::string devCockpitAgentContext(const devCockpitSnapshot& snapshot);

}  // namespace tamso::devloop
