// The process's arguments, as the program was started.
#include "cmd/kit/cmd.h"
#include "platform/proc/program_args.h"

namespace tamso::cmd {

const std::vector<std::string>& programArgs() {
  return platform::proc::ProgramArgs();
}
void setProgramArgs(std::vector<std::string> args) {
  platform::proc::SetProgramArgs(std::move(args));
}

}  // namespace tamso::cmd
