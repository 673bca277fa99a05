/*
 * Swaps descriptor 2 for the write end of a pipe and lets a reader thread collect what arrives in
 * a state both threads share. Stop puts the original descriptor back first, wakes the reader
 * through a second pipe and joins it, and only then closes the descriptors the reader uses.
 */
#include "platform/term/stderr_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace tamso::platform::term {

struct StderrCapture::State {
  std::mutex mu;
  std::string text;
  std::thread reader;
  int read_fd = -1;
  int wake[2] = {-1, -1};  // Stop ends the reader even while a child holds the pipe
};

namespace {

constexpr size_t kKeptBytes = 64 * 1024;

void ReadCaptured(const std::shared_ptr<StderrCapture::State>& state) {
  char buf[4096];
  bool stopping = false;
  for (;;) {
    if (!stopping) {
      pollfd fds[2] = {{state->read_fd, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) stopping = true;  // take what is there, then end
    }
    ssize_t n = read(state->read_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The read end is non-blocking, so after a stop an empty pipe fails with EAGAIN and ends the
    // loop here instead of hanging the join.
    if (n <= 0) return;
    std::lock_guard lock(state->mu);
    state->text.append(buf, static_cast<size_t>(n));
    // Drops the oldest bytes: 65000 held plus 4096 read is 69096, so 3560 go from the front.
    if (state->text.size() > kKeptBytes) state->text.erase(0, state->text.size() - kKeptBytes);
  }
}

}  // namespace

base::Result<std::unique_ptr<StderrCapture>> StderrCapture::Start() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return base::Error(std::string("pipe: ") + std::strerror(errno));
  int original = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (original < 0) {
    int err = errno;
    close(fds[0]);
    close(fds[1]);
    return base::Error(std::string("dup: ") + std::strerror(err));
  }
  if (dup2(fds[1], 2) < 0) {
    int err = errno;
    close(fds[0]);
    close(fds[1]);
    close(original);
    return base::Error(std::string("dup2: ") + std::strerror(err));
  }
  // Descriptor 2 is now this process's write end; dup2 leaves it without close-on-exec, so
  // children inherit it.
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::unique_ptr<StderrCapture> capture(new StderrCapture());
  capture->original_fd_ = original;
  capture->state_ = std::make_shared<State>();
  capture->state_->read_fd = fds[0];
  if (pipe2(capture->state_->wake, O_CLOEXEC) != 0) {
    int err = errno;
    dup2(original, 2);
    close(original);
    close(fds[0]);
    // Makes the destructor's Stop return at once, as there is no thread to join and the
    // descriptors are already closed.
    capture->original_fd_ = -1;
    return base::Error(std::string("pipe: ") + std::strerror(err));
  }
  capture->state_->reader = std::thread(ReadCaptured, capture->state_);
  return capture;
}

std::string StderrCapture::Stop() {
  if (original_fd_ < 0) return {};
  dup2(original_fd_, 2);
  close(original_fd_);
  original_fd_ = -1;
  char stop = 's';
  (void)!write(state_->wake[1], &stop, 1);
  if (state_->reader.joinable()) state_->reader.join();
  close(state_->read_fd);
  close(state_->wake[0]);
  close(state_->wake[1]);
  std::lock_guard lock(state_->mu);
  return std::move(state_->text);
}

StderrCapture::~StderrCapture() {
  Stop();
}

}  // namespace tamso::platform::term
