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
#include "devloop/loop_output.h"
#include "progress/sink.h"
#include "support/captured_stderr.h"
#include "support/output_lines.h"
#include "ui/output.h"

namespace tamso::mcp {
namespace {

TEST(LogSink, KeepsWarningsAndDebugLinesOnly) {
  using Kind = progress::Outcome::Kind;
  std::vector<std::string> opened;
  ui::SetBrowserOpener([&](const std::string& address) {
    opened.push_back(address);
    return base::Ok();
  });
  ui::SetDebugMode(true);
  harness::OutputLines lines;
  harness::CapturedStderr err;
  progress::Sink& out = LogSink();
  out.Started({.version = "1.2.3"});
  out.Break();
  out.Success("Dev loop ready");
  out.Info("Stopping dev session...");
  out.Detail("  [q]/Ctrl+C quit");
  out.Failure("Failed to cancel test: boom");
  out.Verbatim("warning: slow upload\n");
  out.Link("Hosted viewer", "https://app/view");
  out.StepBegan("Provisioning ios device...");
  out.StepEnded();
  out.WaitingFor({.page = "https://app/view"});
  out.NeedsInput(progress::Input::kKeys);
  out.NeedsInput(progress::Input::kNone);
  out.Ended({.kind = Kind::kDone, .text = "Successfully upgraded to v2"});
  out.Ended({.kind = Kind::kFailed, .text = "Test execution failed: boom"});
  out.Warning("The device session store {} was not valid JSON", "/p/s.json");
  out.Debug("CancelDevice failed for {}: {}", "run-1", "timeout");
  out.Ended({.kind = Kind::kCancelled, .text = "Test cancelled by user"});
  ui::SetDebugMode(false);
  out.Debug("not in debug mode");
  ui::SetBrowserOpener({});

  EXPECT_EQ(lines.lines(), (std::vector<std::string>{
                               "warning: The device session store /p/s.json was not valid JSON",
                               "debug: CancelDevice failed for run-1: timeout",
                               "warning: Test cancelled by user"}));
  EXPECT_NE(err.text().find("The device session store /p/s.json was not valid JSON"),
            std::string::npos);
  EXPECT_EQ(err.text().find("Dev loop ready"), std::string::npos);
  EXPECT_EQ(err.text().find("slow upload"), std::string::npos);
  EXPECT_EQ(err.text().find("\r\n"), std::string::npos) << "no raw mode";
  EXPECT_TRUE(opened.empty());
}

// Of what a dev loop shows, the server keeps its warnings: a deep link to
// open by hand and a forced stop.
TEST(LogSink, KeepsTheWarningsOfADevLoop) {
  harness::OutputLines lines;
  progress::Sink& out = LogSink();
  devloop::printDevReadyFooter(out, "http://127.0.0.1:7000", "https://app/view", "exp+shop://x",
                               true, false, false, "default", 3);
  devloop::printRebuildLoopControls(out, true, true);
  std::atomic<int32_t> requests{0};
  devloop::devLoopStopper stopper;
  stopper.interrupted = &requests;
  stopper.out = &out;
  stopper.RequestStop();
  stopper.RequestStop();
  EXPECT_EQ(lines.lines(),
            (std::vector<std::string>{
                "warning: Deep link was not opened automatically on this worker. Use the Deep "
                "Link above in the device browser/dev client.",
                "warning: Force exiting — device session may not be released immediately"}));
}

}  // namespace
}  // namespace tamso::mcp
