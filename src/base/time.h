// Wall-clock instants with a UTC offset, formatted and parsed like Go's
// time.RFC3339 and time.RFC3339Nano.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace tamso::base {

// An instant (seconds and nanoseconds since the Unix epoch) and the UTC offset
// it is shown in. The zero Time is Go's zero time, 0001-01-01T00:00:00Z.
struct Time {
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanos = 0;           // 0..999'999'999
  int32_t offset_seconds = 0;  // east of UTC

  static Time FromUnix(int64_t seconds, int32_t nanos = 0) { return Time{seconds, nanos, 0}; }
  static Time FromUnixMillis(int64_t ms);
  // The current time in UTC and in the local zone.
  static Time Now();
  static Time NowLocal();

  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }
  int64_t UnixMillis() const { return unix_seconds * 1000 + nanos / 1000000; }
  // Wraps around outside about the years 1678..2262, like Go's UnixNano.
  int64_t UnixNanos() const {
    return static_cast<int64_t>(static_cast<uint64_t>(unix_seconds) * 1000000000u +
                                static_cast<uint64_t>(nanos));
  }
  Time UTC() const { return Time{unix_seconds, nanos, 0}; }
  // The same instant shown in the local zone.
  Time Local() const;
  Time Add(Duration d) const;
  Duration Sub(const Time& earlier) const;

  // Instants compare regardless of the offset they are shown in.
  bool operator==(const Time& o) const {
    return unix_seconds == o.unix_seconds && nanos == o.nanos;
  }
  std::strong_ordering operator<=>(const Time& o) const {
    if (auto c = unix_seconds <=> o.unix_seconds; c != 0) return c;
    return nanos <=> o.nanos;
  }
};

// "2006-01-02T15:04:05Z07:00": "Z" for a zero offset, else "+hh:mm".
std::string FormatRFC3339(const Time& t);
// "2006-01-02T15:04:05.999999999Z07:00": fraction without trailing zeros.
std::string FormatRFC3339Nano(const Time& t);
// Parses either form (a fraction is optional in both), like Go's time.Parse
// with RFC3339; the error text is Go's.
Result<Time> ParseRFC3339(std::string_view text);

}  // namespace tamso::base
