// CPU time of each thread of a process over some work, from /proc/<pid>/task,
// to tell which thread limits a benchmark:
//
//   bench::ThreadCpuSampler cpu;   // this process
//   ... the work ...
//   std::puts(cpu.Stop().c_str()); // "relay-http 93%, ws-io 41%, ..."
//
// A thread's times vanish when it ends, so the threads are read every few
// tens of milliseconds until Stop; what ended threads used after their last
// reading shows as "(ended)".
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tamso::bench {

struct ThreadTicks {
  std::string name;
  long long ticks = 0;  // user + system, in clock ticks
};

// The threads of pid (0: this process) now; threads that end meanwhile are
// left out.
std::map<pid_t, ThreadTicks> ReadThreadTicks(pid_t pid = 0);
// user + system ticks of the whole process, ended threads included; -1 when
// unreadable.
long long ReadProcessTicks(pid_t pid = 0);

class ThreadCpuSampler {
 public:
  explicit ThreadCpuSampler(pid_t pid = 0,
                            std::chrono::milliseconds every = std::chrono::milliseconds(50));
  ~ThreadCpuSampler();
  ThreadCpuSampler(const ThreadCpuSampler&) = delete;
  ThreadCpuSampler& operator=(const ThreadCpuSampler&) = delete;

  // CPU used since construction by the threads of each name, as a share of
  // the wall time, busiest first; names under min_percent are left out.
  std::string Stop(double min_percent = 1);

 private:
  void Sample();

  const pid_t pid_;
  const std::chrono::steady_clock::time_point started_;
  const long long process_before_;
  std::map<pid_t, ThreadTicks> before_;
  std::mutex mu_;
  std::map<pid_t, ThreadTicks> latest_;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

}  // namespace tamso::bench
