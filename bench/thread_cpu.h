// Processor time of each thread of a process over some work, from the
// schedstat of /proc/<pid>/task, to tell which thread limits a benchmark:
//
//   bench::ThreadCpuSampler cpu;   // this process
//   ... the work ...
//   std::puts(cpu.Stop().c_str()); // "relay-http 93%, ws-io 41%, ..."
//
// A thread's times vanish when it ends, so the threads are read every 10 ms
// until Stop; what ended threads used after their last reading goes to their
// name when they all had one, else to "(ended)".
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamso::bench {

struct ThreadTime {
  std::string name;
  long long ns = 0;  // on a processor
};

// The threads of pid (0: this process), read again and again with each
// thread's files kept open; threads that end meanwhile are left out.
class ThreadTimes {
 public:
  explicit ThreadTimes(pid_t pid = 0);
  ~ThreadTimes();
  ThreadTimes(const ThreadTimes&) = delete;
  ThreadTimes& operator=(const ThreadTimes&) = delete;
  std::map<pid_t, ThreadTime> Read();

 private:
  struct Files {
    int sched = -1;
    int comm = -1;
  };
  std::string dir_;
  std::map<pid_t, Files> open_;
};
// user + system time of the whole process, ended threads included, in
// nanoseconds of clock ticks; -1 when unreadable.
long long ReadProcessTime(pid_t pid = 0);

// Threads whose names begin with one of the prefixes, summed under a label.
struct ThreadGroup {
  std::string label;
  std::vector<std::string> prefixes;
};

class ThreadCpuSampler {
 public:
  explicit ThreadCpuSampler(pid_t pid = 0,
                            std::chrono::milliseconds every = std::chrono::milliseconds(10));
  ~ThreadCpuSampler();
  ThreadCpuSampler(const ThreadCpuSampler&) = delete;
  ThreadCpuSampler& operator=(const ThreadCpuSampler&) = delete;

  // CPU used since construction by the threads of each name, as a share of
  // the wall time, busiest first; names under min_percent are left out.
  // Then the sum of each group, all its names counted ("; program 120%").
  std::string Stop(double min_percent = 1, const std::vector<ThreadGroup>& groups = {});

 private:
  void Sample();

  const pid_t pid_;
  const std::chrono::steady_clock::time_point started_;
  const long long process_before_;
  ThreadTimes threads_;  // read by the constructor and then the sampler only
  std::map<pid_t, ThreadTime> before_;
  std::mutex mu_;
  std::map<pid_t, ThreadTime> latest_;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

}  // namespace tamso::bench
