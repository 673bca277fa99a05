// The controls every dev loop shares: the two-stage stopper, the raw key
// reader, the signal handler that feeds the stopper, and the session
// liveness watch that runs while a rebuild's build command runs.
//
// A loop wires them before its device session starts:
//
//   auto [ctx, cancel] = base::WithCancel(parent);
//   std::atomic<int32_t> interrupted{0};
//   devLoopStopper stopper{cancel, root, name, &interrupted,
//                          forceCleanup, exitDevLoopProcess};
//   base::Chan<int> signals(2);
//   platform::signal::NotifyEnds(signals);
//   auto stopSignals = startDevLoopSignalHandler(signals, &stopper);
//   ...                          // device started, app installed, ready text
//   devKeyInput keys = readStdinKeys(ctx, [&] { stopper.RequestStop(); });
//   ...                          // select on *keys.keys; `q` quits, `r` rebuilds
//   keys.restore(); stopSignals(); platform::signal::Stop(signals);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/time.h"
#include "device/worker_request.h"

namespace tamso::device {
class DeviceSessionManager;
struct DeviceSession;
}  // namespace tamso::device

namespace tamso::progress {
class Sink;
}

namespace tamso::devloop {

// The signal `dev rebuild` sends a running loop.
int RebuildSignal();

// A loop's clean-ups, run last-in first-out, once: by run() or at the end of
// the scope.
class devCleanupStack {
 public:
  devCleanupStack() = default;
  devCleanupStack(const devCleanupStack&) = delete;
  devCleanupStack& operator=(const devCleanupStack&) = delete;
  ~devCleanupStack() { run(); }
  void push(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void run() {
    while (!steps_.empty()) {
      std::function<void()> step = std::move(steps_.back());
      steps_.pop_back();
      step();
    }
  }

 private:
  std::vector<std::function<void()>> steps_;
};

// The interval of the loops' liveness ticker and of the rebuild watch.
inline constexpr base::Duration defaultDevSessionPollInterval = std::chrono::seconds(10);
// The bound of one liveness check.
inline constexpr base::Duration kDevSessionCheckTimeout = std::chrono::seconds(5);

// The two-stage stop of one dev loop: the first request cancels the loop's
// context, any later one cleans up the context's files and exits with 130.
struct devLoopStopper {
  base::CancelFunc cancel;
  std::string cwd;
  std::string ctxName;
  // Shared by every caller; changed only by atomic increment. May be null:
  // every request is then the first.
  std::atomic<int32_t>* interrupted = nullptr;
  std::function<void(const std::string& root, std::string_view name)> forceCleanup;
  std::function<void(int code)> exitFunc;
  // Told of each stop request; none tells no one.
  progress::Sink* out = nullptr;

  void RequestStop();
  // Whether a stop was requested (always false without a counter).
  bool stopRequested() const { return interrupted != nullptr && interrupted->load() > 0; }
};
// The process exit of a forced stop: leaves raw key mode, then ends the
// process at once (no clean-ups run).
[[noreturn]] void exitDevLoopProcess(int code);

// RequestStop that is safe on a null stopper.
void requestDevLoopStop(devLoopStopper* stopper);

// What the key reader hands the loop.
struct devKeyInput {
  // Single key bytes, capacity 1; Ctrl+C never arrives here.
  std::shared_ptr<base::Chan<char>> keys;
  // Leaves raw mode (and tells the sink keys are no longer read); harmless
  // to call again.
  std::function<void()> restore;
  // Whether key bindings are live.
  bool enabled = false;
};

// Raw single-key input from standard input when it is a terminal. Ctrl+C
// calls interrupt (when given) instead of being queued. out is told when keys
// are read and when no more, and must outlive the reader.
devKeyInput readStdinKeys(const base::Context& ctx, progress::Sink& out,
                          std::function<void()> interrupt);
// The same on any terminal descriptor (which must stay open while the
// reader runs).
devKeyInput readTerminalKeys(const base::Context& ctx, progress::Sink& out, int fd,
                             std::function<void()> interrupt);

// Answers each end of the front end on the queue (platform/signal/ends.h)
// with a stop request; a lost output (its every write may tell it again)
// only when no stop was requested yet. The returned function ends the
// handler task; it may be called any number of times.
std::function<void()> startDevLoopSignalHandler(base::Chan<int>& signals, devLoopStopper* stopper);

// One liveness check of a session, bounded by the context it is given.
using devSessionAliveCheck = std::function<device::SessionAliveness(const base::Context& ctx)>;

// Until rebuildCtx ends: every poll interval, checks the session; when it has
// ended, reports the loop's stop to out and calls parentCancel.
void monitorSessionDuringRebuild(const base::Context& rebuildCtx, progress::Sink& out,
                                 device::DeviceSessionManager& manager,
                                 const device::DeviceSession& session,
                                 const base::CancelFunc& parentCancel);
void monitorSessionDuringRebuildWith(const base::Context& rebuildCtx, progress::Sink& out,
                                     const devSessionAliveCheck& check,
                                     const base::CancelFunc& parentCancel, base::Clock& clock,
                                     base::Duration interval);

}  // namespace tamso::devloop
