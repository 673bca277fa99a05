// The one writer of a session's output: each message goes out as one line,
// written whole under a lock, so messages from concurrent calls never
// interleave. A closed reader gives an error, never SIGPIPE. Private to the
// protocol layer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

namespace tamso::mcp::protocol {

class MessageWriter {
 public:
  // A pipe to the reader is widened so that a large answer fits in it
  // whole: the writer then hands it over in one write instead of waiting for
  // the reader to drain each pipeful.
  explicit MessageWriter(int fd);

  // Writes text and a line feed. False once the output has failed; every
  // later write is dropped.
  bool WriteLine(std::string_view text);
  // Writes the parts back to back, then a line feed, as one line.
  bool WriteLineParts(std::initializer_list<std::string_view> parts);
  bool failed() const;

  // The bytes handed to the writer and not yet written (answers waiting for
  // the output and the one being written).
  size_t Pending() const;
  // Returns once fewer than `bound` bytes are pending, the output has
  // failed, or stop() says so (asked about every 100 ms).
  void WaitBelow(size_t bound, const std::function<bool()>& stop) const;

 private:
  int fd_;
  mutable std::mutex mu_;
  bool failed_ = false;
  mutable std::mutex pending_mu_;
  mutable std::condition_variable pending_cv_;
  size_t pending_ = 0;
};

}  // namespace tamso::mcp::protocol
