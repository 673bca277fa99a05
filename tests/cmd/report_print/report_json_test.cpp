/*
 * Turns a raw report into the JSON shown to users: parse, remove internal keys, then print with an
 * indent of two. The first two tests call the removal and the printing on their own; the others go
 * through buildUserFacingReportJSON, which also does the parsing.
 */
#include "cmd/report_print/report_json.h"

#include <gtest/gtest.h>

namespace tamso::cmd {
namespace {

using base::json::Value;

// The input uses each of the nine internal keys at least once. An object that loses all its keys
// stays in place as {}, so lists keep their length.
TEST(ReportJSON, InternalKeysGoAtEveryDepth) {
  Value v = Value::parse(R"({
    "run_config": 1, "keep": {"expected_states": [], "s3_bucket": "b", "x": 1},
    "steps": [{"video_s3_key": "k", "actions": [{"screenshot_before_s3_key": "s",
               "screenshot_before_clean_s3_key": "c", "screenshot_after_s3_key": "a",
               "grounding_crop_s3_key": "g", "device_logs_s3_key": "d", "id": "a1"}]}],
    "lists": [[{"run_config": 2}]]})");
  sanitizeUserFacingReportJSON(v);
  EXPECT_EQ(v, Value::parse(R"({"keep": {"x": 1}, "steps": [{"actions": [{"id": "a1"}]}],
                                "lists": [[{}]]})"));
  // A key added to the list changes this count; the input above should then gain it as well.
  EXPECT_EQ(internalReportJSONKeys().size(), 9u);
}

// Keys are sorted, and empty arrays and objects stay on one line.
TEST(ReportJSON, PrettyWithoutHTMLEscapingAndWithoutFinalLineFeed) {
  auto text = marshalPrettyJSON(Value::parse(R"({"b": "<a&b>", "a": [1, {}], "c": []})"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": \"<a&b>\",\n  \"c\": []\n}");
}

TEST(ReportJSON, NumbersComeOutAsDoubles) {
  // 12345678901234567890 is beyond the 2^53 up to which a double holds every integer, so its last
  // digits come out as zeros. Negative zero keeps its sign.
  auto text = buildUserFacingReportJSON(R"([1, 1.50, 12345678901234567890, 1e21, -0.0, 3e-7])");
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text, "[\n  1,\n  1.5,\n  12345678901234567000,\n  1e+21,\n  -0,\n  3e-7\n]");
}

TEST(ReportJSON, UndecodableReports) {
  auto bad = buildUserFacingReportJSON("{\"a\":");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // parser's own detail open.
  EXPECT_EQ(bad.error().text().rfind("failed to parse report JSON: ", 0), 0u) << bad.error().text();
  EXPECT_FALSE(buildUserFacingReportJSON("").ok());
  auto scalar = buildUserFacingReportJSON("\"x\"");
  ASSERT_TRUE(scalar.ok());
  EXPECT_EQ(*scalar, "\"x\"");
}

}  // namespace
}  // namespace tamso::cmd
