// Explorations as the stand-in serves them: the launch, the run's report
// (a scripted sequence of states per run, the last one repeated) and the
// cancel request, all behind the bearer check.
//
//   harness::FakeExplorations explorations(svc, org.api_key);
//   explorations.SetNextReports({{{"execution_status", "running"}},
//                                {{"execution_status", "completed"},
//                                 {"tovra_status", "completed"},
//                                 {"customer_status", "ready"}}});
//   ... tamso explore run "My App" ...
//   auto launch = svc.WaitForRequest("POST", harness::FakeExplorations::kLaunchRoute);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

class FakeExplorations {
 public:
  static constexpr char kLaunchRoute[] = "/api/v1/explorations/apps/{id}";
  static constexpr char kReportRoute[] = "/api/v1/explorations/{id}/report";
  static constexpr char kCancelRoute[] = "/api/v1/explorations/{id}/cancel";

  FakeExplorations(FakeService& svc, std::string api_key);

  // The lane count the next launches are granted (0: what they ask for).
  void SetGrantedLanes(int lanes);
  // The report address of the launch answer; "{id}" stands for the run ID.
  // Default: the service's "/explorations/report?runId={id}".
  void SetReportURL(std::string pattern);
  // The states that the reports of the next launched run go through. Each
  // is merged into the report: "completed_children", "total_children" and
  // "progress" at its top level, every other member into its run. Without
  // states the run stays queued.
  void SetNextReports(std::vector<nlohmann::json> states);
  // A run that exists without a launch, with its report states; returns its ID.
  std::string AddRun(const std::string& app_id, std::vector<nlohmann::json> states);
  // Calls wait before each launch is answered (the run exists by then), so
  // that a test can hold the answer.
  void GateLaunch(std::function<void()> wait);
  // How long the cancel request takes to answer, and its status (200 by
  // default; any other answers in the service's error shape).
  void SetCancelAnswer(std::chrono::milliseconds delay, int status = 200);

  // The runs launched so far, oldest first.
  std::vector<std::string> Runs() const;
  size_t ReportFetches(const std::string& run_id) const;
  bool Cancelled(const std::string& run_id) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tamso::harness
