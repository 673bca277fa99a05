// The process's arguments, as the program was started.
#include "platform/proc/program_args.h"

#include "cmd/kit/cmd.h"

namespace tamso::cmd {

const std::vector<std::string>& programArgs() {
  return platform::proc::ProgramArgs();
}
void setProgramArgs(std::vector<std::string> args) {
  platform::proc::SetProgramArgs(std::move(args));
}

}  // namespace tamso::cmd
