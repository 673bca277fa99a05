/*
 * Prints engine progress events on the terminal, passing plain steps, notes and endings to the ui
 * functions, and dev loop, run and first build events to their layout printers. Callers get a sink
 * from TerminalSink, which hands out one of two long-lived instances, and engines then call the
 * event methods on it. The instances differ in a single constant: whether a ready loop also opens
 * its page. Spinner and raw mode state is held by ui, not here, so a step that began must also be
 * reported as ended for its spinner to stop.
 */
#include "cmd/kit/terminal_sink.h"

#include "cmd/kit/dev_loop_layout.h"
#include "cmd/kit/first_build_layout.h"
#include "cmd/kit/run_layout.h"
#include "progress/dev_loop.h"
#include "progress/first_build.h"
#include "progress/run.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/spinner.h"

namespace tamso::cmd {

namespace {

class terminalSink final : public progress::Sink {
 public:
  explicit terminalSink(BrowserChoice browser) : browser_(browser) {}

  void Started(const progress::Start& start) override {
    ui::PrintBanner(start.version);
    // A start without a loop prints the banner alone.
    if (start.loop) printLoopHeading(*start.loop);
  }
  void StepBegan(std::string_view step) override { ui::StartSpinner(step); }
  void StepEnded() override { ui::StopSpinner(); }
  void NeedsInput(progress::Input input) override {
    // The same event enters and leaves raw mode: kKeys turns it on, every other kind of input
    // turns it off.
    ui::SetRawMode(input == progress::Input::kKeys);
  }
  void Noted(const progress::Note& note_in) override {
    // Declared outside the if so that the indented text is still alive when the switch prints it.
    // The note itself is const, so a copy carries the new text: at depth 2 it gains four leading
    // spaces, at depth 0 it stays as it came.
    std::string indented;
    progress::Note note = note_in;
    if (note.depth > 0) {
      indented = std::string(static_cast<size_t>(note.depth) * 2, ' ') + std::string(note.text);
      note.text = indented;
    }
    switch (note.tone) {
      case progress::Tone::kSuccess:
        return ui::PrintSuccess(note.text);
      case progress::Tone::kWarning:
        return ui::PrintWarning(note.text);
      case progress::Tone::kInfo:
        return ui::PrintInfo(note.text);
      case progress::Tone::kDetail:
        return ui::PrintDim(note.text);
      case progress::Tone::kFailure:
        return ui::PrintError(note.text);
      case progress::Tone::kDebug:
        return ui::PrintDebug(note.text);
      case progress::Tone::kLink:
        // Indentation has gone into the text alone; the label is passed on unchanged.
        return ui::PrintLink(note.label, note.text);
      case progress::Tone::kVerbatim:
        return ui::PrintPlainError(note.text);
    }
  }
  // The developer follows a ready loop on its page, which opens when the
  // command was asked to.
  void Ready(const progress::LoopReady& ready) override {
    printLoopReady(ready);
    // Comes after the page details are printed, and its result is dropped, so a failure to open
    // the browser leaves them on screen and is not reported from here.
    if (browser_ == BrowserChoice::kOpen) (void)ui::OpenBrowser(loopPage(ready));
  }
  void Listening(const progress::LoopControls& controls) override { printLoopControls(controls); }
  void Rebuilding(std::string_view platform) override { printRebuilding(platform); }
  void Rebuilt(const progress::LoopRebuild& rebuild) override { printRebuilt(rebuild); }
  void Stopping(const progress::LoopStop& stop) override { printLoopStop(stop); }
  void ManifestUnread(std::string_view error) override { printManifestUnread(error); }
  void Watching(std::string_view files) override { printWatching(files); }
  void BackgroundUploaded(const progress::LoopUpload& upload) override {
    printBackgroundUpload(upload);
  }
  void Running(const progress::RunStarted& run) override { printRunStarted(run); }
  void Linked(const progress::ReportLinked& report) override { printReportLinked(report); }
  void Interrupted(const progress::RunInterrupted& interrupt) override {
    printRunInterrupted(interrupt);
  }
  void Building(const progress::FirstBuildBegan& build) override { printFirstBuildBegan(build); }
  void Built(const progress::FirstBuildEnded& build) override { printFirstBuildEnded(build); }
  void BuildHelp(const progress::BuildFailureHelp& help) override { printBuildFailureHelp(help); }
  void Uploading(const progress::FirstUpload& upload) override { printFirstUpload(upload); }
  void Planned(const progress::FirstBuildPlan& plan) override { printFirstBuildPlan(plan); }
  // A cancelled or finished end stands apart from the lines before it.
  void Ended(const progress::Outcome& outcome) override {
    // An outcome without text ends silently, without even the blank line.
    if (outcome.text.empty()) return;
    switch (outcome.kind) {
      case progress::Outcome::Kind::kDone:
        ui::Println();
        return ui::PrintSuccess(outcome.text);
      case progress::Outcome::Kind::kCancelled:
        ui::Println();
        return ui::PrintWarning(outcome.text);
      case progress::Outcome::Kind::kFailed:
        return ui::PrintError(outcome.text);
    }
  }

 private:
  const BrowserChoice browser_;
};

}  // namespace

progress::Sink& TerminalSink(BrowserChoice browser) {
  // Both instances are built on the first call, whichever one it asks for, and later calls return
  // the same two.
  static terminalSink closed(BrowserChoice::kKeepClosed);
  static terminalSink open(BrowserChoice::kOpen);
  return browser == BrowserChoice::kOpen ? open : closed;
}

}  // namespace tamso::cmd
