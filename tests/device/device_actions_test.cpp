// Installs, file downloads and live steps against the fake worker, with a
// virtual clock for the back-off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "device/worker_request.h"
#include "device/worker_test_util.h"

namespace tamso::device {
namespace {

using harness::Reply;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kRun;
using testing::kSession;

// Gives each test a manager over the fake worker, with waits going to a virtual clock that records
// them, and one registered session. Tests either pass that session directly or let the manager
// resolve it by index.
class DeviceActionsTest : public testing::WorkerFixture {
 protected:
  DeviceActionsTest() : m_(testing::ServicesOf(client_), dir_.path(), clock_) { s_ = Register(m_); }

  DeviceInstallRequest Request() {
    DeviceInstallRequest req;
    req.app_url = "https://cdn.example/app.ipa";
    req.platform = "ios";
    req.install_mode = "fast";
    return req;
  }

  // Must stay declared before the session: members are initialised in declaration order, and
  // registering the session needs a finished manager.
  DeviceSessionManager m_;
  DeviceSession s_;
};

// Makes a run of equal answers for the worker's script. Scripted answers are used up first, after
// which the worker goes back to its configured behaviour, so n decides how many failures come
// before a success.
std::vector<Reply> RepeatedReplies(int n, const Reply& reply) {
  return std::vector<Reply>(n, reply);
}

TEST_F(DeviceActionsTest, AnInstallIsAcceptedAndPolledToItsResult) {
  // The 2 is the number of "running" answers given before the final one, so three polls are
  // expected.
  worker_.SetInstall("i-1", 2);
  std::vector<std::string> seen;
  // Index -1 names no particular session; the manager resolves it to the only one registered.
  auto got = m_.InstallAppForSessionWithProgress(
      ctx_, -1, [&](std::string_view status) { seen.emplace_back(status); }, Request());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_TRUE(got->success);
  EXPECT_EQ(got->bundle_id, "com.example.app");
  // The polls answer running, running, completed, but the callback sees two values: a repeated
  // status is not reported again.
  EXPECT_THAT(seen, ElementsAre("running", "completed"));
  EXPECT_THAT(worker_.Actions(), ElementsAre("install_async", "install_status/i-1",
                                             "install_status/i-1", "install_status/i-1"));
  // Comparing the whole body also shows that request fields left unset are not sent.
  EXPECT_EQ(worker_.Calls()[0].body(), json({{"app_url", "https://cdn.example/app.ipa"},
                                             {"platform", "ios"},
                                             {"install_mode", "fast"}}));
  // Two waits for three polls: the first poll follows the acceptance at once, and the pause then
  // doubles.
  EXPECT_THAT(clock_.sleeps(), ElementsAre(milliseconds(500), seconds(1)));
}

// Four conflicts make five start requests, with a doubling pause after each conflict. The install
// then completes on its first poll, which adds no further wait.
TEST_F(DeviceActionsTest, AnInstallWaitsOutConflictsWithGrowingPauses) {
  worker_.Script("install_async", RepeatedReplies(4, Reply::Status(409)));
  worker_.SetInstall("i-1", 0);
  auto got = m_.InstallAppOnSession(ctx_, &s_, Request());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(worker_.Count("install_async"), 5u);
  EXPECT_THAT(clock_.sleeps(), ElementsAre(milliseconds(500), seconds(1), seconds(2), seconds(4)));
}

TEST_F(DeviceActionsTest, AnInstallThatCannotStartGivesUpAfterItsLimit) {
  // Unlike a script, this answer never runs out, so only the time limit can end the retries. The
  // virtual clock lets the 31 minutes pass without real waiting.
  worker_.Set("install_async", Reply::Status(409));
  auto got = m_.InstallAppOnSession(ctx_, &s_, Request());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "install could not start within 31m0s: worker returned 409 on /install_async");
  auto sleeps = clock_.sleeps();
  ASSERT_GT(sleeps.size(), 5u);
  // After 0.5, 1, 2 and 4 seconds, doubling would give 8, but the pause is capped at 5 seconds and
  // stays there.
  EXPECT_EQ(sleeps[4], seconds(5));
  EXPECT_EQ(sleeps.back(), seconds(5));
}

// 503 has a small retry allowance of its own, whereas 409 is retried until the time limit. The
// first install uses 3 failures and 1 success, the second stops at its fourth failure, giving 8
// requests in all. The allowance starts afresh with each install.
TEST_F(DeviceActionsTest, ThreeUnavailableAnswersAreToleratedNotFour) {
  worker_.Script("install_async", RepeatedReplies(3, Reply::Status(503)));
  worker_.SetInstall("i-1", 0);
  ASSERT_TRUE(m_.InstallAppOnSession(ctx_, &s_, Request()).ok());

  worker_.Script("install_async", RepeatedReplies(4, Reply::Status(503)));
  auto got = m_.InstallAppOnSession(ctx_, &s_, Request());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "worker returned 503 on /install_async");
  // The worker's typed error stays reachable through the returned one, so callers can read the
  // status code without parsing text.
  EXPECT_EQ(base::As<WorkerHTTPError>(got.error())->StatusCode, 503);
  EXPECT_EQ(worker_.Count("install_async"), 8u);
}

TEST_F(DeviceActionsTest, AnInstallAcceptanceMustNameTheInstall) {
  // A blank id counts as missing even though the status is "accepted", since there would be
  // nothing to poll. The message quotes both values so that the blank is visible.
  worker_.Set("install_async", Reply::Json({{"status", "accepted"}, {"install_id", " "}}));
  EXPECT_EQ(m_.InstallAppOnSession(ctx_, &s_, Request()).error().text(),
            R"(worker returned invalid install acceptance: status="accepted" install_id=" ")");
  worker_.Set("install_async", Reply::Text("ok"));
  // Only the prefix is compared, because the rest is the JSON parser's own wording.
  EXPECT_THAT(m_.InstallAppOnSession(ctx_, &s_, Request()).error().text(),
              ::testing::StartsWith("failed to parse install_async response: "));
  // 400 belongs to neither retried group, so it is returned as it is.
  worker_.Set("install_async", Reply::Status(400));
  EXPECT_EQ(m_.InstallAppOnSession(ctx_, &s_, Request()).error().text(),
            "worker returned 400 on /install_async");
  // A null session is reported as an error rather than dereferenced.
  EXPECT_EQ(m_.InstallAppOnSession(ctx_, nullptr, Request()).error().text(),
            "no session resolved for app install");
}

// One poll meets the client's own four attempts.
TEST_F(DeviceActionsTest, SixFailedPollsAreToleratedTheSeventhIsNot) {
  worker_.SetInstall("i-1", 0);
  // 24 answers of 502 amount to six failed polls of four requests each. The seventh poll gets the
  // normal answer and the install succeeds.
  worker_.Script("install_status/i-1", RepeatedReplies(6 * 4, Reply::Status(502)));
  auto got = m_.InstallAppOnSession(ctx_, &s_, Request());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_TRUE(got->success);

  // Four more answers make the seventh poll fail too, which ends the install. The count starts
  // again here, or the six failures tolerated above would have ended this one sooner.
  worker_.Script("install_status/i-1", RepeatedReplies(7 * 4, Reply::Status(502)));
  auto failed = m_.InstallAppOnSession(ctx_, &s_, Request());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(),
            "failed to poll install status for i-1 after 7 attempts: worker returned 502 on "
            "/install_status/i-1. Call device_doctor() to check worker health");
}

// Each of these answers ends the install on the first poll. A 404 is final where a 502 is
// tolerated. A different install_id is refused, but a missing one is accepted: the "completed" row
// without an id fails only for its missing result.
TEST_F(DeviceActionsTest, PollAnswersThatEndTheInstall) {
  struct Case {
    Reply answer;
    std::string error;
  } cases[] = {
      {Reply::Status(404),
       "failed to poll install status for i-1: worker returned 404 on /install_status/i-1"},
      {Reply::Json({{"install_id", "i-1"}, {"status", "queued"}}),
       R"(install i-1 returned unknown status "queued")"},
      {Reply::Json({{"install_id", "i-1"}}), R"(install i-1 returned unknown status "")"},
      {Reply::Json({{"install_id", "i-2"}, {"status", "running"}}),
       R"(worker returned install_id "i-2" while polling "i-1")"},
      {Reply::Json({{"status", "completed"}}),
       R"(install i-1 finished with status "completed" but no result)"},
      {Reply::Text("<html>"), "failed to parse install_status response for i-1: "},
  };
  worker_.SetInstall("i-1", 0);
  for (const Case& c : cases) {
    worker_.Script("install_status/i-1", {c.answer});
    auto got = m_.InstallAppOnSession(ctx_, &s_, Request());
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_THAT(got.error().text(), ::testing::StartsWith(c.error));
  }
}

// The call succeeds because the worker delivered a final report. Callers must check success as
// well as ok(), since the install's own failure is found only in the result.
TEST_F(DeviceActionsTest, AFailedInstallIsAResult) {
  worker_.SetInstall("i-1", 1, "failed",
                     {{"success", false}, {"action", "install"}, {"error", "no space"}});
  auto got = m_.InstallAppOnSession(ctx_, &s_, Request());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_FALSE(got->success);
  EXPECT_EQ(got->error, "no space");
}

TEST_F(DeviceActionsTest, AnEndedContextStopsThePollingOnly) {
  worker_.SetInstall("i-1", 1000);
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // The callback cancels the context at the first reported status. One status request, although
  // the worker would answer "running" 1000 times, shows that the cancel takes effect before
  // another poll. The cancel function is copied by an init-capture because lambdas before C++20
  // cannot capture a structured binding by name.
  auto got = m_.InstallAppOnSessionWithProgress(
      ctx, &s_, [&, c = cancel](std::string_view) { c(); }, Request());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "context canceled");
  EXPECT_EQ(worker_.Count("install_status/i-1"), 1u);
}

TEST_F(DeviceActionsTest, ADownloadIsTheWorkersReport) {
  worker_.Set("download_file", Reply::Json({{"success", true},
                                            {"action", "download_file"},
                                            {"device_path", "/sdcard/Download/a.pdf"}}));
  auto got = m_.DownloadFileForSession(ctx_, 0, "https://files.example/a.pdf", "a.pdf");
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->device_path, "/sdcard/Download/a.pdf");
  EXPECT_EQ(worker_.Calls().at(0).body(),
            json({{"url", "https://files.example/a.pdf"}, {"filename", "a.pdf"}}));

  // An empty filename is left out of the body instead of being sent as an empty string.
  ASSERT_TRUE(m_.DownloadFileOnSession(ctx_, &s_, "https://files.example/b", "").ok());
  EXPECT_EQ(worker_.Calls().at(1).body(), json({{"url", "https://files.example/b"}}));

  worker_.Set("download_file", Reply::Text("done"));
  EXPECT_THAT(m_.DownloadFileOnSession(ctx_, &s_, "https://files.example/b", "").error().text(),
              ::testing::StartsWith("failed to parse download_file response: "));
}

TEST_F(DeviceActionsTest, ASynchronousLiveStepIsItsOwnResult) {
  // This reply already carries the step's outcome, so it is taken as the result. It does contain a
  // step id, and the zero count at the end shows that an id alone does not start polling.
  worker_.Set("execute_step", Reply::Json({{"success", true},
                                           {"step_type", "action"},
                                           {"step_id", "st-9"},
                                           {"step_output", {{"status", "done"}}}}));
  LiveStepRequest req;
  req.step_type = "action";
  req.step_description = "Tap Sign In";
  auto got = m_.ExecuteLiveStepOnSession(ctx_, &s_, req);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_TRUE(got->success);
  // The step output is kept as JSON text, not decoded into fields, as its shape differs between
  // step types.
  EXPECT_EQ(got->step_output.text, R"({"status":"done"})");
  json sent = worker_.Calls().at(0).body();
  // The request left both ids empty; they are filled in from the session.
  EXPECT_EQ(sent["session_id"], kSession);
  EXPECT_EQ(sent["workflow_run_id"], kRun);
  EXPECT_EQ(sent["step_description"], "Tap Sign In");
  EXPECT_FALSE(sent.contains("metadata"));
  EXPECT_EQ(worker_.Count("step_status/st-9"), 0u);
}

TEST_F(DeviceActionsTest, AnAcceptedLiveStepIsPolledToItsResult) {
  // Three "running" answers and then the result, hence four polls.
  worker_.SetStep("st-1", 3,
                  {{"success", true},
                   {"step_type", "validation"},
                   {"step_id", "st-1"},
                   {"step_output", {{"validation_result", true}}}});
  LiveStepRequest req;
  req.step_type = "validation";
  req.session_id = "given";
  auto got = m_.ExecuteLiveStepForSession(ctx_, -1, req);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->step_id, "st-1");
  EXPECT_EQ(got->step_output.text, R"({"validation_result":true})");
  // An id set by the caller is kept; the session's id only fills an empty one.
  EXPECT_EQ(worker_.Calls().at(0).body()["session_id"], "given");
  EXPECT_EQ(worker_.Count("step_status/st-1"), 4u);
  // Four waits for four polls: a step is waited for before its first poll too, whereas an install
  // is polled at once.
  EXPECT_THAT(clock_.sleeps(), ElementsAre(milliseconds(500), seconds(1), seconds(2), seconds(4)));
}

// For a step, the presence of a result counts for more than the status word: "queued" with a
// result ends the step successfully, while "completed" without one is an error. An install
// answering "queued" is refused instead.
TEST_F(DeviceActionsTest, StepPollAnswersThatEndTheStep) {
  worker_.SetStep("st-1", 0, {});
  worker_.Script(
      "step_status/st-1",
      {Reply::Json({{"status", "queued"}, {"result", {{"success", true}, {"step_type", "x"}}}})});
  auto queued = m_.ExecuteLiveStepOnSession(ctx_, &s_, {});
  ASSERT_TRUE(queued.ok()) << queued.error().text();
  EXPECT_EQ(queued->step_type, "x");

  struct Case {
    Reply answer;
    std::string error;
  } cases[] = {
      {Reply::Json({{"status", "completed"}}),
       R"(step st-1 finished with status "completed" but no result)"},
      {Reply::Status(404),
       "failed to poll step status for st-1: worker returned 404 on /step_status/st-1"},
      {Reply::Json({{"status", "completed"}, {"result", "text"}}),
       "failed to parse step result for st-1: "},
      {Reply::Text("<html>"), "failed to parse step_status response: "},
  };
  for (const Case& c : cases) {
    worker_.Script("step_status/st-1", {c.answer});
    auto got = m_.ExecuteLiveStepOnSession(ctx_, &s_, {});
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_THAT(got.error().text(), ::testing::StartsWith(c.error));
  }
  EXPECT_EQ(m_.ExecuteLiveStepOnSession(ctx_, nullptr, {}).error().text(),
            "no session resolved for live step execution");
}

TEST_F(DeviceActionsTest, AStepThatNeverEndsTimesOutWithoutACancel) {
  // -1 makes the step run for ever, so the ten-minute limit is what ends the wait, in virtual
  // time.
  worker_.SetStep("st-1", -1, {});
  auto got = m_.ExecuteLiveStepOnSession(ctx_, &s_, {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "step st-1 did not complete within 10m0s");
  // Running out of time sends no cancel to the worker; a cancelled context does, as the next test
  // shows.
  EXPECT_EQ(worker_.Count("step_cancel/st-1"), 0u);
}

// Real time: the cancel has a five-second budget of its own.
TEST_F(DeviceActionsTest, ACancelledStepWaitAsksTheWorkerToCancelTheStep) {
  // A manager without the virtual clock, so its waits take real time and the other thread can
  // cancel during one.
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  worker_.SetStep("st-1", -1, {});
  auto [ctx, cancel] = base::WithCancel(ctx_);
  std::thread user([&, c = cancel] {
    // Waiting for the second arrival makes sure the step has been accepted and its id is known, as
    // the cancel request needs that id.
    ASSERT_TRUE(worker_.WaitForArrivals(2));  // execute_step, then the first poll
    c();
  });
  auto began = std::chrono::steady_clock::now();
  auto got = m.ExecuteLiveStepOnSession(ctx, &s_, {});
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the program.
  user.join();
  ASSERT_FALSE(got.ok());
  // The caller gets the reason the wait ended, not the outcome of the cancel request.
  EXPECT_EQ(got.error().text(), "context canceled");
  EXPECT_EQ(worker_.Count("step_cancel/st-1"), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - began, seconds(5));
  // After the cancel the status was polled until it was no longer running.
  auto actions = worker_.Actions();
  EXPECT_EQ(actions.back(), "step_status/st-1");
  EXPECT_EQ(worker_.Calls().back().method, "GET");
}

}  // namespace
}  // namespace tamso::device
