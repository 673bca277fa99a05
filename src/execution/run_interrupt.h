// The ends of a front end (platform/signal/ends.h) during a long wait (a
// test run, a workflow run, a device live step): the first end cancels the
// wait and asks the service to cancel the task ("Cancelling ..." once that
// request is written); the same end again changes nothing, and an interrupt
// that insists (EndTally) ends the process with status 130 once the request
// is written (waiting for that at most kStopWriteWait, never for its
// answer).
//
//   base::Chan<int> signals(2);
//   platform::signal::NotifyEnds(signals);
//   auto [wait_ctx, cancel] = base::WithCancel(ctx);
//   runInterruptState state;
//   auto stop = startRunInterruptHandler(wait_ctx, cancel, signals, &state,
//                                        {"test", "Test", requestCancel, exit, &sink});
//   ... wait, calling state.SetTaskID(task_id) once it is known ...
//   stop();
//   platform::signal::Stop(signals);
//   if (state.Cancelled()) { state.AwaitCancelRequest(); ...report the cancellation... }
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"

namespace tamso::progress {
class Sink;
}

namespace tamso::execution {

// Shared between the waiting command and the handler's task.
class runInterruptState {
 public:
  void SetTaskID(std::string_view task_id);  // stored trimmed
  std::string TaskID() const;
  void MarkCancelled() { cancelled_.store(true); }
  bool Cancelled() const { return cancelled_.load(); }
  // The completion of what the handler does on the first end: its cancel
  // request (when it sends one) and its lines.
  std::shared_ptr<base::Event> BeginCancelRequest(bool sent);
  // Waits until that is done (the request has a deadline of its own);
  // returns at once when the handler did nothing. A wait that ends by an
  // interrupt calls it before the process exits, so the request is never
  // cut off.
  void AwaitCancelRequest() const;
  // Whether the handler sent a cancel request for the task.
  bool CancelRequestSent() const;

 private:
  mutable std::shared_mutex mu_;
  std::string taskID_;
  std::shared_ptr<base::Event> cancelRequest_;
  bool requestSent_ = false;
  std::atomic<bool> cancelled_{false};
};

struct runInterruptOptions {
  std::string nounLower;  // "test", "workflow", a device step's noun
  std::string nounTitle;  // "Test", "Workflow", a device step's label
  // Asks the service to cancel a task id; optional.
  std::function<base::Status(const base::Context& ctx, const std::string& task_id)> requestCancel;
  // Ends the process; std::_Exit when absent.
  std::function<void(int status)> exitFunc;
  // Where the handler's lines go; nowhere when absent. It outlives the handler.
  progress::Sink* sink = nullptr;
  // Without a cancel request, fires once what the first end stops is stopped
  // (the work of runInterruptible has returned); the line about the end and
  // a forced exit wait for it as they wait for a request to be written. It
  // outlives the handler; may be null.
  const base::Event* stopped = nullptr;
};

// Starts the handler's task. The caller registers the ends on the signal
// queue (capacity 2) before the call and stops delivery after the wait. The
// returned stop function may be called any number of times; only the first
// call has an effect. state may be null.
std::function<void()> startRunInterruptHandler(const base::Context& ctx, base::CancelFunc cancel,
                                               base::Chan<int>& signals, runInterruptState* state,
                                               runInterruptOptions options);

// Asks the service to cancel the task, within a deadline of its own, and
// says how that went on the options' sink ("<Title> cancellation requested",
// "Failed to cancel <noun>: <err>").
void requestRunCancel(const runInterruptOptions& options, const std::string& task_id);

// Runs work under the ends of a front end: the first cancels the context
// handed to work, so that what it started is stopped and it returns; an
// interrupt that insists ends the process with status 130 once work has
// returned, or kStopWriteWait after it. *interrupted tells whether an end
// came.
template <class Work>
auto runInterruptible(const base::Context& parent, runInterruptOptions options, bool* interrupted,
                      Work&& work) {
  auto [ctx, cancel] = base::WithCancel(parent);
  base::Chan<int> signals(2);
  platform::signal::NotifyEnds(signals);
  runInterruptState state;
  base::Event stopped;
  if (!options.stopped) options.stopped = &stopped;
  std::function<void()> stop =
      startRunInterruptHandler(ctx, cancel, signals, &state, std::move(options));
  auto result = work(ctx);
  stopped.Fire();
  stop();
  platform::signal::Stop(signals);
  cancel();
  *interrupted = state.Cancelled();
  return result;
}

}  // namespace tamso::execution
