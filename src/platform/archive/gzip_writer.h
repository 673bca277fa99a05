// Gzip compression onto a stream: one member, written as the data arrives.
#pragma once

#include <memory>

#include "platform/archive/io.h"

namespace tamso::platform::archive {

class GzipWriter : public Writer {
 public:
  // level: zlib's 0-9, or -1 for its default.
  explicit GzipWriter(Writer& sink, int level = -1);
  ~GzipWriter() override;

  Status Write(std::string_view data) override;
  // Flushes the rest of the stream and the trailer; later writes fail.
  Status Close();

 private:
  Status Pump(bool finish);

  struct State;
  Writer& sink_;
  std::unique_ptr<State> st_;
};

}  // namespace tamso::platform::archive
