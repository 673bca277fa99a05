// The process's standard output and standard error as commands write to
// them. On a terminal no control of what is written acts there: text goes
// through the control-free stream, a JSON document through the
// control-escaping one; to a pipe or a file the bytes pass as written.
// Everything written to standard output through these and std::cout passes
// one buffer, which keeps the first write that failed and why; a write that
// failed because its reader left marks the output lost
// (platform/signal/ends.h).
#pragma once

#include <iosfwd>

#include "base/error.h"

namespace tamso::cli {

// Text, with outside words among it: on a terminal its controls and escape
// sequences go.
std::ostream& StandardOut();
// Text the program styled itself (its outside words made safe first): on a
// terminal only the styles pass.
std::ostream& StandardStyledOut();
// A JSON document: on a terminal its controls are written as \u escapes.
std::ostream& StandardDocumentOut();
// Notices and progress lines: on a terminal their controls go.
std::ostream& StandardErr();

// Forgets the failed writes of an earlier run, at the start of a run.
void ResetStandardOutput();
// Flushes all of them; "failed to write output: <reason>" when a write to
// standard output failed since ResetStandardOutput.
base::Status FlushStandardOutput();

// Whether the writes to out (one of the streams above, std::cout or a
// command's own stream) went through: OutputWriteError with the reason kept
// at the failed write to standard output. The stream is cleared; the reason
// stays for FlushStandardOutput.
base::Status WrittenStatus(std::ostream& out);

// The error of output that could not be written ("failed to write output: "
// and the reason, or alone for an unknown reason).
base::Error OutputWriteError(int err);

}  // namespace tamso::cli
