// The terminal a process exit that skips its clean-ups must still put back:
// the one left in raw mode by the reader that owns it. One owner at a time,
// reachable from any thread (a forced stop ends the process from wherever
// the stop request arrives).
#pragma once

#include <memory>

namespace tamso::platform::term {

class RawModeOwner {
 public:
  virtual ~RawModeOwner() = default;
  // Leaves raw mode; harmless when already done.
  virtual void RestoreTerminal() = 0;
};

// Makes owner the one a forced exit restores, replacing any before it. It is
// held weakly: an owner that is gone is not restored.
void SetRawModeOwner(std::weak_ptr<RawModeOwner> owner);
// Restores the owner's terminal when there is a live one.
void RestoreRawModeOwner();

}  // namespace tamso::platform::term
