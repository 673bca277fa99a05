/*
 * Checks process ids before testing liveness, and kills a child's group and then the child with
 * SIGKILL; the two configure functions do nothing.
 */
#include "cmd/upgrade/process_control.h"

#include <csignal>

namespace tamso::cmd {

void configureCommandProcessGroup(platform::proc::Command&) {}

void configureDetachedDevCommand(platform::proc::Command&) {}

bool isProcessAlive(pid_t pid) {
  return pid > 0 && platform::proc::IsAlive(pid);
}

void terminateCommandProcessGroup(platform::proc::Process* child) {
  if (child == nullptr || child->pid() <= 0) return;
  (void)platform::proc::KillGroup(child->pgid(), SIGKILL);
  (void)child->Kill(SIGKILL);
}

}  // namespace tamso::cmd
