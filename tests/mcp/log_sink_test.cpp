// The server's sink for the engines it runs: warnings, and debug lines in
// debug mode, reach the output kit (standard error); progress and status
// lines, spinners and the browser are not the server's to show.
#include "mcp/log_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress/sink.h"
#include "support/captured_stderr.h"
#include "support/output_lines.h"
#include "ui/output.h"

namespace tamso::mcp {
namespace {

TEST(LogSink, KeepsWarningsAndDebugLinesOnly) {
  std::vector<std::string> opened;
  ui::SetBrowserOpener([&](const std::string& address) {
    opened.push_back(address);
    return base::Ok();
  });
  ui::SetDebugMode(true);
  harness::OutputLines lines;
  harness::CapturedStderr err;
  progress::Sink& out = LogSink();
  out.Println();
  out.PrintSuccess("Dev loop ready");
  out.PrintInfo("Stopping dev session...");
  out.PrintDim("  [q]/Ctrl+C quit");
  out.PrintLink("Hosted viewer", "https://app/view");
  out.StartSpinner("Provisioning ios device...");
  out.StopSpinner();
  out.OpenBrowser("https://app/view");
  out.PrintWarning("The device session store {} was not valid JSON", "/p/s.json");
  out.PrintDebug("CancelDevice failed for {}: {}", "run-1", "timeout");
  ui::SetDebugMode(false);
  out.PrintDebug("not in debug mode");
  ui::SetBrowserOpener({});

  EXPECT_EQ(lines.lines(), (std::vector<std::string>{
                               "warning: The device session store /p/s.json was not valid JSON",
                               "debug: CancelDevice failed for run-1: timeout"}));
  EXPECT_NE(err.text().find("The device session store /p/s.json was not valid JSON"),
            std::string::npos);
  EXPECT_EQ(err.text().find("Dev loop ready"), std::string::npos);
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace tamso::mcp
