/*
 * Reads process facts by parsing the stat files under /proc. ProcessStat parses one, ProcessTable
 * collects those that parse, and the two Live functions filter that table. The table is not taken
 * at one instant, so processes may start or end while it is read.
 */
#include "support/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/wait_for.h"

namespace tamso::harness {

std::optional<ProcStat> ProcessStat(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  // The name stands in parentheses and may itself hold spaces or ")", so the fields are counted
  // from the last one.
  const char* close_paren = std::strrchr(buf, ')');
  if (close_paren == nullptr) return std::nullopt;
  ProcStat st;
  st.pid = pid;
  if (std::sscanf(close_paren + 1, " %c %d %d", &st.state, &st.ppid, &st.pgrp) != 3) {
    return std::nullopt;
  }
  return st;
}

std::vector<ProcStat> ProcessTable() {
  std::vector<ProcStat> out;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* entry = readdir(dir)) {
    // Only the entries named by a number are processes.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (auto st = ProcessStat(std::atoi(entry->d_name))) out.push_back(*st);
  }
  closedir(dir);
  return out;
}

std::vector<pid_t> LiveGroupMembers(pid_t pgid) {
  std::vector<pid_t> pids;
  for (const ProcStat& st : ProcessTable())
    if (st.pgrp == pgid && st.state != 'Z') pids.push_back(st.pid);
  return pids;
}

std::vector<pid_t> LiveChildren() {
  std::vector<pid_t> live;
  for (const ProcStat& p : ProcessTable()) {
    if (p.ppid == ::getpid() && p.state != 'Z') live.push_back(p.pid);
  }
  return live;
}

::testing::AssertionResult WaitForNoLiveChild() {
  // Each poll overwrites this list, so after a timeout it holds the children seen by the last one.
  std::vector<pid_t> left;
  ::testing::AssertionResult none = WaitFor(
      [&] {
        left = LiveChildren();
        return left.empty();
      },
      "no process left");
  if (!none) {
    none << ": left";
    for (pid_t pid : left)
      none << " " << pid;
  }
  return none;
}

}  // namespace tamso::harness
