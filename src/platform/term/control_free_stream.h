// An output stream for a terminal that lets no control of the text written
// to it through: the text goes on to another stream StripControls'd, a line
// at a time and whole at each flush.
#pragma once

#include <iosfwd>
#include <memory>

#include "platform/term/control_text.h"

namespace tamso::platform::term {

// A stream over `target` (which must outlive it). Whole lines pass on as they
// are written; the rest of a line waits for its line feed, a flush or the
// stream's end, so an escape sequence written in pieces is seen whole.
// `keep` names the escape sequences that pass (the styles of text the program
// styled itself).
std::unique_ptr<std::ostream> NewControlFreeStream(std::ostream& target, KeepStyles keep);

}  // namespace tamso::platform::term
