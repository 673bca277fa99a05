/*
 * Keeps one process-wide argument list without a lock; the getter returns a reference to it, so a
 * later set changes what earlier callers see.
 */
#include "platform/proc/program_args.h"

#include <utility>

namespace tamso::platform::proc {

namespace {

std::vector<std::string>& programArgsStore() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

const std::vector<std::string>& ProgramArgs() {
  return programArgsStore();
}

void SetProgramArgs(std::vector<std::string> args) {
  programArgsStore() = std::move(args);
}

}  // namespace tamso::platform::proc
