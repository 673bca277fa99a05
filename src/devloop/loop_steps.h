// What every dev loop is told of its project and context, and the steps of
// the outside world that the loops share: the key reader and the session's
// liveness, and for the loops that build locally, the build-and-push pass and
// the background upload after a delta.
#pragma once

#include <functional>
#include <string>

#include "base/clock.h"
#include "base/context.h"
#include "device/worker_request.h"
#include "devloop/loop_controls.h"
#include "devloop/status_file.h"
#include "privatefs/runtime_files.h"

namespace tamso::build {
struct AppManifest;
}
namespace tamso::device {
struct DeviceSession;
}

namespace tamso::progress {
class Sink;
}

namespace tamso::devloop {

struct LoopOptions {
  std::string version;  // the program's, reported when the loop starts
  std::string root;     // the project's
  std::string contextName;
  std::string platformKey;
  std::string profile;
  std::string framework;  // the recipe's, as written
  std::string buildDefinitionHash;
  StatusFileSources statusSources;
  base::Clock* clock = nullptr;  // the real clock when none
  base::Duration livenessInterval = defaultDevSessionPollInterval;
  // What the loop reports (its start, steps, lines, the wait for the
  // developer at its page, the keys it reads); it must outlive the loop.
  // Shown nowhere when null.
  progress::Sink* out = nullptr;
};

// Where the loop's lines go.
progress::Sink& loopOut(const LoopOptions& options);

// The clock of the loop's waits.
inline base::Clock& loopClock(const LoopOptions& options) {
  return options.clock ? *options.clock : base::RealClock();
}

class LoopSessionSteps {
 public:
  virtual ~LoopSessionSteps() = default;
  // The key reader; Ctrl+C calls interrupt instead of being queued.
  virtual devKeyInput readKeys(const base::Context& ctx, std::function<void()> interrupt) = 0;
  // One liveness check of the session.
  virtual device::SessionAliveness checkSessionAlive(const base::Context& ctx,
                                                     const device::DeviceSession& session) = 0;
};

// One build-and-push pass as a loop hands it to its steps.
struct RebuildPass {
  base::Context ctx;  // the loop's
  base::CancelFunc cancelParent;
  std::string bundleID;
  const device::DeviceSession* session = nullptr;
  const build::AppManifest* cachedManifest = nullptr;  // none before the first pass
  privateRuntimePath manifestPath;
  privateRuntimePath statusPath;
  std::string packagerHost;  // bare React Native on iOS only
  std::string packagerScheme;
};

class RebuildPassSteps {
 public:
  virtual ~RebuildPassSteps() = default;
  // One build-and-push pass.
  virtual devRebuildResult buildAndPush(const RebuildPass& pass) = 0;
  // The full build uploaded after a delta install, until ctx ends.
  virtual void uploadInBackground(const base::Context& ctx,
                                  const privateRuntimePath& statusPath) = 0;
};

}  // namespace tamso::devloop
