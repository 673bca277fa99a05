// Reads the client's input one line at a time from a file descriptor, with a
// bound on a line's length, and stops early when a wake descriptor becomes
// readable. Private to the protocol layer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tamso::mcp::protocol {

// Lines may carry images in their arguments; anything longer is refused.
inline constexpr size_t kMaxLineBytes = size_t{64} << 20;

class LineReader {
 public:
  enum class Status {
    kLine,     // `line` holds the next line, without its line feed
    kTooLong,  // a line passed the bound; it is skipped up to its line feed
    kEnd,      // the input ended (the last line without a line feed came first)
    kWoken,    // the wake descriptor became readable
    kError,    // reading failed (`error` holds the errno text)
  };

  explicit LineReader(int fd, size_t max_line = kMaxLineBytes) : fd_(fd), max_line_(max_line) {}

  // wake_fd < 0: no wake descriptor.
  Status Next(std::string& line, int wake_fd);
  const std::string& error() const { return error_; }

 private:
  int fd_;
  size_t max_line_;
  static constexpr size_t kReadChunk = 64 * 1024;
  std::unique_ptr<char[]> chunk_;  // what one read fills, made on first use
  std::string buf_;
  size_t scanned_ = 0;       // bytes of buf_ known to hold no line feed
  bool discarding_ = false;  // inside a line that was too long
  bool ended_ = false;
  std::string error_;
};

}  // namespace tamso::mcp::protocol
