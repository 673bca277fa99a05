/*
 * Checks the liveness probe on edge-case and real process ids, then ends a shell together with its
 * background child through their process group.
 */
#include "cmd/upgrade/process_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tamso::cmd {
namespace {

TEST(ProcessControl, LivenessAndTermination) {
  EXPECT_FALSE(isProcessAlive(0));
  EXPECT_FALSE(isProcessAlive(-1));
  EXPECT_TRUE(isProcessAlive(::getpid()));
  // Far above the highest process id Linux hands out.
  EXPECT_FALSE(isProcessAlive(0x7ffffff0));

  terminateCommandProcessGroup(nullptr);

  auto cmd = platform::proc::MakeCommand({"sh", "-c", "sleep 30 & sleep 30"});
  // Has to come before Start, since it configures the command the child is started from.
  configureCommandProcessGroup(cmd);
  auto child = platform::proc::Process::Start(cmd);
  ASSERT_TRUE(child.ok()) << child.error().text();
  pid_t pid = child->pid();
  EXPECT_TRUE(isProcessAlive(pid));
  terminateCommandProcessGroup(&*child);
  // A killed child keeps its process id until it is waited for, so the liveness check comes after
  // this.
  auto state = child->Wait();
  ASSERT_TRUE(state.ok());
  EXPECT_TRUE(state->signaled);
  EXPECT_FALSE(isProcessAlive(pid));
  // Once more on the child that is gone.
  terminateCommandProcessGroup(&*child);
}

}  // namespace
}  // namespace tamso::cmd
