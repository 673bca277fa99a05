#include "ui/spinner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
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

// A clock the test moves, which keeps the length of every wait asked of it.
class FrameClock : public base::FakeClock {
 public:
  base::Status Sleep(const base::Context& ctx, base::Duration d) override {
    {
      std::lock_guard lock(mu_);
      waits_.push_back(d);
    }
    return FakeClock::Sleep(ctx, d);
  }
  std::vector<base::Duration> Waits() {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  std::mutex mu_;
  std::vector<base::Duration> waits_;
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

// Off a terminal a step that the line just above already said is not said
// again; one that line did not say is.
TEST_F(SpinnerTest, OffATerminalAStepTheLineAboveSaidIsNotRepeated) {
  EXPECT_EQ(
      Stderr([] {
        PrintInfo("Uploading full artifact to cloud...");
        StartSpinner("Uploading full artifact to cloud...");
        StopSpinner();
        PrintInfo("Installing...");
        StartSpinner("Uploading full artifact to cloud...");
        StopSpinner();
      }),
      "Uploading full artifact to cloud...\nInstalling...\nUploading full artifact to cloud...\n");
  TakeObserved();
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
  auto sink = std::make_shared<Recorder>();
  SetStderrW(sink);
  FrameClock clock;
  StartSpinner("Deleting tag...", clock);
  StartSpinner("Something else", clock);  // ignored while one runs
  // Frames in order, teal, the next one each time the clock has moved on;
  // after the tenth the first again.
  const char* frames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏", "⠋"};
  std::string expected;
  for (size_t i = 0; i < std::size(frames); ++i) {
    if (i > 0) {
      clock.WaitForSleepers(1);
      clock.Advance(80ms);
    }
    expected += "\r" + S(kTeal, frames[i]) + " Deleting tag...";
    if (!sink->WaitFor(expected)) {
      ADD_FAILURE() << sink->Text();
      break;
    }
    EXPECT_EQ(sink->Text(), expected);  // nothing before the clock moves
  }
  StopSpinner();
  SetStderrW(nullptr);
  // The line is erased, not overwritten with blanks, and no line feed is left.
  EXPECT_EQ(sink->Text(), expected + "\r\x1b[K");
  // A frame every 80 ms.
  EXPECT_EQ(clock.Waits(), std::vector<base::Duration>(std::size(frames), 80ms));
  // After the stop the spinner can start again at once, on the real clock.
  const std::string clear = "\r\x1b[K";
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
