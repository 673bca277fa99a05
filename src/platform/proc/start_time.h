// When a process started, from /proc: the field of its stat line and the
// kernel's boot time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tamso::platform::proc {

// The start time in clock ticks after boot (field 22) of a /proc/<pid>/stat
// line; the command name in parentheses may hold spaces and parentheses.
std::optional<int64_t> ParseStatStartTicks(std::string_view stat_line);
// The "btime" of /proc/stat, in seconds since the Unix epoch.
std::optional<int64_t> ParseBootTimeSeconds(std::string_view proc_stat);
// The start of pid in Unix nanoseconds; none where unknown.
std::optional<int64_t> StartTimeNanos(pid_t pid);

}  // namespace tamso::platform::proc
