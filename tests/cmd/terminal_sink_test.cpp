// The command line's printer shows each event as the output kit does: a
// note as the kit's printer of its tone, a start as the banner, a step as the
// spinner, an end as its line; same observed level and text, same bytes on
// the human-output stream, in normal, quiet and debug mode.
#include "cmd/kit/terminal_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devloop/loop_controls.h"
#include "devloop/loop_output.h"
#include "devloop/status_file.h"
#include "progress/sink.h"
#include "support/captured_stderr.h"
#include "support/output_lines.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/spinner.h"
#include "ui/testing.h"

namespace tamso::cmd {
namespace {

// What one print left behind, in two forms. The lines carry the observed level, as in "warning:
// careful", and the bytes are what reached the stream, so a wrong level and a wrong glyph both
// show up.
struct printed {
  std::vector<std::string> lines;
  std::string bytes;
};

// Runs print with both recorders in place. The result is built while they are still alive, so
// their contents are read before their destructors run. Output that print leaves for later would
// be missing from it.
printed capture(const std::function<void()>& print) {
  harness::OutputLines lines;
  harness::CapturedStderr err;
  print();
  return {lines.lines(), err.text()};
}

// Holds the two output modes for one scope. They are process-wide settings of the kit, so the
// reset sits in a destructor, which also runs when a fatal assertion leaves the test early.
struct modeGuard {
  modeGuard(bool quiet, bool debug) {
    ui::SetQuietMode(quiet);
    ui::SetDebugMode(debug);
  }
  // Turns both modes off instead of bringing back earlier values, so a guard nested inside another
  // would end the outer guard's modes as well.
  ~modeGuard() {
    ui::SetQuietMode(false);
    ui::SetDebugMode(false);
  }
};

TEST(TerminalSink, EveryEventIsShownAsTheOutputKitShowsIt) {
  // Off a terminal a spinner is its line, once.
  ui::testing::ScopedTerminalFlags pipes({false, false, false});
  // The lambdas below capture this reference by reference, which holds because the rows are run
  // before the test returns.
  progress::Sink& out = TerminalSink();
  using Kind = progress::Outcome::Kind;
  // One event said twice: viaSink reports it through the sink, viaKit makes the direct kit calls
  // that must print the same. The name is used just to label a failed comparison.
  struct row {
    std::string name;
    std::function<void()> viaSink;
    std::function<void()> viaKit;
  };
  // Where the sink takes a format and arguments, the kit side holds the finished text: "diff: {}
  // changed" with 2 has to come out as "diff: 2 changed". Braced texts and plain ones go through
  // the same comparison, so formatting and tone are checked together.
  const std::vector<row> rows = {
      {"break", [&] { out.Break(); }, [] { ui::Println(); }},
      {"success", [&] { out.Success("Dev loop ready"); },
       [] { ui::PrintSuccess("Dev loop ready"); }},
      {"warning", [&] { out.Warning("Rebuild failed: x"); },
       [] { ui::PrintWarning("Rebuild failed: x"); }},
      {"info", [&] { out.Info("Context: {}", "ios"); }, [] { ui::PrintInfo("Context: ios"); }},
      {"failure", [&] { out.Failure("Failed to cancel {}: {}", "test", "boom"); },
       [] { ui::PrintError("Failed to cancel test: boom"); }},
      {"detail", [&] { out.Detail("  [q]/Ctrl+C quit"); },
       [] { ui::PrintDim("  [q]/Ctrl+C quit"); }},
      {"debug", [&] { out.Debug("diff: {} changed", 2); },
       [] { ui::PrintDebug("diff: 2 changed"); }},
      {"link", [&] { out.Link("Hosted viewer", "https://app/view"); },
       [] { ui::PrintLink("Hosted viewer", "https://app/view"); }},
      {"verbatim", [&] { out.Verbatim("warning: slow upload\n"); },
       [] { ui::PrintPlainError("warning: slow upload\n"); }},
      {"outside text", [&] { out.Info("File changed: a\x1b[2Jb"); },
       [] { ui::PrintInfo("File changed: a\x1b[2Jb"); }},
      {"started", [&] { out.Started({.version = "1.2.3"}); }, [] { ui::PrintBanner("1.2.3"); }},
      {"steps",
       [&] {
         // Begins the same step twice and ends it twice, then runs it once more. This pins what a
         // repeated begin and a surplus end do, and that a step with the same text can start again
         // after it ended.
         out.StepBegan("Uploading delta to device...");
         out.StepBegan("Uploading delta to device...");
         out.StepEnded();
         out.StepEnded();
         out.StepBegan("Uploading delta to device...");
         out.StepEnded();
       },
       [] {
         ui::StartSpinner("Uploading delta to device...");
         ui::StartSpinner("Uploading delta to device...");
         ui::StopSpinner();
         ui::StopSpinner();
         ui::StartSpinner("Uploading delta to device...");
         ui::StopSpinner();
       }},
      {"done", [&] { out.Ended({.kind = Kind::kDone, .text = "Successfully upgraded to v2"}); },
       [] {
         // A finished or cancelled run is set off by a blank line before its text. The failed row
         // further down expects the error line alone.
         ui::Println();
         ui::PrintSuccess("Successfully upgraded to v2");
       }},
      {"cancelled",
       [&] { out.Ended({.kind = Kind::kCancelled, .text = "Test cancelled by user"}); },
       [] {
         ui::Println();
         ui::PrintWarning("Test cancelled by user");
       }},
      {"failed", [&] { out.Ended({.kind = Kind::kFailed, .text = "Test execution failed: x"}); },
       [] { ui::PrintError("Test execution failed: x"); }},
      {"ended with nothing to say",
       [&] {
         // An end without text prints nothing for each of the three kinds, not even the blank line
         // that comes before a done or cancelled text.
         for (Kind kind : {Kind::kDone, Kind::kCancelled, Kind::kFailed})
           out.Ended({.kind = kind});
       },
       [] {}},
      // Waits open no browser and read no keys here (their own tests below).
      {"waiting", [&] { out.WaitingFor({.page = "http://127.0.0.1:3232"}); }, [] {}},
  };
  // Covers the four combinations of quiet and debug. Events that a mode hides must be hidden on
  // both sides, and quiet with debug is included because neither mode alone tells which one wins.
  for (bool quiet : {false, true}) {
    for (bool debug : {false, true}) {
      modeGuard mode(quiet, debug);
      for (const row& r : rows) {
        // The sink runs first and the kit second, in the same process and under the same modes. A
        // row must therefore leave nothing running, such as an open step, or the second capture
        // would start from another state.
        printed sink = capture(r.viaSink);
        printed kit = capture(r.viaKit);
        EXPECT_EQ(sink.lines, kit.lines) << r.name << " quiet=" << quiet << " debug=" << debug;
        EXPECT_EQ(sink.bytes, kit.bytes) << r.name << " quiet=" << quiet << " debug=" << debug;
      }
    }
  }
  // The kit does print them (the comparison is not of two silences).
  printed shown = capture([&] { out.Warning("careful"); });
  EXPECT_EQ(shown.lines, std::vector<std::string>{"warning: careful"});
  printed step = capture([&] {
    out.StepBegan("Launching app...");
    out.StepEnded();
  });
  // Off a terminal the step leaves its text and one line feed. Ending it adds no bytes.
  EXPECT_EQ(step.bytes, "Launching app...\n");
}

// The layouts of the dev loops, as the output kit shows them: its links, the
// commands for a new terminal (session 3), the key hints.
void kitLinks(std::string_view cockpit, std::string_view viewer) {
  // An empty cockpit address drops its whole line, while the viewer link is printed in either
  // case.
  if (!cockpit.empty()) ui::PrintLink("Local cockpit", cockpit);
  ui::PrintLink("Hosted viewer", viewer);
}

// Spells out the expected text for session 3, which is why -s 3 stands in the device commands. A
// change to the wording or the column spacing in the loop's hints has to be made here too, since
// the bytes are compared.
void kitNewTerminalHints() {
  ui::PrintInfo("In a new terminal:");
  ui::Println();
  ui::PrintDim("  Manage the session:");
  ui::PrintDim("    tamso dev status                # session state + rebuild history");
  ui::PrintDim("    tamso dev rebuild               # trigger native rebuild + reinstall");
  ui::PrintDim("    tamso dev list                  # show named contexts");
  ui::Println();
  ui::PrintDim("  Interact with the device:");
  ui::PrintDim("    tamso device tap --target \"Login button\" -s 3    # AI-grounded tap");
  ui::PrintDim(
      "    tamso device instruction \"log in and verify\" -s 3  # multi-step AI instruction");
  ui::PrintDim(
      "    tamso device screenshot -s 3                       # save a screenshot locally");
  ui::PrintDim(
      "    tamso device validation -s 3 \"expected outcome\"    # verify a user-visible outcome");
  ui::Println();
  ui::PrintDim("  Promote a verified flow:");
  ui::PrintDim("    tamso test create <name> --from-session <id>");
  ui::PrintDim("    tamso test run <name>");
}

// The hot-reload loop's ready text.
void kitHotReloadReady(std::string_view cockpit, std::string_view deepLinkLine, bool manual,
                       std::string_view keys) {
  ui::Println();
  ui::PrintSuccess("Dev loop ready");
  kitLinks(cockpit, "https://app/view");
  ui::PrintInfo(deepLinkLine);
  // The warning belongs between the deep link line and the blank line before the keys. Its place
  // matters because the whole layout is compared as one text.
  if (manual) {
    ui::PrintWarning(
        "Deep link was not opened automatically on this worker. Use the Deep Link above in the "
        "device browser/dev client.");
  }
  ui::Println();
  ui::PrintDim(keys);
  ui::Println();
  ui::PrintInfo("Context: default");
  ui::PrintDim(
      "  Starting another loop here? Run tamso dev again; Tamso will pick a safe context name.");
  ui::Println();
  kitNewTerminalHints();
}

// Builds a rebuild result with fixed times: 3200 ms in all prints as 3s, beside a build of 2s.
// With the data preserved the push takes 1s and is shown as the device update; without it the push
// is zero and that part of the line is absent.
devloop::devRebuildResult rebuilt(bool dataPreserved) {
  devloop::devRebuildResult r;
  r.elapsed = std::chrono::milliseconds(3200);
  r.buildDuration = std::chrono::seconds(2);
  r.pushDuration = dataPreserved ? std::chrono::seconds(1) : std::chrono::seconds(0);
  r.dataPreserved = dataPreserved;
  return r;
}

// What the dev loops report is shown as the kit shows their layouts, in
// normal, quiet and debug mode.
TEST(TerminalSink, TheDevLoopsLayoutsAreTheKitsLines) {
  // With the terminal flags off, the output does not depend on where the tests are run.
  ui::testing::ScopedTerminalFlags pipes({false, false, false});
  progress::Sink& out = TerminalSink();
  struct row {
    std::string name;
    std::function<void()> viaSink;
    std::function<void()> viaKit;
  };
  const std::vector<row> rows = {
      {"hot reload ready: cockpit, deep link opened, rebuilds",
       [&] {
         // The first flag is false here and true in the next row, and that alone decides whether
         // the warning about opening the deep link by hand appears.
         devloop::printDevReadyFooter(out, "http://127.0.0.1:7000", "https://app/view",
                                      "exp+shop://x", false, false, false, "default", 3);
       },
       [] {
         kitHotReloadReady("http://127.0.0.1:7000", "Deep Link: exp+shop://x", false,
                           "  [r] rebuild native + reinstall    [q]/Ctrl+C quit");
       }},
      {"hot reload ready: a deep link to open by hand",
       [&] {
         devloop::printDevReadyFooter(out, "http://127.0.0.1:7000", "https://app/view",
                                      "exp+shop://x", true, false, false, "default", 3);
       },
       [] {
         kitHotReloadReady("http://127.0.0.1:7000", "Deep Link: exp+shop://x", true,
                           "  [r] rebuild native + reinstall    [q]/Ctrl+C quit");
       }},
      {"hot reload ready: bare React Native's tunnel, no cockpit, no rebuilds",
       [&] {
         // A cockpit address of one space counts as no address, so no cockpit link is expected.
         // With all three flags true the link is labelled as a tunnel, the rebuild key is gone,
         // and the warning about opening by hand stays away although the first flag asks for it.
         devloop::printDevReadyFooter(out, " ", "https://app/view", "https://tunnel", true, true,
                                      true, "default", 3);
       },
       [] { kitHotReloadReady("", "Tunnel URL: https://tunnel", false, "  [q]/Ctrl+C quit"); }},
      {"links without a cockpit",
       [&] { devloop::printDevBrowserLinks(out, "", "https://app/view"); },
       [] { kitLinks("", "https://app/view"); }},
      {"commands for a new terminal", [&] { devloop::printNewTerminalHints(out, "default", 3); },
       [] { kitNewTerminalHints(); }},
      {"keys", [&] { devloop::printRebuildLoopControls(out, true, false); },
       [] { ui::PrintDim("  [r] rebuild + reinstall    [q]/Ctrl+C quit"); }},
      {"keys after a failure", [&] { devloop::printRebuildLoopControls(out, true, true); },
       [] { ui::PrintDim("  [r] retry rebuild    [q]/Ctrl+C quit"); }},
      {"commands without keys",
       [&] {
         // Without keys the failure flag makes no difference: both calls must print the same two
         // lines, which the kit side produces by looping twice.
         devloop::printRebuildLoopControls(out, false, false);
         devloop::printRebuildLoopControls(out, false, true);
       },
       [] {
         for (int i = 0; i < 2; ++i) {
           ui::PrintDim("  Trigger rebuild: tamso dev rebuild");
           ui::PrintDim("  Stop session:    Ctrl+C");
         }
       }},
      {"rebuilt with the app's data",
       [&] { devloop::printRebuildSuccess(out, rebuilt(true), "ios"); },
       [] {
         ui::PrintSuccess("Rebuilt (3s) - build: 2s, device update: 1s");
         ui::PrintDim("  App data preserved");
       }},
      {"reinstalled on Android",
       [&] { devloop::printRebuildSuccess(out, rebuilt(false), "android"); },
       [] { ui::PrintSuccess("Rebuilt + reinstalled (3s) - build: 2s"); }},
      {"reinstalled on iOS", [&] { devloop::printRebuildSuccess(out, rebuilt(false), "ios"); },
       [] {
         // The platform alone separates this row from the Android one: the same result gets the
         // extra note about cleared data for "ios" and not for "android".
         ui::PrintSuccess("Rebuilt + reinstalled (3s) - build: 2s");
         ui::PrintDim("  Note: iOS reinstalls clear app data");
       }},
      {"a stop, then a forced one",
       [&] {
         // The counter is declared before the stopper that points to it, so it outlives the
         // stopper. Both are made anew on each run of the row, since the row runs once per mode
         // and has to begin with no stop requested.
         std::atomic<int32_t> requests{0};
         devloop::devLoopStopper stopper;
         stopper.interrupted = &requests;
         stopper.out = &out;
         // Both requests go to the same stopper, because what the second one prints depends on the
         // first: a notice that the session is stopping, then the warning about a forced exit.
         stopper.RequestStop();
         stopper.RequestStop();
       },
       [] {
         ui::Println();
         ui::PrintInfo("Stopping dev session...");
         ui::Println();
         ui::PrintWarning("Force exiting — device session may not be released immediately");
       }},
  };
  for (bool quiet : {false, true}) {
    for (bool debug : {false, true}) {
      modeGuard mode(quiet, debug);
      for (const row& r : rows) {
        printed sink = capture(r.viaSink);
        printed kit = capture(r.viaKit);
        EXPECT_EQ(sink.lines, kit.lines) << r.name << " quiet=" << quiet << " debug=" << debug;
        EXPECT_EQ(sink.bytes, kit.bytes) << r.name << " quiet=" << quiet << " debug=" << debug;
      }
    }
  }
  // The kit does print them.
  printed shown = capture(rows.front().viaSink);
  // Takes the first row's output as proof that something was printed, so that row has to stay the
  // one with a cockpit address. The text also pins that the cockpit link follows the ready line
  // directly.
  EXPECT_NE(shown.bytes.find("✓ Dev loop ready\nLocal cockpit: http://127.0.0.1:7000\n"),
            std::string::npos)
      << shown.bytes;
}

// A wait for the developer opens its page through the kit's opener when the
// command was asked to, and only then.
TEST(TerminalSink, AWaitOpensThePageWhenTheCommandChoseTheBrowser) {
  std::vector<std::string> opened;
  // Replaces the kit's opener with one that records the address and reports success, so no real
  // browser starts during the test.
  ui::SetBrowserOpener([&](const std::string& address) {
    opened.push_back(address);
    return base::Ok();
  });
  // The sink without an argument must behave like kKeepClosed. Each wait uses its own port, 3232
  // to 3234, so the recorded address tells which call opened it.
  TerminalSink().WaitingFor({.page = "http://127.0.0.1:3232"});
  TerminalSink(BrowserChoice::kKeepClosed).WaitingFor({.page = "http://127.0.0.1:3233"});
  TerminalSink(BrowserChoice::kOpen).WaitingFor({.page = "http://127.0.0.1:3234"});
  // The kit refuses what is not http or https, and the sink does not fail.
  TerminalSink(BrowserChoice::kOpen).WaitingFor({.page = "file:///etc/passwd"});
  // A wait that names no page opens nothing, even when the browser was chosen.
  TerminalSink(BrowserChoice::kOpen).WaitingFor({});
  // The opener holds a reference to the local vector, so it is taken out before that vector goes
  // away. Left in place, a later wait in the same process would write to a dead object.
  ui::SetBrowserOpener({});
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:3234"});
}

// Reading keys puts the kit's stream in raw mode (line feeds as CR LF) until
// the keys are no longer read; both browser choices alike.
TEST(TerminalSink, ReadingKeysTurnsTheKitsStreamRaw) {
  // Looks the stream up again on each call, because the sink may swap the kit's writer between two
  // checks and a kept pointer would miss that.
  auto crlf = [] { return dynamic_cast<ui::CrlfWriter*>(ui::StderrW().get()) != nullptr; };
  for (BrowserChoice browser : {BrowserChoice::kKeepClosed, BrowserChoice::kOpen}) {
    progress::Sink& out = TerminalSink(browser);
    // On the second round this also shows that the first sink gave the plain stream back. It is
    // fatal because the checks after it mean nothing if the stream starts out raw.
    ASSERT_FALSE(crlf());
    out.NeedsInput(progress::Input::kKeys);
    EXPECT_TRUE(crlf());
    out.NeedsInput(progress::Input::kNone);
    EXPECT_FALSE(crlf());
  }
}

}  // namespace
}  // namespace tamso::cmd
