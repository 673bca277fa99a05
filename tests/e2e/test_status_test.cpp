// test status and test history through the binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Gives the history endpoint a fixed reply and checks what the status and history commands derive
// from it. Human-readable text is read from stderr and the --json document from stdout. Tests are
// looked up in the fake library first, so an unknown name fails before any history matters. An
// installed reply stays in place for later commands, which lets one reply serve both output forms.
constexpr char kHistory[] = "/api/v1/tests/get_test_enhanced_history";

class TestStatusE2E : public TamsoTest {
 protected:
  TestStatusE2E() : lib_(svc_) {
    defaults_ = {.args = {"test"}, .env = {{"TAMSO_API_KEY", "k"}}};
    id_ = lib_.AddTest({{"name", "Login"}});
  }

  FakeTestLibrary lib_;
  std::string id_;
};

TEST_F(TestStatusE2E, StatusWithoutTaskDetail) {
  // The item has no enhanced_task, so step counts are unavailable and the item's own id has to
  // serve as the task id.
  svc_.On("GET", kHistory,
          Reply::Json({{"items", json::array({{{"id", "run-1"},
                                               {"status", "Failed"},
                                               {"duration", 75},
                                               {"execution_time", "2026-01-02T03:04:05Z"},
                                               {"has_report", false}}})},
                       {"total_count", 1}}));
  RunResult text = run({"status", "Login"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("Failed"));
  // 75 seconds is one minute and 15 seconds.
  EXPECT_THAT(text.err, HasSubstr("1m 15s"));
  EXPECT_THAT(text.err, Not(HasSubstr("Steps:")));
  EXPECT_THAT(text.err, HasSubstr("/tests/report?taskId=run-1"));
  EXPECT_EQ(svc_.WaitForRequest("GET", kHistory)->Query("test_id"), id_);

  RunResult j = run({"status", id_, "--json"});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  json doc = json::parse(j.out);
  // Success reads as null, not false, even though the status is Failed: no task detail said either
  // way.
  EXPECT_TRUE(doc["success"].is_null());
  EXPECT_EQ(doc["duration"], "1m 15s");
  EXPECT_EQ(doc["task_id"], "run-1");
  // Details that are not known are left out of the document altogether.
  EXPECT_FALSE(doc.contains("steps_completed"));
  EXPECT_FALSE(doc.contains("started_at"));
}

TEST_F(TestStatusE2E, HistoryTableJSONAndLimitAdvice) {
  json items = json::array();
  for (int i = 0; i < 5; ++i) {
    // Each item has its own id and a different one in enhanced_task, so the checks below can tell
    // which is used.
    items.push_back({{"id", "run-" + std::to_string(i)},
                     {"status", "PASSED"},
                     {"duration", 3},
                     {"execution_time", "2026-01-02T03:04:05Z"},
                     {"enhanced_task",
                      {{"id", "task-" + std::to_string(i)},
                       {"steps_completed", 2},
                       {"total_steps", 3},
                       {"success", true}}}});
  }
  // A total of 120 against five items is what brings up the advice about a larger limit.
  svc_.On("GET", kHistory, Reply::Json({{"items", items}, {"total_count", 120}}));
  RunResult text = run({"history", "Login", "--limit", "5"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("Execution history for \"Login\" (120 total)"));
  EXPECT_THAT(text.err, HasSubstr("passed"));
  EXPECT_THAT(text.err, HasSubstr("2/3"));
  EXPECT_THAT(text.err, HasSubstr("Showing 5 of 120. Use --limit 50 to see more."));
  // The limit is passed on to the service as well as used in the text.
  EXPECT_EQ(svc_.Requests("GET", kHistory).back().Query("limit"), "5");

  RunResult j = run({"history", "Login", "--json"});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  json doc = json::parse(j.out);
  // Counts the items received, since no --limit was given here.
  EXPECT_EQ(doc["shown_count"], 5);
  EXPECT_EQ(doc["test_name"], "Login");
  EXPECT_EQ(doc["items"][0]["index"], 1);
  // JSON keeps the service's spelling, while the table prints it in lower case.
  EXPECT_EQ(doc["items"][0]["status"], "PASSED");
  EXPECT_EQ(doc["items"][0]["duration"], 3);
  EXPECT_EQ(doc["items"][0]["duration_formatted"], "3s");
  // The id in enhanced_task wins over the item's run-0.
  EXPECT_EQ(doc["items"][0]["task_id"], "task-0");
  EXPECT_EQ(doc["items"][0]["success"], true);
}

TEST_F(TestStatusE2E, UnknownTestAndNoExecutions) {
  RunResult missing = run({"status", "Nobody", "--json"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("  Run: tamso test list"));
  EXPECT_THAT(missing.err, HasSubstr("Error: test not found"));
  // Errors stay off stdout even with --json, so a parser is never handed an error message.
  EXPECT_EQ(missing.out, "");

  svc_.On("GET", kHistory, Reply::Json({{"items", json::array()}, {"total_count", 0}}));
  RunResult none = run({"history", "Login", "--json"});
  ASSERT_EQ(none.exit_code, 0) << none.Describe();
  // Compares the whole document: with no executions, shown_count and test_name are absent.
  EXPECT_EQ(json::parse(none.out),
            json({{"items", json::array()}, {"test_id", id_}, {"total_count", 0}}));
  RunResult text = run({"status", "Login"});
  EXPECT_THAT(text.err, HasSubstr("No executions found for 'Login'"));
}

}  // namespace
}  // namespace tamso::harness
