#include "platform/signal/signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/signal/registry.h"

namespace tamso::platform::signal {

namespace detail {

namespace {

// The handler writes the signal number to a pipe; one dispatcher thread reads
// it and sends it to the channels registered for it. The pipe is set up just
// before the dispatcher starts (-1 until then).
std::atomic<int> g_write_fd{-1};

extern "C" void onSignal(int sig) {
  const int saved = errno;
  const int fd = g_write_fd.load();
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(fd, &byte, 1);
  } else if (sig == SIGPIPE) {
    // Before any registration there is no dispatcher (a command that never
    // waits on a signal starts no thread): a broken pipe is answered here.
    brokenPipeUndispatched();
  }
  errno = saved;
}

void run(Registry& r) {
  for (;;) {
    unsigned char byte;
    ssize_t n = ::read(r.read_fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::lock_guard lock(r.mu);
    for (auto& [ch, reg] : r.channels) {
      // The ends hear of a broken pipe only when it is their output's.
      if (reg.signals.count(byte) && !(reg.ends && byte == SIGPIPE)) ch->TrySend(byte);
    }
    if (byte == SIGPIPE) brokenPipe(r);
  }
}

}  // namespace

void Registry::start() {
  if (read_fd >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  read_fd = fds[0];
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_write_fd.store(fds[1]);
  dispatcher = std::thread([this] { run(*this); });
  dispatcher.detach();
}

void Registry::sync() {
  std::set<int> wanted = swallowed;
  for (auto& [ch, reg] : channels)
    wanted.insert(reg.signals.begin(), reg.signals.end());
  for (int sig : wanted) {
    if (previous.count(sig)) continue;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    struct sigaction old {};
    ::sigaction(sig, &sa, &old);
    previous[sig] = old;
  }
  for (auto it = previous.begin(); it != previous.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    ::sigaction(it->first, &it->second, nullptr);
    it = previous.erase(it);
  }
}

bool Registry::ignoredBefore(int sig) const {
  if (auto it = previous.find(sig); it != previous.end()) return it->second.sa_handler == SIG_IGN;
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

Registry& registry() {
  static Registry* r = new Registry();  // lives as long as the dispatcher thread
  return *r;
}

}  // namespace detail

void Notify(base::Chan<int>& ch, std::initializer_list<int> signals) {
  detail::Registry& r = detail::registry();
  std::lock_guard lock(r.mu);
  r.start();
  r.channels[&ch].signals.insert(signals.begin(), signals.end());
  r.sync();
}

void Stop(base::Chan<int>& ch) {
  detail::Registry& r = detail::registry();
  std::lock_guard lock(r.mu);
  auto it = r.channels.find(&ch);
  if (it == r.channels.end()) return;
  const bool ends = it->second.ends;
  r.channels.erase(it);
  r.sync();
  if (ends) detail::endsChanged(r);
}

void Swallow(std::initializer_list<int> signals) {
  detail::Registry& r = detail::registry();
  std::lock_guard lock(r.mu);
  r.start();
  r.swallowed.insert(signals.begin(), signals.end());
  r.sync();
}

void EndBy(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // A signal whose default is not to end the process.
  _exit(128 + sig);
}

}  // namespace tamso::platform::signal
