#include "mcp/protocol/message_writer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tamso::mcp::protocol {

namespace {

// Writes all of data; a closed reader gives EPIPE with SIGPIPE held back
// and consumed on this thread only.
bool WriteAllNoSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  bool ok = true;
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      if (errno == EPIPE) {
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
      ok = false;
      break;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

bool MessageWriter::WriteLine(std::string text) {
  text.push_back('\n');
  std::lock_guard lock(mu_);
  if (failed_) return false;
  if (!WriteAllNoSigpipe(fd_, text.data(), text.size())) failed_ = true;
  return !failed_;
}

bool MessageWriter::failed() const {
  std::lock_guard lock(mu_);
  return failed_;
}

}  // namespace tamso::mcp::protocol
