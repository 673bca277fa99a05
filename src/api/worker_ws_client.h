// The device worker's WebSocket of an interactive test session: steps and the
// session's task list go out, step progress and results, worker errors, logs
// and status messages come in. A read task answers the worker's pings and
// sorts every other message into the step queue or the general queue; a ping
// task sends the client's own pings.
//
//   auto ws = api::NewWorkerWSClient(run_id);
//   TAMSO_TRY(ws->Connect(ctx, worker_url));
//   TAMSO_TRY(ws->SendStepExecution(ctx, test_id, false, step));
//   auto result = TAMSO_TRY(ws->WaitForStepResultWithProgress(ctx, step.id, 5min, nullptr));
//   ws->Close();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"
#include "platform/ws/ws.h"

namespace tamso::api {

using base::Result;
using base::Status;

// Any message read from the worker.
struct WorkerMessage {
  std::string event_type;
  std::string type;
  std::string status;
  std::string workflow_run_id;
  base::json::RawJSON data;
  std::string id;
  double timestamp = 0;
  // The whole payload of the frame as received.
  std::string Raw;
};
TAMSO_JSON_RECORD_DECLARE(WorkerMessage);

struct StepDefinition {
  std::string id;
  std::string type;
  std::string step_type;
  std::string step_description;
  int64_t index = 0;
  int64_t timeout = 0;  // seconds
};
TAMSO_JSON_RECORD_DECLARE(StepDefinition);

struct StepDetails {
  std::vector<StepDefinition> steps;
  std::string testId;
  bool is_simulation = false;
};
TAMSO_JSON_RECORD_DECLARE(StepDetails);

struct StepExecutionMessage {
  std::string event_type;
  std::string action;
  StepDetails step_details;
};
TAMSO_JSON_RECORD_DECLARE(StepExecutionMessage);

struct Coordinates {
  int64_t x = 0;
  int64_t y = 0;
};
TAMSO_JSON_RECORD_DECLARE(Coordinates);

struct ActionTaken {
  std::string type;
  std::string description;
  std::optional<Coordinates> coordinates;
  std::string text;
};
TAMSO_JSON_RECORD_DECLARE(ActionTaken);

struct StepResult {
  bool success = false;
  std::string action_id;
  std::string action_type;
  base::json::RawJSON action_value;
  std::string current_step;
  int64_t current_step_index = 0;
  int64_t total_steps = 0;
  std::string reasoning;
  std::string error;
  base::json::RawJSON validation_result;
  base::json::RawJSON extracted_data;
  int64_t step_duration = 0;
  std::string action_description;
};
TAMSO_JSON_RECORD_DECLARE(StepResult);

// A step's progress or result.
struct StepStreamMessage {
  std::string event_type;
  std::string step_id;
  std::string status;
  std::optional<bool> success;  // absent differs from false
  std::string error;
  std::string action_type;
  base::json::RawJSON action_value;
  std::optional<StepResult> result;
  std::vector<ActionTaken> actions_taken;
  std::string screenshot;
  int64_t duration_ms = 0;
};
TAMSO_JSON_RECORD_DECLARE(StepStreamMessage);

class WorkerWSClient {
 public:
  using MessageQueue = base::Chan<WorkerMessage>;
  using ErrorQueue = base::Chan<base::Error>;

  explicit WorkerWSClient(std::string workflow_run_id);
  // Closes the client and waits for its tasks.
  ~WorkerWSClient();
  WorkerWSClient(const WorkerWSClient&) = delete;
  WorkerWSClient& operator=(const WorkerWSClient&) = delete;

  // Dials (holding the client's lock) and starts the read and ping tasks.
  Status Connect(const base::Context& ctx, std::string_view address);
  // Drops the current connection, renews the queues and dials again.
  Status Reconnect(const base::Context& ctx, std::string_view address);

  // The context arguments of the sends do not bound the writes.
  Status SendStepExecution(const base::Context& ctx, std::string_view test_id, bool is_simulation,
                           const StepDefinition& step);
  Status SendTaskList(const base::Context& ctx, const std::vector<base::json::Value>& tasks);
  Status SendRaw(const base::Context& ctx, const base::json::Value& value);

  // The current general and error queues; ask again after a reconnect.
  std::shared_ptr<MessageQueue> Messages() const;
  std::shared_ptr<ErrorQueue> Errors() const;
  bool IsConnected() const;

  // Stops the tasks, sends a close frame (1000, "client closing") and closes
  // the network connection. A second call does nothing.
  Status Close();

  // The terminal message ("completed", "error" or "canceled") of the step;
  // every other message of the step goes to progress when given.
  Result<StepStreamMessage> WaitForStepResultWithProgress(
      const base::Context& ctx, std::string_view step_id, base::Duration timeout,
      const std::function<void(const StepStreamMessage&)>& progress);

  const std::string& workflowRunID() const { return workflowRunID_; }
  // The period of the client's own pings (25 s; tests shorten it).
  void SetPingInterval(base::Duration d);

 private:
  // What the tasks of one connection own.
  struct Tasks {
    uint64_t generation = 0;
    std::shared_ptr<platform::ws::Conn> conn;
    base::Context done;
    std::shared_ptr<MessageQueue> messages;
    std::shared_ptr<MessageQueue> steps;
  };

  Status sendEncoded(Result<std::string> text, std::string_view failure);
  // The next stop signal and queues (under mu_).
  void renewLocked();
  void startTasksLocked();
  void readLoop(Tasks t);
  void pingLoop(Tasks t, base::Duration interval);
  void sendPong(const Tasks& t, const std::string& id);
  // Posts to the current error queue unless the tasks were retired or stopped.
  void postError(const Tasks& t, base::Error err);
  void joinTasks();

  std::shared_ptr<platform::ws::Conn> conn_;
  const std::string workflowRunID_;
  mutable std::mutex mu_;
  std::optional<base::Context> done_;
  base::CancelFunc stop_;
  // The queue fields are also read without mu_ (Messages, Errors, the waiter).
  mutable std::mutex queues_mu_;
  std::shared_ptr<MessageQueue> messages_;
  std::shared_ptr<MessageQueue> stepMessages_;
  std::shared_ptr<ErrorQueue> errors_;
  base::Duration pingInterval_;
  bool connected_ = false;
  // The current queues have been handed to a read task.
  bool queuesUsed_ = false;
  // Incremented whenever the connection is replaced or closed, so that the
  // tasks of an older connection leave the current one alone.
  uint64_t generation_ = 0;

  std::mutex threads_mu_;
  std::vector<std::thread> threads_;
};

std::unique_ptr<WorkerWSClient> NewWorkerWSClient(std::string workflow_run_id);

}  // namespace tamso::api
