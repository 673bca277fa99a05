// Hooks for tests of the output kit: the terminal flags taken at start.
#pragma once

#include "ui/internal.h"

namespace tamso::ui::testing {

// Replaces the terminal flags until the returned object is destroyed.
class ScopedTerminalFlags {
 public:
  explicit ScopedTerminalFlags(internal::TerminalFlags flags);
  ~ScopedTerminalFlags();
  ScopedTerminalFlags(const ScopedTerminalFlags&) = delete;
  ScopedTerminalFlags& operator=(const ScopedTerminalFlags&) = delete;

 private:
  internal::TerminalFlags saved_;
};

}  // namespace tamso::ui::testing
