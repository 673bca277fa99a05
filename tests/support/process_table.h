// The processes of this machine as /proc lists them.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <vector>

namespace tamso::harness {

struct ProcStat {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgrp = 0;
  char state = '?';  // 'Z' for a zombie
};

// Every process whose stat could be read; one that ends while the table is
// read is left out.
std::vector<ProcStat> ProcessTable();

// One process's stat; none when it has ended (or was reaped).
std::optional<ProcStat> ProcessStat(pid_t pid);

// The live (not zombie) members of a process group.
std::vector<pid_t> LiveGroupMembers(pid_t pgid);

// The live children of this process; in a subreaper these are also the
// orphans of what it started.
std::vector<pid_t> LiveChildren();
// Waits until this process has no live child; a failure names those left.
::testing::AssertionResult WaitForNoLiveChild();

}  // namespace tamso::harness
