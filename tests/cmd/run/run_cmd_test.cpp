// The run commands' outcome for telemetry and the workflow build selectors.
#include "cmd/run/run_cmd.h"

#include <gtest/gtest.h>

#include "analytics/errors.h"

namespace tamso::cmd {
namespace {

// Gives nullopt when base::As finds no CompletedError in the error, so a test can tell a plain
// failure from one that carries a completion.
std::optional<analytics::CommandCompletion> runCompletionOf(const base::Error& err) {
  if (const auto* e = base::As<analytics::CompletedError>(err)) return e->Completion();
  return std::nullopt;
}

TEST(CompletedRunError, CarriesTheOutcomeOnlyForARunWithATaskID) {
  // No task_id is set here, and an error message alone earns no completion. A null result is
  // treated the same way, so callers may pass one when the run gave nothing back.
  RunTestResult refused{.error_message = "Billing limit reached"};
  base::Error plain = completedTestRunError(&refused, base::Error("test failed"));
  EXPECT_FALSE(runCompletionOf(plain));
  EXPECT_FALSE(runCompletionOf(completedTestRunError(nullptr, base::Error("test failed"))));

  // The padded " t-1 " must come out as "t-1" in the properties. The test_status property keeps
  // the raw "completed", while DomainStatus is decided from success as well.
  RunTestResult finished{.task_id = " t-1 ", .test_id = "id-1", .status = "completed"};
  base::Error err = completedTestRunError(&finished, base::Error("test failed"));
  EXPECT_EQ(err.text(), "test failed");
  auto c = runCompletionOf(err);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ExitCode, 1);
  EXPECT_EQ(c->Domain, "test_run");
  EXPECT_EQ(c->DomainStatus, "failed");  // "completed" without success reads as failed
  EXPECT_EQ(c->Properties.at("test_task_id"), "t-1");
  EXPECT_EQ(c->Properties.at("test_status"), "completed");
  EXPECT_EQ(c->Properties.at("test_success"), false);

  // Unlike "completed" above, a "timeout" status passes through as the DomainStatus unchanged. The
  // counts 3 and 1 become workflow properties as numbers, not text.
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

// The arguments after the platform are the iOS app, Android app, iOS build and Android build. Only
// the pair for the platform being built is checked, so an ios build with Android selectors "app"
// and "2.0" gives "ok".
TEST(WorkflowBuildSelectors, ConflictsOfTheBuiltPlatformOnly) {
  auto text = [](const base::Status& s) { return s.ok() ? std::string("ok") : s.error().text(); };
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("ios", "app", "", "", "")),
            "--build for ios cannot be combined with --ios-app");
  // The message names just the flags that were set: one here would read "--ios-app", both are
  // joined with "or".
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("ios", "app", "", "1.0", "")),
            "--build for ios cannot be combined with --ios-app or --ios-build");
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("ios", "", "app", "", "2.0")), "ok");
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("android", "", "", "", "2.0")),
            "--build for android cannot be combined with --android-build");
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("web", "", "", "", "")),
            "configured build returned unsupported platform \"web\"");
}

// Both ends of the range 1 to 5 are accepted, and 0 is the first value refused below it. The
// profile matters only without --build, where "beta" is an error.
TEST(RunFlagChecks, RetriesAndBuildOnlyFlags) {
  EXPECT_TRUE(checkRunRetries(1).ok());
  EXPECT_TRUE(checkRunRetries(5).ok());
  EXPECT_EQ(checkRunRetries(0).error().text(), "--retries must be between 1 and 5 (got 0)");
  EXPECT_TRUE(checkBuildOnlyFlags(false, "   ", "").ok());  // a blank profile passes
  EXPECT_EQ(checkBuildOnlyFlags(false, "beta", "ios").error().text(), "--profile requires --build");
  EXPECT_TRUE(checkBuildOnlyFlags(true, "beta", "ios").ok());
}

}  // namespace
}  // namespace tamso::cmd
