// The outcome a run leaves for telemetry and the JSON documents of a run.
#include "execution/run_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "analytics/errors.h"
#include "execution/execution.h"

namespace tamso::execution {
namespace {

// Looks for a CompletedError in the given error and hands back the completion it holds. An empty
// optional means the error carries no outcome, which is how the test below tells a plain error
// from a wrapped one.
std::optional<analytics::CommandCompletion> runCompletionOf(const base::Error& err) {
  if (const auto* e = base::As<analytics::CompletedError>(err)) return e->Completion();
  return std::nullopt;
}

TEST(CompletedRunError, CarriesTheOutcomeOnlyForARunWithATaskID) {
  RunTestResult refused{.error_message = "Billing limit reached"};
  // This result has a message but no task ID, and the next check passes a null result. Both must
  // give an error without a completion.
  base::Error plain = completedTestRunError(&refused, base::Error("test failed"));
  EXPECT_FALSE(runCompletionOf(plain));
  EXPECT_FALSE(runCompletionOf(completedTestRunError(nullptr, base::Error("test failed"))));

  // The padded task ID shows trimming: " t-1 " goes in and the property test_task_id comes out as
  // "t-1".
  RunTestResult finished{.task_id = " t-1 ", .test_id = "id-1", .status = "completed"};
  base::Error err = completedTestRunError(&finished, base::Error("test failed"));
  EXPECT_EQ(err.text(), "test failed");
  auto c = runCompletionOf(err);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ExitCode, 1);
  EXPECT_EQ(c->Domain, "test_run");
  EXPECT_EQ(c->DomainStatus, "failed");  // "completed" without success reads as failed
  EXPECT_EQ(c->Properties.at("test_task_id"), "t-1");
  // The raw status stays in the properties, so "completed" here and "failed" in DomainStatus
  // describe the same run.
  EXPECT_EQ(c->Properties.at("test_status"), "completed");
  EXPECT_EQ(c->Properties.at("test_success"), false);

  // Unlike "completed" without success above, "timeout" passes through to DomainStatus unchanged,
  // and the counts 3 and 1 stay numbers.
  RunWorkflowResult timed_out{
      .task_id = "w-1", .status = "timeout", .total_tests = 3, .passed_tests = 1};
  auto w =
      runCompletionOf(completedWorkflowRunError(&timed_out, base::Error("workflow timed out")));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Domain, "workflow_run");
  EXPECT_EQ(w->DomainStatus, "timeout");
  EXPECT_EQ(w->Properties.at("workflow_total_tests"), 3);
  EXPECT_EQ(w->Properties.at("workflow_passed_tests"), 1);
}

std::vector<std::string> keysOf(const std::string& text) {
  std::vector<std::string> keys;
  // Parsing into ordered_json keeps the keys in the order of the text. A plain nlohmann::json
  // sorts its keys, so the order checks would pass for a document in another order.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
  for (const auto& [key, value] : doc.items())
    keys.push_back(key);
  return keys;
}

TEST(RunResultJSON, KeysInAlphabeticalOrderAndQueuedOnlyForAQueuedWorkflow) {
  auto test_doc = testResultJSON(RunTestResult{.task_id = "t-1", .status = "completed"});
  ASSERT_TRUE(test_doc.ok());
  EXPECT_EQ(keysOf(*test_doc),
            (std::vector<std::string>{"duration", "error", "report_link", "status", "success",
                                      "task_id", "test_id", "test_name"}));

  const std::vector<std::string> workflow_keys{
      "completed_tests", "duration",    "error",        "failed_tests", "passed_tests",
      "report_link",     "status",      "success",      "task_id",      "tests",
      "total_tests",     "workflow_id", "workflow_name"};
  RunWorkflowResult finished{.task_id = "w-1", .status = "completed"};
  finished.tests.push_back(WorkflowTestResult{.test_name = "login"});
  auto finished_doc = workflowResultJSON(finished);
  ASSERT_TRUE(finished_doc.ok());
  EXPECT_EQ(keysOf(*finished_doc), workflow_keys);
  auto tests = nlohmann::ordered_json::parse(*finished_doc).at("tests");
  ASSERT_EQ(tests.size(), 1u);
  // Dumping the ordered element and parsing it again keeps its key order, so the nested object can
  // go through the same helper.
  EXPECT_EQ(keysOf(tests[0].dump()),
            (std::vector<std::string>{"duration", "error_message", "platform", "status", "success",
                                      "test_name"}));

  auto queued_doc = workflowResultJSON(RunWorkflowResult{.task_id = "w-2", .status = "queued"});
  ASSERT_TRUE(queued_doc.ok());
  std::vector<std::string> queued_keys = workflow_keys;
  // Sorting after the append moves "queued" to its place between "passed_tests" and "report_link",
  // so the expected list stays alphabetical.
  queued_keys.push_back("queued");
  std::sort(queued_keys.begin(), queued_keys.end());
  EXPECT_EQ(keysOf(*queued_doc), queued_keys);
  EXPECT_EQ(nlohmann::json::parse(*queued_doc).at("queued"), true);
}

}  // namespace
}  // namespace tamso::execution
