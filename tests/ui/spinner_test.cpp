#include "ui/spinner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

using SpinnerTest = UiTest;
using namespace std::chrono_literals;

// A human-output stream that keeps what it is given.
class Recorder : public Writer {
 public:
  base::Result<size_t> Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    text_.append(bytes);
    cv_.notify_all();
    return bytes.size();
  }
  bool WaitFor(std::string_view part) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return text_.find(part) != std::string::npos; });
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
};

TEST_F(SpinnerTest, OffATerminalEachDistinctMessagePrintsOnce) {
  EXPECT_EQ(Stderr([] {
              StartSpinner("A");
              StartSpinner("A");
              StartSpinner("B");
              StartSpinner("A");
              StopSpinner();
            }),
            "A\nB\nA\n");
  EXPECT_EQ(Stderr([] {
              StartSpinner("A");
              StopSpinner();  // forgets the last message
              StartSpinner("A");
              StopSpinner();
            }),
            "A\nA\n");
  EXPECT_TRUE(TakeObserved().empty());
}

TEST_F(SpinnerTest, QuietModeShowsNothing) {
  SetQuietMode(true);
  EXPECT_EQ(Stderr([] {
              StartSpinner("Working...");
              StopSpinner();
              StopSpinner();
            }),
            "");
  testing::ScopedTerminalFlags tty({true, true, true});
  EXPECT_EQ(Stderr([] {
              StartSpinner("Working...");
              StopSpinner();
            }),
            "");
}

TEST_F(SpinnerTest, OnATerminalItAnimatesAndClearsItsLine) {
  testing::ScopedTerminalFlags tty({true, true, true});
  const std::string out = Stderr([] {
    StartSpinner("Deleting tag...");
    StartSpinner("Something else");  // ignored while one runs
    std::this_thread::sleep_for(400ms);
    StopSpinner();
  });
  // The line is erased, not overwritten with blanks.
  const std::string clear = "\r\x1b[K";
  ASSERT_TRUE(out.ends_with(clear)) << out;
  EXPECT_EQ(out.find("  "), std::string::npos) << out;
  EXPECT_EQ(out.find("Something else"), std::string::npos);
  EXPECT_EQ(out.find('\n'), std::string::npos);
  // Frames in order, teal, one every 80 ms.
  const char* frames[] = {"⠋", "⠙", "⠹", "⠸"};
  std::string expected_start;
  for (int i = 0; i < 3; ++i)
    expected_start += "\r" + S(kTeal, frames[i]) + " Deleting tag...";
  EXPECT_TRUE(out.starts_with(expected_start)) << out;
  // After the stop the spinner can start again at once.
  const std::string again = Stderr([] {
    StartSpinner("Again");
    StopSpinner();
  });
  EXPECT_TRUE(again.ends_with(clear)) << again;
}

TEST_F(SpinnerTest, MessagesLoseTheirControls) {
  const std::string hostile = "Fetching \x1b]0;x\x07\x1b[2Jname\n...";
  EXPECT_EQ(Stderr([&] {
              StartSpinner(hostile);
              StopSpinner();
            }),
            hostile + "\n");  // off a terminal as given
  testing::ScopedTerminalFlags tty({true, true, true});
  auto sink = std::make_shared<Recorder>();
  SetStderrW(sink);
  StartSpinner(hostile);
  const bool drawn = sink->WaitFor("name ...");  // a frame is on the line
  StopSpinner();
  SetStderrW(nullptr);
  const std::string out = sink->Text();
  ASSERT_TRUE(drawn) << out;
  EXPECT_NE(out.find(" Fetching name ..."), std::string::npos) << out;
  EXPECT_EQ(out.find("]0;x"), std::string::npos) << out;
  EXPECT_EQ(out.find("[2J"), std::string::npos) << out;
  EXPECT_EQ(out.find('\n'), std::string::npos) << out;  // the line stays one line
}

TEST_F(SpinnerTest, StopWithoutSpinnerReturnsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  StopSpinner();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
}  // namespace tamso::ui
