// The reading of a run's state: the terminal rule, the outcome word, the
// counts, the result record and its two printed forms.
#include "exploration/outcome.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analytics/errors.h"
#include "api/explorations.h"
#include "base/json/codec.h"

namespace tamso::exploration {
namespace {

// An empty customer status stands for a run without a ready map, so cases that need one pass
// "ready" themselves.
api::ExplorationRunResponse runWith(std::string e, std::string t, std::string c = "") {
  api::ExplorationRunResponse run;
  run.id = "run-1";
  run.app_id = "app-1";
  run.execution_status = std::move(e);
  run.tovra_status = std::move(t);
  run.customer_status = std::move(c);
  return run;
}

TEST(ExploreOutcome, TerminalRuleAndOutcomeTable) {
  struct Case {
    std::string e, t, c;
    bool terminal;
    std::string outcome;
    bool success;
  };
  // Statuses are compared without regard to case or outer spaces. A completed execution is
  // terminal only once the Tovra status has ended too, so "building" keeps it open, while a failed
  // execution with "not_started" is already over. Cancelled wins even over a ready partial map.
  // Without a ready customer status, completed/partial gives "no-map", whereas completed/completed
  // keeps its word but is no success.
  const Case cases[] = {
      {"cancelled", "partial", "ready", true, "cancelled", false},
      {" Cancelled ", "", "", true, "cancelled", false},
      {"running", "completed", "ready", false, "running", false},
      {"queued", "", "", false, "queued", false},
      {"completed", "not_started", "", false, "completed", false},
      {"completed", "building", "ready", false, "completed", false},
      {"failed", "not_started", "", true, "failed", false},
      {"failed", "partial", "Ready", true, "partial", true},
      {"failed", "completed", "ready", true, "completed", true},
      {"FAILED", "Failed", "", true, "failed", false},
      {"completed", "partial", "READY", true, "partial", true},
      {"completed", "completed", "ready", true, "completed", true},
      {"completed", "completed", "processing", true, "completed", false},
      {"completed", "failed", "", true, "no-map", false},
      {"completed", "partial", "", true, "no-map", false},
      {"", "", "", false, "", false},
      {" Running ", "", "", false, "running", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e + "/" + c.t + "/" + c.c);
    api::ExplorationRunResponse run = runWith(c.e, c.t, c.c);
    EXPECT_EQ(isExploreTerminal(run), c.terminal);
    exploreOutcomeResult got = exploreOutcome(run);
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(got.success, c.success);
  }
}

TEST(ExploreOutcome, BlockedSetupFindings) {
  struct Case {
    const char* findings;
    bool blocked;
  };
  // The kind is trimmed and its case ignored, but the underscore has to match. A kind that is not
  // a string, such as 3, is passed over without an error, as is an entry with no kind.
  const Case cases[] = {
      {R"([{"kind":" Blocked_Setup "}])", true},
      {R"([{"kind":"crash"},{"kind":"blocked_setup"}])", true},
      {R"([{"kind":3},{"other":"blocked_setup"}])", false},
      {R"([{"kind":"blocked setup"}])", false},
      {R"([])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.findings);
    // All three statuses describe a full success, so a "blocked" outcome can come only from the
    // finding.
    api::ExplorationRunResponse run = runWith("completed", "completed", "ready");
    auto list = base::json::Decode<std::vector<base::json::Object>>(c.findings);
    ASSERT_TRUE(list.ok());
    run.findings = *list;
    EXPECT_EQ(hasBlockedSetupFinding(run), c.blocked);
    EXPECT_EQ(exploreOutcome(run).outcome, c.blocked ? "blocked" : "completed");
  }
  // Covers a run whose findings were not set at all, as opposed to an empty list.
  EXPECT_FALSE(hasBlockedSetupFinding(runWith("completed", "completed")));
}

TEST(ExploreOutcome, LaneAndSessionCounts) {
  struct Case {
    const char* run_json;
    int64_t lanes;
    int64_t ended;
  };
  // A numeric lane count is cut down to a whole number, so 4.9 gives 4. The text "6" is not taken
  // as a number, and the count falls back to the one session listed. In the long case six sessions
  // are listed and four have ended: a, b, e and f. Session c is running and d has no status, so
  // neither counts.
  const Case cases[] = {
      {R"({"config":{"lane_count":4.0}})", 4, 0},
      {R"({"config":{"lane_count":4.9}})", 4, 0},
      {R"({"config":{"lane_count":5}})", 5, 0},
      {R"({"config":{"lane_count":"6"},"sessions":[{"id":"a"}]})", 1, 0},
      {R"({"config":{},"sessions":[{"id":"a"},{"id":"b"}]})", 2, 0},
      {R"({"sessions":[{"id":"a","session_status":" Completed "},{"id":"b","session_status":"timeout"},
          {"id":"c","session_status":"running"},{"id":"d"},{"id":"e","session_status":"FAILED"},
          {"id":"f","session_status":"cancelled"}]})",
       6, 4},
      {R"({})", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run_json);
    // Decoded from text so that the lane count keeps its JSON type, integer, fraction or string,
    // on which the result depends.
    auto run = base::json::Decode<api::ExplorationRunResponse>(c.run_json);
    ASSERT_TRUE(run.ok()) << run.error().text();
    EXPECT_EQ(exploreConfiguredLaneCount(*run), c.lanes);
    EXPECT_EQ(terminalExploreSessionCount(*run), c.ended);
  }
}

TEST(ExploreOutcome, RecordFromRunWithAndWithoutReport) {
  // Three lanes, two sessions and one ended session give different figures, so each expected value
  // shows which source it was read from.
  auto run = base::json::Decode<api::ExplorationRunResponse>(
      R"({"id":"r1","app_id":"a1","build_id":"b1","execution_status":"completed",
          "tovra_status":"completed","customer_status":"ready","config":{"lane_count":3},
          "findings":[{"kind":"x"}],
          "sessions":[{"id":"s1","session_status":"completed"},{"id":"s2"}]})");
  ASSERT_TRUE(run.ok()) << run.error().text();
  // Without a report the total comes from the lane count, 3, and the completed number from the
  // ended sessions, 1. The requested number, 5, is passed through as given.
  exploreOutput launched = exploreOutputFromRun(nullptr, "https://r", 5, *run);
  EXPECT_EQ(launched.ExplorersLaunched, 3);
  EXPECT_EQ(launched.TotalExplorers, 3);
  EXPECT_EQ(launched.CompletedExplorers, 1);
  EXPECT_EQ(launched.ExplorersRequested, 5);
  EXPECT_EQ(launched.BuildID, "b1");
  EXPECT_EQ(launched.FindingsCount, 1);
  EXPECT_EQ(launched.Outcome, "completed");
  EXPECT_TRUE(launched.Success);
  EXPECT_EQ(launched.ReportURL, "https://r");

  api::ExplorationRunReportResponse report;
  report.run = *run;
  // Once a report is present its own counts decide. Here they are unset, so the total falls back
  // to 3 lanes, while the completed number becomes 0 although one session has ended.
  exploreOutput none = exploreOutputFromRun(&report, "", 3, report.run);
  EXPECT_EQ(none.TotalExplorers, 3) << "falls back to the lane count";
  EXPECT_EQ(none.CompletedExplorers, 0) << "the session count is not used";
  // Set counts take precedence over the lane count, giving 7 rather than 3.
  report.total_children = 7;
  report.completed_children = 2;
  exploreOutput counted = exploreOutputFromRun(&report, "", 3, report.run);
  EXPECT_EQ(counted.TotalExplorers, 7);
  EXPECT_EQ(counted.CompletedExplorers, 2);
  // An absent build id turns into an empty string in the record.
  report.run.build_id.reset();
  EXPECT_EQ(exploreOutputFromRun(&report, "", 3, report.run).BuildID, "");
}

TEST(ExploreOutcome, TextAndJSONForms) {
  exploreOutput rec;
  rec.RunID = "r1";
  rec.AppID = "a1";
  // The execution failed but a partial map is usable, so the record is a success that still needs
  // a warning.
  rec.ExecutionStatus = "failed";
  rec.TovraStatus = "partial";
  rec.CustomerStatus = "ready";
  rec.Outcome = "partial";
  // The characters &, < and > show that neither form escapes them.
  rec.ReportURL = "https://app/x?a=1&b=<2>";
  rec.ExplorersRequested = 3;
  rec.ExplorersLaunched = 3;
  rec.CompletedExplorers = 1;
  rec.TotalExplorers = 3;
  rec.FindingsCount = 2;
  rec.Success = true;
  std::ostringstream out, err;
  // The summary and the warning go to separate streams, so the output can be piped without the
  // warning in it.
  ASSERT_TRUE(writeExploreOutput(out, err, false, rec).ok());
  EXPECT_EQ(out.str(),
            "Exploration partial: usable Tovra map ready.\nRun: r1\nExplorers: 1/3 complete\n"
            "Findings: 2\nReport: https://app/x?a=1&b=<2>\n");
  EXPECT_EQ(err.str(),
            "Warning: Explore produced a usable partial map; some explorers did not finish "
            "mapping.\n");

  std::ostringstream json_out, json_err;
  // The order of the keys is part of the expectation, and the unset build id is written as an
  // empty string instead of being left out. A newline ends the record.
  ASSERT_TRUE(writeExploreOutput(json_out, json_err, true, rec).ok());
  EXPECT_EQ(json_out.str(),
            R"({"run_id":"r1","app_id":"a1","build_id":"","execution_status":"failed",)"
            R"("tovra_status":"partial","customer_status":"ready","outcome":"partial",)"
            R"("report_url":"https://app/x?a=1&b=<2>","explorers_requested":3,)"
            R"("explorers_launched":3,"completed_explorers":1,"total_explorers":3,)"
            R"("findings_count":2,"success":true})"
            "\n");
  // The JSON form gives no warning, although the same record produced one as text.
  EXPECT_EQ(json_err.str(), "");

  // Empty members leave their lines out.
  exploreOutput bare;
  // The zero finding count and the 0/0 explorer count also drop their lines. The warning depends
  // on the outcome alone, so it is still written.
  bare.Outcome = "blocked";
  std::ostringstream bare_out, bare_err;
  ASSERT_TRUE(writeExploreOutput(bare_out, bare_err, false, bare).ok());
  EXPECT_EQ(bare_out.str(), "Exploration blocked.\n");
  EXPECT_EQ(bare_err.str(),
            "Warning: Explore produced a usable map and reported a setup blocker.\n");
}

TEST(ExploreOutcome, CancelRecordAndReportAddress) {
  ::setenv("TAMSO_APP_URL", "https://app.example//", 1);
  // Both trailing slashes of the configured address are removed before the path is added.
  EXPECT_EQ(exploreReportURL(false, "r 1"), "https://app.example/explorations/report?runId=r 1");
  api::ExplorationCancelResponse answer;
  answer.run_id = "r2";
  answer.execution_status = " Cancelled ";
  exploreOutput rec = exploreCancelOutput(answer, false);
  EXPECT_EQ(rec.RunID, "r2");
  // The record keeps the service's status exactly as it came, and only the outcome derived from it
  // is trimmed and put in lower case.
  EXPECT_EQ(rec.ExecutionStatus, " Cancelled ");
  EXPECT_EQ(rec.Outcome, "cancelled");
  EXPECT_EQ(rec.ReportURL, "https://app.example/explorations/report?runId=r2");
  EXPECT_FALSE(rec.Success);
  // The cancel answer as set here carries no explorer counts, so the total stays 0.
  EXPECT_EQ(rec.TotalExplorers, 0);
  ::unsetenv("TAMSO_APP_URL");
}

TEST(ExploreOutcome, FailureCarriesTheCompletion) {
  exploreOutput rec;
  rec.RunID = "r1";
  rec.ExecutionStatus = "completed";
  rec.TovraStatus = "failed";
  rec.CustomerStatus = "failed";
  rec.Outcome = "no-map";
  // The wrapping leaves the message as it was. The completion travels inside the error and is
  // reached through base::As.
  base::Error err = exploreFailure(base::Error("exploration ended with outcome no-map"), rec);
  EXPECT_EQ(err.text(), "exploration ended with outcome no-map");
  const analytics::CompletedError* completed = base::As<analytics::CompletedError>(err);
  ASSERT_NE(completed, nullptr);
  const analytics::CommandCompletion& c = completed->completion;
  EXPECT_EQ(c.ExitCode, 1);
  EXPECT_EQ(c.Domain, "exploration");
  // The domain status is the outcome word, not one of the three run statuses, which are carried as
  // properties below.
  EXPECT_EQ(c.DomainStatus, "no-map");
  EXPECT_EQ(c.Properties.at("exploration_run_id"), "r1");
  EXPECT_EQ(c.Properties.at("exploration_execution_status"), "completed");
  EXPECT_EQ(c.Properties.at("exploration_tovra_status"), "failed");
  EXPECT_EQ(c.Properties.at("exploration_customer_status"), "failed");
  // Stored as a boolean, unlike the text properties above. It comes from the record's Success,
  // which this test leaves at its default.
  EXPECT_EQ(c.Properties.at("exploration_success"), false);
}

}  // namespace
}  // namespace tamso::exploration
