/*
 * Plays the worker end of an interactive session over WebSocket. One thread accepts connections
 * and starts a serving thread for each, which greets the peer, records its step and task-list
 * messages, and answers each step with the next scripted outcome. All records, peers and scripts
 * are shared under mu_, and cv_ wakes the waiting test when a record is added. Outcomes should be
 * scripted before the step that is to use them arrives.
 */
#include "support/fake_interactive_worker.h"

#include <nlohmann/json.hpp>

namespace tamso::harness {

using nlohmann::json;
using namespace std::chrono_literals;

FakeInteractiveWorker::FakeInteractiveWorker() {
  accept_ = std::thread([this] { AcceptLoop(); });
}

FakeInteractiveWorker::~FakeInteractiveWorker() {
  // The order matters: the flag ends the loops, dropping the peers ends their connections, and
  // joining the accept thread first ensures that no further serving thread is added. A peer
  // accepted after DropAll still ends, because its loop checks the flag.
  stop_ = true;
  DropAll();
  if (accept_.joinable()) accept_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // Taken out under the lock but joined without it, since a serving thread may need mu_ to
    // finish.
    threads.swap(threads_);
  }
  for (auto& t : threads)
    t.join();
}

std::string FakeInteractiveWorker::url() const {
  return ws_.url("/ws/worker");
}

void FakeInteractiveWorker::SetReportsInitialized(bool yes) {
  std::lock_guard lock(mu_);
  reports_initialized_ = yes;
}

void FakeInteractiveWorker::ScriptStep(Outcome outcome) {
  std::lock_guard lock(mu_);
  outcomes_.push_back(std::move(outcome));
}

void FakeInteractiveWorker::SendLog(const json& data) {
  std::vector<std::shared_ptr<WsPeer>> peers;
  {
    std::lock_guard lock(mu_);
    // Sending works on a copy of the list, so a slow peer does not hold up the threads that need
    // mu_.
    peers = peers_;
  }
  for (auto& p : peers)
    p->SendJson({{"event_type", "LOG"}, {"data", data}});
}

void FakeInteractiveWorker::SendInitialized() {
  std::vector<std::shared_ptr<WsPeer>> peers;
  {
    std::lock_guard lock(mu_);
    peers = peers_;
  }
  for (auto& p : peers)
    p->SendJson({{"event_type", "DEVICE_INIT_STATUS"}, {"status", "initialized"}});
}

void FakeInteractiveWorker::DropAll() {
  std::vector<std::shared_ptr<WsPeer>> peers;
  {
    std::lock_guard lock(mu_);
    // The swap also empties the list, so later sends go only to connections made after the drop.
    peers.swap(peers_);
  }
  for (auto& p : peers)
    p->Drop();
}

void FakeInteractiveWorker::RefuseNext(int n) {
  for (int i = 0; i < n; ++i)
    ws_.RefuseNextHandshake(403, "forbidden");
}

void FakeInteractiveWorker::AcceptLoop() {
  while (!stop_) {
    // The short timeout lets the loop notice stop_ when nobody connects.
    auto peer = ws_.Accept(100ms);
    if (!peer) continue;
    std::lock_guard lock(mu_);
    // A running total that dropping peers does not reduce, so a reconnect after one drop counts as
    // 2.
    ++connections_;
    peers_.push_back(peer);
    threads_.emplace_back([this, peer] { Serve(peer); });
    cv_.notify_all();
  }
}

void FakeInteractiveWorker::Serve(std::shared_ptr<WsPeer> peer) {
  bool init;
  {
    std::lock_guard lock(mu_);
    // Read once per connection, so a later SetReportsInitialized affects only later connections.
    init = reports_initialized_;
  }
  peer->SendJson({{"event_type", "CONNECTION"}, {"status", "connected"}});
  if (init) peer->SendJson({{"event_type", "DEVICE_INIT_STATUS"}, {"status", "initialized"}});
  while (!stop_ && !peer->closed()) {
    auto msg = peer->ReceiveJson(100ms);
    if (!msg) continue;
    if (msg->is_discarded() || !msg->is_object()) continue;
    std::string event = msg->value("event_type", "");
    if (event == "STEP_EXECUTION") {
      {
        // This scope must close before Answer, which locks mu_ itself. The step is recorded first,
        // so a test can see it before its answer is sent.
        std::lock_guard lock(mu_);
        steps_.push_back(*msg);
        cv_.notify_all();
      }
      Answer(*peer, *msg);
    } else if (event == "TASK_LIST") {
      std::lock_guard lock(mu_);
      task_lists_.push_back(*msg);
      cv_.notify_all();
    }
  }
  // Looked up once the loop has ended, so a close frame is recorded at most once per connection.
  if (auto frame = peer->close_frame()) {
    std::lock_guard lock(mu_);
    closes_.push_back(*frame);
    cv_.notify_all();
  }
}

void FakeInteractiveWorker::Answer(WsPeer& peer, const json& msg) {
  Outcome outcome;
  {
    std::lock_guard lock(mu_);
    // Outcomes are used in order, one per step, across all connections. With none left the default
    // Outcome applies.
    if (!outcomes_.empty()) {
      outcome = std::move(outcomes_.front());
      outcomes_.pop_front();
    }
  }
  // The step still uses up its outcome, but the peer hears nothing.
  if (outcome.never) return;
  std::string id;
  const json& steps = msg["step_details"]["steps"];
  // Answers carry the ID of the first step only, or an empty one if the list is empty.
  if (steps.is_array() && !steps.empty()) id = steps[0].value("id", "");
  for (const std::string& text : outcome.progress_json) {
    json p = json::parse(text);
    // These two members are set after parsing, so they replace any the script contains.
    p["event_type"] = "STEP_EXECUTION";
    p["step_id"] = id;
    peer.SendJson(p);
  }
  // The error takes the place of the final result, after any progress messages.
  if (outcome.worker_error) {
    peer.SendJson({{"event_type", "ERROR"}, {"step_id", id}, {"error", outcome.error}});
    return;
  }
  json done = {{"event_type", "STEP_EXECUTION"},
               {"step_id", id},
               {"status", outcome.status},
               {"duration_ms", outcome.duration_ms},
               {"actions_taken", json::parse(outcome.actions_taken_json)}};
  // Left out when unset, which a client can tell apart from false.
  if (outcome.success) done["success"] = *outcome.success;
  if (!outcome.error.empty()) done["error"] = outcome.error;
  peer.SendJson(done);
}

// The predicate runs with mu_ held, so it must read the fields directly; calling Steps() or
// another locking method from it would deadlock.
template <class Pred>
bool FakeInteractiveWorker::WaitUntil(Pred pred, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Close frames are noted by the serving threads without a notify of their
  // own when the peer ends, so poll as well.
  auto end = std::chrono::steady_clock::now() + timeout;
  // Waits in slices of at most 50 ms: with a timeout of 120 ms and no notification it checks at
  // about 50, 100 and 120 ms. The last check decides the result.
  while (!pred()) {
    if (cv_.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + 50ms)) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= end) {
      return pred();
    }
  }
  return true;
}

size_t FakeInteractiveWorker::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}
std::vector<json> FakeInteractiveWorker::Steps() const {
  std::lock_guard lock(mu_);
  return steps_;
}
std::vector<json> FakeInteractiveWorker::TaskLists() const {
  std::lock_guard lock(mu_);
  return task_lists_;
}
std::vector<std::pair<uint16_t, std::string>> FakeInteractiveWorker::CloseFrames() const {
  std::lock_guard lock(mu_);
  return closes_;
}
// The waits compare running totals, so n counts from construction, not from this call.
bool FakeInteractiveWorker::WaitForConnections(size_t n, std::chrono::milliseconds t) const {
  return WaitUntil([&] { return connections_ >= n; }, t);
}
bool FakeInteractiveWorker::WaitForSteps(size_t n, std::chrono::milliseconds t) const {
  return WaitUntil([&] { return steps_.size() >= n; }, t);
}
bool FakeInteractiveWorker::WaitForTaskLists(size_t n, std::chrono::milliseconds t) const {
  return WaitUntil([&] { return task_lists_.size() >= n; }, t);
}
bool FakeInteractiveWorker::WaitForCloseFrames(size_t n, std::chrono::milliseconds t) const {
  return WaitUntil([&] { return closes_.size() >= n; }, t);
}

}  // namespace tamso::harness
