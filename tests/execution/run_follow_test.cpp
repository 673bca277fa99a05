// The lines of a followed run reach the sink its caller gives.
#include "execution/run_follow.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "config/base_urls.h"
#include "progress/sink.h"

namespace tamso::execution {
namespace {

class recordedLines final : public progress::Sink {
 public:
  void StartSpinner(std::string_view m) override { Add("spinner: " + std::string(m)); }
  void StopSpinner() override { Add("spinner stopped"); }
  void Println() override { Add(""); }
  void PrintBanner(std::string_view v) override { Add("banner: " + std::string(v)); }
  void PrintInfo(std::string_view m) override { Add("info: " + std::string(m)); }
  void PrintSuccess(std::string_view m) override { Add("success: " + std::string(m)); }
  void PrintWarning(std::string_view m) override { Add("warning: " + std::string(m)); }
  void PrintError(std::string_view m) override { Add("error: " + std::string(m)); }
  void PrintLink(std::string_view l, std::string_view a) override {
    Add("link: " + std::string(l) + " " + std::string(a));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  void Add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
};

struct fakeStatus {
  std::string TaskID;
};
struct fakeParams {
  std::function<void(const std::string&)> OnTaskStarted;
  std::function<void(const fakeStatus&)> OnProgress;
};

TEST(RunFollow, TheSpinnerReportLinkAndFailureAreLinesOfTheGivenSink) {
  recordedLines lines;
  std::vector<int> exits;
  runFollow follow(
      base::Background(), {"test", "Test", "tests"}, false, nullptr,
      [&](int code) { exits.push_back(code); }, lines);
  EXPECT_EQ(lines.Take(), std::vector<std::string>{"spinner: Starting test execution..."});

  fakeParams params;
  std::vector<std::string> shown;
  follow.Attach<fakeStatus>(params, [&](const fakeStatus& s) { shown.push_back(s.TaskID); });
  params.OnTaskStarted("t-1");
  params.OnProgress(fakeStatus{""});
  params.OnProgress(fakeStatus{"t-1"});
  params.OnProgress(fakeStatus{"t-1"});
  EXPECT_EQ(shown, (std::vector<std::string>{"", "t-1", "t-1"}));
  EXPECT_EQ(lines.Take(),
            (std::vector<std::string>{
                "spinner stopped",
                "spinner stopped",
                "link: Report " + config::GetAppURL(false) + "/tests/report?taskId=t-1",
                "",
                "spinner stopped",
            }));

  base::Result<int> failed = follow.Finish(base::Result<int>(base::Error("boom")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "boom");
  EXPECT_EQ(lines.Take(),
            (std::vector<std::string>{"spinner stopped", "error: Test execution failed: boom"}));
  EXPECT_TRUE(exits.empty());
}

TEST(RunFollow, HeaderAndQueuedRun) {
  struct Case {
    int64_t retries;
    std::vector<std::string> want;
  };
  for (const Case& c :
       {Case{1, {"banner: 1.2.3", "info: Running Workflow", "", "info: Workflow ID: w-1"}},
        Case{3,
             {"banner: 1.2.3", "info: Running Workflow", "", "info: Workflow ID: w-1",
              "info: Retries: 3"}}}) {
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

TEST(RunEndedText, TimeoutCancelledOrTheOtherWords) {
  EXPECT_EQ(runEndedText("test", "timeout", "failed"), "test timed out");
  EXPECT_EQ(runEndedText("workflow", "cancelled", "failed"), "workflow was cancelled");
  EXPECT_EQ(runEndedText("test", "completed", "failed"), "test failed");
}

}  // namespace
}  // namespace tamso::execution
