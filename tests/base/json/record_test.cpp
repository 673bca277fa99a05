/*
 * Encodes and decodes the records from sample_records.h and compares the JSON text, the field
 * values and the error messages with fixed expectations. Encode walks a record's fields in the
 * order of their declarations; Decode starts from a default record, while DecodeInto changes one
 * that already holds values. The tests cover presence rules, null handling, key matching, raw and
 * self-coding fields and the wording of type errors. Expected texts are spelled out in full, so a
 * change to a sample record's fields or flags usually means changing them here as well.
 */
#include "base/json/record.h"

#include <gtest/gtest.h>

#include "base/json/sample_records.h"

namespace tamso::sample {
namespace {

namespace json = base::json;

// EncodesInFieldOrder repeats this text in its expected output, so the two must change together.
const char kUUID[] = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

// Fills the fields with values that show a rule when encoded: characters that need HTML escaping,
// the largest uint64_t, map keys given out of order, a limit that is set but zero, and raw text
// with extra spaces. maybe_shape stays unset, so its key must be missing from the output.
Sample FullSample() {
  Sample s;
  s.name = "smoke <test>";
  s.count = -3;
  s.size = 18446744073709551615u;
  s.ratio = 0.5;
  s.enabled = true;
  s.labels = {"a", "b"};
  s.totals = {{"zeta", 1}, {"alpha", 2}};
  s.primary = Tag{"t1", "first", "red"};
  s.secondary = Tag{"t2", "second", ""};
  s.tags = std::vector<Tag>{Tag{"t3", "third", ""}};
  s.limit = 0;
  s.cursor = "next";
  s.status = RunStatus{"running"};
  s.id = *base::UUID::Parse(kUUID);
  // The second argument is in nanoseconds: half a second is written as ".5", without trailing
  // zeros.
  s.at = base::Time::FromUnix(1767225600, 500000000);
  s.extra = RawJSON{"{ \"price\": 1.50 }"};
  s.meta = Value{{"k", "v"}};
  s.shape.held = R"({"kind":"circle"})";
  return s;
}

TEST(RecordTest, EncodesInFieldOrder) {
  // Fields keep their declared order, while the keys of totals come out sorted because std::map
  // holds them that way. The raw extra field loses its spaces but keeps the digits 1.50. A limit
  // of 0 is written, since an optional field is left out when unset, not when zero.
  EXPECT_EQ(json::Encode(FullSample()).value(),
            R"({"name":"smoke \u003ctest\u003e","count":-3,"size":18446744073709551615,)"
            R"("ratio":0.5,"enabled":true,"labels":["a","b"],"totals":{"alpha":2,"zeta":1},)"
            R"("primary":{"id":"t1","name":"first","color":"red"},)"
            R"("secondary":{"id":"t2","name":"second"},"tags":[{"id":"t3","name":"third"}],)"
            R"("limit":0,"cursor":"next","status":"running",)"
            R"("id":"6ba7b811-9dad-11d1-80b4-00c04fd430c8","at":"2026-01-01T00:00:00.5Z",)"
            R"("extra":{"price":1.50},"meta":{"k":"v"},"shape":{"kind":"circle"}})");
  // A default record shows which keys survive: kOmitEmpty and kOptional fields vanish, kNullable
  // ones turn into null, and unflagged ones are written with their zero value. shape is null
  // because its own MarshalJSON returns that text.
  EXPECT_EQ(json::Encode(Sample{}).value(),
            R"({"name":"","count":0,"enabled":false,"primary":{"id":"","name":""},)"
            R"("tags":null,"cursor":null,"id":"00000000-0000-0000-0000-000000000000",)"
            R"("at":"0001-01-01T00:00:00Z","shape":null})");
}

TEST(RecordTest, EncodesEachPresenceRule) {
  struct Case {
    Presences in;
    std::string want;
  };
  // The second row separates the rules for empty values: omit disappears, but opt is set to "" and
  // therefore written. An unset nil_list gives null and a set but empty one gives [], while the
  // plain list is [] even in a default record.
  const Case cases[] = {
      {Presences{}, R"({"always":"","nullable":null,"list":[],"nil_list":null})"},
      {Presences{"", "", "", "", {}, std::vector<std::string>{}},
       R"({"always":"","opt":"","nullable":"","list":[],"nil_list":[]})"},
      {Presences{"a", "o", "p", "n", {"x"}, std::vector<std::string>{"y"}},
       R"({"always":"a","omit":"o","opt":"p","nullable":"n","list":["x"],"nil_list":["y"]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::Encode(c.in).value(), c.want);
}

TEST(RecordTest, DecodesEachPresenceRule) {
  struct Case {
    std::string name;
    std::string in;
    Presences want;
  };
  // Absent and null give the same result here because Decode starts from default values;
  // NullAndAbsentKeysOverExistingValues shows where they differ. An empty list must produce a set
  // nil_list that holds an empty vector, not an unset one.
  const Case cases[] = {
      {"absent", "{}", Presences{}},
      {"null",
       R"({"always":null,"omit":null,"opt":null,"nullable":null,"list":null,"nil_list":null})",
       Presences{}},
      {"empty", R"({"always":"","omit":"","opt":"","nullable":"","list":[],"nil_list":[]})",
       Presences{"", "", "", "", {}, std::vector<std::string>{}}},
      {"present",
       R"({"always":"a","omit":"o","opt":"p","nullable":"n","list":["x"],"nil_list":["y"]})",
       Presences{"a", "o", "p", "n", {"x"}, std::vector<std::string>{"y"}}},
  };
  for (const auto& c : cases) {
    auto got = json::Decode<Presences>(c.in);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.name << ": " << json::Encode(*got).value();
  }
}

TEST(RecordTest, NullAndAbsentKeysOverExistingValues) {
  // Go's rules: null leaves scalars alone, clears lists, resets optionals;
  // missing keys change nothing.
  Presences p{"a", "o", "p", "n", {"x"}, std::vector<std::string>{"y"}};
  ASSERT_TRUE(json::DecodeInto(R"({"always":null,"omit":null,"opt":null,"list":null})", p).ok());
  // always and omit survive because null does not touch a string, whereas nullable and nil_list
  // survive because their keys are missing from the text.
  EXPECT_EQ(p, (Presences{"a", "o", std::nullopt, "n", {}, std::vector<std::string>{"y"}}));
}

TEST(RecordTest, RoundTripsEveryFieldType) {
  const Sample in = FullSample();
  for (const auto& options : {json::kCompact, json::kIndented}) {
    auto out = json::Decode<Sample>(json::Encode(in, options).value());
    ASSERT_TRUE(out.ok()) << out.error().text();
    // The records are compared by their compact encoding and not with ==, because extra comes back
    // with different spacing than FullSample gave it. The checks below compare typed fields
    // directly.
    EXPECT_EQ(json::Encode(*out).value(), json::Encode(in).value());
    EXPECT_EQ(out->id, in.id);
    EXPECT_EQ(out->at, in.at);
    EXPECT_EQ(out->tags, in.tags);
    EXPECT_EQ(out->totals, in.totals);
    EXPECT_EQ(out->size, in.size);
  }
}

TEST(RecordTest, RawAndSelfCodingFieldsKeepTheExactText) {
  // The spaces inside each value must be kept, and those between the colon and the value must not
  // become part of it. The 24-digit integer would lose digits if it passed through a double.
  const std::string text = R"({"extra": { "a" : [1.50, 123456789012345678901234] },)"
                           R"( "shape": {"r": 2.50}, "maybe_shape": {"x": 1}})";
  auto s = json::Decode<Sample>(text);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->extra.text, R"({ "a" : [1.50, 123456789012345678901234] })");
  EXPECT_EQ(s->shape.held, R"({"r": 2.50})");
  ASSERT_TRUE(s->maybe_shape.has_value());
  EXPECT_EQ(s->maybe_shape->held, R"({"x": 1})");

  // Null: the raw field and a plain self-coding field receive the text
  // "null"; an optional one stays unset.
  auto n = json::Decode<Sample>(R"({"extra":null,"shape":null,"maybe_shape":null})");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n->extra.text, "null");
  EXPECT_EQ(n->shape.held, "null");
  EXPECT_FALSE(n->maybe_shape.has_value());
  EXPECT_EQ(json::Encode(n->extra).value(), "null");
}

// Text supplied by a raw or self-coding field is parsed while encoding, so bad JSON fails the call
// instead of ending up in the output. The message names the type by its JSON type name and then
// gives the syntax error.
TEST(RecordTest, SelfCodingTextMustBeJSON) {
  Sample s;
  s.shape.held = "{oops";
  auto out = json::Encode(s);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(),
            "json: error calling MarshalJSON for type Shape: invalid character 'o' looking for "
            "beginning of object key string");
  // An unset shape encodes as null again, which leaves extra as the one bad field in the next
  // check.
  s.shape.held.reset();
  s.extra = RawJSON{"[1,"};
  out = json::Encode(s);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(),
            "json: error calling MarshalJSON for type RawJSON: unexpected end of JSON input");
}

TEST(RecordTest, WrongTypesNameTheField) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The path in the message joins field names with dots and leaves out list positions and map
  // keys: a bad name inside tags is "tags.name", and a bad entry of totals is just "totals". A
  // number that has the right kind but does not fit is quoted, as in "got the number 1.5", while
  // one in place of another kind is just "a number".
  const Case cases[] = {
      {R"({"count":"5"})",
       R"(decode Sample: field "count": expected a 64-bit integer, got a string)"},
      {R"({"count":1.5})",
       R"(decode Sample: field "count": expected a 64-bit integer, got the number 1.5)"},
      {R"({"count":99999999999999999999})",
       R"(decode Sample: field "count": expected a 64-bit integer, got the number )"
       "99999999999999999999"},
      {R"({"size":-1})",
       R"(decode Sample: field "size": expected a non-negative 64-bit integer, got the number -1)"},
      {R"({"ratio":1e400})",
       R"(decode Sample: field "ratio": expected a number in the 64-bit float range, got the )"
       "number 1e400"},
      {R"({"name":5})", R"(decode Sample: field "name": expected a string, got a number)"},
      {R"({"enabled":"true"})",
       R"(decode Sample: field "enabled": expected true or false, got a string)"},
      {R"({"labels":"a"})", R"(decode Sample: field "labels": expected a list, got a string)"},
      {R"({"labels":["a",1]})",
       R"(decode Sample: field "labels": expected a string, got a number)"},
      {R"({"totals":{"a":"x"}})",
       R"(decode Sample: field "totals": expected a 64-bit integer, got a string)"},
      {R"({"totals":[]})", R"(decode Sample: field "totals": expected an object, got a list)"},
      {R"({"primary":[]})", R"(decode Sample: field "primary": expected an object, got a list)"},
      {R"({"primary":{"id":7}})",
       R"(decode Sample: field "primary.id": expected a string, got a number)"},
      {R"({"tags":[{"name":true}]})",
       R"(decode Sample: field "tags.name": expected a string, got a boolean)"},
      {R"({"limit":"10"})",
       R"(decode Sample: field "limit": expected a 64-bit integer, got a string)"},
      {R"({"status":1})",
       R"(decode Sample: field "status": expected a value of type RunStatus, got a number)"},
      {R"({"id":"nope"})",
       R"(decode Sample: field "id": expected a UUID, got a string: invalid UUID length: 4)"},
      {R"({"id":""})",
       R"(decode Sample: field "id": expected a UUID, got a string: invalid UUID length: 0)"},
      {R"({"id":"6ba7b811-9dad-11d1-80b4-00c04fd430cX"})",
       R"(decode Sample: field "id": expected a UUID, got a string: invalid UUID format)"},
      {R"({"id":12})", R"(decode Sample: field "id": expected a UUID, got a number)"},
      {R"({"at":false})", R"(decode Sample: field "at": expected an RFC 3339 time, got a boolean)"},
      {R"({"shape":"refuse"})",
       R"(decode Sample: field "shape": expected a value of type Shape, got a string: shape )"
       "refused"},
      {R"([1])", "decode Sample: expected an object, got a list"},
      // Syntax errors come before type errors.
      {R"({"count":"5",})", "invalid character '}' looking for beginning of object key string"},
  };
  for (const auto& c : cases) {
    auto got = json::Decode<Sample>(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().text(), c.want) << c.in;
    // No other language's runtime shows through.
    EXPECT_EQ(got.error().text().find("Go "), std::string::npos) << c.in;
    EXPECT_EQ(got.error().text().find("unmarshal"), std::string::npos) << c.in;
  }
  auto bad = json::Decode<Sample>(R"({"primary":{"name":[]}})");
  ASSERT_FALSE(bad.ok());
  // The typed error keeps the parts separate. record is the innermost record, Tag, and top is the
  // one passed to Decode, Sample, while field holds the path from the top. value uses the JSON
  // word "array" where the message text says "a list".
  const auto* kind = base::As<json::DecodeError>(bad.error());
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->record, "Tag");
  EXPECT_EQ(kind->field, "primary.name");
  EXPECT_EQ(kind->value, "array");
  EXPECT_EQ(kind->type, "string");
  EXPECT_EQ(kind->top, "Sample");
}

TEST(RecordTest, TimesThatDoNotParseCarryTheParserError) {
  // The expected suffix comes from the time parser itself, so this test does not depend on that
  // parser's wording.
  auto parse_error = base::ParseRFC3339("yesterday");
  ASSERT_FALSE(parse_error.ok());
  auto got = json::Decode<Sample>(R"({"at":"yesterday"})");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "decode Sample: field \"at\": expected an RFC 3339 time, got a string: " +
                parse_error.error().text());
}

TEST(RecordTest, KeysMatchExactlyThenCaseInsensitively) {
  struct Case {
    std::string in;
    Folding want;
  };
  // "Id" equals neither id nor ID, so it falls back to case folding and goes to id, the first
  // declared match. Without the exact pass first, "ID" would land in id as well.
  const Case cases[] = {
      {R"({"ID":"x"})", Folding{"", "x", "", ""}},
      {R"({"id":"x"})", Folding{"x", "", "", ""}},
      {R"({"Id":"x"})", Folding{"x", "", "", ""}},
      {R"({"KIND":"k","Status":"s"})", Folding{"", "", "k", "s"}},
      // Unicode folding: the Kelvin sign folds to k, the long s to s.
      {"{\"\u212Aind\":\"k\",\"\u017Ftatus\":\"s\"}", Folding{"", "", "k", "s"}},
      // Later keys win, whichever spelling they use.
      {R"({"kind":"a","KIND":"b"})", Folding{"", "", "b", ""}},
      // Unknown keys are skipped, whatever they hold.
      {R"({"other":{"deep":[1,{"x":null}],"s":"}"},"kind":"k","more":[[]]})",
       Folding{"", "", "k", ""}},
  };
  for (const auto& c : cases) {
    auto got = json::Decode<Folding>(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(RecordTest, MapsAndTreesFollowGo) {
  Sample s;
  ASSERT_TRUE(
      json::DecodeInto(R"({"totals":{"b":1,"a":2,"b":3},"meta":[1,"x",{"z":1,"y":null}]})", s)
          .ok());
  // The repeated key b ends as 3, the later value, just as in a plain parse.
  EXPECT_EQ(s.totals, (std::map<std::string, int64_t>{{"a", 2}, {"b", 3}}));
  EXPECT_EQ(json::Write(s.meta).value(), R"([1,"x",{"y":null,"z":1}])");
  // A null map value clears the map; a null Value is empty and left out.
  ASSERT_TRUE(json::DecodeInto(R"({"totals":null,"meta":null})", s).ok());
  EXPECT_TRUE(s.totals.empty());
  EXPECT_TRUE(s.meta.is_null());
}

TEST(RecordTest, RecordsWithoutFieldsAndNestedSelves) {
  // A record without fields still encodes as an object, and decoding into it skips unknown keys
  // like any other record.
  EXPECT_EQ(json::Encode(Empty{}).value(), "{}");
  EXPECT_TRUE(json::Decode<Empty>(R"({"x":1})").ok());
  Node tree{"root", {Node{"leaf", {}}}};
  EXPECT_EQ(json::Encode(tree).value(),
            R"({"name":"root","children":[{"name":"leaf","children":[]}]})");
  // A null list decodes to an empty vector, so the recursion through Node ends there without an
  // error.
  auto back = json::Decode<Node>(R"({"name":"r","children":[{"name":"c","children":null}]})");
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->children.size(), 1u);
  EXPECT_EQ(back->children[0].name, "c");
}

TEST(RecordTest, HTMLEscapingCanBeSwitchedOff) {
  Tag t{"<a>", "&", ""};
  EXPECT_EQ(json::Encode(t).value(), R"({"id":"\u003ca\u003e","name":"\u0026"})");
  EXPECT_EQ(json::Encode(t, json::WriteOptions{.escape_html = false}).value(),
            R"({"id":"<a>","name":"&"})");
  // The indented form uses two spaces, ends with a newline and still escapes HTML characters. The
  // empty color is left out in all three outputs.
  EXPECT_EQ(json::Encode(t, json::kIndented).value(),
            "{\n  \"id\": \"\\u003ca\\u003e\",\n  \"name\": \"\\u0026\"\n}\n");
}

}  // namespace
}  // namespace tamso::sample
