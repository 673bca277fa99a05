// The dev loop's stopper, key reader, signal handler and rebuild liveness
// watch.
#include "devloop/loop_controls.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "device/session.h"
#include "device/session_manager.h"
#include "platform/signal/ends.h"
#include "platform/term/raw_mode_owner.h"
#include "platform/term/terminal.h"
#include "progress/dev_loop.h"

namespace tamso::devloop {

int RebuildSignal() {
  return SIGUSR1;
}

void devLoopStopper::RequestStop() {
  int32_t request = 1;
  if (interrupted != nullptr) request = interrupted->fetch_add(1) + 1;
  using Reason = progress::LoopStop::Reason;
  progress::Sink& lines = progress::Or(out);
  if (request == 1) {
    // The stop goes ahead before the line about it.
    if (cancel) cancel();
    lines.Stopping({.reason = Reason::kRequested});
    return;
  }
  lines.Stopping({.reason = Reason::kForced});
  if (forceCleanup) forceCleanup(cwd, ctxName);
  if (exitFunc) exitFunc(130);
}

void requestDevLoopStop(devLoopStopper* stopper) {
  if (stopper == nullptr) return;
  stopper->RequestStop();
}

namespace {

// Shared by the reader task and the restore function: the task may outlive
// the loop while it waits for a byte. A forced exit (which skips the loop's
// clean-ups) restores the terminal through it.
struct keyReaderState final : platform::term::RawModeOwner {
  void RestoreTerminal() override;

  int fd = -1;
  std::shared_ptr<base::Chan<char>> keys;
  std::function<void()> interrupt;
  base::Context ctx;
  std::mutex mu;
  bool restored = false;
  // Set while the reader handles the bytes of one read; restore waits for it
  // so that a stop request in flight never outlives the loop it reaches.
  bool handling = false;
  std::condition_variable handled;
  std::thread::id reader;
  platform::term::ModeGuard guard;
  progress::Sink* out = nullptr;  // told when keys are read and when no more
};

// Waits while the queue is full; false once the loop's context has ended,
// which is checked before every attempt so that no key follows the end.
bool handOver(keyReaderState& state, char byte) {
  constexpr auto kFullQueuePoll = std::chrono::milliseconds(20);
  for (;;) {
    if (state.ctx.Done()) return false;
    {
      std::lock_guard lock(state.mu);
      if (state.restored) return false;
    }
    if (state.keys->TrySend(byte)) return true;
    base::Event never;
    never.Wait(state.ctx, kFullQueuePoll);
  }
}

// Handles the bytes of one read. Every byte counts, so that two Ctrl+C typed
// at once are two stop requests although the first one's stop restores the
// terminal.
bool handleKeys(keyReaderState& state, const char* bytes, ssize_t n,
                const std::function<void()>& interrupt) {
  for (ssize_t i = 0; i < n; ++i) {
    if (bytes[i] == 3) {
      if (interrupt) interrupt();
      continue;
    }
    if (!handOver(state, bytes[i])) return false;
  }
  return true;
}

void readKeys(const std::shared_ptr<keyReaderState>& state) {
  {
    std::lock_guard lock(state->mu);
    state->reader = std::this_thread::get_id();
  }
  for (;;) {
    char bytes[64];
    ssize_t n = ::read(state->fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::function<void()> interrupt;
    {
      // After restore the loop (and what interrupt reaches) may be gone.
      std::lock_guard lock(state->mu);
      if (state->restored) return;
      interrupt = state->interrupt;
      state->handling = true;
    }
    const bool more = handleKeys(*state, bytes, n, interrupt);
    {
      std::lock_guard lock(state->mu);
      state->handling = false;
    }
    state->handled.notify_all();
    if (!more) return;
  }
}

void restoreReader(keyReaderState& state) {
  std::unique_lock lock(state.mu);
  if (state.restored) return;
  state.restored = true;
  // The reader's own forced exit restores from within its handling.
  if (state.reader != std::this_thread::get_id()) {
    state.handled.wait(lock, [&state] { return !state.handling; });
  }
  state.interrupt = nullptr;
  state.out->NeedsInput(progress::Input::kNone);
  state.guard.Restore();
}

void keyReaderState::RestoreTerminal() {
  restoreReader(*this);
}

devKeyInput disabledKeys(std::shared_ptr<base::Chan<char>> keys) {
  return devKeyInput{std::move(keys), [] {}, false};
}

}  // namespace

devKeyInput readTerminalKeys(const base::Context& ctx, progress::Sink& out, int fd,
                             std::function<void()> interrupt) {
  auto keys = std::make_shared<base::Chan<char>>(1);
  if (!platform::term::IsTerminal(fd)) return disabledKeys(keys);
  base::Result<platform::term::ModeGuard> raw = platform::term::EnterRawMode(fd);
  if (!raw.ok()) return disabledKeys(keys);
  auto state = std::make_shared<keyReaderState>();
  state->fd = fd;
  state->keys = keys;
  state->interrupt = std::move(interrupt);
  state->ctx = ctx;
  state->guard = std::move(*raw);
  state->out = &out;
  out.NeedsInput(progress::Input::kKeys);
  platform::term::SetRawModeOwner(state);
  std::thread(readKeys, state).detach();
  auto restore = [state] { restoreReader(*state); };
  return devKeyInput{keys, restore, true};
}

devKeyInput readStdinKeys(const base::Context& ctx, progress::Sink& out,
                          std::function<void()> interrupt) {
  return readTerminalKeys(ctx, out, STDIN_FILENO, std::move(interrupt));
}

void exitDevLoopProcess(int code) {
  platform::term::RestoreRawModeOwner();
  std::fflush(nullptr);
  std::_Exit(code);
}

std::function<void()> startDevLoopSignalHandler(base::Chan<int>& signals, devLoopStopper* stopper) {
  auto stop = std::make_shared<base::Event>();
  auto task = std::make_shared<std::thread>([&signals, stopper, stop] {
    platform::signal::EndTally ends;
    for (;;) {
      bool stopped = false;
      base::Selector sel;
      sel.OnEvent(*stop, [&] { stopped = true; });
      sel.OnRecv<int>(signals, [&](std::optional<int> sig) {
        if (!sig) {
          stopped = true;
          return;
        }
        // The first end asks the loop to stop; the same end again (a closed
        // terminal's two hang-ups, a lost output) is no second request, and
        // only an interrupt that insists forces the exit.
        // A key's ctrl+c that asked already was the first end.
        if (!ends.Ended() && stopper && stopper->stopRequested()) ends.Take(SIGINT);
        if (ends.Take(*sig) == platform::signal::EndTally::Meaning::kSame) return;
        requestDevLoopStop(stopper);
      });
      if (!sel.Wait(base::Background()).ok() || stopped) return;
    }
  });
  auto once = std::make_shared<std::once_flag>();
  return [stop, task, once] {
    std::call_once(*once, [&] {
      stop->Fire();
      if (task->joinable()) {
        if (task->get_id() == std::this_thread::get_id()) {
          task->detach();
        } else {
          task->join();
        }
      }
    });
  };
}

void monitorSessionDuringRebuildWith(const base::Context& rebuildCtx, progress::Sink& out,
                                     const devSessionAliveCheck& check,
                                     const base::CancelFunc& parentCancel, base::Clock& clock,
                                     base::Duration interval) {
  for (;;) {
    if (!clock.Sleep(rebuildCtx, interval).ok() || rebuildCtx.Done()) return;
    auto [checkCtx, cancelCheck] = base::WithTimeout(rebuildCtx, kDevSessionCheckTimeout);
    device::SessionAliveness alive = check(checkCtx);
    cancelCheck();
    if (alive.alive) continue;
    out.Stopping(
        {.reason = progress::LoopStop::Reason::kSessionEndedDuringRebuild, .detail = alive.reason});
    if (parentCancel) parentCancel();
    return;
  }
}

void monitorSessionDuringRebuild(const base::Context& rebuildCtx, progress::Sink& out,
                                 device::DeviceSessionManager& manager,
                                 const device::DeviceSession& session,
                                 const base::CancelFunc& parentCancel) {
  monitorSessionDuringRebuildWith(
      rebuildCtx, out,
      [&](const base::Context& ctx) { return manager.CheckSessionAlive(ctx, &session); },
      parentCancel, base::RealClock(), defaultDevSessionPollInterval);
}

}  // namespace tamso::devloop
