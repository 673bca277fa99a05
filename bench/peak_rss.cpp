// Runs a program as a child of its own and reports what it used, for
// scripts/perf-figures:
//
//   peak_rss <report-file> <program> [<argument>...]
//     writes "<wall seconds> <child's peak resident KiB> <own peak KiB>" to
//     report-file and exits with the child's status (1 when it cannot run).
//
// The peak is wait4's ru_maxrss of the child, which an exec keeps from the
// process before it: forked from a harness it would be the harness's size.
// Forked from this small process, it is the program's own whenever that is
// above this process's own peak, which the report gives beside it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// VmHWM of this process, in KiB (0 when unreadable).
long OwnPeakKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(f);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_rss <report-file> <program> [<argument>...]\n");
    return 1;
  }
  const long own = OwnPeakKiB();
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("peak_rss: fork");
    return 1;
  }
  if (pid == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror("peak_rss: exec");
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("peak_rss: wait");
      return 1;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::perror("peak_rss: report");
    return 1;
  }
  std::fprintf(report, "%.6f %ld %ld\n", wall, usage.ru_maxrss, own);
  std::fclose(report);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
