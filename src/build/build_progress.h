// The stage a build is in, so that a failure can be attributed to it.
#pragma once

#include <string>
#include <utility>

namespace tamso::build {

struct buildProgress {
  std::string failureStage;
  void markFailureStage(std::string stage) { failureStage = std::move(stage); }
};
// Sets the stage when there is a record.
inline void markFailureStage(buildProgress* progress, std::string stage) {
  if (progress) progress->markFailureStage(std::move(stage));
}

}  // namespace tamso::build
