// Package-private: splits a byte stream into lines. A line ends at a line
// feed, a carriage return followed by a line feed (also across two reads) or
// a lone carriage return, so a progress display that redraws one line gives
// one line per redraw. A line holds at most kMaxLine bytes with its
// terminator; longer text is passed on in pieces of kMaxLine - 1 bytes, so
// nothing is lost and the reader never stops reading.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tamso::build {

class lineScanner {
 public:
  static constexpr size_t kMaxLine = 64 * 1024;

  // Passes every line completed by data to emit(std::string_view).
  template <class Emit>
  void Feed(std::string_view data, Emit&& emit) {
    size_t i = 0;
    if (after_cr_ && !data.empty()) {
      if (data[0] == '\n') i = 1;
      after_cr_ = false;
    }
    while (i < data.size()) {
      size_t room = kMaxContent - pending_.size();
      // A terminator may stand right after a line of full length.
      size_t window_end = std::min(data.size(), i + room + 1);
      size_t j = i;
      while (j < window_end && data[j] != '\n' && data[j] != '\r')
        ++j;
      if (j < window_end) {
        Complete(data.substr(i, j - i), emit);
        if (data[j] == '\r') {
          if (j + 1 == data.size()) {
            after_cr_ = true;
          } else if (data[j + 1] == '\n') {
            ++j;
          }
        }
        i = j + 1;
      } else if (data.size() - i > room) {
        Complete(data.substr(i, room), emit);
        i += room;
      } else {
        pending_.append(data.substr(i));
        i = data.size();
      }
    }
  }

  // The text left without a terminator at the end of the stream, if any.
  template <class Emit>
  void Finish(Emit&& emit) {
    if (!pending_.empty()) emit(std::string_view(pending_));
    pending_.clear();
    after_cr_ = false;
  }

 private:
  static constexpr size_t kMaxContent = kMaxLine - 1;

  template <class Emit>
  void Complete(std::string_view tail, Emit& emit) {
    if (pending_.empty()) {
      emit(tail);
      return;
    }
    pending_.append(tail);
    emit(std::string_view(pending_));
    pending_.clear();
  }

  std::string pending_;
  bool after_cr_ = false;  // the last byte seen was a carriage return
};

}  // namespace tamso::build
