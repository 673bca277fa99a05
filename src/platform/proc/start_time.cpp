/*
 * Computes when a process started, in nanoseconds since the Unix epoch, by adding its start offset
 * in clock ticks, from its /proc stat line, to the boot time in /proc/stat. The two parsers work
 * on text alone, and a file that can't be opened or a value that can't be parsed gives nullopt.
 */
#include "platform/proc/start_time.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace tamso::platform::proc {

namespace {

// The whole text must be one number: "12x", empty text and a value beyond int64_t all give
// nullopt.
std::optional<int64_t> parseWhole(std::string_view text) {
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<int64_t> ParseStatStartTicks(std::string_view stat_line) {
  // The command name may itself hold spaces and parentheses, so fields are counted from the last
  // ")": "7 (a) b) S 1" leaves " S 1".
  const size_t close = stat_line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat_line.substr(close + 1);
  // Fields after the command name start at 3 (state); the start time is 22.
  std::string_view field;
  for (int i = 3; i <= 22; ++i) {
    const size_t begin = rest.find_first_not_of(" \t\n");
    // A line that ends before field 22 has no start time.
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    const size_t end = rest.find_first_of(" \t\n");
    field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return parseWhole(field);
}

std::optional<int64_t> ParseBootTimeSeconds(std::string_view proc_stat) {
  while (!proc_stat.empty()) {
    const size_t end = proc_stat.find('\n');
    std::string_view line = proc_stat.substr(0, end);
    proc_stat.remove_prefix(end == std::string_view::npos ? proc_stat.size() : end + 1);
    if (line.starts_with("btime ")) return parseWhole(line.substr(6));
  }
  return std::nullopt;
}

std::optional<int64_t> StartTimeNanos(pid_t pid) {
  std::optional<std::string> stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  std::optional<int64_t> ticks = ParseStatStartTicks(stat->substr(0, stat->find('\n')));
  if (!ticks) return std::nullopt;
  std::optional<std::string> proc_stat = readWhole("/proc/stat");
  if (!proc_stat) return std::nullopt;
  std::optional<int64_t> boot_seconds = ParseBootTimeSeconds(*proc_stat);
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (!boot_seconds || *boot_seconds < 0 || hz <= 0) return std::nullopt;
  // At 100 ticks a second a tick is 10,000,000 ns, so boot second 1000 and 250 ticks give
  // 1,002,500,000,000.
  return *boot_seconds * 1'000'000'000LL + *ticks * (1'000'000'000LL / hz);
}

}  // namespace tamso::platform::proc
