// The wait of a run under the run interrupt handler, and the lines of a run
// from its start to its end.
#include "execution/run_follow.h"

#include <fmt/format.h>

#include "base/gotext.h"
#include "base/past_end.h"
#include "base/shown_command.h"
#include "base/trimmed.h"
#include "config/base_urls.h"
#include "config/run_report_url.h"
#include "execution/execution.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "progress/run.h"
#include "progress/sink.h"

namespace tamso::execution {

// Order matters: the signal queue is registered before the handler thread starts to read it. That
// thread keeps a reference to signals_ and a pointer to state_, so both must stay in place until
// stop_ has run.
runWait::runWait(const base::Context& parent, std::string noun_lower, std::string noun_title,
                 CancelRequest request_cancel, std::function<void(int status)> exit,
                 progress::Sink& sink) {
  auto [ctx, cancel] = base::WithCancel(parent);
  ctx_ = std::move(ctx);
  cancel_ = std::move(cancel);
  // Kept as a member because AwaitCancelRequest may need the same request and sink later; the
  // handler works on its own copy.
  options_ = runInterruptOptions{.nounLower = std::move(noun_lower),
                                 .nounTitle = std::move(noun_title),
                                 .requestCancel = std::move(request_cancel),
                                 .exitFunc = std::move(exit),
                                 .sink = &sink};
  platform::signal::NotifyEnds(signals_);
  stop_ = startRunInterruptHandler(ctx_, cancel_, signals_, &state_, options_);
}

void runWait::AwaitCancelRequest() const {
  // Returns once the handler's lines are out and any request it sent has been answered or has
  // timed out.
  state_.AwaitCancelRequest();
  // The start's answer came after the end: the run it names is cancelled now.
  if (state_.Cancelled() && !state_.CancelRequestSent()) {
    // Runs when the handler saw an empty task id, sent nothing, and SetTaskID stored one
    // afterwards. It blocks for the answer, and does nothing if the id is still empty.
    // CancelRequestSent stays false, so another call would send again.
    requestRunCancel(options_, state_.TaskID());
  }
}

runWait::~runWait() {
  // Comes first: it joins the handler thread, which still uses signals_ and state_, before those
  // members are destroyed.
  stop_();
  platform::signal::Stop(signals_);
  cancel_();
}

namespace {

// Begins the step of a run's start and gives the noun of its wait, so that
// the step is reported before the wait begins.
std::string nounAfterStartStep(const runFollow::Kind& kind, progress::Sink& sink) {
  sink.StepBegan(fmt::format("Starting {} execution...", kind.noun_lower));
  return kind.noun_lower;
}

}  // namespace

// kind_ must stay declared before wait_, whose initialiser reads the nouns from it.
runFollow::runFollow(const base::Context& parent, Kind kind, bool dev_mode,
                     runWait::CancelRequest request_cancel, std::function<void(int status)> exit,
                     progress::Sink& sink)
    : kind_(std::move(kind)),
      dev_mode_(dev_mode),
      sink_(sink),
      wait_(parent, nounAfterStartStep(kind_, sink), kind_.noun_title, std::move(request_cancel),
            std::move(exit), sink) {}

// Runs for each status, but links once: with task ids "", "t1", "t1" the link appears at the
// second status.
void runFollow::Progress(const std::string& task_id) {
  sink_.StepEnded();
  if (report_link_shown_ || task_id.empty()) return;
  report_link_shown_ = true;
  const std::string url = config::RunReportURL(config::GetAppURL(dev_mode_), kind_.report_path,
                                               task_id, config::TaskIDText::kVerbatim);
  sink_.Linked({.url = url});
}

void runFollow::NoteStart(std::string_view status, std::string_view task_id) {
  // Both conditions count: an unknown outcome that has a task id is not a lost start. An id of
  // blanks counts as none.
  startLost_ = status == kRunStatusUnknown && base::text::Trimmed(task_id).empty();
}

base::Status runFollow::Ended(const base::Error* failure) {
  sink_.StepEnded();
  using Kind = progress::Outcome::Kind;
  // Checked before failure, because cancelling the context can itself make the run return an
  // error. That error is dropped here, and even a successful result ends as cancelled.
  if (wait_.Cancelled()) {
    // Awaited before the outcome is reported, so the handler's lines precede it and the request is
    // finished before the caller can exit.
    wait_.AwaitCancelRequest();
    // If both flags are set, the unanswered text below is used.
    if (startLost_ && !startUnanswered_) {
      const std::string said = fmt::format(
          "The answer to the {} start was lost; the {} may have started (see {})", kind_.noun_lower,
          kind_.noun_lower, base::ShellCommandInText(base::ShownCommand::Of(kind_.look), '\''));
      sink_.Ended({.kind = Kind::kCancelled, .text = said});
      return base::Error(kind_.noun_lower + " cancelled after its start's answer was lost");
    }
    if (startUnanswered_) {
      const std::string said = fmt::format(
          "The service did not answer the {} start within {} of its cancellation; the {} may "
          "have started (see {})",
          kind_.noun_lower, base::FormatDuration(base::kStartAnswerGrace), kind_.noun_lower,
          base::ShellCommandInText(base::ShownCommand::Of(kind_.look), '\''));
      sink_.Ended({.kind = Kind::kCancelled, .text = said});
      return base::Error(kind_.noun_lower + " cancelled before the service answered its start");
    }
    const std::string said = fmt::format("{} cancelled by user", kind_.noun_title);
    sink_.Ended({.kind = Kind::kCancelled, .text = said});
    return base::Error(kind_.noun_lower + " cancelled");
  }
  if (failure) {
    const std::string said =
        fmt::format("{} execution failed: {}", kind_.noun_title, failure->text());
    sink_.Ended({.kind = Kind::kFailed, .text = said});
    // The caller gets the error without the prefix: "no route" is shown as "Test execution failed:
    // no route" but returned as "no route".
    return *failure;
  }
  // Done means that following the run gave no error; the run's own status is not looked at here.
  sink_.Ended({.kind = Kind::kDone});
  return base::Ok();
}

void printRunHeader(progress::Sink& sink, std::string_view version, std::string_view title,
                    std::string_view id, int64_t retries) {
  sink.Started({.version = version});
  sink.Running({.title = title, .id = id, .retries = retries});
}

void printQueuedRun(progress::Sink& sink, std::string_view title, std::string_view task_id,
                    std::string_view report_url) {
  sink.Success(fmt::format("{} queued successfully", title));
  sink.Info(fmt::format("Task ID: {}", task_id));
  sink.Link("Report", report_url);
}

std::string runEndedText(std::string_view noun, std::string_view status,
                         std::string_view otherwise) {
  if (status == "timeout") return fmt::format("{} timed out", noun);
  if (status == "cancelled") return fmt::format("{} was cancelled", noun);
  // Any other status is left out of the text, so otherwise must read on from the noun: "test",
  // "failed" and "did not pass" give "test did not pass".
  return fmt::format("{} {}", noun, otherwise);
}

}  // namespace tamso::execution
