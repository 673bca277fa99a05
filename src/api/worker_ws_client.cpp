/*
 * Runs one WebSocket to a worker with two threads per connection: a reader that sorts incoming
 * frames into queues and a pinger. State sits under mu_, the queue pointers also under queues_mu_,
 * and mu_ is taken first where both are held. Each start of the tasks raises generation_ and hands
 * them a snapshot (Tasks), so that a task of an older connection can tell that it is retired and
 * leaves the current one alone. Sends write under mu_, and WaitForStepResultWithProgress consumes
 * the step queue. Threads are joined without mu_, because they take it themselves.
 */
#include "api/worker_ws_client.h"

#include <fmt/format.h>

#include "base/json/record.h"
#include "base/time.h"
#include "base/url.h"

namespace tamso::api {

using namespace std::chrono_literals;
namespace ws = platform::ws;

namespace {

// Applies to the general queue and to the step queue separately. The reader waits for room in
// them, so a general queue that nobody drains ends up holding back step messages and pongs as
// well.
constexpr size_t kQueueCapacity = 100;
constexpr size_t kErrorQueueCapacity = 10;
constexpr base::Duration kHandshakeTimeout = 30s;
// Writes are not bounded by the callers' contexts, but a peer that stops
// reading must not hold the client's lock for ever.
constexpr base::Duration kWriteTimeout = 30s;
// How long Close waits for the worker's answer to its close frame.
constexpr base::Duration kCloseWait = 1s;

constexpr std::string_view kDialHint =
    "check sandbox network permissions, HTTP_PROXY/HTTPS_PROXY, and trusted CA certificates";

// The worker's address as dialled: http becomes ws and https wss. An error
// here is an address that does not parse.
Result<std::string> workerDialURL(std::string_view address) {
  auto parsed = base::url::Parse(address);
  if (!parsed.ok()) return base::Error::Wrap("invalid WebSocket URL", parsed.error());
  std::string url(address);
  size_t colon = url.find(':');
  if (parsed->scheme == "http") {
    url.replace(0, colon, "ws");
  } else if (parsed->scheme == "https") {
    url.replace(0, colon, "wss");
  }
  return url;
}

// Called with mu_ held, which keeps the frames of the senders, the pong and the ping from
// overlapping. The time limit starts from Background, so cancelling a caller does not cut a frame
// short.
Status writeText(ws::Conn& conn, const std::string& text) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kWriteTimeout);
  return conn.Write(ctx, ws::MessageType::kText, text);
}

// A small object written as one JSON line.
std::string jsonLine(const base::json::Value& v) {
  auto text = base::json::Write(v, base::json::kCompactLine);
  return text.ok() ? *text : "{}\n";
}

}  // namespace

// The body of a worker error message.
struct workerErrorBody {
  std::string message;
};
TAMSO_JSON_RECORD(workerErrorBody) {
  field("message", &Self::message);
}

// The first stop signal and queues exist before Connect, so a caller may fetch Messages() or
// Errors() early and still receive from the first connection.
WorkerWSClient::WorkerWSClient(std::string workflow_run_id)
    : workflowRunID_(std::move(workflow_run_id)), pingInterval_(25s) {
  std::lock_guard lock(mu_);
  renewLocked();
}

std::unique_ptr<WorkerWSClient> NewWorkerWSClient(std::string workflow_run_id) {
  return std::make_unique<WorkerWSClient>(std::move(workflow_run_id));
}

// Close joins the tasks already; the second join catches threads started by a Connect that slipped
// in after Close had released the lock.
WorkerWSClient::~WorkerWSClient() {
  (void)Close();
  joinTasks();
}

// Takes effect at the next start of the tasks, since a running pinger keeps the interval it was
// started with.
void WorkerWSClient::SetPingInterval(base::Duration d) {
  std::lock_guard lock(mu_);
  pingInterval_ = d;
}

// Replaces the stop signal without firing the old one; a caller with running tasks must fire or
// save stop_ first, or they can no longer be told to stop. The old queues live on through the
// shared pointers held by tasks and readers.
void WorkerWSClient::renewLocked() {
  auto [done, stop] = base::WithCancel(base::Background());
  done_ = done;
  stop_ = stop;
  queuesUsed_ = false;
  std::lock_guard lock(queues_mu_);
  messages_ = std::make_shared<MessageQueue>(kQueueCapacity);
  stepMessages_ = std::make_shared<MessageQueue>(kQueueCapacity);
  errors_ = std::make_shared<ErrorQueue>(kErrorQueueCapacity);
}

std::shared_ptr<WorkerWSClient::MessageQueue> WorkerWSClient::Messages() const {
  std::lock_guard lock(queues_mu_);
  return messages_;
}

std::shared_ptr<WorkerWSClient::ErrorQueue> WorkerWSClient::Errors() const {
  std::lock_guard lock(queues_mu_);
  return errors_;
}

bool WorkerWSClient::IsConnected() const {
  std::lock_guard lock(mu_);
  return connected_;
}

// A failed parse or dial returns before any member changes, so Connect can simply be tried again.
// As mu_ is held during the dial, sends, Close and IsConnected wait for it to finish.
Status WorkerWSClient::Connect(const base::Context& ctx, std::string_view address) {
  std::lock_guard lock(mu_);
  if (connected_) return base::Error("already connected");
  std::string url = TAMSO_TRY(workerDialURL(address));
  auto conn = ws::Conn::Dial(ctx, url, {.handshake_timeout = kHandshakeTimeout});
  if (!conn.ok()) {
    return base::Error::Wrap(fmt::format("WebSocket connection failed; {}", kDialHint),
                             conn.error());
  }
  conn_ = std::move(conn).value();
  connected_ = true;
  // A client closed before, or whose queues served an earlier connection
  // (its reader closes them when it ends), is given a new stop signal and
  // new queues.
  if (!done_ || queuesUsed_) {
    ++generation_;
    // Ends a pinger left over from a connection whose reader has already finished; renewLocked
    // would otherwise overwrite its stop signal.
    if (stop_) stop_();
    renewLocked();
  }
  startTasksLocked();
  return base::Ok();
}

// The old connection is torn down before the address is looked at, so after a failure the client
// is disconnected, with fresh unused queues that the next Connect takes over. A waiter on the old
// step queue sees it close.
Status WorkerWSClient::Reconnect(const base::Context& ctx, std::string_view address) {
  base::CancelFunc retire;
  {
    std::lock_guard lock(mu_);
    if (conn_) {
      conn_->Abort();
      conn_.reset();
    }
    connected_ = false;
    ++generation_;
    // The old tasks are stopped too, so that none of them outlives its
    // connection.
    retire = stop_;
    // Must come after stop_ is saved in retire, because it installs a new one.
    renewLocked();
  }
  if (retire) retire();
  // The join needs mu_ released, since the reader locks it on its way out. Joining before the dial
  // means that no old task runs beside the new connection.
  joinTasks();

  std::string url = TAMSO_TRY(workerDialURL(address));
  auto conn = ws::Conn::Dial(ctx, url, {.handshake_timeout = kHandshakeTimeout});
  if (!conn.ok()) {
    return base::Error::Wrap(fmt::format("WebSocket reconnection failed; {}", kDialHint),
                             conn.error());
  }
  std::lock_guard lock(mu_);
  // The dial ran without the lock, so a concurrent Connect may have set a connection of its own;
  // this one replaces it.
  if (conn_) conn_->Abort();
  conn_ = std::move(conn).value();
  connected_ = true;
  // A Close or Connect that came in during the dial: start afresh.
  if (!done_ || queuesUsed_) {
    ++generation_;
    if (stop_) stop_();
    renewLocked();
  }
  startTasksLocked();
  return base::Ok();
}

// Needs mu_ held and conn_ and done_ set. The tasks get copies of everything they use, so a later
// Close or Reconnect can reset the members while they are still running.
void WorkerWSClient::startTasksLocked() {
  Tasks t;
  t.generation = ++generation_;
  t.conn = conn_;
  t.done = *done_;
  queuesUsed_ = true;
  {
    std::lock_guard lock(queues_mu_);
    t.messages = messages_;
    t.steps = stepMessages_;
  }
  base::Duration interval = pingInterval_;
  std::lock_guard lock(threads_mu_);
  threads_.emplace_back([this, t] { readLoop(t); });
  threads_.emplace_back([this, t, interval] { pingLoop(t, interval); });
}

// Swapping the list out under the lock gives each thread to exactly one caller, even when Close
// and Reconnect overlap. Must not run on a task's own thread or with mu_ held.
void WorkerWSClient::joinTasks() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(threads_mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads)
    t.join();
}

// Takes mu_, so callers must have released it. A failed TrySend is ignored: reporting an error
// never holds up the task.
void WorkerWSClient::postError(const Tasks& t, base::Error err) {
  if (t.done.Done()) return;
  {
    std::lock_guard lock(mu_);
    if (generation_ != t.generation) return;
  }
  Errors()->TrySend(std::move(err));
}

void WorkerWSClient::readLoop(Tasks t) {
  while (!t.done.Done()) {
    // Read returns early when the stop signal fires; the check below keeps that from being
    // reported as a read error.
    auto frame = t.conn->Read(t.done);
    if (!frame.ok()) {
      if (!t.done.Done()) postError(t, base::Error::Wrap("read error", frame.error()));
      break;
    }
    WorkerMessage msg;
    // Undecodable frames keep empty fields.
    if (base::json::Validate(frame->data).ok()) (void)base::json::DecodeInto(frame->data, msg);
    // Moved only after decoding, which still reads the data. A frame that is not valid JSON
    // therefore lands in the general queue with just Raw filled.
    msg.Raw = std::move(frame->data);
    if (msg.type == "ping") {
      sendPong(t, msg.id);
      continue;
    }
    // Worker errors share the step queue, so that someone waiting for a step learns of them. For
    // example, event_type "STEP_EXECUTION" goes to steps and "TASK_LIST" to messages.
    auto& queue =
        msg.event_type == "STEP_EXECUTION" || msg.event_type == "ERROR" ? t.steps : t.messages;
    if (!queue->Send(t.done, std::move(msg)).ok()) break;
  }
  {
    std::lock_guard lock(mu_);
    // Cleared before the queues close, so a waiter woken by the closing can call Connect without
    // being told "already connected". The generation check protects the flag of a newer
    // connection.
    if (generation_ == t.generation) connected_ = false;
  }
  t.messages->Close();
  t.steps->Close();
}

void WorkerWSClient::sendPong(const Tasks& t, const std::string& id) {
  std::lock_guard lock(mu_);
  if (!connected_ || !conn_ || generation_ != t.generation) return;
  (void)writeText(*conn_, jsonLine({{"type", "pong"}, {"id", id}}));
}

void WorkerWSClient::pingLoop(Tasks t, base::Duration interval) {
  auto next = std::chrono::steady_clock::now() + interval;
  for (;;) {
    // Deadlines advance by whole intervals, so the time spent writing does not add up: with 25 s
    // and a write of 2 s, the next wait is 23 s. An overdue deadline gives a negative wait, which
    // is raised to zero.
    auto wait = next - std::chrono::steady_clock::now();
    if (!base::Sleep(t.done, std::max(wait, base::Duration::zero())).ok()) return;
    next += interval;
    std::unique_lock lock(mu_);
    if (!connected_ || !conn_ || generation_ != t.generation) return;
    std::string id = fmt::format("cli-{}", base::Time::Now().UnixNanos());
    base::Time now = base::Time::Now();
    // Nanoseconds to fractional seconds: 1500000000 becomes 1.5.
    double timestamp = static_cast<double>(now.UnixNanos()) / 1e9;
    Status st =
        writeText(*conn_, jsonLine({{"type", "ping"}, {"id", id}, {"timestamp", timestamp}}));
    // postError locks mu_, which is not recursive, so the lock has to go first.
    lock.unlock();
    if (!st.ok()) {
      postError(t, base::Error::Wrap("ping failed", st.error()));
      return;
    }
  }
}

// The text arrives already encoded, which keeps that work outside the lock. A missing connection
// is reported ahead of an encoding failure.
Status WorkerWSClient::sendEncoded(Result<std::string> text, std::string_view failure) {
  std::lock_guard lock(mu_);
  if (!connected_ || !conn_) return base::Error("not connected");
  if (!text.ok()) return base::Error::Wrap(failure, text.error());
  Status st = writeText(*conn_, *text);
  if (!st.ok()) return base::Error::Wrap(failure, st.error());
  return base::Ok();
}

Status WorkerWSClient::SendStepExecution(const base::Context& ctx, std::string_view test_id,
                                         bool is_simulation, const StepDefinition& step) {
  StepExecutionMessage msg;
  msg.event_type = "STEP_EXECUTION";
  msg.action = "EXECUTE";
  // The message carries a list, but one step is sent per call.
  msg.step_details.steps = {step};
  msg.step_details.testId = std::string(test_id);
  msg.step_details.is_simulation = is_simulation;
  return sendEncoded(base::json::Encode(msg, base::json::kCompactLine),
                     "failed to send step execution");
}

Status WorkerWSClient::SendTaskList(const base::Context& ctx,
                                    const std::vector<base::json::Value>& tasks) {
  base::json::Value msg = {{"event_type", "TASK_LIST"}, {"tasks", tasks}};
  return SendRaw(ctx, msg);
}

Status WorkerWSClient::SendRaw(const base::Context& ctx, const base::json::Value& value) {
  return sendEncoded(base::json::Encode(value, base::json::kCompactLine), "failed to send message");
}

// Takes the connection and stop signal out under the lock and does the slow part without it. A
// write in progress holds that lock, so Close may first have to wait for it.
Status WorkerWSClient::Close() {
  std::shared_ptr<ws::Conn> conn;
  base::CancelFunc stop;
  {
    std::lock_guard lock(mu_);
    stop = std::move(stop_);
    stop_ = nullptr;
    done_.reset();
    connected_ = false;
    conn = std::move(conn_);
    conn_.reset();
    ++generation_;
  }
  // Stopping comes before the close frame, so that the read failure caused by closing is not
  // posted as an error.
  if (stop) stop();
  if (conn) {
    (void)conn->Close(ws::kCloseNormal, "client closing", kCloseWait);
    conn->Abort();
  }
  joinTasks();
  return base::Ok();
}

Result<StepStreamMessage> WorkerWSClient::WaitForStepResultWithProgress(
    const base::Context& ctx, std::string_view step_id, base::Duration timeout,
    const std::function<void(const StepStreamMessage&)>& progress) {
  // One deadline covers the whole wait; progress messages do not extend it.
  auto [wait_ctx, cancel] = base::WithTimeout(ctx, timeout);
  for (;;) {
    std::shared_ptr<MessageQueue> steps;
    std::shared_ptr<ErrorQueue> errors;
    {
      // Fetched again on each round, so a wait that outlives a reconnect moves on to the new
      // queues.
      std::lock_guard lock(queues_mu_);
      steps = stepMessages_;
      errors = errors_;
    }
    std::optional<WorkerMessage> msg;
    std::optional<base::Error> failure;
    bool closed = false;
    base::Selector sel;
    sel.OnRecv<WorkerMessage>(*steps, [&](std::optional<WorkerMessage> m) {
      if (m) {
        msg = std::move(m);
      } else {
        closed = true;
      }
    });
    sel.OnRecv<base::Error>(*errors, [&](std::optional<base::Error> e) {
      if (e) failure = std::move(e);
    });
    if (Status st = sel.Wait(wait_ctx); !st.ok()) return std::move(st).error();
    if (failure) return base::Error::Wrap("connection error", *failure);
    if (closed) return base::Error("connection closed");
    if (!msg) continue;

    // An ERROR ends the wait whichever step it concerns, as no step id is compared. A payload with
    // message "boom" gives "backend error: boom"; an empty or undecodable one gives the unknown
    // form.
    if (msg->event_type == "ERROR") {
      auto body = base::json::Decode<workerErrorBody>(msg->Raw);
      if (!body.ok() || body->message.empty()) return base::Error("backend error (unknown)");
      return base::Error("backend error: " + body->message);
    }
    if (msg->event_type == "STEP_EXECUTION") {
      auto step = base::json::Decode<StepStreamMessage>(msg->Raw);
      // Messages of other steps, such as late ones of an earlier step, are taken off the queue and
      // dropped. Run one wait at a time, as two would take each other's messages.
      if (!step.ok() || step->step_id != step_id) continue;
      if (step->status == "completed" || step->status == "error" || step->status == "canceled") {
        return std::move(step).value();
      }
      // Runs on the waiting thread with no lock held, so the callback may itself send through this
      // client.
      if (progress) progress(*step);
    }
  }
}

}  // namespace tamso::api

namespace tamso::api {

// Raw is not listed because it is no member of the JSON; the read task fills it with the frame's
// payload.
TAMSO_JSON_RECORD_FIELDS(WorkerMessage) {
  field("event_type", &Self::event_type);
  field("type", &Self::type);
  field("status", &Self::status);
  field("workflow_run_id", &Self::workflow_run_id);
  field("data", &Self::data);
  field("id", &Self::id);
  field("timestamp", &Self::timestamp);
}

TAMSO_JSON_RECORD_FIELDS(StepDefinition) {
  field("id", &Self::id);
  field("type", &Self::type);
  field("step_type", &Self::step_type);
  field("step_description", &Self::step_description);
  field("index", &Self::index);
  // A timeout of 0 is left out of the message instead of being sent as 0.
  field("timeout", &Self::timeout, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(StepDetails) {
  field("steps", &Self::steps);
  field("testId", &Self::testId, kOmitEmpty);
  field("is_simulation", &Self::is_simulation);
}

TAMSO_JSON_RECORD_FIELDS(StepExecutionMessage) {
  field("event_type", &Self::event_type);
  field("action", &Self::action);
  field("step_details", &Self::step_details);
}

TAMSO_JSON_RECORD_FIELDS(Coordinates) {
  field("x", &Self::x);
  field("y", &Self::y);
}

TAMSO_JSON_RECORD_FIELDS(ActionTaken) {
  field("type", &Self::type);
  field("description", &Self::description);
  field("coordinates", &Self::coordinates, kOptional);
  field("text", &Self::text);
}

TAMSO_JSON_RECORD_FIELDS(StepResult) {
  field("success", &Self::success);
  field("action_id", &Self::action_id);
  field("action_type", &Self::action_type);
  field("action_value", &Self::action_value);
  field("current_step", &Self::current_step);
  field("current_step_index", &Self::current_step_index);
  field("total_steps", &Self::total_steps);
  field("reasoning", &Self::reasoning);
  field("error", &Self::error);
  field("validation_result", &Self::validation_result);
  field("extracted_data", &Self::extracted_data);
  field("step_duration", &Self::step_duration);
  field("action_description", &Self::action_description);
}

TAMSO_JSON_RECORD_FIELDS(StepStreamMessage) {
  field("event_type", &Self::event_type);
  field("step_id", &Self::step_id);
  field("status", &Self::status);
  // kOptional keeps a missing success apart from false, which progress messages may rely on.
  field("success", &Self::success, kOptional);
  field("error", &Self::error);
  field("action_type", &Self::action_type);
  field("action_value", &Self::action_value);
  field("result", &Self::result, kOptional);
  field("actions_taken", &Self::actions_taken);
  field("screenshot", &Self::screenshot);
  field("duration_ms", &Self::duration_ms);
}

}  // namespace tamso::api
