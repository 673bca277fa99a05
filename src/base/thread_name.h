// Names the calling thread for tools that list a process's threads (top -H,
// /proc/<pid>/task/*/comm, debuggers). Names longer than the system allows
// (15 bytes on Linux) are cut.
#pragma once

#include <string_view>

namespace tamso::base {

void NameThisThread(std::string_view name);

}  // namespace tamso::base
