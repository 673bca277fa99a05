#include "thread_cpu.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "base/thread_name.h"

namespace tamso::bench {

namespace {

std::string ProcDir(pid_t pid) {
  return "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid));
}

// utime + stime of a stat line; the name in it may hold spaces and
// parentheses, so the fields are counted from the last ')'.
long long TicksOf(const std::string& stat) {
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

std::map<pid_t, ThreadTicks> ReadThreadTicks(pid_t pid) {
  std::map<pid_t, ThreadTicks> out;
  const std::string dir = ProcDir(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(dir + "/" + e->d_name + "/stat"), comm(dir + "/" + e->d_name + "/comm");
    std::string line, name;
    if (!std::getline(stat, line) || !std::getline(comm, name)) continue;
    long long ticks = TicksOf(line);
    if (ticks < 0) continue;
    out[static_cast<pid_t>(std::stoi(e->d_name))] = {std::move(name), ticks};
  }
  closedir(d);
  return out;
}

long long ReadProcessTicks(pid_t pid) {
  std::ifstream stat(ProcDir(pid) + "/stat");
  std::string line;
  return std::getline(stat, line) ? TicksOf(line) : -1;
}

ThreadCpuSampler::ThreadCpuSampler(pid_t pid, std::chrono::milliseconds every)
    : pid_(pid),
      started_(std::chrono::steady_clock::now()),
      process_before_(ReadProcessTicks(pid)),
      before_(ReadThreadTicks(pid)) {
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

void ThreadCpuSampler::Sample() {
  auto now = ReadThreadTicks(pid_);
  std::lock_guard lock(mu_);
  for (auto& [tid, t] : now)
    latest_[tid] = std::move(t);
}

std::string ThreadCpuSampler::Stop(double min_percent) {
  stop_ = true;
  if (sampler_.joinable()) sampler_.join();
  Sample();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const long long process_used = ReadProcessTicks(pid_) - process_before_;

  std::map<std::string, long long> by_name;
  long long seen = 0;
  {
    std::lock_guard lock(mu_);
    for (const auto& [tid, t] : latest_) {
      auto was = before_.find(tid);
      // A thread that started meanwhile used all its ticks since.
      long long used = t.ticks - (was == before_.end() ? 0 : was->second.ticks);
      by_name[t.name] += used;
      seen += used;
    }
  }
  if (process_before_ >= 0 && process_used > seen) by_name["(ended)"] += process_used - seen;

  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& [name, ticks] : by_name) {
    double percent = wall > 0 ? 100.0 * static_cast<double>(ticks) / tick / wall : 0;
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
  return out.empty() ? "no thread busy" : out;
}

}  // namespace tamso::bench
