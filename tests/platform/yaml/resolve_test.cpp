/*
 * Pins how untagged scalar text gets its type and how number text becomes a value. The two are
 * separate steps: the tag follows from the shape of the text, while the parsers also apply range
 * limits and return an empty optional when the text does not fit.
 */
#include "platform/yaml/resolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/yaml/node.h"

namespace tamso::platform::yaml {
namespace {

// Near misses sit beside the accepted spellings. 0o17 is an integer, but 0o18 falls back to a
// string because 8 is no octal digit; nULL is a string because its letter case is not one of the
// listed forms. A bare date needs a two-digit month, yet a full timestamp takes a one-digit hour,
// as in 1:02:03.
TEST(ResolvePlainTag, CoreSchemaWithTimestampsAndMerge) {
  struct Case {
    std::string_view text;
    std::string_view tag;
  };
  const Case cases[] = {
      {"", kNullTag},
      {"~", kNullTag},
      {"null", kNullTag},
      {"Null", kNullTag},
      {"NULL", kNullTag},
      {"nULL", kStrTag},
      {"true", kBoolTag},
      {"True", kBoolTag},
      {"TRUE", kBoolTag},
      {"false", kBoolTag},
      {"False", kBoolTag},
      {"FALSE", kBoolTag},
      {"tRUE", kStrTag},
      {"yes", kStrTag},
      {"no", kStrTag},
      {"on", kStrTag},
      {"off", kStrTag},
      {"0", kIntTag},
      {"42", kIntTag},
      {"-7", kIntTag},
      {"+7", kIntTag},
      {"007", kIntTag},
      {"99999999999999999999", kIntTag},
      {"0o17", kIntTag},
      {"0o18", kStrTag},
      {"0x1F", kIntTag},
      {"0x1g", kStrTag},
      {"0x", kStrTag},
      {"1_000", kStrTag},
      {"0b101", kStrTag},
      {"-", kStrTag},
      {"+", kStrTag},
      {"1.5", kFloatTag},
      {"1.", kFloatTag},
      {".5", kFloatTag},
      {"-.5", kFloatTag},
      {"1e3", kFloatTag},
      {"1E+3", kFloatTag},
      {"1.5e-3", kFloatTag},
      {"1e", kStrTag},
      {".", kStrTag},
      {"1.2.3", kStrTag},
      {".inf", kFloatTag},
      {"-.Inf", kFloatTag},
      {"+.INF", kFloatTag},
      {".nan", kFloatTag},
      {".NaN", kFloatTag},
      {"-.nan", kStrTag},
      {"nan", kStrTag},
      {"2001-12-14", kTimestampTag},
      {"2001-1-14", kStrTag},
      {"2001-12-14t21:59:43.10-05:00", kTimestampTag},
      {"2001-12-14T21:59:43Z", kTimestampTag},
      {"2001-12-14 21:59:43.10 -5", kTimestampTag},
      {"2001-12-14 21:59:43.10 Z", kTimestampTag},
      {"2002-12-14 1:02:03", kTimestampTag},
      {"2001-12-14 21:59", kStrTag},
      {"2001-12-14x", kStrTag},
      {"12:30", kStrTag},
      {"<<", kMergeTag},
      {"<", kStrTag},
      {"hello", kStrTag},
      {"1 2", kStrTag},
  };
  for (const Case& c : cases) {
    // The quotes keep the empty text visible in a failure message.
    EXPECT_EQ(ResolvePlainTag(c.text), c.tag) << "text: \"" << c.text << "\"";
  }
}

TEST(ScalarNumbers, IntegersAndFloats) {
  struct Case {
    std::string text;
    std::optional<int64_t> int64;
    std::optional<double> number;
  };
  // One text may suit one parser and not the other: 0o17 is the integer 15 but no float.
  // 9223372036854775808 is one past INT64_MAX, so the integer is empty while the double holds it
  // exactly.
  for (const Case& c : std::vector<Case>{
           {"42", 42, 42},
           {"-0x1F", -31, -31},
           {"0o17", 15, std::nullopt},
           {"+7", 7, 7},
           {"9223372036854775807", INT64_MAX, 9223372036854775807.0},
           {"-9223372036854775808", INT64_MIN, -9223372036854775808.0},
           {"9223372036854775808", std::nullopt, 9223372036854775808.0},
           {"1.5e3", std::nullopt, 1500},
           {"-.INF", std::nullopt, -INFINITY},
           {"", std::nullopt, std::nullopt},
           {"0x", std::nullopt, std::nullopt},
           {"12abc", std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInt64Text(c.text), c.int64);
    EXPECT_EQ(ParseFloatText(c.text), c.number);
  }
  // The magnitude reaches the full unsigned range; one more, ending in 616, yields nothing,
  // although the tag table still calls a 20-digit number an integer.
  auto big = ParseIntText("18446744073709551615");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->magnitude, UINT64_MAX);
  EXPECT_FALSE(ParseIntText("18446744073709551616"));
  // NaN never equals itself, so it cannot be a row in the table above.
  EXPECT_TRUE(std::isnan(*ParseFloatText(".NaN")));
}

}  // namespace
}  // namespace tamso::platform::yaml
