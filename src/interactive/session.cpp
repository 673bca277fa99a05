/*
 * Runs one device session from request to release. Start requests the device, polls for the
 * worker's address, connects the socket and then launches a thread that watches the connection and
 * reconnects when it drops. ExecuteStep sends one step, waits for its result, records it and sends
 * the whole task list to the test and the preview; UndoLastStep removes a record and sends the
 * list again. Stop cancels the session context, joins the thread, closes the socket and releases
 * the device. The steps, state and IDs are shared under mu_, which is let go before callbacks and
 * network calls.
 */
#include "interactive/session.h"

#include <fmt/format.h>

#include <mutex>

#include "api/devices.h"
#include "api/devices_service.h"
#include "api/families.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/worker_ws_client.h"
#include "base/chan.h"
#include "base/json/value.h"
#include "base/url.h"
#include "base/uuid.h"
#include "config/base_urls.h"
#include "device/start_request.h"
#include "interactive/worker_events.h"
#include "progress/warning_sink.h"

namespace tamso::interactive {

namespace {

constexpr auto kDefaultStepTimeout = std::chrono::seconds(60);
constexpr auto kDefaultConnectionTimeout = std::chrono::seconds(120);

// Zero and negative durations both count as not set. This runs while the constructor fills cfg_,
// which is const, so the rest of the class can use the timeouts without checking them.
SessionConfig withDefaults(SessionConfig cfg) {
  if (cfg.StepTimeout <= base::Duration::zero()) cfg.StepTimeout = kDefaultStepTimeout;
  if (cfg.ConnectionTimeout <= base::Duration::zero()) {
    cfg.ConnectionTimeout = kDefaultConnectionTimeout;
  }
  return cfg;
}

// Turns the records into the JSON list that both the test update and the preview receive. Only
// identity, types and instruction go in; results, errors and durations stay local. It takes no
// lock, so a caller that passes steps_ must hold mu_.
std::vector<base::json::Value> taskList(const std::vector<StepRecord>& steps) {
  std::vector<base::json::Value> tasks;
  tasks.reserve(steps.size());
  for (const auto& s : steps) {
    tasks.push_back({{"id", s.ID},
                     {"type", s.BlockType},
                     {"step_type", s.StepType},
                     {"step_description", s.Instruction}});
  }
  return tasks;
}

}  // namespace

Session::Session(SessionConfig cfg, std::shared_ptr<const api::Families> families,
                 SessionTimings timings)
    : cfg_(withDefaults(std::move(cfg))),
      timings_(timings),
      families_(std::move(families)),
      services_{families_->devices, families_->tests},
      state_(state::Initializing) {}

std::unique_ptr<Session> NewSession(SessionConfig cfg,
                                    std::shared_ptr<const api::Families> families) {
  return std::make_unique<Session>(std::move(cfg), std::move(families));
}

Session::~Session() {
  // The order matters. Cancelling wakes the message loop from its wait, the join then ensures
  // nothing uses ws_ any more, and only after that is the socket closed. Destroying a std::thread
  // that is still joinable would end the process.
  if (cancel_) cancel_();
  joinMessageTask();
  if (ws_) (void)ws_->Close();
}

void Session::SetOnStateChange(std::function<void(const SessionState&)> fn) {
  std::unique_lock lock(mu_);
  onStateChange_ = std::move(fn);
}
void Session::SetOnStepResult(std::function<void(const StepRecord&)> fn) {
  std::unique_lock lock(mu_);
  onStepResult_ = std::move(fn);
}
void Session::SetOnStepProgress(std::function<void(const api::StepStreamMessage&)> fn) {
  std::unique_lock lock(mu_);
  onStepProgress_ = std::move(fn);
}
void Session::SetOnLog(std::function<void(const std::string&)> fn) {
  std::unique_lock lock(mu_);
  onLog_ = std::move(fn);
}

SessionState Session::State() const {
  std::shared_lock lock(mu_);
  return state_;
}
std::vector<StepRecord> Session::Steps() const {
  std::shared_lock lock(mu_);
  return steps_;
}
std::string Session::WorkflowRunID() const {
  std::shared_lock lock(mu_);
  return workflowRunID_;
}
std::string Session::SessionID() const {
  std::shared_lock lock(mu_);
  return sessionID_;
}

// Copies the callback under the lock and calls it after the lock is released. A callback that
// calls State() or Steps() would otherwise lock mu_ a second time on the same thread.
void Session::setState(std::string_view s) {
  std::function<void(const SessionState&)> cb;
  SessionState next(s);
  {
    std::unique_lock lock(mu_);
    state_ = next;
    cb = onStateChange_;
  }
  if (cb) cb(next);
}

// The log callback is set before Start and read without the lock.
void Session::log(const std::string& line) const {
  if (onLog_) onLog_(line);
}

base::Status Session::Start(const base::Context& ctx) {
  // The derived context covers the whole session, not just this call: the message loop and undo
  // use it later, and cancel_ lets Stop and the destructor end it.
  auto [sctx, cancel] = base::WithCancel(ctx);
  {
    std::unique_lock lock(mu_);
    ctx_ = sctx;
    cancel_ = cancel;
  }
  setState(state::Initializing);

  std::string session_id = base::UUID::NewRandom().String();
  api::StartDeviceRequest req;
  req.platform = cfg_.Platform;
  req.test_id = cfg_.TestID;
  req.is_simulation = cfg_.IsSimulation;
  req.session_id = session_id;
  progress::WarningSink warnings([this](std::string_view line) { log(std::string(line)); });
  auto resp = device::RequestDeviceStart(sctx, services_.devices, req, {.out = &warnings});
  if (!resp.ok()) {
    setState(state::Error);
    return base::Error::Wrap("failed to start device", resp.error());
  }
  // A request that succeeded can still carry an error text from the service, so it is checked
  // apart from the call's own failure.
  if (resp->error && !resp->error->empty()) {
    setState(state::Error);
    return base::Error(fmt::format("device start failed: {}", *resp->error));
  }
  // An all-zero UUID is treated like a missing one, since the run ID is needed to find the worker
  // and to release the device.
  if (!resp->workflow_run_id || *resp->workflow_run_id == base::UUID{}) {
    setState(state::Error);
    return base::Error("no workflow run ID returned");
  }
  {
    // Stored before the worker is contacted, so that Stop can still release the device if a later
    // part of Start fails.
    std::unique_lock lock(mu_);
    sessionID_ = session_id;
    workflowRunID_ = resp->workflow_run_id->String();
  }
  setState(state::Connecting);

  auto url = waitForWorkerURL(sctx);
  if (!url.ok()) {
    setState(state::Error);
    return base::Error::Wrap("failed to get worker URL", url.error());
  }
  {
    std::unique_lock lock(mu_);
    workerWSURL_ = *url;
  }
  ws_ = api::NewWorkerWSClient(WorkflowRunID());
  ws_->SetPingInterval(timings_.PingInterval);
  if (auto st = ws_->Connect(sctx, *url); !st.ok()) {
    setState(state::Error);
    return base::Error::Wrap("failed to connect to worker", st.error());
  }
  // Started last, because the loop reads ctx_ and ws_ without a lock and needs both to be set.
  // Earlier failures return with no thread running.
  messageTask_ = std::thread([this] { messageLoop(); });
  setState(state::Ready);
  return base::Ok();
}

// Polls until the worker reports "ready" with a non-empty address. A failed query is logged and
// tried again; the loop gives up only when the sleep fails, because the connection timeout ran out
// or ctx ended. The sleep comes first, so with the default timings the first query goes out after
// two seconds.
base::Result<std::string> Session::waitForWorkerURL(const base::Context& ctx) {
  auto [wctx, cancel] = base::WithTimeout(ctx, cfg_.ConnectionTimeout);
  std::string run = WorkflowRunID();
  for (;;) {
    if (auto st = base::Sleep(wctx, timings_.WorkerPoll); !st.ok()) {
      cancel();
      return base::Error::Wrap("timeout waiting for worker URL", st.error());
    }
    auto resp = services_.devices.GetWorkerWSURL(wctx, run);
    if (!resp.ok()) {
      log(fmt::format("Waiting for worker... ({})", resp.error().text()));
      continue;
    }
    if (resp->status == "ready" && resp->worker_ws_url && !resp->worker_ws_url->empty()) {
      cancel();
      return *resp->worker_ws_url;
    }
    log("Waiting for device to initialize...");
  }
}

// The outer loop runs once per connection, the inner one once per event on it. A closed message
// channel or a received error sets lost, which leads to reconnect().
void Session::messageLoop() {
  const base::Context ctx = *ctx_;
  for (;;) {
    // Fetched again after each reconnect, so the loop does not keep listening on the channels of
    // the lost connection.
    auto messages = ws_->Messages();
    auto errors = ws_->Errors();
    bool lost = false;
    while (!lost) {
      base::Selector sel;
      sel.OnRecv<api::WorkerMessage>(*messages, [&](std::optional<api::WorkerMessage> msg) {
        if (!msg) {
          log("Connection closed. Reconnecting...");
          lost = true;
          return;
        }
        WorkerEvent ev = readWorkerEvent(*msg);
        if (ev.kind == WorkerEvent::Kind::DeviceInitialized) deviceReady_ = true;
        if (ev.kind != WorkerEvent::Kind::None) log(ev.text);
      });
      sel.OnRecv<base::Error>(*errors, [&](std::optional<base::Error> err) {
        if (!err) {  // never closed by the client; leave rather than spin
          lost = true;
          return;
        }
        log(fmt::format("Connection lost: {}. Reconnecting...", err->text()));
        lost = true;
      });
      // Wait fails when the session context ends. That is a normal shutdown, so the loop leaves
      // without reconnecting or reporting an error state.
      if (!sel.Wait(ctx).ok()) return;
    }
    if (!reconnect()) {
      setState(state::Error);
      return;
    }
  }
}

// Waits before every attempt, including the first, and doubles the delay each time: the defaults
// wait 1, 2, 4, 8 and 16 seconds, 31 in all. It returns false when the attempts run out or the
// session ends.
bool Session::reconnect() {
  setState(state::Reconnecting);
  const base::Context ctx = *ctx_;
  std::string address;
  {
    std::shared_lock lock(mu_);
    address = workerWSURL_;
  }
  const int attempts = timings_.ReconnectAttempts;
  base::Duration delay = timings_.ReconnectBase;
  for (int n = 1; n <= attempts; ++n, delay *= 2) {
    if (ctx.Done()) return false;
    // Cut short only by the session's end, after which nothing is retried.
    if (!base::Sleep(ctx, delay).ok()) return false;
    auto st = ws_->Reconnect(ctx, address);
    if (st.ok()) {
      // The flag belonged to the old connection; it is set again when the worker sends its next
      // device-initialized event.
      deviceReady_ = false;
      log("Reconnected. Waiting for device to be ready...");
      setState(state::Ready);
      return true;
    }
    log(fmt::format("Reconnect attempt {}/{} failed: {}", n, attempts, st.error().text()));
  }
  log("Failed to reconnect after maximum attempts");
  return false;
}

// Returns an error only when the step could not be sent or no result arrived; then nothing is
// recorded and the index stays. A step that ran and failed is a normal record whose Success is
// false.
base::Result<StepRecord> Session::ExecuteStep(const base::Context& ctx, const std::string& cmd_type,
                                              const std::string& instruction) {
  std::string step_id;
  int index = 0;
  {
    std::unique_lock lock(mu_);
    // Checking for Ready and claiming Executing happen under one lock, so of two concurrent
    // callers only one gets through.
    if (state_ != state::Ready) {
      return base::Error(fmt::format("session not ready (state: {})", state_));
    }
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // An index comes back after an undo: removing step 2 makes the next step 2 again. The
    // nanosecond time keeps the two IDs apart.
    step_id = fmt::format("step-{}-{}", currentStepIndex_,
                          std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    index = currentStepIndex_;
    state_ = state::Executing;
  }
  // state_ already holds this value; the call is here to notify the state callback, which must not
  // run under the lock above.
  setState(state::Executing);

  std::string block_type = blockTypeFor(cmd_type);
  api::StepDefinition def;
  def.id = step_id;
  def.type = block_type;
  def.step_type = cmd_type;
  def.step_description = instruction;
  def.index = index;
  // The worker gets whole seconds with the fraction dropped, so 1500 ms is sent as 1, while the
  // wait below uses the full duration.
  def.timeout = std::chrono::duration_cast<std::chrono::seconds>(cfg_.StepTimeout).count();
  if (auto st = ws_->SendStepExecution(ctx, cfg_.TestID, cfg_.IsSimulation, def); !st.ok()) {
    setState(state::Ready);
    return base::Error::Wrap("failed to send step", st.error());
  }

  std::function<void(const api::StepStreamMessage&)> progress;
  {
    std::shared_lock lock(mu_);
    progress = onStepProgress_;
  }
  auto result = ws_->WaitForStepResultWithProgress(ctx, step_id, cfg_.StepTimeout, progress);
  if (!result.ok()) {
    setState(state::Ready);
    return base::Error::Wrap("step execution failed", result.error());
  }

  StepRecord rec;
  rec.ID = step_id;
  rec.BlockType = block_type;
  rec.StepType = cmd_type;
  rec.Instruction = instruction;
  rec.Index = index;
  rec.Success = result->success;
  rec.Error = result->error;
  rec.Duration = result->duration_ms;
  rec.ActionsTaken = result->actions_taken;
  rec.ExecutedAt = std::chrono::system_clock::now();

  std::function<void(const StepRecord&)> on_result;
  {
    // The record, the index and the state change together, so a reader never sees Ready without
    // the new step.
    std::unique_lock lock(mu_);
    steps_.push_back(rec);
    ++currentStepIndex_;
    state_ = state::Ready;
    on_result = onStepResult_;
  }
  // Called before the two syncs below, so the result can be shown without waiting for the network.
  // A failed sync is only logged, and the step stays recorded.
  if (on_result) on_result(rec);

  if (auto st = updateTest(ctx); !st.ok()) {
    log(fmt::format("Warning: failed to sync step to backend: {}", st.error().text()));
  }
  if (auto st = broadcastTasks(ctx); !st.ok()) {
    log(fmt::format("Warning: failed to broadcast tasks to frontend: {}", st.error().text()));
  }
  setState(state::Ready);
  return rec;
}

// Sends the full list rather than the change, so the next successful update also carries whatever
// a failed one missed. Without a test ID, or in a simulation, there is nothing to update and it
// succeeds.
base::Status Session::updateTest(const base::Context& ctx) {
  if (cfg_.TestID.empty() || cfg_.IsSimulation) return base::Ok();
  api::UpdateTestRequest req;
  {
    std::shared_lock lock(mu_);
    req.tasks = base::json::Value(taskList(steps_));
    // The version from the last successful update goes along as the expected one; it moves on only
    // when the service answers with a new version.
    req.expected_version = testVersion_;
  }
  req.TestID = cfg_.TestID;
  auto resp = services_.tests.UpdateTest(ctx, req);
  if (!resp.ok()) return base::Error::Wrap("failed to update test", resp.error());
  std::unique_lock lock(mu_);
  testVersion_ = resp->version;
  return base::Ok();
}

base::Status Session::broadcastTasks(const base::Context& ctx) {
  // Having no connection is not an error here: the preview is skipped, and a later broadcast sends
  // the full list anyway.
  if (!ws_ || !ws_->IsConnected()) return base::Ok();
  std::vector<base::json::Value> tasks;
  {
    std::shared_lock lock(mu_);
    tasks = taskList(steps_);
  }
  return ws_->SendTaskList(ctx, tasks);
}

// Removes the record and syncs the shorter list; it sends nothing to the device to reverse the
// action. Sync failures are logged and the removal stands. An empty list is an error.
base::Result<StepRecord> Session::UndoLastStep() {
  StepRecord removed;
  {
    std::unique_lock lock(mu_);
    if (steps_.empty()) return base::Error("no steps to undo");
    removed = std::move(steps_.back());
    steps_.pop_back();
    // Keeps the index equal to the number of recorded steps.
    --currentStepIndex_;
  }
  // Undo has no context parameter, so it uses the session's, or a background one if Start was
  // never called.
  const base::Context ctx = ctx_ ? *ctx_ : base::Background();
  if (auto st = updateTest(ctx); !st.ok()) {
    log(fmt::format("Warning: failed to sync undo to backend: {}", st.error().text()));
  }
  if (auto st = broadcastTasks(ctx); !st.ok()) {
    log(fmt::format("Warning: failed to broadcast undo to frontend: {}", st.error().text()));
  }
  return removed;
}

void Session::joinMessageTask() {
  // A thread that joins itself makes std::thread throw, which would happen if a callback running
  // on the message thread called Stop.
  if (messageTask_.joinable() && messageTask_.get_id() != std::this_thread::get_id()) {
    messageTask_.join();
  }
}

base::Status Session::Stop() {
  setState(state::Stopping);
  base::CancelFunc cancel;
  {
    std::shared_lock lock(mu_);
    cancel = cancel_;
  }
  if (cancel) cancel();
  joinMessageTask();
  if (ws_) {
    if (auto st = ws_->Close(); !st.ok()) {
      log(fmt::format("Warning: error closing WebSocket: {}", st.error().text()));
    }
  }
  base::Status released = base::Ok();
  std::string run = WorkflowRunID();
  if (!run.empty()) {
    // The session context is already cancelled at this point, so the release needs a fresh one,
    // with its own time limit to keep Stop from hanging.
    auto [cctx, ccancel] = base::WithTimeout(base::Background(), timings_.CancelTimeout);
    auto resp = services_.devices.CancelDevice(cctx, run);
    ccancel();
    if (!resp.ok()) {
      log(fmt::format("Warning: error cancelling device: {}", resp.error().text()));
      released = base::Error::Wrap(
          fmt::format("failed to release the device of session {}", SessionID()), resp.error());
    }
  }
  // Set after the join, so a late state change from the message loop cannot replace Stopped.
  setState(state::Stopped);
  return released;
}

std::string Session::GetFrontendURL() const {
  std::string id = SessionID();
  if (id.empty()) return {};
  return fmt::format("{}/sessions/{}", config::GetAppURL(cfg_.DevMode), base::url::PathEscape(id));
}

}  // namespace tamso::interactive
