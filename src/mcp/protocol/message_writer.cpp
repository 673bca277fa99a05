#include "mcp/protocol/message_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

namespace tamso::mcp::protocol {

namespace {

#ifdef F_SETPIPE_SZ
// The most a user may ask for without privileges (fs.pipe-max-size's
// default); a refusal leaves the pipe as it was.
constexpr int kPipeBytes = 1 << 20;
#endif

// Writes all of the pieces in order, without copying them together; a
// closed reader gives EPIPE with SIGPIPE held back and consumed on this
// thread only.
bool WriteAllNoSigpipe(int fd, std::vector<iovec> pieces) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  bool ok = true;
  size_t first = 0;
  while (first < pieces.size()) {
    if (pieces[first].iov_len == 0) {
      ++first;
      continue;
    }
    size_t count = std::min<size_t>(pieces.size() - first, IOV_MAX);
    ssize_t n = ::writev(fd, pieces.data() + first, static_cast<int>(count));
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
    for (auto done = static_cast<size_t>(n); done > 0;) {
      iovec& piece = pieces[first];
      size_t step = std::min(done, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + step;
      piece.iov_len -= step;
      done -= step;
      if (piece.iov_len == 0) ++first;
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

MessageWriter::MessageWriter(int fd) : fd_(fd) {
  // Widening the pipe is Linux's; elsewhere the pipe keeps its size.
#ifdef F_SETPIPE_SZ
  int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now > 0 && now < kPipeBytes) (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#endif
}

bool MessageWriter::WriteLine(std::string_view text) {
  return WriteLineParts({text});
}

bool MessageWriter::WriteLineParts(std::initializer_list<std::string_view> parts) {
  static constexpr char kLineFeed = '\n';
  std::vector<iovec> pieces;
  pieces.reserve(parts.size() + 1);
  for (std::string_view part : parts)
    pieces.push_back(iovec{const_cast<char*>(part.data()), part.size()});
  pieces.push_back(iovec{const_cast<char*>(&kLineFeed), 1});
  size_t bytes = 0;
  for (const iovec& piece : pieces)
    bytes += piece.iov_len;
  {
    std::lock_guard pending(pending_mu_);
    pending_ += bytes;
  }
  bool ok = false;
  {
    std::lock_guard lock(mu_);
    if (!failed_ && !WriteAllNoSigpipe(fd_, std::move(pieces))) failed_ = true;
    ok = !failed_;
  }
  {
    std::lock_guard pending(pending_mu_);
    pending_ -= bytes;
  }
  pending_cv_.notify_all();
  return ok;
}

size_t MessageWriter::Pending() const {
  std::lock_guard pending(pending_mu_);
  return pending_;
}

void MessageWriter::WaitBelow(size_t bound, const std::function<bool()>& stop) const {
  std::unique_lock pending(pending_mu_);
  while (pending_ >= bound) {
    if (stop && stop()) return;
    pending.unlock();
    if (failed()) return;
    pending.lock();
    pending_cv_.wait_for(pending, std::chrono::milliseconds(100));
  }
}

bool MessageWriter::failed() const {
  std::lock_guard lock(mu_);
  return failed_;
}

}  // namespace tamso::mcp::protocol
