// `tamso dev logs` through the real program: the job id read from a dev
// context's status file, the waits of --follow, and the paged runner log of
// the stand-in's remote build job.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/fake_service.h"
#include "support/file_reads.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso {
namespace {

using harness::Reply;
using harness::RunResult;
using harness::RunTamso;
using harness::TempWorktree;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kLogs[] = "/api/v1/apps/remote/{id}/logs";
constexpr char kStatus[] = "/api/v1/apps/remote/{id}/status";
constexpr char kStatusFile[] = ".tamso/dev-sessions/default/status.json";

// The padded, capitalised build mode is deliberate: tests that leave it in place pass only if the
// program still takes the record for a remote build. An empty jobID stands for a rebuild whose job
// is not yet known.
json remoteStatus(std::string_view rebuildStatus, std::string_view jobID) {
  return {{"state", "building"},
          {"build_mode", " Remote "},
          {"last_rebuild",
           {{"seq", 1},
            {"status", rebuildStatus},
            {"remote_job_id", jobID},
            {"completed_at", ""},
            {"logs", json::array()}}}};
}

// TEST_F builds a new fixture for each test, so a status or context file written by one test is
// not seen by the next.
class DevLogsTest : public harness::TamsoTest {
 protected:
  // run(args) runs "tamso dev logs args".
  DevLogsTest() {
    // tree is a member of this class and so is constructed before this body runs, which lets its
    // root serve as the working directory here. The 60 s limit bounds a --follow that would
    // otherwise hang.
    defaults_ = {.args = {"dev", "logs"},
                 .env = {{"TAMSO_API_KEY", "key-1"}},
                 .cwd = tree.root(),
                 .timeout = std::chrono::milliseconds(60000)};
  }
  // Replaces the status file at once, as the loop does: a poll never reads half a file.
  void WriteStatus(const json& status) {
    // The part file sits in the same directory as its target, so the rename stays within one file
    // system and replaces the old status in one step.
    const std::string part = std::string(kStatusFile) + ".part";
    tree.Write(part, status.dump(2));
    std::filesystem::rename(tree.root() + "/" + part, tree.root() + "/" + kStatusFile);
  }
  // Records this test process as the context's running loop.
  void RecordRunningLoop() {
    // The same start time goes into context.json and dev.pid, beside the same pid, so the two
    // files describe one process. The pid file reads like "4242 1700000000000000000". The process
    // stays alive for the whole test, which is what keeps a --follow waiting.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    json record = {{"name", "default"},
                   {"platform", "ios"},
                   {"pid", ::getpid()},
                   {"started_at_nano", now},
                   {"state", "running"},
                   {"created_at", "2026-12-16T01:00:00Z"},
                   {"last_activity", "2026-12-16T01:00:00Z"}};
    tree.Write(".tamso/dev-sessions/default/context.json", record.dump());
    tree.Write(".tamso/dev-sessions/default/dev.pid", fmt::format("{} {}", ::getpid(), now));
  }

  TempWorktree tree;
};

// The status file names a running job, so only the missing --build can cause the refusal.
TEST_F(DevLogsTest, WithoutBuildFailsBeforeReadingAnything) {
  WriteStatus(remoteStatus("running", "job-1"));
  RunResult r = run({});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("specify --build to stream remote build logs (device logs: "
                               "`tamso device logs`)"));
  EXPECT_EQ(svc_.Count("GET", kLogs), 0u);
}

// Each row must be refused without a log request. An empty job id alone does not decide the
// outcome: "build_failed" ends even a --follow, while "building" is refused here only because
// --follow is absent.
TEST_F(DevLogsTest, StatusFileRefusals) {
  struct Case {
    const char* name;
    json status;  // null: the file holds "{not json"
    std::vector<std::string> args;
    const char* want;
  };
  json local = remoteStatus("running", "");
  local["build_mode"] = "local";
  json noRebuild = {{"state", "idle"}, {"build_mode", "remote"}};
  const std::vector<Case> cases = {
      {"local build", local, {"--build"}, "(local builds have no remote logs)"},
      {"local build, follow", local, {"--build", "--follow"}, "(local builds have no remote logs)"},
      {"no rebuild yet",
       noRebuild,
       {"--build"},
       "no remote build recorded for context \"default\""},
      {"ended without job",
       remoteStatus("build_failed", ""),
       {"--build", "--follow"},
       "remote build for context \"default\" ended with status \"build_failed\" without a job id"},
      {"starting, no follow",
       remoteStatus("building", ""),
       {"--build"},
       "remote build is starting and its job id is not available yet; retry shortly or use "
       "--follow"},
      {"not JSON", nullptr, {"--build", "--follow"}, "could not parse dev status: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The nullptr of the last row becomes a JSON null, which selects the unparsable text instead
    // of a dumped document.
    if (c.status.is_null()) {
      tree.Write(kStatusFile, "{not json");
    } else {
      WriteStatus(c.status);
    }
    // The time is taken for the rows with --follow: they must be refused at once rather than wait
    // for a job id that cannot come.
    auto started = std::chrono::steady_clock::now();
    RunResult r = run(c.args, {.unset = {"TAMSO_API_KEY"}});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.want));
    EXPECT_THAT(r.err, Not(HasSubstr("not authenticated")))
        << "credentials are looked at only once a job id is known";
    EXPECT_LT(std::chrono::steady_clock::now() - started, harness::WaitDeadline());
  }
  EXPECT_EQ(svc_.Count("GET", kLogs), 0u);
}

// Neither a status file nor a loop is recorded, so --follow has no live process to wait for and
// must give up, unlike in the tests that call RecordRunningLoop first.
TEST_F(DevLogsTest, NoStatusFileWithoutARunningLoopFailsAtOnce) {
  RunResult r = run({"--build", "--follow"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err,
              HasSubstr("no dev status for context \"default\" — is `tamso dev` running here?"));
}

// The program is led through both waits in turn: first no status file, then a status with an empty
// job id, and at last "job-late". The successful job status then lets --follow end with exit code
// 0.
TEST_F(DevLogsTest, FollowWaitsForTheLoopToRecordTheJob) {
  RecordRunningLoop();
  svc_.On("GET", kLogs, Reply::Json({{"events", json::array()}}));
  svc_.On("GET", kStatus, Reply::Json({{"status", "success"}, {"version_id", "v-1"}}));
  // The watcher is set up before the thread and the program start, so that the first reads are
  // counted too.
  harness::FileReads reads(tree.root() + "/.tamso/dev-sessions/default");
  std::thread loop([&] {
    // A poll that finds no status file asks whether the loop's process is
    // alive, which reads its pid file.
    EXPECT_TRUE(reads.WaitFor("dev.pid", 1));
    // Each write waits until the program has read the state before it. Without that order the job
    // id could be there at the first poll and the waits would go untested.
    WriteStatus(remoteStatus("building", ""));
    EXPECT_TRUE(reads.WaitFor("status.json", 1));
    WriteStatus(remoteStatus("building", "job-late"));
  });
  RunResult r = run({"--build", "--follow"});
  loop.join();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(svc_.WaitForRequest("GET", kLogs)->Param("id"), "job-late");
  EXPECT_THAT(r.err, HasSubstr("Build success (job-late)"));
}

// The loop counts as running, so both runs wait out their limit. With no status file the message
// ends in the last read error; with a readable "queued" status it stops right after "1s".
TEST_F(DevLogsTest, FollowTimesOutWithTheLastReadError) {
  RecordRunningLoop();
  auto started = std::chrono::steady_clock::now();
  RunResult r = run({"--build", "--follow", "--timeout", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("remote build job id not available after 1s: no dev status for "
                               "context \"default\""));
  // The bound is 900 ms against a limit of 1 s, which leaves some slack while still proving that
  // the command waited.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));

  WriteStatus(remoteStatus("queued", ""));
  r = run({"--build", "--follow", "--timeout", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("remote build job id not available after 1s\n"));
}

// The cursor of each page becomes the after_id of the next request: 0-0, then 2-0, then 3-0. The
// third page is empty and repeats 3-0, which ends the fetch after three requests. The spaces
// around the job id and the context name must be trimmed, as the exact request path shows for the
// former.
TEST_F(DevLogsTest, PrintsEveryPageOnceWithoutFollow) {
  WriteStatus(remoteStatus("running", " job-7 "));
  svc_.Script("GET", kLogs,
              {Reply::Json({{"events",
                             {{{"id", "1"}, {"message", "step:start build"}},
                              {{"id", "2"}, {"message", "command xcodebuild -scheme App"}}}},
                            {"next_cursor", "2-0"}}),
               Reply::Json({{"events", {{{"id", "3"}, {"message", "Compiling App.swift"}}}},
                            {"next_cursor", "3-0"}}),
               Reply::Json({{"events", json::array()}, {"next_cursor", "3-0"}})});
  RunResult r = run({"--build", "--context", " default "});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  auto requests = svc_.Requests("GET", kLogs);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].raw_path, "/api/v1/apps/remote/job-7/logs");
  EXPECT_EQ(requests[0].Query("after_id"), "0-0");
  EXPECT_EQ(requests[0].Query("limit"), "500");
  EXPECT_EQ(requests[1].Query("after_id"), "2-0");
  EXPECT_EQ(requests[2].Query("after_id"), "3-0");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer key-1");
  EXPECT_THAT(r.err, HasSubstr("xcodebuild -scheme App\n"));
  // The formatter keeps the running command across pages: the later line is
  // indented under it.
  EXPECT_THAT(r.err, HasSubstr("  Compiling App.swift"));
  // Without --follow the job's own status is not asked for; the end of the pages is enough.
  EXPECT_EQ(svc_.Count("GET", kStatus), 0u);
}

// The page holds an event but no cursor, so there is nothing to continue from, and a second
// request would show in the count.
TEST_F(DevLogsTest, APageWithoutNextCursorEndsTheFetch) {
  WriteStatus(remoteStatus("running", "job-8"));
  svc_.On("GET", kLogs, Reply::Json({{"events", {{{"id", "1"}, {"message", "only line"}}}}}));
  RunResult r = run({"--build"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(svc_.Count("GET", kLogs), 1u);
  EXPECT_THAT(r.err, HasSubstr("only line"));
}

// Without --follow a failed fetch is fatal. The second run has a job id but no key, so it gets as
// far as the credential check that the refused status files never reach.
TEST_F(DevLogsTest, AFailedFirstFetchAndMissingCredentials) {
  WriteStatus(remoteStatus("running", "job-9"));
  svc_.On("GET", kLogs, Reply::Error(404, "job not found"));
  RunResult r = run({"--build"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("failed to fetch build logs: "));

  r = run({"--build"}, {.unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("not authenticated"));
}

TEST_F(DevLogsTest, FollowEndsOnlyOnAnExactTerminalStatus) {
  WriteStatus(remoteStatus("running", "job-2"));
  svc_.Script(
      "GET", kLogs,
      {Reply::Json({{"events", {{{"id", "1"}, {"message", "first"}}}}, {"next_cursor", "1-0"}}),
       Reply::Json({{"events", json::array()}}),
       // a failed fetch while following is only a debug line
       Reply::Error(404, "boom")});
  // "last line" is handed out only for after_id 1-0. It can appear only if the program kept that
  // cursor through the empty page without one and through the failed fetch.
  svc_.On("GET", kLogs, [](const harness::RecordedRequest& req) {
    if (req.Query("after_id") == "1-0") {
      return Reply::Json(
          {{"events", {{{"id", "2"}, {"message", "last line"}}}}, {"next_cursor", "2-0"}});
    }
    return Reply::Json({{"events", json::array()}, {"next_cursor", "2-0"}});
  });
  // The job status is read as "running", "SUCCESS" and "success" in turn. Only the third ends the
  // follow, hence the count of 3 below.
  svc_.Script("GET", kStatus,
              {Reply::Json({{"status", "running"}}), Reply::Json({{"status", "SUCCESS"}})});
  svc_.On("GET", kStatus, Reply::Json({{"status", "success"}}));
  RunResult r = run({"--build", "--follow"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_EQ(svc_.Count("GET", kStatus), 3u) << "upper-case SUCCESS is not the end";
  EXPECT_THAT(r.err, HasSubstr("first"));
  EXPECT_THAT(r.err, HasSubstr("last line"));
  EXPECT_THAT(r.err, HasSubstr("Build success (job-2)"));
  EXPECT_THAT(r.err, Not(HasSubstr("boom"))) << "fetch failures are debug lines only";
}

}  // namespace
}  // namespace tamso
