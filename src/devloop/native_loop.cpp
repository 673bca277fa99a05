/*
 * Runs one native dev loop, from preparing the first build to the report of how the loop ended.
 * Preparation, session, launch and context record follow a fixed order, because each step reads
 * what the one before it stored in the members. After that a single event loop turns keys, file
 * changes, the cockpit, the rebuild signal and liveness ticks into either a rebuild request or a
 * quit, and runs passes one at a time on its own thread. Errors come from the steps before the
 * event loop; a pass that fails is reported and the loop waits for the next request.
 */
#include "devloop/native_loop.h"

#include <memory>
#include <utility>

#include "base/chan.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/artifact.h"
#include "build/manifest.h"
#include "devloop/dev_context.h"
#include "devloop/loop_output.h"
#include "devloop/loop_scaffold.h"
#include "devloop/rebuild_requests.h"
#include "hotreload/watcher.h"
#include "progress/dev_loop.h"

namespace tamso::devloop {

namespace {

using base::text::Trimmed;

// The loop from its context on; its clean-ups run when it ends.
class nativeLoop {
 public:
  // Options and steps are kept by reference, so both must outlive the loop.
  nativeLoop(const NativeLoopOptions& options, NativeLoopSteps& steps)
      : opts_(options),
        out_(loopOut(options)),
        steps_(steps),
        clock_(loopClock(options)),
        statusPath_(devStatusPath(options.root, options.contextName)),
        manifestPath_{options.root, devContextFilePath(options.contextName, "manifest.json")} {}

  base::Status run(const base::Context& parent);
  // Without a scaffold, as when the first build could not be prepared, no stop counts as
  // requested.
  bool stopped() const { return loop_ && loop_->stopRequested(); }

 private:
  // What the event loop does once a request has been handled: wait for the next one or return.
  enum class after { wait, quit };

  bool stopRequested() const { return loop_->stopRequested(); }
  base::Status recordContext();
  void reportReady();
  void loadCachedManifest();
  void watchDartFiles();
  base::Status eventLoop();
  // A request of another process that comes too soon is deferred, not
  // dropped.
  after rebuild(bool byAnotherProcess);
  void reportRebuild(const devRebuildResult& result);
  bool drainKeysForQuit() { return drainKeysForStop(loop_->keys().keys.get(), "q"); }

  const NativeLoopOptions& opts_;
  progress::Sink& out_;
  NativeLoopSteps& steps_;
  base::Clock& clock_;
  const privateRuntimePath statusPath_;
  const privateRuntimePath manifestPath_;
  NativeInitialBuild first_;
  // statusCtx_ points into this object, so it is filled once, before recordContext, and must not
  // be replaced or moved later.
  NativeLoopSession session_;
  std::string bundleID_;
  std::string viewerURL_;
  std::string installedApp_;
  devStatusContext statusCtx_;
  std::shared_ptr<const build::AppManifest> cachedManifest_;
  // The channel belongs to the scaffold. It is null until run starts the ticker, and eventLoop
  // dereferences it without a check.
  base::Chan<int>* ticks_ = nullptr;
  // Null when the framework is not Flutter, when the watcher could not start, and once its channel
  // has closed.
  std::shared_ptr<hotreload::FileWatcher> watcher_;
  int64_t rebuildCount_ = 0;
  // Start of the last pass that was run; empty before the first one.
  std::optional<base::SteadyTime> lastRebuildStart_;
  devBackgroundUpload backgroundUpload_;
  // Last: its clean-ups run while everything above still exists.
  std::optional<devLoopScaffold> loop_;
};

// An empty session or launch result is a requested stop, not a failure, so both return without
// error. The scaffold is made after the first build is prepared; an error before that point has no
// clean-ups to run.
base::Status nativeLoop::run(const base::Context& parent) {
  const progress::LoopStart heading{.loop = progress::Loop::kNative,
                                    .framework = opts_.framework,
                                    .profile = opts_.profile,
                                    .platform = opts_.platformKey};
  out_.Started({.version = opts_.version, .loop = &heading});

  // The app and the build to install first.
  first_ = TAMSO_TRY(steps_.prepareInitialBuild());

  // Loop context, stopper and signals; from here on each step leaves its
  // clean-up with the scaffold.
  loop_.emplace(parent, opts_.root, opts_.contextName, out_);
  loop_->takeStopSignals();
  // Comes before the session starts, so that a second loop of the context fails before it takes a
  // device. The stamp is read back in recordContext, which gives dev.pid and the saved record the
  // same start time.
  TAMSO_TRY(loop_->claimPIDFile(base::Time::Now().UnixNanos()));

  std::optional<NativeLoopSession> session = TAMSO_TRY(steps_.startSession(*loop_, first_));
  if (!session) return base::Ok();
  session_ = std::move(*session);
  std::optional<NativeLaunched> launched =
      TAMSO_TRY(steps_.installAndLaunch(*loop_, session_, first_));
  if (!launched) return base::Ok();
  bundleID_ = launched->bundleID;
  viewerURL_ = launched->viewerURL;
  installedApp_ = launched->installedApp;
  TAMSO_TRY(recordContext());
  reportReady();
  // Deferred after recordContext, so in last-in first-out order the upload is cancelled before the
  // record is marked stopped and dev.pid is removed.
  loop_->defer([this] { backgroundUpload_.Cancel(); });
  loadCachedManifest();

  // Keys and liveness.
  loop_->useKeys(
      steps_.readKeys(loop_->ctx(), [loop = &*loop_] { loop->stopper().RequestStop(); }));
  ticks_ = &loop_->startLivenessTicker(clock_, opts_.livenessInterval);
  if (Trimmed(opts_.framework) == "flutter") watchDartFiles();

  out_.Listening({.loop = progress::Loop::kNative, .keys = loop_->keys().enabled});
  return eventLoop();
}

// A pid file that cannot be written ends the loop, whereas a failure to save the running record is
// ignored.
base::Status nativeLoop::recordContext() {
  const int64_t startedAt = loop_->pidStamp();
  TAMSO_TRY(loop_->writePIDFile(startedAt));
  (void)loop_->saveRunningRecord(
      runningDevContextRecord(opts_.contextName, opts_.profile, opts_.platformKey,
                              devContextProvider(Trimmed(opts_.framework)), session_.session,
                              session_.owned, viewerURL_, startedAt));

  // The status file.
  statusCtx_.session = &session_.session;
  statusCtx_.viewerURL = viewerURL_;
  statusCtx_.platform = opts_.platformKey;
  writeDevStatusIdle(opts_.statusSources, statusPath_, statusCtx_);
  const std::string profile = Trimmed(opts_.profile);
  const std::string definitionHash = Trimmed(opts_.buildDefinitionHash);
  // The values are compared trimmed, as they are stored, so stray spaces in the options do not
  // count as a change.
  updateDevStatusSnapshot(opts_.statusSources, statusPath_, [&](devStatus& st) {
    if (st.profile == profile && st.build_definition_hash == definitionHash) return false;
    st.profile = profile;
    st.build_definition_hash = definitionHash;
    return true;
  });
  return base::Ok();
}

void nativeLoop::reportReady() {
  const bool buildEnabled = !base::text::TrimSpace(opts_.platformKey).empty();
  // The cockpit gets a background context, so cancelling the loop's context does not reach it that
  // way. A blank platform key turns its build action off.
  const std::string cockpitURL = loop_->startCockpit(base::Background(), viewerURL_, buildEnabled);
  out_.Ready({.loop = progress::Loop::kNative,
              .cockpit = cockpitURL,
              .viewer = viewerURL_,
              .installedBuild = first_.buildLabel,
              .installedApp = installedApp_,
              .context = opts_.contextName,
              .sessionIndex = session_.session.Index});
}

// The manifest of the bundle on the device: the saved one, else one of the
// recipe's output or of the uploaded simulator build.
void nativeLoop::loadCachedManifest() {
  // An unreadable manifest is reported and then treated like a missing one, so the sources below
  // are still tried.
  auto loaded = build::LoadManifest(manifestPath_.trustedRoot, manifestPath_.relativePath);
  if (!loaded.ok()) {
    out_.ManifestUnread(loaded.error().text());
  } else if (*loaded) {
    cachedManifest_ = std::make_shared<const build::AppManifest>(std::move(**loaded));
  }
  // Builds a manifest from an app and keeps it in memory only after it was saved. False on either
  // failure leaves cachedManifest_ empty for the next source.
  auto seedFrom = [&](const std::string& app) -> bool {
    auto manifest = build::BuildManifest(app);
    if (!manifest.ok()) return false;
    if (!build::SaveManifest(*manifest, manifestPath_.trustedRoot, manifestPath_.relativePath).ok())
      return false;
    cachedManifest_ = std::make_shared<const build::AppManifest>(std::move(*manifest));
    return true;
  };
  if (!cachedManifest_) {
    const std::string output = Trimmed(opts_.outputPath);
    if (!output.empty()) {
      if (auto artifact = build::ResolveArtifactPath(opts_.root, output); artifact.ok()) {
        (void)seedFrom(*artifact);
      }
    }
  }
  if (!cachedManifest_ && !first_.localSimulatorBuildPath.empty() &&
      seedFrom(first_.localSimulatorBuildPath)) {
    out_.Debug("seeded delta manifest from DerivedData build");
  }
}

// Watching is an extra: when it fails, the loop goes on with its other request sources.
void nativeLoop::watchDartFiles() {
  auto made = hotreload::NewFileWatcher(opts_.root, {".dart", ".yaml"},
                                        {"build", ".dart_tool", ".git", ".idea", ".vscode", "ios",
                                         "android", "web", "linux", "macos", "windows", ".tamso"},
                                        std::chrono::milliseconds(800));
  if (!made.ok()) {
    out_.Debug("file watcher init failed: {}", made.error().text());
    return;
  }
  std::shared_ptr<hotreload::FileWatcher> w(std::move(*made));
  if (base::Status started = w->Start(loop_->ctx()); !started.ok()) {
    out_.Debug("file watcher start failed: {}", started.error().text());
    w->Stop();
    return;
  }
  out_.Watching(".dart");
  watcher_ = w;
  // The clean-up holds its own reference, because eventLoop drops watcher_ when the channel
  // closes.
  loop_->defer([w] { w->Stop(); });
}

// Handles one request. Inside the debounce window, a key or file request is dropped and one of
// another process is queued again; otherwise a pass runs to its end before this returns.
nativeLoop::after nativeLoop::rebuild(bool byAnotherProcess) {
  const base::SteadyTime now = clock_.Steady();
  if (devRebuildRequestDropped(lastRebuildStart_, now)) {
    if (drainKeysForQuit()) {
      loop_->requestStop();
      return after::quit;
    }
    if (byAnotherProcess) {
      // The dereference relies on devRebuildRequestDropped letting every request through while no
      // pass has run.
      loop_->deferRebuildRequest(clock_, devRebuildDebounceLeft(*lastRebuildStart_, now));
    }
    return after::wait;
  }
  ++rebuildCount_;
  // A copy, so that the cache state seen before the pass goes into both the started and the final
  // status, even if the pass brings a new manifest.
  devStatusContext c = statusCtx_;
  c.deltaCacheWarm = cachedManifest_ != nullptr;
  writeDevStatusRebuildStarted(opts_.statusSources, statusPath_, c, rebuildCount_,
                               opts_.platformKey);

  devRebuildResult result =
      steps_.buildAndPush(loop_->rebuildPass(session_.session, bundleID_, cachedManifest_.get()));
  // The window counts from the start of the pass, not its end. If a pass takes 40 s, a request
  // queued meanwhile is measured at 40 s or more, not at zero.
  lastRebuildStart_ = now;

  // A pass that the loop's end cut short is left running: the end records it
  // as cancelled. Any other pass is recorded as it ended, also before a quit.
  const bool cutShort = passCutShort(loop_->ctx(), result);
  if (!cutShort) writeDevStatus(opts_.statusSources, statusPath_, c, rebuildCount_, result);
  if (drainKeysForQuit()) {
    loop_->requestStop();
    return after::quit;
  }
  // No stop is requested here, since the loop's context has already ended.
  if (cutShort) return after::quit;
  reportRebuild(result);
  return after::wait;
}

void nativeLoop::reportRebuild(const devRebuildResult& result) {
  out_.Rebuilt(localRebuildReport(result, progress::Loop::kNative, opts_.platformKey,
                                  loop_->keys().enabled));
  // After a failed or skipped pass, the manifest and bundle ID stay as they were for the next
  // attempt.
  if (result.buildErr || result.pushErr || result.skipped) return;
  // The upload callback captures this, so the upload must not outlive the loop object.
  takeSuccessfulPass(
      result, cachedManifest_, bundleID_, backgroundUpload_,
      [this](const base::Context& bgCtx) { steps_.uploadInBackground(bgCtx, statusPath_); });
}

base::Status nativeLoop::eventLoop() {
  base::Chan<char>* keys = loop_->keys().keys.get();
  for (;;) {
    bool requested = false;
    bool byAnotherProcess = false;  // the cockpit or the rebuild signal
    bool quit = false;
    // Built anew each round, because the watcher may be gone and the handlers write to this
    // round's flags. They set flags only; the pass runs after Wait has returned.
    base::Selector sel;
    if (keys) {
      sel.OnRecv<char>(*keys, [&](std::optional<char> key) {
        if (!key) return;
        if (*key == 'q') {
          loop_->requestStop();
          quit = true;
        } else if (*key == 'r') {
          requested = true;
        }
      });
    }
    if (watcher_) {
      sel.OnRecv<hotreload::FileChangeEvent>(
          watcher_->Changes(), [&](std::optional<hotreload::FileChangeEvent> ev) {
            if (!ev) {
              // The clean-up's reference keeps the watcher alive, so the channel registered with
              // sel outlasts this reset.
              watcher_.reset();  // the watcher ended: stop listening to it
              return;
            }
            out_.Info("File changed: {} — rebuilding...", formatChangedFiles(ev->Files));
            requested = true;
          });
    }
    sel.OnRecv<bool>(loop_->cockpitQueue(),
                     [&](std::optional<bool>) { requested = byAnotherProcess = true; });
    sel.OnRecv<int>(loop_->rebuildSignals(),
                    [&](std::optional<int>) { requested = byAnotherProcess = true; });
    sel.OnRecv<int>(*ticks_, [&](std::optional<int>) {
      if (!loop_->checkSessionAlive([this](const base::Context& ctx) {
            return steps_.checkSessionAlive(ctx, session_.session);
          }))
        quit = true;
    });
    // A cancelled context is a normal end of the loop, not an error.
    if (!sel.Wait(loop_->ctx()).ok()) return base::Ok();
    // Checked before requested, so a quit wins over a rebuild.
    if (quit) return base::Ok();
    if (requested && rebuild(byAnotherProcess) == after::quit) return base::Ok();
  }
}

}  // namespace

base::Status runNativeLoop(const base::Context& parent, const NativeLoopOptions& options,
                           NativeLoopSteps& steps) {
  base::Status ended;
  bool stopped = false;
  {
    nativeLoop loop(options, steps);
    ended = loop.run(parent);
    // Read inside the block, because the stop count goes away with the scaffold.
    stopped = loop.stopped();
  }  // the clean-ups ran
  reportLoopEnd(loopOut(options), ended, stopped);
  return ended;
}

}  // namespace tamso::devloop
