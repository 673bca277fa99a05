// The remote-build dev loop: the first remote build runs while the device
// session is provisioned, an existing build may be seeded meanwhile, and
// every rebuild request afterwards triggers, waits for and installs a new
// remote build. What the loop takes of the outside world (the session, the
// operations on one remote build, the key reader) comes through
// RemoteLoopSteps; the loop owns the context's files and status record, the
// cockpit, the request handling and the clean-ups.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "device/session.h"
#include "devloop/loop_steps.h"

namespace tamso::api {
struct BuildVersionDetail;
}
namespace tamso::config {
struct BuildCache;
}

namespace tamso::devloop {

class devLoopScaffold;

// --- One remote build ---

// A triggered build job; every duration of the build is measured from started.
struct remoteDevBuildJob {
  std::string jobID;
  std::chrono::steady_clock::time_point started{};
};

struct remoteDevBuildResult {
  std::string jobID;
  std::string versionID;
  std::string version;
  std::chrono::nanoseconds duration{0};
};

struct remoteDevBuildProgress {
  std::string State;
  std::string Phase;
  std::string Message;
};

// May be empty.
using remoteDevBuildProgressSink = std::function<void(const remoteDevBuildProgress&)>;
void publishRemoteDevBuildProgress(const remoteDevBuildProgressSink& sink, std::string_view state,
                                   std::string_view phase, std::string_view message);

// On failure the result still carries the job id and the duration.
struct remoteDevBuildWait {
  remoteDevBuildResult result;
  base::Status err;
};

// The installed bundle id (the given one when the worker reports none) and
// the time spent; failures carry the time spent too.
struct remoteDevInstallOutcome {
  std::string bundleID;
  std::chrono::nanoseconds duration{0};
  base::Status err;
};

// An empty bundle id without an error: there was nothing to seed.
struct remoteDevSeedOutcome {
  std::string bundleID;
  std::string version;
};

// The record written before anything else reaches the status file (of c:
// the session, the viewer's address and the platform).
void writeDevStatusRemoteBuildRunning(const StatusFileSources& sources,
                                      const privateRuntimePath& statusPath,
                                      const devStatusContext& c, std::string_view jobID,
                                      const std::vector<config::BuildCache>& caches,
                                      std::string_view seededVersion, bool seedInstalled);

// --- The loop ---

struct RemoteLoopSession {
  device::DeviceSession session;
  bool owned = false;  // the loop stops it at the end
  std::string viewerURL;
};

// The steps the loop takes of the outside world.
class RemoteLoopSteps : public LoopSessionSteps {
 public:
  // The device session: the context's saved one when it can be reused, else
  // a new one started under loop.ctx(), its idle stop switched off; the stop
  // of an owned session is left with loop. startFirstBuild is called once the
  // reuse is settled and before a new session is asked for. None when a
  // requested stop ended the start.
  virtual base::Result<std::optional<RemoteLoopSession>> startSession(
      devLoopScaffold& loop, const std::function<void()>& startFirstBuild) = 0;
  // Packages and triggers one remote build.
  virtual base::Result<remoteDevBuildJob> triggerBuild(
      const base::Context& ctx, const remoteDevBuildProgressSink& progress) = 0;
  // Waits for the job to end.
  virtual remoteDevBuildWait waitBuild(const base::Context& ctx, const remoteDevBuildJob& job,
                                       const remoteDevBuildProgressSink& progress) = 0;
  // Installs an existing build while the first remote build runs.
  virtual base::Result<remoteDevSeedOutcome> seed(const base::Context& ctx,
                                                  const device::DeviceSession& session) = 0;
  // Installs and launches the first remote build, updating bundleID and the
  // status file.
  virtual base::Status installFirstBuild(const base::Context& ctx,
                                         const device::DeviceSession& session,
                                         const remoteDevBuildResult& build, std::string& bundleID,
                                         const privateRuntimePath& statusPath,
                                         std::string_view viewerURL,
                                         const remoteDevBuildProgressSink& progress) = 0;
  // The download of a build version.
  virtual base::Result<api::BuildVersionDetail> buildDetail(const base::Context& ctx,
                                                            std::string_view versionID) = 0;
  virtual remoteDevInstallOutcome install(const base::Context& ctx,
                                          const device::DeviceSession& session,
                                          const api::BuildVersionDetail& detail,
                                          std::string_view bundleID) = 0;
  // Launches the installed app; a failure is only a warning.
  virtual void launch(const base::Context& ctx, const device::DeviceSession& session,
                      std::string_view bundleID) = 0;
};

struct RemoteLoopOptions : LoopOptions {
  const std::vector<config::BuildCache>* caches = nullptr;  // the recipe's
  bool seed = false;                                        // --seed-latest or --build-version-id
};

// The loop until it ends: no error when it ends by `q`, a stop request or
// the end of the session; the clean-ups have run when it returns.
base::Status runRemoteLoop(const base::Context& parent, const RemoteLoopOptions& options,
                           RemoteLoopSteps& steps);

}  // namespace tamso::devloop
