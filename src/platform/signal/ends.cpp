#include "platform/signal/ends.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/proc/proc.h"
#include "platform/signal/registry.h"
#include "platform/signal/signal.h"

namespace tamso::platform::signal {

namespace detail {

namespace {

// The signals that end a front end. A hang-up is none when the process
// started with it ignored (nohup): a closed terminal then ends nothing.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

template <class Set>
void insertEndSignals(const Registry& r, Set& into) {
  for (int sig : kEndSignals) {
    if (sig == SIGHUP && r.ignoredBefore(SIGHUP)) continue;
    into.insert(sig);
  }
}

bool anyEnds(const Registry& r) {
  for (const auto& [ch, reg] : r.channels)
    if (reg.ends) return true;
  return false;
}

// Standard output or error lost its reader: a fact of the whole process, as
// its descriptors are.
std::atomic<bool> g_lost{false};
// A front end was told: it stops what it started and ends the process
// itself, so later broken pipes end nothing.
std::atomic<bool> g_told{false};

// With broken pipes taken, a lost output that no front end was told of ends
// the process (mu held).
void endUntold(const Registry& r) {
  if (r.brokenPipesTaken && !g_told.load() && !anyEnds(r)) EndAsBrokenPipe();
}

// The watch of the outputs of the ends registered: one thread polls them
// (for nothing but their errors) and a pipe wakes it when they change.
struct OutputWatch {
  int wake[2] = {-1, -1};
  std::set<int> settled;  // reported hung up or invalid: not polled again until a change
};

OutputWatch& watch() {
  static OutputWatch* w = new OutputWatch();  // lives as long as its thread
  return *w;
}

void watchOutputs(Registry& r) {
  OutputWatch& w = watch();
  for (;;) {
    std::vector<pollfd> fds{{w.wake[0], POLLIN, 0}};
    {
      std::lock_guard lock(r.mu);
      for (const auto& [ch, reg] : r.channels) {
        if (!reg.ends || reg.lostSent) continue;
        for (int fd : reg.outputs) {
          const bool polled =
              std::any_of(fds.begin() + 1, fds.end(), [fd](const pollfd& p) { return p.fd == fd; });
          if (!polled && !w.settled.count(fd)) fds.push_back({fd, 0, 0});
        }
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      char drain[64];
      while (::read(w.wake[0], drain, sizeof drain) > 0) {
      }
    }
    std::lock_guard lock(r.mu);
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      // A pipe whose reader closed reports an error, a socket whose peer
      // closed a hang-up; a terminal's hang-up comes as its own signal.
      if (proc::ReaderGone(fds[i].fd)) outputLost(r, fds[i].fd);
      w.settled.insert(fds[i].fd);
    }
  }
}

bool standardOutputGone() {
  return proc::ReaderGone(STDOUT_FILENO) || proc::ReaderGone(STDERR_FILENO);
}

}  // namespace

bool outputLost(Registry& r, int fd) {
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) g_lost.store(true);
  bool told = false;
  for (auto& [ch, reg] : r.channels) {
    if (!reg.ends || reg.lostSent) continue;
    if (std::find(reg.outputs.begin(), reg.outputs.end(), fd) == reg.outputs.end()) continue;
    reg.lostSent = true;
    ch->TrySend(kOutputLost);
    told = true;
  }
  if (told) g_told.store(true);
  return told;
}

void brokenPipe(Registry& r) {
  for (auto& [ch, reg] : r.channels) {
    if (!reg.ends || reg.lostSent) continue;
    for (int fd : reg.outputs) {
      if (proc::ReaderGone(fd)) {
        outputLost(r, fd);
        break;
      }
    }
  }
  // Another pipe of the process broke: its writer has the error.
  if (!standardOutputGone()) return;
  g_lost.store(true);
  endUntold(r);
}

void brokenPipeUndispatched() {
  if (!standardOutputGone()) return;
  g_lost.store(true);
  if (!g_told.load()) EndAsBrokenPipe();
}

void endsChanged(Registry& r) {
  OutputWatch& w = watch();
  if (w.wake[0] < 0) {
    if (::pipe2(w.wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    std::thread([&r] { watchOutputs(r); }).detach();
  }
  w.settled.clear();
  const char one = 1;
  (void)!::write(w.wake[1], &one, 1);
}

}  // namespace detail

void NotifyEnds(base::Chan<int>& ch) {
  NotifyEnds(ch, {STDOUT_FILENO, STDERR_FILENO});
}

void NotifyEnds(base::Chan<int>& ch, std::initializer_list<int> outputs) {
  detail::Registry& r = detail::registry();
  std::lock_guard lock(r.mu);
  r.start();
  detail::Registration& reg = r.channels[&ch];
  reg.ends = true;
  reg.outputs.assign(outputs.begin(), outputs.end());
  detail::insertEndSignals(r, reg.signals);
  reg.signals.insert(kOutputLost);
  r.sync();
  detail::endsChanged(r);
}

void SwallowEnds() {
  detail::Registry& r = detail::registry();
  std::lock_guard lock(r.mu);
  r.start();
  detail::insertEndSignals(r, r.swallowed);
  r.sync();
}

void TakeBrokenPipes() {
  detail::Registry& r = detail::registry();
  std::lock_guard lock(r.mu);
  // No dispatcher yet: the handler answers a broken pipe itself until a
  // registration starts one.
  r.brokenPipesTaken = true;
  r.swallowed.insert(SIGPIPE);
  r.sync();
}

void MarkOutputLost(int fd) {
  detail::Registry& r = detail::registry();
  std::lock_guard lock(r.mu);
  detail::outputLost(r, fd);
  detail::endUntold(r);
}

bool OutputLost() {
  return detail::g_lost.load();
}

void EndAsBrokenPipe() {
  EndBy(SIGPIPE);
}

std::string EndName(int end) {
  switch (end) {
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    case SIGHUP:
      return "hangup";
    case SIGPIPE:
      return "broken pipe";
    default:
      return "signal " + std::to_string(end);
  }
}

EndTally::Meaning EndTally::Take(int end) {
  const bool by_signal = end != kOutputLost;
  if (!ended_) {
    ended_ = true;
    bySignal_ = by_signal;
    return Meaning::kFirst;
  }
  if (end != SIGINT) return Meaning::kSame;
  if (!bySignal_) {
    bySignal_ = true;
    return Meaning::kSame;
  }
  return Meaning::kInsisted;
}

}  // namespace tamso::platform::signal
