// The program's own command line, as main received it.
//
//   platform::proc::SetProgramArgs({argv, argv + argc});   // once, first thing in main
//   const std::string& invocation = platform::proc::ProgramArgs().at(0);
#pragma once

#include <string>
#include <vector>

namespace tamso::platform::proc {

// The arguments, the invocation name first; empty until they are set.
const std::vector<std::string>& ProgramArgs();
// Records the arguments; call before any other thread starts.
void SetProgramArgs(std::vector<std::string> args);

}  // namespace tamso::platform::proc
