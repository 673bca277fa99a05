// What tamso-stand-in serves answers a first session's commands, each after
// the one before, and remembers what they did: the program signs in by device
// approval, sets a project up, pulls, creates and runs tests and a workflow,
// and reads back the runs it just made and the organisation's library.
#include "support/stand_in_org.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/fake_browser.h"
#include "support/fake_device_approval.h"
#include "support/fake_tovra.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;

// The task id of the report address a run prints ("...?taskId=<id>").
std::string TaskID(const std::string& output) {
  std::smatch m;
  const std::regex report("taskId=([0-9a-f-]{36})");
  return std::regex_search(output, m, report) ? m[1].str() : "";
}

class StandInOrgTest : public TamsoTest {
 protected:
  StandInOrgTest() : stand_in_(svc_) {
    defaults_ = {.browser = &browser_,
                 .home = home_.path(),
                 .cwd = project_.root(),
                 .unset = {"TAMSO_API_KEY"}};
  }

  StandInOrganisation stand_in_;
  FakeBrowser browser_{/*fetch=*/true};
  TempDir home_{"stand-in-home-"};
  TempWorktree project_;
};

TEST_F(StandInOrgTest, AFirstSessionIsAnsweredAndItsRunsAreRemembered) {
  const SampleOrganisation& org = stand_in_.org();
  std::string test_task, workflow_task;  // the runs made here
  struct Step {
    std::vector<std::string> args;
    std::vector<std::string> shows;  // on standard error or output
    std::string* task = nullptr;     // keeps the run's task id
  };
  const std::vector<Step> steps = {
      {{"auth", "login"}, {"Code: ", "Successfully authenticated as " + org.email}},
      {{"init", "-y"}, {"Project initialized!"}},
      {{"test", "pull", "--all"}, {"login: pulled v1", "checkout: pulled v1"}},
      {{"test", "create", "Signup", "--platform", "ios", "--app", org.app_id, "--no-open"},
       {"Created test: Signup"}},
      {{"test", "list"}, {"signup", "login"}},
      {{"test", "run", "Signup", "--no-open"}, {"Test completed successfully!"}, &test_task},
      {{"test", "status", "Signup"}, {"4/4 passed"}},
      {{"test", "history", "Signup"}, {"Execution history for \"Signup\" (1 total)"}},
      {{"test", "report", "Signup"}, {"Signup  — Passed", "Launch the app"}},
      {{"test", "history", "login"}, {"(1 total)", "passed"}},
      {{"test", "report", "checkout"}, {"Checkout  — Failed", "order confirmation"}},
      {{"workflow", "run", "Smoke", "--no-open"}, {"2/2 tests passed"}, &workflow_task},
      {{"workflow", "status", "Smoke"}, {"Smoke  — Completed", "2/2 passed"}},
      {{"workflow", "history", "Smoke"}, {"Execution history for \"Smoke\" (2 total)"}},
      {{"workflow", "report", "Smoke"}, {"Login", "Checkout"}},
      {{"test", "history", "checkout"}, {"(2 total)"}},
      {{"tag", "list"}, {"smoke", "payments"}},
      {{"module", "list"}, {"Sign in"}},
      {{"script", "list"}, {"seed_cart"}},
      {{"global", "var", "list"}, {"BASE_URL", "********"}},
      {{"global", "launch-var", "list"}, {"FEATURE_FLAGS"}},
      {{"github", "status"}, {"GitHub App connected"}},
      {{"device", "list"}, {"No active device sessions."}},
      {{"device", "history"}, {"Device Sessions (1 total)"}},
      {{"build", "list", "--app", org.app_id}, {"1.0.0"}},
      {{"auth", "status"}, {org.org_name}},
  };
  for (const Step& step : steps) {
    std::string line;
    for (const std::string& a : step.args)
      line += " " + a;
    SCOPED_TRACE("tamso" + line);
    RunResult r = run(step.args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    for (const std::string& text : step.shows)
      EXPECT_THAT(r.err + r.out, HasSubstr(text)) << r.Describe();
    if (step.task) {
      *step.task = TaskID(r.err + r.out);
      EXPECT_FALSE(step.task->empty()) << r.Describe();
    }
    // Status and report name the run this session made, not one before it.
    const bool reads_test_run = step.args[1] == "status" || step.args[1] == "report";
    if (reads_test_run && step.args.back() == "Signup") {
      EXPECT_THAT(r.err + r.out, HasSubstr("taskId=" + test_task)) << r.Describe();
    }
    if (reads_test_run && step.args.back() == "Smoke") {
      EXPECT_THAT(r.err + r.out, HasSubstr("taskId=" + workflow_task)) << r.Describe();
    }
  }

  // The approval page the sign-in opened answered.
  ASSERT_TRUE(browser_.WaitForFetches(1));
  EXPECT_THAT(browser_.Fetches().front().url, HasSubstr("/device?code="));
  EXPECT_EQ(browser_.Fetches().front().status, 200);
  EXPECT_EQ(svc_.Count("POST", FakeDeviceApproval::kRedeem), 1u);
  // Every request had a route, and the signed-in key was accepted throughout.
  for (const RecordedRequest& request : svc_.Requests()) {
    EXPECT_NE(request.status, 404) << request.method << " " << request.target;
    EXPECT_NE(request.status, 401) << request.method << " " << request.target;
  }
}

// Every run the stand-in keeps lists the steps its report counts, as `tamso
// run` shows them: the sample's test runs, a workflow's and the runs that
// made the app graph's evidence.
TEST_F(StandInOrgTest, EveryRunListsTheStepsItCounts) {
  const SampleOrganisation& org = stand_in_.org();
  defaults_.env = {{"TAMSO_API_KEY", org.api_key}};
  defaults_.unset.clear();
  RunResult wf = run({"workflow", "run", "Smoke", "--no-open"});
  ASSERT_EQ(wf.exit_code, 0) << wf.Describe();
  std::vector<std::string> tasks = {"e1b2c3d4-0000-4000-8000-000000000001",
                                    "e1b2c3d4-0000-4000-8000-000000000002",
                                    "e3b2c3d4-0000-4000-8000-000000000001"};
  RunResult report = run({"workflow", "report", "Smoke", "--json"});
  const nlohmann::json unified = nlohmann::json::parse(report.out, nullptr, false);
  ASSERT_TRUE(unified.is_object()) << report.Describe();
  for (const nlohmann::json& child : unified.value("child_tasks", nlohmann::json::array()))
    tasks.push_back(child.value("task_id", ""));
  const nlohmann::json graph = SampleTovraGraph(org.app_id);
  for (const nlohmann::json& node : graph["nodes"])
    tasks.push_back("exec-" + node.value("id", ""));
  ASSERT_GT(tasks.size(), 5u);
  const std::regex counted("Steps: +([0-9]+) total");
  const std::regex listed("\n +[0-9]+\\. \\[[a-z_]+\\] [^\n]+");
  for (const std::string& task : tasks) {
    SCOPED_TRACE(task);
    RunResult r = run({"run", task});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, counted)) << r.Describe();
    const size_t heading = r.out.find("\nSTEPS\n");
    ASSERT_NE(heading, std::string::npos) << r.Describe();
    const std::string steps = r.out.substr(heading);
    const auto lines = std::distance(std::sregex_iterator(steps.begin(), steps.end(), listed),
                                     std::sregex_iterator());
    EXPECT_EQ(lines, std::stol(m[1].str())) << r.Describe();
  }
}

}  // namespace
}  // namespace tamso::harness
