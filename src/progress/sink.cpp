#include "progress/sink.h"

namespace tamso::progress {

Sink& Discard() {
  // Stateless: every method is the dropping default.
  static Sink discard;
  return discard;
}

void WarningSink::Noted(const Note& note) {
  if (note.tone == Tone::kWarning) warn_(note.text);
}

}  // namespace tamso::progress
