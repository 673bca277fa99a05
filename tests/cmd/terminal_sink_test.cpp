// The command line's sink prints each kind of line exactly as the output
// kit's printer of the same name: same observed level and text, same bytes
// on the human-output stream, in normal, quiet and debug mode.
#include "cmd/terminal_sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "progress/sink.h"
#include "support/captured_stderr.h"
#include "support/output_lines.h"
#include "ui/output.h"

namespace tamso::cmd {
namespace {

struct printed {
  std::vector<std::string> lines;
  std::string bytes;
};

printed capture(const std::function<void()>& print) {
  harness::OutputLines lines;
  harness::CapturedStderr err;
  print();
  return {lines.lines(), err.text()};
}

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

TEST(TerminalSink, EveryLineIsTheOutputKitsOwn) {
  progress::Sink& out = TerminalSink();
  struct row {
    std::string name;
    std::function<void()> viaSink;
    std::function<void()> viaKit;
  };
  const std::vector<row> rows = {
      {"blank", [&] { out.Println(); }, [] { ui::Println(); }},
      {"success", [&] { out.PrintSuccess("Dev loop ready"); },
       [] { ui::PrintSuccess("Dev loop ready"); }},
      {"warning", [&] { out.PrintWarning("Rebuild failed: x"); },
       [] { ui::PrintWarning("Rebuild failed: x"); }},
      {"info", [&] { out.PrintInfo("Context: {}", "ios"); }, [] { ui::PrintInfo("Context: ios"); }},
      {"error", [&] { out.PrintError("Failed to cancel {}: {}", "test", "boom"); },
       [] { ui::PrintError("Failed to cancel test: boom"); }},
      {"dim", [&] { out.PrintDim("  [q]/Ctrl+C quit"); },
       [] { ui::PrintDim("  [q]/Ctrl+C quit"); }},
      {"debug", [&] { out.PrintDebug("diff: {} changed", 2); },
       [] { ui::PrintDebug("diff: 2 changed"); }},
      {"link", [&] { out.PrintLink("Hosted viewer", "https://app/view"); },
       [] { ui::PrintLink("Hosted viewer", "https://app/view"); }},
      {"outside text", [&] { out.PrintInfo("File changed: a\x1b[2Jb"); },
       [] { ui::PrintInfo("File changed: a\x1b[2Jb"); }},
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
  // The kit does print them (the comparison is not of two silences).
  printed shown = capture([&] { out.PrintWarning("careful"); });
  EXPECT_EQ(shown.lines, std::vector<std::string>{"warning: careful"});
}

TEST(TerminalSink, OpensTheBrowserThroughTheKitsOpener) {
  std::vector<std::string> opened;
  ui::SetBrowserOpener([&](const std::string& address) {
    opened.push_back(address);
    return base::Ok();
  });
  TerminalSink().OpenBrowser("http://127.0.0.1:3232");
  // The kit refuses what is not http or https, and the sink does not fail.
  TerminalSink().OpenBrowser("file:///etc/passwd");
  ui::SetBrowserOpener({});
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:3232"});
}

}  // namespace
}  // namespace tamso::cmd
