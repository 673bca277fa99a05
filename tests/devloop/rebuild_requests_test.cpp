// The debounce of rebuild requests, the keys read for a stop after a pass,
// and the one-at-a-time background upload.
#include "devloop/rebuild_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/chan.h"
#include "base/context.h"

namespace tamso::devloop {
namespace {

using namespace std::chrono_literals;

// The time of the last start and the present time are both passed in, so the one-second limit is
// checked without sleeping.
TEST(DevRebuildDebounce, DropsARequestWithinOneSecondOfTheLastStart) {
  const base::SteadyTime t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(devRebuildRequestDropped(std::nullopt, t0)) << "the first rebuild always runs";
  EXPECT_TRUE(devRebuildRequestDropped(t0, t0));
  EXPECT_TRUE(devRebuildRequestDropped(t0, t0 + 999ms));
  // The limit is half open: 999ms after the start still drops the request, exactly 1s lets it run.
  EXPECT_FALSE(devRebuildRequestDropped(t0, t0 + 1s));
  EXPECT_FALSE(devRebuildRequestDropped(t0, t0 + 5s));
}

TEST(DevRebuildKeys, EveryWaitingKeyIsTakenOutAndAStopKeyCounts) {
  struct Case {
    std::string waiting;
    std::string_view stopKeys;
    bool stop;
  };
  // In "rxq" the stop key comes last, so the drain has to read past r and x; "\x03" counts as a
  // stop only where the stop keys list it.
  for (const Case& c :
       {Case{"", "q", false}, Case{"r", "q", false}, Case{"rxq", "q", true}, Case{"q", "q", true},
        Case{"\x03", "q", false}, Case{"r\x03", std::string_view("q\x03", 2), true}}) {
    // Room for eight keys, more than the longest case's three, so no TrySend fails on a full
    // channel.
    base::Chan<char> keys(8);
    for (char k : c.waiting)
      ASSERT_TRUE(keys.TrySend(k));
    EXPECT_EQ(drainKeysForStop(&keys, c.stopKeys), c.stop) << "keys " << c.waiting;
    EXPECT_FALSE(keys.TryRecv()) << "all taken out";
  }
  EXPECT_FALSE(drainKeysForStop(nullptr, "q")) << "no key reader";
}

TEST(DevBackgroundUpload, ANewUploadCancelsTheRunningOne) {
  devBackgroundUpload uploads;
  std::atomic<int> cancelled{0};
  std::atomic<int> finished{0};
  auto work = [&](const base::Context& ctx) {
    // Nothing sets this event, so the wait ends by cancellation or after 30s, and ctx.Done() tells
    // which.
    base::Event never;
    never.Wait(ctx, 30s);
    if (ctx.Done()) ++cancelled;
    ++finished;
  };
  uploads.Start(work);
  uploads.Start(work);
  // Both counts are read without waiting: Start has returned only after the first work ended,
  // while the second still runs.
  EXPECT_EQ(cancelled.load(), 1) << "the first was cancelled before the second began";
  EXPECT_EQ(finished.load(), 1);
  uploads.Cancel();
  EXPECT_EQ(cancelled.load(), 2);
  EXPECT_EQ(finished.load(), 2);
  uploads.Cancel();  // nothing running: harmless
  EXPECT_EQ(finished.load(), 2);
}

}  // namespace
}  // namespace tamso::devloop
