// The organisation's workflows as the stand-in keeps them: a store that the
// workflow routes read and change, so a test can look at what a command left.
//
//   FakeService svc;
//   SampleOrganisation org = ServeSampleOrganisation(svc);
//   FakeWorkflows wf(svc, org);               // replaces the sample's workflow routes
//   wf.Add({.id = kID, .name = "Smoke", .tests = {org.login_test_id}});
//   ... run the program ...
//   EXPECT_EQ(wf.Get(kID)->tests.size(), 2u);
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::harness {

struct FakeWorkflow {
  std::string id;
  std::string name;
  std::vector<std::string> tests;
  // The settings as JSON text ("null" when unset).
  std::string location_config_json = "null";
  bool override_location = false;
  std::string build_config_json = "null";
  bool override_build_config = false;
  std::string run_config_json = "null";
  // Failure policy per test id ("ignore_failure", "fail_workflow"; absent: fail_workflow).
  std::map<std::string, std::string> policies;
  // Executions, newest first, as history answers them (JSON text of an array);
  // the catalogue gives the newest as the workflow's last execution.
  std::string executions_json = "[]";
  // Per test id: its last status and duration in the info answer (JSON text of an object).
  std::map<std::string, std::string> last_results_json;

  // The settings, parsed.
  nlohmann::json location_config() const;
  nlohmann::json build_config() const;
  nlohmann::json run_config() const;
};

class FakeWorkflows {
 public:
  FakeWorkflows(FakeService& svc, const SampleOrganisation& org);

  void Add(FakeWorkflow workflow);
  // A new newest execution of the workflow, as its history answers it.
  void AddExecution(const std::string& workflow_id, const nlohmann::json& execution);
  std::optional<FakeWorkflow> Get(const std::string& id) const;
  std::vector<FakeWorkflow> All() const;
  // The service caps each catalogue page at this many workflows (default 200).
  void SetPageCap(int cap);
  // Pages claim one workflow more in total_count than the catalogue holds.
  void BreakPaging();
  // The id of the entry that links test_id into workflow_id.
  static std::string EntryID(const std::string& workflow_id, const std::string& test_id);

 private:
  void Install(FakeService& svc);
  nlohmann::json Record(const FakeWorkflow& w) const;

  SampleOrganisation org_;
  std::map<std::string, std::pair<std::string, std::string>> test_names_;  // id -> name, platform
  mutable std::mutex mu_;
  std::vector<FakeWorkflow> workflows_;
  int page_cap_ = 200;
  bool broken_paging_ = false;
  int created_ = 0;
};

}  // namespace tamso::harness
