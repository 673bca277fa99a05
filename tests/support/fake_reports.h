// What the service keeps of finished runs for the report and share commands:
// test execution histories, report contexts, test execution statuses,
// workflow execution statuses and unified reports, device sessions, share
// links, proof media and the proof comment.
//
//   FakeService svc;
//   SampleOrganisation org = ServeSampleOrganisation(svc);
//   FakeReports reports(svc, org.api_key);
//   reports.AddTestExecution(org.login_test_id, kTaskID);
//   reports.SetReportContext(kTaskID, {{"test_name", "Login"}, ...});
//   ... run the program ...
//   EXPECT_EQ(reports.Comments().size(), 1u);
//
// Routes (every one answers 401 without "Bearer <api_key>"):
//   GET  /api/v1/tests/get_test_enhanced_history      items of the test, newest first
//   GET  /api/v1/tests/get_test_execution_task        status of a known task, else 404
//   GET  /api/v1/reports-v3/reports/by-execution/{id}/context
//                                                     the context, a scripted reply, else 404
//   GET  /api/v1/workflows/status/{id}                a known execution, else 404
//   POST /api/v1/workflows/share/unified-report       the report of workflow_task_id, else 404
//   GET  /api/v1/execution/device-sessions/{id}       a known session, else 404
//   POST .../generate_shareable_report_link_by_task, _by_session and
//        /api/v1/workflows/share/generate_shareable_link
//                                                     ShareLink() of the request
//   POST /api/v1/reports-v3/sessions/{id}/proof-media multipart field "file"; 404 for an
//                                                     unknown session, 415 for a name
//                                                     without an image extension
//   PUT  /api/v1/scm/proof-runs/comment               kept; in cloud-agent mode a second
//                                                     post answers 409
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

class FakeReports {
 public:
  FakeReports(FakeService& svc, std::string api_key);
  ~FakeReports();

  // A new latest execution of the test (its history item's enhanced task id).
  void AddTestExecution(const std::string& test_id, const std::string& task_id);
  // The same with the members of `item` over those of its history item (an
  // "enhanced_task" object is merged into the item's).
  void AddTestExecution(const std::string& test_id, const std::string& task_id,
                        const nlohmann::json& item);
  // The report context of a task, answered as this exact body.
  void SetReportContext(const std::string& task_id, nlohmann::json context);
  void SetReportContextBody(const std::string& task_id, std::string body);
  // The context route answers this for the task instead.
  void FailReportContext(const std::string& task_id, Reply reply);

  // A workflow execution's status record (keyed by its execution_id).
  void AddWorkflowExecution(nlohmann::json status);
  void SetUnifiedReport(const std::string& task_id, nlohmann::json report);
  void FailUnifiedReport(const std::string& task_id, Reply reply);

  void AddSession(const std::string& session_id);

  // A Cursor cloud agent may post its write-up only once.
  void SetCloudAgent(bool on);
  // The bodies of the accepted proof comments, in order.
  std::vector<nlohmann::json> Comments() const;

  // The link answered for a share request: kind "task", "session" or
  // "workflow", the id, and the expiry hours (null: never).
  static std::string ShareLink(const std::string& kind, const std::string& id,
                               const nlohmann::json& hours);
  static std::string PublicMediaURL(const std::string& session_id, const std::string& name);

 private:
  struct Store;  // the data served
  std::unique_ptr<Store> store_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<std::string>> histories_;  // test id -> tasks, newest first
  std::set<std::string> tasks_;
  std::map<std::string, std::string> contexts_;
  std::map<std::string, Reply> context_failures_;
  std::map<std::string, Reply> unified_failures_;
  std::set<std::string> sessions_;
  bool cloud_agent_ = false;
};

}  // namespace tamso::harness
