// The workflow build selectors and the run flag checks.
#include "cmd/run_start/run_shared.h"

#include <gtest/gtest.h>

namespace tamso::cmd {
namespace {

// The selectors follow the platform in the order iOS app, Android app, iOS build, Android build.
// Those of the other platform are ignored, and a platform other than ios or android is an error
// even when no selector is set.
TEST(WorkflowBuildSelectors, ConflictsOfTheBuiltPlatformOnly) {
  // Turns a status into text, so success and each exact message can be compared in the same way.
  auto text = [](const base::Status& s) { return s.ok() ? std::string("ok") : s.error().text(); };
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("ios", "app", "", "", "")),
            "--build for ios cannot be combined with --ios-app");
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("ios", "app", "", "1.0", "")),
            "--build for ios cannot be combined with --ios-app or --ios-build");
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("ios", "", "app", "", "2.0")), "ok");
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("android", "", "", "", "2.0")),
            "--build for android cannot be combined with --android-build");
  EXPECT_EQ(text(validateWorkflowBuildSelectorConflicts("web", "", "", "", "")),
            "configured build returned unsupported platform \"web\"");
}

// A retry count of 0 is refused, not read as "no retries". Blank profile text counts as unset, so
// three spaces without --build pass, while "beta" needs it.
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
