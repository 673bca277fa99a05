/*
 * Reads lines on a background thread that starts in the constructor. loop takes lines from the
 * buffer and calls fill when no line feed is left; fill waits on the input and on a pipe through
 * which Stop wakes it. Lines and the one final error leave through separate queues, and the
 * destructor stops and joins the thread before closing the pipe.
 */
#include "interactive/line_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "base/text.h"

namespace tamso::interactive {

namespace {

const base::Error& endOfInput() {
  static const base::Error err("EOF");
  return err;
}

}  // namespace

bool LineReader::IsEndOfInput(const base::Error& err) {
  // The text is the mark, so an error stays recognisable after it has passed through the queue as
  // another object.
  return err.text() == endOfInput().text();
}

LineReader::LineReader(int fd, const base::Context& ctx) : fd_(fd), ctx_(ctx) {
  // Without a pipe both ends are -1, which the uses below test for.
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  task_ = std::thread([this] { loop(); });
}

LineReader::~LineReader() {
  Stop();
  if (task_.joinable()) task_.join();
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void LineReader::Stop() {
  if (wake_[1] >= 0) {
    // Nothing reads this byte back, so the pipe stays readable and a poll that starts only later
    // returns at once too.
    char c = 0;
    (void)!::write(wake_[1], &c, 1);
  }
  lines_.Close();
  errors_.Close();
}

bool LineReader::fill(base::Error* err) {
  if (start_ > 0) {
    memmove(buf_, buf_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  for (;;) {
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = base::Error(strerror(errno));
      return false;
    }
    // Looked at before the input, so a stop wins even when more text is ready.
    if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) {
      *err = base::Canceled();
      return false;
    }
    // Needs free room: with a full buffer it would ask for 0 bytes, and the 0 returned would pass
    // for the end of input. loop empties the buffer before each call, so all 4,096 bytes are free.
    ssize_t got = ::read(fd_, buf_ + end_, kBufferSize - end_);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // A terminal that went away reads as the end of input.
      *err =
          errno == EIO ? endOfInput() : base::Error(std::string("read error: ") + strerror(errno));
      return false;
    }
    if (got == 0) {
      *err = endOfInput();
      return false;
    }
    end_ += static_cast<size_t>(got);
    return true;
  }
}

void LineReader::loop() {
  std::string line;
  while (!ctx_.Done()) {
    // Up to and including the next line feed; a line longer than the buffer
    // is gathered over several fills.
    bool have_line = false;
    while (!have_line) {
      const char* nl = static_cast<const char*>(memchr(buf_ + start_, '\n', end_ - start_));
      if (nl) {
        size_t len = static_cast<size_t>(nl - (buf_ + start_));
        line.append(buf_ + start_, len);
        // The line feed is consumed but not stored, and what follows it stays for the next line.
        start_ += len + 1;
        have_line = true;
        break;
      }
      line.append(buf_ + start_, end_ - start_);
      start_ = end_ = 0;
      base::Error err("");
      if (!fill(&err)) {
        // Text read together with the error is dropped.
        if (!base::Is(err, base::Canceled()) && !ctx_.Done()) (void)errors_.Send(ctx_, err);
        return;
      }
    }
    std::string trimmed(base::text::TrimSpace(line));
    line.clear();
    // A line completed after the context ended is not handed over.
    if (ctx_.Done()) return;
    if (!lines_.Send(ctx_, std::move(trimmed)).ok()) return;
  }
}

}  // namespace tamso::interactive
