/*
 * Compares JSON output byte for byte with the expected text: string escapes, number formats, error
 * messages, compact and indented layouts, and key order. A Writer takes calls such as BeginObject,
 * Key and Double in document order and is then used up by Finish, which returns the text, or by
 * Close when it writes to a stream. Write does the same for a whole tree. The tests read a failure
 * from that last result, not from the call that caused it, so a bad value in mid-document does not
 * stop the calls after it.
 */
#include "base/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace tamso::base::json {
namespace {

// Finish is called on an rvalue, so a Writer serves for one document and every call here makes a
// new one. kCompact adds no line feed, which leaves just the quoted string to compare.
std::string Quoted(std::string_view s, bool escape_html = true) {
  Writer w(escape_html);
  w.String(s);
  return std::move(w).Finish(kCompact).value();
}

TEST(WriterTest, EscapesStringsAsGo) {
  struct Case {
    std::string in;
    bool escape_html;
    std::string want;
  };
  const Case cases[] = {
      {"plain / text", true, R"("plain / text")"},
      {"say \"hi\" \\ bye", true, R"("say \"hi\" \\ bye")"},
      {"a\nb\rc\td", true, R"("a\nb\rc\td")"},
      {"\b\f", true, R"("\b\f")"},
      {std::string("\x00\x01\x1f", 3), true, R"("\u0000\u0001\u001f")"},
      {"\x7f", true, "\"\x7f\""},
      {"<a href='x'>&</a>", true, R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"<a>&", false, R"("<a>&")"},
      {"line\u2028para\u2029", true, R"("line\u2028para\u2029")"},
      {"line\u2028para\u2029", false, R"("line\u2028para\u2029")"},
      {"caf\u00e9 \U0001F600", true, "\"caf\u00e9 \U0001F600\""},
      {"bad\xff", true, R"("bad\ufffd")"},
      {"cut\xe2\x82", true, R"("cut\ufffd\ufffd")"},
      {"surrogate\xed\xa0\x80", true, R"("surrogate\ufffd\ufffd\ufffd")"},
      {"overlong\xc0\xaf", true, R"("overlong\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quoted(c.in, c.escape_html), c.want) << "input: " << c.in;
  }
}

// Strings with nothing to escape are copied whole; one byte to escape
// anywhere in them, or none at all, gives the same text as Go.
TEST(WriterTest, EscapesAtEveryOffset) {
  // Here want is the text between the quotes; the loop adds the quotes and the padding around it.
  struct Special {
    std::string in;
    std::string want;
  };
  const Special specials[] = {
      {"", ""},
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"\n", R"(\n)"},
      {"\x1f", R"(\u001f)"},
      {"<", R"(\u003c)"},
      {"&", R"(\u0026)"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x80\xa8", R"(\u2028)"},
      {"\xff", R"(\ufffd)"},
  };
  for (const Special& sp : specials) {
    for (size_t before = 0; before <= 9; ++before) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{8}}) {
        const std::string head(before, 'a');
        const std::string tail(after, 'z');
        EXPECT_EQ(Quoted(head + sp.in + tail), "\"" + head + sp.want + tail + "\"")
            << head + sp.in + tail;
      }
    }
  }
}

TEST(WriterTest, FormatsFloatsInGoLayout) {
  struct Case {
    double in;
    std::string want;
  };
  // The rows stand on both sides of the switch to exponents: 1e20 is written out but 1e21 is not,
  // and 0.000001 is written out but 1e-7 is not. Digits are the fewest that read back to the same
  // double, padded with zeros, so 12345678901234567890.0 ends in 67000. A negative exponent has no
  // leading zero, and negative zero keeps its sign.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.125, "123456789.125"},
      {1e20, "100000000000000000000"},
      {12345678901234567890.0, "12345678901234567000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {0.0000012, "0.0000012"},
      {1e-7, "1e-7"},
      {-1.25e-9, "-1.25e-9"},
      {1.5e-10, "1.5e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    // FormatFloat and Writer::Double must agree, so both are held to the same text.
    EXPECT_EQ(FormatFloat(c.in), c.want);
    Writer w;
    w.Double(c.in);
    EXPECT_EQ(std::move(w).Finish(kCompact).value(), c.want);
  }
}

// The limits of both 64-bit types show that no integer goes through a double, whose 53 bits would
// turn 9223372036854775807 into 9223372036854775808.
TEST(WriterTest, WritesIntegersExactly) {
  Writer w;
  w.BeginArray();
  w.Int(0);
  w.Int(-42);
  w.Int(std::numeric_limits<int64_t>::min());
  w.Int(std::numeric_limits<int64_t>::max());
  w.Uint(std::numeric_limits<uint64_t>::max());
  w.EndArray();
  EXPECT_EQ(std::move(w).Finish(kCompact).value(),
            "[0,-42,-9223372036854775808,9223372036854775807,18446744073709551615]");
}

TEST(WriterTest, RefusesValuesJSONCannotHold) {
  struct Case {
    double in;
    std::string want;
  };
  const Case cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.BeginObject();
    w.Key("x");
    w.Double(c.in);
    // The object is still closed after the refused number, so the error that Finish returns is the
    // one from Double and not one about an open object.
    w.EndObject();
    auto out = std::move(w).Finish(kIndented);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().text(), c.want);
  }
}

TEST(WriterTest, LaysOutDocuments) {
  OrderedValue doc = OrderedValue::object();
  doc["a"] = {1, 2};
  doc["b"] = OrderedValue::object();
  doc["c"] = OrderedValue::array();
  // The string holds brackets, a comma, a colon and quotes, so a layout that took text inside
  // strings for structure would break lines there.
  doc["d"] = {{"e", nullptr}, {"f", "{[,:]} \"x\""}};
  doc["g"] = true;
  struct Case {
    WriteOptions options;
    std::string want;
  };
  // kCompactLine is kCompact plus a final line feed. Indented output also ends with one, and empty
  // objects and arrays stay closed on their line as {} and [].
  const Case cases[] = {
      {kCompact, R"({"a":[1,2],"b":{},"c":[],"d":{"e":null,"f":"{[,:]} \"x\""},"g":true})"},
      {kCompactLine, R"({"a":[1,2],"b":{},"c":[],"d":{"e":null,"f":"{[,:]} \"x\""},"g":true})"
                     "\n"},
      {kIndented,
       "{\n"
       "  \"a\": [\n"
       "    1,\n"
       "    2\n"
       "  ],\n"
       "  \"b\": {},\n"
       "  \"c\": [],\n"
       "  \"d\": {\n"
       "    \"e\": null,\n"
       "    \"f\": \"{[,:]} \\\"x\\\"\"\n"
       "  },\n"
       "  \"g\": true\n"
       "}\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Write(doc, c.options).value(), c.want);
  EXPECT_EQ(Write(OrderedValue::array(), kIndented).value(), "[]\n");
  EXPECT_EQ(Write(OrderedValue("x"), kIndented).value(), "\"x\"\n");
}

TEST(WriterTest, SortedAndOrderedTrees) {
  // Value orders keys by byte, so "B" (0x42) comes before "a" (0x61); OrderedValue below keeps the
  // order of insertion.
  Value sorted = {{"b", 1}, {"a", 2}, {"B", 3}};
  EXPECT_EQ(Write(sorted).value(), R"({"B":3,"a":2,"b":1})");
  OrderedValue ordered = OrderedValue::object();
  ordered["b"] = 1;
  ordered["a"] = 2;
  EXPECT_EQ(Write(ordered).value(), R"({"b":1,"a":2})");
  // Keys are escaped like any string.
  EXPECT_EQ(Write(Value{{"<k>", 1}}).value(), R"({"\u003ck\u003e":1})");
}

TEST(WriterTest, RawValuesAreCompactedAndKeepTheirNumbers) {
  struct Case {
    std::string raw;
    WriteOptions options;
    std::string want;
  };
  const Case cases[] = {
      {" { \"a\" : [ 1.50 , 12345678901234567890123 ] } ", kCompact,
       R"({"k":{"a":[1.50,12345678901234567890123]}})"},
      {"{\"a\": {\"b\": []}}", kIndented,
       "{\n  \"k\": {\n    \"a\": {\n      \"b\": []\n    }\n  }\n}\n"},
      {R"({"s":"<&> \u003c"})", kCompact, R"({"k":{"s":"\u003c\u0026\u003e \u003c"}})"},
      {R"({"s":"<&>"})", WriteOptions{.escape_html = false}, R"({"k":{"s":"<&>"}})"},
      {"\"a\u2028 b\"", kCompact, R"({"k":"a\u2028 b"})"},
      {"\"a\u2028 b\"", WriteOptions{.escape_html = false}, "{\"k\":\"a\u2028 b\"}"},
      {"\"bad \xff\"", kCompact, R"({"k":"bad \ufffd"})"},
  };
  for (const auto& c : cases) {
    // The constructor takes the escaping choice and Finish the layout, so both must come from the
    // same options.
    Writer w(c.options.escape_html);
    w.BeginObject();
    w.Key("k");
    w.Raw(c.raw);
    w.EndObject();
    EXPECT_EQ(std::move(w).Finish(c.options).value(), c.want) << c.raw;
  }
}

TEST(WriterTest, RawTextMustBeOneValue) {
  struct Case {
    std::string raw;
    std::string want;
  };
  // An empty text and an unclosed one fail alike. For "nul" the space in the message is not in the
  // input: it stands for the end of the text.
  const Case cases[] = {
      {"", "json: error calling MarshalJSON for type RawJSON: unexpected end of JSON input"},
      {"{", "json: error calling MarshalJSON for type RawJSON: unexpected end of JSON input"},
      {"1 2",
       "json: error calling MarshalJSON for type RawJSON: invalid character '2' after top-level "
       "value"},
      {"nul",
       "json: error calling MarshalJSON for type RawJSON: invalid character ' ' in literal null "
       "(expecting 'l')"},
      {"{'a':1}",
       "json: error calling MarshalJSON for type RawJSON: invalid character '\\'' looking for "
       "beginning of object key string"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.Raw(c.raw);
    auto out = std::move(w).Finish(kCompact);
    ASSERT_FALSE(out.ok()) << c.raw;
    EXPECT_EQ(out.error().text(), c.want);
  }
}

TEST(WriterTest, RawNodesInTrees) {
  // The raw object keeps z before a, although the Value around it sorts its own keys.
  Value doc = {{"n", RawNode("1.50")}, {"obj", RawNode("{ \"z\": 1, \"a\": 2 }")}};
  EXPECT_EQ(Write(doc).value(), R"({"n":1.50,"obj":{"z":1,"a":2}})");
  EXPECT_EQ(RawNodeText(doc["n"]).value(), "1.50");
  EXPECT_FALSE(RawNodeText(Value(1.5)).has_value());
  EXPECT_FALSE(RawNodeText(Value::binary({1, 2})).has_value());
  EXPECT_FALSE(Write(Value::binary({1, 2})).ok());
}

// A streaming writer lays a document out byte for byte as Finish does, in
// every layout, across its spills to the sink, raw values included.
TEST(WriterTest, StreamsTheSameBytesAsFinish) {
  // In compact form this is more than 250,000 bytes.
  Value big = Value::array();
  for (int i = 0; i < 5000; ++i)
    big.push_back(
        {{"i", i}, {"s", "<item> & \"" + std::to_string(i) + "\""}, {"e", Value::array()}});
  Value nested = {{"a", {{"b", {{"c", Value::array({Value::object(), 1.5, nullptr})}}}}},
                  {"raw", RawNode(R"({ "x" : [1.50, {"y": []}, {}], "z": "<\u2028>" })")},
                  {"rawscalar", RawNode(" 7 ")}};
  // Deeper than the line breaks kept ready (32 levels).
  Value deep = Value::array(
      {-1, 0, std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::min()});
  // Forty objects around one array put its elements at level 41.
  for (int i = 0; i < 40; ++i)
    deep = Value{{"level", i}, {"inner", deep}};
  const Value docs[] = {Value::object(), Value::array(), Value("x"), nested, big, deep};
  const WriteOptions layouts[] = {
      kCompact, kCompactLine, kIndented, {.indent = true, .newline = false, .escape_html = false}};
  for (const Value& doc : docs) {
    for (const WriteOptions& options : layouts) {
      // The writer may hold text between spills, so the sink is compared only after Close has
      // succeeded.
      std::ostringstream sink;
      Writer w(sink, options);
      w.Tree(doc);
      ASSERT_TRUE(std::move(w).Close().ok());
      EXPECT_EQ(sink.str(), Write(doc, options).value())
          << "indent=" << options.indent << " newline=" << options.newline;
    }
  }
}

// EndArray still follows the refused number, and the error comes out at Close with the text Finish
// would give. What the sink holds by then is not checked.
TEST(WriterTest, AStreamingWriterReportsItsFirstFailure) {
  std::ostringstream sink;
  Writer w(sink, kIndented);
  w.BeginArray();
  w.Int(1);
  w.Double(std::nan(""));
  w.EndArray();
  auto closed = std::move(w).Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().text(), "json: unsupported value: NaN");
}

}  // namespace
}  // namespace tamso::base::json
