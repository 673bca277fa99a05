// `tamso build status` through the real binary against scripted remote build
// jobs of the stand-in: one look, and following a job to its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kBuildStatus[] = "/api/v1/apps/remote/{id}/status";
constexpr char kLogs[] = "/api/v1/apps/remote/{id}/logs";

class BuildStatusTest : public TamsoTest {
 protected:
  BuildStatusTest() {
    defaults_ = {.env = {{"TAMSO_API_KEY", "key-1"}}, .timeout = std::chrono::milliseconds(90000)};
    svc_.On(
        "GET", kLogs,
        Reply::Json({{"events",
                      {{{"id", "1"}, {"message", "step:start checkout"}},
                       {{"id", "2"}, {"message", "command git fetch"}},
                       {{"id", "3"}, {"message", "step:end checkout duration_ms=1500"}},
                       {{"id", "4a"}, {"message", "step:start build"}},
                       {{"id", "4"}, {"message", "command gradle -q assembleDebug --stacktrace"}},
                       {{"id", "5"},
                        {"level", "WARNING"},
                        {"message",
                         "deprecated \x1b]0;title\x07"
                         "api"}},
                       {{"id", "6"}, {"message", "\x1b[2Jcleared \x1b[31mred\x1b[0m"}},
                       {{"id", "7"}, {"message", "step:failed build duration_ms=2000"}}}},
                     {"next_cursor", "7-0"}}));
  }
};

TEST_F(BuildStatusTest, OneLookPrintsTheSummaryAndRecentLogs) {
  svc_.On(
      "GET", kBuildStatus,
      Reply::Json(
          {{"status", "failed"},
           {"platform", "android"},
           {"error", "exit status 65"},
           {"duration_ms", 61400},
           {"phase_timings",
            {{{"phase", "build"}, {"duration_ms", 62345}, {"started_at", "2026-12-01T10:00:00Z"}},
             {{"phase", "upload"}, {"started_at", "2026-12-01T10:01:00Z"}}}}}));
  RunResult r = run({"build", "status", " job-1 "});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_EQ(svc_.WaitForRequest("GET", kBuildStatus)->raw_path, "/api/v1/apps/remote/job-1/status");
  EXPECT_THAT(r.err, HasSubstr("Recent logs:"));
  EXPECT_THAT(r.err, Not(HasSubstr("git fetch"))) << "checkout commands are not shown";
  EXPECT_THAT(r.err, HasSubstr("Checkout completed in 1.5s"));
  EXPECT_THAT(r.err, HasSubstr("gradle -q assembleDebug --stacktrace\n"));
  EXPECT_THAT(r.err, HasSubstr("gradle -q assembleDebug failed in 2.0s"));
  EXPECT_THAT(r.err, HasSubstr("  deprecated api"));
  // Colours pass; other control sequences are dropped.
  EXPECT_THAT(r.err, HasSubstr("  cleared \x1b[31mred\x1b[0m"));
  EXPECT_THAT(r.err, Not(HasSubstr("\x1b[2J")));
  EXPECT_THAT(r.err, Not(HasSubstr("title")));
  EXPECT_THAT(r.err, HasSubstr("  build:         1m2.345s\n"));
  EXPECT_THAT(r.err, HasSubstr("  upload:        unknown\n"));
  EXPECT_THAT(r.err, HasSubstr("exit status 65"));
  EXPECT_THAT(r.err, HasSubstr("1m1s"));

  r = run({"build", "status", "job-1", "--json"});
  ASSERT_EQ(r.exit_code, 0);
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["status"], "failed");
  EXPECT_EQ(doc["error"], "exit status 65");

  svc_.On("GET", kBuildStatus, Reply::Error(404, "Not found"));
  r = run({"build", "status", "gone"});
  EXPECT_EQ(r.exit_code, 1);
  r = run({"build", "status", "job-1"}, {.unset = {"TAMSO_API_KEY"}});
  EXPECT_THAT(r.err, HasSubstr("not authenticated"));
}

TEST_F(BuildStatusTest, FollowWaitsForTheEndAndReportsTheResult) {
  svc_.Script("GET", kBuildStatus,
              {Reply::Json({{"status", "queued"}}), Reply::Json({{"status", "running"}})});
  svc_.On("GET", kBuildStatus,
          Reply::Json({{"status", "failed"},
                       {"error", "exit status 65"},
                       {"phase", "build"},
                       {"platform", "android"}}));
  svc_.On("POST", "/api/v1/telemetry/cli-analytics", Reply::Json({{"ok", true}}));
  RunResult r = run({"build", "status", "job-2", "--follow", "--json"},
                    {.unset = {"TAMSO_TELEMETRY_DISABLED"}});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_EQ(svc_.Count("GET", kBuildStatus), 3u);
  EXPECT_EQ(json::parse(r.out)["status"], "failed") << "only the last answer on standard output";
  EXPECT_THAT(r.err, HasSubstr("--- Build log tail ---"));
  EXPECT_THAT(r.err, HasSubstr("Error: remote build failed: exit status 65"));
  auto batch = svc_.WaitForRequest("POST", "/api/v1/telemetry/cli-analytics");
  ASSERT_TRUE(batch);
  const json body = batch->Json();
  const json& p = body["events"][1]["properties"];
  EXPECT_EQ(p["domain"], "remote_build") << p.dump();
  EXPECT_EQ(p["domain_status"], "failed");
  EXPECT_EQ(p["remote_build_job_id"], "job-2");
  EXPECT_EQ(p["remote_build_phase"], "build");

  svc_.On("GET", kBuildStatus, Reply::Json({{"status", "success"}, {"version_id", "v-1"}}));
  const auto before = std::chrono::steady_clock::now();
  r = run({"build", "status", "job-3", "--follow"});
  const auto wall = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // The time since the start, in whole seconds: at least the one interval
  // before the first poll, at most the child's whole run.
  std::smatch took;
  ASSERT_TRUE(std::regex_search(r.err, took, std::regex("Remote build completed in (\\d+)s\n")))
      << r.err;
  const int seconds = std::stoi(took[1]);
  EXPECT_GE(seconds, 3) << r.err;
  EXPECT_LE(std::chrono::seconds(seconds), std::chrono::ceil<std::chrono::seconds>(wall)) << r.err;

  svc_.On("GET", kBuildStatus, Reply::Json({{"status", "success"}, {"version_id", " "}}));
  r = run({"build", "status", "job-4", "--follow"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("remote build succeeded but returned no build version ID"));
}

TEST_F(BuildStatusTest, AnInterruptStopsWaitingButNotTheJob) {
  svc_.On("GET", kBuildStatus, Reply::Json({{"status", "running"}}));
  svc_.On("DELETE", "/api/v1/apps/remote/{id}", Reply::Json({{"status", "cancelled"}}));
  PtySession term(TamsoBinary(), {.args = {"build", "status", "job-5", "--follow"},
                                  .env = {{"TAMSO_API_KEY", "key-1"}},
                                  .service = &svc_,
                                  .pty = true,
                                  .cols = 120});
  ASSERT_TRUE(svc_.WaitForRequest("GET", kBuildStatus)) << term.Output();
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Stopped waiting; remote build continues in the cloud."));
  EXPECT_THAT(r.out, HasSubstr("tamso build status job-5 --follow"));
  EXPECT_THAT(r.out, HasSubstr("tamso build cancel job-5"));
  EXPECT_THAT(r.out, HasSubstr("interrupted while waiting for remote build"));
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/apps/remote/{id}"), 0u);
}

}  // namespace
}  // namespace tamso::harness
