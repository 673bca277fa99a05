#include "sse/events.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "diag/logger.h"
#include "sse/workflow_counts.h"

namespace tamso::sse {
namespace {

namespace json = base::json;

struct OrgTestMonitorItem {
  std::string id;
  std::string task_id;
  std::string test_id;
  std::string test_name;
  std::string status;
  double progress = 0;
  std::string current_step;
  int64_t current_step_index = 0;
  int64_t total_steps = 0;
  int64_t steps_completed = 0;
  std::string started_at;
  std::string error_message;
  std::string platform;
  std::string workflow_execution_id;
};
TAMSO_JSON_RECORD(OrgTestMonitorItem) {
  field("id", &Self::id);
  field("task_id", &Self::task_id);
  field("test_id", &Self::test_id);
  field("test_name", &Self::test_name);
  field("status", &Self::status);
  field("progress", &Self::progress);
  field("current_step", &Self::current_step);
  field("current_step_index", &Self::current_step_index);
  field("total_steps", &Self::total_steps);
  field("steps_completed", &Self::steps_completed);
  field("started_at", &Self::started_at);
  field("error_message", &Self::error_message);
  field("platform", &Self::platform);
  field("workflow_execution_id", &Self::workflow_execution_id);
}

struct completedTestEnrichedTask {
  int64_t total_steps = 0;
  int64_t steps_completed = 0;
  std::string error_message;
  std::optional<bool> success;
};
TAMSO_JSON_RECORD(completedTestEnrichedTask) {
  field("total_steps", &Self::total_steps);
  field("steps_completed", &Self::steps_completed);
  field("error_message", &Self::error_message);
  field("success", &Self::success, kNullable);
}

struct completedTestEnriched {
  std::string id;
  std::string test_uid;
  std::string status;
  double execution_time_seconds = 0;
  std::optional<completedTestEnrichedTask> enhanced_task;
};
TAMSO_JSON_RECORD(completedTestEnriched) {
  field("id", &Self::id);
  field("test_uid", &Self::test_uid);
  field("status", &Self::status);
  field("execution_time_seconds", &Self::execution_time_seconds);
  field("enhanced_task", &Self::enhanced_task, kOptional);
}

struct initialTestState {
  std::vector<OrgTestMonitorItem> running_tests;
};
TAMSO_JSON_RECORD(initialTestState) {
  field("running_tests", &Self::running_tests);
}

struct testEvent {
  OrgTestMonitorItem test;
};
TAMSO_JSON_RECORD(testEvent) {
  field("test", &Self::test);
}

struct testCompletionEvent {
  OrgTestMonitorItem test;
  std::string id;
  std::string task_id;
  std::string test_name;
  std::optional<completedTestEnriched> completed_test;
  std::optional<completedTestEnriched> failed_test;
  std::optional<completedTestEnriched> cancelled_test;
};
TAMSO_JSON_RECORD(testCompletionEvent) {
  field("test", &Self::test);
  field("id", &Self::id);
  field("task_id", &Self::task_id);
  field("test_name", &Self::test_name);
  field("completed_test", &Self::completed_test, kOptional);
  field("failed_test", &Self::failed_test, kOptional);
  field("cancelled_test", &Self::cancelled_test, kOptional);
}

struct WorkflowTask : workflowCounts {
  std::string id;
  std::string workflow_id;
};
TAMSO_JSON_RECORD(WorkflowTask) {
  field("id", &Self::id);
  field("workflow_id", &Self::workflow_id);
  workflowCountFields(*this);
}

struct OrgWorkflowMonitorItem {
  WorkflowTask task;
  std::string workflow_name;
  double progress = 0;
};
TAMSO_JSON_RECORD(OrgWorkflowMonitorItem) {
  field("task", &Self::task);
  field("workflow_name", &Self::workflow_name);
  field("progress", &Self::progress);
}

struct initialWorkflowState {
  std::vector<OrgWorkflowMonitorItem> running_workflows;
};
TAMSO_JSON_RECORD(initialWorkflowState) {
  field("running_workflows", &Self::running_workflows);
}

struct workflowEvent {
  OrgWorkflowMonitorItem workflow;
};
TAMSO_JSON_RECORD(workflowEvent) {
  field("workflow", &Self::workflow);
}

struct workflowCompletionEvent {
  OrgWorkflowMonitorItem workflow;
  std::string id;
  std::string task_id;
  std::string status;
};
TAMSO_JSON_RECORD(workflowCompletionEvent) {
  field("workflow", &Self::workflow);
  field("id", &Self::id);
  field("task_id", &Self::task_id);
  field("status", &Self::status);
}

TestStatus testMonitorItemToStatus(const OrgTestMonitorItem& item) {
  TestStatus s;
  s.TaskID = item.task_id;
  s.Status = item.status;
  s.Progress = integerPart(item.progress);
  s.CurrentStep = item.current_step;
  s.TestName = item.test_name;
  s.ErrorMessage = item.error_message;
  s.CompletedSteps = item.steps_completed;
  s.TotalSteps = item.total_steps;
  return s;
}

WorkflowStatus workflowMonitorItemToStatus(const OrgWorkflowMonitorItem& item) {
  WorkflowStatus s = workflowStatusOf(item.task.id, item.task);
  s.WorkflowName = item.workflow_name;
  return s;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

template <class T>
std::optional<T> DecodeOrLog(const SSEEvent& event, std::string_view what, bool with_name) {
  auto decoded = json::Decode<T>(event.Data);
  if (decoded.ok()) return std::move(decoded).value();
  if (with_name) {
    diag::Debugf("{} event={} error={}", what, event.Event, decoded.error().text());
  } else {
    diag::Debugf("{} error={}", what, decoded.error().text());
  }
  return std::nullopt;
}

std::optional<TestStatus> TestCompletion(const SSEEvent& event, std::string_view task_id) {
  auto payload =
      DecodeOrLog<testCompletionEvent>(event, "Failed to parse test completion event", true);
  if (!payload) return std::nullopt;
  const std::string& match_id = payload->test.id.empty() ? payload->id : payload->test.id;
  const std::string& match_task =
      payload->test.task_id.empty() ? payload->task_id : payload->test.task_id;
  if (match_id != task_id && match_task != task_id) return std::nullopt;

  TestStatus s;
  if (!payload->test.id.empty()) {
    s = testMonitorItemToStatus(payload->test);
  } else {
    s.TaskID = match_task;
    s.TestName = payload->test_name;
    const std::optional<completedTestEnriched>* found = nullptr;
    for (const auto* candidate :
         {&payload->completed_test, &payload->failed_test, &payload->cancelled_test}) {
      if (candidate->has_value()) {
        found = candidate;
        break;
      }
    }
    if (found) {
      const completedTestEnriched& done = **found;
      if (done.execution_time_seconds > 0) s.Duration = formatSeconds(done.execution_time_seconds);
      if (!done.status.empty()) s.Status = done.status;
      if (done.enhanced_task) {
        const completedTestEnrichedTask& task = *done.enhanced_task;
        if (!task.error_message.empty()) s.ErrorMessage = task.error_message;
        if (task.total_steps > 0) {
          s.TotalSteps = task.total_steps;
          s.CompletedSteps = task.steps_completed;
        }
        s.Success = task.success;
      }
    }
  }
  if (event.Event.starts_with("test_completed")) {
    s.Status = "completed";
  } else if (event.Event.starts_with("test_failed")) {
    s.Status = "failed";
    s.Success = false;
  } else if (event.Event.starts_with("test_cancelled")) {
    s.Status = "cancelled";
    s.Success = false;
  }
  return s;
}

}  // namespace

WorkflowStatus workflowStatusOf(std::string task_id, const workflowCounts& counts) {
  WorkflowStatus s;
  s.TaskID = std::move(task_id);
  s.Status = counts.status;
  s.TotalTests = counts.total_tests;
  s.CompletedTests = counts.completed_tests;
  s.PassedTests = counts.passed_tests;
  s.FailedTests = counts.failed_tests;
  s.Duration = counts.duration;
  s.ErrorMessage = counts.error_message;
  return s;
}

std::string formatSeconds(double seconds) {
  return fmt::format("{:.1f}s", seconds);
}

int64_t integerPart(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMax = 9.2e18;
  if (value >= kMax) return std::numeric_limits<int64_t>::max();
  if (value <= -kMax) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

base::Status EventParser::Feed(std::string_view bytes, const Dispatch& dispatch) {
  size_t start = 0;
  for (;;) {
    size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) break;
    std::string_view piece = bytes.substr(start, nl - start);
    start = nl + 1;
    if (partial_.empty()) {
      if (auto s = Line(piece, dispatch); !s.ok()) return s;
    } else {
      partial_.append(piece);
      std::string line = std::move(partial_);
      partial_.clear();
      if (auto s = Line(line, dispatch); !s.ok()) return s;
    }
  }
  partial_.append(bytes.substr(start));
  return base::Ok();
}

base::Status EventParser::Line(std::string_view line, const Dispatch& dispatch) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("event:")) {
    event_ = base::text::Trimmed(line.substr(6));
  } else if (line.starts_with("data:")) {
    if (!data_.empty()) data_.push_back('\n');
    data_.append(base::text::TrimSpace(line.substr(5)));
  } else if (line.empty()) {
    if (event_.empty() && data_.empty()) return base::Ok();
    SSEEvent ev{std::move(event_), std::move(data_)};
    event_.clear();
    data_.clear();
    return dispatch(std::move(ev));
  }
  return base::Ok();
}

std::optional<TestStatus> handleTestEvent(const SSEEvent& event, std::string_view task_id) {
  const std::string& name = event.Event;
  if (name == "initial_state") {
    auto payload =
        DecodeOrLog<initialTestState>(event, "Failed to parse initial_state event for test", false);
    if (!payload) return std::nullopt;
    for (const auto& item : payload->running_tests) {
      if (item.id == task_id || item.task_id == task_id) return testMonitorItemToStatus(item);
    }
    return std::nullopt;
  }
  if (name == "test_started" || name == "test_updated") {
    auto payload = DecodeOrLog<testEvent>(event, "Failed to parse test event", true);
    if (!payload) return std::nullopt;
    if (payload->test.id == task_id || payload->test.task_id == task_id) {
      return testMonitorItemToStatus(payload->test);
    }
    return std::nullopt;
  }
  if (IsOneOf(name, {"test_completed", "test_failed", "test_cancelled", "test_completed_with_data",
                     "test_failed_with_data", "test_cancelled_with_data"})) {
    return TestCompletion(event, task_id);
  }
  return std::nullopt;
}

std::optional<WorkflowStatus> handleWorkflowEvent(const SSEEvent& event, std::string_view task_id) {
  const std::string& name = event.Event;
  if (name == "initial_state") {
    auto payload = DecodeOrLog<initialWorkflowState>(
        event, "Failed to parse initial_state event for workflow", false);
    if (!payload) return std::nullopt;
    for (const auto& item : payload->running_workflows) {
      if (item.task.id == task_id) return workflowMonitorItemToStatus(item);
    }
    return std::nullopt;
  }
  if (name == "workflow_started" || name == "workflow_updated") {
    auto payload = DecodeOrLog<workflowEvent>(event, "Failed to parse workflow event", true);
    if (!payload) return std::nullopt;
    if (payload->workflow.task.id == task_id) return workflowMonitorItemToStatus(payload->workflow);
    return std::nullopt;
  }
  if (IsOneOf(name, {"workflow_completed", "workflow_failed", "workflow_cancelled"})) {
    auto payload = DecodeOrLog<workflowCompletionEvent>(
        event, "Failed to parse workflow completion event", true);
    if (!payload) return std::nullopt;
    const std::string& inner = payload->workflow.task.id;
    const std::string& match_id =
        !inner.empty() ? inner : (!payload->id.empty() ? payload->id : payload->task_id);
    if (match_id != task_id) return std::nullopt;
    WorkflowStatus s;
    if (!inner.empty()) {
      s = workflowMonitorItemToStatus(payload->workflow);
    } else {
      s.TaskID = match_id;
      s.Status = payload->status;
    }
    if (name == "workflow_completed") {
      s.Status = "completed";
    } else if (name == "workflow_failed") {
      s.Status = "failed";
    } else {
      s.Status = "cancelled";
    }
    return s;
  }
  return std::nullopt;
}

}  // namespace tamso::sse
