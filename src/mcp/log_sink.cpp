#include "mcp/log_sink.h"

#include "devloop/loop_output.h"
#include "progress/dev_loop.h"
#include "ui/output.h"

namespace tamso::mcp {

namespace {

class logSink final : public progress::Sink {
 public:
  void Noted(const progress::Note& note) override {
    if (note.tone == progress::Tone::kWarning) ui::PrintWarning(note.text);
    if (note.tone == progress::Tone::kDebug) ui::PrintDebug(note.text);
  }
  // A cancelled end is a warning on the command line, and one here.
  void Ended(const progress::Outcome& outcome) override {
    if (outcome.kind == progress::Outcome::Kind::kCancelled && !outcome.text.empty()) {
      ui::PrintWarning(outcome.text);
    }
  }
  // Of a dev loop, what the command line shows as warnings: a deep link to
  // open by hand, a failed rebuild, a stop that was forced or that the
  // session's end made.
  void Ready(const progress::LoopReady& ready) override {
    if (ready.link == progress::DeepLink::kManual) ui::PrintWarning(devloop::kManualDeepLinkLine);
  }
  void Rebuilt(const progress::LoopRebuild& rebuild) override {
    using Outcome = progress::LoopRebuild::Outcome;
    if (rebuild.outcome == Outcome::kRebuilt || rebuild.outcome == Outcome::kUnchanged) return;
    ui::PrintWarning(devloop::rebuildOutcomeLine(rebuild));
  }
  void Stopping(const progress::LoopStop& stop) override {
    if (stop.reason != progress::LoopStop::Reason::kRequested) {
      ui::PrintWarning(devloop::stopLine(stop));
    }
  }
};

}  // namespace

progress::Sink& LogSink() {
  static logSink sink;
  return sink;
}

}  // namespace tamso::mcp
