// The process's one table of signal registrations, shared by Notify and the
// ends of a front end. Private to platform/signal.
#pragma once

#include <signal.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/chan.h"

namespace tamso::platform::signal::detail {

struct Registration {
  std::set<int> signals;
  // For the ends of a front end: the descriptors whose lost reader is an
  // end, and whether that end was sent.
  bool ends = false;
  std::vector<int> outputs;
  bool lostSent = false;
};

struct Registry {
  std::mutex mu;
  std::map<base::Chan<int>*, Registration> channels;
  std::set<int> swallowed;
  std::map<int, struct sigaction> previous;  // signals with our handler installed
  bool brokenPipesTaken = false;
  int read_fd = -1;
  std::thread dispatcher;

  // Starts the dispatcher thread once (mu held).
  void start();
  // Installs or removes the handler of each signal as registrations change
  // (mu held).
  void sync();
  // The disposition the signal had before this process caught it (mu held).
  bool ignoredBefore(int sig) const;
};

Registry& registry();

// The handler's answer to a broken pipe while no dispatcher runs
// (async-signal-safe; only TakeBrokenPipes catches SIGPIPE before a
// dispatcher starts): a lost standard output or error ends the process as a
// broken pipe does; another pipe's writer has the error.
void brokenPipeUndispatched();

// The dispatcher's answer to a broken pipe (mu held): the lost output is an
// end of every front end watching it, or, with none, the end of the process.
void brokenPipe(Registry& r);
// Tells the ends watching fd that its reader is gone (mu held); whether any
// was watching it.
bool outputLost(Registry& r, int fd);
// The ends registrations changed (mu held): the watch of their outputs
// starts or looks again.
void endsChanged(Registry& r);

}  // namespace tamso::platform::signal::detail
