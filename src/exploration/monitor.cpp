#include "exploration/monitor.h"

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <thread>

#include "api/explorations.h"
#include "base/chan.h"
#include "base/context.h"
#include "base/past_end.h"
#include "exploration/outcome.h"
#include "platform/http/http.h"
#include "platform/signal/ends.h"

namespace tamso::exploration {

namespace {

using Clock = std::chrono::steady_clock;
using Report = api::ExplorationRunReportResponse;

struct exploreProgress {
  std::string execution_status;
  std::string tovra_status;
  int64_t completed = 0;
  int64_t total = 0;
  bool operator==(const exploreProgress&) const = default;
};

exploreProgress progressOf(const Report& report) {
  return {report.run.execution_status, report.run.tovra_status,
          report.completed_children.value_or(0), report.total_children.value_or(0)};
}

// The one cancel request after an interrupt, on a thread of its own with a
// context of its own. Its answer goes into a queue of one, so the task never
// blocks; the request is abandoned (its context ended) when the wait
// returns before it has answered.
class cancelTask {
 public:
  cancelTask(const base::Context& parent, const exploreMonitorClient& client, std::string run_id,
             std::chrono::nanoseconds budget)
      : answer_(std::make_shared<base::Chan<std::optional<base::Error>>>(1)),
        written_(std::make_shared<base::Event>()) {
    auto [ctx, cancel] = base::WithTimeout(base::WithoutCancel(parent), budget);
    cancel_ = cancel;
    base::Context sent =
        platform::http::WithWrittenNotice(ctx, [written = written_] { written->Fire(); });
    thread_ = std::thread([ctx = sent, send = client.CancelExploration, run_id = std::move(run_id),
                           answer = answer_, written = written_] {
      base::Status st = send(ctx, run_id);
      written->Fire();
      answer->TrySend(st.ok() ? std::nullopt : std::optional<base::Error>(st.error()));
    });
  }
  ~cancelTask() {
    cancel_();
    thread_.join();
  }
  cancelTask(const cancelTask&) = delete;
  cancelTask& operator=(const cancelTask&) = delete;

  base::Chan<std::optional<base::Error>>& answer() { return *answer_; }
  // Waits until the request is written (or has ended), at most the time an
  // insisting interrupt waits for that.
  void AwaitWritten() const {
    (void)written_->Wait(base::Background(), platform::signal::kStopWriteWait);
  }

 private:
  std::shared_ptr<base::Chan<std::optional<base::Error>>> answer_;
  std::shared_ptr<base::Event> written_;
  base::CancelFunc cancel_;
  std::thread thread_;
};

}  // namespace

namespace {

// Runs call under ctx until the first end that signals (may be null) delivers
// meanwhile: from then on no new attempt of its request goes out, and one
// already sent has grace more for its answer (unanswered, may be empty, is
// told when none came). That end is put back for the wait that takes it.
// Whether an end came.
bool callUntilEnd(const base::Context& ctx, base::Chan<int>* signals, base::Duration grace,
                  const std::function<void(const base::Context&)>& call,
                  const std::function<void()>& unanswered) {
  base::Event ended;
  std::optional<int> first;
  auto [watch, stopWatch] = base::WithCancel(base::Background());
  std::thread watcher;
  if (signals != nullptr) {
    watcher = std::thread([&, watch = watch] {
      base::Result<std::optional<int>> got = signals->Recv(watch);
      if (got.ok() && *got) {
        first = **got;
        ended.Fire();
      }
    });
  }
  base::CallPastEnd(ctx, {.grace = grace, .ending = &ended, .graceOver = unanswered}, call);
  stopWatch();
  if (watcher.joinable()) watcher.join();
  if (first) signals->TrySend(*first);
  return first.has_value();
}

}  // namespace

base::Result<api::ExplorationLaunchResponse> launchUnderEnds(
    const base::Context& ctx, base::Chan<int>* signals,
    const std::function<base::Result<api::ExplorationLaunchResponse>(const base::Context&)>& launch,
    const std::function<void()>& unanswered) {
  std::optional<base::Result<api::ExplorationLaunchResponse>> launched;
  callUntilEnd(
      ctx, signals, base::kStartAnswerGrace, [&](const base::Context& c) { launched = launch(c); },
      unanswered);
  if (!launched) return base::Error("exploration launch ended");
  return std::move(*launched);
}

exploreMonitorResult monitorExploration(const base::Context& ctx,
                                        const exploreMonitorClient& client, std::string_view run_id,
                                        std::ostream& progress, bool show_progress,
                                        base::Chan<int>* signals,
                                        const exploreMonitorSettings& settings) {
  const std::chrono::nanoseconds interval =
      settings.poll_interval > std::chrono::nanoseconds::zero() ? settings.poll_interval
                                                                : explorePollInterval;
  Clock::time_point next_tick = Clock::now() + interval;
  std::shared_ptr<Report> last;
  std::optional<exploreProgress> shown;
  platform::signal::EndTally ends;
  for (;;) {
    // An end during the fetch ends it (its retries included) and is taken
    // by the wait below, which cancels the run.
    std::optional<base::Result<Report>> got;
    const bool ended_in_fetch = callUntilEnd(
        ctx, signals, base::Duration::zero(),
        [&](const base::Context& c) { got = client.GetExplorationReport(c, run_id); }, {});
    if (!got) got = base::Result<Report>(base::Error("exploration report fetch ended"));
    if (!got->ok() && !ended_in_fetch) {
      return {nullptr, base::Error::Wrap("monitor exploration", got->error())};
    }
    if (got->ok()) {
      last = std::make_shared<Report>(std::move(**got));
      exploreProgress now_progress = progressOf(*last);
      if (show_progress && (!shown || *shown != now_progress)) {
        progress << fmt::format("Explore {} \u00b7 Tovra {} \u00b7 explorers {}/{} complete\n",
                                now_progress.execution_status, now_progress.tovra_status,
                                now_progress.completed, now_progress.total)
                 << std::flush;
      }
      shown = std::move(now_progress);
      if (isExploreTerminal(last->run)) return {last, std::nullopt};
    }

    // The first of a tick, an end of the front end and the end of the wait.
    bool interrupted = false;
    base::Selector wait;
    if (signals != nullptr) {
      wait.OnRecv<int>(*signals, [&](std::optional<int> sig) {
        if (sig) {
          interrupted = true;
          ends.Take(*sig);
        } else {
          signals = nullptr;  // closed: no more interrupts
        }
      });
    }
    const Clock::time_point now = Clock::now();
    wait.OnTimeout(next_tick > now ? next_tick - now : std::chrono::nanoseconds::zero(), [] {});
    if (base::Status st = wait.Wait(ctx); !st.ok()) {
      return {last, base::Error::Wrap(fmt::format("stopped waiting for exploration {}", run_id),
                                      st.error())};
    }
    if (!interrupted) {
      // Ticks missed meanwhile are merged into this one.
      for (const Clock::time_point after = Clock::now(); next_tick <= after;)
        next_tick += interval;
      continue;
    }

    // The cancel request is written before the line about it.
    cancelTask task(ctx, client, std::string(run_id), settings.cancel_budget);
    task.AwaitWritten();
    progress << "Cancelling exploration... Press Ctrl-C again to stop waiting.\n" << std::flush;
    enum { kAnswer, kSecondInterrupt, kNotYet } what = kAnswer;
    std::optional<base::Error> cancel_err;
    for (;;) {
      bool closed_signals = false;
      base::Selector cancelling;
      if (signals != nullptr) {
        cancelling.OnRecv<int>(*signals, [&](std::optional<int> sig) {
          if (!sig) {
            closed_signals = true;
          } else if (ends.Take(*sig) == platform::signal::EndTally::Meaning::kInsisted) {
            what = kSecondInterrupt;
          } else {
            what = kNotYet;  // the same end again
          }
        });
      }
      cancelling.OnRecv<std::optional<base::Error>>(
          task.answer(), [&](std::optional<std::optional<base::Error>> answer) {
            what = kAnswer;
            if (answer) cancel_err = std::move(*answer);
          });
      if (base::Status st = cancelling.Wait(ctx); !st.ok()) {
        return {last, base::Error::Wrap("stopped waiting for cancellation", st.error())};
      }
      if (closed_signals) {
        signals = nullptr;
        continue;
      }
      if (what != kNotYet) break;
    }
    if (what == kSecondInterrupt) {
      // The request is on its way before the wait gives up its answer.
      task.AwaitWritten();
      return {last, base::Error("forced stop while cancellation was in progress")};
    }
    if (cancel_err) return {last, base::Error::Wrap("cancel exploration", *cancel_err)};

    auto [fetch_ctx, release] =
        base::WithTimeout(base::WithoutCancel(ctx), settings.final_fetch_budget);
    auto final_report = client.GetExplorationReport(fetch_ctx, run_id);
    release();
    if (!final_report.ok()) return {nullptr, final_report.error()};
    return {std::make_shared<Report>(std::move(*final_report)), std::nullopt};
  }
}

}  // namespace tamso::exploration
