/*
 * Checks how doctor results are counted by status and how the links of local tests are compared
 * with the organisation's tests. For the second part, each case writes YAML tests into a temporary
 * directory, points a localProject at it and runs checkSyncStatus. listedTests plays the remote
 * service: it gives a fixed answer and counts its calls. The count matters as much as the result,
 * because the list must not be requested when nothing is linked or nobody is signed in.
 */
#include "cmd/doctor/doctor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/local_tests.h"
#include "config/project_context.h"
#include "support/temp_dirs.h"
#include "support/unfaked_services.h"

namespace tamso::cmd {
namespace {

TEST(DoctorCountTest, CountsByStatus) {
  std::vector<DoctorCheck> checks = {{"Version", "warning"},
                                     {"Authentication", "error"},
                                     {"API Connection", "ok"},
                                     {"Project Config", "warning"}};
  EXPECT_EQ(countDoctorChecks(checks, "warning"), 2);
  EXPECT_EQ(countDoctorChecks(checks, "error"), 1);
  EXPECT_EQ(countDoctorChecks(checks, "ok"), 1);
  EXPECT_EQ(countDoctorChecks({}, "ok"), 0);
}

// The organisation's tests, or a failure, for the remote half of the check.
class listedTests final : public testing::UnfakedTests {
 public:
  explicit listedTests(base::Result<std::vector<api::SimpleTest>> answer)
      : answer_(std::move(answer)) {}
  base::Result<std::vector<api::SimpleTest>> ListAllOrgTests(const base::Context&,
                                                             int page_size) const override {
    // The overridden method is const, so the counter has to be mutable.
    ++calls;
    EXPECT_EQ(page_size, 200);
    return answer_;
  }
  mutable int calls = 0;

 private:
  base::Result<std::vector<api::SimpleTest>> answer_;
};

// Writes <alias>.yaml; an empty remote_id makes an unlinked test. The helper returns void because
// ASSERT_TRUE needs that.
void saveTest(const harness::TempDir& dir, const std::string& alias, const std::string& remote_id) {
  config::LocalTest test;
  test.Meta.RemoteID = remote_id;
  test.Test.Metadata.Name = alias;
  ASSERT_TRUE(config::SaveLocalTest(dir.Path(alias + ".yaml"), test).ok());
}

api::SimpleTest remote(std::string id) {
  api::SimpleTest t;
  t.id = std::move(id);
  return t;
}

// The local tests' links checked against the organisation's tests: skipped
// without credentials, a warning when the list fails or a link is unknown.
TEST(DoctorSyncStatusTest, LinkedTestsAgainstTheOrganisationsTests) {
  const std::string a_id = "aaaaaaaa-0000-0000-0000-000000000001";
  const std::string b_id = "bbbbbbbb-0000-0000-0000-000000000002";
  struct Case {
    std::string name;
    bool linked = true;  // a and b carry remote ids; else only unlinked c
    bool signed_in = true;
    // Left unset in the cases that must not reach the service.
    std::optional<base::Result<std::vector<api::SimpleTest>>> answer;
    std::string status, message, details;
    int calls = 1;
  };
  // An unknown link is reported with the first eight characters of its id, and the issues are
  // counted in the message. The order of the remote list and extra remote tests make no
  // difference.
  const std::vector<Case> cases = {
      {.name = "no linked tests",
       .linked = false,
       .status = "ok",
       .message = "No linked local tests",
       .calls = 0},
      {.name = "without credentials",
       .signed_in = false,
       .status = "ok",
       .message = "2 linked local test(s)",
       .details = "Remote verification skipped because authentication is unavailable",
       .calls = 0},
      {.name = "the list fails",
       .answer = base::Error("service unavailable"),
       .status = "warning",
       .message = "Could not verify linked tests",
       .details = "service unavailable"},
      {.name = "every link known",
       .answer = std::vector<api::SimpleTest>{remote(b_id), remote("other"), remote(a_id)},
       .status = "ok",
       .message = "2 linked local test(s) verified"},
      {.name = "one link unknown",
       .answer = std::vector<api::SimpleTest>{remote(a_id)},
       .status = "warning",
       .message = "1 sync issue(s) detected",
       .details = "Test 'b' (bbbbbbbb...) not found on server\n    Run 'tamso sync' to reconcile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps the tests of one from being counted in the next.
    harness::TempDir dir;
    if (c.linked) {
      saveTest(dir, "a", a_id);
      saveTest(dir, "b", b_id);
    }
    // The unlinked test is there in all cases, yet the messages speak of 2 linked tests, so it is
    // not counted.
    saveTest(dir, "c", "");
    localProject project;
    project.TestsDir = dir.path();
    // A case without an answer gets an empty list, which only the call count would reveal as used.
    listedTests tests(c.answer.value_or(std::vector<api::SimpleTest>{}));
    // A null service pointer is how missing credentials are passed in.
    DoctorCheck check =
        checkSyncStatus(base::Background(), &project, c.signed_in ? &tests : nullptr);
    EXPECT_EQ(check.Name, "Sync Status");
    EXPECT_EQ(check.Status, c.status);
    EXPECT_EQ(check.Message, c.message);
    EXPECT_EQ(check.Details, c.details);
    EXPECT_EQ(tests.calls, c.calls);
  }
}

}  // namespace
}  // namespace tamso::cmd
