// The dev loops' shared texts: the age, file-list and timing formats, a stale
// simulator build, the runtime-failure texts, the report of a local pass and
// the sentences of the loops' events.
#include "devloop/loop_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "build/xcode.h"
#include "devloop/status_file.h"
#include "hotreload/hotreload.h"
#include "progress/dev_loop.h"

namespace tamso::devloop {
namespace {

using namespace std::chrono_literals;

// Up to three names are listed in full. From four on only the first is named and the rest are
// counted: four files give 4 - 1 = 3 more. An empty list still yields a word to print.
TEST(DevFormats, ChangedFiles) {
  struct Case {
    std::vector<std::string> in;
    std::string want;
  } cases[] = {
      {{}, "unknown"},
      {{"a.js"}, "a.js"},
      {{"a.js", "b.js"}, "a.js, b.js"},
      {{"a.js", "b.js", "c.js"}, "a.js, b.js, c.js"},
      {{"a.js", "b.js", "c.js", "d.js"}, "a.js + 3 more"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatChangedFiles(c.in), c.want) << c.want;
}

// Ages under an hour round to the nearest minute, so 5m29s gives 5m0s and 5m30s gives 6m0s. From
// an hour on the minutes are cut off, and from a day on whole hours are: 49h30m gives 2d1h. The
// unrounded age picks the format, which is why 59m40s reads 1h0m0s while exactly one hour reads
// 1h.
TEST(DevFormats, BuildAge) {
  struct Case {
    base::Duration in;
    std::string want;
  } cases[] = {
      {5min, "5m0s"},
      {5min + 29s, "5m0s"},
      {5min + 30s, "6m0s"},
      {59min + 40s, "1h0m0s"},
      {1h, "1h"},
      {4h + 30min, "4h30m"},
      {4h + 30min + 59s, "4h30m"},
      {5h, "5h"},
      {23h + 59min, "23h59m"},
      {24h, "1d"},
      {26h, "1d2h"},
      {48h, "2d"},
      {49h + 30min, "2d1h"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatBuildAge(c.in), c.want) << c.want;
}

// Durations round to whole seconds: 12.4 gives 12 and 3.5 gives 4. A device update of zero is left
// out.
TEST(DevFormats, RebuildTimingSummary) {
  EXPECT_EQ(formatRebuildTimingSummary(12400ms, 0s), "build: 12s");
  EXPECT_EQ(formatRebuildTimingSummary(12400ms, 3500ms), "build: 12s, device update: 4s");
}

// A simulator build is named with its age once it is more than four hours
// old (both dev loops say so; their tests hold the time it shows).
TEST(DevTexts, StaleSimulatorBuildWarning) {
  build::SimulatorBuildResult sim{.Path = "/d/Shop.app",
                                  .ModTime = base::Time::Now().Add(-(3h + 59min))};
  EXPECT_EQ(staleSimulatorBuildWarning(sim), std::nullopt);
  // The age is taken from the real clock a moment later. The extra minute puts it clearly past the
  // limit, and since minutes are cut off it still reads 4h1m.
  sim.ModTime = base::Time::Now().Add(-(4h + 1min));
  std::optional<std::string> stale = staleSimulatorBuildWarning(sim);
  ASSERT_TRUE(stale);
  // Only the ends of the text are compared, because the build time between them changes with every
  // run.
  EXPECT_THAT(*stale, ::testing::StartsWith("Local simulator build is 4h1m old (built "));
  EXPECT_THAT(*stale, ::testing::EndsWith(")"));
}

// The text is a headline, the details that are set and a hint, joined by bars. The lease failure
// sets no port, so none is shown.
TEST(DevTexts, HotReloadRuntimeFailure) {
  hotreload::RuntimeFailure metro{.Kind = std::string(hotreload::kFailureMetro500), .Port = 8081};
  EXPECT_EQ(formatHotReloadRuntimeFailure(metro),
            "Metro returned an internal server error | port=8081 | hint: Check Metro logs for the "
            "JavaScript or bundler error; run with `--debug` to stream them.");

  hotreload::RuntimeFailure lease{.Kind = std::string(hotreload::kFailureRelayLeaseExpired),
                                  .Provider = "expo",
                                  .RelayID = "r-1",
                                  .Detail = "lease gone"};
  EXPECT_EQ(formatHotReloadRuntimeFailure(lease),
            "Hot reload relay session expired | lease gone | provider=expo | relay=r-1 | hint: "
            "Restart `tamso dev` to create a fresh relay URL.");

  // An unknown kind falls back to a general headline and hint, and fields holding only spaces
  // count as unset.
  hotreload::RuntimeFailure other{.Kind = "weird", .Provider = "  ", .Detail = " "};
  EXPECT_EQ(formatHotReloadRuntimeFailure(other),
            "Hot reload runtime failure | hint: Run with `--debug` for more detail.");
}

// Both sides are trimmed and joined with a semicolon. A detail already contained in the text is
// not added again: "500 from" is part of "status 500 from metro". A blank detail leaves the
// trimmed text.
TEST(DevTexts, AppendRuntimeFailureDetail) {
  struct Case {
    std::string existing, detail, want;
  } cases[] = {
      {"", " first ", "first"},
      {"first", "second", "first; second"},
      {"status 500 from metro", "500 from", "status 500 from metro"},
      {" kept ", "  ", "kept"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(appendRuntimeFailureDetail(c.existing, c.detail), c.want) << c.want;
}

// What a local pass reports: the first of its build's error, its push's, an
// unchanged bundle, else a rebuild with its durations and the app's data.
TEST(DevReports, ALocalPassReportsItsOutcome) {
  using Outcome = progress::LoopRebuild::Outcome;
  // Carries both errors to show that the build's wins and the push's is not reported.
  devRebuildResult both;
  both.buildErr = base::Error("compile error");
  both.pushErr = base::Error("device offline");
  devRebuildResult push;
  push.pushErr = base::Error("device offline");
  devRebuildResult unchanged;
  unchanged.skipped = true;
  // Set on purpose: an unchanged pass must report no background upload even though it used the
  // delta path.
  unchanged.usedDelta = true;
  devRebuildResult delta;
  // The total is more than build plus push (3.2 against 2 + 1 seconds), so a report that added up
  // the parts instead of copying the total would fail.
  delta.elapsed = 3200ms;
  delta.buildDuration = 2s;
  delta.pushDuration = 1s;
  delta.dataPreserved = true;
  delta.usedDelta = true;
  struct Case {
    const char* name;
    // A reference to one of the results above, which must therefore stay in scope as long as the
    // table.
    const devRebuildResult& result;
    Outcome outcome;
    std::string error;
    bool backgroundUpload;
  } cases[] = {
      {"the build failed", both, Outcome::kBuildFailed, "compile error", false},
      {"the push failed", push, Outcome::kPushFailed, "device offline", false},
      {"nothing changed", unchanged, Outcome::kUnchanged, "", false},
      {"a delta", delta, Outcome::kRebuilt, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const progress::LoopRebuild r =
        localRebuildReport(c.result, progress::Loop::kHotReload, "ios", true);
    EXPECT_EQ(r.loop, progress::Loop::kHotReload);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.error, c.error);
    // Durations are copied whatever the outcome, so the failed passes are compared here too.
    EXPECT_EQ(r.elapsed, c.result.elapsed);
    EXPECT_EQ(r.build, c.result.buildDuration);
    EXPECT_EQ(r.deviceUpdate, c.result.pushDuration);
    EXPECT_EQ(r.dataPreserved, c.result.dataPreserved);
    EXPECT_EQ(r.backgroundUpload, c.backgroundUpload) << "only a delta that was rebuilt";
    EXPECT_EQ(r.platform, "ios");
    EXPECT_TRUE(r.keys);
  }
}

// The sentences every printer shows alike.
TEST(DevTexts, RebuildOutcomeAndStopLines) {
  using Outcome = progress::LoopRebuild::Outcome;
  using progress::Loop;
  // Entries that name no outcome rely on the default, a rebuild. Preserved data makes the
  // difference between "Rebuilt" and "Rebuilt + reinstalled". A zero device update is dropped for
  // the hot reload loop but printed for the remote one.
  struct Case {
    progress::LoopRebuild rebuild;
    std::string want;
  } cases[] = {
      {{.loop = Loop::kNative,
        .elapsed = 3200ms,
        .build = 2s,
        .deviceUpdate = 1s,
        .dataPreserved = true},
       "Rebuilt (3s) - build: 2s, device update: 1s"},
      {{.loop = Loop::kHotReload, .elapsed = 3s, .build = 2s},
       "Rebuilt + reinstalled (3s) - build: 2s"},
      {{.loop = Loop::kRemote, .elapsed = 3s, .build = 2s},
       "Remote rebuilt + reinstalled (3s) - build: 2s, device update: 0s"},
      {{.loop = Loop::kNative, .outcome = Outcome::kUnchanged},
       "No changes detected — skipping push"},
      {{.loop = Loop::kNative, .outcome = Outcome::kBuildFailed, .error = "compile error"},
       "Rebuild failed: compile error"},
      {{.loop = Loop::kRemote, .outcome = Outcome::kBuildFailed, .error = "no runner"},
       "Remote rebuild failed: no runner"},
      {{.loop = Loop::kHotReload, .outcome = Outcome::kPushFailed, .error = "offline"},
       "Push failed: offline"},
      {{.loop = Loop::kRemote, .outcome = Outcome::kInstallFailed, .error = "storage full"},
       "Install failed: storage full"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rebuildOutcomeLine(c.rebuild), c.want);

  using Reason = progress::LoopStop::Reason;
  // The requested and forced sentences are also spelled out in the stopper's tests, so a change of
  // wording has to be made in both places.
  EXPECT_EQ(stopLine({.reason = Reason::kRequested}), "Stopping dev session...");
  EXPECT_EQ(stopLine({.reason = Reason::kForced}),
            "Force exiting — device session may not be released immediately");
  EXPECT_EQ(stopLine({.reason = Reason::kSessionEnded, .detail = "expired"}),
            "Device session ended (expired).");
  // Unlike the sentence for a session that ended outside a rebuild, this one has no full stop.
  EXPECT_EQ(stopLine({.reason = Reason::kSessionEndedDuringRebuild, .detail = "expired"}),
            "Device session ended during rebuild (expired)");
}

}  // namespace
}  // namespace tamso::devloop
