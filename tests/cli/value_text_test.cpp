/*
 * Pins how flag values are converted between text and typed values: integers, booleans, floats,
 * CSV records and backquoted lists. Most tests walk a table of inputs and expected results.
 * Failures are compared by their full message, so the wording is part of the contract and not just
 * the fact of an error. In the table loops ok() is asserted before the value or the error is read,
 * which ends that test at the first row with the wrong outcome.
 */
#include "cli/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamso::cli::detail {
namespace {

// The prefix picks the base, and a bare leading zero means octal: "017" is 1*8 + 7 = 15. An
// underscore may sit between digits or right after a prefix, as in "0x_FF". The int64 minimum
// needs its own row because its magnitude is one more than the maximum, so parsing the digits as a
// positive int64 and then negating would overflow.
TEST(ParseIntTest, AcceptsGoIntegerLiterals) {
  struct Case {
    const char* in;
    int64_t want;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_FF", 255},
      {"-0b1", -1},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    auto r = ParseInt(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.in;
  }
}

// "08" fails because the leading zero selects octal, where 8 is not a digit. Underscores may not
// lead, trail or double up, and spaces are not trimmed. Well-formed numbers just past either int64
// limit get "value out of range" instead of "invalid syntax", and the message quotes the input
// unchanged.
TEST(ParseIntTest, RejectsWithStrconvTexts) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"abc", "strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {"1.5", "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"-", "strconv.ParseInt: parsing \"-\": invalid syntax"},
      {"08", "strconv.ParseInt: parsing \"08\": invalid syntax"},
      {"1__0", "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {"_1", "strconv.ParseInt: parsing \"_1\": invalid syntax"},
      {"1_", "strconv.ParseInt: parsing \"1_\": invalid syntax"},
      {" 1", "strconv.ParseInt: parsing \" 1\": invalid syntax"},
      {"9223372036854775808",
       "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809",
       "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range"},
      {"99999999999999999999999",
       "strconv.ParseInt: parsing \"99999999999999999999999\": value out of range"},
  };
  for (const Case& c : cases) {
    auto r = ParseInt(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().text(), c.want);
  }
}

// Only all-lower, all-upper and capitalized spellings count, so "tRUE" is refused, as is the empty
// string.
TEST(ParseBoolTest, AcceptsGoSpellingsOnly) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_FALSE(*ParseBool(f)) << f;
  for (const char* bad : {"yes", "tRUE", "", " true", "2"}) {
    auto r = ParseBool(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().text(),
              "strconv.ParseBool: parsing \"" + std::string(bad) + "\": invalid syntax");
  }
}

// Hexadecimal floats scale by a power of two: "0x1p-2" is 1 * 2^-2 = 0.25 and "0x1.8p1" is 1.5 * 2
// = 3. Underflow is not an error: "1e-400" gives 0, while the overflowing "1e400" is rejected in
// the next test.
TEST(ParseFloatTest, AcceptsGoFloatLiterals) {
  struct Case {
    const char* in;
    double want;
  };
  const Case cases[] = {
      {"0", 0},       {"1.5", 1.5},   {"-2.25", -2.25}, {".5", 0.5},         {"5.", 5},
      {"1e3", 1000},  {"1E-2", 0.01}, {"+3", 3},        {"1_000.5", 1000.5}, {"0x1p-2", 0.25},
      {"0x1.8p1", 3}, {"1e-400", 0},
  };
  for (const Case& c : cases) {
    auto r = ParseFloat(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().text();
    EXPECT_DOUBLE_EQ(*r, c.want) << c.in;
  }
  // NaN never equals itself, so it cannot go through the table's comparison. isinf accepts both
  // signs, hence the separate check that "-Inf" is negative.
  EXPECT_TRUE(std::isinf(*ParseFloat("inf")));
  EXPECT_TRUE(std::isinf(*ParseFloat("-Infinity")));
  EXPECT_LT(*ParseFloat("-Inf"), 0);
  EXPECT_TRUE(std::isnan(*ParseFloat("NaN")));
}

// "0x1" is refused because a hexadecimal float needs a p exponent, although ParseInt takes
// hexadecimal without one. A sign is allowed on infinity but not on NaN.
TEST(ParseFloatTest, RejectsWithStrconvTexts) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "strconv.ParseFloat: parsing \"\": invalid syntax"},
      {"x", "strconv.ParseFloat: parsing \"x\": invalid syntax"},
      {"1e", "strconv.ParseFloat: parsing \"1e\": invalid syntax"},
      {"0x1", "strconv.ParseFloat: parsing \"0x1\": invalid syntax"},
      {"1.2.3", "strconv.ParseFloat: parsing \"1.2.3\": invalid syntax"},
      {"infx", "strconv.ParseFloat: parsing \"infx\": invalid syntax"},
      {"+nan", "strconv.ParseFloat: parsing \"+nan\": invalid syntax"},
      {"1e400", "strconv.ParseFloat: parsing \"1e400\": value out of range"},
  };
  for (const Case& c : cases) {
    auto r = ParseFloat(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().text(), c.want);
  }
}

// Empty input gives no fields, while a quoted empty string gives one empty field. Reading stops at
// the first line break outside quotes, so "a\nb" yields just "a"; inside quotes the break is data.
// Spaces around a field are kept.
TEST(CSVTest, ReadsOneRecord) {
  using V = std::vector<std::string>;
  struct Case {
    const char* in;
    V want;
  };
  const Case cases[] = {
      {"", V{}},
      {"a", V{"a"}},
      {"a,b", V{"a", "b"}},
      {"a,,b", V{"a", "", "b"}},
      {"a,", V{"a", ""}},
      {" a , b", V{" a ", " b"}},
      {"\"x,y\",z", V{"x,y", "z"}},
      {"\"say \"\"hi\"\"\"", V{"say \"hi\""}},
      {"\"\"", V{""}},
      {"a\nb", V{"a"}},
      {"\"multi\nline\",x", V{"multi\nline", "x"}},
      {"a\r\n", V{"a"}},
  };
  for (const Case& c : cases) {
    auto r = ReadCSVRecord(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.in;
  }
}

// Columns count from 1 across the whole line, not within the field: in x,a"b the stray quote is at
// column 4. An unclosed quote is reported one past the end, so the four characters of "abc give
// column 5.
TEST(CSVTest, ReportsQuoteErrors) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"a\"b", "parse error on line 1, column 2: bare \" in non-quoted field"},
      {"x,a\"b", "parse error on line 1, column 4: bare \" in non-quoted field"},
      {"\"a\"b", "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
      {"\"abc", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
  };
  for (const Case& c : cases) {
    auto r = ReadCSVRecord(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().text(), c.want);
  }
}

// The result carries no line ending. A leading space forces quotes but a trailing one does not.
TEST(CSVTest, WritesAndQuotesWhereNeeded) {
  EXPECT_EQ(WriteCSVRecord({}), "");
  EXPECT_EQ(WriteCSVRecord({"a", "b"}), "a,b");
  EXPECT_EQ(WriteCSVRecord({"a,b", "c"}), "\"a,b\",c");
  EXPECT_EQ(WriteCSVRecord({"say \"hi\""}), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(WriteCSVRecord({" lead", "trail "}), "\" lead\",trail ");
  // A single empty field is written just like no fields at all, so reading it back with
  // ReadCSVRecord gives an empty record, not one empty field.
  EXPECT_EQ(WriteCSVRecord({""}), "");
  EXPECT_EQ(WriteCSVRecord({"", ""}), ",");
  EXPECT_EQ(WriteCSVRecord({"two\nlines"}), "\"two\nlines\"");
}

// Items are separated by spaces, not commas. A backquoted item is written raw, so a tab stays as
// it is; an item holding a backquote or a newline falls back to double quotes, with the newline
// escaped as \n.
TEST(BackquoteListTest, UsesBackquotesWherePossible) {
  EXPECT_EQ(BackquoteList({}), "[]");
  EXPECT_EQ(BackquoteList({"foo"}), "[`foo`]");
  EXPECT_EQ(BackquoteList({"a b", "c"}), "[`a b` `c`]");
  EXPECT_EQ(BackquoteList({"x`y"}), "[\"x`y\"]");
  EXPECT_EQ(BackquoteList({"tab\there"}), "[`tab\there`]");
  EXPECT_EQ(BackquoteList({"new\nline"}), "[\"new\\nline\"]");
}

}  // namespace
}  // namespace tamso::cli::detail
