// workflow create, delete and rename through the binary against the stand-in.
#include <nlohmann/json.hpp>

#include "e2e/workflow_fixture.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Route patterns rather than full paths: {id} takes the place of the workflow id, so one count
// covers requests for whichever workflow a test touches. Script, WaitForRequest and Count take
// them together with the HTTP method.
constexpr char kWorkflowCreate[] = "/api/v1/workflows/create";
constexpr char kWorkflowDelete[] = "/api/v1/workflows/delete/{id}";
constexpr char kRename[] = "/api/v1/workflows/update_name/{id}";
constexpr char kProjectConfig[] = "project:\n    id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e\n";

using WorkflowCreateTest = WorkflowCommandTest;

// The list is split at commas, each piece is trimmed and blank ones are dropped: " Login ,
// ,Checkout,," has five pieces, of which Login and Checkout are left. With no project around there
// are no aliases to look up, so the names go to the service unresolved.
TEST_F(WorkflowCreateTest, TrimmedReferencesAreSentAsTypedOutsideAProject) {
  RunResult r =
      run({"workflow", "create", "nightly", "--tests", " Login , ,Checkout,,", "--no-open"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  auto req = svc_.WaitForRequest("POST", kWorkflowCreate);
  // ASSERT rather than EXPECT, because the lines below dereference the result and the test has to
  // stop here when no request came.
  ASSERT_TRUE(req);
  json body = req->Json();
  EXPECT_EQ(body["name"], "nightly");
  EXPECT_EQ(body["tests"], json::array({"Login", "Checkout"}));
  EXPECT_EQ(body["schedule"], "No Schedule");
  EXPECT_EQ(body["owner"], org_.user_id);  // looked up: the key carries no user id
  // contains() is used since indexing a non-const json object with a missing key would insert a
  // null member instead of reporting its absence.
  EXPECT_FALSE(body.contains("org_id"));

  EXPECT_THAT(r.err, HasSubstr("Creating workflow 'nightly' with 2 test(s)..."));
  // The id can be written out because gtest builds a new fixture for each test, so this is the
  // first workflow created in this store. The same id has to turn up in the editor address below.
  EXPECT_THAT(r.err,
              HasSubstr("✓ Created workflow: nightly (id: e0000000-0000-4000-8000-000000000001)"));
  EXPECT_THAT(r.err, HasSubstr("Workflow editor URL: " + svc_.url() +
                               "/workflows/e0000000-0000-4000-8000-000000000001"));
  EXPECT_THAT(r.err, HasSubstr("Configure in browser:  tamso workflow open nightly"));
  EXPECT_THAT(r.err, HasSubstr("Run workflow:  tamso workflow run nightly"));
}

// Leaving out --tests must still send the member as an empty array. A missing member would read as
// null here, which does not equal json::array(), so the comparison tells the two apart. Leaving
// out --no-open is what brings up the editor lines.
TEST_F(WorkflowCreateTest, WithoutTestsTheListIsEmptyAndTheEditorOpens) {
  RunResult r = run({"workflow", "create", "empty-one"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto req = svc_.WaitForRequest("POST", kWorkflowCreate);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Json()["tests"], json::array());
  EXPECT_THAT(r.err, HasSubstr("Creating workflow 'empty-one'..."));
  EXPECT_THAT(r.err, HasSubstr("Opening workflow editor..."));
  EXPECT_THAT(r.err, HasSubstr("Editor: " + svc_.url() + "/workflows/"));
}

// Three kinds of reference in one list: "login-flow" has a local file whose remote_id is sent in
// its place, "Search" has no local file and stays a name, and the checkout test is already given
// by id. JSON arrays compare in order, so the order typed has to survive the mapping.
TEST_F(WorkflowCreateTest, LocalAliasesMapToTheirRemoteIDs) {
  TempWorktree repo(kProjectConfig);
  // The file name is the alias used on the command line, and its _meta.remote_id is the value
  // expected in the request.
  repo.WriteTestFile("login-flow", "_meta:\n    remote_id: " + org_.login_test_id + "\n");
  RunResult r = run({"workflow", "create", "mapped", "--tests",
                     "login-flow,Search," + org_.checkout_test_id, "--no-open"},
                    {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto req = svc_.WaitForRequest("POST", kWorkflowCreate);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Json()["tests"],
            json::array({org_.login_test_id, "Search", org_.checkout_test_id}));
}

// The bracket is never closed, so the project file is not valid YAML. That matters only when a
// reference could be an alias: the name "Login" needs the project and fails, while an id needs no
// lookup and goes through in the same directory.
TEST_F(WorkflowCreateTest, ABrokenProjectFailsOnlyForNames) {
  TempWorktree repo("project: [unclosed\n");
  RunResult names = run({"workflow", "create", "x", "--tests", "Login"}, {.cwd = repo.root()});
  EXPECT_EQ(names.exit_code, 1) << names.Describe();
  // Counted before the second run, which is expected to succeed and create its workflow.
  EXPECT_EQ(svc_.Count("POST", kWorkflowCreate), 0u);
  EXPECT_THAT(names.err, HasSubstr("config.yaml"));

  RunResult uuids = run({"workflow", "create", "x", "--tests", org_.login_test_id, "--no-open"},
                        {.cwd = repo.root()});
  EXPECT_EQ(uuids.exit_code, 0) << uuids.Describe();
}

// A dry run reports what would happen, including whether the browser would open: true by default,
// false with --no-open. Only the creating request is counted, so other requests are not ruled out
// here.
TEST_F(WorkflowCreateTest, DryRunSendsNothing) {
  RunResult r = run({"workflow", "create", "dry", "--tests", "Login,Checkout", "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(svc_.Count("POST", kWorkflowCreate), 0u);
  EXPECT_THAT(r.err, HasSubstr("Dry-run mode - showing what would be created:"));
  EXPECT_THAT(r.err, HasSubstr("  Workflow Name: dry"));
  EXPECT_THAT(r.err, HasSubstr("  Tests:         2 test(s)"));
  EXPECT_THAT(r.err, HasSubstr("    - Login"));
  EXPECT_THAT(r.err, HasSubstr("  Open Browser:  true"));
  EXPECT_THAT(r.err, HasSubstr("✓ Dry-run complete - no changes made"));

  RunResult none = run({"workflow", "create", "dry", "--dry-run", "--no-open"});
  EXPECT_THAT(none.err, HasSubstr("  Tests:         (none - add in browser)"));
  EXPECT_THAT(none.err, HasSubstr("  Open Browser:  false"));
  EXPECT_EQ(svc_.Count("POST", kWorkflowCreate), 0u);
}

// A dry run creates nothing, yet it is refused without a key just like a real create. This keeps a
// dry run from reporting success for a command that could not be carried out.
TEST_F(WorkflowCreateTest, DryRunStillNeedsASignIn) {
  RunOptions signed_out;
  signed_out.env["TAMSO_API_KEY"] = "";
  signed_out.unset = {"TAMSO_API_KEY"};
  RunResult r = run({"workflow", "create", "dry", "--dry-run"}, signed_out);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Not authenticated. Run 'tamso auth login' first."));
  EXPECT_THAT(r.err, HasSubstr("Error: not authenticated"));
}

// Each name breaks one rule: 129 characters is one over the limit of 128, "team/smoke" has a path
// separator, and "smoke.yaml" has a file extension. The check has to come before all network
// traffic, lookups included, which is why the total number of requests is compared and not just
// the creates.
TEST_F(WorkflowCreateTest, BadNamesAreRefusedBeforeAnyRequest) {
  struct Case {
    std::string name;
    std::string message;
  };
  const std::vector<Case> cases = {
      {std::string(129, 'a'), "workflow name too long (129 chars, max 128)"},
      {"team/smoke", "workflow name cannot contain path separators"},
      {"smoke.yaml", "workflow name should not include a file extension (got 'smoke.yaml')"},
  };
  for (const Case& c : cases) {
    RunResult r = run({"workflow", "create", c.name});
    EXPECT_EQ(r.exit_code, 1) << c.name << r.Describe();
    // The name is added to the failure text so that a failing pass of the loop can be told from
    // the others.
    EXPECT_THAT(r.err, HasSubstr("✗ " + c.message)) << c.name;
  }
  EXPECT_EQ(svc_.Requests().size(), 0u) << svc_.Describe();
}

using WorkflowDeleteTest = WorkflowCommandTest;

TEST_F(WorkflowDeleteTest, ForcedDeleteRemovesTheWorkflow) {
  RunResult r = run({"workflow", "delete", "Smoke", "-f"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The store is asked directly, so the test does not rest on the success message alone.
  EXPECT_FALSE(wf_.Get(org_.workflow_id));
  EXPECT_THAT(r.err, HasSubstr("✓ Deleted from Tamso"));
  EXPECT_THAT(r.err, HasSubstr("✓ Workflow \"Smoke\" deleted successfully."));
  EXPECT_THAT(r.err, HasSubstr("Create a workflow:  tamso workflow create <name>"));
}

// The document is compared whole, with its indentation and final newline, because scripts read it
// from stdout. The progress line of the text mode must not appear on stderr either.
TEST_F(WorkflowDeleteTest, JSONModePrintsTheResultDocument) {
  RunResult r = run({"--json", "workflow", "delete", "Smoke", "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "{\n  \"success\": true,\n  \"workflow_id\": \"" + org_.workflow_id +
                       "\",\n  \"workflow_name\": \"Smoke\"\n}\n");
  EXPECT_THAT(r.err, Not(HasSubstr("Deleted from Tamso")));
}

// The 404 is scripted for the DELETE alone, so the name "Smoke" still resolves first. Taking the
// workflow out of the store instead would end in the resolver's "not found" error and never reach
// this case. The wanted state is reached either way, hence a warning and exit code 0.
TEST_F(WorkflowDeleteTest, AWorkflowGoneMeanwhileStillCountsAsDeleted) {
  svc_.Script("DELETE", kWorkflowDelete, {Reply::Error(404, "Workflow not found")});
  RunResult r = run({"workflow", "delete", "Smoke", "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("⚠ Workflow not found on remote (may already be deleted)"));
  EXPECT_THAT(r.err, HasSubstr("deleted successfully."));
}

// Unlike a 404, a 403 means the workflow is still there, so the command has to fail.
TEST_F(WorkflowDeleteTest, PermissionDeniedFails) {
  svc_.Script("DELETE", kWorkflowDelete, {Reply::Error(403, "Forbidden")});
  RunResult r = run({"workflow", "delete", "Smoke", "--force"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Permission denied"));
  EXPECT_THAT(r.err, HasSubstr("Error: not authorized to delete this workflow"));
}

// run() gives the command no terminal unless pty is set, so the question cannot be asked. The
// command must then refuse and name the flag, neither waiting for input nor taking silence as a
// yes.
TEST_F(WorkflowDeleteTest, WithoutATerminalOrForceTheDeleteIsRefused) {
  RunResult r = run({"workflow", "delete", "Smoke"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("--force"));
  EXPECT_TRUE(wf_.Get(org_.workflow_id));
  EXPECT_EQ(svc_.Count("DELETE", kWorkflowDelete), 0u);
}

// The refusal has to run first, since the confirmed delete takes away the workflow both runs use.
// Declining is a valid outcome and exits with 0.
TEST_F(WorkflowDeleteTest, TheAnswerOnATerminalDecides) {
  RunResult no = run({"workflow", "delete", "Smoke"},
                     {.pty = true, .cols = 200, .steps = {{"[y/N]", "n" + keys::kEnter}}});
  EXPECT_EQ(no.exit_code, 0) << no.Describe();
  EXPECT_THAT(no.out, HasSubstr("Delete workflow \"Smoke\"? [y/N]"));
  EXPECT_THAT(no.out, HasSubstr("Cancelled"));
  EXPECT_TRUE(wf_.Get(org_.workflow_id));

  // The whole word "yes" has to be accepted as a confirmation.
  RunResult yes = run({"workflow", "delete", "Smoke"},
                      {.pty = true, .cols = 200, .steps = {{"[y/N]", "yes" + keys::kEnter}}});
  EXPECT_EQ(yes.exit_code, 0) << yes.Describe();
  EXPECT_FALSE(wf_.Get(org_.workflow_id));
}

// --force skips the question but not the lookup, so an unknown name is still an error and does not
// pass as already deleted.
TEST_F(WorkflowDeleteTest, AnUnknownWorkflowFailsWithTheResolverError) {
  RunResult r = run({"workflow", "delete", "Nope", "--force"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: workflow \"Nope\" not found"));
}

using WorkflowRenameTest = WorkflowCommandTest;

// Where nobody can be asked, giving both names counts as consent, with no extra flag. On a
// terminal the same arguments do lead to a question, as the declining test below shows.
TEST_F(WorkflowRenameTest, BothArgumentsWithoutATerminalRenameWithoutQuestions) {
  RunResult r = run({"workflow", "rename", "Smoke", "smoke-v2"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // A rename keeps the id, so the workflow is still found under the old one.
  EXPECT_EQ(wf_.Get(org_.workflow_id)->name, "smoke-v2");
  EXPECT_THAT(r.err, Not(HasSubstr("Apply rename?")));
  EXPECT_THAT(r.err, HasSubstr("✓ Remote renamed: Smoke -> smoke-v2"));
  EXPECT_THAT(r.err,
              HasSubstr("✓ Workflow renamed to \"smoke-v2\" (id: " + org_.workflow_id + ")"));
  EXPECT_THAT(r.err, HasSubstr("Run workflow:  tamso workflow run \"smoke-v2\""));
}

// With no terminal the new name cannot be asked for. The command has to fail before it contacts
// the service, so even the lookup of "Smoke" must not happen.
TEST_F(WorkflowRenameTest, AMissingArgumentWithoutATerminalFails) {
  RunResult r = run({"workflow", "rename", "Smoke"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: missing required arguments: <old-name|id> <new-name> (or "
                               "run in a TTY for guided prompts)"));
  EXPECT_EQ(svc_.Requests().size(), 0u);
}

// Names are compared with regard to case: "Regression" belongs to another workflow and is refused,
// while "regression" is free. The refused run leaves "Smoke" under its name, which the second run
// relies on.
TEST_F(WorkflowRenameTest, ANameInUseIsRefusedButACaseVariantIsNot) {
  RunResult taken = run({"workflow", "rename", "Smoke", "Regression"});
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_THAT(taken.err, HasSubstr("a different workflow already uses name \"Regression\" (id: " +
                                   std::string(kRegressionID) + ")"));
  // Checked between the two runs because the second one does rename.
  EXPECT_EQ(svc_.Count("PUT", kRename), 0u);

  RunResult variant = run({"workflow", "rename", "Smoke", "regression"});
  EXPECT_EQ(variant.exit_code, 0) << variant.Describe();
  EXPECT_EQ(wf_.Get(org_.workflow_id)->name, "regression");
}

// The workflow is named by id and already has the wanted name. That counts as success, with the
// usual closing line, but no PUT goes out.
TEST_F(WorkflowRenameTest, TheSameNameSendsNoUpdate) {
  RunResult r = run({"workflow", "rename", org_.workflow_id, "Smoke"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Remote workflow is already named 'Smoke'"));
  EXPECT_THAT(r.err, HasSubstr("✓ Workflow renamed to \"Smoke\""));
  EXPECT_EQ(svc_.Count("PUT", kRename), 0u);
}

TEST_F(WorkflowRenameTest, OnATerminalTheWorkflowIsPickedAndTheNameAsked) {
  // The two are added so that neither simpler order passes: insertion order would give Smoke,
  // Regression, beta, Alpha, and byte order would put beta last, after Smoke.
  wf_.Add({.id = "f8b2c3d4-0000-4000-8000-000000000008", .name = "beta"});
  wf_.Add({.id = "f6b2c3d4-0000-4000-8000-000000000006", .name = "Alpha"});
  RunOptions options;
  options.args = {"workflow", "rename"};
  options.env = {{"TAMSO_API_KEY", org_.api_key}};
  options.service = &svc_;
  options.pty = true;
  options.rows = 30;
  options.cols = 120;
  PtySession term(TamsoBinary(), options);
  ASSERT_TRUE(term.WaitForText("Select a workflow to rename:")) << term.Screen();
  ASSERT_TRUE(term.WaitForText("beta")) << term.Screen();
  // One snapshot serves both comparisons, so a redraw between them cannot mix two states of the
  // screen. It is taken only after "beta" is visible, when the list has been drawn.
  const std::string screen = term.Screen();
  // Sorted without regard to case: Alpha, beta, Regression, Smoke.
  EXPECT_LT(screen.find("Alpha"), screen.find("beta")) << screen;
  EXPECT_LT(screen.find("beta"), screen.find("Regression")) << screen;
  // The selection starts on the first entry, Alpha, so a single step down reaches beta.
  term.Send(keys::kDown + keys::kEnter);  // beta
  ASSERT_TRUE(term.WaitForText("Enter new workflow name [beta]:")) << term.Screen();
  term.Send("beta-two" + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Apply rename?")) << term.Screen();
  // Enter alone takes the default answer, which is yes for a rename, whereas the delete question
  // defaults to no.
  term.Send(keys::kEnter);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(wf_.Get("f8b2c3d4-0000-4000-8000-000000000008")->name, "beta-two");
  EXPECT_THAT(r.out, HasSubstr("Selected workflow: beta"));
}

// Both names are given, but on a terminal the rename is still confirmed, after the planned change
// has been shown. Saying no exits with 0 and leaves the stored name as it was.
TEST_F(WorkflowRenameTest, DecliningOnATerminalChangesNothing) {
  RunOptions options;
  options.args = {"workflow", "rename", "Smoke", "smoke-v3"};
  options.env = {{"TAMSO_API_KEY", org_.api_key}};
  options.service = &svc_;
  options.pty = true;
  PtySession term(TamsoBinary(), options);
  ASSERT_TRUE(term.WaitForText("Apply rename? [Y/n]")) << term.Screen();
  term.Send("n" + keys::kEnter);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Remote: Smoke -> smoke-v3 (id: " + org_.workflow_id + ")"));
  EXPECT_THAT(r.out, HasSubstr("Cancelled"));
  EXPECT_EQ(wf_.Get(org_.workflow_id)->name, "Smoke");
}

// A confirmation that gets no answer (end of input) names the flag that
// answers it, and nothing is renamed.
TEST_F(WorkflowRenameTest, AnUnansweredConfirmationNamesYes) {
  RunOptions options;
  options.args = {"workflow", "rename", "Smoke", "smoke-v4"};
  options.env = {{"TAMSO_API_KEY", org_.api_key}};
  options.service = &svc_;
  options.pty = true;
  // The expected error is more than eighty characters long; the extra width keeps it on one row so
  // that the search finds it whole.
  options.cols = 200;
  PtySession term(TamsoBinary(), options);
  ASSERT_TRUE(term.WaitForText("Apply rename? [Y/n]")) << term.Screen();
  // Ctrl-D on an empty line ends the input, which is neither a yes nor a no. The default of the
  // question must not be applied, and the exit code is 1 where an explicit "n" gives 0.
  term.Send(keys::kCtrlD);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(
      r.out,
      HasSubstr(
          "no answer to \"Apply rename?\" (the input ended): use --yes to rename without asking"));
  EXPECT_EQ(svc_.Count("PUT", kRename), 0u);
  EXPECT_EQ(wf_.Get(org_.workflow_id)->name, "Smoke");
}

}  // namespace
}  // namespace tamso::harness
