// Standard error (descriptor 2) taken over while a full-screen program runs,
// so that warnings and debug lines of any part of the process cannot write
// over the screen. What was written is kept (the last 64 KiB) and handed back
// when the capture ends.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace tamso::platform::term {

class StderrCapture {
 public:
  // Points descriptor 2 at a pipe read by a thread of the capture.
  static base::Result<std::unique_ptr<StderrCapture>> Start();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // A descriptor of the original standard error (for a child that takes the
  // terminal over).
  int OriginalFd() const { return original_fd_; }
  // Puts the original standard error back and returns what was captured;
  // harmless when already stopped (then empty).
  std::string Stop();

  struct State;

 private:
  StderrCapture() = default;
  int original_fd_ = -1;
  std::shared_ptr<State> state_;
};

}  // namespace tamso::platform::term
