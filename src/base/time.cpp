/*
 * Converts between RFC 3339 text and a time made of Unix seconds, nanoseconds and a zone offset,
 * and does arithmetic on such times. The instant is kept apart from the offset: Format adds the
 * offset to get the local clock reading, and ParseRFC3339 subtracts it again. Dates pass through
 * day counts from 1970-01-01 in both directions, with floor division so that earlier dates work as
 * well. Nanoseconds count forward from the second, even when the seconds are negative.
 */
#include "base/time.h"

#include <time.h>

#include <limits>

#include "base/time_quote.h"

namespace tamso::base {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kNanosPerSecond = 1000000000;
// Appears only in error texts; the parser has the elements of the layout built into its steps.
constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Division in C++ rounds toward zero; this steps down for a negative inexact result. Second -1
  // is then day -1 with 86399 seconds, one second before midnight, and not day 0 with a negative
  // time.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as part of the year before, so the leap day comes last in a year
  // that begins in March.
  y -= m <= 2;
  // The calendar repeats every 400 years, or 146097 days; yoe is the year within that cycle, 0 to
  // 399.
  int64_t era = FloorDiv(y, 400);
  int64_t yoe = y - era * 400;
  // Days since 1 March: the fraction yields the month lengths, 0 for March, 31 for April, 61 for
  // May.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 itself era is 4, yoe
  // 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

// The inverse of DaysFromCivil, with the same years starting in March.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, so that the last day of a leap year does not
  // spill into the next.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March as 0, so 10 and 11 are January and February, which the return below moves
  // into the following calendar year.
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

bool IsLeap(int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int DaysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  // month must be 1 to 12, as it indexes the table.
  return kDays[month - 1];
}

// Go's appendInt: a sign for negatives, then at least `width` digits.
void AppendInt(std::string& out, int64_t x, int width) {
  uint64_t u = static_cast<uint64_t>(x);
  if (x < 0) {
    out.push_back('-');
    // Negated as unsigned, which is defined for the smallest int64_t too.
    u = -u;
  }
  char buf[24];
  int n = 0;
  // Collects digits from the last to the first; do-while gives zero its one digit. Padding follows
  // the sign, so -5 with width 4 is "-0005".
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u > 0);
  for (int i = n; i < width; ++i)
    out.push_back('0');
  while (n > 0)
    out.push_back(buf[--n]);
}

std::string Format(const Time& t, bool nanos) {
  int64_t local;
  if (__builtin_add_overflow(t.unix_seconds, int64_t{t.offset_seconds}, &local)) {
    local = t.unix_seconds;
  }
  int64_t days = FloorDiv(local, kSecondsPerDay);
  int64_t secs = local - days * kSecondsPerDay;
  Civil c = CivilFromDays(days);
  std::string out;
  out.reserve(36);
  AppendInt(out, c.year, 4);
  out.push_back('-');
  AppendInt(out, c.month, 2);
  out.push_back('-');
  AppendInt(out, c.day, 2);
  out.push_back('T');
  AppendInt(out, secs / 3600, 2);
  out.push_back(':');
  AppendInt(out, secs / 60 % 60, 2);
  out.push_back(':');
  AppendInt(out, secs % 60, 2);
  if (nanos && t.nanos != 0) {
    out.push_back('.');
    std::string frac;
    // Padded to nine digits before trailing zeros are dropped, or the leading ones would be lost:
    // 5000 ns must read ".000005".
    AppendInt(frac, t.nanos, 9);
    while (!frac.empty() && frac.back() == '0')
      frac.pop_back();
    out += frac;
  }
  if (t.offset_seconds == 0) {
    out.push_back('Z');
    return out;
  }
  // Whole minutes only; leftover seconds of the offset are not written. 19800 gives 330 minutes,
  // "+05:30".
  int zone = t.offset_seconds / 60;
  if (zone < 0) {
    out.push_back('-');
    zone = -zone;
  } else {
    out.push_back('+');
  }
  AppendInt(out, zone / 60, 2);
  out.push_back(':');
  AppendInt(out, zone % 60, 2);
  return out;
}

// Go's time.ParseError texts for the RFC 3339 layout.
Error CannotParse(std::string_view value, std::string_view value_elem,
                  std::string_view layout_elem) {
  return Error("parsing time " + detail::TimeQuote(value) + " as " + detail::TimeQuote(kLayout) +
               ": cannot parse " + detail::TimeQuote(value_elem) + " as " +
               detail::TimeQuote(layout_elem));
}

Error OutOfRange(std::string_view value, std::string_view what) {
  return Error("parsing time " + detail::TimeQuote(value) + ": " + std::string(what) +
               " out of range");
}

bool IsDigitAt(std::string_view s, size_t i) {
  // False past the end, so callers may probe without checking the length.
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// Go's getnum: one or two digits (exactly two when fixed).
bool GetNum(std::string_view& s, bool fixed, int& out) {
  // On failure s and out stay as they were. Without fixed, "7:" gives 7 and leaves ":".
  if (!IsDigitAt(s, 0)) return false;
  if (!IsDigitAt(s, 1)) {
    if (fixed) return false;
    out = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  out = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

}  // namespace

Time Time::FromUnixMillis(int64_t ms) {
  // Floor division keeps the remainder from going negative: -1 ms is second -1 plus 999000000 ns.
  int64_t secs = FloorDiv(ms, 1000);
  return FromUnix(secs, static_cast<int32_t>((ms - secs * 1000) * 1000000));
}

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FromUnix(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec));
}

Time Time::NowLocal() {
  return Now().Local();
}

Time Time::Local() const {
  time_t secs = static_cast<time_t>(unix_seconds);
  tm parts{};
  // The instant stays the same and only the offset is filled in. When the system cannot break the
  // time down, the result is in UTC.
  if (localtime_r(&secs, &parts) == nullptr) return UTC();
  return Time{unix_seconds, nanos, static_cast<int32_t>(parts.tm_gmtoff)};
}

Time Time::Add(Duration d) const {
  int64_t count = d.count();
  int64_t secs = count / kNanosPerSecond;
  // The remainder has the sign of d, so the sum lies between -1 and 2 seconds and one carry is
  // enough. Adding -1.5 s to 0.2 s gives -0.3 s, which becomes second -2 with 0.7 s.
  int64_t ns = nanos + count % kNanosPerSecond;
  if (ns >= kNanosPerSecond) {
    ++secs;
    ns -= kNanosPerSecond;
  } else if (ns < 0) {
    --secs;
    ns += kNanosPerSecond;
  }
  Time t = *this;
  t.unix_seconds += secs;
  t.nanos = static_cast<int32_t>(ns);
  return t;
}

Duration Time::Sub(const Time& earlier) const {
  // The product is formed in 128 bits because int64_t holds only about 292 years of nanoseconds;
  // larger differences are clamped to the limits of Duration.
  __int128 d = static_cast<__int128>(unix_seconds - earlier.unix_seconds) * kNanosPerSecond +
               (nanos - earlier.nanos);
  if (d > std::numeric_limits<int64_t>::max()) return Duration::max();
  if (d < std::numeric_limits<int64_t>::min()) return Duration::min();
  return Duration(static_cast<int64_t>(d));
}

std::string FormatRFC3339(const Time& t) {
  return Format(t, false);
}

std::string FormatRFC3339Nano(const Time& t) {
  return Format(t, true);
}

Result<Time> ParseRFC3339(std::string_view text) {
  // Walks the layout "2006-01-02T15:04:05Z07:00" element by element like
  // Go's time.Parse, so that the accepted forms and the errors are Go's.
  std::string_view value = text;
  // Consumes the character only on a match, so an error can quote the text from where parsing
  // stopped.
  auto skip = [&](char c) {
    if (value.empty() || value[0] != c) return false;
    value.remove_prefix(1);
    return true;
  };

  // 2006
  if (value.size() < 4 || !IsDigitAt(value, 0) || !IsDigitAt(value, 1) || !IsDigitAt(value, 2) ||
      !IsDigitAt(value, 3)) {
    return CannotParse(text, value, "2006");
  }
  int64_t year =
      (value[0] - '0') * 1000 + (value[1] - '0') * 100 + (value[2] - '0') * 10 + (value[3] - '0');
  value.remove_prefix(4);

  int month = 0, day = 0, hour = 0, min = 0, sec = 0, nsec = 0;
  struct Field {
    char prefix;
    std::string_view elem;
    bool fixed;
    int max;  // exclusive
    std::string_view name;
    int* out;
  };
  // In the order of the text. The limit 100 lets any two-digit day through, since its real limit
  // needs the month and year and is tested at the end. Only the hour may have one digit.
  const Field fields[] = {
      {'-', "01", true, 13, "month", &month}, {'-', "02", true, 100, "", &day},
      {'T', "15", false, 24, "hour", &hour},  {':', "04", true, 60, "minute", &min},
      {':', "05", true, 60, "second", &sec},
  };
  for (const Field& f : fields) {
    if (!skip(f.prefix)) return CannotParse(text, value, std::string_view(&f.prefix, 1));
    std::string_view hold = value;
    if (!GetNum(value, f.fixed, *f.out)) return CannotParse(text, hold, f.elem);
    // Zero would pass the upper limit and then index before the table in DaysIn.
    if (f.out == &month && month == 0) return OutOfRange(text, f.name);
    if (*f.out >= f.max) return OutOfRange(text, f.name);
  }

  // A fraction of a second, though the layout has none (Go accepts it).
  if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigitAt(value, 1)) {
    size_t n = 2;
    while (IsDigitAt(value, n))
      ++n;
    // n counts the point as well, so n - 1 is the number of digits. Those beyond the ninth are
    // consumed but cut off, not rounded.
    size_t digits = n > 10 ? 9 : n - 1;
    for (size_t i = 1; i <= 9; ++i) {
      // Missing places are filled with zeros: ".25" becomes 250000000.
      nsec = nsec * 10 + (i <= digits ? value[i] - '0' : 0);
    }
    value.remove_prefix(n);
  }

  // Z07:00
  int offset = 0;
  if (!value.empty() && value[0] == 'Z') {
    value.remove_prefix(1);
  } else {
    std::string_view hold = value;
    if (value.size() < 6 || value[3] != ':') return CannotParse(text, hold, "Z07:00");
    std::string_view hh = value.substr(1, 2), mm = value.substr(4, 2);
    int oh = 0, om = 0;
    bool ok = GetNum(hh, true, oh) && GetNum(mm, true, om);
    // The ranges are tested before ok and the sign, which decides the error reported when several
    // things are wrong. 24 hours and 60 minutes are still accepted.
    if (oh > 24) return OutOfRange(text, "time zone offset hour");
    if (om > 60) return OutOfRange(text, "time zone offset minute");
    if (!ok || (value[0] != '+' && value[0] != '-')) return CannotParse(text, hold, "Z07:00");
    offset = (oh * 60 + om) * 60;
    if (value[0] == '-') offset = -offset;
    value.remove_prefix(6);
  }
  if (!value.empty()) {
    return Error("parsing time " + detail::TimeQuote(text) +
                 ": extra text: " + detail::TimeQuote(value));
  }
  // Tested only after the whole text has been read, so a malformed zone or extra text is reported
  // first. 2023-02-29 fails here, as DaysIn gives 28.
  if (day < 1 || day > DaysIn(month, year)) return OutOfRange(text, "day");

  int64_t local = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + min * 60 + sec;
  // East of Greenwich the clock is ahead, so midnight at +05:30 is 19800 seconds earlier, 18:30
  // UTC on the day before.
  return Time{local - offset, nsec, offset};
}

}  // namespace tamso::base
