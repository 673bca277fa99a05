// The command line's printer shows each event as the output kit does: a
// note as the kit's printer of its tone, a start as the banner, a step as the
// spinner, an end as its line; same observed level and text, same bytes on
// the human-output stream, in normal, quiet and debug mode.
#include "cmd/kit/terminal_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devloop/loop_controls.h"
#include "progress/dev_loop.h"
#include "progress/run.h"
#include "support/captured_stderr.h"
#include "support/output_lines.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/spinner.h"
#include "ui/testing.h"

namespace tamso::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What one run of a callable showed, in two views: the observed lines, each with its level (a
// warning reads "warning: careful"), and the exact text written to the stream. Comparing both
// catches a right text sent at the wrong level as well as a wrong mark or line break.
struct printed {
  std::vector<std::string> lines;
  std::string bytes;
};

// Both recorders are in place before the callable runs, and the result is built while they are
// still alive. The returned strings belong to the result, so two captures can be held side by side
// and compared after their recorders are gone.
printed capture(const std::function<void()>& print) {
  harness::OutputLines lines;
  harness::CapturedStderr err;
  print();
  return {lines.lines(), err.text()};
}

// Sets the kit's quiet and debug modes for one scope. The destructor turns both off and does not
// bring back earlier values, so a guard nested in another would leave the outer one's modes
// cleared.
struct modeGuard {
  modeGuard(bool quiet, bool debug) {
    ui::SetQuietMode(quiet);
    ui::SetDebugMode(debug);
  }
  ~modeGuard() {
    ui::SetQuietMode(false);
    ui::SetDebugMode(false);
  }
};

TEST(TerminalSink, EveryEventIsShownAsTheOutputKitShowsIt) {
  // Off a terminal a spinner is its line, once.
  ui::testing::ScopedTerminalFlags pipes({false, false, false});
  // The callables below capture this reference, so the table must not outlive this scope.
  progress::Sink& out = TerminalSink();
  using Kind = progress::Outcome::Kind;
  // The two sides are stored as callables and not run on the spot, because each has to run again
  // under every pair of modes. The name only labels a failed comparison.
  struct row {
    std::string name;
    std::function<void()> viaSink;
    std::function<void()> viaKit;
  };
  // Each row pairs one event with the kit calls that should give the same output. The kit side
  // spells out formatted text in full ("diff: {} changed" with 2 becomes "diff: 2 changed"), so
  // the sink's formatting is checked along with its choice of printer.
  const std::vector<row> rows = {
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
      {"a run started", [&] { out.Running({.title = "Workflow", .id = "w-1"}); },
       [] {
         // This row leaves the retries unset and expects no line for them; the next row sets 3 and
         // expects "Retries: 3" after the ID. The title also serves as the ID's label: "Workflow"
         // gives "Workflow ID: w-1".
         ui::PrintInfo("Running Workflow");
         ui::Println();
         ui::PrintInfo("Workflow ID: w-1");
       }},
      {"a run started with retries",
       [&] { out.Running({.title = "Test", .id = "t-1", .retries = 3}); },
       [] {
         ui::PrintInfo("Running Test");
         ui::Println();
         ui::PrintInfo("Test ID: t-1");
         ui::PrintInfo("Retries: 3");
       }},
      {"a report linked", [&] { out.Linked({.url = "https://app/tests/report?taskId=t"}); },
       [] {
         // The blank line after the link belongs to the event. The plain link row above has none,
         // so the two events are not interchangeable.
         ui::PrintLink("Report", "https://app/tests/report?taskId=t");
         ui::Println();
       }},
      {"a run interrupted", [&] { out.Interrupted({.noun = "test"}); },
       [] {
         // The blank line comes before the warning, in the forced form too. The noun goes into the
         // text as given: "test" gives "Cancelling test...", and "upload" with the forced flag
         // gives "Force exiting upload...".
         ui::Println();
         ui::PrintWarning("Cancelling test... (^C again to force-exit)");
       }},
      {"a run interrupted again", [&] { out.Interrupted({.noun = "upload", .forced = true}); },
       [] {
         ui::Println();
         ui::PrintWarning("Force exiting upload...");
       }},
      {"steps",
       [&] {
         // A step begun twice with the same text, ended twice, then begun again. The kit side
         // makes the same sequence of calls, so whatever the kit does with a repeated start or a
         // second stop, the sink has to match it, and a later step must still show.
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
         // A blank line goes ahead of the text when a run is done or cancelled, but not when it
         // failed: the failed row below expects the error line alone.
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
         // With no text, an end prints nothing at all, not even the blank line that a done or
         // cancelled end otherwise puts first. The kit side is therefore empty.
         for (Kind kind : {Kind::kDone, Kind::kCancelled, Kind::kFailed})
           out.Ended({.kind = kind});
       },
       [] {}},
      // Keys are read, and a ready loop's page opened, in their own tests below.
  };
  // Two flags give four mode pairs, and the whole table runs under each. Output that a mode hides
  // must be hidden on both sides, and output that it adds must be added on both.
  for (bool quiet : {false, true}) {
    for (bool debug : {false, true}) {
      // The guard lives for one pair of modes only, so both modes are off again before the next
      // pair is set and before the direct checks that follow the loops.
      modeGuard mode(quiet, debug);
      for (const row& r : rows) {
        printed sink = capture(r.viaSink);
        printed kit = capture(r.viaKit);
        // A failed expectation does not stop the test, so the remaining rows and modes still run.
        // The message names the row and modes, since all rows share these two lines.
        EXPECT_EQ(sink.lines, kit.lines) << r.name << " quiet=" << quiet << " debug=" << debug;
        EXPECT_EQ(sink.bytes, kit.bytes) << r.name << " quiet=" << quiet << " debug=" << debug;
      }
    }
  }
  // The kit does print them (the comparison is not of two silences).
  printed shown = capture([&] { out.Warning("careful"); });
  // Here the expected line is written out as a literal instead of being taken from the kit, so
  // this check fails if nothing is recorded.
  EXPECT_EQ(shown.lines, std::vector<std::string>{"warning: careful"});
  printed step = capture([&] {
    out.StepBegan("Launching app...");
    out.StepEnded();
  });
  // Equality over the whole text also shows that ending the step adds nothing after its line.
  EXPECT_EQ(step.bytes, "Launching app...\n");
}

// The layouts of the dev loops, as the output kit shows them: its links, the
// commands for a new terminal (session 3), the key hints.
void kitLinks(std::string_view cockpit, std::string_view viewer) {
  // No cockpit means no link line for it, while the viewer's link is printed either way. One
  // hot-reload row gives the sink a cockpit of a single space and gives this helper an empty one,
  // so a blank address must count as none.
  if (!cockpit.empty()) ui::PrintLink("Local cockpit", cockpit);
  ui::PrintLink("Hosted viewer", viewer);
}

void kitNewTerminalHints() {
  // The "-s 3" in the device commands is fixed text, so a row compared with this helper has to
  // report session index 3. The blank lines between the groups are part of the comparison too.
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
  // The address line arrives whole, label included, because the label depends on the kind of link:
  // "Deep Link: " for an app link, "Tunnel URL: " for a tunnel. The key hints are passed in for
  // the same reason, as they change with whether rebuilds are offered.
  ui::Println();
  ui::PrintSuccess("Dev loop ready");
  kitLinks(cockpit, "https://app/view");
  ui::PrintInfo(deepLinkLine);
  // Only a link that the user must open by hand adds this warning. It stands right after the
  // address it refers to and before the key hints.
  if (manual) {
    ui::PrintWarning(
        "Deep link was not opened automatically on this worker. Use the Deep Link above in the "
        "device browser/dev client.");
  }
  ui::Println();
  ui::PrintDim(keys);
  ui::Println();
  // Matches the context name "default" that the hot-reload rows report. The native and remote
  // helpers print no context line, although their rows report a context as well.
  ui::PrintInfo("Context: default");
  ui::PrintDim(
      "  Starting another loop here? Run tamso dev again; Tamso will pick a safe context name.");
  ui::Println();
  kitNewTerminalHints();
}

// What the native and remote loops show between their first lines and the
// commands for a new terminal.
void kitNativeReady(std::string_view cockpit, std::string_view app) {
  ui::Println();
  ui::PrintSuccess("Dev loop ready");
  kitLinks(cockpit, "https://app/view");
  ui::PrintInfo("Installed build: 1.0 (7)");
  // The app line is left out when no app is known, while the installed build is always shown. The
  // value is printed as given, so "Package com.example.app" becomes "Installed app: Package
  // com.example.app".
  if (!app.empty()) ui::PrintInfo(std::string("Installed app: ") + std::string(app));
  ui::Println();
  kitNewTerminalHints();
  // The native and remote layouts close with a blank line and no key hints. Those loops get their
  // hints from the separate Listening event, whereas the hot-reload layout carries its hints
  // inside the ready text.
  ui::Println();
}

// There is no installed build or app to name here, since the build is still running; the command
// for watching it takes their place.
void kitRemoteReady(std::string_view cockpit) {
  ui::Println();
  ui::PrintSuccess("Device ready — remote build in progress");
  kitLinks(cockpit, "https://app/view");
  ui::PrintDim("Watch the build: tamso dev logs --build --follow");
  ui::Println();
  kitNewTerminalHints();
  ui::Println();
}

// What the dev loops report is shown as the kit shows their layouts, in
// normal, quiet and debug mode.
TEST(TerminalSink, TheDevLoopsLayoutsAreTheKitsLines) {
  ui::testing::ScopedTerminalFlags pipes({false, false, false});
  progress::Sink& out = TerminalSink();
  using progress::DeepLink;
  using progress::Loop;
  using Outcome = progress::LoopRebuild::Outcome;
  using Reason = progress::LoopStop::Reason;
  using namespace std::chrono_literals;
  // Fixes the viewer, context and session index at the values that kitHotReloadReady and its
  // helpers spell out, so a row varies only the cockpit, the link and whether rebuilds are
  // offered. Its text arguments are literals, so they stay valid however long the report is used.
  auto hotReloadReady = [](std::string_view cockpit, std::string_view deepLink, DeepLink link,
                           bool rebuilds) {
    return progress::LoopReady{.loop = Loop::kHotReload,
                               .cockpit = cockpit,
                               .viewer = "https://app/view",
                               .deepLink = deepLink,
                               .link = link,
                               .context = "default",
                               .sessionIndex = 3,
                               .rebuilds = rebuilds};
  };
  struct row {
    std::string name;
    std::function<void()> viaSink;
    std::function<void()> viaKit;
  };
  // The rows follow a loop's life: start, ready, key hints, rebuilds, stop, watching, uploads and
  // end. The check after the loops picks a row by its position, so a row added near the top shifts
  // it.
  const std::vector<row> rows = {
      {"a native loop's start",
       [&] {
         // The event holds a pointer to this local, which lives until Started has returned.
         // Without a loop, as in the other table's "started" row, the banner is printed alone.
         const progress::LoopStart start{
             .loop = Loop::kNative, .framework = "flutter", .profile = "dev", .platform = "ios"};
         out.Started({.version = "1.2.3", .loop = &start});
       },
       [] {
         ui::PrintBanner("1.2.3");
         ui::Println();
         // The parentheses hold the framework, then the profile and platform joined by a slash:
         // "flutter", "dev" and "ios" give "(flutter / dev/ios)".
         ui::PrintInfo("Dev loop (flutter / dev/ios)");
         ui::PrintDim("Press [r] to rebuild + reinstall once the device is ready");
         ui::Println();
       }},
      {"a remote loop's start",
       [&] {
         const progress::LoopStart start{
             .loop = Loop::kRemote, .framework = "ios", .profile = "dev", .platform = "ios"};
         out.Started({.version = "1.2.3", .loop = &start});
       },
       [] {
         ui::PrintBanner("1.2.3");
         ui::Println();
         // The remote loop differs in its heading and in the line below it, which says where
         // builds run instead of naming the rebuild key.
         ui::PrintInfo("Remote dev loop (ios / dev/ios)");
         ui::PrintDim(
             "Builds run on a Tamso build runner; this session keeps the device session alive.");
         ui::Println();
       }},
      {"hot reload ready: cockpit, deep link opened, rebuilds",
       [&] {
         out.Ready(
             hotReloadReady("http://127.0.0.1:7000", "exp+shop://x", DeepLink::kOpened, true));
       },
       [] {
         // The link was opened already, so its address is shown without the warning. The next row
         // changes only the link kind, to manual, and expects the same text plus that warning.
         kitHotReloadReady("http://127.0.0.1:7000", "Deep Link: exp+shop://x", false,
                           "  [r] rebuild native + reinstall    [q]/Ctrl+C quit");
       }},
      {"hot reload ready: a deep link to open by hand",
       [&] {
         out.Ready(
             hotReloadReady("http://127.0.0.1:7000", "exp+shop://x", DeepLink::kManual, true));
       },
       [] {
         kitHotReloadReady("http://127.0.0.1:7000", "Deep Link: exp+shop://x", true,
                           "  [r] rebuild native + reinstall    [q]/Ctrl+C quit");
       }},
      {"hot reload ready: bare React Native's tunnel, no cockpit, no rebuilds",
       [&] { out.Ready(hotReloadReady(" ", "https://tunnel", DeepLink::kTunnel, false)); },
       [] { kitHotReloadReady("", "Tunnel URL: https://tunnel", false, "  [q]/Ctrl+C quit"); }},
      {"native ready: cockpit and app",
       [&] {
         out.Ready({.loop = Loop::kNative,
                    .cockpit = "http://127.0.0.1:7000",
                    .viewer = "https://app/view",
                    .installedBuild = "1.0 (7)",
                    .installedApp = "Package com.example.app",
                    .context = "default",
                    .sessionIndex = 3});
       },
       [] { kitNativeReady("http://127.0.0.1:7000", "Package com.example.app"); }},
      {"native ready: no cockpit, no app",
       [&] {
         // The cockpit and the app are left unset, so both of their lines must be missing while
         // the viewer and the installed build remain.
         out.Ready({.loop = Loop::kNative,
                    .viewer = "https://app/view",
                    .installedBuild = "1.0 (7)",
                    .context = "default",
                    .sessionIndex = 3});
       },
       [] { kitNativeReady("", ""); }},
      {"remote ready",
       [&] {
         out.Ready({.loop = Loop::kRemote,
                    .cockpit = "http://127.0.0.1:7000",
                    .viewer = "https://app/view",
                    .context = "default",
                    .sessionIndex = 3});
       },
       [] { kitRemoteReady("http://127.0.0.1:7000"); }},
      {"remote ready: no cockpit",
       [&] {
         out.Ready({.loop = Loop::kRemote,
                    .viewer = "https://app/view",
                    .context = "default",
                    .sessionIndex = 3});
       },
       [] { kitRemoteReady(""); }},
      {"keys", [&] { out.Listening({.loop = Loop::kNative, .keys = true}); },
       [] {
         // The hint line is followed by a blank line here. After a rebuild the order is reversed:
         // the blank line comes first and the hint ends the output.
         ui::PrintDim("  [r] rebuild + reinstall    [q]/Ctrl+C quit");
         ui::Println();
       }},
      {"commands without keys", [&] { out.Listening({.loop = Loop::kRemote, .keys = false}); },
       [] {
         // When no keys are read, the same two actions are offered as a command and Ctrl+C, as the
         // [r] and [q] hints would mean nothing.
         ui::PrintDim("  Trigger rebuild: tamso dev rebuild");
         ui::PrintDim("  Stop session:    Ctrl+C");
         ui::Println();
       }},
      {"a rebuild began", [&] { out.Rebuilding("android"); },
       [] {
         ui::Println();
         ui::PrintInfo("Rebuilding android...");
       }},
      {"rebuilt with the app's data",
       [&] {
         // Sets every optional part of a rebuild report at once, to fix their order: summary,
         // preserved data, background upload, blank line, key hints.
         out.Rebuilt({.loop = Loop::kNative,
                      .elapsed = 3200ms,
                      .build = 2s,
                      .deviceUpdate = 1s,
                      .dataPreserved = true,
                      .backgroundUpload = true,
                      .platform = "ios",
                      .keys = true});
       },
       [] {
         // An elapsed 3200ms shows as whole seconds, "3s". Because the app's data was preserved,
         // the verb is "Rebuilt" alone; the rows without preserved data say "Rebuilt +
         // reinstalled".
         ui::PrintSuccess("Rebuilt (3s) - build: 2s, device update: 1s");
         ui::PrintDim("  App data preserved");
         ui::PrintDim("  ↻ Background: build uploaded to cloud");
         ui::Println();
         ui::PrintDim("  [r] rebuild + reinstall    [q]/Ctrl+C quit");
       }},
      {"reinstalled on Android, without keys",
       [&] {
         out.Rebuilt({.loop = Loop::kNative,
                      .elapsed = 3200ms,
                      .build = 2s,
                      .platform = "android",
                      .keys = false});
       },
       [] {
         // With no device update time set, that part of the summary is dropped and not shown as
         // zero. Android gets no note about cleared app data.
         ui::PrintSuccess("Rebuilt + reinstalled (3s) - build: 2s");
         ui::Println();
         ui::PrintDim("  Trigger rebuild: tamso dev rebuild");
         ui::PrintDim("  Stop session:    Ctrl+C");
       }},
      {"reinstalled on iOS by a hot-reload loop",
       [&] {
         // On iOS without preserved data, the hot-reload loop adds a note that reinstalling clears
         // app data. Its key hint is also shorter, "[r] rebuild", where the native loop says "[r]
         // rebuild + reinstall".
         out.Rebuilt({.loop = Loop::kHotReload,
                      .elapsed = 3200ms,
                      .build = 2s,
                      .platform = "ios",
                      .keys = true});
       },
       [] {
         ui::PrintSuccess("Rebuilt + reinstalled (3s) - build: 2s");
         ui::PrintDim("  Note: iOS reinstalls clear app data");
         ui::Println();
         ui::PrintDim("  [r] rebuild    [q]/Ctrl+C quit");
       }},
      {"a hot-reload loop's rebuild without keys",
       [&] {
         // Without keys the hot-reload loop ends at its message, with no commands after it. The
         // native and remote loops print their two fallback commands in the same case.
         out.Rebuilt({.loop = Loop::kHotReload, .outcome = Outcome::kUnchanged, .keys = false});
         out.Rebuilt({.loop = Loop::kHotReload,
                      .outcome = Outcome::kPushFailed,
                      .error = "offline",
                      .keys = false});
       },
       [] {
         ui::PrintInfo("No changes detected — skipping push");
         ui::PrintWarning("Push failed: offline");
       }},
      {"a failed rebuild and its retry",
       [&] {
         // Both loops show the same failure and the same retry hint, though their hints after a
         // successful rebuild differ. No blank line separates the warning from the hint, unlike
         // after a success.
         out.Rebuilt({.loop = Loop::kNative,
                      .outcome = Outcome::kBuildFailed,
                      .error = "compile error",
                      .keys = true});
         out.Rebuilt({.loop = Loop::kHotReload,
                      .outcome = Outcome::kBuildFailed,
                      .error = "compile error",
                      .keys = true});
       },
       [] {
         ui::PrintWarning("Rebuild failed: compile error");
         ui::PrintDim("  [r] retry rebuild    [q]/Ctrl+C quit");
         ui::PrintWarning("Rebuild failed: compile error");
         ui::PrintDim("  [r] retry rebuild    [q]/Ctrl+C quit");
       }},
      {"a remote loop's rebuilds",
       [&] {
         // The remote summary starts with "Remote rebuilt + reinstalled" and carries no note about
         // cleared data, even though the platform is iOS and no data is reported as preserved.
         out.Rebuilt({.loop = Loop::kRemote,
                      .elapsed = 3s,
                      .build = 2s,
                      .deviceUpdate = 1s,
                      .platform = "ios",
                      .keys = true});
         // A failed install without keys offers the usual commands, since there is no key to retry
         // with. Like the other failures, it puts no blank line before them.
         out.Rebuilt({.loop = Loop::kRemote,
                      .outcome = Outcome::kInstallFailed,
                      .error = "storage full",
                      .platform = "ios",
                      .keys = false});
       },
       [] {
         ui::PrintSuccess("Remote rebuilt + reinstalled (3s) - build: 2s, device update: 1s");
         ui::Println();
         ui::PrintDim("  [r] rebuild + reinstall    [q]/Ctrl+C quit");
         ui::PrintWarning("Install failed: storage full");
         ui::PrintDim("  Trigger rebuild: tamso dev rebuild");
         ui::PrintDim("  Stop session:    Ctrl+C");
       }},
      {"a stop, then a forced one",
       [&] {
         // The counter and the stopper are made anew on each run. The row runs once for each pair
         // of modes, and its expected text needs the first request to be a first one each time.
         std::atomic<int32_t> requests{0};
         devloop::devLoopStopper stopper;
         // The stopper is given plain pointers to the counter and the sink, so both have to
         // outlive the two requests; the counter is declared first for that reason among others.
         stopper.interrupted = &requests;
         stopper.out = &out;
         stopper.RequestStop();
         stopper.RequestStop();
       },
       [] {
         // Each request prints a blank line and then its message: the first at info level, the
         // second as a warning that the device may not be released at once.
         ui::Println();
         ui::PrintInfo("Stopping dev session...");
         ui::Println();
         ui::PrintWarning("Force exiting — device session may not be released immediately");
       }},
      {"an unread manifest and the files watched",
       [&] {
         // The error text is appended to a fixed prefix, and the file extension is inserted as
         // given, leading dot included.
         out.ManifestUnread("parse manifest: unexpected end");
         out.Watching(".dart");
       },
       [] {
         ui::PrintDim("  Could not load cached manifest: parse manifest: unexpected end");
         ui::PrintDim("  Watching .dart files — saves auto-trigger rebuild");
       }},
      {"each end of a background upload",
       [&] {
         using Upload = progress::LoopUpload::Outcome;
         // The order of this list has to match the order of the expected lines below. The failed
         // outcome is reported on its own because it alone carries an error text.
         for (Upload o :
              {Upload::kNoOutputPath, Upload::kNoArtifact, Upload::kNoApp, Upload::kUploaded}) {
           out.BackgroundUploaded({.outcome = o});
         }
         out.BackgroundUploaded({.outcome = Upload::kFailed, .error = "refused"});
       },
       [] {
         ui::PrintDim("  ✗ Background upload skipped: output_path is not configured");
         ui::PrintDim("  ✗ Background upload skipped: artifact not found");
         ui::PrintDim("  ✗ Background upload skipped: no app_id configured");
         ui::PrintDim("  ✓ Background: build uploaded to cloud");
         ui::PrintDim("  ✗ Background upload failed: refused");
       }},
      {"the session's end",
       [&] {
         out.Stopping({.reason = Reason::kSessionEnded, .detail = "expired"});
         out.Stopping({.reason = Reason::kSessionEndedDuringRebuild, .detail = "expired"});
       },
       [] {
         // The two reasons differ in more than wording. The plain end closes with a full stop and
         // a blank line; the end during a rebuild has neither.
         ui::PrintWarning("Device session ended (expired).");
         ui::Println();
         ui::PrintWarning("Device session ended during rebuild (expired)");
       }},
      {"a loop's end",
       [&] {
         // A loop's end without text is silent for all three kinds, as the closing words of a loop
         // come from its stop events.
         for (auto kind : {progress::Outcome::Kind::kDone, progress::Outcome::Kind::kCancelled,
                           progress::Outcome::Kind::kFailed})
           out.Ended({.kind = kind});
       },
       [] {}},
  };
  // As in the first table, each row runs under all four mode pairs, with the guard turning both
  // modes off after each pair.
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
  printed shown = capture(rows[2].viaSink);
  // The row taken is the third, counting from 0: the hot-reload loop with a cockpit and an opened
  // link. Only the start of its layout is matched, as literal text, which proves that the sink
  // wrote something while both modes were off.
  EXPECT_NE(shown.bytes.find("✓ Dev loop ready\nLocal cockpit: http://127.0.0.1:7000\n"),
            std::string::npos)
      << shown.bytes;
}

// The commands for a new terminal name the loop's session.
TEST(TerminalSink, AReadyLoopShowsTheCommandsForANewTerminal) {
  ui::testing::ScopedTerminalFlags pipes({false, false, false});
  harness::CapturedStderr err;
  // The context is set to "ios-main" yet does not appear in the expected text, because a remote
  // loop shows no context line. The cockpit is unset, so the viewer's link comes first.
  TerminalSink().Ready({.loop = progress::Loop::kRemote,
                        .viewer = "https://app/view",
                        .context = "ios-main",
                        .sessionIndex = 3});
  // The whole text is written out by hand, so a change in the kit's own printers shows here, where
  // a comparison with the kit would miss it. Session index 3 must appear as "-s 3" in the four
  // device commands. The final empty line is the layout's closing blank line.
  EXPECT_EQ(err.text(),
            "\n"
            "✓ Device ready — remote build in progress\n"
            "Hosted viewer: https://app/view\n"
            "Watch the build: tamso dev logs --build --follow\n"
            "\n"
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
            "    tamso test run <name>\n"
            "\n");
}

// The hot-reload loop's ready text and each address and hint it names.
TEST(TerminalSink, AHotReloadLoopsReadyText) {
  ui::testing::ScopedTerminalFlags pipes({false, false, false});
  {
    // Each case has its own recorder in its own block, so the second case's checks for absent text
    // cannot see what the first one printed.
    harness::CapturedStderr err;
    // The session index and the rebuild flag are left at their defaults. The checks below expect
    // session 0 and the [r] hint, so they also pin those defaults.
    TerminalSink().Ready({.loop = progress::Loop::kHotReload,
                          .cockpit = "http://127.0.0.1:7000",
                          .viewer = "https://app/view",
                          .deepLink = "exp+shop://x",
                          .link = progress::DeepLink::kManual,
                          .context = "default"});
    const std::string& t = err.text();
    // A reverse search limited to position 0 can match only at the start, so this requires the
    // text to begin with the blank line and the success line.
    EXPECT_EQ(t.rfind("\n✓ Dev loop ready\n", 0), 0u) << t;
    EXPECT_THAT(t, HasSubstr("Local cockpit"));
    EXPECT_THAT(t, HasSubstr("Hosted viewer"));
    EXPECT_THAT(t, HasSubstr("Deep Link: exp+shop://x\n"));
    EXPECT_THAT(t, HasSubstr("⚠ Deep link was not opened automatically on this worker. Use the "
                             "Deep Link above in the device browser/dev client.\n"));
    // One long match covers the key hints, the context and the heading for new terminals, so it
    // fixes their order and the blank lines between them, which separate matches would not.
    EXPECT_THAT(t, HasSubstr("\n\n  [r] rebuild native + reinstall    [q]/Ctrl+C quit\n\nContext: "
                             "default\n  Starting another loop here? Run tamso dev again; Tamso "
                             "will pick a safe context name.\n\nIn a new terminal:\n"));
    // The space after the 0 makes the match cover the whole index and not just its first digit.
    EXPECT_THAT(t, HasSubstr("tamso device screenshot -s 0 "));
  }
  {
    harness::CapturedStderr err;
    // The opposite case: no cockpit, a tunnel in place of a deep link, a session index of its own
    // and no rebuilds.
    TerminalSink().Ready({.loop = progress::Loop::kHotReload,
                          .viewer = "https://app/view",
                          .deepLink = "https://tunnel",
                          .link = progress::DeepLink::kTunnel,
                          .context = "rn",
                          .sessionIndex = 2,
                          .rebuilds = false});
    const std::string& t = err.text();
    EXPECT_THAT(t, Not(HasSubstr("Local cockpit")));
    EXPECT_THAT(t, HasSubstr("Tunnel URL: https://tunnel\n"));
    EXPECT_THAT(t, Not(HasSubstr("Deep link was not opened")));
    // The line break and indent right before [q] show that quitting is the first hint on its line.
    // The next check then rules out a rebuild key anywhere in the text.
    EXPECT_THAT(t, HasSubstr("\n  [q]/Ctrl+C quit\n"));
    EXPECT_THAT(t, Not(HasSubstr("[r]")));
  }
}

// A ready loop opens its page (the cockpit, else the viewer) through the
// kit's opener when the command was asked to, and only then.
TEST(TerminalSink, AReadyLoopOpensItsPageWhenTheCommandChoseTheBrowser) {
  ui::testing::ScopedTerminalFlags pipes({false, false, false});
  harness::CapturedStderr err;
  std::vector<std::string> opened;
  // Replaces the kit's opener with one that records the address and reports success, so no browser
  // starts. It refers to the local list, which is why the opener has to be reset before this test
  // returns.
  ui::SetBrowserOpener([&](const std::string& address) {
    opened.push_back(address);
    return base::Ok();
  });
  auto ready = [](std::string_view cockpit, std::string_view viewer) {
    return progress::LoopReady{
        .loop = progress::Loop::kNative, .cockpit = cockpit, .viewer = viewer};
  };
  // Each call uses a different address where it matters, so the final list tells which calls
  // opened something. This one passes no browser choice and must open nothing.
  TerminalSink().Ready(ready("http://127.0.0.1:3232", "https://app/view"));
  TerminalSink(BrowserChoice::kKeepClosed).Ready(ready("http://127.0.0.1:3233", "https://app/v"));
  TerminalSink(BrowserChoice::kOpen).Ready(ready("http://127.0.0.1:3234", "https://app/view"));
  // A cockpit of a single space counts as missing, so the viewer's page is opened in its place.
  TerminalSink(BrowserChoice::kOpen).Ready(ready(" ", "https://app/view/2"));
  // The kit refuses what is not http or https, and the sink does not fail.
  TerminalSink(BrowserChoice::kOpen).Ready(ready("file:///etc/passwd", "https://app/view"));
  // A report with neither a cockpit nor a viewer gives nothing to open, even when opening was
  // chosen.
  TerminalSink(BrowserChoice::kOpen).Ready({});
  // Removes the recording opener while the list it refers to still exists; later tests would
  // otherwise call into a list that is gone.
  ui::SetBrowserOpener({});
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:3234", "https://app/view/2"}));
}

// Reading keys puts the kit's stream in raw mode (line feeds as CR LF) until
// the keys are no longer read; both browser choices alike.
TEST(TerminalSink, ReadingKeysTurnsTheKitsStreamRaw) {
  // Looks at the type of the writer in use instead of at written bytes. It fetches the stream anew
  // on every call, because the input events change which writer is installed.
  auto crlf = [] { return dynamic_cast<ui::CrlfWriter*>(ui::StderrW().get()) != nullptr; };
  for (BrowserChoice browser : {BrowserChoice::kKeepClosed, BrowserChoice::kOpen}) {
    progress::Sink& out = TerminalSink(browser);
    // Stops the test if the stream is raw already, since the checks below would then prove
    // nothing. In the second round it also confirms that the first round left the stream as it
    // was.
    ASSERT_FALSE(crlf());
    out.NeedsInput(progress::Input::kKeys);
    EXPECT_TRUE(crlf());
    // Besides being the step under test, this puts the shared stream back, so neither the next
    // round nor a later test starts in raw mode.
    out.NeedsInput(progress::Input::kNone);
    EXPECT_FALSE(crlf());
  }
}

}  // namespace
}  // namespace tamso::cmd
