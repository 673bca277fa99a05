// workflow list, info and open through the binary against the stand-in.
#include <nlohmann/json.hpp>

#include "e2e/workflow_fixture.h"
#include "support/text_search.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

using WorkflowReadTest = WorkflowCommandTest;

// The surplus argument must be ignored, not refused. The two modes use the streams the other way
// round: the table goes to stderr and leaves stdout empty, while the JSON goes to stdout and
// leaves stderr empty.
TEST_F(WorkflowReadTest, ListPrintsTheCatalogueAsATableOrJSON) {
  RunResult text = run({"workflow", "list", "ignored-extra"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("Workflows (2)"));
  EXPECT_THAT(text.err, HasSubstr("NAME"));
  EXPECT_THAT(text.err, ContainsRegex("Smoke +" + org_.workflow_id));
  EXPECT_THAT(text.err, HasSubstr("Run a workflow:  tamso workflow run <name>"));
  EXPECT_THAT(text.err, HasSubstr("Create a workflow:  tamso workflow create <name>"));
  EXPECT_EQ(text.out, "");

  RunResult doc = run({"workflow", "list", "--json"});
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  // Smoke comes before Regression, so the list keeps the order of the catalogue and is not sorted
  // by name, unlike the picker of the rename command.
  EXPECT_EQ(doc.out, "[\n  {\n    \"id\": \"" + org_.workflow_id +
                         "\",\n    \"name\": \"Smoke\"\n  },\n  {\n    \"id\": \"" + kRegressionID +
                         "\",\n    \"name\": \"Regression\"\n  }\n]\n");
  EXPECT_EQ(doc.err, "");
}

// A stored key the service rejects is said once, its sign-in sentence last.
TEST_F(WorkflowReadTest, ARejectedKeyIsSaidOnceWithItsSignInSentenceLast) {
  constexpr char kSignIn[] = "Session may have expired. Run 'tamso auth login' to re-authenticate.";
  // A home directory of its own holds the stored key, so the credentials of whoever runs the tests
  // are neither read nor changed.
  TempDir home("rejected-home-");
  home.Write(".tamso/credentials.json", R"({"api_key": "not-the-key", "auth_method": "api_key"})",
             0600);
  // The variable has to be unset as well: while it is set, the stored sign-in is not what the
  // command uses, and the other hint would appear.
  RunResult r = run({"workflow", "list"}, {.home = home.path(), .unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The two checks belong together: one occurrence in total, and that one at the very end.
  EXPECT_EQ(CountOccurrences(r.err, kSignIn), 1u) << r.Describe();
  EXPECT_TRUE(r.err.ends_with(std::string(kSignIn) + "\n")) << r.Describe();
}

// A rejected key that came from TAMSO_API_KEY is not mended by a sign-in (a
// CI job cannot follow one): the hint names the variable instead, once, last.
TEST_F(WorkflowReadTest, ARejectedVariableKeyIsNamedInsteadOfTheSignIn) {
  RunResult r = run({"workflow", "list"}, {.env = {{"TAMSO_API_KEY", "not-the-key"}}});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The leading newline in the expected text makes sure the hint starts on a line of its own.
  EXPECT_TRUE(
      r.err.ends_with("\nHint: TAMSO_API_KEY holds a key the service rejects: set it to a "
                      "valid API key, or unset it to use a stored sign-in.\n"))
      << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("Session may have expired"))) << r.Describe();
}

TEST_F(WorkflowReadTest, ListOfAnEmptyOrganisation) {
  // The organisation is emptied through the delete command, by id, so this also covers deleting
  // every workflow of the fixture.
  for (const FakeWorkflow& w : wf_.All()) {
    RunResult r = run({"workflow", "delete", w.id, "--force"});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  }
  RunResult doc = run({"--json", "workflow", "list"});
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  // An empty catalogue is an empty array in JSON, so a reader can loop over it without a special
  // case. In text mode the hint to run a workflow is dropped, as there is none to run, and the
  // hint to create one stays.
  EXPECT_EQ(doc.out, "[]\n");
  EXPECT_THAT(doc.err, Not(HasSubstr("Next:")));

  RunResult text = run({"workflow", "list"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("No workflows found"));
  EXPECT_THAT(text.err, HasSubstr("Create a workflow:  tamso workflow create <name>"));
  EXPECT_THAT(text.err, Not(HasSubstr("Run a workflow:")));
}

TEST_F(WorkflowReadTest, ListWalksEveryPageAndRefusesBrokenPaging) {
  // Counting starts at 3 because the fixture already holds two workflows, which makes five in all.
  for (int i = 3; i <= 5; ++i) {
    wf_.Add({.id = "f" + std::to_string(i) + "b2c3d4-0000-4000-8000-000000000000",
             .name = "Extra " + std::to_string(i)});
  }
  wf_.SetPageCap(2);
  RunResult r = run({"workflow", "list", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json listed = json::parse(r.out);
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[4]["name"], "Extra 5");
  // Five workflows at two a page take three requests, holding 2, 2 and 1. The count is read before
  // the next run adds its own requests.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/workflows/get_with_last_status"), 3u);

  // From here the pages end before the announced total is reached. The command has to report that
  // and fail, since a shortened list would look complete.
  wf_.BreakPaging();
  RunResult broken = run({"workflow", "list"});
  EXPECT_EQ(broken.exit_code, 1) << broken.Describe();
  EXPECT_THAT(broken.err,
              HasSubstr("✗ Failed to list workflows: workflow catalog pagination ended before "
                        "total_count was reached"));
}

// Adds one workflow that shows every part of the info output along with its gaps: Search has no
// last result, the Android app id is empty, and the run config has parallelism but no retries. The
// settings and executions are handed over as JSON text, and each override has a switch beside its
// config. The base class is constructed first, so the store and the sample ids are ready when this
// constructor runs.
class WorkflowInfoTest : public WorkflowCommandTest {
 protected:
  WorkflowInfoTest() {
    wf_.Add({.id = "f9b2c3d4-0000-4000-8000-000000000009",
             .name = "Nightly",
             .tests = {org_.login_test_id, org_.checkout_test_id, org_.search_test_id},
             .location_config_json = json{{"latitude", 37.7749}, {"longitude", -122.4194}}.dump(),
             .override_location = true,
             .build_config_json =
                 json{{"ios_build", {{"app_id", org_.app_id}}}, {"android_build", {{"app_id", ""}}}}
                     .dump(),
             .override_build_config = true,
             .run_config_json = json{{"parallelism", 3}}.dump(),
             .executions_json = json::array({{{"status", "completed"},
                                              {"started_at", "2025-01-02T10:00:00Z"},
                                              {"duration", "1m 5s"}},
                                             {{"status", "failed"}, {"duration", "9s"}}})
                                    .dump(),
             .last_results_json = {
                 {org_.login_test_id, R"({"last_status": "passed", "last_duration": 59.9})"},
                 {org_.checkout_test_id, R"({"last_status": "failed", "last_duration": 61})"}}});
  }
};

// The text is compared byte for byte. Keys stand in alphabetical order, which is how
// nlohmann::json keeps objects by default, and not in the order the fixture writes them. last_run
// is the first execution of the history; the failed one after it is not shown. Search has no
// result, so its last_status and last_duration are left out and not set to null. The empty Android
// app id is kept here, though the text output hides it.
TEST_F(WorkflowInfoTest, JSONHoldsTestsOverridesRunConfigAndLastRun) {
  RunResult r = run({"workflow", "info", "Nightly", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_EQ(r.err, "");
  const std::string expected = R"({
  "id": "f9b2c3d4-0000-4000-8000-000000000009",
  "last_run": {
    "duration": "1m 5s",
    "started_at": "2025-01-02T10:00:00Z",
    "status": "completed"
  },
  "name": "Nightly",
  "overrides": {
    "app": {
      "android_build": {
        "app_id": ""
      },
      "ios_build": {
        "app_id": "a1b2c3d4-0000-4000-8000-000000000001"
      }
    },
    "location": {
      "latitude": 37.7749,
      "longitude": -122.4194
    }
  },
  "run_config": {
    "parallelism": 3
  },
  "tests": [
    {
      "id": "c1b2c3d4-0000-4000-8000-000000000001",
      "last_duration": 59.9,
      "last_status": "passed",
      "name": "Login",
      "platform": "ios"
    },
    {
      "id": "c1b2c3d4-0000-4000-8000-000000000002",
      "last_duration": 61,
      "last_status": "failed",
      "name": "Checkout",
      "platform": "ios"
    },
    {
      "id": "c1b2c3d4-0000-4000-8000-000000000003",
      "name": "Search",
      "platform": "ios"
    }
  ]
}
)";
  EXPECT_EQ(r.out, expected);
}

TEST_F(WorkflowInfoTest, TextShowsDurationsOverridesAndNextSteps) {
  RunResult r = run({"workflow", "info", "Nightly"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Workflow:        Nightly"));
  EXPECT_THAT(r.err, HasSubstr("Tests (3)"));
  // Durations are cut to whole seconds, not rounded: 59.9 gives 59s, where rounding would give a
  // full minute. From sixty seconds on, minutes are split off, so 61 gives 1m 1s.
  EXPECT_THAT(r.err, HasSubstr("59s"));
  EXPECT_THAT(r.err, HasSubstr("1m 1s"));
  // Without a last result, both the status and the duration column show a dash.
  EXPECT_THAT(r.err, ContainsRegex("Search +ios +– +–"));
  EXPECT_THAT(r.err, HasSubstr("App (iOS):       " + org_.app_id));
  EXPECT_THAT(r.err, Not(HasSubstr("App (Android):")));  // empty app_id
  EXPECT_THAT(r.err, HasSubstr("Location:        37.7749, -122.4194"));
  EXPECT_THAT(r.err, HasSubstr("Parallelism:     3"));
  // The stored run config has no retry setting, so the line is left out and no default is shown in
  // its place.
  EXPECT_THAT(r.err, Not(HasSubstr("Max Retries:")));
  EXPECT_THAT(r.err, HasSubstr("Status:          completed"));
  EXPECT_THAT(r.err, HasSubstr("Duration:        1m 5s"));
  EXPECT_THAT(r.err, HasSubstr("Run this workflow:  tamso workflow run Nightly"));
  EXPECT_THAT(r.err, HasSubstr("Execution history:  tamso workflow history Nightly"));
}

TEST_F(WorkflowInfoTest, OverridesThatAreSwitchedOffAreNotShown) {
  // The app override is cleared through the command itself. The two overrides are switched
  // separately, so the location has to remain in the output.
  RunResult clear_app = run({"workflow", "app", "clear", "Nightly"});
  ASSERT_EQ(clear_app.exit_code, 0) << clear_app.Describe();
  RunResult r = run({"workflow", "info", "Nightly"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("App (iOS):")));
  EXPECT_THAT(r.err, HasSubstr("Location:"));
}

// Settings and history are extras: when either request is refused the command still succeeds,
// leaving out overrides and run_config for the first and last_run for the second. The tests come
// from a request of their own and stay complete.
TEST_F(WorkflowInfoTest, AFailedSettingsOrHistoryFetchLeavesItsPartsOut) {
  // The name is resolved through the catalogue, so the settings read is the
  // only one of the workflow record.
  svc_.Script("GET", "/api/v1/workflows/get_workflow_info", {Reply::Error(403, "forbidden")});
  svc_.Script("GET", "/api/v1/workflows/status/history/{id}", {Reply::Error(403, "forbidden")});
  RunResult r = run({"--json", "workflow", "info", "Nightly"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["tests"].size(), 3u);
  EXPECT_FALSE(doc.contains("overrides"));
  EXPECT_FALSE(doc.contains("run_config"));
  EXPECT_FALSE(doc.contains("last_run"));
}

// The list of tests is the part info cannot do without, so here the same 403 ends the command with
// an error.
TEST_F(WorkflowInfoTest, AFailedTestsFetchFailsTheCommand) {
  svc_.Script("GET", "/api/v1/workflows/get_info/{id}", {Reply::Error(403, "forbidden")});
  RunResult r = run({"workflow", "info", "Nightly"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Failed to fetch workflow info: "));
}

// An empty stored run config is kept in the document as {}, which shows that a config exists. As
// text it would be a heading with nothing below it, so the section is left out.
TEST_F(WorkflowReadTest, InfoOfAnEmptyRunConfigIsAnEmptyObjectInJSONOnly) {
  wf_.Add({.id = "f7b2c3d4-0000-4000-8000-000000000007",
           .name = "Bare",
           .run_config_json = json::object().dump()});
  RunResult doc = run({"workflow", "info", "Bare", "--json"});
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  EXPECT_THAT(doc.out, HasSubstr("\"run_config\": {},"));
  EXPECT_THAT(doc.out, HasSubstr("\"tests\": []"));

  RunResult text = run({"workflow", "info", "Bare"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("Tests (0)"));
  EXPECT_THAT(text.err, HasSubstr("  No tests in this workflow"));
  EXPECT_THAT(text.err, Not(HasSubstr("Run Config")));
  EXPECT_THAT(text.err, Not(HasSubstr("Last Run")));
}

// With its switch on, a stored empty config is an override in the JSON
// document; a config of none is not. Neither has a value to show as text.
TEST_F(WorkflowReadTest, InfoKeepsStoredEmptyOverridesApartFromNone) {
  struct Case {
    std::string stored;
    json overrides;  // null: no "overrides" key
  };
  // "{}" is a stored config without values and has to appear as an empty object for both app and
  // location. "null" is no config at all, so the whole "overrides" key has to be missing even
  // though both switches are on.
  const std::vector<Case> cases = {
      {"{}", json{{"app", json::object()}, {"location", json::object()}}},
      {"null", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter keeps the names and ids of the two passes apart: "Stored 1" has an id ending in
    // 11, "Stored 2" one ending in 12. Both workflows are in the store during the second pass, so
    // a shared name would be ambiguous.
    const std::string name = "Stored " + std::to_string(++n);
    wf_.Add({.id = "f7b2c3d4-0000-4000-8000-00000000001" + std::to_string(n),
             .name = name,
             .location_config_json = c.stored,
             .override_location = true,
             .build_config_json = c.stored,
             .override_build_config = true});
    RunResult doc = run({"workflow", "info", name, "--json"});
    ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
    json parsed = json::parse(doc.out);
    if (c.overrides.is_null()) {
      EXPECT_FALSE(parsed.contains("overrides")) << doc.out;
    } else {
      EXPECT_EQ(parsed["overrides"], c.overrides) << doc.out;
    }

    RunResult text = run({"workflow", "info", name});
    ASSERT_EQ(text.exit_code, 0) << text.Describe();
    // Neither form has a value to print, so the text has no heading for overrides in either case.
    EXPECT_THAT(text.err, Not(HasSubstr("Overrides"))) << c.stored;
  }
}

TEST_F(WorkflowReadTest, InfoOfAnUnknownWorkflowAndWithoutArgument) {
  RunResult unknown = run({"workflow", "info", "Nope"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("✗ workflow \"Nope\" not found"));
  EXPECT_THAT(unknown.err, HasSubstr("Error: workflow not found"));

  // A missing argument is a usage error with its own message, distinct from a name that does not
  // resolve.
  RunResult missing = run({"workflow", "info"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("accepts 1 arg(s), received 0"));
}

TEST_F(WorkflowReadTest, OpenPrintsTheEditorAddress) {
  RunResult r = run({"workflow", "open", "Smoke"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Opening workflow 'Smoke'..."));
  EXPECT_THAT(r.err, HasSubstr("Workflow: " + svc_.url() + "/workflows/" + org_.workflow_id));

  // For an unknown name, open also suggests how to create a workflow, ahead of the same closing
  // error as info.
  RunResult unknown = run({"workflow", "open", "Nope"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err,
              HasSubstr("Use 'tamso workflow create <name>' to create a new workflow"));
  EXPECT_THAT(unknown.err, HasSubstr("Error: workflow not found"));
}

TEST_F(WorkflowReadTest, OpenWithoutABrowserStillSucceeds) {
  // The search path names a directory that does not exist, so no program to open a browser can be
  // found through it. That is only a warning: the address is printed to be opened by hand and the
  // exit code stays 0.
  RunResult r = run({"workflow", "open", "Smoke"}, {.env = {{"PATH", "/nonexistent"}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("⚠ Could not open browser: "));
  EXPECT_THAT(r.err, HasSubstr("Open manually: " + svc_.url() + "/workflows/" + org_.workflow_id));
}

}  // namespace
}  // namespace tamso::harness
