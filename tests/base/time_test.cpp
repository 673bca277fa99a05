#include "base/time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>

namespace tamso::base {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kGoReference = 1136239445;  // 2006-01-02T22:04:05Z

TEST(TimeTest, FormatsRFC3339) {
  struct Case {
    Time t;
    std::string want;
    std::string want_nano;
  };
  const Case cases[] = {
      {Time{}, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {Time::FromUnix(0), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
      {Time::FromUnix(-1), "1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
      {Time::FromUnix(kGoReference), "2006-01-02T22:04:05Z", "2006-01-02T22:04:05Z"},
      {Time{kGoReference, 0, -7 * 3600}, "2006-01-02T15:04:05-07:00", "2006-01-02T15:04:05-07:00"},
      {Time{kGoReference, 123456789, 0}, "2006-01-02T22:04:05Z", "2006-01-02T22:04:05.123456789Z"},
      {Time{kGoReference, 120000000, 19800}, "2006-01-03T03:34:05+05:30",
       "2006-01-03T03:34:05.12+05:30"},
      {Time{kGoReference, 1, -12600}, "2006-01-02T18:34:05-03:30",
       "2006-01-02T18:34:05.000000001-03:30"},
      // An offset can move the date across a year boundary.
      {Time{1767225600, 500000000, -3600}, "2025-12-31T23:00:00-01:00",
       "2025-12-31T23:00:00.5-01:00"},
      {Time::FromUnix(1709208000), "2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
      {Time::FromUnix(253402300799, 999999999), "9999-12-31T23:59:59Z",
       "9999-12-31T23:59:59.999999999Z"},
      // Go writes years past 9999 with more digits (and cannot read them back).
      {Time::FromUnix(253402300800), "10000-01-01T00:00:00Z", "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRFC3339(c.t), c.want);
    EXPECT_EQ(FormatRFC3339Nano(c.t), c.want_nano);
  }
}

TEST(TimeTest, ParsesRFC3339) {
  struct Case {
    std::string in;
    int64_t unix_seconds;
    int32_t nanos;
    int32_t offset;
  };
  const Case cases[] = {
      {"2006-01-02T15:04:05Z", 1136214245, 0, 0},
      {"2006-01-02T15:04:05-07:00", kGoReference, 0, -25200},
      {"2006-01-02T15:04:05+07:00", 1136189045, 0, 25200},
      {"2006-01-03T03:34:05.12+05:30", kGoReference, 120000000, 19800},
      {"2006-01-02T22:04:05.123456789Z", kGoReference, 123456789, 0},
      {"2006-01-02T22:04:05.000000001Z", kGoReference, 1, 0},
      // Digits past nanoseconds are cut off, not rounded.
      {"2006-01-02T22:04:05.1234567899999Z", kGoReference, 123456789, 0},
      {"2006-01-02T22:04:05,5Z", kGoReference, 500000000, 0},
      {"2006-01-02T22:04:05+00:00", kGoReference, 0, 0},
      {"2006-01-02T22:04:05-00:00", kGoReference, 0, 0},
      // Go's parser takes a one-digit hour.
      {"2006-01-02T2:04:05Z", 1136167445, 0, 0},
      {"2024-02-29T12:00:00Z", 1709208000, 0, 0},
      {"2000-02-29T00:00:00Z", 951782400, 0, 0},
      {"0001-01-01T00:00:00Z", Time::kZeroUnixSeconds, 0, 0},
      {"9999-12-31T23:59:59Z", 253402300799, 0, 0},
  };
  for (const Case& c : cases) {
    auto t = ParseRFC3339(c.in);
    ASSERT_TRUE(t.ok()) << c.in << ": " << t.error().text();
    EXPECT_EQ(t->unix_seconds, c.unix_seconds) << c.in;
    EXPECT_EQ(t->nanos, c.nanos) << c.in;
    EXPECT_EQ(t->offset_seconds, c.offset) << c.in;
  }
}

TEST(TimeTest, RejectsBadRFC3339WithGoErrors) {
  const std::string as = R"( as "2006-01-02T15:04:05Z07:00": )";
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"x", R"(parsing time "x")" + as + R"(cannot parse "x" as "2006")"},
      {"", R"(parsing time "")" + as + R"(cannot parse "" as "2006")"},
      {"06-01-02T15:04:05Z", R"(parsing time "06-01-02T15:04:05Z")" + as +
                                 R"(cannot parse "06-01-02T15:04:05Z" as "2006")"},
      {"2006/01/02T15:04:05Z",
       R"(parsing time "2006/01/02T15:04:05Z")" + as + R"(cannot parse "/01/02T15:04:05Z" as "-")"},
      {"2006-1-02T15:04:05Z",
       R"(parsing time "2006-1-02T15:04:05Z")" + as + R"(cannot parse "1-02T15:04:05Z" as "01")"},
      {"2006-01-2T15:04:05Z",
       R"(parsing time "2006-01-2T15:04:05Z")" + as + R"(cannot parse "2T15:04:05Z" as "02")"},
      {"2006-01-02", R"(parsing time "2006-01-02")" + as + R"(cannot parse "" as "T")"},
      {"2006-01-02 15:04:05Z",
       R"(parsing time "2006-01-02 15:04:05Z")" + as + R"(cannot parse " 15:04:05Z" as "T")"},
      {"2006-01-02t15:04:05Z",
       R"(parsing time "2006-01-02t15:04:05Z")" + as + R"(cannot parse "t15:04:05Z" as "T")"},
      {"2006-01-02T15:4:05Z",
       R"(parsing time "2006-01-02T15:4:05Z")" + as + R"(cannot parse "4:05Z" as "04")"},
      {"2006-01-02T15:04:05",
       R"(parsing time "2006-01-02T15:04:05")" + as + R"(cannot parse "" as "Z07:00")"},
      {"2006-01-02T15:04:05z",
       R"(parsing time "2006-01-02T15:04:05z")" + as + R"(cannot parse "z" as "Z07:00")"},
      {"2006-01-02T15:04:05+0700",
       R"(parsing time "2006-01-02T15:04:05+0700")" + as + R"(cannot parse "+0700" as "Z07:00")"},
      {"2006-01-02T15:04:05*07:00",
       R"(parsing time "2006-01-02T15:04:05*07:00")" + as + R"(cannot parse "*07:00" as "Z07:00")"},
      {"2006-01-02T15:04:05.Z",
       R"(parsing time "2006-01-02T15:04:05.Z")" + as + R"(cannot parse ".Z" as "Z07:00")"},
      {"2006-01-02T15:04:05Zjunk",
       R"(parsing time "2006-01-02T15:04:05Zjunk": extra text: "junk")"},
      {"2006-01-02T15:04:05+07:00 ",
       R"(parsing time "2006-01-02T15:04:05+07:00 ": extra text: " ")"},
      {"2006-13-02T15:04:05Z", R"(parsing time "2006-13-02T15:04:05Z": month out of range)"},
      {"2006-00-02T15:04:05Z", R"(parsing time "2006-00-02T15:04:05Z": month out of range)"},
      {"2006-01-00T15:04:05Z", R"(parsing time "2006-01-00T15:04:05Z": day out of range)"},
      {"2006-01-32T15:04:05Z", R"(parsing time "2006-01-32T15:04:05Z": day out of range)"},
      {"2023-02-29T15:04:05Z", R"(parsing time "2023-02-29T15:04:05Z": day out of range)"},
      {"1900-02-29T15:04:05Z", R"(parsing time "1900-02-29T15:04:05Z": day out of range)"},
      {"2006-04-31T15:04:05Z", R"(parsing time "2006-04-31T15:04:05Z": day out of range)"},
      {"2006-01-02T24:00:00Z", R"(parsing time "2006-01-02T24:00:00Z": hour out of range)"},
      {"2006-01-02T23:60:00Z", R"(parsing time "2006-01-02T23:60:00Z": minute out of range)"},
      {"2006-01-02T23:59:60Z", R"(parsing time "2006-01-02T23:59:60Z": second out of range)"},
      {"2006-01-02T15:04:05+25:00",
       R"(parsing time "2006-01-02T15:04:05+25:00": time zone offset hour out of range)"},
      {"2006-01-02T15:04:05+01:61",
       R"(parsing time "2006-01-02T15:04:05+01:61": time zone offset minute out of range)"},
      {"2006-01-02T15:04:05\xff",
       R"(parsing time "2006-01-02T15:04:05\xff")" + as + R"(cannot parse "\xff" as "Z07:00")"},
  };
  for (const Case& c : cases) {
    auto t = ParseRFC3339(c.in);
    ASSERT_FALSE(t.ok()) << c.in << " gave " << FormatRFC3339Nano(*t);
    EXPECT_EQ(t.error().text(), c.want);
  }
}

TEST(TimeTest, RoundTripsThroughText) {
  const Time cases[] = {
      Time{},
      Time::FromUnix(0),
      Time{kGoReference, 123456789, -25200},
      Time{1767225600, 500, 19800},
      Time::FromUnix(-86401, 999999999),
      Time{253402300799, 1, -3600},
  };
  for (const Time& t : cases) {
    auto back = ParseRFC3339(FormatRFC3339Nano(t));
    ASSERT_TRUE(back.ok()) << FormatRFC3339Nano(t);
    EXPECT_EQ(*back, t) << FormatRFC3339Nano(t);
    EXPECT_EQ(back->offset_seconds, t.offset_seconds);
    // Without the fraction the seconds survive.
    auto whole = ParseRFC3339(FormatRFC3339(t));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->unix_seconds, t.unix_seconds);
    EXPECT_EQ(whole->nanos, 0);
  }
}

TEST(TimeTest, ArithmeticAndComparison) {
  EXPECT_TRUE(Time{}.IsZero());
  EXPECT_FALSE(Time::FromUnix(0).IsZero());

  Time a = Time::FromUnix(10, 999999999);
  Time b = a.Add(1ns);
  EXPECT_EQ(b.unix_seconds, 11);
  EXPECT_EQ(b.nanos, 0);
  Time c = b.Add(-2ns);
  EXPECT_EQ(c.unix_seconds, 10);
  EXPECT_EQ(c.nanos, 999999998);
  EXPECT_EQ(b.Sub(a), 1ns);
  EXPECT_EQ(a.Sub(b), -1ns);
  EXPECT_EQ(a.Add(-90min).Sub(a), -90min);
  EXPECT_LT(a, b);

  // The offset changes how an instant is shown, not which instant it is.
  Time shown{a.unix_seconds, a.nanos, 3600};
  EXPECT_EQ(shown, a);
  EXPECT_EQ(shown.UTC().offset_seconds, 0);
  EXPECT_EQ(a.Add(1h).offset_seconds, 0);

  // Differences beyond the range of a Duration saturate, like Go's Sub.
  EXPECT_EQ(Time{}.Sub(Time::FromUnix(0)), Duration::min());
  EXPECT_EQ(Time::FromUnix(0).Sub(Time{}), Duration::max());
}

TEST(TimeTest, UnixMillisAndNanos) {
  EXPECT_EQ(Time::FromUnixMillis(1500).unix_seconds, 1);
  EXPECT_EQ(Time::FromUnixMillis(1500).nanos, 500000000);
  Time before = Time::FromUnixMillis(-1);
  EXPECT_EQ(before.unix_seconds, -1);
  EXPECT_EQ(before.nanos, 999000000);
  EXPECT_EQ(before.UnixMillis(), -1);
  EXPECT_EQ(Time::FromUnixMillis(1767225600123).UnixMillis(), 1767225600123);
  EXPECT_EQ(Time::FromUnix(1, 5).UnixNanos(), 1000000005);
}

// Sets TZ for the lifetime of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(TimeTest, LocalUsesTheProcessTimeZone) {
  {
    ScopedTimeZone tz("XYZ-5:30");  // POSIX form: 5:30 east of UTC
    Time local = Time::FromUnix(0, 250000000).Local();
    EXPECT_EQ(local.offset_seconds, 19800);
    EXPECT_EQ(FormatRFC3339Nano(local), "1970-01-01T05:30:00.25+05:30");
    EXPECT_EQ(local, Time::FromUnix(0, 250000000));
    EXPECT_EQ(Time::NowLocal().offset_seconds, 19800);
  }
  {
    ScopedTimeZone tz("UTC0");
    EXPECT_EQ(FormatRFC3339(Time::FromUnix(0).Local()), "1970-01-01T00:00:00Z");
  }
}

TEST(TimeTest, NowIsTheSystemTime) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  Time now = Time::Now();
  EXPECT_EQ(now.offset_seconds, 0);
  EXPECT_GE(now.unix_seconds, ts.tv_sec);
  EXPECT_LE(now.unix_seconds, ts.tv_sec + 5);
}

}  // namespace
}  // namespace tamso::base
