// The top-level families whose builders are defined under another name.
#include "cmd/kit/commands.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newBuildCmd() {
  return newProjectBuildCmd();
}

std::unique_ptr<cli::Command> newCacheCmd() {
  return newBuildCacheCmd();
}

}  // namespace tamso::cmd
