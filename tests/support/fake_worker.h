// A scriptable device worker behind the stand-in's device proxy
// ("/api/v1/execution/device-proxy/{run}/{action...}") and at a direct
// address of its own ("/worker/{run}/health"). Each action answers, in this
// order: its scripted replies, its handler or set reply, the install and
// step machines, then 200 {"success":true,"action":<action>}.
//
//   harness::FakeWorker worker(svc);
//   worker.Script("tap", {harness::Reply::Status(503), harness::Reply::Json({...})});
//   worker.SetInstall("i-1", /*running=*/2);
//   worker.SetScreenshot(harness::FakeWorker::Png(540, 960));
//   ... worker.Actions() == {"tap", "tap"} ...
//
// Actions are named as the proxy path has them, without the leading slash
// and without the query ("install_status/i-1"); the log keeps the query.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"
#include "support/overlap_gate.h"

namespace tamso::harness {

class FakeWorker {
 public:
  // One action as the worker saw it.
  struct Call {
    std::string run;
    std::string method;
    std::string action;     // with "?" and the raw query when there was one
    std::string body_text;  // the request body as logged
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point answered;

    // The body parsed (discarded when it is not JSON).
    nlohmann::json body() const;
  };

  explicit FakeWorker(FakeService& svc);

  static constexpr const char* kProxy = "/api/v1/execution/device-proxy/{run}/{action...}";

  // The worker's own base address for a run.
  std::string DirectURL(const std::string& run) const;
  // A PNG signature and header chunk of the given size (enough for readers
  // of the image size).
  static std::string Png(uint32_t width, uint32_t height);
  // A complete PNG that image readers decode: RGBA pixels of one colour in
  // a compressed IDAT chunk, every chunk with its CRC.
  static std::string RealPng(uint32_t width, uint32_t height);

  void Script(const std::string& action, std::vector<Reply> replies);
  void Set(const std::string& action, Reply reply);
  void Handle(const std::string& action, Handler handler);
  // Keeps the request of an action this long before answering (on the
  // service's thread), so overlapping requests show in the log.
  void Hold(const std::string& action, std::chrono::milliseconds d);
  // Keeps each request of an action until a second one is in flight beside
  // it, until that has happened once or one has waited `cap` alone: a
  // control that shows two senders' requests overlapping however slowly the
  // senders start (OverlapGate).
  void HoldUntilOverlap(const std::string& action, std::chrono::milliseconds cap);

  // "/install_async" accepts with the id; its status answers "running"
  // `running` times, then `final_status` with the result (by default
  // {"success":true,"action":"install","bundle_id":"com.example.app"}).
  void SetInstall(std::string install_id, int running, std::string final_status = "completed");
  void SetInstall(std::string install_id, int running, std::string final_status,
                  const nlohmann::json& result);
  // "/execute_step" accepts with the id; its status answers "running"
  // `running` times (without end when negative), then "completed" with the
  // result. "/step_cancel/<id>" makes the next status "cancelled".
  void SetStep(std::string step_id, int running, nlohmann::json result);
  void SetScreenshot(std::string png);
  // Log lines served by "/device_logs" in pages of `limit` from the cursor.
  void SetLogLines(std::vector<std::string> lines);
  // The direct "/health" answer of a run (200 {"device_connected":true} when unset).
  void SetDirectHealth(const std::string& run, Reply reply);

  // Waits until n requests have reached the worker (answered or not).
  bool WaitForArrivals(size_t n, std::chrono::milliseconds timeout = WaitDeadline()) const;

  std::vector<Call> Calls() const;
  std::vector<std::string> Actions() const;
  size_t Count(const std::string& action) const;  // action without query

 private:
  Reply Answer(const RecordedRequest& r, const std::string& action);

  FakeService& svc_;
  mutable std::mutex mu_;
  mutable std::condition_variable arrived_cv_;
  size_t arrivals_ = 0;
  std::map<std::string, std::deque<Reply>> scripts_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, std::chrono::milliseconds> holds_;
  std::map<std::string, std::unique_ptr<OverlapGate>> overlap_gates_;
  std::string install_id_;
  int install_running_ = 0;
  std::string install_final_;
  std::string install_result_ = "null";  // JSON text
  std::string step_id_;
  int step_running_ = 0;
  bool step_cancelled_ = false;
  std::string step_result_ = "null";  // JSON text
  std::string screenshot_;
  std::vector<std::string> log_lines_;
  std::map<std::string, Reply> direct_health_;
  std::vector<Call> calls_;
};

}  // namespace tamso::harness
