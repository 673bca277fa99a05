/*
 * Tallies files closed without write access in one watched folder, pulling the inotify events on
 * demand. No thread runs: Count drains the nonblocking descriptor into the per-name map, and
 * WaitFor uses Count as its condition, so reads between two calls wait in the kernel's queue.
 * Reads from before construction are not seen.
 */
#include "support/file_reads.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tamso::harness {

FileReads::FileReads(const std::string& dir) : dir_(dir) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
  if (::inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_NOWRITE) < 0) {
    // Saved because close may change errno. The destructor does not run when a constructor throws,
    // so the descriptor is closed here.
    const int err = errno;
    ::close(fd_);
    throw std::runtime_error("inotify_add_watch " + dir + ": " + std::strerror(err));
  }
}

FileReads::~FileReads() {
  ::close(fd_);
}

void FileReads::Drain() {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return;  // EAGAIN: nothing pending
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      // An event about the folder itself, such as a listing of it, has len 0 and is skipped.
      if ((ev->mask & IN_CLOSE_NOWRITE) != 0 && ev->len > 0) ++counts_[std::string(ev->name)];
      // len includes the padding after the name, so this lands on the next event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
}

size_t FileReads::Count(const std::string& name) {
  std::lock_guard lock(mu_);
  Drain();
  return counts_[name];
}

::testing::AssertionResult FileReads::WaitFor(const std::string& name, size_t n,
                                              std::chrono::milliseconds deadline) {
  return harness::WaitFor([&] { return Count(name) >= n; },
                          std::to_string(n) + " reads of " + dir_ + "/" + name, deadline);
}

}  // namespace tamso::harness
