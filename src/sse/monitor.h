// Following one test or workflow execution to its end: the service's unified
// event stream first, polling of the task's status as the fallback (and while
// the stream stays silent about the task), all through the runs family the
// caller gives (its stream and reads, api/run_follow.h).
//
//   sse::Monitor monitor(families.runs, 3600);
//   auto outcome = monitor.MonitorTest(ctx, task_id, test_id,
//                                      [](const sse::TestStatus& s) { ... });
//   // outcome.status: the last status (possibly none); outcome.error: why the
//   // wait ended early, if it did.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tamso::api {
class RunsService;
}  // namespace tamso::api
namespace tamso::base {
class Clock;
}  // namespace tamso::base

namespace tamso::sse {

// "polling" selects polling alone; anything else (compared exactly) means the
// event stream first, polling as fallback.
using MonitoringMode = std::string;
inline constexpr std::string_view kModePolling = "polling";
inline constexpr std::string_view kModeAuto = "auto";

struct TestStatus {
  std::string TaskID;
  std::string Status;
  int64_t Progress = 0;
  std::string CurrentStep;
  std::string TestName;  // only from the event stream
  std::string Duration;  // "%.1fs"; empty until the service gives a time
  std::string ErrorMessage;
  int64_t CompletedSteps = 0;
  int64_t TotalSteps = 0;
  std::optional<bool> Success;

  bool operator==(const TestStatus&) const = default;
};

struct ChildTestProgress {
  std::string TestName;
  std::string Platform;
  std::string Status;
  std::optional<bool> Success;
  std::string Duration;

  bool operator==(const ChildTestProgress&) const = default;
};

struct WorkflowStatus {
  std::string TaskID;
  std::string Status;
  std::string WorkflowName;  // only from the event stream
  int64_t TotalTests = 0;
  int64_t CompletedTests = 0;
  int64_t PassedTests = 0;
  int64_t FailedTests = 0;
  std::string Duration;
  std::string ErrorMessage;
  std::vector<ChildTestProgress> ChildTests;  // only from polling

  bool operator==(const WorkflowStatus&) const = default;
};

// The end of a monitoring call: the last status reported (possibly none) and
// the error that ended the wait, if any. No error means `status` is final.
template <class S>
struct Outcome {
  std::optional<S> status;
  std::optional<base::Error> error;
};
using TestOutcome = Outcome<TestStatus>;
using WorkflowOutcome = Outcome<WorkflowStatus>;

class Monitor {
 public:
  // timeout_seconds bounds each monitoring call (stream and polling together).
  // The family must outlive the monitor's calls.
  Monitor(const api::RunsService& runs, int64_t timeout_seconds);

  TestOutcome MonitorTestWithMode(const base::Context& ctx, std::string_view task_id,
                                  std::string_view test_id, const MonitoringMode& mode,
                                  const std::function<void(const TestStatus&)>& on_progress) const;
  TestOutcome MonitorTest(const base::Context& ctx, std::string_view task_id,
                          std::string_view test_id,
                          const std::function<void(const TestStatus&)>& on_progress) const;
  WorkflowOutcome MonitorWorkflowWithMode(
      const base::Context& ctx, std::string_view task_id, std::string_view workflow_id,
      const MonitoringMode& mode,
      const std::function<void(const WorkflowStatus&)>& on_progress) const;

  int64_t timeout() const { return timeout_seconds_; }

  // Spacing of status polls (2 seconds); tests shorten it.
  void SetPollInterval(base::Duration interval) { poll_interval_ = interval; }
  // How long the event stream may carry nothing for the task before its
  // status is polled, and the spacing of those polls (30 seconds); tests
  // shorten it.
  void SetIdlePollInterval(base::Duration interval) { idle_poll_interval_ = interval; }
  // Times the idle interval of the event stream (the real clock when none is
  // given); tests drive it.
  void SetClock(base::Clock& clock) { clock_ = &clock; }

 private:
  const api::RunsService* runs_;
  int64_t timeout_seconds_;
  base::Duration poll_interval_ = std::chrono::seconds(2);
  base::Duration idle_poll_interval_ = std::chrono::seconds(30);
  base::Clock* clock_ = nullptr;
  base::Clock& clock() const;
};

}  // namespace tamso::sse
