// A sink for callers that show an engine's warnings only, each as a line of
// their own (a log, standard error).
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "progress/sink.h"

namespace tamso::progress {

// Hands the text of each warning to `warn` and drops the rest.
class WarningSink final : public Sink {
 public:
  explicit WarningSink(std::function<void(std::string_view)> warn) : warn_(std::move(warn)) {}
  void Noted(const Note& note) override;

 private:
  std::function<void(std::string_view)> warn_;
};

}  // namespace tamso::progress
