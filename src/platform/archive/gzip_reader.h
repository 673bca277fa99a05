// Gzip decompression of a stream; concatenated members read as one stream.
#pragma once

#include <memory>

#include "platform/archive/io.h"

namespace tamso::platform::archive {

class GzipReader : public Reader {
 public:
  // Reads and checks the first member's header; an empty or short source
  // fails ("EOF", "unexpected EOF"), other bytes fail as an invalid header.
  static Result<std::unique_ptr<GzipReader>> Open(Reader& source);
  ~GzipReader() override;

  Result<size_t> Read(char* buf, size_t n) override;

 private:
  explicit GzipReader(Reader& source);
  Status Fill();
  Result<bool> StartMember(bool first);

  struct State;
  Reader& source_;
  std::unique_ptr<State> st_;
};

}  // namespace tamso::platform::archive
