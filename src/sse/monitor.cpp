#include "sse/monitor.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <thread>

#include "api/errors.h"
#include "api/run_follow.h"
#include "api/runs_service.h"
#include "base/chan.h"
#include "base/clock.h"
#include "base/clock_timer.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "diag/logger.h"
#include "sse/events.h"
#include "sse/workflow_counts.h"
#include "status/status.h"

namespace tamso::sse {
namespace {

namespace json = base::json;
using base::Error;

constexpr int kMaxConsecutiveFailures = 10;

// --- answers read by polling ---

struct testPollAnswer {
  std::string status;
  double progress = 0;
  std::string current_step;
  int64_t current_step_index = 0;
  std::optional<int64_t> total_steps;
  int64_t steps_completed = 0;
  std::string error_message;
  std::optional<bool> success;
  std::optional<double> execution_time_seconds;
};
TAMSO_JSON_RECORD(testPollAnswer) {
  field("status", &Self::status);
  field("progress", &Self::progress);
  field("current_step", &Self::current_step);
  field("current_step_index", &Self::current_step_index);
  field("total_steps", &Self::total_steps, kNullable);
  field("steps_completed", &Self::steps_completed);
  field("error_message", &Self::error_message);
  field("success", &Self::success, kNullable);
  field("execution_time_seconds", &Self::execution_time_seconds, kNullable);
}

struct workflowPollAnswer : workflowCounts {};
TAMSO_JSON_RECORD(workflowPollAnswer) {
  workflowCountFields(*this);
}

struct childTask {
  std::string test_name;
  std::string platform;
  std::string status;
  std::optional<bool> success;
  std::optional<double> execution_time_seconds;
};
TAMSO_JSON_RECORD(childTask) {
  field("test_name", &Self::test_name);
  field("platform", &Self::platform);
  field("status", &Self::status);
  field("success", &Self::success, kNullable);
  field("execution_time_seconds", &Self::execution_time_seconds, kNullable);
}

struct unifiedReport {
  std::optional<std::vector<childTask>> child_tasks;
};
TAMSO_JSON_RECORD(unifiedReport) {
  field("child_tasks", &Self::child_tasks, kNullable);
}

// Go's time.Ticker as the polling loop uses it: ticks on a fixed grid, at
// most one waiting while the loop is busy.
class Ticker {
 public:
  explicit Ticker(base::Duration interval)
      : interval_(interval), next_(std::chrono::steady_clock::now() + interval) {}

  base::Status Wait(const base::Context& ctx) {
    auto now = std::chrono::steady_clock::now();
    if (next_ <= now) {
      // A tick is waiting; those missed meanwhile are dropped.
      while (next_ <= now)
        next_ += interval_;
      return ctx.Err() ? base::Status(*ctx.Err()) : base::Ok();
    }
    if (auto s = base::Sleep(ctx, next_ - now); !s.ok()) return s;
    next_ += interval_;
    return base::Ok();
  }

 private:
  base::Duration interval_;
  base::SteadyTime next_;
};

// --- the event stream ---

struct StreamState {
  base::Chan<SSEEvent> events{10};
  base::Chan<Error> errors{1};
  base::Event head;  // the answer's head arrived, or the request failed first
  int status = 0;
  std::optional<Error> connect_error;
};

// The stream has no time limit of its own: the call's deadline bounds it.
void ReadStream(base::Context ctx, const api::RunsService& runs, std::shared_ptr<StreamState> st) {
  EventParser parser;
  bool stopped = false;  // ended by the context while handing on an event
  base::Status result =
      runs.StreamRunEvents(ctx, {.on_head = [&](int status) -> base::Status {
                                   st->status = status;
                                   st->head.Fire();
                                   if (status != 200) return Error("unexpected status");
                                   return base::Ok();
                                 },
                                 .on_data = [&](std::string_view chunk) -> base::Status {
                                   if (auto err = ctx.Err()) {
                                     stopped = true;
                                     return *err;
                                   }
                                   return parser.Feed(chunk, [&](SSEEvent ev) -> base::Status {
                                     auto sent = st->events.Send(ctx, std::move(ev));
                                     if (!sent.ok()) stopped = true;
                                     return sent;
                                   });
                                 }});
  if (!st->head.Fired()) {
    st->connect_error = result.ok() ? Error("no answer") : result.error();
    st->head.Fire();
  } else if (st->status == 200 && !result.ok() && !stopped) {
    st->errors.TrySend(result.error());
  }
  st->errors.Close();
  st->events.Close();
}

template <class S>
struct StreamResult {
  std::optional<S> last;
  std::optional<Error> error;
};

// One status poll made while the stream is idle: the status read (none when
// the poll failed), given the last status the call has seen.
template <class S>
using IdlePoll = std::function<std::optional<S>(const base::Context&, const std::optional<S>&)>;

// While the stream carries nothing for the task for `idle_interval`, the
// task's status is polled (and again after each further interval), so that a
// stream that stays open without the task's events still sees the run end. A
// failed poll changes nothing; `settle` decides whether a polled status ends
// the wait, as it does in the polling loop. The interval runs on `clock`.
template <class S, class Handler>
StreamResult<S> FollowStream(const base::Context& ctx, const api::RunsService& runs,
                             std::string_view task_id, Handler&& handle,
                             const std::function<void(const S&)>& on_progress, base::Clock& clock,
                             base::Duration idle_interval, const IdlePoll<S>& idle_poll,
                             bool (*settle)(S&)) {
  auto st = std::make_shared<StreamState>();
  auto [stream_ctx, cancel] = base::WithCancel(ctx);
  std::thread reader(ReadStream, stream_ctx, std::cref(runs), st);
  struct Joiner {
    std::thread& t;
    base::CancelFunc& cancel;
    ~Joiner() {
      cancel();
      t.join();
    }
  } joiner{reader, cancel};

  if (!st->head.Wait(ctx)) return {std::nullopt, *ctx.Err()};
  if (st->connect_error) {
    if (base::As<api::RequestNotMade>(*st->connect_error)) {
      return {std::nullopt, Error::Wrap("failed to create SSE request", *st->connect_error)};
    }
    return {std::nullopt, Error::Wrap("SSE connection failed", *st->connect_error)};
  }
  if (st->status != 200) {
    return {std::nullopt, Error(fmt::format("SSE connection failed with status: {}", st->status))};
  }

  StreamResult<S> out;
  bool errors_open = true;
  // A token whenever the clock may have reached idle_due.
  base::Chan<int> idle_wake{1};
  base::ClockTimer idle_timer(clock, [&idle_wake] { idle_wake.TrySend(0); });
  std::optional<base::SteadyTime> armed;
  auto idle_due = clock.Steady() + idle_interval;
  for (;;) {
    if (clock.Steady() >= idle_due) {
      if (std::optional<S> polled = idle_poll(ctx, out.last)) {
        if (on_progress) on_progress(*polled);
        const bool final = settle(*polled);
        out.last = std::move(polled);
        if (final) return out;
      }
      idle_due = clock.Steady() + idle_interval;
    }
    if (armed != idle_due) {
      idle_timer.Arm(idle_due);
      armed = idle_due;
    }

    std::optional<Error> ended;
    bool done = false;
    base::Selector sel;
    sel.OnRecv<SSEEvent>(st->events, [&](std::optional<SSEEvent> ev) {
      if (!ev) {
        ended = Error("SSE stream closed unexpectedly");
        return;
      }
      std::optional<S> status = handle(*ev, task_id);
      if (!status) return;
      if (on_progress) on_progress(*status);
      idle_due = clock.Steady() + idle_interval;
      if (status::IsTerminal(status->Status)) done = true;
      out.last = std::move(status);
    });
    if (errors_open) {
      sel.OnRecv<Error>(st->errors, [&](std::optional<Error> err) {
        if (!err) {
          errors_open = false;
          return;
        }
        ended = Error::Wrap("SSE stream error", *err);
      });
    }
    sel.OnRecv<int>(idle_wake, [](std::optional<int>) {});
    if (auto waited = sel.Wait(ctx); !waited.ok()) {
      out.error = waited.error();
      return out;
    }
    if (done) return out;
    if (ended) {
      out.error = std::move(ended);
      return out;
    }
  }
}

// --- polling ---

enum class Failure { kRequest, kNetwork, kDecode, kStatus };

Error TooManyFailures(Failure kind, const Error& last, int status_code) {
  switch (kind) {
    case Failure::kRequest:
      return Error::WithCause(
          "polling failed: too many consecutive errors creating request (last: " + last.text() +
              ")",
          last);
    case Failure::kNetwork:
      return Error::WithCause(
          "polling failed: too many consecutive network errors (last: " + last.text() + ")", last);
    case Failure::kDecode:
      return Error::WithCause(
          "polling failed: too many consecutive decode errors (last: " + last.text() + ")", last);
    case Failure::kStatus:
      break;
  }
  return Error(fmt::format("polling failed: server returned status {} after {} attempts",
                           status_code, kMaxConsecutiveFailures));
}

// One status poll: the decoded answer, or the kind of failure and its error.
template <class Answer>
struct Poll {
  std::optional<Answer> answer;
  Failure kind = Failure::kRequest;
  std::optional<Error> error;
  int status_code = 0;
  bool fatal = false;  // 401 and 403 end the wait at once
};

template <class Answer>
Poll<Answer> PollOnce(const base::Result<api::RunFollowAnswer>& resp) {
  Poll<Answer> poll;
  if (!resp.ok()) {
    const bool made = base::As<api::RequestNotMade>(resp.error()) == nullptr;
    poll.kind = made ? Failure::kNetwork : Failure::kRequest;
    poll.error = resp.error();
    return poll;
  }
  if (resp->status >= 400) {
    // An error answer is never a status, whatever its body holds.
    poll.kind = Failure::kStatus;
    poll.status_code = resp->status;
    poll.error = Error::Of(api::parseAPIErrorBody(resp->status, resp->body, resp->keyOrigin));
    poll.fatal = resp->status == 401 || resp->status == 403;
    return poll;
  }
  if (resp->body_error) {
    poll.kind = Failure::kDecode;
    poll.error = *resp->body_error;
    return poll;
  }
  auto decoded = json::Decode<Answer>(resp->body);
  if (!decoded.ok()) {
    poll.kind = Failure::kDecode;
    poll.error = decoded.error();
    return poll;
  }
  poll.answer = std::move(decoded).value();
  poll.status_code = resp->status;
  return poll;
}

std::optional<std::vector<ChildTestProgress>> FetchChildTestProgress(const base::Context& ctx,
                                                                     const api::RunsService& runs,
                                                                     std::string_view task_id) {
  auto resp = runs.ReadWorkflowRunTests(ctx, task_id);
  if (!resp.ok() || resp->status != 200 || resp->body_error) return std::nullopt;
  auto report = json::Decode<unifiedReport>(resp->body);
  if (!report.ok()) return std::nullopt;
  std::vector<ChildTestProgress> children;
  for (const childTask& child : report->child_tasks.value_or(std::vector<childTask>{})) {
    ChildTestProgress p{child.test_name, child.platform, child.status, child.success, ""};
    if (child.execution_time_seconds && *child.execution_time_seconds > 0) {
      p.Duration = formatSeconds(*child.execution_time_seconds);
    }
    children.push_back(std::move(p));
  }
  return children;
}

// A workflow poll: an answer other than 200 is a failure of its own kind.
Poll<workflowPollAnswer> PollWorkflowOnce(const base::Context& ctx, const api::RunsService& runs,
                                          std::string_view task_id) {
  auto poll = PollOnce<workflowPollAnswer>(runs.ReadWorkflowRun(ctx, task_id));
  if (poll.answer && poll.status_code != 200) {
    poll.answer.reset();
    poll.kind = Failure::kStatus;
    poll.error = Error(fmt::format("unexpected status {}", poll.status_code));
  }
  return poll;
}

TestStatus TestStatusFromAnswer(const testPollAnswer& a, std::string_view task_id) {
  TestStatus s;
  s.TaskID = std::string(task_id);
  s.Status = a.status;
  s.Progress = integerPart(a.progress);
  s.CurrentStep = a.current_step;
  if (a.execution_time_seconds && *a.execution_time_seconds > 0) {
    s.Duration = formatSeconds(*a.execution_time_seconds);
  }
  s.ErrorMessage = a.error_message;
  s.CompletedSteps = a.steps_completed;
  s.TotalSteps = a.total_steps.value_or(0);
  s.Success = a.success;
  return s;
}

// Whether a polled test status ends the wait. An empty text with a verdict
// does, and then reads as that verdict.
bool SettleTestStatus(TestStatus& s) {
  if (status::IsTerminal(s.Status)) return true;
  if (s.Status.empty() && s.Success) {
    s.Status = *s.Success ? "completed" : "failed";
    return true;
  }
  return false;
}

WorkflowStatus WorkflowStatusFromAnswer(const workflowPollAnswer& a, std::string_view task_id,
                                        std::vector<ChildTestProgress> children) {
  WorkflowStatus s = workflowStatusOf(std::string(task_id), a);
  s.ChildTests = std::move(children);
  return s;
}

bool SettleWorkflowStatus(WorkflowStatus& s) {
  return status::IsTerminal(s.Status);
}

}  // namespace

Monitor::Monitor(const api::RunsService& runs, int64_t timeout_seconds)
    : runs_(&runs), timeout_seconds_(timeout_seconds) {}

base::Clock& Monitor::clock() const {
  return clock_ ? *clock_ : base::RealClock();
}

namespace {

// Shared shape of both monitoring calls.
template <class S, class StreamFn, class PollFn>
Outcome<S> MonitorCall(const base::Context& parent, int64_t timeout_seconds,
                       const MonitoringMode& mode, StreamFn&& stream, PollFn&& poll) {
  auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(timeout_seconds));
  struct Release {
    base::CancelFunc& cancel;
    ~Release() { cancel(); }
  } release{cancel};

  if (mode == kModePolling) return poll(ctx);
  StreamResult<S> streamed = stream(ctx);
  if (!streamed.error) return {std::move(streamed.last), std::nullopt};
  // Whenever the stream fails, even after it has reported statuses, polling
  // takes over under the same deadline and its outcome is the answer.
  if (auto err = ctx.Err()) return {std::move(streamed.last), *err};
  return poll(ctx);
}

}  // namespace

TestOutcome Monitor::MonitorTestWithMode(
    const base::Context& ctx, std::string_view task_id, std::string_view /*test_id*/,
    const MonitoringMode& mode, const std::function<void(const TestStatus&)>& on_progress) const {
  const api::RunsService& runs = *runs_;
  return MonitorCall<TestStatus>(
      ctx, timeout_seconds_, mode,
      [&](const base::Context& c) {
        IdlePoll<TestStatus> idle_poll = [&](const base::Context& pc,
                                             const std::optional<TestStatus>& last) {
          auto poll = PollOnce<testPollAnswer>(runs.ReadTestRun(pc, task_id));
          if (!poll.answer) {
            diag::Debugf("Idle stream status poll failed: {}", poll.error->text());
            return std::optional<TestStatus>();
          }
          TestStatus s = TestStatusFromAnswer(*poll.answer, task_id);
          if (last) s.TestName = last->TestName;  // polls carry no name
          return std::optional<TestStatus>(std::move(s));
        };
        return FollowStream<TestStatus>(c, runs, task_id, handleTestEvent, on_progress, clock(),
                                        idle_poll_interval_, idle_poll, SettleTestStatus);
      },
      [&](const base::Context& c) -> TestOutcome {
        Ticker ticker(poll_interval_);
        std::optional<TestStatus> last;
        int failures = 0;
        for (bool first = true;; first = false) {
          if (!first) {
            if (auto waited = ticker.Wait(c); !waited.ok()) return {last, waited.error()};
          }
          auto poll = PollOnce<testPollAnswer>(runs.ReadTestRun(c, task_id));
          if (!poll.answer) {
            if (poll.fatal) return {last, poll.error};
            if (++failures >= kMaxConsecutiveFailures) {
              Error err = TooManyFailures(poll.kind, *poll.error, poll.status_code);
              if (poll.kind == Failure::kStatus) return {last, err};
              return {std::nullopt, err};
            }
            continue;
          }
          TestStatus s = TestStatusFromAnswer(*poll.answer, task_id);
          if (on_progress) on_progress(s);
          if (SettleTestStatus(s)) return {s, std::nullopt};
          failures = 0;
          last = std::move(s);
        }
      });
}

TestOutcome Monitor::MonitorTest(const base::Context& ctx, std::string_view task_id,
                                 std::string_view test_id,
                                 const std::function<void(const TestStatus&)>& on_progress) const {
  return MonitorTestWithMode(ctx, task_id, test_id, std::string(kModeAuto), on_progress);
}

WorkflowOutcome Monitor::MonitorWorkflowWithMode(
    const base::Context& ctx, std::string_view task_id, std::string_view /*workflow_id*/,
    const MonitoringMode& mode,
    const std::function<void(const WorkflowStatus&)>& on_progress) const {
  const api::RunsService& runs = *runs_;
  return MonitorCall<WorkflowStatus>(
      ctx, timeout_seconds_, mode,
      [&](const base::Context& c) {
        IdlePoll<WorkflowStatus> idle_poll = [&](const base::Context& pc,
                                                 const std::optional<WorkflowStatus>& last) {
          auto poll = PollWorkflowOnce(pc, runs, task_id);
          if (!poll.answer) {
            diag::Debugf("Idle stream status poll failed: {}", poll.error->text());
            return std::optional<WorkflowStatus>();
          }
          WorkflowStatus s = WorkflowStatusFromAnswer(*poll.answer, task_id, {});
          if (last) s.WorkflowName = last->WorkflowName;  // polls carry no name
          return std::optional<WorkflowStatus>(std::move(s));
        };
        return FollowStream<WorkflowStatus>(c, runs, task_id, handleWorkflowEvent, on_progress,
                                            clock(), idle_poll_interval_, idle_poll,
                                            SettleWorkflowStatus);
      },
      [&](const base::Context& c) -> WorkflowOutcome {
        Ticker ticker(poll_interval_);
        std::optional<WorkflowStatus> last;
        std::vector<ChildTestProgress> children;
        int failures = 0;
        for (int attempt = 1;; ++attempt) {
          if (attempt > 1) {
            if (auto waited = ticker.Wait(c); !waited.ok()) return {last, waited.error()};
          }
          auto poll = PollWorkflowOnce(c, runs, task_id);
          if (!poll.answer) {
            if (poll.fatal) return {last, poll.error};
            if (++failures >= kMaxConsecutiveFailures) {
              Error err = TooManyFailures(poll.kind, *poll.error, poll.status_code);
              if (poll.kind == Failure::kStatus) return {last, err};
              return {std::nullopt, err};
            }
            continue;
          }
          if (attempt % 3 == 0) {
            if (auto fetched = FetchChildTestProgress(c, runs, task_id)) {
              children = std::move(*fetched);
            }
          }
          WorkflowStatus s = WorkflowStatusFromAnswer(*poll.answer, task_id, children);
          if (on_progress) on_progress(s);
          if (SettleWorkflowStatus(s)) return {s, std::nullopt};
          failures = 0;
          last = std::move(s);
        }
      });
}

}  // namespace tamso::sse
