// The rebuild control of `dev rebuild`: waits on the status file of a real
// file system, terminal outcomes, progress events and the internal tickets.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json/codec.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_status_file.h"
#include "devloop/build_status.h"
#include "devloop/dev_context.h"
#include "devloop/rebuild_records.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

using harness::TempDir;

// --- rebuild waits ---

class DevRebuildWaitTest : public ::testing::Test {
 protected:
  // Built from the fixture's own root on each call, so the helper that writes and the waits that
  // read address the same file.
  privateRuntimePath path() const { return devloop::devStatusPath(root.path(), "ctx"); }
  static constexpr std::chrono::milliseconds kPoll{10};
  static devRebuildInfo finished(int64_t seq, std::string status = "success") {
    devRebuildInfo r;
    r.seq = seq;
    r.status = std::move(status);
    r.completed_at = "2026-12-16T01:00:00Z";
    return r;
  }
  // Replaces the whole status document, so records a test doesn't pass again are gone from the
  // file. The ASSERT returns from this helper alone: after a failed write the calling test still
  // runs on.
  void writeRecord(const devRebuildInfo& last, std::vector<devRebuildInfo> recent = {}) {
    devStatus s;
    s.pid = 1;
    s.last_rebuild = last;
    s.recent_rebuilds = std::move(recent);
    ASSERT_TRUE(writeDevStatusFile(path(), *base::json::Encode(s)).ok());
  }

  TempDir root;
};

TEST_F(DevRebuildWaitTest, AwaitedRecordIsTakenFromRecentRebuildsOrReportedSuperseded) {
  // The last rebuild is already 7, so record 5 can be found only in the recent list. The call
  // names 4 as the prior sequence and 5 as the expected one.
  writeRecord(finished(7), {finished(5, "skipped"), finished(6), finished(7)});
  auto kept = waitForDevRebuildSequence(base::Background(), path(), 4, 5, std::chrono::seconds(2),
                                        nullptr, nullptr, kPoll);
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  EXPECT_EQ(kept->seq, 5);
  // A skipped rebuild counts as a good end: it yields no terminal error.
  EXPECT_FALSE(devRebuildTerminalError(&*kept).has_value());

  // With 5 dropped from the list and 7 already finished, the awaited record can't come any more.
  // The wait then reports that instead of running into its two-second limit.
  writeRecord(finished(7), {finished(6), finished(7)});
  auto gone = waitForDevRebuildSequence(base::Background(), path(), 4, 5, std::chrono::seconds(2),
                                        nullptr, nullptr, kPoll);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(base::Is(gone.error(), errDevRebuildSuperseded()));
  EXPECT_EQ(gone.error().text(), "rebuild handle was superseded: expected sequence 5, observed 7");
}

// An expected sequence of 0 names no particular rebuild, so the wait takes one later than the
// prior sequence 2. Record 3 is later but still running, and record 2 is finished but not later,
// so neither may end the wait.
TEST_F(DevRebuildWaitTest, RunningRecordsAndEarlierSequencesKeepWaitingUntilTheTimeOut) {
  devRebuildInfo running;
  running.seq = 3;
  running.status = "running";
  writeRecord(running);
  auto waited = waitForDevRebuildSequence(base::Background(), path(), 2, 0,
                                          std::chrono::milliseconds(100), nullptr, nullptr, kPoll);
  ASSERT_FALSE(waited.ok());
  EXPECT_TRUE(waited.error().SameAs(errDevRebuildWaitTimeout()));
  writeRecord(finished(2));
  EXPECT_FALSE(waitForDevRebuildSequence(base::Background(), path(), 2, 0,
                                         std::chrono::milliseconds(100), nullptr, nullptr, kPoll)
                   .ok());
  // The file still holds record 2, and a limit of zero must come back with an error too, not wait
  // without end.
  EXPECT_FALSE(waitForDevRebuildSequence(base::Background(), path(), 2, 0,
                                         std::chrono::milliseconds(0), nullptr, nullptr, kPoll)
                   .ok());
}

// A wait for the rebuild after prior answers with that one, whatever the loop
// ran since: the status file of a loop that failed rebuild 7 and has already
// finished or started 8.
TEST_F(DevRebuildWaitTest, TheFirstRebuildAfterThePriorOneIsTheAnswer) {
  devRebuildInfo running;
  running.seq = 8;
  running.status = "running";
  const struct {
    const char* what;
    devRebuildInfo last;
    std::vector<devRebuildInfo> recent;
  } files[] = {
      {"8 running", running, {finished(6), finished(7, "build_failed")}},
      {"8 finished", finished(8), {finished(6), finished(7, "build_failed"), finished(8)}},
  };
  for (const auto& f : files) {
    // With prior 6 both 7 and 8 are later, and 7 must win even though last_rebuild holds 8. Taking
    // last_rebuild first would hide the failed build in the second case and keep waiting on the
    // running one in the first.
    writeRecord(f.last, f.recent);
    auto got = waitForDevRebuildSequence(base::Background(), path(), 6, 0, std::chrono::seconds(2),
                                         nullptr, nullptr, kPoll);
    ASSERT_TRUE(got.ok()) << f.what << ": " << got.error().text();
    EXPECT_EQ(got->seq, 7) << f.what;
    EXPECT_EQ(got->status, "build_failed") << f.what;
    // A failed build is still a successful wait. The failure shows only when the record is passed
    // to devRebuildTerminalError, so a caller has to check both.
    ASSERT_TRUE(devRebuildTerminalError(&*got).has_value()) << f.what;
  }
}

// A wait ends with its loop: at once with errDevRebuildLoopEnded, or with the
// cancelled record when the loop wrote it as it ended.
TEST_F(DevRebuildWaitTest, AWaitWhoseLoopEndedAnswersAtOnce) {
  devRebuildInfo running;
  running.seq = 3;
  running.status = "running";
  writeRecord(running);
  int looks = 0;
  // The callback answers true twice and false on the third look. The limit of 30 seconds is far
  // longer than three polls of 10 ms, and the count of exactly 3 shows that the callback isn't
  // asked again after its first false.
  auto gone = waitForDevRebuildSequence(
      base::Background(), path(), 2, 0, std::chrono::seconds(30), nullptr,
      [&] { return ++looks < 3; }, kPoll);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().SameAs(errDevRebuildLoopEnded())) << gone.error().text();
  EXPECT_EQ(looks, 3);

  // The loop finished the record between the look and its end.
  auto cancelled = waitForDevRebuildSequence(
      base::Background(), path(), 2, 0, std::chrono::seconds(30), nullptr,
      [&] {
        // The record changes inside the callback, just before it says the loop is gone. The wait
        // passes only if it reads the file once more after a false answer; otherwise it would
        // report the ended loop and lose the cancelled record.
        writeRecord(finished(3, "cancelled"));
        return false;
      },
      kPoll);
  ASSERT_TRUE(cancelled.ok()) << cancelled.error().text();
  EXPECT_EQ(cancelled->status, "cancelled");
}

TEST(DevRebuildOutcome, TerminalErrors) {
  // A null record is a valid argument and gives an error of its own.
  EXPECT_EQ(devRebuildTerminalError(nullptr)->text(), "rebuild completed without a result");
  devRebuildInfo r;
  r.status = "push_failed";
  // The padding is trimmed before the detail is joined to the status. Once the detail is empty,
  // the colon goes as well.
  r.error = " install failed ";
  EXPECT_EQ(devRebuildTerminalError(&r)->text(), "rebuild push_failed: install failed");
  r.error.clear();
  EXPECT_EQ(devRebuildTerminalError(&r)->text(), "rebuild push_failed");
  r.status = "skipped";
  EXPECT_FALSE(devRebuildTerminalError(&r).has_value());
}

TEST(DevRebuildProgress, EachLogOnceAndOneLifecycleEventPerChange) {
  devStatus s;
  s.last_rebuild.emplace();
  s.last_rebuild->seq = 4;
  s.last_rebuild->status = "running";
  s.build = devloop::BuildStatus{.state = "building", .phase = "compile"};
  devRebuildProgressTracker tracker;
  // The tracker remembers what it has reported, so the first look gives one event and a second
  // look at the same status gives none. One tracker must therefore see the whole run.
  EXPECT_EQ(tracker.events(&s).size(), 1u);
  EXPECT_TRUE(tracker.events(&s).empty());
  for (int i = 0; i < 5; ++i) {
    // The list of logs grows and is passed whole each time: at i = 3 it holds four entries, yet
    // only the newest becomes an event. Its text " log 3 " comes out trimmed as "log 3".
    s.last_rebuild->logs.push_back({fmt::format("t{}", i), fmt::format(" log {} ", i), "info"});
    auto events = tracker.events(&s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, fmt::format("log {}", i));
  }
  // A change of phase with no new log makes an event with an empty message, which the JSON line
  // written below leaves out.
  s.build->phase = "link";
  auto events = tracker.events(&s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].phase, "link");
  EXPECT_TRUE(events[0].message.empty());
  EXPECT_TRUE(tracker.events(nullptr).empty());

  std::ostringstream out;
  writeDevRebuildProgressEvent(&out, events[0]);
  EXPECT_EQ(out.str(),
            "TAMSO_REBUILD_PROGRESS {\"sequence\":4,\"status\":\"running\",\"state\":"
            "\"building\",\"phase\":\"link\"}\n");
}

TEST(DevRebuildTickets, Validation) {
  devloop::RebuildHandle h;
  // The trailing slash and the spaces around the context are there on purpose: the handle must
  // still match "/w/p" and "default".
  h.project_dir = "/w/p/";
  h.context = " default ";
  h.baseline_sequence = 4;
  h.expected_sequence = 5;
  h.process_id = 77;
  h.process_started_at_nano = 1000;
  h.process_generation = "1000";
  EXPECT_TRUE(validateInternalRebuildHandle("/w/p", "default", 77, 1000, h).ok());
  // A current start time of 0 switches off the comparison with the handle's generation, so 1000 in
  // the handle is accepted.
  EXPECT_TRUE(validateInternalRebuildHandle("/w/p", "default", 77, 0, h).ok());

  struct Case {
    std::function<void(devloop::RebuildHandle&)> change;
    std::string error;
  } cases[] = {
      {[](auto& t) { t.project_dir = "/w/q"; },
       "rebuild handle project \"/w/q\" does not match \"/w/p\""},
      {[](auto& t) { t.context = "other"; },
       "rebuild handle context \"other\" does not match \"default\""},
      {[](auto& t) { t.baseline_sequence = 3; },
       "rebuild handle sequence is invalid: baseline=3 expected=5"},
      {[](auto& t) { t.process_id = 78; },
       "rebuild handle process 78 does not match current dev loop 77"},
      {[](auto& t) { t.process_generation = "999"; },
       "rebuild handle belongs to a previous dev-loop process generation"},
      {[](auto& t) {
         // Without a generation text the numeric start time decides: 999 against the current 1000
         // is refused with the same message.
         t.process_generation.clear();
         t.process_started_at_nano = 999;
       },
       "rebuild handle belongs to a previous dev-loop process generation"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the valid handle, so only its own change can cause the
    // error.
    devloop::RebuildHandle t = h;
    c.change(t);
    auto st = validateInternalRebuildHandle("/w/p", "default", 77, 1000, t);
    ASSERT_FALSE(st.ok()) << c.error;
    EXPECT_EQ(st.error().text(), c.error);
  }
}

}  // namespace
}  // namespace tamso::cmd
