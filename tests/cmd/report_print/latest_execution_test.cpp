/*
 * Finds the latest execution of a test or a workflow by asking a history endpoint for one entry,
 * and builds web links to reports and sessions. The fixture points an API client at a fake
 * service: a test registers a reply with On, calls the resolver, then reads back the request the
 * service recorded. Registering a route again replaces its reply, which the case loops depend on.
 */
#include "cmd/report_print/latest_execution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "cmd/io/helpers.h"
#include "platform/scoped_env.h"
#include "support/fake_service.h"

namespace tamso::cmd {
namespace {

using harness::FakeService;
using harness::Reply;
using ::testing::HasSubstr;

// These strings serve both to register a reply and to look up its requests, so the two uses must
// match exactly. The {id} part is what Param("id") reads back.
constexpr char kTestHistory[] = "/api/v1/tests/get_test_enhanced_history";
constexpr char kWorkflowHistory[] = "/api/v1/workflows/status/history/{id}";

class LatestExecutionTest : public ::testing::Test {
 protected:
  // svc_ has to stay declared above client_: members are initialised in declaration order, and
  // client_ takes its address from svc_.
  FakeService svc_;
  api::Client client_{svc_.url(), "k"};
  base::Context ctx_;
};

TEST_F(LatestExecutionTest, TestTaskFromTheFirstHistoryItem) {
  struct Case {
    const char* label;
    nlohmann::json items;
    std::string want;  // "" with an error
    std::string error;
  };
  // nlohmann::json turns a brace list of pairs that start with a string into an object and other
  // lists into an array. The outermost braces of items therefore make the array of history
  // entries, and dropping a pair changes the shape of the reply.
  for (const Case& c : std::vector<Case>{
           {"enhanced task id",
            {{{"id", "h1"}, {"enhanced_task", {{"id", "task-1"}}}}},
            "task-1",
            ""},
           {"an empty enhanced task id is kept",
            {{{"id", "h1"}, {"enhanced_task", {{"id", ""}}}}},
            "",
            ""},
           {"no enhanced task: the item's id", {{{"id", "h2"}}, {{"id", "h3"}}}, "h2", ""},
           {"empty history", nlohmann::json::array(), "", "no executions found for this test"},
       }) {
    svc_.On("GET", kTestHistory, Reply::Json({{"items", c.items}, {"total_count", 1}}));
    auto got = resolveLatestTaskID(ctx_, client_, "test-1");
    // The error column decides which outcome is expected, not want: the row with an empty enhanced
    // task id has both strings empty and must succeed with "".
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.label;
      EXPECT_EQ(got.error().text(), c.error) << c.label;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.label << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.label;
  }
  // back() is the request of the last row. A limit of 1 at offset 0 asks for one entry, which is
  // why the resolver takes the first item without sorting.
  auto asked = svc_.Requests("GET", kTestHistory).back();
  EXPECT_EQ(asked.Query("test_id"), "test-1");
  EXPECT_EQ(asked.Query("limit"), "1");
  EXPECT_EQ(asked.Query("offset"), "0");

  // The message of the failed reply is kept behind a prefix that names the step.
  svc_.On("GET", kTestHistory, Reply::Error(403, "Forbidden"));
  auto failed = resolveLatestTaskID(ctx_, client_, "test-1");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "failed to get test history: Forbidden");
}

TEST_F(LatestExecutionTest, WorkflowExecutionFromTheFirstEntry) {
  svc_.On("GET", kWorkflowHistory,
          Reply::Json({{"executions", {{{"execution_id", "ex-1"}}, {{"execution_id", "ex-0"}}}}}));
  auto got = resolveLatestWorkflowTaskID(ctx_, client_, "wf-1");
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, "ex-1");
  auto asked = svc_.Requests("GET", kWorkflowHistory).back();
  EXPECT_EQ(asked.Param("id"), "wf-1");
  EXPECT_EQ(asked.Query("limit"), "1");
  EXPECT_EQ(asked.Query("offset"), "0");

  struct Case {
    Reply reply;
    std::string error;
  };
  // An empty execution_id is an error here, unlike an empty enhanced task id of a test. A missing
  // entry and a refused request each have their own text.
  for (const Case& c : std::vector<Case>{
           {Reply::Json({{"executions", {{{"execution_id", ""}}}}}),
            "execution ID not available in history response"},
           {Reply::Json({{"executions", nlohmann::json::array()}}),
            "no executions found for this workflow"},
           {Reply::Error(404, "workflow not found"),
            "failed to get workflow history: workflow not found"},
       }) {
    svc_.On("GET", kWorkflowHistory, c.reply);
    auto failed = resolveLatestWorkflowTaskID(ctx_, client_, "wf-1");
    ASSERT_FALSE(failed.ok()) << c.error;
    EXPECT_EQ(failed.error().text(), c.error);
  }
}

TEST(OrganizationLinks, WebAppAddressAndEscapedIds) {
  // The links start with this variable's value, path included, so it has to be set before they are
  // built.
  tamso::testing::ScopedEnvVars env{{{"TAMSO_APP_URL", "http://127.0.0.1:9/app"}}};
  // Ids in a query are form-encoded: the blank in t 1&x becomes + and the & becomes %26, which
  // keeps it from starting another parameter. The session id further down is a path segment, where
  // a blank has to be %20 and a slash %2F.
  EXPECT_EQ(organizationTestReportLink(false, "t 1&x"),
            "http://127.0.0.1:9/app/tests/report?taskId=t+1%26x");
  EXPECT_EQ(organizationWorkflowReportLink(false, "w/1"),
            "http://127.0.0.1:9/app/workflows/report?taskId=w%2F1");
  EXPECT_EQ(organizationSessionLink(false, "s 1/2"), "http://127.0.0.1:9/app/sessions/s%201%2F2");
}

}  // namespace
}  // namespace tamso::cmd
