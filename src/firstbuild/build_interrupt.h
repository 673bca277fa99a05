// Ctrl-C, or another end of the front end (platform/signal/ends.h), during a
// first build: while a guard lives, it cancels the guard's context (which
// kills the running build's process group and lets the steps remove their
// temporary files) and is remembered, so the command can end with the
// conventional status 130.
#pragma once

#include <atomic>
#include <thread>

#include "base/chan.h"
#include "base/context.h"

namespace tamso::firstbuild {

inline constexpr int kInterruptedExitStatus = 130;

class buildInterrupt {
 public:
  explicit buildInterrupt(const base::Context& parent);
  ~buildInterrupt();
  buildInterrupt(const buildInterrupt&) = delete;
  buildInterrupt& operator=(const buildInterrupt&) = delete;

  // The context to build under.
  const base::Context& context() const { return ctx_; }
  // Whether an end arrived.
  bool interrupted() const { return fired_.load(); }

 private:
  base::Chan<int> signals_{1};
  base::Context ctx_;
  base::CancelFunc cancel_;
  base::Context watch_;
  base::CancelFunc stopWatch_;
  std::atomic<bool> fired_{false};
  std::thread watcher_;
};

}  // namespace tamso::firstbuild
