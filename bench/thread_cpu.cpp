/*
 * Works out how much processor time the threads of a process used over a stretch of work and turns
 * it into one line of text. A background thread rereads the per-thread times at a fixed interval
 * and merges them into a map that keeps the last reading of threads that have since ended.
 * Stopping joins that thread, takes a final reading, subtracts the times noted at construction and
 * sums the differences by thread name. The process-wide total, read separately in clock ticks,
 * shows what ended threads used after their last reading.
 */
#include "thread_cpu.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "base/thread_name.h"

namespace tamso::bench {

namespace {

std::string ProcDir(pid_t pid) {
  return "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid));
}

// utime + stime of a stat line, in clock ticks; the name in it may hold
// spaces and parentheses, so the fields are counted from the last ')'.
long long TicksOf(const std::string& stat) {
  // For "7 (a) b) S 1 ..." the search from the end finds the second parenthesis, so the next field
  // read is the state, field 3.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 1));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields 3 (state) to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i)
    if (!(in >> field)) return -1;
  if (!(in >> utime >> stime)) return -1;
  return utime + stime;
}

}  // namespace

ThreadTimes::ThreadTimes(pid_t pid) : dir_(ProcDir(pid) + "/task") {}

ThreadTimes::~ThreadTimes() {
  for (auto& [tid, files] : open_) {
    ::close(files.sched);
    ::close(files.comm);
  }
}

// Lists the task directory first, then reads each thread through descriptors cached in open_. That
// map has no lock, so two threads must not call this at once. A process that cannot be listed
// gives an empty map.
std::map<pid_t, ThreadTime> ThreadTimes::Read() {
  std::map<pid_t, ThreadTime> out;
  DIR* d = opendir(dir_.c_str());
  if (!d) return out;
  std::vector<pid_t> tids;
  while (dirent* e = readdir(d)) {
    // The digit test passes over "." and "..".
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9') tids.push_back(std::atoi(e->d_name));
  }
  closedir(d);
  for (pid_t tid : tids) {
    auto it = open_.find(tid);
    if (it == open_.end()) {
      const std::string task = dir_ + "/" + std::to_string(tid);
      // Close-on-exec keeps these long-lived descriptors out of programs the process starts
      // meanwhile.
      Files files{::open((task + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC),
                  ::open((task + "/comm").c_str(), O_RDONLY | O_CLOEXEC)};
      // A thread can end between the listing and the opens, even between the two opens, so
      // whichever file did open is closed and nothing is cached.
      if (files.sched < 0 || files.comm < 0) {
        if (files.sched >= 0) ::close(files.sched);
        if (files.comm >= 0) ::close(files.comm);
        continue;
      }
      it = open_.emplace(tid, files).first;
    }
    // Read afresh from the start each time: the name may change after the
    // thread starts. The first field of schedstat is the nanoseconds spent
    // on a processor.
    char sched[128], comm[64];
    // Reading at offset 0 spares a seek on the reused descriptor, and the byte held back leaves
    // room for the terminator.
    const ssize_t s = ::pread(it->second.sched, sched, sizeof sched - 1, 0);
    const ssize_t c = ::pread(it->second.comm, comm, sizeof comm - 1, 0);
    if (s <= 0 || c <= 0) {  // ended
      ::close(it->second.sched);
      ::close(it->second.comm);
      open_.erase(it);
      continue;
    }
    sched[s] = '\0';
    std::string name(comm, static_cast<size_t>(c));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    // The conversion stops at the first space, so "5000 70 3" gives 5000.
    out[tid] = {std::move(name), std::atoll(sched)};
  }
  return out;
}

long long ReadProcessTime(pid_t pid) {
  std::ifstream stat(ProcDir(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const long long ticks = TicksOf(line);
  if (ticks < 0) return -1;
  // Multiplying before dividing keeps the fraction of a second: 250 ticks at 100 per second give
  // 2,500,000,000 ns, not 2 s.
  return ticks * 1000000000LL / sysconf(_SC_CLK_TCK);
}

ThreadCpuSampler::ThreadCpuSampler(pid_t pid, std::chrono::milliseconds every)
    : pid_(pid),
      started_(std::chrono::steady_clock::now()),
      process_before_(ReadProcessTime(pid)),
      threads_(pid),
      before_(threads_.Read()) {
  // Started in the body, once every member exists and the constructor's own use of threads_ is
  // over.
  sampler_ = std::thread([this, every] {
    base::NameThisThread("cpu-sampler");
    while (!stop_.load()) {
      Sample();
      std::this_thread::sleep_for(every);
    }
  });
}

ThreadCpuSampler::~ThreadCpuSampler() {
  stop_ = true;
  if (sampler_.joinable()) sampler_.join();
}

// The slow file reading happens outside the lock. Merging rather than replacing the map is what
// preserves the last values of threads missing from this reading.
void ThreadCpuSampler::Sample() {
  auto now = threads_.Read();
  std::lock_guard lock(mu_);
  for (auto& [tid, t] : now)
    latest_[tid] = std::move(t);
}

// The join must come before the reading below, because the sampler uses threads_ without a lock.
// It can wait for about one sampling interval.
std::string ThreadCpuSampler::Stop(double min_percent, const std::vector<ThreadGroup>& groups) {
  stop_ = true;
  if (sampler_.joinable()) sampler_.join();
  const auto now = threads_.Read();
  {
    std::lock_guard lock(mu_);
    for (const auto& [tid, t] : now)
      latest_[tid] = t;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // Negative when the process can no longer be read, in which case no remainder is credited below.
  const long long process_used = ReadProcessTime(pid_) - process_before_;

  std::map<std::string, long long> by_name;
  std::set<std::string> ended_names;
  long long seen = 0;
  {
    std::lock_guard lock(mu_);
    for (const auto& [tid, t] : latest_) {
      auto was = before_.find(tid);
      // A thread that started meanwhile used all its time since.
      long long used = t.ns - (was == before_.end() ? 0 : was->second.ns);
      by_name[t.name] += used;
      seen += used;
      if (!now.count(tid)) ended_names.insert(t.name);
    }
  }
  // Without an ended thread the rest is only the two clocks' grain.
  if (process_before_ >= 0 && process_used > seen && !ended_names.empty()) {
    // Several ended threads sharing one name count as one. With 500 ms used by the process and 470
    // ms seen, the missing 30 ms go to that name.
    by_name[ended_names.size() == 1 ? *ended_names.begin() : "(ended)"] += process_used - seen;
  }

  const double ns_per_second = 1e9;
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& [name, ns] : by_name) {
    // Threads of the same name add up, so two of them busy for 0.9 s each over 1 s of wall time
    // show as 180%.
    double percent = wall > 0 ? 100.0 * static_cast<double>(ns) / ns_per_second / wall : 0;
    if (percent >= min_percent) rows.emplace_back(percent, name);
  }
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out;
  for (const auto& [percent, name] : rows) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%s %.0f%%", out.empty() ? "" : ", ", name.c_str(), percent);
    out += buf;
  }
  if (out.empty()) out = "no thread busy";
  // Groups sum by_name rather than the printed rows, so names under min_percent still count here.
  for (size_t i = 0; i < groups.size(); ++i) {
    long long ns = 0;
    for (const auto& [name, used] : by_name) {
      for (const std::string& prefix : groups[i].prefixes) {
        if (name.rfind(prefix, 0) == 0) {
          ns += used;
          // A name matching two prefixes of a group is counted once in it, though it may also
          // count in another group.
          break;
        }
      }
    }
    const double percent = wall > 0 ? 100.0 * static_cast<double>(ns) / ns_per_second / wall : 0;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s%s %.0f%%", i == 0 ? "; " : ", ", groups[i].label.c_str(),
                  percent);
    out += buf;
  }
  return out;
}

}  // namespace tamso::bench
