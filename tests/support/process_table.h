// The processes of this machine as /proc lists them.
#pragma once

#include <sys/types.h>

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

}  // namespace tamso::harness
