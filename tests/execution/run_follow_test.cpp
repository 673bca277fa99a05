// What a followed run reports reaches the sink its caller gives.
#include "execution/run_follow.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "config/base_urls.h"
#include "support/recording_sink.h"

namespace tamso::execution {
namespace {

// The events since the last call.
class recordedLines {
 public:
  // Lets a recorder be passed directly wherever a sink is expected.
  operator progress::Sink&() { return sink_; }
  // Copies the lines from taken_ onwards and moves the mark to the end: after one line was taken
  // and four more arrived, the next call returns those four. This relies on the sink's log never
  // shrinking.
  std::vector<std::string> Take() {
    std::vector<std::string> all = sink_.lines();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(taken_), all.end());
    taken_ = all.size();
    return fresh;
  }

 private:
  harness::RecordingSink sink_;
  size_t taken_ = 0;
};

struct fakeStatus {
  std::string TaskID;
};
struct fakeParams {
  std::function<void(const std::string&)> OnTaskStarted;
  std::function<void(const fakeStatus&)> OnProgress;
  std::function<void()> OnStartUnanswered;
};

// Plays a run by hand: the constructor opens the step, Attach fills the callbacks, and the test
// then calls them as a running job would.
TEST(RunFollow, TheStartStepReportLinkAndEndReachTheGivenSink) {
  recordedLines lines;
  std::vector<int> exits;
  runFollow follow(
      base::Background(), {"test", "Test", "tests"}, false, nullptr,
      [&](int code) { exits.push_back(code); }, lines);
  EXPECT_EQ(lines.Take(), std::vector<std::string>{"step: Starting test execution..."});

  fakeParams params;
  std::vector<std::string> shown;
  follow.Attach<fakeStatus>(params, [&](const fakeStatus& s) { shown.push_back(s.TaskID); });
  params.OnTaskStarted("t-1");
  // An empty task id still reaches the caller's callback but cannot give a link. The link appears
  // once, though the id is reported twice.
  params.OnProgress(fakeStatus{""});
  params.OnProgress(fakeStatus{"t-1"});
  params.OnProgress(fakeStatus{"t-1"});
  EXPECT_EQ(shown, (std::vector<std::string>{"", "t-1", "t-1"}));
  EXPECT_EQ(lines.Take(), (std::vector<std::string>{
                              "step ended: ",
                              "step ended: ",
                              "report: " + config::GetAppURL(false) + "/tests/report?taskId=t-1",
                              "step ended: ",
                          }));

  // Finish hands the result back unchanged and reports it on the way; a failure does not call the
  // exit callback.
  base::Result<int> failed = follow.Finish(base::Result<int>(base::Error("boom")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "boom");
  EXPECT_EQ(lines.Take(),
            (std::vector<std::string>{"step ended: ", "failed: Test execution failed: boom"}));
  EXPECT_TRUE(exits.empty());
}

TEST(RunFollow, ARunThatCameBackEndsDoneWithNothingToSay) {
  recordedLines lines;
  runFollow follow(
      base::Background(), {"workflow", "Workflow", "workflows"}, false, nullptr, [](int) {}, lines);
  (void)lines.Take();
  // The opening step was taken off the record just before, so what follows is the ending alone.
  base::Result<int> ran = follow.Finish(base::Result<int>(7));
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(lines.Take(), (std::vector<std::string>{"step ended: ", "done: "}));
}

// The retry count is printed even when it is 1.
TEST(RunFollow, HeaderAndQueuedRun) {
  struct Case {
    int64_t retries;
    std::vector<std::string> want;
  };
  for (const Case& c : {Case{1, {"started: 1.2.3", "running: Workflow w-1, retries 1"}},
                        Case{3, {"started: 1.2.3", "running: Workflow w-1, retries 3"}}}) {
    recordedLines lines;
    printRunHeader(lines, "1.2.3", "Workflow", "w-1", c.retries);
    EXPECT_EQ(lines.Take(), c.want) << c.retries;
  }
  recordedLines lines;
  printQueuedRun(lines, "Test", "t-9", "https://app/report");
  EXPECT_EQ(lines.Take(),
            (std::vector<std::string>{"success: Test queued successfully", "info: Task ID: t-9",
                                      "link: Report https://app/report"}));
}

// Timeouts and cancellations have fixed wording; any other status, even "completed", uses the
// words passed as the third argument.
TEST(RunEndedText, TimeoutCancelledOrTheOtherWords) {
  EXPECT_EQ(runEndedText("test", "timeout", "failed"), "test timed out");
  EXPECT_EQ(runEndedText("workflow", "cancelled", "failed"), "workflow was cancelled");
  EXPECT_EQ(runEndedText("test", "completed", "failed"), "test failed");
}

}  // namespace
}  // namespace tamso::execution
