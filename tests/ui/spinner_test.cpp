#include "ui/spinner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

using SpinnerTest = UiTest;
using namespace std::chrono_literals;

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
  // The clearing write: spaces for the message's bytes plus 4.
  const std::string clear =
      "\r" + std::string(std::string("Deleting tag...").size() + 4, ' ') + "\r";
  ASSERT_TRUE(out.ends_with(clear)) << out;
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
  EXPECT_TRUE(again.ends_with("\r" + std::string(9, ' ') + "\r")) << again;
}

TEST_F(SpinnerTest, StopWithoutSpinnerReturnsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  StopSpinner();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
}  // namespace tamso::ui
