#include "mcp/protocol/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamso::mcp::protocol {

LineReader::Status LineReader::Next(std::string& line, int wake_fd) {
  for (;;) {
    size_t nl = buf_.find('\n', scanned_);
    if (nl != std::string::npos) {
      if (discarding_) {
        discarding_ = false;
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        continue;
      }
      if (nl > max_line_) {
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        return Status::kTooLong;
      }
      line.assign(buf_, 0, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      buf_.erase(0, nl + 1);
      scanned_ = 0;
      return Status::kLine;
    }
    scanned_ = buf_.size();
    if (discarding_) {
      buf_.clear();
      scanned_ = 0;
    } else if (buf_.size() > max_line_) {
      buf_.clear();
      scanned_ = 0;
      discarding_ = true;
      return Status::kTooLong;
    }
    if (ended_) {
      if (buf_.empty() || discarding_) return Status::kEnd;
      line.swap(buf_);
      buf_.clear();
      scanned_ = 0;
      return Status::kLine;
    }

    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int n = ::poll(fds, wake_fd >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return Status::kError;
    }
    if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return Status::kWoken;
    if (fds[0].revents == 0) continue;

    // Read into a chunk of its own and keep only what came: growing buf_ by
    // a whole chunk first would clear all of it on every read.
    if (!chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(kReadChunk);
    ssize_t got = ::read(fd_, chunk_.get(), kReadChunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error_ = std::strerror(errno);
      return Status::kError;
    }
    buf_.append(chunk_.get(), static_cast<size_t>(got));
    if (got == 0) ended_ = true;
  }
}

}  // namespace tamso::mcp::protocol
