// Lines from a file descriptor through a 4,096-byte buffer, on a task of its
// own, handed over through queues; stopping wakes a blocked read.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::interactive {

class LineReader {
 public:
  static constexpr size_t kBufferSize = 4096;

  // Starts reading at once. Lines go out with their outer white space
  // removed; end of input arrives as an error for which IsEndOfInput holds.
  LineReader(int fd, const base::Context& ctx);
  ~LineReader();  // stops and joins the task
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  base::Chan<std::string>& lines() { return lines_; }
  base::Chan<base::Error>& errors() { return errors_; }
  void Stop();

  static bool IsEndOfInput(const base::Error& err);

 private:
  void loop();
  // Fills the buffer; false at end of input or on an error (in err).
  bool fill(base::Error* err);

  const int fd_;
  base::Context ctx_;
  int wake_[2] = {-1, -1};
  char buf_[kBufferSize];
  size_t start_ = 0, end_ = 0;
  base::Chan<std::string> lines_{1};
  base::Chan<base::Error> errors_{1};
  std::thread task_;
};

}  // namespace tamso::interactive
