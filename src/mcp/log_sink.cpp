#include "mcp/log_sink.h"

#include "progress/sink.h"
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
};

}  // namespace

progress::Sink& LogSink() {
  static logSink sink;
  return sink;
}

}  // namespace tamso::mcp
