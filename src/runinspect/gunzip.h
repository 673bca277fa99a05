// Incremental gzip decoding with an output bound, for downloads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::runinspect {

class Gunzip {
 public:
  Gunzip();
  ~Gunzip();
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  // Decodes more input, appending to out. A malformed header fails with a
  // header error (HeaderFailed() tells), anything later with a data error.
  base::Status Feed(std::string_view in, std::string& out, size_t out_limit);
  // The input has ended: fails when the stream is incomplete.
  base::Status Finish();
  bool HeaderFailed() const { return header_failed_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool header_failed_ = false;
};

}  // namespace tamso::runinspect
