// The cockpit of a dev loop: a small HTTP server on the loopback interface
// with a page that frames the hosted viewer, a JSON snapshot of the loop, a
// redirect to the viewer, and rebuild and stop routes guarded by a token that
// only the server knows.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"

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
  base::json::OrderedValue snapshot() const;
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
std::string devCockpitFirstBuildError(const base::json::OrderedValue& lastRebuild);
std::string devCockpitFailureSummary(const base::json::OrderedValue& snapshot);
std::string devCockpitNextAction(const base::json::OrderedValue& snapshot);
std::string devCockpitAgentContext(const base::json::OrderedValue& snapshot);

}  // namespace tamso::devloop
