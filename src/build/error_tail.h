// Package-private: the last standard-error lines of a command, bounded in
// bytes, for the tool-error matcher. The lines dropped before them are
// counted, and the joined text says how many there were.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tamso::build {

class errorTail {
 public:
  static constexpr size_t kMaxBytes = size_t{1} << 20;

  explicit errorTail(size_t max_bytes = kMaxBytes) : max_bytes_(max_bytes) {}

  // Keeps the line; drops the oldest ones past the bound (never the last).
  void Add(std::string_view line) {
    lines_.emplace_back(line);
    bytes_ += line.size() + 1;
    while (bytes_ > max_bytes_ && lines_.size() > 1) {
      bytes_ -= lines_.front().size() + 1;
      lines_.pop_front();
      ++dropped_;
    }
  }
  size_t Dropped() const { return dropped_; }
  size_t Bytes() const { return bytes_; }
  // The lines kept, joined by line feeds, after a first line that says how
  // many were dropped, when any were.
  std::string Joined() const {
    std::string out;
    if (dropped_ > 0) out = fmt::format("[{} earlier lines of standard error dropped]\n", dropped_);
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines_[i];
    }
    return out;
  }

 private:
  size_t max_bytes_;
  std::deque<std::string> lines_;
  size_t bytes_ = 0;
  size_t dropped_ = 0;
};

}  // namespace tamso::build
