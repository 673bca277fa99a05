/*
 * Formats what was recorded of a run for the terminal: sizes, identity values, property list
 * values on one line, the run summary and the listing of captured state. The value formatters
 * return strings and are tested at their limits. The two printers write to a stream and are fed
 * hand-made records.
 */
#include "cmd/report_print/run_inspect_print.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "runinspect/device_state.h"
#include "runinspect/summary.h"

namespace tamso::cmd {
namespace {

using base::json::Value;

TEST(RunInspectFormatTest, Bytes) {
  EXPECT_EQ(formatBytes(1023), "1023 B");
  EXPECT_EQ(formatBytes(1024), "1.0 KiB");
  // The unit is chosen before rounding: 1048575 is one byte short of a MiB, so it stays in KiB and
  // rounds up to 1024.0.
  EXPECT_EQ(formatBytes(1048575), "1024.0 KiB");
  EXPECT_EQ(formatBytes(1048576), "1.0 MiB");
}

TEST(RunInspectFormatTest, IdentityValues) {
  // Integers are formatted like doubles, so 2000000 gets an exponent while 123456 does not. Digits
  // are not cut to six: 1234567 keeps all seven.
  EXPECT_EQ(formatIdentityValue(Value(2000000)), "2e+06");
  EXPECT_EQ(formatIdentityValue(Value(12)), "12");
  EXPECT_EQ(formatIdentityValue(Value(0.5)), "0.5");
  EXPECT_EQ(formatIdentityValue(Value(123456.0)), "123456");
  EXPECT_EQ(formatIdentityValue(Value(0.00001)), "1e-05");
  EXPECT_EQ(formatIdentityValue(Value(1234567.0)), "1.234567e+06");
  EXPECT_EQ(formatIdentityValue(Value()), "null");
  EXPECT_EQ(formatIdentityValue(Value(true)), "true");
  EXPECT_EQ(formatIdentityValue(Value("a<b")), "a<b");
  EXPECT_EQ(formatIdentityValue(Value::array({1, "x"})), "[1,\"x\"]");
}

TEST(RunInspectFormatTest, PlistValues) {
  // A fraction is dropped, not rounded, so 42.7 gives 42 and -3.9 below gives -3. A missing length
  // counts as 0.
  EXPECT_EQ(formatPlistValueOneline(Value{{"__bytes__", true}, {"len", 42.7}}), "<bytes len=42>");
  EXPECT_EQ(formatPlistValueOneline(Value{{"__bytes__", true}}), "<bytes len=0>");
  // A length from the device beyond what an integer holds stays at its bounds.
  for (const auto& [len, shown] : std::vector<std::pair<Value, std::string>>{
           {Value(1e300), "<bytes len=9223372036854775807>"},
           {Value(-1e300), "<bytes len=-9223372036854775808>"},
           {Value(18446744073709551615u), "<bytes len=9223372036854775807>"},
           {Value(-3.9), "<bytes len=-3>"}}) {
    // Converting a double such as 1e300 to a 64-bit integer is undefined in C++, so the bounds
    // have to be applied before the conversion.
    EXPECT_EQ(formatPlistValueOneline(Value{{"__bytes__", true}, {"len", len}}), shown) << len;
  }
  std::string long_text(250, 'a');
  // The limit is 200 bytes. The ellipsis takes 3 bytes in UTF-8, which leaves 197 for the text.
  EXPECT_EQ(formatPlistValueOneline(Value(long_text)), std::string(197, 'a') + "…");
  EXPECT_EQ(formatPlistValueOneline(Value(std::string(200, 'b'))), std::string(200, 'b'));
  // A value from the device is cut between characters: an emoji across the
  // cut is left out whole, so the line stays valid UTF-8.
  const std::string emoji_run = std::string(195, 'c') + "😀😀";
  EXPECT_EQ(formatPlistValueOneline(Value(emoji_run)), std::string(195, 'c') + "…");
  // Three emoji of 4 bytes and two joiners of 3 make 18 bytes shown as one character. The cut at
  // 197 = 183 + 14 falls exactly between two code points, so stepping back to a valid UTF-8
  // boundary is not enough: the whole joined group has to go.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  EXPECT_EQ(formatPlistValueOneline(Value(std::string(183, 'f') + family + "x")),
            std::string(183, 'f') + "…");
  // Nested values are printed as JSON with <, > and & escaped, unlike the plain identity string
  // a<b above.
  EXPECT_EQ(formatPlistValueOneline(Value{{"k", "<&>"}}), "{\"k\":\"\\u003c\\u0026\\u003e\"}");
}

TEST(RunInspectFormatTest, SummaryMarkersAreCaseSensitive) {
  runinspect::Summary s;
  s.task_id = "t";
  // Failed with a capital gets blanks where the lowercase warning gets its ! mark.
  s.steps = {{1, "x", "d", "Failed", ""}, {2, "y", "e", "warning", ""}};
  std::ostringstream out;
  printSummary(out, s);
  EXPECT_NE(out.str().find("\n     1. [x] d\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\n  !  2. [y] e\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("IDENTITY"), std::string::npos);
}

TEST(RunInspectFormatTest, StateListingWithoutPlists) {
  std::ostringstream out;
  // The PLIST heading stays even with nothing under it, while the sentry_envelope entry is left
  // out of the listing.
  printStateListing(
      out, {{"db", "sqlite", 0, 2, 1, 1, false}, {"env", "sentry_envelope", 0, 0, 1, 1, false}});
  EXPECT_EQ(out.str(),
            "PLIST\n  (none)\n\nSQLITE\n  db  (2 tables, steps 1..1)\n\n"
            "Inspect one: `tamso run state <task_id> --path <p>`\n");
  std::ostringstream empty;
  printStateListing(empty, {});
  EXPECT_EQ(empty.str(), "No captured paths in this run.\n");
}

}  // namespace
}  // namespace tamso::cmd
