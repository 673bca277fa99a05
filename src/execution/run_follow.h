// The wait of one run under the run interrupt handler and what a run reports
// from its start to its end: the step of its start, the report link, its end
// (cancelled, failed or done), the header of a run and of a queued one. They
// go to the sink the caller gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "execution/run_interrupt.h"

namespace tamso::progress {
class Sink;
}

namespace tamso::execution {

// The cancellable context of one run's wait with the run interrupt handler
// watching the ends of the front end; at destruction the handler stops, signal
// delivery stops and the context is cancelled.
class runWait {
 public:
  using CancelRequest =
      std::function<base::Status(const base::Context& ctx, const std::string& task_id)>;
  // exit ends the process after a second interrupt (std::_Exit when unset);
  // the handler's lines go to sink, which outlives the wait.
  runWait(const base::Context& parent, std::string noun_lower, std::string noun_title,
          CancelRequest request_cancel, std::function<void(int status)> exit, progress::Sink& sink);
  ~runWait();
  runWait(const runWait&) = delete;
  runWait& operator=(const runWait&) = delete;

  const base::Context& context() const { return ctx_; }
  void SetTaskID(std::string_view task_id) { state_.SetTaskID(task_id); }
  bool Cancelled() const { return state_.Cancelled(); }
  // After an end: waits for the cancel request to the service, and sends it
  // for a task whose start was answered after the end.
  void AwaitCancelRequest() const;

 private:
  base::Context ctx_;
  base::CancelFunc cancel_;
  base::Chan<int> signals_{2};
  runInterruptState state_;
  runInterruptOptions options_;
  std::function<void()> stop_;
};

// One run followed to its end: the start's step until its first status, the
// report link once the task id is known, the run interrupt handler, and the
// run's end: cancelled, failed or done.
//
//   runFollow follow(cmd.Context(), {"test", "Test", "tests"}, dev_mode, cancel, exit, sink);
//   follow.Attach<sse::TestStatus>(params, printStatus);
//   auto ran = follow.Finish(execution::RunTest(follow.context(), run_services, params));
class runFollow {
 public:
  struct Kind {
    std::string noun_lower;   // "test", "workflow"
    std::string noun_title;   // "Test", "Workflow"
    std::string report_path;  // "tests", "workflows"
    // The command that lists the recent runs ("tamso test history <id>"),
    // named when the start went unanswered after an end.
    std::vector<std::string> look;
  };
  // Begins the step "Starting <noun> execution..." and the wait; what it
  // reports goes to sink, which outlives the follow.
  runFollow(const base::Context& parent, Kind kind, bool dev_mode,
            runWait::CancelRequest request_cancel, std::function<void(int status)> exit,
            progress::Sink& sink);

  const base::Context& context() const { return wait_.context(); }

  // Sets the task and progress callbacks of params; print shows one status
  // after the start's step ended and the report link was shown.
  template <class RunStatus, class Params>
  void Attach(Params& params, std::function<void(const RunStatus&)> print) {
    params.OnTaskStarted = [this](const std::string& task_id) { wait_.SetTaskID(task_id); };
    params.OnStartUnanswered = [this] { startUnanswered_ = true; };
    params.OnProgress = [this, print = std::move(print)](const RunStatus& s) {
      Progress(s.TaskID);
      print(s);
    };
  }

  // The run's result, its end reported. After an interrupt: cancelled,
  // "<Noun> cancelled by user", and the error "<noun> cancelled" (when the
  // service did not answer the start within the grace, or its answer was
  // lost, that the run may have started and the command that looks); a failed
  // run: failed, "<Noun> execution failed: <err>", and its error.
  template <class RunResult>
  base::Result<RunResult> Finish(base::Result<RunResult> ran) {
    if constexpr (requires(const RunResult& r) {
                    r.status;
                    r.task_id;
                  }) {
      if (ran.ok()) NoteStart(ran->status, ran->task_id);
    }
    TAMSO_TRY(Ended(ran.ok() ? nullptr : &ran.error()));
    return ran;
  }

 private:
  void Progress(const std::string& task_id);
  // A start whose answer was lost (no task, an unknown outcome) may have
  // started the run even when the end came first.
  void NoteStart(std::string_view status, std::string_view task_id);
  base::Status Ended(const base::Error* failure);

  Kind kind_;
  bool dev_mode_;
  progress::Sink& sink_;
  runWait wait_;
  bool report_link_shown_ = false;
  std::atomic<bool> startUnanswered_{false};
  bool startLost_ = false;
};

// The run's start with the version, "Running <Title>", a break, "<Title> ID: <id>"
// and the retries when above one.
void printRunHeader(progress::Sink& sink, std::string_view version, std::string_view title,
                    std::string_view id, int64_t retries);
// "<Title> queued successfully", the task id and the report link.
void printQueuedRun(progress::Sink& sink, std::string_view title, std::string_view task_id,
                    std::string_view report_url);
// The error text of a finished run that did not pass: "<noun> timed out",
// "<noun> was cancelled", else "<noun> <otherwise>".
std::string runEndedText(std::string_view noun, std::string_view status,
                         std::string_view otherwise);

}  // namespace tamso::execution
