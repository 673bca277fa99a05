// The organisation a project is bound to: the mismatch warning and a project
// that records none.
#include "cmd/org_binding/org_binding.h"

#include <gtest/gtest.h>

#include "base/context.h"
#include "support/captured_stderr.h"

namespace tamso::cmd {
namespace {

TEST(OrgMismatchWarning, WarnsWithEveryLineOfTheMessageDimmed) {
  harness::CapturedStderr err;
  printOrgMismatchWarning(std::nullopt);
  EXPECT_EQ(err.text(), "");
  printOrgMismatchWarning(
      orgguard::MismatchError{.ProjectOrgID = "org-a", .AuthOrgID = "org-b", .ConfigPath = "/p"});
  EXPECT_EQ(err.text(),
            "\n⚠ Project/account mismatch detected\n"
            "  Project is bound to \"org-a\", current login is \"org-b\". Test/workflow-scoped "
            "operations are blocked until this is resolved.\n"
            "  Config: /p\n"
            "  Fix: run 'tamso auth login' with the correct account, or rebind this project with "
            "'tamso init'.\n");
}

TEST(OrgMismatchWarning, AnUnboundProjectNeverMismatches) {
  // The configuration records no organisation: nothing to enforce, even
  // outside any project.
  base::Context ctx = base::Background();
  EXPECT_FALSE(detectOrgMismatchForCurrentProject(ctx, "test", false));
  EXPECT_FALSE(detectOrgMismatchForCurrentProject(ctx, "", false));
  EXPECT_TRUE(enforceOrgBindingMatch(ctx, "test", false).ok());
}

}  // namespace
}  // namespace tamso::cmd
