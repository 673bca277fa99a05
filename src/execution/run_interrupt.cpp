#include "execution/run_interrupt.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "base/trimmed.h"
#include "platform/http/http.h"
#include "progress/sink.h"

namespace tamso::execution {

void runInterruptState::SetTaskID(std::string_view task_id) {
  std::unique_lock lock(mu_);
  taskID_ = base::text::Trimmed(task_id);
}

std::string runInterruptState::TaskID() const {
  std::shared_lock lock(mu_);
  return taskID_;
}

std::shared_ptr<base::Event> runInterruptState::BeginCancelRequest(bool sent) {
  std::unique_lock lock(mu_);
  cancelRequest_ = std::make_shared<base::Event>();
  requestSent_ = sent;
  return cancelRequest_;
}

bool runInterruptState::CancelRequestSent() const {
  std::shared_lock lock(mu_);
  return requestSent_;
}

void runInterruptState::AwaitCancelRequest() const {
  std::shared_ptr<base::Event> request;
  {
    std::shared_lock lock(mu_);
    request = cancelRequest_;
  }
  if (request) request->Wait(base::Background());
}

namespace {

constexpr auto kCancelRequestTimeout = std::chrono::seconds(10);

// written fires once the request is written to its connection, or has ended
// without being written.
base::Status sendRunCancel(const runInterruptOptions& options, const std::string& task_id,
                           const std::shared_ptr<base::Event>& written = nullptr) {
  auto [ctx, release] = base::WithTimeout(base::Background(), kCancelRequestTimeout);
  base::Context sent = ctx;
  if (written) sent = platform::http::WithWrittenNotice(ctx, [written] { written->Fire(); });
  base::Status st = options.requestCancel(sent, task_id);
  release();
  if (written) written->Fire();
  return st;
}

void sayRunCancel(const runInterruptOptions& options, const base::Status& st) {
  progress::Sink& sink = progress::Or(options.sink);
  if (!st.ok()) {
    sink.Failure(fmt::format("Failed to cancel {}: {}", options.nounLower, st.error().text()));
  } else {
    sink.Info(fmt::format("{} cancellation requested", options.nounTitle));
  }
}

}  // namespace

void requestRunCancel(const runInterruptOptions& options, const std::string& task_id) {
  if (!options.requestCancel || task_id.empty()) return;
  sayRunCancel(options, sendRunCancel(options, task_id));
}

namespace {

// Owns the handler's task and its cancel request: the last copy of the stop
// function to go stops the handler and joins both, so no thread outlives the
// command that started it.
struct HandlerTask {
  base::Event stop;
  std::once_flag once;
  std::thread thread;
  std::thread request;  // started by the handler thread, joined after it

  void Stop() {
    std::call_once(once, [this] {
      stop.Fire();
      if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
        if (request.joinable()) request.join();
      }
    });
  }
  ~HandlerTask() {
    Stop();
    if (thread.joinable()) thread.detach();
    if (request.joinable()) request.detach();
  }
};

// The request goes out first; its line waits for the handler's, so that the
// lines keep their order.
std::thread requestCancelInBackground(const runInterruptOptions& options,
                                      const std::string& task_id,
                                      std::shared_ptr<base::Event> written,
                                      std::shared_ptr<const base::Event> announced,
                                      std::shared_ptr<base::Event> done) {
  return std::thread([options, task_id, written = std::move(written),
                      announced = std::move(announced), done = std::move(done)] {
    base::Status st = sendRunCancel(options, task_id, written);
    announced->Wait(base::Background());
    sayRunCancel(options, st);
    if (done) done->Fire();
  });
}

void runHandler(const base::Context& ctx, const base::CancelFunc& cancel, base::Chan<int>& signals,
                runInterruptState* state, const runInterruptOptions& options, HandlerTask& task) {
  bool cancelling = false;
  platform::signal::EndTally ends;
  // What a forced exit waits for: the first end's cancel request written, or
  // what it stops without one.
  std::shared_ptr<base::Event> written;
  auto awaitStop = [&] {
    if (written) {
      (void)written->Wait(base::Background(), platform::signal::kStopWriteWait);
    } else if (options.stopped) {
      (void)options.stopped->Wait(base::Background(), platform::signal::kStopWriteWait);
    }
  };
  for (;;) {
    enum class Next { kNone, kStop, kContextEnded, kClosed, kSignal } next = Next::kNone;
    int got = 0;
    base::Selector sel;
    sel.OnEvent(task.stop, [&] { next = Next::kStop; });
    sel.OnRecv<int>(signals, [&](std::optional<int> sig) {
      next = sig ? Next::kSignal : Next::kClosed;
      got = sig.value_or(0);
    });
    base::Status waited = sel.Wait(cancelling ? base::Background() : ctx);
    if (!waited.ok()) next = Next::kContextEnded;

    switch (next) {
      case Next::kStop:
      case Next::kClosed:
      case Next::kNone:
        return;
      case Next::kContextEnded:
        if (state && state->Cancelled()) {
          cancelling = true;  // the handler cancelled it: keep waiting for signals
          continue;
        }
        return;
      case Next::kSignal:
        break;
    }
    switch (ends.Take(got)) {
      case platform::signal::EndTally::Meaning::kSame:
        continue;
      case platform::signal::EndTally::Meaning::kInsisted:
        // The cancel request is on its way before the exit, which never
        // waits for its answer.
        awaitStop();
        progress::Or(options.sink).Interrupted({.noun = options.nounLower, .forced = true});
        if (options.exitFunc) {
          options.exitFunc(130);
        } else {
          std::_Exit(130);
        }
        return;
      case platform::signal::EndTally::Meaning::kFirst:
        break;
    }
    cancelling = true;
    // The request goes out, and is registered, before the wait is cancelled
    // and before any line: the waiter that wakes up awaits it rather than
    // ending the process first, and a lost output cannot cut it off.
    const std::string task_id = state ? state->TaskID() : std::string();
    const bool request = !task_id.empty() && options.requestCancel;
    std::shared_ptr<base::Event> done = state ? state->BeginCancelRequest(request) : nullptr;
    if (state) state->MarkCancelled();
    auto announced = std::make_shared<base::Event>();
    if (request) {
      written = std::make_shared<base::Event>();
      task.request = requestCancelInBackground(options, task_id, written, announced, done);
    }
    if (cancel) cancel();
    progress::Or(options.sink).StepEnded();
    // Its line once the request is written.
    awaitStop();
    progress::Or(options.sink).Interrupted({.noun = options.nounLower});
    announced->Fire();
    if (!request && done) done->Fire();
  }
}

}  // namespace

std::function<void()> startRunInterruptHandler(const base::Context& ctx, base::CancelFunc cancel,
                                               base::Chan<int>& signals, runInterruptState* state,
                                               runInterruptOptions options) {
  auto task = std::make_shared<HandlerTask>();
  HandlerTask* raw = task.get();
  task->thread =
      std::thread([ctx, cancel = std::move(cancel), &signals, state, options = std::move(options),
                   raw] { runHandler(ctx, cancel, signals, state, options, *raw); });
  return [task] { task->Stop(); };
}

}  // namespace tamso::execution
