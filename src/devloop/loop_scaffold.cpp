/*
 * Holds what a dev loop sets up and must take down again: stop and rebuild signals, PID file,
 * context record, cockpit, key reader and liveness ticker. A step that needs undoing pushes its
 * clean-up onto cleanups_ as it succeeds, and the destructor runs the stack last-in first-out, so
 * the order of the calls decides the order of the teardown. Stop requests from signals, keys and
 * the cockpit all meet in stopper_, whose first request cancels ctx_. Rebuild signals, direct or
 * deferred, arrive on rebuildSignals_.
 */
#include "devloop/loop_scaffold.h"

#include <signal.h>
#include <unistd.h>

#include "base/clock_timer.h"
#include "base/text.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "devloop/cockpit.h"
#include "devloop/loop_steps.h"
#include "devloop/session_errors.h"
#include "devloop/status_file.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "privatefs/runtime_files.h"
#include "progress/dev_loop.h"

namespace tamso::devloop {

namespace {

constexpr std::string_view kPIDFile = "dev.pid";

}  // namespace

progress::Sink& loopOut(const LoopOptions& options) {
  return progress::Or(options.out);
}

devLoopScaffold::devLoopScaffold(const base::Context& parent, std::string root,
                                 std::string contextName, progress::Sink& out)
    : root_(std::move(root)), contextName_(std::move(contextName)), out_(out) {
  auto [ctx, cancel] = base::WithCancel(parent);
  ctx_ = ctx;
  cancel_ = cancel;
  // The stopper keeps a pointer to interrupted_, and later clean-ups capture this, so the scaffold
  // has to stay at one address for its whole life.
  stopper_ = devLoopStopper{
      cancel_, root_, contextName_, &interrupted_, forceCleanupDevContext, exitDevLoopProcess,
      &out_};
}

void devLoopScaffold::takeStopSignals() {
  // Pushed first, so it runs last of the three here: the handler task ends, then signal delivery,
  // then the context is cancelled. Clean-ups pushed after this call run before that cancel.
  cleanups_.push([cancel = cancel_] { cancel(); });
  // Every end of the front end is a stop request; a lost output is one only
  // as the first, and once the loop was told of it no write to it ends the
  // process.
  platform::signal::NotifyEnds(signals_);
  cleanups_.push([this] { platform::signal::Stop(signals_); });
  stopSignalHandler_ = startDevLoopSignalHandler(signals_, &stopper_);
  cleanups_.push([this] { stopSignalHandler_(); });
}

void devLoopScaffold::takeRebuildSignal() {
  // Both claimPIDFile and a loop may call this; the flag keeps the registration and its clean-up
  // single.
  if (rebuildSignalTaken_) return;
  rebuildSignalTaken_ = true;
  platform::signal::Notify(rebuildSignals_, {RebuildSignal()});
  cleanups_.push([this] { platform::signal::Stop(rebuildSignals_); });
}

devLoopScaffold::~devLoopScaffold() {
  // Run here while every member is still alive. Left to the stack's own destructor, the steps
  // would run after the members declared behind cleanups_ were gone.
  cleanups_.run();
}

void devLoopScaffold::deferRebuildRequest(base::Clock& clock, base::Duration wait) {
  // Requests made while one is waiting merge into it and do not move its deadline: with a wait of
  // 500ms, a second request after 200ms still gives one signal, at 500ms.
  if (rebuildDeferred_.exchange(true)) return;
  if (!deferredRebuild_) {
    deferredRebuild_ = std::make_unique<base::ClockTimer>(clock, [this] {
      // Cleared before the send: the loop may take the signal at once and defer it again, and a
      // flag still set would drop that request.
      rebuildDeferred_ = false;
      rebuildSignals_.TrySend(RebuildSignal());
    });
    cleanups_.push([this] { deferredRebuild_.reset(); });
  }
  deferredRebuild_->Arm(clock.Steady() + wait);
}

std::optional<SessionReuseResult> devLoopScaffold::reusableSession(
    device::DeviceSessionManager& mgr, std::string_view platform) const {
  base::Result<DevContext> saved = loadDevContext(root_, contextName_);
  if (!saved.ok() || base::text::TrimSpace(saved->session_id).empty()) return std::nullopt;
  return tryReuseDevContextSession(ctx_, out_, &mgr, &*saved, platform);
}

void devLoopScaffold::stopSessionAtEnd(device::DeviceSessionManager& mgr, int64_t index) {
  cleanups_.push([this, manager = &mgr, index] {
    // Uses the background context because ctx_ is already cancelled after a stop request, and a
    // stop bound to it could be cut off. A session no longer found at the index counts as stopped
    // and gives no warning.
    base::Status stopped = manager->StopSession(base::Background(), index);
    if (!stopped.ok() && !isNoSessionAtIndexError(&stopped.error(), index)) {
      out_.Warning("Failed to stop device session: {}", stopped.error().text());
    }
  });
}

base::Status devLoopScaffold::claimPIDFile(int64_t startedAtNano) {
  // A nonzero stamp marks the file as claimed, so startedAtNano must not be zero. A later call,
  // such as the one from writePIDFile, changes nothing and its stamp is ignored.
  if (pidStamp_ != 0) return base::Ok();
  // Has to come before the claim: whoever reads the PID may send the rebuild signal at once, and
  // the default action of SIGUSR1 ends the process. In the teardown the file likewise goes before
  // the signal is given up.
  takeRebuildSignal();
  const privatefs::privateRuntimePath pidPath{root_, devContextFilePath(contextName_, kPIDFile)};
  base::Result<platform::fs::Dir> opened = pidPath.openOrCreateDirectory(true);
  if (!opened.ok()) {
    return base::Error::Wrap("failed to create dev context directory", opened.error());
  }
  contextDir_.emplace(std::move(*opened));
  cleanups_.push([this] { contextDir_.reset(); });
  // A failed claim returns before the removal below is pushed, so the file of another loop is left
  // alone.
  TAMSO_TRY(
      claimDevCtxPIDFileInRoot(*contextDir_, contextName_, kPIDFile, ::getpid(), startedAtNano));
  pidStamp_ = startedAtNano;
  // Removed here only when the loop ends before writePIDFile, and only while
  // it is still this loop's.
  cleanups_.push([pidPath, root = root_, stamp = startedAtNano] {
    // The PID alone is not enough, since another loop in this process would have the same one; the
    // stamp tells them apart.
    const devPIDFile file = readDevCtxPIDFile(root, pidPath.relativePath);
    if (file.pid == ::getpid() && file.stamp == stamp) {
      (void)privatefs::removeManagedRuntimeFile(pidPath);
    }
  });
  return base::Ok();
}

base::Status devLoopScaffold::writePIDFile(int64_t startedAtNano) {
  TAMSO_TRY(claimPIDFile(startedAtNano));
  const privatefs::privateRuntimePath pidPath{root_, devContextFilePath(contextName_, kPIDFile)};
  // Pushed before the status clean-up and so run after it: a rebuild cut short is settled while
  // the PID file still stands.
  cleanups_.push([pidPath] { (void)privatefs::removeManagedRuntimeFile(pidPath); });
  // A rebuild under way when the loop ends, however it ends, is cancelled.
  cleanups_.push(
      [status = devStatusPath(root_, contextName_)] { finishCutShortDevRebuild({}, status); });
  return base::Ok();
}

base::Status devLoopScaffold::saveRunningRecord(const DevContext& record) {
  base::Status saved = saveDevContext(root_, record);
  (void)setCurrentDevContext(root_, contextName_);
  // Pushed even when the save failed. The record is copied, so later changes to the caller's
  // record do not reach the stopped one.
  cleanups_.push([root = root_, record] {
    DevContext stopped = record;
    stopped.state = "stopped";
    stopped.pid = 0;
    stopped.last_activity = base::Time::NowLocal();
    // An owned session ends with the loop, so its ID is cleared and reusableSession finds nothing
    // to try. A session that is not owned keeps its ID and can be picked up by the next loop.
    if (stopped.session_owned) {
      stopped.session_id.clear();
      stopped.session_index = 0;
      stopped.viewer_url.clear();
    }
    (void)saveDevContext(root, stopped);
  });
  return saved;
}

std::string devLoopScaffold::startCockpit(const base::Context& ctx, std::string_view viewerURL,
                                          bool buildEnabled) {
  auto started = startDevCockpitForContext(
      ctx, root_, contextName_, viewerURL, buildEnabled, &cockpitQueue_,
      [this] { stopper_.RequestStop(); }, out_);
  // The loop can do without a cockpit: a failed start gives a warning and an empty URL, and no
  // clean-up is pushed.
  if (!started.ok()) {
    out_.Warning("Local cockpit unavailable: {}", started.error().text());
    return "";
  }
  cockpit_ = std::move(*started);
  cleanups_.push([this] { cockpit_->Close(); });
  return cockpit_->URL();
}

devKeyInput& devLoopScaffold::readKeys() {
  // In raw mode Ctrl+C arrives as a byte instead of a signal; sending it to the same stopper makes
  // keys and signals share one count.
  return useKeys(readStdinKeys(ctx_, out_, [this] { stopper_.RequestStop(); }));
}

devKeyInput& devLoopScaffold::useKeys(devKeyInput keys) {
  keys_ = std::move(keys);
  cleanups_.push([this] {
    if (keys_.restore) keys_.restore();
  });
  return keys_;
}

RebuildPass devLoopScaffold::rebuildPass(const device::DeviceSession& session, std::string bundleID,
                                         const build::AppManifest* cachedManifest) const {
  RebuildPass pass;
  pass.ctx = ctx_;
  pass.cancelParent = cancel_;
  pass.bundleID = std::move(bundleID);
  // The pass only points at the session and the manifest, so both must outlive it.
  pass.session = &session;
  pass.cachedManifest = cachedManifest;
  pass.manifestPath = {root_, devContextFilePath(contextName_, "manifest.json")};
  pass.statusPath = devStatusPath(root_, contextName_);
  return pass;
}

base::Chan<int>& devLoopScaffold::startLivenessTicker(base::Clock& clock, base::Duration interval) {
  // The ticker has a context of its own, so cancelling ctx_ does not end it; its clean-up does.
  // Call this once per scaffold, since assigning to a thread that is still joinable terminates the
  // process.
  auto [tickCtx, stopTicks] = base::WithCancel(base::Background());
  ticker_ = std::thread([this, &clock, tickCtx = tickCtx, interval] {
    // TrySend drops a tick when the queue is full, so ticks do not pile up while the loop is busy.
    while (clock.Sleep(tickCtx, interval).ok())
      ticks_.TrySend(0);
  });
  cleanups_.push([this, stopTicks = stopTicks] {
    // The cancel wakes the sleeping thread; without it the join would never return.
    stopTicks();
    if (ticker_.joinable()) ticker_.join();
  });
  return ticks_;
}

bool devLoopScaffold::checkSessionAlive(device::DeviceSessionManager& mgr,
                                        const device::DeviceSession& session) {
  return checkSessionAlive(
      [&](const base::Context& ctx) { return mgr.CheckSessionAlive(ctx, &session); });
}

bool devLoopScaffold::checkSessionAlive(const devSessionAliveCheck& check) {
  auto [checkCtx, cancelCheck] = base::WithTimeout(ctx_, kDevSessionCheckTimeout);
  device::SessionAliveness alive = check(checkCtx);
  cancelCheck();
  if (alive.alive) return true;
  // This end does not touch interrupted_, so a Ctrl+C that follows is still a first request and
  // does not force the exit.
  out_.Stopping({.reason = progress::LoopStop::Reason::kSessionEnded, .detail = alive.reason});
  cancel_();
  return false;
}

DevContext runningDevContextRecord(const std::string& contextName, const std::string& profile,
                                   const std::string& platformKey, const std::string& provider,
                                   const device::DeviceSession& session, bool owned,
                                   const std::string& viewerURL, int64_t startedAtNano) {
  DevContext record;
  record.name = contextName;
  record.profile = profile;
  record.platform = platformKey;
  record.platform_key = platformKey;
  record.provider = provider;
  record.session_id = session.SessionID;
  record.session_index = session.Index;
  record.session_owned = owned;
  record.viewer_url = viewerURL;
  record.pid = ::getpid();
  record.started_at_nano = startedAtNano;
  record.state = "running";
  record.created_at = base::Time::NowLocal();
  record.last_activity = record.created_at;
  return record;
}

void reportLoopEnd(progress::Sink& out, const base::Status& ended, bool stopRequested) {
  using Kind = progress::Outcome::Kind;
  // An error outranks a stop request: a loop that was asked to stop but ended with an error is
  // reported as failed, not cancelled.
  if (!ended.ok()) return out.Ended({.kind = Kind::kFailed});
  out.Ended({.kind = stopRequested ? Kind::kCancelled : Kind::kDone});
}

}  // namespace tamso::devloop
