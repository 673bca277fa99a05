// The dev loops' shared texts: the age, file-list and timing formats, a stale
// simulator build, the runtime-failure texts and the printers of the ready
// text and controls.
#include "devloop/loop_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "build/xcode.h"
#include "cmd/kit/terminal_sink.h"
#include "devloop/status_file.h"
#include "hotreload/hotreload.h"
#include "support/captured_stderr.h"

namespace tamso::devloop {
namespace {

using namespace std::chrono_literals;
using harness::CapturedStderr;
using ::testing::HasSubstr;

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

TEST(DevFormats, RebuildTimingSummary) {
  devRebuildResult r;
  r.buildDuration = 12400ms;
  EXPECT_EQ(formatRebuildTimingSummary(r), "build: 12s");
  r.pushDuration = 3500ms;
  EXPECT_EQ(formatRebuildTimingSummary(r), "build: 12s, device update: 4s");
}

// A simulator build is named with its age once it is more than four hours
// old (both dev loops say so; their tests hold the time it shows).
TEST(DevTexts, StaleSimulatorBuildWarning) {
  build::SimulatorBuildResult sim{.Path = "/d/Shop.app",
                                  .ModTime = base::Time::Now().Add(-(3h + 59min))};
  EXPECT_EQ(staleSimulatorBuildWarning(sim), std::nullopt);
  sim.ModTime = base::Time::Now().Add(-(4h + 1min));
  std::optional<std::string> stale = staleSimulatorBuildWarning(sim);
  ASSERT_TRUE(stale);
  EXPECT_THAT(*stale, ::testing::StartsWith("Local simulator build is 4h1m old (built "));
  EXPECT_THAT(*stale, ::testing::EndsWith(")"));
}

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

  hotreload::RuntimeFailure other{.Kind = "weird", .Provider = "  ", .Detail = " "};
  EXPECT_EQ(formatHotReloadRuntimeFailure(other),
            "Hot reload runtime failure | hint: Run with `--debug` for more detail.");
}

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

TEST(DevPrinters, NewTerminalHints) {
  CapturedStderr err;
  printNewTerminalHints(cmd::TerminalSink(), "ios-main", 3);
  EXPECT_EQ(err.text(),
            "In a new terminal:\n"
            "\n"
            "  Manage the session:\n"
            "    tamso dev status                # session state + rebuild history\n"
            "    tamso dev rebuild               # trigger native rebuild + reinstall\n"
            "    tamso dev list                  # show named contexts\n"
            "\n"
            "  Interact with the device:\n"
            "    tamso device tap --target \"Login button\" -s 3    # AI-grounded tap\n"
            "    tamso device instruction \"log in and verify\" -s 3  # multi-step AI instruction\n"
            "    tamso device screenshot -s 3                       # save a screenshot locally\n"
            "    tamso device validation -s 3 \"expected outcome\"    # verify a user-visible "
            "outcome\n"
            "\n"
            "  Promote a verified flow:\n"
            "    tamso test create <name> --from-session <id>\n"
            "    tamso test run <name>\n");
}

TEST(DevPrinters, ReadyFooter) {
  {
    CapturedStderr err;
    printDevReadyFooter(cmd::TerminalSink(), "http://127.0.0.1:7000", "https://app/view",
                        "exp+shop://x", true, false, false, "default", 0);
    const std::string& t = err.text();
    EXPECT_EQ(t.rfind("\n✓ Dev loop ready\n", 0), 0u) << t;
    EXPECT_THAT(t, HasSubstr("Local cockpit"));
    EXPECT_THAT(t, HasSubstr("Hosted viewer"));
    EXPECT_THAT(t, HasSubstr("Deep Link: exp+shop://x\n"));
    EXPECT_THAT(t, HasSubstr("⚠ Deep link was not opened automatically on this worker. Use the "
                             "Deep Link above in the device browser/dev client.\n"));
    EXPECT_THAT(t, HasSubstr("\n\n  [r] rebuild native + reinstall    [q]/Ctrl+C quit\n\nContext: "
                             "default\n  Starting another loop here? Run tamso dev again; Tamso "
                             "will pick a safe context name.\n\nIn a new terminal:\n"));
    EXPECT_THAT(t, HasSubstr("tamso device screenshot -s 0 "));
  }
  {
    CapturedStderr err;
    printDevReadyFooter(cmd::TerminalSink(), "", "https://app/view", "https://tunnel", true, true,
                        true, "rn", 2);
    const std::string& t = err.text();
    EXPECT_THAT(t, ::testing::Not(HasSubstr("Local cockpit")));
    EXPECT_THAT(t, HasSubstr("Tunnel URL: https://tunnel\n"));
    EXPECT_THAT(t, ::testing::Not(HasSubstr("Deep link was not opened")));
    EXPECT_THAT(t, HasSubstr("\n  [q]/Ctrl+C quit\n"));
    EXPECT_THAT(t, ::testing::Not(HasSubstr("[r]")));
  }
}

TEST(DevPrinters, LoopControlsAndHotReloadReady) {
  struct Case {
    bool keys, retry;
    std::string want;
  } cases[] = {
      {false, false, "  Trigger rebuild: tamso dev rebuild\n  Stop session:    Ctrl+C\n"},
      {false, true, "  Trigger rebuild: tamso dev rebuild\n  Stop session:    Ctrl+C\n"},
      {true, true, "  [r] retry rebuild    [q]/Ctrl+C quit\n"},
      {true, false, "  [r] rebuild + reinstall    [q]/Ctrl+C quit\n"},
  };
  for (const Case& c : cases) {
    CapturedStderr err;
    printRebuildLoopControls(cmd::TerminalSink(), c.keys, c.retry);
    EXPECT_EQ(err.text(), c.want);
  }
  CapturedStderr err;
  printHotReloadReady(cmd::TerminalSink(), "Expo", nullptr);
  EXPECT_EQ(err.text(), "✓ Hot reload ready: Expo server and tunnel are running\n");
}

}  // namespace
}  // namespace tamso::devloop
