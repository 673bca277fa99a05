// workflow status, history, report and share through the binary against the
// stand-in.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "e2e/reports_fixture.h"
#include "support/fake_browser.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// The fixture sets up kNightly as a workflow and kExec as an execution. kUnknown has the same UUID
// shape but is never registered, so it passes a format check and fails only at lookup.
constexpr char kNightly[] = "f3b2c3d4-0000-4000-8000-000000000003";
constexpr char kExec[] = "e7000000-0000-4000-8000-000000000001";
constexpr char kUnknown[] = "e7000000-0000-4000-8000-0000000000ff";
// The {id} segment is a path parameter that requests expose as Param("id"). These strings serve
// both for overriding a route's reply and for finding or counting logged requests, so both uses
// depend on the same spelling.
constexpr char kHistory[] = "/api/v1/workflows/status/history/{id}";
constexpr char kStatus[] = "/api/v1/workflows/status/{id}";
constexpr char kUnified[] = "/api/v1/workflows/share/unified-report";
constexpr char kShare[] = "/api/v1/workflows/share/generate_shareable_link";

// Builds one execution record as an object, since each inner pair starts with a string key. Only
// the id and status vary: the counts stay at 3 of 3 done, 2 passed and 1 failed even for a
// "running" record. The empty started_at is deliberate input: the status text must leave out its
// Date line, and the history table must show "-".
json Execution(std::string id, std::string status) {
  return {{"execution_id", std::move(id)},
          {"workflow_id", kNightly},
          {"status", std::move(status)},
          {"progress", 100},
          {"completed_tests", 3},
          {"total_tests", 3},
          {"passed_tests", 2},
          {"failed_tests", 1},
          {"started_at", ""},
          {"duration", "2m 5s"},
          {"error_message", "One test failed"}};
}

// The three child tasks each exercise different fallbacks. c1 reports 0 execution seconds beside a
// duration of 75, c2 has 31 execution seconds but timestamps 30 seconds apart, and c3 has an empty
// name and no result at all. The 33-character name and the 61-character error are just long enough
// to be cut. Changing any of these values breaks the exact rows expected by the report tests.
json UnifiedReport() {
  return {
      {"workflow_task",
       {{"task_id", kExec},
        {"workflow_id", kNightly},
        {"status", "completed"},
        {"success", false},
        {"duration", 125},
        {"total_tests", 3},
        {"completed_tests", 2},
        {"started_at", "2026-01-02T03:04:05Z"}}},
      {"workflow_detail", {{"id", kNightly}, {"name", "Nightly"}}},
      {"child_tasks", json::array({{{"task_id", "c1"},
                                    {"test_id", "t1"},
                                    {"test_name", "Login"},
                                    {"platform", "ios"},
                                    {"status", "completed"},
                                    {"success", true},
                                    {"execution_time_seconds", 0},
                                    {"duration", 75},
                                    {"steps_completed", 3},
                                    {"total_steps", 3}},
                                   {{"task_id", "c2"},
                                    {"test_id", "t2"},
                                    {"test_name", "A checkout test with a long name!"},
                                    {"platform", "ANDROID-dev"},
                                    {"status", "failed"},
                                    {"success", false},
                                    {"started_at", "2026-01-02T03:04:05Z"},
                                    {"completed_at", "2026-01-02T03:04:35Z"},
                                    {"execution_time_seconds", 31},
                                    {"error_message", std::string(61, 'e')}},
                                   {{"task_id", "c3"},
                                    {"test_id", "t3-id"},
                                    {"test_name", ""},
                                    {"platform", "web"},
                                    {"status", "queued"}}})},
  };
}

// Shared setup for the status, history, report and share tests. Tests override single routes
// through svc_ or replace a stored report through reports_, and everything they leave alone keeps
// the data below.
class WorkflowResultsE2E : public ReportsTest {
 protected:
  WorkflowResultsE2E() {
    // List order matters: "exec&2" comes first and is therefore what commands treat as the latest
    // execution of Nightly. Its ampersand makes escaping visible in JSON and in links.
    wf_.Add({.id = kNightly,
             .name = "Nightly",
             .tests = {org_.login_test_id},
             .executions_json =
                 json::array({Execution("exec&2", "running"), Execution("exec-1", "completed")})
                     .dump()});
    // kExec is registered on its own and not in Nightly's list, which is why the history shows 2
    // executions and not 3. Both it and "exec&2" get a report, so reports work by execution ID and
    // by workflow name.
    reports_.AddWorkflowExecution(Execution(kExec, "completed"));
    reports_.SetUnifiedReport(kExec, UnifiedReport());
    reports_.SetUnifiedReport("exec&2", UnifiedReport());
  }
};

// --- workflow status ---

TEST_F(WorkflowResultsE2E, StatusOfAnExecutionID) {
  RunResult r = run({"workflow", "status", kExec});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Only the header goes to stdout, while the details and hints go to stderr. The execution record
  // carries no workflow name, so the header shows the workflow ID in its place.
  EXPECT_EQ(r.out, std::string("  ✓ ") + kNightly + "  — Completed\n");
  EXPECT_THAT(r.err, HasSubstr("Tests:           2/3 passed, 1 failed\n"));
  EXPECT_THAT(r.err, HasSubstr("Duration:        2m 5s\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Date:")));
  EXPECT_THAT(r.err, HasSubstr("Error:           One test failed\n"));
  EXPECT_THAT(r.err, HasSubstr("Report: " + svc_.url() + "/workflows/report?taskId=" + kExec));
  EXPECT_THAT(r.err, HasSubstr(std::string("tamso workflow report ") + kExec + "\n"));
  EXPECT_THAT(r.err, HasSubstr(std::string("tamso workflow history ") + kNightly + "\n"));
  // The status lookup already found the execution, so the fallback to the workflow's history must
  // not run.
  EXPECT_EQ(count("GET", kHistory), 0u);
}

// A workflow ID is first tried as an execution ID. When that finds nothing, the command asks for
// the workflow's history and reports its first entry, here "exec&2".
TEST_F(WorkflowResultsE2E, StatusOfAWorkflowIDFallsBackToItsLatestExecution) {
  RunResult r = run({"workflow", "status", kNightly, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  const std::string report = svc_.url() + "/workflows/report?taskId=exec\\u00262";
  // Compared as raw text and not parsed, which pins the sorted keys, the two-space indent, the
  // escaping and the final newline.
  EXPECT_EQ(r.out,
            "{\n"
            "  \"completed_tests\": 3,\n"
            "  \"duration\": \"2m 5s\",\n"
            "  \"error_message\": \"One test failed\",\n"
            "  \"execution_id\": \"exec\\u00262\",\n"
            "  \"failed_tests\": 1,\n"
            "  \"passed_tests\": 2,\n"
            "  \"progress\": 100,\n"
            "  \"report_url\": \"" +
                report +
                "\",\n"
                "  \"status\": \"running\",\n"
                "  \"total_tests\": 3,\n"
                "  \"workflow_id\": \"" +
                std::string(kNightly) +
                "\",\n"
                "  \"workflow_name\": \"Nightly\"\n"
                "}\n");
  // These two requests prove the path taken: the status route saw the workflow ID, and the history
  // was then asked for a single entry at offset 0.
  EXPECT_EQ(svc_.WaitForRequest("GET", kStatus)->Param("id"), kNightly);
  auto history = svc_.WaitForRequest("GET", kHistory);
  EXPECT_EQ(history->Query("limit"), "1");
  EXPECT_EQ(history->Query("offset"), "0");

  // Given a name, the header and the suggested commands repeat the name as typed, not the ID it
  // resolved to.
  RunResult text = run({"workflow", "status", "Nightly"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_EQ(text.out, "  ● Nightly  — Running\n");
  EXPECT_THAT(text.err, HasSubstr("tamso workflow report Nightly\n"));
  EXPECT_THAT(text.err, HasSubstr("tamso workflow history Nightly\n"));
}

TEST_F(WorkflowResultsE2E, StatusIconsAndTestCounts) {
  struct Case {
    std::string status;
    std::string header;
  };
  // The word after the dash is the status with its first letter raised, while the icon depends on
  // the exact lower-case value. "Failed" with a capital and the unlisted "paused" both get the ✓
  // that "completed" has.
  const std::vector<Case> cases = {
      {"completed", "✓ W  — Completed"}, {"timeout", "✗ W  — Timeout"},
      {"failed", "✗ W  — Failed"},       {"queued", "● W  — Queued"},
      {"setup", "● W  — Setup"},         {"cancelled", "○ W  — Cancelled"},
      {"Failed", "✓ W  — Failed"},       {"paused", "✓ W  — Paused"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // One digit completes the 36-character UUID, giving endings 100 to 107 for the eight cases.
    // More than ten cases would need a shorter prefix, or the ids would grow a character too long.
    const std::string id = "e7000000-0000-4000-8000-00000000010" + std::to_string(n++);
    // Passed and failed counts are left out on purpose. Without them the Tests line reads "1/3
    // completed" in place of the "2/3 passed, 1 failed" form.
    reports_.AddWorkflowExecution({{"execution_id", id},
                                   {"workflow_id", "W"},
                                   {"status", c.status},
                                   {"completed_tests", 1},
                                   {"total_tests", 3}});
    RunResult r = run({"workflow", "status", id});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(r.out, "  " + c.header + "\n") << c.status;
    EXPECT_THAT(r.err, HasSubstr("Tests:           1/3 completed\n")) << c.status;
  }
}

TEST_F(WorkflowResultsE2E, StatusFailures) {
  RunResult unknown = run({"workflow", "status", kUnknown});
  EXPECT_EQ(unknown.exit_code, 1) << unknown.Describe();
  EXPECT_THAT(unknown.err, HasSubstr("\"" + std::string(kUnknown) +
                                     "\" is a valid UUID, but no workflow with that ID or exact "
                                     "name was found"));
  EXPECT_THAT(unknown.err, HasSubstr("Error: workflow not found"));

  // From here on each status request gets a 500. Unlike a missing execution, a server error must
  // end the command and not start the history fallback; the zero count below covers both runs so
  // far.
  svc_.On("GET", kStatus, Reply::Error(500, "status broke"));
  RunResult broken = run({"workflow", "status", kExec});
  EXPECT_EQ(broken.exit_code, 1) << broken.Describe();
  EXPECT_THAT(broken.err, HasSubstr("✗ Failed to get workflow status: status broke"));
  EXPECT_EQ(count("GET", kHistory), 0u);

  // The status route still answers 500, so seeing "history broke" shows that a workflow name is
  // not stopped by that route and that the history error is the one reported.
  svc_.On("GET", kHistory, Reply::Error(500, "history broke"));
  RunResult no_history = run({"workflow", "status", "Nightly"});
  EXPECT_EQ(no_history.exit_code, 1) << no_history.Describe();
  EXPECT_THAT(no_history.err, HasSubstr("✗ Failed to get workflow status: history broke"));
}

TEST_F(WorkflowResultsE2E, StatusWithoutExecutions) {
  // Smoke exists but has never run. That counts as success: exit code 0, nothing on stdout and a
  // hint on stderr. With --json, stdout still carries a document, marked "no_executions", so a
  // script has something to parse.
  RunResult text = run({"workflow", "status", "Smoke"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_EQ(text.out, "");
  EXPECT_THAT(text.err, HasSubstr("No executions found for 'Smoke'\n"));
  EXPECT_THAT(text.err, HasSubstr("Run workflow:  tamso workflow run Smoke\n"));

  RunResult j = run({"workflow", "status", "Smoke", "--json"});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  EXPECT_EQ(json::parse(j.out), json({{"message", "No executions found for this workflow"},
                                      {"status", "no_executions"},
                                      {"workflow_id", org_.workflow_id},
                                      {"workflow_name", "Smoke"}}));
}

// --- workflow history ---

TEST_F(WorkflowResultsE2E, HistoryTableAndNextSteps) {
  RunResult r = run({"workflow", "history", "Nightly"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Unlike the status command, the table is read from stderr here. Rows are numbered from 1 in the
  // order the service returned them, so the running "exec&2" comes first.
  EXPECT_THAT(r.err, HasSubstr("Execution history for \"Nightly\" (2 total)\n"));
  EXPECT_THAT(r.err, ::testing::ContainsRegex("#\\s+STATUS\\s+TESTS\\s+DURATION\\s+DATE"));
  EXPECT_THAT(r.err, ::testing::ContainsRegex("1\\s+running\\s+3/3\\s+2m 5s\\s+-"));
  EXPECT_THAT(r.err, ::testing::ContainsRegex("2\\s+completed\\s+3/3\\s+2m 5s\\s+-"));
  // Both executions are listed, so there is nothing more to offer and the "Showing" line must be
  // absent.
  EXPECT_THAT(r.err, Not(HasSubstr("Showing")));
  EXPECT_THAT(r.err, HasSubstr("View latest report:  tamso workflow report Nightly\n"));
  EXPECT_THAT(r.err, HasSubstr("Run again:  tamso workflow run Nightly\n"));
  // No --limit was passed, so this is the default page size.
  EXPECT_EQ(svc_.WaitForRequest("GET", kHistory)->Query("limit"), "10");
}

TEST_F(WorkflowResultsE2E, HistoryLimitAndMoreHint) {
  struct Case {
    std::string limit;
    std::string asked;
    int total;
    std::string hint;
  };
  // Zero and negative limits fall back to 10, and 150 is sent unchanged. The hint suggests the
  // smaller of the total and 100: a total of 250 gives 100, and 30 gives 30. With 2 of 2 shown
  // there is no hint.
  const std::vector<Case> cases = {
      {"0", "10", 250, "Showing 2 of 250. Use --limit 100 to see more."},
      {"-4", "10", 30, "Showing 2 of 30. Use --limit 30 to see more."},
      {"150", "150", 2, ""},
  };
  for (const Case& c : cases) {
    // The handler refers to the case inside the vector, which lives until the test body ends. It
    // returns two executions whatever limit was asked for, so "Showing 2" is constant and only the
    // total changes the hint.
    svc_.On("GET", kHistory, [&c](const RecordedRequest&) {
      return Reply::Json(
          {{"workflow_id", kNightly},
           {"executions", json::array({Execution("a", "completed"), Execution("b", "failed")})},
           {"total_count", c.total},
           {"success_rate", 0.5}});
    });
    // Without this, the history request of the previous case would still be in the log and could
    // be the one checked for its limit.
    svc_.ClearLog();
    RunResult r = run({"workflow", "history", "Nightly", "--limit", c.limit});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(svc_.WaitForRequest("GET", kHistory)->Query("limit"), c.asked) << c.limit;
    if (c.hint.empty()) {
      EXPECT_THAT(r.err, Not(HasSubstr("Showing"))) << c.limit;
    } else {
      EXPECT_THAT(r.err, HasSubstr("  " + c.hint + "\n")) << c.limit;
    }
  }
}

TEST_F(WorkflowResultsE2E, HistoryJSON) {
  RunResult empty = run({"workflow", "history", "Smoke", "--json"});
  ASSERT_EQ(empty.exit_code, 0) << empty.Describe();
  // An empty history keeps its list and zero totals in the document instead of dropping them, but
  // has no average_duration, which appears only in the second half of this test.
  EXPECT_EQ(json::parse(empty.out), json({{"executions", json::array()},
                                          {"success_rate", 0},
                                          {"total_count", 0},
                                          {"workflow_id", org_.workflow_id},
                                          {"workflow_name", "Smoke"}}));

  // The reply has an empty execution_id and no failure counts. The output must leave those members
  // out, add an index starting at 1, and pass the rates, the total of 7 and the start time through
  // unchanged.
  svc_.On("GET", kHistory,
          Reply::Json({{"workflow_id", kNightly},
                       {"executions", json::array({{{"execution_id", ""},
                                                    {"status", "completed"},
                                                    {"completed_tests", 1},
                                                    {"total_tests", 2},
                                                    {"started_at", "2026-01-02T03:04:05Z"}}})},
                       {"total_count", 7},
                       {"success_rate", 0.75},
                       {"average_duration", 61.5}}));
  RunResult r = run({"workflow", "history", kNightly, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(json::parse(r.out),
            json({{"average_duration", 61.5},
                  {"executions", json::array({{{"completed_tests", 1},
                                               {"index", 1},
                                               {"started_at", "2026-01-02T03:04:05Z"},
                                               {"status", "completed"},
                                               {"total_tests", 2}}})},
                  {"success_rate", 0.75},
                  {"total_count", 7},
                  {"workflow_id", kNightly},
                  {"workflow_name", "Nightly"}}));
}

TEST_F(WorkflowResultsE2E, HistoryFailures) {
  RunResult unknown = run({"workflow", "history", "Nope"});
  EXPECT_EQ(unknown.exit_code, 1) << unknown.Describe();
  EXPECT_THAT(unknown.err, HasSubstr("Error: workflow not found"));

  // The name still resolves, so this reaches the history request itself and separates a failed
  // fetch from the unknown workflow above.
  svc_.On("GET", kHistory, Reply::Error(500, "history broke"));
  RunResult broken = run({"workflow", "history", "Nightly"});
  EXPECT_EQ(broken.exit_code, 1) << broken.Describe();
  EXPECT_THAT(broken.err, HasSubstr("✗ Failed to get workflow history: history broke"));
}

// --- workflow report ---

TEST_F(WorkflowResultsE2E, ReportOfAnExecution) {
  RunResult r = run({"workflow", "report", kExec});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  const std::string long_name = "A checkout test with a long name!";
  // The execution's status is "completed", yet the header says Failed because one child test
  // failed. A completed run is judged by its tests.
  std::string expected = "  ✗ Nightly  — Failed\n" + Rule();
  // The row shows the step count because c1 has one. Its 0 execution seconds are not taken as a
  // time; the duration of 75 gives "1m 15s".
  expected += "   1  " + Pad("Login", 30) + "  " + Pad("iOS", 8) + "  ✓  3/3  1m 15s\n";
  // Names fill a column of 30, so a longer one becomes 27 characters plus three dots.
  // "ANDROID-dev" is shown as "Android". The row has no step count, and 31s comes from the
  // execution seconds, not from the timestamps.
  expected += "   2  " + long_name.substr(0, 27) + "...  " + Pad("Android", 8) + "  ✗  31s\n";
  // A failed test gets an extra line with its reason, cut the same way at 60: 57 of the 61
  // characters, then three dots.
  expected += "      " + std::string(57, 'e') + "...\n";
  // c3 has an empty name, so its test_id takes the column. With neither a result nor any time it
  // gets ○ and "-".
  expected += "   3  " + Pad("t3-id", 30) + "  " + Pad("web", 8) + "  ○  -\n";
  expected += Rule();
  EXPECT_EQ(r.out, expected);
  EXPECT_THAT(r.err, HasSubstr("Duration:        2m 5s\n"));
  // The queued test counts towards the total but is neither passed nor failed, so 1 and 1 do not
  // add up to 3.
  EXPECT_THAT(r.err, HasSubstr("Tests:           3 total, 1 passed, 1 failed\n"));
  EXPECT_THAT(r.err, HasSubstr("Report: " + svc_.url() + "/workflows/report?taskId=" + kExec));
  EXPECT_THAT(r.err, HasSubstr(std::string("Run again:  tamso workflow run ") + kExec + "\n"));
  EXPECT_EQ(svc_.WaitForRequest("POST", kUnified)->Json(), json({{"workflow_task_id", kExec}}));
}

TEST_F(WorkflowResultsE2E, ReportResultWordsAndDurations) {
  json report = UnifiedReport();
  report["workflow_task"]["status"] = "running";
  // With total_tests gone the total must come from the number of child tasks, which is 4 after the
  // push below.
  report["workflow_task"].erase("total_tests");
  // A null result means no verdict, even though the status still says "failed": the row gets "·",
  // the error line disappears and the summary has no failed count.
  report["child_tasks"][1]["success"] = nullptr;
  // Removing the execution seconds leaves only the timestamps for c2, from 03:04:05 to 03:04:35,
  // hence 30s.
  report["child_tasks"][1].erase("execution_time_seconds");
  // This entry has no platform, id of a test, result or time, and a status outside the usual
  // words. It must still print a full row, with the platform column blank.
  report["child_tasks"].push_back({{"task_id", "c4"}, {"test_name", "Bare"}, {"status", "odd"}});
  reports_.SetUnifiedReport(kExec, report);
  RunResult running = run({"workflow", "report", kExec});
  ASSERT_EQ(running.exit_code, 0) << running.Describe();
  EXPECT_THAT(running.out, HasSubstr("  ● Nightly  — Running\n"));
  // No result: timestamps 30 s apart, no reason line.
  EXPECT_THAT(running.out, HasSubstr(Pad("Android", 8) + "  ·  30s\n"));
  EXPECT_THAT(running.out, Not(HasSubstr("eee")));
  EXPECT_THAT(running.out, HasSubstr(Pad("Bare", 30) + "  " + Pad("", 8) + "  ·  -\n"));
  EXPECT_THAT(running.err, HasSubstr("Tests:           4 total, 1 passed\n"));

  struct Case {
    std::string status;
    std::string header;
  };
  for (const Case& c : std::vector<Case>{{"completed", "  ✓ Nightly  — Passed\n"},
                                         {"cancelled", "  ○ Nightly  — Cancelled\n"},
                                         {"queued", "  ● Nightly  — Queued\n"}}) {
    json passed = UnifiedReport();
    passed["workflow_task"]["status"] = c.status;
    // Dropping the failed child turns the "completed" case into Passed, although the task's own
    // success member is still false. The cancelled and queued cases show that other statuses keep
    // their own word whatever the children say.
    passed["child_tasks"].erase(1);
    reports_.SetUnifiedReport(kExec, passed);
    RunResult r = run({"workflow", "report", kExec, "--no-tests"});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    // With --no-tests stdout is the header alone, without the rules that frame the rows.
    EXPECT_EQ(r.out, c.header) << c.status;
  }
}

TEST_F(WorkflowResultsE2E, ReportJSON) {
  json report = UnifiedReport();
  // Gives c1 two usable times, 70 and 75. The expected 75 shows that duration wins over the
  // execution seconds, which in turn win over the timestamps, as c2 shows with 31.
  report["child_tasks"][0]["execution_time_seconds"] = 70;
  reports_.SetUnifiedReport(kExec, report);
  RunResult r = run({"workflow", "report", kExec, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["workflow_name"], "Nightly");
  EXPECT_EQ(doc["execution_id"], kExec);
  EXPECT_EQ(doc["workflow_id"], kNightly);
  EXPECT_EQ(doc["success"], false);
  EXPECT_EQ(doc["total_tests"], 3);
  EXPECT_EQ(doc["completed_tests"], 2);
  EXPECT_EQ(doc["duration_seconds"], 125);
  EXPECT_EQ(doc["report_url"], svc_.url() + "/workflows/report?taskId=" + kExec);
  ASSERT_EQ(doc["tests"].size(), 3u);
  EXPECT_EQ(doc["tests"][0], json({{"duration_seconds", 75},
                                   {"platform", "iOS"},
                                   {"status", "completed"},
                                   {"steps_completed", 3},
                                   {"success", true},
                                   {"task_id", "c1"},
                                   {"test_name", "Login"},
                                   {"total_steps", 3}}));
  EXPECT_EQ(doc["tests"][1]["duration_seconds"], 31);
  EXPECT_EQ(doc["tests"][1]["platform"], "Android");
  // Missing values are left out instead of written as empty or null. The JSON also does not put
  // the test_id in place of the empty name, as the text table does.
  EXPECT_EQ(doc["tests"][2], json({{"platform", "web"}, {"status", "queued"}, {"task_id", "c3"}}));
  // In JSON mode a successful report prints no hints or summary on stderr.
  EXPECT_EQ(r.err, "");

  // By name: the latest execution, whose id is escaped like every HTML character.
  RunResult named = run({"workflow", "report", "Nightly", "--json"});
  ASSERT_EQ(named.exit_code, 0) << named.Describe();
  EXPECT_THAT(named.out, HasSubstr("\"execution_id\": \"exec\\u00262\""));
}

TEST_F(WorkflowResultsE2E, ReportNoTestsAndWhichExecution) {
  // A workflow ID is accepted where an execution ID is expected: the request below carries
  // "exec&2", the first entry of Nightly's history.
  RunResult r = run({"workflow", "report", kNightly, "--no-tests"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "  ✗ Nightly  — Failed\n");
  EXPECT_EQ(svc_.WaitForRequest("POST", kUnified)->Json()["workflow_task_id"], "exec&2");

  RunResult unknown = run({"workflow", "report", kUnknown});
  EXPECT_EQ(unknown.exit_code, 1) << unknown.Describe();
  EXPECT_THAT(unknown.err, HasSubstr(std::string("✗ '") + kUnknown +
                                     "' is not a valid workflow execution ID or workflow with "
                                     "executions"));
  EXPECT_THAT(unknown.err, HasSubstr("Error: report not found"));

  // The workflow exists but has no executions, so the message names the command to run. Unlike the
  // status command, this exits with 1.
  RunResult none = run({"workflow", "report", "Smoke"});
  EXPECT_EQ(none.exit_code, 1) << none.Describe();
  EXPECT_THAT(none.err, HasSubstr("✗ no executions found for 'Smoke'. Run 'tamso workflow run "
                                  "Smoke' to execute it first"));
}

TEST_F(WorkflowResultsE2E, ReportFetchFailuresEndSuccessfully) {
  const std::string link = "View in browser: " + svc_.url() + "/workflows/report?taskId=" + kExec;
  struct Case {
    Reply reply;
    std::vector<std::string> lines;
    bool with_link;
  };
  // Each reply gets its own wording: a 404 is a warning that no report exists, a 503 shows the
  // code and the server's detail text, and a 400 shows only its message. The browser link is
  // offered for the first two and must be absent for the last.
  const std::vector<Case> cases = {
      {Reply::Error(404, "Report not found"),
       {"⚠ No report available for this workflow execution\n"},
       true},
      {Reply::Error(503, "Unavailable", "maintenance"),
       {"✗ Report API returned an error (HTTP 503)\n", "  maintenance\n"},
       true},
      {Reply::Error(400, "bad request"),
       {"✗ Failed to fetch workflow report: bad request\n"},
       false},
  };
  for (const Case& c : cases) {
    reports_.FailUnifiedReport(kExec, c.reply);
    RunResult r = run({"workflow", "report", kExec});
    // The execution was resolved, so a report that cannot be fetched does not fail the command.
    // Callers can tell it only by the empty stdout and the text on stderr.
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(r.out, "");
    for (const std::string& line : c.lines)
      EXPECT_THAT(r.err, HasSubstr(line));
    if (c.with_link) {
      EXPECT_THAT(r.err, HasSubstr(link));
    } else {
      EXPECT_THAT(r.err, Not(HasSubstr("View in browser")));
    }
  }
}

TEST_F(WorkflowResultsE2E, OpenShowsTheReportInTheBrowser) {
  FakeBrowser browser;
  RunResult status = run({"workflow", "status", kExec, "--open"}, {.browser = &browser});
  ASSERT_EQ(status.exit_code, 0) << status.Describe();
  RunResult report = run({"workflow", "report", kExec, "--open"}, {.browser = &browser});
  ASSERT_EQ(report.exit_code, 0) << report.Describe();
  RunResult shared = run({"workflow", "share", kExec, "--open"}, {.browser = &browser});
  ASSERT_EQ(shared.exit_code, 0) << shared.Describe();
  const std::string link = svc_.url() + "/workflows/report?taskId=" + kExec;
  // One browser object collects the links of all three runs, so their order is checked too. Status
  // and report open the report page, while share opens the generated link, with a null expiry
  // because --expires was not given.
  EXPECT_THAT(
      browser.Opened(),
      ::testing::ElementsAre(link, link, FakeReports::ShareLink("workflow", kExec, nullptr)));
}

// --- workflow share ---

TEST_F(WorkflowResultsE2E, SharePublicEscapesTheLinkInJSON) {
  RunResult r = run({"workflow", "share", kExec, "--json", "--expires", "4w"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Four weeks are 4 × 7 × 24 = 672 hours, the unit the service expects.
  std::string link = FakeReports::ShareLink("workflow", kExec, 672);
  // Replaces just the first ampersand, which is enough only while the link holds exactly one.
  // Without any, find returns npos and replace throws.
  link.replace(link.find('&'), 1, "\\u0026");
  EXPECT_EQ(r.out, "{\n  \"access\": \"public\",\n  \"shareable_link\": \"" + link +
                       "\",\n  \"task_id\": \"" + kExec + "\"\n}\n");
  EXPECT_EQ(svc_.WaitForRequest("POST", kShare)->Json(),
            json({{"workflow_task_id", kExec}, {"origin", svc_.url()}, {"expiration_hours", 672}}));

  RunResult text = run({"workflow", "share", "Nightly"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("✓ Shareable link generated\n"));
  EXPECT_THAT(text.err,
              HasSubstr("Link: " + FakeReports::ShareLink("workflow", "exec&2", nullptr)));
}

TEST_F(WorkflowResultsE2E, AJSONDocumentThatCannotBeWrittenFailsTheCommand) {
  // Writes to /dev/full fail with "No space left on device", which gives a full disk on demand.
  // Systems without the device skip the test.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::vector<std::string>> commands = {
      {"workflow", "status", kExec, "--json"},
      {"workflow", "history", "Nightly", "--json"},
      {"workflow", "report", kExec, "--json"},
      {"workflow", "share", kExec, "--json"},
      {"workflow", "share", "Nightly", "--private", "--json"},
  };
  for (const std::vector<std::string>& command : commands) {
    RunOptions options;
    // The shell takes the binary as $0 and the command's words as "$@", so no argument is split or
    // reinterpreted. Only stdout is redirected, leaving stderr readable, and exec makes the exit
    // code that of the binary.
    options.args = {"-c", "exec \"$0\" \"$@\" >/dev/full", TamsoBinary()};
    options.args.insert(options.args.end(), command.begin(), command.end());
    // This run does not go through run(), so the key and the service have to be supplied here.
    options.env["TAMSO_API_KEY"] = org_.api_key;
    options.service = &svc_;
    RunResult r = RunProgram("/bin/sh", options);
    EXPECT_EQ(r.exit_code, 1) << command[1] << " " << command[2] << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("failed to write output: No space left on device")) << command[1];
  }
}

TEST_F(WorkflowResultsE2E, SharePrivateMakesNoServiceCallAfterResolution) {
  RunResult r = run({"workflow", "share", "Nightly", "--private", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Inside the link the ampersand is percent-encoded as %26, while task_id keeps the plain id. The
  // document is parsed first, so JSON escaping plays no part in this comparison.
  EXPECT_EQ(json::parse(r.out),
            json({{"access", "organization"},
                  {"shareable_link", svc_.url() + "/workflows/report?taskId=exec%262"},
                  {"task_id", "exec&2"}}));
  // A private link is put together locally. Resolving the name needs neither the share route, nor
  // the report, nor an execution lookup.
  EXPECT_EQ(count("POST", kShare), 0u);
  EXPECT_EQ(count("POST", kUnified), 0u);
  EXPECT_EQ(count("GET", kStatus), 0u);

  RunResult text = run({"workflow", "share", kExec, "--private"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("✓ Organization link ready\n"));
  EXPECT_THAT(text.err, HasSubstr("Link: " + svc_.url() + "/workflows/report?taskId=" + kExec));
  EXPECT_EQ(count("POST", kShare), 0u);
}

TEST_F(WorkflowResultsE2E, ShareFailures) {
  // The conflict between the flags is found before the execution is looked up, hence no status
  // request.
  RunResult expires = run({"workflow", "share", kExec, "--private", "--expires", "1d"});
  EXPECT_EQ(expires.exit_code, 1) << expires.Describe();
  EXPECT_THAT(expires.err,
              HasSubstr("✗ --expires applies only to public links; drop it or omit --private"));
  EXPECT_EQ(count("GET", kStatus), 0u);

  RunResult unknown = run({"workflow", "share", kUnknown});
  EXPECT_EQ(unknown.exit_code, 1) << unknown.Describe();
  EXPECT_THAT(unknown.err, HasSubstr("Error: could not resolve workflow execution"));

  svc_.On("POST", kShare, Reply::Error(500, "share broke"));
  RunResult broken = run({"workflow", "share", kExec});
  EXPECT_EQ(broken.exit_code, 1) << broken.Describe();
  EXPECT_THAT(broken.err, HasSubstr("✗ Failed to generate shareable link: share broke"));
}

}  // namespace
}  // namespace tamso::harness
