// The command line's printer shows each event as the output kit does: a
// note as the kit's printer of its tone, a start as the banner, a step as the
// spinner, an end as its line; same observed level and text, same bytes on
// the human-output stream, in normal, quiet and debug mode.
#include "cmd/kit/terminal_sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "progress/sink.h"
#include "support/captured_stderr.h"
#include "support/output_lines.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/spinner.h"
#include "ui/testing.h"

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

TEST(TerminalSink, EveryEventIsShownAsTheOutputKitShowsIt) {
  // Off a terminal a spinner is its line, once.
  ui::testing::ScopedTerminalFlags pipes({false, false, false});
  progress::Sink& out = TerminalSink();
  using Kind = progress::Outcome::Kind;
  struct row {
    std::string name;
    std::function<void()> viaSink;
    std::function<void()> viaKit;
  };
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
         for (Kind kind : {Kind::kDone, Kind::kCancelled, Kind::kFailed})
           out.Ended({.kind = kind});
       },
       [] {}},
      // Waits open no browser and read no keys here (their own tests below).
      {"waiting", [&] { out.WaitingFor({.page = "http://127.0.0.1:3232"}); }, [] {}},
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
  printed shown = capture([&] { out.Warning("careful"); });
  EXPECT_EQ(shown.lines, std::vector<std::string>{"warning: careful"});
  printed step = capture([&] {
    out.StepBegan("Launching app...");
    out.StepEnded();
  });
  EXPECT_EQ(step.bytes, "Launching app...\n");
}

// A wait for the developer opens its page through the kit's opener when the
// command was asked to, and only then.
TEST(TerminalSink, AWaitOpensThePageWhenTheCommandChoseTheBrowser) {
  std::vector<std::string> opened;
  ui::SetBrowserOpener([&](const std::string& address) {
    opened.push_back(address);
    return base::Ok();
  });
  TerminalSink().WaitingFor({.page = "http://127.0.0.1:3232"});
  TerminalSink(BrowserChoice::kKeepClosed).WaitingFor({.page = "http://127.0.0.1:3233"});
  TerminalSink(BrowserChoice::kOpen).WaitingFor({.page = "http://127.0.0.1:3234"});
  // The kit refuses what is not http or https, and the sink does not fail.
  TerminalSink(BrowserChoice::kOpen).WaitingFor({.page = "file:///etc/passwd"});
  TerminalSink(BrowserChoice::kOpen).WaitingFor({});
  ui::SetBrowserOpener({});
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:3234"});
}

// Reading keys puts the kit's stream in raw mode (line feeds as CR LF) until
// the keys are no longer read; both browser choices alike.
TEST(TerminalSink, ReadingKeysTurnsTheKitsStreamRaw) {
  auto crlf = [] { return dynamic_cast<ui::CrlfWriter*>(ui::StderrW().get()) != nullptr; };
  for (BrowserChoice browser : {BrowserChoice::kKeepClosed, BrowserChoice::kOpen}) {
    progress::Sink& out = TerminalSink(browser);
    ASSERT_FALSE(crlf());
    out.NeedsInput(progress::Input::kKeys);
    EXPECT_TRUE(crlf());
    out.NeedsInput(progress::Input::kNone);
    EXPECT_FALSE(crlf());
  }
}

}  // namespace
}  // namespace tamso::cmd
