// The organisation a project is bound to: the mismatch warning and a project
// that records none.
#include "cmd/org_binding/org_binding.h"

#include <gtest/gtest.h>

#include <string>

#include "base/context.h"
#include "support/captured_stderr.h"
#include "support/scoped_cwd.h"
#include "support/temp_dirs.h"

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
  // A configuration that records no organisation has nothing to enforce;
  // nor has a folder outside any project.
  const harness::TempWorktree unbound("project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n");
  const harness::TempDir outside;
  base::Context ctx = base::Background();
  for (const std::string& dir : {unbound.root(), outside.path()}) {
    SCOPED_TRACE(dir);
    harness::ScopedCwd cwd(dir);
    EXPECT_FALSE(detectOrgMismatchForCurrentProject(ctx, "test", false));
    EXPECT_FALSE(detectOrgMismatchForCurrentProject(ctx, "", false));
    EXPECT_TRUE(enforceOrgBindingMatch(ctx, "test", false).ok());
  }
}

}  // namespace
}  // namespace tamso::cmd
