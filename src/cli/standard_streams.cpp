#include "cli/standard_streams.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>

#include "platform/signal/ends.h"
#include "platform/term/control_free_stream.h"
#include "platform/term/terminal.h"

namespace tamso::cli {

namespace {

// std::cout's buffer: each write goes on to the C library's standard output
// (so that the two keep their order), and the first that fails is kept with
// its errno.
class RecordingStdoutBuf : public std::streambuf {
 public:
  // The failure since the last call, which it forgets.
  std::optional<int> TakeFailure() {
    std::lock_guard lock(mu_);
    return std::exchange(failure_, std::nullopt);
  }
  // The failure since the last TakeFailure, kept.
  std::optional<int> Failure() {
    std::lock_guard lock(mu_);
    return failure_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    errno = 0;
    if (std::fputc(traits_type::to_char_type(c), stdout) == EOF) {
      Record();
      return traits_type::eof();
    }
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    errno = 0;
    const size_t written = std::fwrite(s, 1, static_cast<size_t>(n), stdout);
    if (written < static_cast<size_t>(n)) Record();
    return static_cast<std::streamsize>(written);
  }

  int sync() override {
    errno = 0;
    if (std::fflush(stdout) == 0) return 0;
    Record();
    return -1;
  }

 private:
  void Record() {
    const int err = errno;
    {
      std::lock_guard lock(mu_);
      if (!failure_) failure_ = err;
    }
    // Its reader left: an end of the front end, or of the process.
    if (err == EPIPE) platform::signal::MarkOutputLost(STDOUT_FILENO);
  }

  std::mutex mu_;
  std::optional<int> failure_;
};

struct Streams {
  Streams() { std::cout.rdbuf(&stdout_buf); }

  RecordingStdoutBuf stdout_buf;
  std::unique_ptr<std::ostream> out =
      platform::term::NewControlFreeStream(std::cout, platform::term::KeepStyles::kNone);
  std::unique_ptr<std::ostream> styled_out =
      platform::term::NewControlFreeStream(std::cout, platform::term::KeepStyles::kSgr);
  std::unique_ptr<std::ostream> document_out = platform::term::NewControlEscapingStream(std::cout);
  std::unique_ptr<std::ostream> err =
      platform::term::NewControlFreeStream(std::cerr, platform::term::KeepStyles::kNone);

  std::array<std::ostream*, 4> Kit() const {
    return {out.get(), styled_out.get(), document_out.get(), err.get()};
  }
};

// Made once and kept to the process's end: std::cout writes through it until
// the last flush at exit, from whichever thread writes.
Streams& TheStreams() {
  static Streams* const streams = new Streams();
  return *streams;
}

// The kit's stream over fd where fd is a terminal, raw otherwise. The streams
// are made first either way: from then on std::cout writes through the
// recording buffer.
std::ostream& OnTerminal(int fd, std::unique_ptr<std::ostream> Streams::*kit, std::ostream& raw) {
  Streams& s = TheStreams();
  return platform::term::IsTerminal(fd) ? *(s.*kit) : raw;
}

}  // namespace

std::ostream& StandardOut() {
  return OnTerminal(1, &Streams::out, std::cout);
}

std::ostream& StandardStyledOut() {
  return OnTerminal(1, &Streams::styled_out, std::cout);
}

std::ostream& StandardDocumentOut() {
  return OnTerminal(1, &Streams::document_out, std::cout);
}

std::ostream& StandardErr() {
  return OnTerminal(2, &Streams::err, std::cerr);
}

void ResetStandardOutput() {
  Streams& s = TheStreams();
  for (std::ostream* stream : s.Kit())
    stream->clear();
  std::cout.clear();
  std::clearerr(stdout);
  (void)s.stdout_buf.TakeFailure();
}

base::Status FlushStandardOutput() {
  Streams& s = TheStreams();
  for (std::ostream* stream : s.Kit())
    stream->flush();
  std::cout.flush();
  std::cerr.flush();
  if (std::optional<int> failure = s.stdout_buf.TakeFailure()) return OutputWriteError(*failure);
  if (!std::cout.good()) return OutputWriteError(0);
  return base::Ok();
}

base::Status WrittenStatus(std::ostream& out) {
  if (out.good()) return base::Ok();
  out.clear();
  // The reason the failed write met, not whatever errno holds since.
  if (std::optional<int> failure = TheStreams().stdout_buf.Failure()) {
    return OutputWriteError(*failure);
  }
  return OutputWriteError(0);
}

base::Error OutputWriteError(int err) {
  if (err == 0) return base::Error("failed to write output");
  return base::Error(std::string("failed to write output: ") + std::strerror(err));
}

}  // namespace tamso::cli
