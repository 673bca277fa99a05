// Child processes started in a process group of their own, ended as a whole
// tree, and liveness by process id.
#pragma once

#include <sys/types.h>

#include "platform/proc/proc.h"

namespace tamso::cmd {

// Every child that platform::proc starts already leads a process group of its
// own; these mark the call sites that rely on it.
void configureCommandProcessGroup(platform::proc::Command& cmd);
void configureDetachedDevCommand(platform::proc::Command& cmd);

// Whether pid names a running process (false for 0 and negative ids).
bool isProcessAlive(pid_t pid);

// Kills the child's whole process group, then the child itself; a child that
// was never started (null) or is gone already is fine. Never fails.
void terminateCommandProcessGroup(platform::proc::Process* child);

}  // namespace tamso::cmd
