// test report and test share through the binary against the stand-in.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "e2e/reports_fixture.h"
#include "support/fake_browser.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// The second of the two executions the fixture adds for "Login", and the one expected wherever a
// command has to find the latest.
constexpr char kTask[] = "7a000000-0000-4000-8000-000000000001";
// Route templates, like the one below: used both to stub replies and to look up requests, so the
// two uses must share the same string.
constexpr char kContext[] = "/api/v1/reports-v3/reports/by-execution/{id}/context";
constexpr char kShareByTask[] = "/api/v1/report/async-run/generate_shareable_report_link_by_task";

// A finished iOS run of three steps, the second failed.
json SampleContext() {
  // The values are chosen to show formatting. The platform has a suffix and odd case, one
  // description holds a newline, a tab and repeated spaces, and the texts of 61 and 41 characters
  // are each one over the width they are cut to. run_config and the video_s3_key entries are there
  // because the JSON output has to drop them.
  return {
      {"id", "rep-1"},
      {"org_id", "org-1"},
      {"test_name", "Login"},
      {"report_url", "https://app.stand-in.invalid/r/rep-1?tab=steps&view=full"},
      {"success", false},
      {"effective_failed_steps", 1},
      {"effective_passed_steps", 1},
      {"total_steps", 3},
      {"total_validations", 2},
      {"validations_passed", 1},
      {"platform", "IOS-dev"},
      {"app_name", "Stand-in Shop"},
      {"build_version", "1.0.0"},
      {"device_model", "iPhone 15"},
      {"os_version", "17.0"},
      {"started_at", "2026-01-02T03:04:05Z"},
      {"completed_at", "2026-01-02T03:05:20.500Z"},
      {"run_config", {{"retries", 1}}},
      {"steps", json::array({{{"id", "s1"},
                              {"execution_order", 1},
                              {"step_type", "Tap"},
                              {"effective_status", "PASSED"},
                              {"step_description", "Tap\n the   login\tbutton"},
                              {"video_s3_key", "videos/s1.mp4"}},
                             {{"id", "s2"},
                              {"execution_order", 2},
                              {"step_type", "Assertion_With_Long_Type"},
                              {"effective_status", "failed"},
                              {"step_description", "Check the welcome banner"},
                              {"effective_status_reason", std::string(61, 'r')},
                              {"video_s3_key", "videos/s2.mp4"}},
                             {{"id", "s3"},
                              {"execution_order", 3},
                              {"step_type", "input"},
                              {"effective_status", "running"},
                              {"step_description", std::string(41, 'd')}}})},
  };
}

// The base class supplies the service, the fake reports, the organization and the run helper. The
// sharing tests derive from this class to get the same two executions.
class TestReportE2E : public ReportsTest {
 protected:
  // The order counts: kTask is added last and is the one the tests expect as the latest. Only
  // kTask gets a report, so a command that picked the older execution would not show this one.
  TestReportE2E() {
    reports_.AddTestExecution(org_.login_test_id, "7a000000-0000-4000-8000-000000000000");
    reports_.AddTestExecution(org_.login_test_id, kTask);
    reports_.SetReportContext(kTask, SampleContext());
  }
};

// Standard output is compared whole, because it carries the report's header and step table. The
// summary on standard error is checked line by line.
TEST_F(TestReportE2E, TextReportOfTheLatestExecution) {
  RunResult r = run({"test", "report", "Login"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The type column is as wide as its longest entry, here 9 + 1 + 4 + 1 + 4 + 1 + 4 = 24
  // characters, and the shorter types are padded to it.
  const size_t type_width = 24;  // "assertion_with_long_type"
  std::string expected = "  ✗ Login  — Failed\n" + Rule();
  // "Tap" is printed in lower case, and the runs of whitespace in the description each become one
  // space before the text is padded to 40.
  expected += "   1  " + Pad("tap", type_width) + "  " + Pad("Tap the login button", 40) + "  ✓\n";
  expected += "   2  " + Pad("assertion_with_long_type", type_width) + "  " +
              Pad("Check the welcome banner", 40) + "  ✗\n";
  // The reason lines up under the description: 2 + (2 + 24 + 4) = 32 columns, the same as the 6
  // for the step number, 24 for the type and 2 for the gap. Its 61 characters are cut to 57 plus
  // three dots, 60 in all.
  expected += "  " + std::string(2 + type_width + 4, ' ') + std::string(57, 'r') + "...\n";
  // The 41 characters become 37 plus three dots, exactly 40, so no padding follows. A status that
  // is neither passed nor failed gets the dot mark.
  expected += "   3  " + Pad("input", type_width) + "  " + std::string(37, 'd') + "...  ●\n";
  expected += Rule();
  EXPECT_EQ(r.out, expected);

  // Derived from "IOS-dev": the suffix is dropped and the name is spelled the usual way.
  EXPECT_THAT(r.err, HasSubstr("Platform:        iOS\n"));
  EXPECT_THAT(r.err, HasSubstr("App:             Stand-in Shop v1.0.0\n"));
  EXPECT_THAT(r.err, HasSubstr("Device:          iPhone 15 (17.0)\n"));
  // From 03:04:05 to 03:05:20.500 is 75.5 seconds. The half second is dropped, not rounded up.
  EXPECT_THAT(r.err, HasSubstr("Duration:        1m 15s\n"));
  // The running step counts towards the total of 3 but is neither passed nor failed, so the two
  // figures need not add up to it.
  EXPECT_THAT(r.err, HasSubstr("Steps:           1/3 passed, 1 failed\n"));
  EXPECT_THAT(r.err, HasSubstr("Validations:     1/2 passed\n"));
  EXPECT_THAT(r.err, HasSubstr("Report: https://app.stand-in.invalid/r/rep-1?tab=steps&view=full"));
  EXPECT_THAT(r.err, HasSubstr("tamso test share Login"));
  EXPECT_THAT(r.err, HasSubstr("tamso test run Login"));

  auto req = svc_.WaitForRequest("GET", kContext);
  // An ASSERT, because the lines below dereference the request.
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Param("id"), kTask);
  // The text report shows steps only, so it leaves out the actions and model calls that the JSON
  // output asks for.
  EXPECT_EQ(req->Query("include_steps"), "true");
  EXPECT_EQ(req->Query("include_actions"), "false");
  EXPECT_EQ(req->Query("include_llm_calls"), "false");
}

TEST_F(TestReportE2E, NoStepsAsksForNoStepsAndPrintsNoRule) {
  RunResult r = run({"test", "report", "Login", "--no-steps"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Only the header remains. The rules frame the step table and go away with it.
  EXPECT_EQ(r.out, "  ✗ Login  — Failed\n");
  auto req = svc_.WaitForRequest("GET", kContext);
  EXPECT_EQ(req->Query("include_steps"), "false");
  EXPECT_EQ(req->Query("include_actions"), "false");
  EXPECT_EQ(req->Query("include_llm_calls"), "false");

  RunResult j = run({"test", "report", "Login", "--no-steps", "--json"});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  // The text run before this one is still in the log, so the JSON run's request has to be taken
  // from the end.
  auto last = svc_.Requests("GET", kContext).back();
  EXPECT_EQ(last.Query("include_steps"), "false");
  // With --no-steps even the JSON output does not ask for actions, although it does without the
  // flag.
  EXPECT_EQ(last.Query("include_actions"), "false");
}

// A run counts as failed when success is false or when there is at least one failed step. With
// neither, even if both keys are missing, it counts as passed.
TEST_F(TestReportE2E, ResultWordFollowsSuccessAndFailedSteps) {
  struct Case {
    // Held as json so that null can mean that the key is left out of the report, which differs
    // from false or 0.
    json success;
    json failed_steps;
    std::string header;
    std::string steps;
  };
  // The last row has the two keys disagree: success is true but 2 steps failed, and the failed
  // steps win. None of the rows sets totals, so they print as 0/0.
  const std::vector<Case> cases = {
      {nullptr, 0, "  ✓ Login  — Passed\n", "Steps:           0/0 passed\n"},
      {true, nullptr, "  ✓ Login  — Passed\n", "Steps:           0/0 passed\n"},
      {false, 0, "  ✗ Login  — Failed\n", "Steps:           0/0 passed\n"},
      {true, 2, "  ✗ Login  — Failed\n", "Steps:           0/0 passed, 2 failed\n"},
  };
  for (const Case& c : cases) {
    json context = {{"id", "r"}, {"org_id", "o"}, {"test_name", "Login"}};
    if (!c.success.is_null()) context["success"] = c.success;
    if (!c.failed_steps.is_null()) context["effective_failed_steps"] = c.failed_steps;
    reports_.SetReportContext(kTask, context);
    // Asked for by task id, yet the header still says "Login", which comes from the report's
    // test_name.
    RunResult r = run({"test", "report", kTask});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(r.out, c.header) << context.dump();
    EXPECT_THAT(r.err, HasSubstr(c.steps));
    // Without validation totals the line is left out altogether, not printed as 0/0.
    EXPECT_THAT(r.err, Not(HasSubstr("Validations:")));
    // Without report_url the link is the web app's report page.
    EXPECT_THAT(r.err, HasSubstr("Report: " + svc_.url() + "/tests/report?taskId=" + kTask));
  }
}

TEST_F(TestReportE2E, JSONIsTheReportWithoutInternalKeys) {
  // Given as raw text because a json value built here would not keep the spelling 1.50 or this
  // order of keys, and both are part of what the output is compared against.
  reports_.SetReportContextBody(
      kTask,
      R"({"test_name":"Login","steps":[{"video_s3_key":"a","execution_order":1,"step_type":"tap",)"
      R"("screenshot_after_s3_key":"b","nested":[{"s3_bucket":"x","keep":1.50}]}],)"
      R"("run_config":{"retries":2},"report_url":"https://x.invalid/?a=1&b=<2>","id":"r",)"
      R"("big":12345678901234567890,"org_id":"o"})");
  RunResult r = run({"test", "report", "Login", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Compared byte for byte. Keys come out sorted, and the internal ones are removed at the top
  // level, in a step and inside a nested list. Numbers print as doubles: 1.50 becomes 1.5, and the
  // 20-digit integer keeps 17 digits and ends in zeros. The & and < in the link stay as they are.
  EXPECT_EQ(r.out,
            "{\n"
            "  \"big\": 12345678901234567000,\n"
            "  \"id\": \"r\",\n"
            "  \"org_id\": \"o\",\n"
            "  \"report_url\": \"https://x.invalid/?a=1&b=<2>\",\n"
            "  \"steps\": [\n"
            "    {\n"
            "      \"execution_order\": 1,\n"
            "      \"nested\": [\n"
            "        {\n"
            "          \"keep\": 1.5\n"
            "        }\n"
            "      ],\n"
            "      \"step_type\": \"tap\"\n"
            "    }\n"
            "  ],\n"
            "  \"test_name\": \"Login\"\n"
            "}\n");
  // Nothing beside the document, so a caller that captures both streams still gets plain JSON.
  EXPECT_EQ(r.err, "");
  auto req = svc_.WaitForRequest("GET", kContext);
  EXPECT_EQ(req->Query("include_actions"), "true");
  EXPECT_EQ(req->Query("include_llm_calls"), "true");
  // A public link is made only on request, so a plain report must not create one.
  EXPECT_EQ(count("POST", kShareByTask), 0u);
}

TEST_F(TestReportE2E, JSONWithShareAddsTheLinkOnlyWhenItWasMade) {
  RunResult r = run({"test", "report", "Login", "--json", "--share"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["shareable_link"], FakeReports::ShareLink("task", kTask, nullptr));
  // Checked on the raw text, because parsing would turn an escaped ampersand back into a plain one
  // and hide the difference.
  EXPECT_THAT(r.out, HasSubstr("&via=cli"));
  EXPECT_FALSE(doc.contains("run_config"));
  EXPECT_FALSE(doc["steps"][0].contains("video_s3_key"));
  // The whole body is compared, so an extra key fails too. expiration_hours is sent as an explicit
  // null when no expiry is given.
  json share = svc_.WaitForRequest("POST", kShareByTask)->Json();
  EXPECT_EQ(share,
            json({{"task_id", kTask}, {"origin", svc_.url()}, {"expiration_hours", nullptr}}));

  // Replaces the working share route from here on, so it has to follow the successful run.
  svc_.On("POST", kShareByTask, Reply::Error(500, "share broke"));
  RunResult failed = run({"test", "report", "Login", "--json", "--share"});
  ASSERT_EQ(failed.exit_code, 0) << failed.Describe();
  // A failed link does not cost the user the report: the document is still printed, the key is
  // missing instead of null, and the exit code stays 0. Standard error stays empty too, where the
  // text output prints a warning.
  EXPECT_FALSE(json::parse(failed.out).contains("shareable_link"));
  EXPECT_EQ(failed.err, "");
}

TEST_F(TestReportE2E, TextWithShareAndOpen) {
  RunResult r = run({"test", "report", "Login", "--share", "--no-steps"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Shareable: " + FakeReports::ShareLink("task", kTask, nullptr)));

  // The same failure as in the JSON test, but in text the user is told about it. The report itself
  // still succeeds.
  svc_.On("POST", kShareByTask, Reply::Error(503, "busy"));
  RunResult failed = run({"test", "report", "Login", "--share", "--no-steps"});
  ASSERT_EQ(failed.exit_code, 0) << failed.Describe();
  EXPECT_THAT(failed.err, HasSubstr("⚠ Failed to generate shareable link: busy"));
}

// Covers the ways to name an execution: a test's UUID, a task's UUID, a test name with no runs,
// and an unknown name.
TEST_F(TestReportE2E, WhichExecution) {
  // A test UUID: its latest execution.
  RunResult by_test = run({"test", "report", org_.login_test_id, "--no-steps"});
  ASSERT_EQ(by_test.exit_code, 0) << by_test.Describe();
  EXPECT_EQ(svc_.Requests("GET", kContext).back().Param("id"), kTask);

  // A UUID that is no test with executions: the task id itself.
  const std::string other = "7a000000-0000-4000-8000-0000000000ff";
  // Has no test_name on purpose, so that the header has to fall back on the argument. With neither
  // success nor failed steps it counts as passed.
  reports_.SetReportContext(other, {{"id", "r"}, {"org_id", "o"}});
  RunResult by_task = run({"test", "report", other, "--no-steps"});
  ASSERT_EQ(by_task.exit_code, 0) << by_task.Describe();
  EXPECT_EQ(svc_.Requests("GET", kContext).back().Param("id"), other);
  // Untitled by the report and by a name: the argument.
  EXPECT_EQ(by_task.out, "  ✓ " + other + "  — Passed\n");

  // A name without executions.
  RunResult none = run({"test", "report", "Checkout"});
  // The name is known but has no executions, so the message says how to get one. An unknown name
  // gets a different message, and both end in the same final error.
  EXPECT_EQ(none.exit_code, 1) << none.Describe();
  EXPECT_THAT(none.err, HasSubstr("✗ no executions found for 'Checkout'. Run 'tamso test run "
                                  "Checkout' to execute it first"));
  EXPECT_THAT(none.err, HasSubstr("Error: report not found"));

  RunResult unknown = run({"test", "report", "Nope"});
  EXPECT_EQ(unknown.exit_code, 1) << unknown.Describe();
  EXPECT_THAT(unknown.err, HasSubstr("test 'Nope' not found"));
  EXPECT_THAT(unknown.err, HasSubstr("Error: report not found"));
}

// The execution exists and only its report cannot be fetched, so the command explains that, offers
// the web link and exits with 0. Each case runs twice, first as text and then as JSON.
TEST_F(TestReportE2E, FetchFailuresEndSuccessfully) {
  struct Case {
    std::string name;
    Reply reply;
    std::vector<std::string> args;
    // The first entry must be the headline, because the JSON run checks lines.front() and nothing
    // else from this list.
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const std::string link = "View in browser: " + svc_.url() + "/tests/report?taskId=" + kTask;
  // The first three cases are all a 404 and differ only in their detail: an object with
  // use_legacy, the plain text " not found ", which has to match despite its spaces, and an object
  // with just a message. The hints about the database belong to server errors under --dev, so the
  // 502 without the flag must not show them.
  const std::vector<Case> cases = {
      {"legacy",
       Reply::Json({{"detail", {{"use_legacy", true}, {"message", "Use the old report"}}}}, 404),
       {},
       {"⚠ This execution does not have a reports-v3 context report\n", "  Use the old report\n",
        "The execution exists, but it does not have a reports-v3 /context payload.\n", link},
       {}},
      {"route missing",
       Reply::Json({{"detail", " not found "}}, 404),
       {},
       {"⚠ This backend does not expose the reports-v3 context endpoint yet\n",
        "Deploy the backend version that serves the reports-v3 /context route for executions.\n",
        link},
       {}},
      {"other 404",
       Reply::Json({{"detail", {{"message", "Gone"}}}}, 404),
       {},
       {"⚠ No reports-v3 context report available for this execution\n", "  Gone\n", link},
       {"/context payload"}},
      {"server error",
       Reply::Error(502, "Bad gateway", "upstream down"),
       {},
       {"✗ Report API returned an error (HTTP 502)\n", "  upstream down\n", link},
       {"DATABASE_URL"}},
      {"server error in dev mode",
       Reply::Error(500, "boom"),
       {"--dev"},
       {"✗ Report API returned an error (HTTP 500)\n",
        "This may indicate the local backend's DATABASE_URL is not configured.\n",
        "The reports-v3 endpoint requires a direct database connection (SQLAlchemy).\n",
        "Try without --dev to use the production API, or check backend logs.\n", link},
       {}},
      {"other status",
       Reply::Error(418, "teapot"),
       {},
       {"✗ Failed to fetch report: teapot\n", link},
       {}},
  };
  for (const Case& c : cases) {
    // Replaces the reply of the case before, so the order of the cases does not matter.
    reports_.FailReportContext(kTask, c.reply);
    std::vector<std::string> args = {"test", "report", "Login"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.Describe();
    EXPECT_EQ(r.out, "") << c.name;
    for (const std::string& line : c.lines)
      EXPECT_THAT(r.err, HasSubstr(line)) << c.name;
    for (const std::string& text : c.absent)
      EXPECT_THAT(r.err, Not(HasSubstr(text))) << c.name;

    // Reuses the arguments of the text run, including --dev where the case sets it.
    args.push_back("--json");
    RunResult j = run(args);
    EXPECT_EQ(j.exit_code, 0) << c.name << "\n" << j.Describe();
    // No document at all, so a caller has to expect empty output along with exit code 0. The
    // reason is on standard error, without the browser link.
    EXPECT_EQ(j.out, "") << c.name;
    EXPECT_THAT(j.err, HasSubstr(c.lines.front())) << c.name;
    EXPECT_THAT(j.err, Not(HasSubstr("View in browser"))) << c.name;
  }
}

// --quiet silences the summary and the links on standard error but leaves the report on standard
// output.
TEST_F(TestReportE2E, QuietKeepsTheStandardOutputLines) {
  RunResult r = run({"--quiet", "test", "report", "Login"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("  ✗ Login  — Failed\n"));
  EXPECT_THAT(r.out, HasSubstr("Tap the login button"));
  EXPECT_THAT(r.err, Not(HasSubstr("Platform:")));
  EXPECT_THAT(r.err, Not(HasSubstr("Report:")));
}

TEST_F(TestReportE2E, OnATerminalTheStylesStayIntact) {
  RunResult r = run({"test", "report", "Login"}, {.pty = true, .rows = 40, .cols = 120});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.screen, HasSubstr("✗ Login  — Failed"));
  EXPECT_THAT(r.screen, HasSubstr("Steps:           1/3 passed, 1 failed"));
  EXPECT_THAT(r.screen, HasSubstr("Tap the login button"));
  // Terminal styles are escape sequences that contain "[". None of the sample's texts has one, so
  // a bracket on the rendered screen means that a sequence was broken up and printed as text.
  EXPECT_THAT(r.screen, Not(HasSubstr("[")));
}

// Each command opens a different kind of link: the report's own report_url, the public share link,
// and the web app's page for --private.
TEST_F(TestReportE2E, OpenShowsTheLinkInTheBrowser) {
  FakeBrowser browser;
  RunResult report =
      run({"test", "report", "Login", "--open", "--no-steps"}, {.browser = &browser});
  ASSERT_EQ(report.exit_code, 0) << report.Describe();
  RunResult shared = run({"test", "share", "Login", "--open"}, {.browser = &browser});
  ASSERT_EQ(shared.exit_code, 0) << shared.Describe();
  RunResult org = run({"test", "share", "Login", "--private", "--open"}, {.browser = &browser});
  ASSERT_EQ(org.exit_code, 0) << org.Describe();
  // ElementsAre checks number and order, so a link opened twice fails as well. The & in the first
  // link has to reach the browser intact.
  EXPECT_THAT(browser.Opened(),
              ::testing::ElementsAre("https://app.stand-in.invalid/r/rep-1?tab=steps&view=full",
                                     FakeReports::ShareLink("task", kTask, nullptr),
                                     svc_.url() + "/tests/report?taskId=" + kTask));
}

// An empty key counts as no key. The command has to stop before it asks for the report, hence the
// count of 0.
TEST_F(TestReportE2E, WithoutCredentials) {
  RunResult r = run({"test", "report", "Login"}, {.env = {{"TAMSO_API_KEY", ""}}});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Not authenticated"));
  EXPECT_EQ(count("GET", kContext), 0u);
}

// Adds nothing of its own. It groups the sharing tests under their own name and keeps the two
// "Login" executions.
class TestShareE2E : public TestReportE2E {};

TEST_F(TestShareE2E, PublicLinkInText) {
  RunResult r = run({"test", "share", "Login"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✓ Shareable link generated\n"));
  EXPECT_THAT(r.err, HasSubstr("Link: " + FakeReports::ShareLink("task", kTask, nullptr)));
  // In text form the link goes to standard error, and only --json writes to standard output.
  EXPECT_EQ(r.out, "");
}

// A value is a count with the unit h, d or w, and is sent to the service in hours.
TEST_F(TestShareE2E, ExpiryValues) {
  struct Case {
    std::string value;
    json hours;
  };
  // Two weeks are 2 * 7 * 24 = 336 hours. " 30D " shows that spaces and case are ignored, giving
  // 30 * 24 = 720. "never", "0" and the empty value all mean no expiry and are sent as null.
  const std::vector<Case> accepted = {
      {"never", nullptr}, {"0", nullptr}, {"", nullptr}, {"2w", 336}, {" 30D ", 720}, {"24h", 24},
  };
  for (const Case& c : accepted) {
    // Without this, the lookup below could find the request of an earlier value.
    svc_.ClearLog();
    RunResult r = run({"test", "share", kTask, "--json", "--expires", c.value});
    ASSERT_EQ(r.exit_code, 0) << c.value << "\n" << r.Describe();
    auto req = svc_.WaitForRequest("POST", kShareByTask);
    ASSERT_TRUE(req) << c.value;
    EXPECT_EQ(req->Json()["expiration_hours"], c.hours) << c.value;
  }
  // Minutes are not a known unit, and a count has to be present and above zero. "0d" is refused
  // although a bare "0" is accepted as no expiry.
  for (const std::string bad : {"10m", "0d", "-3d", "w"}) {
    svc_.ClearLog();
    RunResult r = run({"test", "share", kTask, "--expires", bad});
    EXPECT_EQ(r.exit_code, 1) << bad << "\n" << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("✗ invalid --expires value \"" + bad +
                                 "\" (use e.g. 24h, 30d, 4w, or never)"));
    // The value is checked before anything is shared, so a mistyped expiry cannot leave a public
    // link behind.
    EXPECT_EQ(count("POST", kShareByTask), 0u) << bad;
  }
}

TEST_F(TestShareE2E, JSONKeysAndLiteralAmpersand) {
  RunResult r = run({"test", "share", "Login", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Compared as text and not as parsed JSON, so that the key order, the indentation and the
  // unescaped & of the link are covered.
  EXPECT_EQ(r.out, "{\n  \"access\": \"public\",\n  \"shareable_link\": \"" +
                       FakeReports::ShareLink("task", kTask, nullptr) + "\",\n  \"task_id\": \"" +
                       kTask + "\"\n}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(TestShareE2E, AJSONDocumentThatCannotBeWrittenFailsTheCommand) {
  // Writes to this Linux device fail as if the disk were full. Platforms without it skip the test.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::vector<std::string>> commands = {
      {"test", "share", "Login", "--json"},
      {"test", "share", "Login", "--private", "--json"},
      {"test", "report", "Login", "--json"},
  };
  for (const std::vector<std::string>& command : commands) {
    RunOptions options;
    // The shell is needed only for the redirection. After -c and the script, the next argument
    // becomes $0, here the binary, and the rest become $@. exec replaces the shell, so the exit
    // code checked below is the command's own.
    options.args = {"-c", "exec \"$0\" \"$@\" >/dev/full", TamsoBinary()};
    options.args.insert(options.args.end(), command.begin(), command.end());
    // The run helper is not used here, so the key and the service have to be set by hand.
    options.env["TAMSO_API_KEY"] = org_.api_key;
    options.service = &svc_;
    RunResult r = RunProgram("/bin/sh", options);
    // Losing the document must not look like success, since a script reading the output would
    // otherwise carry on with an empty or cut file.
    EXPECT_EQ(r.exit_code, 1) << command[1] << " " << command[3] << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("failed to write output: No space left on device")) << command[1];
  }
}

TEST_F(TestShareE2E, PrivateLinkIsBuiltLocallyAfterTheExecutionIsFound) {
  RunResult r = run({"test", "share", "Login", "--private", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc, json({{"access", "organization"},
                       {"shareable_link", svc_.url() + "/tests/report?taskId=" + kTask},
                       {"task_id", kTask}}));
  // Even though no link is created on the service, the execution is looked up first, so a private
  // link is not handed out for a task that does not exist.
  EXPECT_EQ(svc_.WaitForRequest("GET", "/api/v1/tests/get_test_execution_task")->Query("task_id"),
            kTask);
  // The counterpart: --private must never create a public link.
  EXPECT_EQ(count("POST", kShareByTask), 0u);

  RunResult text = run({"test", "share", "Login", "--private"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("✓ Organization link ready\n"));
  EXPECT_THAT(text.err, HasSubstr("Only members of your Tamso organization can open it; no "
                                  "public link was created."));
}

TEST_F(TestShareE2E, PrivateRefusals) {
  RunResult expires = run({"test", "share", "Login", "--private", "--expires", "30d"});
  EXPECT_EQ(expires.exit_code, 1) << expires.Describe();
  EXPECT_THAT(expires.err,
              HasSubstr("✗ --expires applies only to public links; drop it or omit --private"));
  // The conflict between the flags is reported before the name is looked up, so the refusal costs
  // no request for the list of tests.
  EXPECT_EQ(count("GET", "/api/v1/tests/get_simple_tests"), 0u);

  const std::string unknown = "7a000000-0000-4000-8000-0000000000aa";
  // A well-formed UUID with no execution behind it. The lookup fails, and no link is printed for
  // it.
  RunResult missing = run({"test", "share", unknown, "--private"});
  EXPECT_EQ(missing.exit_code, 1) << missing.Describe();
  EXPECT_THAT(missing.err, HasSubstr("✗ Could not find execution " + unknown + ": "));
  EXPECT_THAT(missing.err, HasSubstr("Error: could not resolve execution"));
}

TEST_F(TestShareE2E, PublicFailures) {
  // Here the link is all the user asked for, so a failure exits with 1, while test report --share
  // only warns. The message joins both parts of the service's error.
  svc_.On("POST", kShareByTask, Reply::Error(403, "Forbidden", "sharing is off"));
  RunResult r = run({"test", "share", kTask});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Failed to generate shareable link: Forbidden: sharing is off"));

  // The name cannot be resolved, so the command fails before the refused share route comes into
  // play.
  RunResult unresolved = run({"test", "share", "Nope"});
  EXPECT_EQ(unresolved.exit_code, 1) << unresolved.Describe();
  EXPECT_THAT(unresolved.err, HasSubstr("Error: could not resolve execution"));
}

}  // namespace
}  // namespace tamso::harness
