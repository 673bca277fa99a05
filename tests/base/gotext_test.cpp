/*
 * Checks the helpers that write and read text in Go's forms: quoted strings, lists, durations and
 * floats. Each test walks a table of inputs and exact expected texts or values, with rows placed
 * at the points where the form changes or the range ends. Durations are checked in both
 * directions, and a last duration test feeds FormatDuration's output back to ParseDuration.
 */
#include "base/gotext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamso::base {
namespace {

using namespace std::chrono_literals;

TEST(QuoteTest, MatchesGoStrconvQuote) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      // Other control characters and DEL as \x.
      {std::string("\x00", 1), R"("\x00")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"\x7f", R"("\x7f")"},
      // Each invalid byte on its own.
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xc3(", R"("\xc3(")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      // Printable runes stay as they are, an encoded U+FFFD too.
      {"h\xc3\xa9llo", "\"h\xc3\xa9llo\""},
      {"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"e\xcc\x81", "\"e\xcc\x81\""},  // combining acute accent
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      // Runes that are not printable.
      {"\xc2\x80", R"("\u0080")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xc2\xad", R"("\u00ad")"},
      {"\xcd\xb8", R"("\u0378")"},  // unassigned
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xe3\x80\x80", R"("\u3000")"},
      {"\xee\x80\x80", R"("\ue000")"},  // private use
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << "input bytes: " << Quote(c.in);
  }
}

TEST(FormatListTest, WritesGoSliceForm) {
  EXPECT_EQ(FormatList({}), "[]");
  EXPECT_EQ(FormatList({"a"}), "[a]");
  // Items are joined by single spaces without quotes, so an empty last item shows as a space
  // before the bracket.
  EXPECT_EQ(FormatList({"a", "b c", ""}), "[a b c ]");
}

// The two ends of the range are not symmetric: the lowest value is one nanosecond further from
// zero than the highest, so negating it would overflow. The tables below use both.
const Duration kMax = Duration::max();
const Duration kMin = Duration::min();

TEST(FormatDurationTest, MatchesGoDurationString) {
  struct Case {
    Duration d;
    std::string want;
  };
  // Below one second a single unit is used, the largest that gives at least 1, with trailing zeros
  // of the fraction cut: 1100ns is 1.1µs. From one second on, the units below the largest are
  // written even when zero, so 1h is 1h0m0s and 60s is 1m0s.
  const Case cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1\xc2\xb5s"},
      {1100ns, "1.1\xc2\xb5s"},
      {1001ns, "1.001\xc2\xb5s"},
      {999999ns, "999.999\xc2\xb5s"},
      {1ms, "1ms"},
      {2200us, "2.2ms"},
      {500ms, "500ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {3300ms, "3.3s"},
      {59999ms, "59.999s"},
      {60s, "1m0s"},
      {83s, "1m23s"},
      {4min + 5001ms, "4m5.001s"},
      {8min + 1ns, "8m0.000000001s"},
      {1h, "1h0m0s"},
      {1h + 2min, "1h2m0s"},
      {5h + 6min + 7001ms, "5h6m7.001s"},
      {-1ns, "-1ns"},
      {-1500ms, "-1.5s"},
      {-(1h + 2min), "-1h2m0s"},
      {kMax, "2562047h47m16.854775807s"},
      {kMin, "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count() << "ns";
  }
}

TEST(ParseDurationTest, AcceptsGoForms) {
  struct Case {
    std::string in;
    Duration want;
  };
  // A leading sign covers the whole sum, so -2m3.4s is -(2m + 3.4s), and units may come in any
  // order. 9007199254740993 is 2^53 + 1, which a double cannot hold, so whole numbers must not
  // pass through one. The long run of 3s is a hair under a third of an hour, and cutting the exact
  // product down would lose a nanosecond; 20 minutes is expected. The lowest value must parse
  // although its magnitude does not fit as a positive duration.
  const Case cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"+0", 0ns},
      {"0s", 0ns},
      {"5s", 5s},
      {"+5s", 5s},
      {"-5s", -5s},
      {"1478s", 1478s},
      {"5.0s", 5s},
      {"5.6s", 5600ms},
      {"5.s", 5s},
      {".5s", 500ms},
      {"1.004s", 1004ms},
      {"1.0040s", 1004ms},
      {"100.00100s", 100001ms},
      {"10ns", 10ns},
      {"11us", 11us},
      {"12\xc2\xb5s", 12us},  // micro sign
      {"12\xce\xbcs", 12us},  // Greek mu
      {"13ms", 13ms},
      {"15m", 15min},
      {"16h", 16h},
      {"3h30m", 3h + 30min},
      {"10.5s4m", 4min + 10500ms},
      {"-2m3.4s", -(2min + 3400ms)},
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"39h9m14.425s", 39h + 9min + 14425ms},
      {"0.3333333333333333333h", 20min},
      {"0.830103483285477580700h", 49min + 48s + 372539827ns},
      {"9007199254740993ns", Duration((int64_t{1} << 53) + 1)},
      {"9223372036854775807ns", kMax},
      {"9223372036854775.807us", kMax},
      {"9223372036s854ms775us807ns", kMax},
      {"-9223372036854775808ns", kMin},
      {"-2562047h47m16.854775808s", kMin},
      // Digits past the precision of the fraction are dropped.
      {"0.100000000000000000000h", 6min},
      {"1.000000000000000000000000001s", 1s},
  };
  for (const Case& c : cases) {
    auto got = ParseDuration(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().text();
    // Comparing counts makes a failure print plain nanoseconds.
    EXPECT_EQ(got->count(), c.want.count()) << c.in;
  }
}

TEST(ParseDurationTest, RejectsWithGoErrors) {
  struct Case {
    std::string in;
    std::string want;
  };
  // A unit runs up to the next digit or dot, so "1s " fails on the unit "s " with its space. Zero
  // may stand without a unit as a single 0, but not as 00. These messages escape each byte outside
  // ASCII, so µ appears as \xc2\xb5, where Quote would keep it. In the overflow rows,
  // 9223372036854775.808us is one nanosecond past the highest value.
  const Case cases[] = {
      {"", R"(time: invalid duration "")"},
      {"3", R"(time: missing unit in duration "3")"},
      {"00", R"(time: missing unit in duration "00")"},
      {"1.5", R"(time: missing unit in duration "1.5")"},
      {"1h2", R"(time: missing unit in duration "1h2")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".", R"(time: invalid duration ".")"},
      {"-.", R"(time: invalid duration "-.")"},
      {".s", R"(time: invalid duration ".s")"},
      {"+.s", R"(time: invalid duration "+.s")"},
      {" 1s", R"(time: invalid duration " 1s")"},
      {"1s ", R"(time: unknown unit "s " in duration "1s ")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1x", R"(time: unknown unit "x" in duration "1x")"},
      {"1S", R"(time: unknown unit "S" in duration "1S")"},
      {"1\xc2\xb5x", R"(time: unknown unit "\xc2\xb5x" in duration "1\xc2\xb5x")"},
      {"\x85\x85", R"(time: invalid duration "\x85\x85")"},
      {"\xff"
       "ff",
       R"(time: invalid duration "\xffff")"},
      {"hello \xff"
       "ff world",
       R"(time: invalid duration "hello \xffff world")"},
      {"say \"x\"", R"(time: invalid duration "say \"x\"")"},
      // Overflow.
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"9223372036854775810ns", R"(time: invalid duration "9223372036854775810ns")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
      {"9223372036854775.808us", R"(time: invalid duration "9223372036854775.808us")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
      {"99999999999999999999s", R"(time: invalid duration "99999999999999999999s")"},
      // Two halves that add up past the range must not wrap around to zero.
      {"9223372036854775808ns9223372036854775808ns",
       R"(time: invalid duration "9223372036854775808ns9223372036854775808ns")"},
  };
  for (const Case& c : cases) {
    auto got = ParseDuration(c.in);
    ASSERT_FALSE(got.ok()) << c.in << " gave " << got->count();
    EXPECT_EQ(got.error().text(), c.want);
  }
}

TEST(ParseDurationTest, ReadsBackWhatFormatWrites) {
  const Duration cases[] = {0ns,     1ns,        999ns,          1us,  1001ns, 999999ns,
                            1ms,     1500ms,     59999ms,        1min, 83s,    1h + 2min,
                            -1500ms, 8min + 1ns, 3h + 7us + 9ns, kMax, kMin};
  for (Duration d : cases) {
    // Formatting must lose nothing, so the same count has to come back, also at both ends of the
    // range.
    auto back = ParseDuration(FormatDuration(d));
    ASSERT_TRUE(back.ok()) << FormatDuration(d);
    EXPECT_EQ(back->count(), d.count()) << FormatDuration(d);
  }
}

TEST(FormatFloatTest, StrconvShortestGForm) {
  struct Case {
    double in;
    const char* want;
  };
  // Exponents from -4 to 5 are written plainly and others in exponent form: 123456 stays as it is,
  // 1e6 becomes 1e+06, 0.0001 stays and 0.00001 becomes 1e-05. The exponent has a sign and at
  // least two digits. Negative zero keeps its sign, and positive infinity carries a plus.
  const Case cases[] = {
      {0, "0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {-0.0, "-0"},
      {100000, "100000"},
      {123456, "123456"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.1, "0.1"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFloat(c.in, FloatForm::kStrconvG), c.want) << c.in;
}

}  // namespace
}  // namespace tamso::base
