// The addresses of run reports on the web app, on the production and the dev
// hosts, with the task id escaped as a query value or written verbatim.
#include "config/run_report_url.h"

#include <gtest/gtest.h>

#include <string>

#include "config/base_urls.h"
#include "platform/scoped_env.h"

namespace tamso::config {
namespace {

using tamso::testing::ScopedEnvVars;

// Pins the full address for both hosts, built from the app URL, the report path and the task id as
// the taskId query value.
TEST(RunReportURL, ProductionAndDevHostsWithTheIdEscaped) {
  // TAMSO_APP_URL is given no value because, as the last test shows, it replaces the production
  // and the dev address alike. The port is set so that the localhost rows do not depend on the
  // machine's environment.
  ScopedEnvVars env({{"TAMSO_BACKEND_URL", std::nullopt},
                     {"TAMSO_APP_URL", std::nullopt},
                     {"TAMSO_FRONTEND_PORT", "3005"}});
  const std::string production(kProductionAppURL);
  struct Case {
    bool dev;
    std::string task_id;
    std::string want;
  };
  // In the escaped row & becomes %26, = becomes %3D, the space a plus sign and / becomes %2F,
  // while é turns into its two UTF-8 bytes, %C3%A9. The characters _ . ~ and - stay as they are,
  // and an empty id still leaves "taskId=" in place.
  const Case cases[] = {
      {false, "3f2b9c1e-7a44-4d2a-9b8e-0c1d2e3f4a5b",
       production + "/workflows/report?taskId=3f2b9c1e-7a44-4d2a-9b8e-0c1d2e3f4a5b"},
      {true, "3f2b9c1e-7a44-4d2a-9b8e-0c1d2e3f4a5b",
       "http://localhost:3005/workflows/report?taskId=3f2b9c1e-7a44-4d2a-9b8e-0c1d2e3f4a5b"},
      {false, "task_9.x~", production + "/workflows/report?taskId=task_9.x~"},
      {false, "a&b=c d/é", production + "/workflows/report?taskId=a%26b%3Dc+d%2F%C3%A9"},
      {true, "", "http://localhost:3005/workflows/report?taskId="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkflowReportURL(c.dev, c.task_id), c.want) << c.task_id << " dev=" << c.dev;
    // The short form must equal the general one called with the same host and the workflow path,
    // so the two cannot drift apart.
    EXPECT_EQ(RunReportURL(GetAppURL(c.dev), kWorkflowReports, c.task_id), c.want);
  }
  // Verbatim: the id as it is, where workflow status and report print it so.
  EXPECT_EQ(WorkflowReportURL(false, "exec&2", TaskIDText::kVerbatim),
            production + "/workflows/report?taskId=exec&2");
  EXPECT_EQ(WorkflowReportURL(true, "exec&2", TaskIDText::kVerbatim),
            "http://localhost:3005/workflows/report?taskId=exec&2");
  // Without a third argument the id is escaped.
  EXPECT_EQ(WorkflowReportURL(false, "exec&2"), production + "/workflows/report?taskId=exec%262");
}

TEST(RunReportURL, TestReportsOnProductionAndDevHosts) {
  ScopedEnvVars env({{"TAMSO_BACKEND_URL", std::nullopt},
                     {"TAMSO_APP_URL", std::nullopt},
                     {"TAMSO_FRONTEND_PORT", "3005"}});
  const std::string production(kProductionAppURL);
  struct Case {
    bool dev;
    std::string task_id;
    TaskIDText id;
    std::string want;
  };
  // The same id appears escaped and verbatim, so the rows differ in nothing but the id's form.
  const Case cases[] = {
      {false, "3f2b9c1e-7a44-4d2a-9b8e-0c1d2e3f4a5b", TaskIDText::kEscaped,
       production + "/tests/report?taskId=3f2b9c1e-7a44-4d2a-9b8e-0c1d2e3f4a5b"},
      {true, "3f2b9c1e-7a44-4d2a-9b8e-0c1d2e3f4a5b", TaskIDText::kEscaped,
       "http://localhost:3005/tests/report?taskId=3f2b9c1e-7a44-4d2a-9b8e-0c1d2e3f4a5b"},
      {false, "a&b=c d/é", TaskIDText::kEscaped,
       production + "/tests/report?taskId=a%26b%3Dc+d%2F%C3%A9"},
      {false, "a&b=c d/é", TaskIDText::kVerbatim, production + "/tests/report?taskId=a&b=c d/é"},
      {true, "exec&2", TaskIDText::kVerbatim, "http://localhost:3005/tests/report?taskId=exec&2"},
      {true, "", TaskIDText::kEscaped, "http://localhost:3005/tests/report?taskId="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TestReportURL(c.dev, c.task_id, c.id), c.want) << c.task_id << " dev=" << c.dev;
    EXPECT_EQ(RunReportURL(GetAppURL(c.dev), kTestReports, c.task_id, c.id), c.want);
  }
  EXPECT_EQ(TestReportURL(false, "exec&2"), production + "/tests/report?taskId=exec%262");
}

TEST(RunReportURL, AnAddressInTheEnvironmentAndTheTestsReports) {
  // The trailing slash is deliberate: the results hold a single slash before the report path, so
  // it has to be dropped when the parts are joined.
  ScopedEnvVars env({{"TAMSO_APP_URL", "http://127.0.0.1:4100/"}});
  EXPECT_EQ(WorkflowReportURL(false, "w-1"), "http://127.0.0.1:4100/workflows/report?taskId=w-1");
  EXPECT_EQ(WorkflowReportURL(true, "w-1"), "http://127.0.0.1:4100/workflows/report?taskId=w-1");
  EXPECT_EQ(TestReportURL(false, "t-1"), "http://127.0.0.1:4100/tests/report?taskId=t-1");
  EXPECT_EQ(TestReportURL(true, "t 1", TaskIDText::kVerbatim),
            "http://127.0.0.1:4100/tests/report?taskId=t 1");
  // The host passed in is used as it is, even while TAMSO_APP_URL names another one.
  EXPECT_EQ(RunReportURL("https://app.example.test", kTestReports, "t 1"),
            "https://app.example.test/tests/report?taskId=t+1");
}

}  // namespace
}  // namespace tamso::config
