// What every dev loop sets up around its work, each step with its clean-up:
// the loop's context and two-stage stopper fed by the stop signals, the
// rebuild signal, the context's process file and record, the cockpit and
// the key reader. The clean-ups run last-in first-out when the scaffold
// ends, so a loop returns from anywhere and leaves nothing behind.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "devloop/dev_context.h"
#include "devloop/loop_controls.h"
#include "platform/fs/fs.h"

namespace tamso::base {
class ClockTimer;
}  // namespace tamso::base

namespace tamso::build {
struct AppManifest;
}

namespace tamso::progress {
class Sink;
}

namespace tamso::devloop {

class devCockpitServer;
struct RebuildPass;

class devLoopScaffold {
 public:
  // out takes every line the scaffold shows and must outlive it.
  devLoopScaffold(const base::Context& parent, std::string root, std::string contextName,
                  progress::Sink& out);
  ~devLoopScaffold();
  devLoopScaffold(const devLoopScaffold&) = delete;
  devLoopScaffold& operator=(const devLoopScaffold&) = delete;

  // A clean-up of the loop's own.
  void defer(std::function<void()> step) { cleanups_.push(std::move(step)); }
  // Runs the clean-ups now.
  void close() { cleanups_.run(); }

  const std::string& root() const { return root_; }
  const std::string& contextName() const { return contextName_; }
  progress::Sink& out() const { return out_; }
  const base::Context& ctx() const { return ctx_; }
  // Replaces the loop's context by one derived from it (a trace hand-off).
  void setCtx(base::Context ctx) { ctx_ = std::move(ctx); }
  const base::CancelFunc& cancel() const { return cancel_; }
  devLoopStopper& stopper() { return stopper_; }
  void requestStop() { stopper_.RequestStop(); }
  bool stopRequested() const { return interrupted_.load() > 0; }

  // The cancellation of the loop, then the interrupt, termination and
  // hang-up signals answered by the stopper, and the broken pipe of a lost
  // output as one stop request.
  void takeStopSignals();
  // The signal of `dev rebuild`, queued on rebuildSignals() from the moment
  // dev.pid names this process.
  base::Chan<int>& rebuildSignals() { return rebuildSignals_; }
  // A rebuild request of another process (the rebuild signal, the cockpit)
  // that came too soon after a rebuild's start, queued again on
  // rebuildSignals() after wait on clock, so that whoever waits for it gets
  // its rebuild. Requests deferred meanwhile are the same request.
  void deferRebuildRequest(base::Clock& clock, base::Duration wait);
  base::Chan<bool>& cockpitQueue() { return cockpitQueue_; }

  // The context's saved session when the device side can reuse it; a loop
  // that reuses one checks its launch settings (acceptReusedDevSession).
  std::optional<SessionReuseResult> reusableSession(device::DeviceSessionManager& mgr,
                                                    std::string_view platform) const;
  // Stops the session at the end; a session already gone is no warning.
  void stopSessionAtEnd(device::DeviceSessionManager& mgr, int64_t index);

  // Claims dev.pid in the context's folder (created) for this loop before it
  // starts anything: a second loop of the context fails here (DevLoopRunning)
  // and says how to reach the one that runs. The rebuild signal is taken
  // first: `dev rebuild` signals the process dev.pid names, and the signal's
  // default action would end it. A loop that ends before writePIDFile
  // removes its claim.
  base::Status claimPIDFile(int64_t startedAtNano);
  // The stamp dev.pid was claimed with; 0 before the claim.
  int64_t pidStamp() const { return pidStamp_; }
  // dev.pid claimed (when it is not yet), removed at the end before what
  // was deferred until now ends.
  base::Status writePIDFile(int64_t startedAtNano);
  // The record as running, the current context, and the record as stopped
  // at the end (without the session it owned).
  base::Status saveRunningRecord(const DevContext& record);
  // The cockpit; its address, or "" with a warning when it did not start.
  std::string startCockpit(const base::Context& ctx, std::string_view viewerURL, bool buildEnabled);
  // The key reader on standard input, leaving raw mode at the end.
  devKeyInput& readKeys();
  // The same with the keys of a reader the loop made itself.
  devKeyInput& useKeys(devKeyInput keys);
  devKeyInput& keys() { return keys_; }

  // A pass under the loop's context for the session, with the context's
  // manifest and status files.
  RebuildPass rebuildPass(const device::DeviceSession& session, std::string bundleID,
                          const build::AppManifest* cachedManifest) const;

  // A token every interval on clock until the scaffold ends.
  base::Chan<int>& startLivenessTicker(base::Clock& clock, base::Duration interval);

  // One liveness check; when the session has ended, reports the loop's stop
  // and cancels it (false).
  bool checkSessionAlive(device::DeviceSessionManager& mgr, const device::DeviceSession& session);
  bool checkSessionAlive(const devSessionAliveCheck& check);

 private:
  void takeRebuildSignal();

  const std::string root_;
  const std::string contextName_;
  progress::Sink& out_;
  base::Context ctx_;
  base::CancelFunc cancel_;
  std::atomic<int32_t> interrupted_{0};
  devLoopStopper stopper_;
  base::Chan<int> signals_{2};
  std::function<void()> stopSignalHandler_;
  base::Chan<int> rebuildSignals_{1};
  bool rebuildSignalTaken_ = false;
  std::unique_ptr<base::ClockTimer> deferredRebuild_;  // on the clock of the first deferral
  std::atomic<bool> rebuildDeferred_{false};
  base::Chan<bool> cockpitQueue_{1};
  std::optional<platform::fs::Dir> contextDir_;
  int64_t pidStamp_ = 0;
  std::shared_ptr<devCockpitServer> cockpit_;
  devKeyInput keys_;
  base::Chan<int> ticks_{1};
  std::thread ticker_;
  devCleanupStack cleanups_;
};

// The record of a native or remote loop that has just started.
DevContext runningDevContextRecord(const std::string& contextName, const std::string& profile,
                                   const std::string& platformKey, const std::string& provider,
                                   const device::DeviceSession& session, bool owned,
                                   const std::string& viewerURL, int64_t startedAtNano);

// The end of a loop, once its clean-ups have run: failed when it returns an
// error (which its caller shows), cancelled when a stop was asked for, done
// when it ended by itself (its session ended). Its stop said the rest.
void reportLoopEnd(progress::Sink& out, const base::Status& ended, bool stopRequested);

}  // namespace tamso::devloop
