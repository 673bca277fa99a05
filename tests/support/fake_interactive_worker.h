// A device worker for interactive test sessions on a FakeWebSocket: on each
// connection it greets ("CONNECTION", then "DEVICE_INIT_STATUS" initialized),
// answers each step-execution message with progress and a final message, and
// keeps the steps, task lists and close frames it received. Connections can
// be dropped and refused.
//
//   harness::FakeInteractiveWorker worker;
//   devices.SetWorkerURL(run, worker.url());
//   worker.ScriptStep({.status = "error", .success = false, .error = "not found"});
//   ... worker.WaitForSteps(1); worker.Steps()[0]["step_details"] ...
//   worker.DropAll();           // the client reconnects
//   worker.RefuseNext(5);       // and those reconnects are refused
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_websocket.h"
#include "support/wait_for.h"

namespace tamso::harness {

class FakeInteractiveWorker {
 public:
  // How the worker answers one step.
  struct Outcome {
    std::string status = "completed";  // "completed", "error" or "canceled"
    std::optional<bool> success = true;
    std::string error;
    int64_t duration_ms = 1234;
    // Progress messages sent first, as JSON text (step_id and event_type are added).
    std::vector<std::string> progress_json = {
        R"({"status": "started", "action_type": "tap"})",
        R"({"status": "in_progress", "result": {"action_type": "tap",)"
        R"( "reasoning": "The button is visible", "action_description": "Tapped Sign In"}})"};
    // JSON text of the final message's actions_taken.
    std::string actions_taken_json = R"([{"type": "tap", "description": "Tapped Sign In"}])";
    bool worker_error = false;  // an "ERROR" event instead of a final message
    bool never = false;         // no answer at all
  };

  FakeInteractiveWorker();
  ~FakeInteractiveWorker();
  FakeInteractiveWorker(const FakeInteractiveWorker&) = delete;
  FakeInteractiveWorker& operator=(const FakeInteractiveWorker&) = delete;

  std::string url() const;  // the worker's socket address

  // Whether a new connection is told the device is initialised (default true).
  void SetReportsInitialized(bool yes);
  void ScriptStep(Outcome outcome);  // the next step's answer; default Outcome otherwise
  // Sends a "LOG" event with this data to the open connections.
  void SendLog(const nlohmann::json& data);
  void SendInitialized();
  void DropAll();          // closes the TCP connections without a close frame
  void RefuseNext(int n);  // the next n handshakes are answered 403

  size_t connections() const;  // accepted so far
  std::vector<nlohmann::json> Steps() const;
  std::vector<nlohmann::json> TaskLists() const;
  // Close frames received (code, reason).
  std::vector<std::pair<uint16_t, std::string>> CloseFrames() const;

  bool WaitForConnections(size_t n, std::chrono::milliseconds timeout = WaitDeadline()) const;
  bool WaitForSteps(size_t n, std::chrono::milliseconds timeout = WaitDeadline()) const;
  bool WaitForTaskLists(size_t n, std::chrono::milliseconds timeout = WaitDeadline()) const;
  bool WaitForCloseFrames(size_t n, std::chrono::milliseconds timeout = WaitDeadline()) const;

 private:
  void AcceptLoop();
  void Serve(std::shared_ptr<WsPeer> peer);
  void Answer(WsPeer& peer, const nlohmann::json& msg);
  template <class Pred>
  bool WaitUntil(Pred pred, std::chrono::milliseconds timeout) const;

  FakeWebSocket ws_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool reports_initialized_ = true;
  std::deque<Outcome> outcomes_;
  std::vector<std::shared_ptr<WsPeer>> peers_;
  size_t connections_ = 0;
  std::vector<nlohmann::json> steps_;
  std::vector<nlohmann::json> task_lists_;
  std::vector<std::pair<uint16_t, std::string>> closes_;
  std::vector<std::thread> threads_;
  std::thread accept_;
};

}  // namespace tamso::harness
