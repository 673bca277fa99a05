/*
 * Drives the remote-build loop, with two helper tasks for the first build only. The trigger task
 * hands its outcome to the registration task, which records the job id and passes the outcome on
 * to the loop. After the first build has been dealt with, a single event loop takes keys, requests
 * of other processes and liveness ticks one at a time, and a rebuild runs to its end inside it.
 * Failed builds and installs are reported and the loop goes on; a requested stop ends it without
 * error at the step it interrupts.
 */
#include "devloop/remote_loop.h"

#include <fmt/format.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "api/apps.h"
#include "base/chan.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/authored_config.h"
#include "devloop/dev_context.h"
#include "devloop/loop_output.h"
#include "devloop/loop_scaffold.h"
#include "devloop/rebuild_requests.h"
#include "devloop/session_errors.h"
#include "progress/dev_loop.h"

namespace tamso::devloop {

using base::text::Trimmed;

void publishRemoteDevBuildProgress(const remoteDevBuildProgressSink& sink, std::string_view state,
                                   std::string_view phase, std::string_view message) {
  // Calling an empty std::function throws, and the sink is allowed to be empty.
  if (!sink) return;
  sink(remoteDevBuildProgress{std::string(state), std::string(phase), std::string(message)});
}

// Describes the first build as rebuild 0, already running, with a log line for the start and one
// for each configured cache. The job id may be empty here; the loop passes none, since the id is
// filled in by the registration task later.
void writeDevStatusRemoteBuildRunning(const StatusFileSources& sources,
                                      const privateRuntimePath& statusPath,
                                      const devStatusContext& c, std::string_view jobID,
                                      const std::vector<config::BuildCache>& caches,
                                      std::string_view seededVersion, bool seedInstalled) {
  devStatus s;
  s.state = "building";
  s.build_mode = "remote";
  s.pid = ::getpid();
  s.platform = Trimmed(c.platform);
  s.session_id = c.session ? c.session->SessionID : std::string();
  s.viewer_url = Trimmed(c.viewerURL);
  s.rebuild_count = 0;
  s.delta_cache_warm = false;
  s.build = BuildStatus{.state = "preparing",
                        .remote_job_id = Trimmed(jobID),
                        .seeded_version = Trimmed(seededVersion)};
  s.seeded_version = Trimmed(seededVersion);
  s.installed_seed = seedInstalled;
  devRebuildInfo info;
  info.started_at = base::FormatRFC3339Nano(base::Time::Now().UTC());
  info.seq = 0;
  info.status = "running";
  info.push_mode = "pending";
  info.remote_job_id = Trimmed(jobID);
  info.build_errors = {};
  info.logs.push_back(
      newDevRebuildLog("info", fmt::format("Remote build running for {}", s.platform)));
  for (const config::BuildCache& cache : caches) {
    // A cache with key "pods" and paths "a" and "b" is logged as "Cache configured: pods (a, b)".
    info.logs.push_back(newDevRebuildLog(
        "info", fmt::format("Cache configured: {} ({})", cache.Key, fmt::join(cache.Paths, ", "))));
  }
  s.last_rebuild = std::move(info);
  writeDevStatusSnapshot(sources, statusPath, std::move(s));
}

namespace {

// Outcome of the first trigger as it travels through both queues; job means something only when
// err is empty.
struct remoteDevBuildTrigger {
  remoteDevBuildJob job;
  std::optional<base::Error> err;
};

// Reads steady_clock directly because the start of a job is a time point of that clock; rebuilds
// are timed with the loop's own clock_ instead.
std::chrono::nanoseconds remoteElapsedSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start);
}

// The loop from its context on; its clean-ups run when it ends.
class remoteLoop {
 public:
  remoteLoop(const RemoteLoopOptions& options, RemoteLoopSteps& steps)
      : opts_(options),
        out_(loopOut(options)),
        steps_(steps),
        clock_(loopClock(options)),
        statusPath_(devStatusPath(options.root, options.contextName)) {}

  base::Status run(const base::Context& parent);
  // Can be asked even when run has not created the scaffold; the private stopRequested below needs
  // loop_ to be set.
  bool stopped() const { return loop_ && loop_->stopRequested(); }

 private:
  bool stopRequested() const { return loop_->stopRequested(); }
  // A cancellation caused by a requested stop ends the loop without error.
  bool stoppedBy(const base::Error& err) const {
    // Both parts are needed. A cancellation nobody asked for stays an error, while after a
    // requested stop any error counts as its consequence once the context is done, even one whose
    // text says nothing of a cancellation.
    return stopRequested() && (isContextCanceledError(&err) || loop_->ctx().Done());
  }
  // Each step gives false when a requested stop ended it.
  base::Result<bool> startSession();
  base::Status recordContext();
  void reportReady();
  bool seed();
  bool installFirstBuild();
  base::Status eventLoop();
  // One rebuild; true when the loop is to end. A request of another process
  // that comes too soon is deferred, not dropped.
  bool rebuild(bool byAnotherProcess);
  // Takes out every waiting key; true when one of them asks to stop.
  bool drainKeysForStop() {
    return keysOpen_ && devloop::drainKeysForStop(loop_->keys().keys.get(), kDevStopKeys);
  }
  void printStillAlive() const {
    out_.Info("Device session stays alive — fix the issue and trigger a rebuild.");
  }
  void reportRebuildFailure(progress::LoopRebuild::Outcome outcome, const base::Error& err,
                            devRebuildResult& r, base::SteadyTime start);
  base::SteadyTime now() const { return clock_.Steady(); }

  const RemoteLoopOptions& opts_;
  progress::Sink& out_;
  RemoteLoopSteps& steps_;
  base::Clock& clock_;
  const privateRuntimePath statusPath_;
  // Empty until recordContext sets it.
  remoteDevBuildProgressSink progress_;

  // The first build's trigger and its registration in the status file run
  // on tasks of their own while the device is provisioned.
  base::Chan<remoteDevBuildTrigger> triggerQueue_{1};
  // Like the queue above it carries a single outcome, so one slot is enough for TrySend to succeed
  // without a waiting receiver.
  base::Chan<remoteDevBuildTrigger> registeredQueue_{1};
  std::thread triggerTask_;
  std::thread registrationTask_;

  RemoteLoopSession session_;
  std::string bundleID_;
  // Holds a pointer into session_, which therefore must not move or be replaced by another session
  // while this is in use.
  devStatusContext statusCtx_;
  base::Chan<int>* ticks_ = nullptr;
  // 0 stands for the first build; the first accepted rebuild request makes it 1.
  int64_t rebuildNumber_ = 0;
  // The first build does not set this, so the first rebuild request is never too soon.
  std::optional<base::SteadyTime> lastRebuildStart_;
  // False when there is no key input, and from the moment the key channel closes.
  bool keysOpen_ = false;
  // Last: its clean-ups run while everything above still exists.
  std::optional<devLoopScaffold> loop_;
};

// The order of the steps matters: the scaffold comes first because the rest uses its context, the
// session before the records that describe it, and the first build's outcome before the event
// loop.
base::Status remoteLoop::run(const base::Context& parent) {
  const progress::LoopStart heading{.loop = progress::Loop::kRemote,
                                    .framework = opts_.framework,
                                    .profile = opts_.profile,
                                    .platform = opts_.platformKey};
  out_.Started({.version = opts_.version, .loop = &heading});

  loop_.emplace(parent, opts_.root, opts_.contextName, out_);
  // Registered before either task exists, hence the joinable checks: an early return may leave one
  // or both unstarted. Both tasks use this object, so they have to end before its members go.
  loop_->defer([this] {
    if (triggerTask_.joinable()) triggerTask_.join();
    if (registrationTask_.joinable()) registrationTask_.join();
  });
  loop_->takeStopSignals();
  TAMSO_TRY(loop_->claimPIDFile(base::Time::Now().UnixNanos()));

  if (!TAMSO_TRY(startSession())) return base::Ok();
  TAMSO_TRY(recordContext());

  // Started only after recordContext, whose first status record has an empty job id and would
  // overwrite one registered earlier. A build triggered long before simply waits in triggerQueue_.
  registrationTask_ = std::thread([this] {
    auto got = triggerQueue_.Recv(loop_->ctx());
    if (!got.ok() || !*got) return;
    remoteDevBuildTrigger t = std::move(**got);
    // A failed trigger has no id to record but is still passed on, since installFirstBuild waits
    // for it and reports it.
    if (!t.err) setDevStatusRemoteJobID(opts_.statusSources, statusPath_, t.job.jobID);
    registeredQueue_.TrySend(std::move(t));
  });
  reportReady();

  statusCtx_ = devStatusContext{.session = &session_.session,
                                .viewerURL = session_.viewerURL,
                                .platform = opts_.platformKey,
                                .deltaCacheWarm = false};
  if (!seed()) return base::Ok();
  if (!installFirstBuild()) return base::Ok();

  // The loop starts reading keys only now, after the first build; until here a stop comes by way
  // of the scaffold.
  devKeyInput& keys =
      loop_->useKeys(steps_.readKeys(loop_->ctx(), [this] { loop_->stopper().RequestStop(); }));
  keysOpen_ = keys.keys != nullptr;
  ticks_ = &loop_->startLivenessTicker(clock_, opts_.livenessInterval);
  out_.Listening({.loop = progress::Loop::kRemote, .keys = keys.enabled});
  return eventLoop();
}

// Gives false for a requested stop, which run turns into a normal end; an error here ends the
// loop, as there is no device to keep alive.
base::Result<bool> remoteLoop::startSession() {
  // The first build starts at once and runs while the device is provisioned.
  auto startFirstBuild = [this] {
    triggerTask_ = std::thread([this] {
      remoteDevBuildTrigger t;
      // Passes no progress sink: progress_ is assigned later on the loop's thread, and reading it
      // from this task would be a data race.
      auto job = steps_.triggerBuild(loop_->ctx(), {});
      if (job.ok()) {
        t.job = *job;
      } else {
        t.err = job.error();
      }
      triggerQueue_.TrySend(std::move(t));
    });
  };
  auto started = steps_.startSession(*loop_, startFirstBuild);
  if (!started.ok()) {
    if (stoppedBy(started.error())) return false;
    return started.error();
  }
  if (!*started) return false;
  session_ = std::move(**started);
  return true;
}

base::Status remoteLoop::recordContext() {
  const int64_t startedNano = loop_->pidStamp();
  TAMSO_TRY(loop_->writePIDFile(startedNano));
  // Failing to save this record is only logged, whereas a failure to write the PID file just above
  // ends the loop.
  if (base::Status saved = loop_->saveRunningRecord(runningDevContextRecord(
          opts_.contextName, opts_.profile, opts_.platformKey, "remote-xcode", session_.session,
          session_.owned, session_.viewerURL, startedNano));
      !saved.ok()) {
    out_.Debug("failed to save dev context: {}", saved.error().text());
  }

  static const std::vector<config::BuildCache> noCaches;
  const devStatusContext first{
      .session = &session_.session, .viewerURL = session_.viewerURL, .platform = opts_.platformKey};
  writeDevStatusRemoteBuildRunning(opts_.statusSources, statusPath_, first, "",
                                   opts_.caches ? *opts_.caches : noCaches, "", false);
  // The first record has no room for the profile and the build definition hash in its arguments,
  // so they are added to the snapshot afterwards.
  updateDevStatusSnapshot(opts_.statusSources, statusPath_, [&](devStatus& s) {
    s.profile = Trimmed(opts_.profile);
    s.build_definition_hash = Trimmed(opts_.buildDefinitionHash);
    return true;
  });
  progress_ = [this, path = statusPath_](const remoteDevBuildProgress& p) {
    setDevStatusBuildProgress(opts_.statusSources, path, p.State, p.Phase, p.Message);
  };
  return base::Ok();
}

void remoteLoop::reportReady() {
  const std::string cockpitURL = loop_->startCockpit(loop_->ctx(), session_.viewerURL, true);
  out_.Ready({.loop = progress::Loop::kRemote,
              .cockpit = cockpitURL,
              .viewer = session_.viewerURL,
              .context = opts_.contextName,
              .sessionIndex = session_.session.Index});
}

// Seeding is optional: an error gives a warning and true, and only a requested stop gives false.
bool remoteLoop::seed() {
  if (!opts_.seed) return true;
  auto seeded = steps_.seed(loop_->ctx(), session_.session);
  if (!seeded.ok()) {
    if (stoppedBy(seeded.error())) return false;
    out_.Warning("Seed install skipped: {}", seeded.error().text());
  } else if (!seeded->bundleID.empty()) {
    // Kept as the bundle id for later installs and launches, so it still serves if the first build
    // fails.
    bundleID_ = seeded->bundleID;
    setDevStatusSeedInstalled(opts_.statusSources, statusPath_, seeded->version);
    out_.Success("Seeded build on device ({}) — hot-swap when the fresh build lands",
                 seeded->version);
  } else {
    out_.Info(
        "No existing build to seed; device stays on the home screen until the fresh build "
        "lands.");
  }
  return true;
}

// True means "go on to the event loop", also after a failed trigger, build or install: the device
// session is still usable and a rebuild can follow. False is left for an end of the loop.
bool remoteLoop::installFirstBuild() {
  const base::Context& ctx = loop_->ctx();
  // Blocks until the registration task has dealt with the job id, so no progress of this build is
  // written before that.
  auto got = registeredQueue_.Recv(ctx);
  if (!got.ok() || !*got) return !(stopRequested() || ctx.Done());
  remoteDevBuildTrigger first = std::move(**got);
  if (first.err) {
    if (stoppedBy(*first.err)) return false;
    devRebuildResult r;
    r.buildMode = "remote";
    r.buildErr = first.err;
    writeDevStatus(opts_.statusSources, statusPath_, statusCtx_, 0, r);
    out_.Warning("Failed to start remote build: {}", first.err->text());
    printStillAlive();
    return true;
  }
  remoteDevBuildWait waited = steps_.waitBuild(ctx, first.job, progress_);
  if (!waited.err.ok()) {
    if (stoppedBy(waited.err.error())) return false;
    devRebuildResult r;
    r.buildMode = "remote";
    r.buildErr = waited.err.error();
    // Measured from the trigger, so it includes the time the job ran while the device was being
    // provisioned.
    r.elapsed = remoteElapsedSince(first.job.started);
    r.remoteJobID = first.job.jobID;
    writeDevStatus(opts_.statusSources, statusPath_, statusCtx_, 0, r);
    out_.Warning("Initial remote build failed: {}", waited.err.error().text());
    printStillAlive();
    return true;
  }
  // bundleID_ goes by reference and may come back changed; later rebuilds install and launch with
  // it.
  base::Status installed = steps_.installFirstBuild(ctx, session_.session, waited.result, bundleID_,
                                                    statusPath_, session_.viewerURL, progress_);
  if (!installed.ok()) {
    if (stoppedBy(installed.error())) return false;
    out_.Warning("{}", installed.error().text());
    printStillAlive();
  }
  return true;
}

// Callers put the error into r.buildErr or r.pushErr first, because r is what reaches the status
// file; err itself only feeds the printed outcome.
void remoteLoop::reportRebuildFailure(progress::LoopRebuild::Outcome outcome,
                                      const base::Error& err, devRebuildResult& r,
                                      base::SteadyTime start) {
  r.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now() - start);
  writeDevStatus(opts_.statusSources, statusPath_, statusCtx_, rebuildNumber_, r);
  out_.Rebuilt({.loop = progress::Loop::kRemote,
                .outcome = outcome,
                .error = err.text(),
                .elapsed = r.elapsed,
                .build = r.buildDuration,
                .deviceUpdate = r.pushDuration,
                .platform = opts_.platformKey,
                .keys = loop_->keys().enabled});
}

// Runs trigger, wait, download lookup, install and launch in turn on the loop's thread. After each
// step that can fail, a requested stop is checked before the failure is reported, so a stopped
// rebuild is not shown as a failed one.
bool remoteLoop::rebuild(bool byAnotherProcess) {
  using Outcome = progress::LoopRebuild::Outcome;
  const base::SteadyTime start = now();
  if (devRebuildRequestDropped(lastRebuildStart_, start)) {
    // A dropped request still empties the key queue, so a waiting q is honoured and a waiting r
    // goes with the request.
    if (drainKeysForStop()) {
      loop_->requestStop();
      return true;
    }
    if (byAnotherProcess) {
      // Since rebuilds block the loop, this needs a previous one that ended quickly. Begun at 10.0
      // s and failed at 10.2 s, it leaves a request at 10.3 s deferred by 0.7 s. The dereference
      // is valid because a request is dropped only when a last start exists.
      loop_->deferRebuildRequest(clock_, devRebuildDebounceLeft(*lastRebuildStart_, start));
    }
    return false;
  }
  // The destructor stores the start on every way out below, so failed rebuilds count for the
  // debounce too. The stored time is when the rebuild began, not when it ended: after one of 60 s
  // the next request is accepted at once.
  struct markStart {
    std::optional<base::SteadyTime>& last;
    base::SteadyTime at;
    ~markStart() { last = at; }
  } mark{lastRebuildStart_, start};
  // Counted after the debounce check, so dropped requests leave no gap in the numbers.
  ++rebuildNumber_;
  writeDevStatusRebuildStarted(opts_.statusSources, statusPath_, statusCtx_, rebuildNumber_,
                               opts_.platformKey);

  const base::Context& ctx = loop_->ctx();
  devRebuildResult r;
  r.buildMode = "remote";
  auto job = steps_.triggerBuild(ctx, progress_);
  if (!job.ok()) {
    if (stoppedBy(job.error())) return true;
    r.buildErr = job.error();
    reportRebuildFailure(Outcome::kBuildFailed, job.error(), r, start);
    return false;
  }
  setDevStatusRemoteJobID(opts_.statusSources, statusPath_, job->jobID);
  remoteDevBuildWait waited = steps_.waitBuild(ctx, *job, progress_);
  if (!waited.err.ok()) {
    if (stoppedBy(waited.err.error())) return true;
    r.buildErr = waited.err.error();
    r.remoteJobID = job->jobID;
    reportRebuildFailure(Outcome::kBuildFailed, waited.err.error(), r, start);
    return false;
  }
  r.remoteJobID = waited.result.jobID;
  r.remoteVersionID = waited.result.versionID;
  r.remoteVersion = waited.result.version;
  r.buildDuration = waited.result.duration;

  auto detail = steps_.buildDetail(ctx, waited.result.versionID);
  if (!detail.ok()) {
    if (stoppedBy(detail.error())) return true;
    base::Error err =
        base::Error::Wrap("could not resolve remote build download URL", detail.error());
    r.pushErr = err;
    reportRebuildFailure(Outcome::kBuildFailed, err, r, start);
    return false;
  }

  setDevStatusBuildProgress(opts_.statusSources, statusPath_, "installing", "device_install",
                            "Installing remote build on device");
  remoteDevInstallOutcome installed = steps_.install(ctx, session_.session, *detail, bundleID_);
  // Taken before the error check, so a failed install also reports the time it used.
  r.pushDuration = installed.duration;
  if (!installed.err.ok()) {
    if (stoppedBy(installed.err.error())) return true;
    r.pushErr = installed.err.error();
    reportRebuildFailure(Outcome::kInstallFailed, installed.err.error(), r, start);
    return false;
  }
  // An empty id keeps the one known so far, which the launch below then uses.
  if (!installed.bundleID.empty()) {
    bundleID_ = installed.bundleID;
    r.newBundleID = installed.bundleID;
  }
  setDevStatusBuildProgress(opts_.statusSources, statusPath_, "launching", "app_launch",
                            "Launching rebuilt app");
  steps_.launch(ctx, session_.session, bundleID_);
  // Covers the whole pass, launch included, so it can exceed build plus install: with 60 s and 8 s
  // it may well be 70 s.
  r.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now() - start);
  writeDevStatus(opts_.statusSources, statusPath_, statusCtx_, rebuildNumber_, r);

  // Everything typed during the rebuild is discarded here: a waiting r starts no second rebuild,
  // and a waiting q ends the loop before the outcome is printed, though the status file already
  // has it.
  if (drainKeysForStop()) {
    loop_->requestStop();
    return true;
  }
  out_.Rebuilt({.loop = progress::Loop::kRemote,
                .outcome = Outcome::kRebuilt,
                .elapsed = r.elapsed,
                .build = r.buildDuration,
                .deviceUpdate = r.pushDuration,
                .platform = opts_.platformKey,
                .keys = loop_->keys().enabled});
  return false;
}

base::Status remoteLoop::eventLoop() {
  devKeyInput& keys = loop_->keys();
  for (;;) {
    enum class event { none, quit, rebuild, requested, tick, keysClosed };
    event ev = event::none;
    base::Selector sel;
    // The selector is built anew on each turn, which lets a closed key channel be left out from
    // then on.
    if (keysOpen_) {
      sel.OnRecv<char>(*keys.keys, [&](std::optional<char> k) {
        if (!k) {
          ev = event::keysClosed;
        } else if (*k == 'q') {
          ev = event::quit;
        } else if (*k == 'r') {
          ev = event::rebuild;
        }
      });
    }
    // Requests from the cockpit and from the rebuild signal become the same event, the one that is
    // deferred rather than dropped when it comes too soon.
    sel.OnRecv<bool>(loop_->cockpitQueue(), [&](std::optional<bool>) { ev = event::requested; });
    sel.OnRecv<int>(loop_->rebuildSignals(), [&](std::optional<int>) { ev = event::requested; });
    sel.OnRecv<int>(*ticks_, [&](std::optional<int>) { ev = event::tick; });
    // The wait fails when the loop's context is done, which is a normal end.
    if (!sel.Wait(loop_->ctx()).ok()) return base::Ok();

    switch (ev) {
      case event::quit:
        loop_->requestStop();
        return base::Ok();
      case event::rebuild:
      case event::requested:
        if (rebuild(ev == event::requested)) return base::Ok();
        break;
      case event::tick:
        if (!loop_->checkSessionAlive([this](const base::Context& ctx) {
              return steps_.checkSessionAlive(ctx, session_.session);
            }))
          return base::Ok();
        break;
      case event::keysClosed:
        // A closed channel is always ready to receive, so selecting on it again would make the
        // loop spin. Requests and ticks keep working without keys.
        keysOpen_ = false;
        break;
      // Reached for a key other than q and r; the loop just waits again.
      case event::none:
        break;
    }
  }
}

}  // namespace

base::Status runRemoteLoop(const base::Context& parent, const RemoteLoopOptions& options,
                           RemoteLoopSteps& steps) {
  base::Status ended;
  bool stopped = false;
  {
    // The inner scope destroys the loop, and so runs its clean-ups, before the end is reported.
    // Whether a stop was requested has to be read inside it, while the loop still exists.
    remoteLoop loop(options, steps);
    ended = loop.run(parent);
    stopped = loop.stopped();
  }  // the clean-ups ran
  reportLoopEnd(loopOut(options), ended, stopped);
  return ended;
}

}  // namespace tamso::devloop
