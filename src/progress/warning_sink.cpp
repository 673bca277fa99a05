/*
 * Forwards a warning's text; its label and depth are dropped.
 */
#include "progress/warning_sink.h"

namespace tamso::progress {

void WarningSink::Noted(const Note& note) {
  if (note.tone == Tone::kWarning) warn_(note.text);
}

}  // namespace tamso::progress
