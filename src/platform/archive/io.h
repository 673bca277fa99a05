// Byte streams for the archive readers and writers: a reader gives up to n
// bytes (0 at the end), a writer takes a whole buffer or fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::platform::archive {

using base::Result;
using base::Status;

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to n bytes into buf; 0 means the end of the stream.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // Like Read, for a reader whose bytes already lie in memory: up to n of
  // them, lent without a copy and valid until the next call on this reader
  // (empty at the end). Nothing, and nothing consumed, where it cannot.
  virtual Result<std::optional<std::string_view>> Lend(size_t) {
    return std::optional<std::string_view>();
  }
  // Like Read, for a reader of a file as it lies on disk: copies from 1 to
  // n bytes to the descriptor out within the kernel and says how many.
  // Nothing, and nothing consumed, where it cannot and at the end of the
  // stream; Read and Lend then go on from the same place.
  virtual Result<std::optional<size_t>> CopyTo(int /*out*/, size_t /*n*/) {
    return std::optional<size_t>();
  }
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data, or fails.
  virtual Status Write(std::string_view data) = 0;
  // Writes from 1 to n bytes that source copies straight to this writer's
  // descriptor (Reader::CopyTo) and says how many. Nothing, and nothing
  // consumed, where either side cannot; the caller then reads and writes.
  virtual Result<std::optional<size_t>> WriteFrom(Reader& /*source*/, size_t /*n*/) {
    return std::optional<size_t>();
  }
};

// A reader over an open descriptor (not owned). CopyTo copies from its
// offset with copy_file_range; once the kernel refuses (another kind of
// file, another file system, any error), it leaves the bytes to Read, whose
// errors are the ones reported.
class FdReader : public Reader {
 public:
  FdReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Result<size_t> Read(char* buf, size_t n) override;
  Result<std::optional<size_t>> CopyTo(int out, size_t n) override;

 private:
  int fd_;
  std::string path_;
  bool kernel_copy_ = true;
};

// A writer onto an open descriptor (not owned).
class FdWriter : public Writer {
 public:
  FdWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Status Write(std::string_view data) override;
  Result<std::optional<size_t>> WriteFrom(Reader& source, size_t n) override {
    return source.CopyTo(fd_, n);
  }

 private:
  int fd_;
  std::string path_;
};

// A writer that collects everything in memory.
class StringWriter : public Writer {
 public:
  Status Write(std::string_view data) override {
    out_.append(data);
    return {};
  }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// A writer that drops everything.
class DiscardWriter : public Writer {
 public:
  Status Write(std::string_view) override { return {}; }
};

// Reads until the end of the stream or until n bytes were read.
Result<std::string> ReadUpTo(Reader& r, size_t n);

}  // namespace tamso::platform::archive
