// The device-session routes of the stand-in service: key validation, the
// organisation's active sessions, one session, history, device start, the
// stops, worker connections and the worker's health behind the device proxy.
// Each answer can be set or scripted per id.
//
//   harness::FakeService svc;
//   harness::FakeDevices devices(svc);
//   devices.AddActive({{"id", "s-1"}, {"workflow_run_id", "run-1"}, ...});
//   devices.SetCancel("run-1", harness::FakeDevices::Pending());
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

class FakeDevices {
 public:
  // Installs the routes on svc (which must outlive this object); with an API
  // key they answer only "Bearer <api_key>" (401 otherwise).
  explicit FakeDevices(FakeService& svc, std::string org_id = "org-1",
                       std::string email = "dev@example.com", const std::string& api_key = "");
  ~FakeDevices();

  // Cancel and stop answers.
  static Reply Confirmed();
  static Reply Pending(bool settled = false, bool released = false);
  static Reply Refused(std::string message = "device is busy");

  void AddActive(nlohmann::json item);
  void ClearActive();
  // Replaces the active list in one step, so no poll sees it empty between.
  void SetActive(std::vector<nlohmann::json> items);
  // The answer to GET of one session; unknown ids answer 404.
  void SetDetail(const std::string& session_id, Reply reply);
  // The answer to the cancel of a run (Confirmed when unset).
  void SetCancel(const std::string& run_id, Reply reply);
  void SetSessionStop(const std::string& session_id, Reply reply);
  // The worker address of a run ("" answers not_ready).
  void SetWorkerURL(const std::string& run_id, std::string ws_url);
  // The worker's /health answer for a run (200 {"device_connected":true} when unset).
  void SetHealth(const std::string& run_id, Reply reply);
  void SetHistory(nlohmann::json body);
  // The answer to a device start (a queued start of run-<n> and session-<n>
  // when unset).
  void SetStart(Reply reply);
  void SetValidateKey(Reply reply);
  // From now on each start's session is listed as active (begun now, for
  // the key's user) until its run is cancelled or the session stopped, as
  // the service does; Active() is what is still running.
  void ListStartedSessions();
  std::vector<nlohmann::json> Active() const;
  // Each request of the route with this pattern (kValidate, kStart,
  // kActive, kDetail, kWorker or kHealth) first calls `wait`, outside the
  // fake's lock: a test holds the answer until a condition of its own.
  void Gate(const std::string& pattern, std::function<void()> wait);

  static constexpr const char* kStart = "/api/v1/execution/start_device";
  static constexpr const char* kCancel = "/api/v1/execution/device/status/cancel/{run}";
  static constexpr const char* kSessionStop = "/api/v1/execution/device/sessions/{id}/stop";
  static constexpr const char* kDetail = "/api/v1/execution/device-sessions/{id}";
  static constexpr const char* kActive = "/api/v1/execution/device-sessions/active";
  static constexpr const char* kProxy = "/api/v1/execution/device-proxy/{run}/{action...}";
  static constexpr const char* kWorker = "/api/v1/execution/streaming/worker-connection/{run}";
  static constexpr const char* kValidate = "/api/v1/entity/users/get_user_uuid";
  static constexpr const char* kHealth = "/api/v1/execution/device-proxy/{run}/health";

 private:
  struct Store;  // the data served
  void WaitAtGate(const std::string& pattern);
  std::unique_ptr<Store> store_;
  FakeService& svc_;
  mutable std::mutex mu_;
  bool list_started_ = false;
  std::string org_id_;
  std::string email_;
  std::map<std::string, Reply> details_;
  std::map<std::string, Reply> cancels_;
  std::map<std::string, Reply> session_stops_;
  std::map<std::string, std::string> worker_urls_;
  std::map<std::string, Reply> health_;
  std::map<std::string, std::function<void()>> gates_;
  std::optional<Reply> validate_;
  std::optional<Reply> start_;
  int starts_ = 0;
};

}  // namespace tamso::harness
