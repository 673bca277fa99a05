// The organisation's tests as the stand-in serves them: a store of tests with
// versions, tags, custom variables, launch-variable attachments and device
// targets, the scripts, modules and apps they name, and the validator. Update
// answers 409 version_conflict when the expected version is not current.
//
//   harness::FakeService svc;
//   harness::FakeTestLibrary lib(svc);
//   std::string id = lib.AddTest({{"name", "Login"}, {"platform", "iOS"}});
//   lib.HoldLookupsAtLimit(10);
//   ... run the program ...
//   EXPECT_GE(lib.MaxLookupsInFlight(), 2);
//   EXPECT_LE(lib.MaxLookupsInFlight(), 10);
#pragma once

#include <atomic>
#include <chrono>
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

class FakeTestLibrary {
 public:
  static constexpr char kOrgID[] = "9d61ff00-1a2b-4c3d-8e4f-5a6b7c8d9e01";

  // With an API key every route answers only "Bearer <api_key>" (401 otherwise).
  explicit FakeTestLibrary(FakeService& svc, const std::string& api_key = "");
  ~FakeTestLibrary();

  // Adds a test (fields as the service returns them; "version" defaults to 1,
  // "id" to a fresh UUID) and returns its id.
  std::string AddTest(nlohmann::json test);
  // The stored test, or null.
  nlohmann::json Test(const std::string& id) const;
  void SetTest(const std::string& id, nlohmann::json test);
  // Answers the lookup of one id with this status (error shape with detail).
  void FailLookup(const std::string& id, int status, std::string detail = "");
  // Answers the lookups of that id from the store again.
  void ClearLookupFailure(const std::string& id);
  // Runs `gate` before a lookup of the test is answered (GateLookup), or before
  // an update of it is applied (GateUpdate): a test holds such a request there
  // (HeldAnswers in e2e/hub_journey.h) to stop the program part way.
  void GateLookup(const std::string& id, std::function<void()> gate);
  void GateUpdate(const std::string& id, std::function<void()> gate);
  // Runs `gate` after an update of the test was applied, before it is
  // answered: the service has taken the update when the program stops there.
  void GateUpdateAnswer(const std::string& id, std::function<void()> gate);

  // Answers each create this much later: a service that is slow to create.
  void DelayCreates(std::chrono::milliseconds delay) { create_delay_ = delay; }

  void AddScript(std::string id, std::string name);
  void AddModule(std::string id, std::string name);
  void AddApp(std::string id, std::string name, std::string platform);
  void AddLaunchVariable(std::string id, std::string key);
  void SetTags(const std::string& test_id, std::vector<std::string> tags);
  void SetVariables(const std::string& test_id, std::map<std::string, std::string> vars);
  void SetAttachments(const std::string& test_id, std::vector<std::string> launch_var_ids);

  // Holds the test lookups until `limit` are being answered at once, and a
  // moment longer for one more (OverlapGate::HoldAtLimit).
  void HoldLookupsAtLimit(int limit) { lookups_gate_.HoldAtLimit(limit); }
  // The most test lookups that were being answered at the same time.
  int MaxLookupsInFlight() const { return lookups_gate_.MostInside(); }
  int Lookups() const { return lookups_; }

 private:
  struct Store;  // the data served
  std::unique_ptr<Store> store_;
  nlohmann::json Find(const std::string& id) const;

  FakeService& svc_;
  mutable std::mutex mu_;
  std::vector<std::string> order_;
  std::map<std::string, std::pair<int, std::string>> failures_;
  std::map<std::string, std::function<void()>> lookup_gates_;
  std::map<std::string, std::function<void()>> update_gates_;
  std::map<std::string, std::function<void()>> update_answer_gates_;
  std::function<void()> GateOf(const std::map<std::string, std::function<void()>>& gates,
                               const std::string& id) const;
  std::map<std::string, std::vector<std::string>> tags_;
  std::map<std::string, std::vector<std::string>> attachments_;
  int next_id_ = 1;
  OverlapGate lookups_gate_;
  std::atomic<int> lookups_{0};
  std::atomic<std::chrono::milliseconds> create_delay_{std::chrono::milliseconds(0)};
};

}  // namespace tamso::harness
