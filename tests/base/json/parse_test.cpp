/*
 * Feeds literal JSON texts to Parse, ParseOrdered and Validate and checks the values, the error
 * texts and the byte offsets that come back. Most tests loop over a table of input and expected
 * result, streaming the input into the failure message so that a broken row can be found.
 * Successful parses are often checked by writing the value back with Write, so a change in the
 * writer can fail tests here too. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json/value.h"
#include "base/json/writer.h"

namespace tamso::base::json {
namespace {

// The end of the text acts like a trailing space where a token is still unfinished: "tru" and
// "1e+" therefore complain about ' ', while "[1" and an open string report an unexpected end. In
// "01" the number is already complete after the 0, so the 1 counts as text after the top-level
// value. The last row names U+00C3 because the message takes the first byte of the two-byte
// character alone.
TEST(ParseTest, SyntaxErrorsUseGoTexts) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {"<html>", "invalid character '<' looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e+", "invalid character ' ' in exponent of numeric literal"},
      {"01", "invalid character '1' after top-level value"},
      {"tru", "invalid character ' ' in literal true (expecting 'e')"},
      {"nulL", "invalid character 'L' in literal null (expecting 'l')"},
      {"fals", "invalid character ' ' in literal false (expecting 'e')"},
      {"{} {}", "invalid character '{' after top-level value"},
      {"[1", "unexpected end of JSON input"},
      {"\"open", "unexpected end of JSON input"},
      {"\xc3\xa9", "invalid character '\u00c3' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    auto parsed = Parse(c.in);
    ASSERT_FALSE(parsed.ok()) << c.in;
    EXPECT_EQ(parsed.error().text(), c.want) << c.in;
    // The generic error must still give access to the typed SyntaxError, since callers read the
    // offset from it.
    EXPECT_NE(As<SyntaxError>(parsed.error()), nullptr);
  }
}

TEST(ParseTest, NestingIsBounded) {
  // The limit is inclusive: kMaxDepth open brackets parse, and one more fails at the bracket that
  // goes too deep. The input has no spaces, so writing the parsed value must give back the same
  // text.
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  ASSERT_TRUE(Parse(ok).ok());
  EXPECT_EQ(Write(Parse(ok).value()).value(), ok);
  std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  auto parsed = Parse(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().text(), "invalid character '[' exceeded max depth");
}

TEST(ParseTest, StringsAreDecodedAndRepaired) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20ac")", "\u00e9\u20ac"},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\ud83d")", "\uFFFD"},
      {R"("\ude00x")", "\uFFFDx"},
      {R"("\ud83d\u0041")", "\uFFFDA"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"caf\xc3\xa9\"", "caf\u00e9"},
      {"\"bad\xff\xfe!\"", "bad\uFFFD\uFFFD!"},
      {"\"cut\xe2\x82\"", "cut\uFFFD\uFFFD"},
      {"\"sur\xed\xa0\x80\"", "sur\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    auto parsed = Parse(c.in);
    ASSERT_TRUE(parsed.ok()) << c.in << ": " << parsed.error().text();
    EXPECT_EQ(parsed->get<std::string>(), c.want) << c.in;
  }
  // Keys are repaired too.
  auto obj = Parse("{\"k\xff\":1}");
  ASSERT_TRUE(obj.ok());
  EXPECT_TRUE(obj->contains("k\uFFFD"));
}

// Strings are read a word at a time between the bytes that need decoding:
// each such byte, at every offset of strings longer than a word, in values
// and in keys.
TEST(ParseTest, StringsDecodeTheSameAtEveryOffset) {
  struct Special {
    std::string written;
    std::string decoded;
  };
  const Special specials[] = {
      {R"(\")", "\""},
      {R"(\\)", "\\"},
      {R"(\n)", "\n"},
      {R"(\u00e9)", "\u00e9"},
      {"\xc3\xa9", "\u00e9"},
      {"\xe2\x80\xa8", "\u2028"},
      {"\xf0\x9f\x98\x80", "\U0001F600"},
      {"\xff", "\uFFFD"},
  };
  for (const Special& sp : specials) {
    // With 8-byte words, 0 to 17 leading bytes put the special byte at each position of the first
    // two words and at the start of a third. The tail lengths 0, 1, 7, 8 and 9 end the string just
    // before, at and after a word boundary.
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}}) {
        const std::string head(before, 'a');
        const std::string tail(after, 'z');
        const std::string text = head + sp.written + tail;
        const std::string want = head + sp.decoded + tail;
        auto value = Parse("\"" + text + "\"");
        ASSERT_TRUE(value.ok()) << text;
        EXPECT_EQ(value->get<std::string>(), want) << text;
        // The second key is the plain tail, so a reader that runs past the first key's end would
        // damage it. The two keys cannot collide, because the decoded special makes the first one
        // longer; with an empty tail the second key is "".
        auto object = Parse("{\"" + text + "\": 1, \"" + tail + "\": 2}");
        ASSERT_TRUE(object.ok()) << text;
        EXPECT_TRUE(object->contains(want)) << text;
        EXPECT_TRUE(object->contains(tail)) << text;
      }
    }
  }
}

// Integers stay exact up to 18446744073709551615; one more no longer fits 64 bits and turns into a
// double, written as 18446744073709552000. An exponent makes a number a float even if it is whole,
// yet 1e2 is written as 100. Negative zero keeps its sign.
TEST(ParseTest, Numbers) {
  auto doc = Parse(
      R"([0, -7, 9223372036854775807, 18446744073709551615, 18446744073709551616, 1.50, 1e2, -0, 1e-400])");
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  const Value& v = *doc;
  EXPECT_TRUE(v[0].is_number_integer());
  EXPECT_EQ(v[1].get<int64_t>(), -7);
  EXPECT_EQ(v[2].get<int64_t>(), 9223372036854775807);
  EXPECT_TRUE(v[3].is_number_unsigned());
  EXPECT_EQ(v[3].get<uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(v[4].is_number_float());
  EXPECT_EQ(v[5].get<double>(), 1.5);
  EXPECT_TRUE(v[6].is_number_float());
  EXPECT_EQ(v[8].get<double>(), 0);
  EXPECT_EQ(Write(v).value(),
            "[0,-7,9223372036854775807,18446744073709551615,18446744073709552000,1.5,100,-0,0]");

  // Overflow and underflow differ: 1e-400 above quietly becomes 0, but 1e400 has no finite double
  // and fails the whole parse.
  auto huge = Parse("[1e400]");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(),
            "expected a number in the 64-bit float range, got the number 1e400");
}

TEST(ParseTest, ExactNumbersSurviveARoundTrip) {
  const std::string text = R"({"b":[1.50,-0,123456789012345678901234567890,1E+2],"a":0.10})";
  // With exact_numbers the written digits are kept, so 1.50, 1E+2 and a 30-digit integer come back
  // unchanged instead of passing through a double. Parse still sorts the keys, which is why "a"
  // moves ahead of "b"; ParseOrdered returns the input text byte for byte.
  auto doc = Parse(text, ParseOptions{.exact_numbers = true});
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(RawNodeText((*doc)["a"]).value(), "0.10");
  EXPECT_EQ(Write(*doc).value(), R"({"a":0.10,"b":[1.50,-0,123456789012345678901234567890,1E+2]})");
  auto ordered = ParseOrdered(text, ParseOptions{.exact_numbers = true});
  ASSERT_TRUE(ordered.ok());
  EXPECT_EQ(Write(*ordered).value(), text);
}

TEST(ParseTest, ObjectsSortOrKeepOrderAndLaterKeysWin) {
  const std::string text = R"({"z":1,"a":{"y":2,"x":3},"z":4})";
  EXPECT_EQ(Write(Parse(text).value()).value(), R"({"a":{"x":3,"y":2},"z":4})");
  // A repeated key takes the later value but keeps its first position: z becomes 4 and still comes
  // before a.
  EXPECT_EQ(Write(ParseOrdered(text).value()).value(), R"({"z":4,"a":{"y":2,"x":3}})");
}

TEST(ParseTest, ValidateChecksWithoutBuilding) {
  EXPECT_TRUE(Validate(" {\"a\": [true, false, null, \"x\", -1.5e-3]} \n").ok());
  EXPECT_FALSE(Validate("{\"a\": [}").ok());
}

// Long runs of plain bytes in strings end at the first byte that matters:
// the texts and the offsets (bytes read, the bad one included) are Go's.
TEST(ParseTest, ValidateFindsFaultsAfterLongStrings) {
  // Much longer than a machine word, so a scan that takes many bytes at a time has to stop at
  // exactly the right one.
  const std::string run(5000, 'a');
  struct Case {
    std::string in;
    std::string want;  // "" for valid text
    size_t offset;
  };
  // Offsets count from the start of the text through the bad byte. For the \x01 row that is one
  // quote, 5000 letters and the bad byte, so 5002 or run.size() + 2. The cut-off object has no bad
  // byte, and its offset is the full length of the text.
  const Case cases[] = {
      {"[\"" + run + "\", \"\\\"" + run + "\\\\\"]", "", 0},
      {"{\"" + run + "\":\"caf\xc3\xa9 \xff\"}", "", 0},
      {"\"" + run + "\x01\"", "invalid character '\\x01' in string literal", run.size() + 2},
      {"[\"" + run + "\" x]", "invalid character 'x' after array element", run.size() + 5},
      {"[\"" + run + "\\q\"]", "invalid character 'q' in string escape code", run.size() + 4},
      {"[\"" + run + "\\u00g0\"]", "invalid character 'g' in \\u hexadecimal character escape",
       run.size() + 7},
      {"{\"" + run, "unexpected end of JSON input", run.size() + 2},
      {"\"" + run + "\" {}", "invalid character '{' after top-level value", run.size() + 4},
  };
  for (const auto& c : cases) {
    Status st = Validate(c.in);
    if (c.want.empty()) {
      // Failure messages show 40 bytes of the input, as most of the rest is the long run.
      EXPECT_TRUE(st.ok()) << c.in.substr(0, 40);
      continue;
    }
    ASSERT_FALSE(st.ok()) << c.in.substr(0, 40);
    EXPECT_EQ(st.error().text(), c.want);
    const SyntaxError* syntax = As<SyntaxError>(st.error());
    ASSERT_NE(syntax, nullptr);
    EXPECT_EQ(syntax->offset, c.offset) << c.want;
  }
}

}  // namespace
}  // namespace tamso::base::json
