// The server's printer of what the engines it runs report: warnings (a
// cancelled end among them), and debug lines in debug mode, reach the output
// kit (standard error); progress and status lines, steps, the banner, keys and
// the browser are not the server's to show.
#include "mcp/log_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "devloop/loop_controls.h"
#include "progress/dev_loop.h"
#include "progress/run.h"
#include "support/captured_stderr.h"
#include "support/output_lines.h"
#include "ui/output.h"

namespace tamso::mcp {
namespace {

// Calls the sink's methods one after another and compares the whole list of lines that came out,
// so anything shown by mistake fails the test as surely as a missing line.
TEST(LogSink, KeepsWarningsAndDebugLinesOnly) {
  using Kind = progress::Outcome::Kind;
  std::vector<std::string> opened;
  // The replacement opener records the address and reports success, so no browser starts and the
  // test can prove that none was asked for.
  ui::SetBrowserOpener([&](const std::string& address) {
    opened.push_back(address);
    return base::Ok();
  });
  // Debug mode is a global switch. It is on for the calls below and turned off before the last
  // one, which must then print nothing.
  ui::SetDebugMode(true);
  harness::OutputLines lines;
  harness::CapturedStderr err;
  progress::Sink& out = LogSink();
  out.Started({.version = "1.2.3"});
  out.Running({.title = "Test", .id = "t-1", .retries = 2});
  out.Linked({.url = "https://app/tests/report?taskId=t"});
  out.Interrupted({.noun = "test"});
  out.Success("Dev loop ready");
  out.Info("Stopping dev session...");
  out.Detail("  [q]/Ctrl+C quit");
  // A failure line is dropped as well: the sink goes by the method called, not by how serious the
  // text sounds.
  out.Failure("Failed to cancel test: boom");
  // The text looks like a warning but arrives through Verbatim, so it must not be kept.
  out.Verbatim("warning: slow upload\n");
  out.Link("Hosted viewer", "https://app/view");
  out.StepBegan("Provisioning ios device...");
  out.StepEnded();
  out.Ready({.loop = progress::Loop::kNative, .viewer = "https://app/view"});
  // Asking for keys would put a terminal in raw mode. The check for carriage returns at the end
  // shows that this did not happen.
  out.NeedsInput(progress::Input::kKeys);
  out.NeedsInput(progress::Input::kNone);
  out.Ended({.kind = Kind::kDone, .text = "Successfully upgraded to v2"});
  // Of the three ways to end, done and failed print nothing here. Only the cancelled end further
  // down becomes a warning.
  out.Ended({.kind = Kind::kFailed, .text = "Test execution failed: boom"});
  out.Warning("The device session store {} was not valid JSON", "/p/s.json");
  out.Debug("CancelDevice failed for {}: {}", "run-1", "timeout");
  out.Ended({.kind = Kind::kCancelled, .text = "Test cancelled by user"});
  ui::SetDebugMode(false);
  out.Debug("not in debug mode");
  // The opener holds a reference to the local list, so it has to be removed before the test
  // returns.
  ui::SetBrowserOpener({});

  EXPECT_EQ(lines.lines(), (std::vector<std::string>{
                               "warning: The device session store /p/s.json was not valid JSON",
                               "debug: CancelDevice failed for run-1: timeout",
                               "warning: Test cancelled by user"}));
  // The lines are checked a second time on standard error itself, to show that the kept ones
  // really get there and the dropped ones do not.
  EXPECT_NE(err.text().find("The device session store /p/s.json was not valid JSON"),
            std::string::npos);
  EXPECT_EQ(err.text().find("Dev loop ready"), std::string::npos);
  EXPECT_EQ(err.text().find("slow upload"), std::string::npos);
  EXPECT_EQ(err.text().find("\r\n"), std::string::npos) << "no raw mode";
  EXPECT_TRUE(opened.empty());
}

// Of what a dev loop shows, the server keeps its warnings: a deep link to
// open by hand, a failed rebuild, a forced stop and the session's end.
TEST(LogSink, KeepsTheWarningsOfADevLoop) {
  using progress::Loop;
  using Outcome = progress::LoopRebuild::Outcome;
  using Reason = progress::LoopStop::Reason;
  harness::OutputLines lines;
  progress::Sink& out = LogSink();
  // Started is given a pointer to this, so it is a named local that outlives the call.
  const progress::LoopStart start{.loop = Loop::kNative, .framework = "ios"};
  out.Started({.version = "1.2.3", .loop = &start});
  // A manual link is the reason for the warning. The next call has a link too, but it was opened,
  // so nothing is printed for it.
  out.Ready({.loop = Loop::kHotReload,
             .cockpit = "http://127.0.0.1:7000",
             .viewer = "https://app/view",
             .deepLink = "exp+shop://x",
             .link = progress::DeepLink::kManual,
             .context = "default",
             .sessionIndex = 3});
  out.Ready(
      {.loop = Loop::kHotReload, .deepLink = "exp+shop://y", .link = progress::DeepLink::kOpened});
  out.Listening({.loop = Loop::kNative, .keys = true});
  out.Rebuilding("ios");
  // Four rebuild results give two warnings: the rebuilt and unchanged ones are silent, while a
  // failed build and a failed install each have their own wording with the error after it.
  out.Rebuilt({.loop = Loop::kNative, .outcome = Outcome::kRebuilt});
  out.Rebuilt({.loop = Loop::kNative, .outcome = Outcome::kUnchanged});
  out.Rebuilt({.loop = Loop::kNative, .outcome = Outcome::kBuildFailed, .error = "compile error"});
  out.Rebuilt({.loop = Loop::kRemote, .outcome = Outcome::kInstallFailed, .error = "storage full"});
  std::atomic<int32_t> requests{0};
  devloop::devLoopStopper stopper;
  // The stopper works on a counter that the caller owns and reports through the same sink, so its
  // warning is filtered like the others.
  stopper.interrupted = &requests;
  stopper.out = &out;
  // The first request asks for an orderly stop and leaves no line here. The second one forces the
  // exit and gives the warning.
  stopper.RequestStop();
  stopper.RequestStop();
  out.Stopping({.reason = Reason::kSessionEnded, .detail = "expired"});
  // This end is cancelled but has no text, so no line follows the one about the session. The full
  // name is needed because Outcome stands for the rebuild result in this test.
  out.Ended({.kind = progress::Outcome::Kind::kCancelled});
  EXPECT_EQ(lines.lines(),
            (std::vector<std::string>{
                "warning: Deep link was not opened automatically on this worker. Use the Deep "
                "Link above in the device browser/dev client.",
                "warning: Rebuild failed: compile error", "warning: Install failed: storage full",
                "warning: Force exiting — device session may not be released immediately",
                "warning: Device session ended (expired)."}));
}

}  // namespace
}  // namespace tamso::mcp
