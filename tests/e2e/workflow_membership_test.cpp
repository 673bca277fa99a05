// workflow add-tests, remove-tests and quarantine through the binary against
// the stand-in.
#include <nlohmann/json.hpp>

#include "e2e/workflow_fixture.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The first route stores the list of tests of a workflow. The second changes the policy of a
// single test within a workflow, addressed by an entry id that differs from both the workflow id
// and the test id.
constexpr char kUpdateTests[] = "/api/v1/workflows/update_tests/{id}";
constexpr char kPolicy[] = "/api/v1/workflows/workflow-tests/{entry}";
// Has the form of a UUID but belongs to no test of the sample organisation, so it can be used as a
// reference but has no name or platform to show.
constexpr char kUnknownTestID[] = "deadbeef-0000-4000-8000-00000000dead";

using WorkflowMembershipTest = WorkflowCommandTest;

// References are checked in turn against the list as it grows: Login is already there, the first
// Search is appended, and the second Search then counts as present. Search is therefore reported
// both as added and as skipped, and the earlier tests keep their places.
TEST_F(WorkflowMembershipTest, AddAppendsNewTestsAndSkipsPresentOnes) {
  RunResult r = run({"workflow", "add-tests", "Smoke", "Login", "Search", "Search"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(wf_.Get(org_.workflow_id)->tests,
              ElementsAre(org_.login_test_id, org_.checkout_test_id, org_.search_test_id));
  EXPECT_THAT(r.err, HasSubstr("✓ Added 1 test(s) to workflow 'Smoke': Search"));
  EXPECT_THAT(r.err, HasSubstr("Skipped (already present): Login, Search"));
  // The body is the bare list.
  auto req = svc_.WaitForRequest("PUT", kUpdateTests);
  ASSERT_TRUE(req);
  EXPECT_TRUE(req->Json().is_array());
}

// Skipped references are repeated as they were typed, a name or an id. With nothing new there is
// no PUT, and the command still succeeds.
TEST_F(WorkflowMembershipTest, AddingOnlyPresentTestsStoresNothing) {
  RunResult r = run({"workflow", "add-tests", "Smoke", "Login", org_.checkout_test_id});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("All specified tests are already in workflow 'Smoke' (skipped: "
                               "Login, " +
                               org_.checkout_test_id + ")"));
  EXPECT_EQ(svc_.Count("PUT", kUpdateTests), 0u);
}

// A reference in UUID form is not checked against the known tests, unlike a name, which has to
// resolve.
TEST_F(WorkflowMembershipTest, AnUnknownUUIDIsAddedAsItIs) {
  RunResult r = run({"workflow", "add-tests", "Regression", kUnknownTestID});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(wf_.Get(kRegressionID)->tests, ElementsAre(kUnknownTestID));
}

// All references are resolved before the list is stored. "Search" is valid and comes first, but
// must not be added when "Nope" fails after it.
TEST_F(WorkflowMembershipTest, AnUnresolvableNameStopsBeforeAnythingIsStored) {
  RunResult r = run({"workflow", "add-tests", "Smoke", "Search", "Nope"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Failed to resolve test 'Nope': test 'Nope' not found"));
  EXPECT_EQ(svc_.Count("PUT", kUpdateTests), 0u);

  RunResult removal = run({"workflow", "remove-tests", "Smoke", "Nope"});
  EXPECT_EQ(removal.exit_code, 1);
  // The count spans both commands, so neither the add nor the removal may have stored a list.
  EXPECT_EQ(svc_.Count("PUT", kUpdateTests), 0u);
}

TEST_F(WorkflowMembershipTest, AnUnknownWorkflowFails) {
  RunResult r = run({"workflow", "add-tests", "Nope", "Login"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ workflow \"Nope\" not found"));
  EXPECT_THAT(r.err, HasSubstr("Error: workflow not found"));
}

// "Login" and its id mean the same test. Both references are reported as removed, so the message
// says 2 although the list loses a single entry. Search exists in the organisation but not in this
// workflow, and is merely skipped.
TEST_F(WorkflowMembershipTest, RemoveReportsEveryReferenceToARemovedTest) {
  RunResult r = run({"workflow", "remove-tests", "Smoke", "Login", org_.login_test_id, "Search"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(wf_.Get(org_.workflow_id)->tests, ElementsAre(org_.checkout_test_id));
  EXPECT_THAT(r.err,
              HasSubstr("✓ Removed 2 test(s) from workflow 'Smoke': Login, " + org_.login_test_id));
  EXPECT_THAT(r.err, HasSubstr("Not found in workflow (skipped): Search"));
}

TEST_F(WorkflowMembershipTest, RemovingEveryTestStoresAnEmptyList) {
  RunResult r = run({"workflow", "remove-tests", "Smoke", "Login", "Checkout"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(wf_.Get(org_.workflow_id)->tests, IsEmpty());
  auto req = svc_.WaitForRequest("PUT", kUpdateTests);
  ASSERT_TRUE(req);
  // The raw body is compared to pin down that an emptied workflow is sent as an empty list, not as
  // null or as no body.
  EXPECT_EQ(req->body, "[]");
}

// Removing what is not there is no error: the wanted state already holds, so the command exits
// with 0 and sends no PUT.
TEST_F(WorkflowMembershipTest, RemovingAbsentTestsStoresNothing) {
  RunResult r = run({"workflow", "remove-tests", "Smoke", "Search"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("None of the specified tests were in workflow 'Smoke'"));
  EXPECT_EQ(svc_.Count("PUT", kUpdateTests), 0u);
}

// Each argument lands in its own case: Login changes, Checkout is quarantined beforehand, Search
// is a known test outside this workflow, and Nope is no test at all. The last two are reported
// together as a warning and the command succeeds, whereas add-tests fails on an unknown name.
TEST_F(WorkflowMembershipTest, QuarantineAddReportsChangedSkippedAndMissing) {
  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Flaky",
           .tests = {org_.login_test_id, org_.checkout_test_id},
           .policies = {{org_.checkout_test_id, "ignore_failure"}}});
  RunResult r =
      run({"workflow", "quarantine", "add", "Flaky", "Login", "Checkout", "Search", "Nope"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(wf_.Get("f5b2c3d4-0000-4000-8000-000000000005")->policies.at(org_.login_test_id),
            "ignore_failure");
  EXPECT_THAT(r.err, HasSubstr("✓ Quarantined 1 test(s) in 'Flaky': Login"));
  EXPECT_THAT(r.err, HasSubstr("Already quarantined (skipped): Checkout"));
  EXPECT_THAT(r.err, HasSubstr("⚠ Not found in workflow (skipped): Search, Nope"));
  auto req = svc_.WaitForRequest("PATCH", kPolicy);
  ASSERT_TRUE(req);
  // The request has to address the entry of Login in this workflow, so that the policy of the same
  // test in other workflows stays untouched.
  EXPECT_EQ(req->Param("entry"),
            FakeWorkflows::EntryID("f5b2c3d4-0000-4000-8000-000000000005", org_.login_test_id));
  EXPECT_EQ(req->body, R"({"failure_policy":"ignore_failure"})");
}

// Unlike add-tests, the command does not check a reference against those before it. Login and its
// id each cause a PATCH and are both counted.
TEST_F(WorkflowMembershipTest, ATestNamedTwiceIsQuarantinedTwice) {
  RunResult r = run({"workflow", "quarantine", "add", "Smoke", "Login", org_.login_test_id});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(svc_.Count("PATCH", kPolicy), 2u);
  EXPECT_THAT(r.err, HasSubstr("Quarantined 2 test(s) in 'Smoke': Login, " + org_.login_test_id));
}

// Checkout starts out quarantined and Login has no stored policy, which counts as not quarantined.
// Removing sets the policy back to "fail_workflow" explicitly and does not drop the entry, so at()
// still finds it.
TEST_F(WorkflowMembershipTest, QuarantineRemoveMirrorsAdd) {
  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Flaky",
           .tests = {org_.login_test_id, org_.checkout_test_id},
           .policies = {{org_.checkout_test_id, "ignore_failure"}}});
  RunResult r = run({"workflow", "quarantine", "remove", "Flaky", "Checkout", "Login"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(wf_.Get("f5b2c3d4-0000-4000-8000-000000000005")->policies.at(org_.checkout_test_id),
            "fail_workflow");
  EXPECT_THAT(r.err, HasSubstr("✓ Unquarantined 1 test(s) in 'Flaky': Checkout"));
  EXPECT_THAT(r.err, HasSubstr("Not quarantined (skipped): Login"));
  EXPECT_THAT(r.err, Not(HasSubstr("Not found in workflow")));
}

TEST_F(WorkflowMembershipTest, AFailingPolicyChangeStopsAndKeepsEarlierOnes) {
  // Scripted replies are used up in order: the PATCH for Login succeeds and the one for Checkout
  // is refused.
  svc_.Script("PATCH", kPolicy, {Reply::Json({{"message", "ok"}}), Reply::Error(403, "Forbidden")});
  RunResult r = run({"workflow", "quarantine", "add", "Smoke", "Login", "Checkout"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Failed to quarantine 'Checkout': "));
  // No summary is printed after a failure, even though Login went through. The match is
  // case-sensitive, so "Failed to quarantine" does not trip it.
  EXPECT_THAT(r.err, Not(HasSubstr("Quarantined")));
}

TEST_F(WorkflowMembershipTest, QuarantineListShowsStatusesAndTheNextStep) {
  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Flaky",
           .tests = {org_.login_test_id, kUnknownTestID},
           .policies = {{org_.login_test_id, "ignore_failure"}}});
  RunResult r = run({"workflow", "quarantine", "list", "Flaky"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Tests in workflow 'Flaky' (2 total, 1 quarantined)"));
  EXPECT_THAT(r.err, ContainsRegex("Login +ios +quarantined"));
  // The test is unknown to the organisation, so its row shows the id for the name and "-" for the
  // platform. The " +" parts allow for column padding.
  EXPECT_THAT(r.err, ContainsRegex(std::string(kUnknownTestID) + " +- +active"));
  EXPECT_THAT(r.err,
              HasSubstr("Unquarantine a test:  tamso workflow quarantine remove Flaky <test>"));

  // The suggested next step depends on the statuses: with a quarantined test it is to lift a
  // quarantine, and with none, as here, to set one. A workflow without tests gets a plain message
  // instead.
  RunResult none = run({"workflow", "quarantine", "list", "Smoke"});
  EXPECT_THAT(none.err,
              HasSubstr("Quarantine a test:  tamso workflow quarantine add Smoke <test>"));

  RunResult empty = run({"workflow", "quarantine", "list", "Regression"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_THAT(empty.err, HasSubstr("No tests found in workflow 'Regression'"));
}

// Without the policies the statuses are unknown, so the command has to fail and not list the tests
// as active.
TEST_F(WorkflowMembershipTest, AFailedPolicyReadFails) {
  svc_.Script("GET", "/api/v1/workflows/workflow/{id}/tests", {Reply::Error(403, "Forbidden")});
  RunResult r = run({"workflow", "quarantine", "list", "Smoke"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ Failed to fetch workflow tests: "));
}

}  // namespace
}  // namespace tamso::harness
