// Output streams for a terminal that let no control of the text written to
// them act: the text goes on to another stream with its controls taken out
// (StripControls) or, for a JSON document, escaped (JSONControlEscaper), a
// line at a time and whole at each flush.
#pragma once

#include <iosfwd>
#include <memory>

#include "platform/term/control_text.h"

namespace tamso::platform::term {

// A stream over `target` (which must outlive it). Whole lines pass on as they
// are written; the rest of a line waits for its line feed, a flush or the
// stream's end, so an escape sequence written in pieces is seen whole (a
// flush keeps back a character whose bytes have not all come).
// `keep` names the escape sequences that pass (the styles of text the program
// styled itself).
std::unique_ptr<std::ostream> NewControlFreeStream(std::ostream& target, KeepStyles keep);

// The same for JSON documents: their controls go on as \u escapes.
std::unique_ptr<std::ostream> NewControlEscapingStream(std::ostream& target);

}  // namespace tamso::platform::term
