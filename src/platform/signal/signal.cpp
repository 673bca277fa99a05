#include "platform/signal/signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tamso::platform::signal {

namespace {

// The handler writes the signal number to a pipe; one dispatcher thread reads
// it and sends it to the channels registered for it.
std::atomic<int> g_write_fd{-1};

extern "C" void onSignal(int sig) {
  const int saved = errno;
  int fd = g_write_fd.load();
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

struct Registry {
  std::mutex mu;
  std::map<base::Chan<int>*, std::set<int>> channels;
  std::set<int> swallowed;
  std::map<int, struct sigaction> previous;  // signals with our handler installed
  int read_fd = -1;
  std::thread dispatcher;

  void start() {
    if (read_fd >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_fd = fds[0];
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    g_write_fd.store(fds[1]);
    dispatcher = std::thread([this] { run(); });
    dispatcher.detach();
  }

  void run() {
    for (;;) {
      unsigned char byte;
      ssize_t n = ::read(read_fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard lock(mu);
      for (auto& [ch, sigs] : channels) {
        if (sigs.count(byte)) ch->TrySend(byte);
      }
    }
  }

  // Installs or removes the handler of each signal as registrations change.
  void sync() {
    std::set<int> wanted = swallowed;
    for (auto& [ch, sigs] : channels)
      wanted.insert(sigs.begin(), sigs.end());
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
};

Registry& registry() {
  static Registry* r = new Registry();  // lives as long as the dispatcher thread
  return *r;
}

}  // namespace

void Notify(base::Chan<int>& ch, std::initializer_list<int> signals) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.start();
  r.channels[&ch].insert(signals.begin(), signals.end());
  r.sync();
}

void Stop(base::Chan<int>& ch) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.channels.erase(&ch);
  r.sync();
}

void Swallow(std::initializer_list<int> signals) {
  Registry& r = registry();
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
