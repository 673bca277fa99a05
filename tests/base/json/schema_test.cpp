/*
 * Builds schemas from the sample records with SchemaFor and checks them in two ways. The first
 * tests compare parts of the schema with fixed JSON. The last one writes the schema and several
 * documents to a temporary directory and has a Python validator judge them, which shows that
 * schema and encoder agree with each other. That test needs /usr/bin/python3 with the jsonschema
 * package installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/json/record.h"
#include "base/json/sample_records.h"
#include "support/temp_dirs.h"

namespace tamso::sample {
namespace {

namespace json = base::json;

// Returns the keys in the order the object holds them, so a comparison also catches fields that
// are out of declaration order.
std::vector<std::string> Keys(const OrderedValue& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it)
    keys.push_back(it.key());
  return keys;
}

TEST(SchemaTest, DescribesARecord) {
  OrderedValue tag = json::SchemaFor<Tag>();
  EXPECT_EQ(json::Write(tag).value(),
            R"({"type":"object","properties":{"id":{"type":"string","description":"The tag's id"},)"
            R"("name":{"type":"string"},"color":{"type":"string"}},"required":["id","name"],)"
            R"("additionalProperties":false})");

  OrderedValue s = json::SchemaFor<Sample>();
  // Refers into s, which must stay alive and unchanged while props is in use.
  const OrderedValue& props = s["properties"];
  EXPECT_EQ(Keys(props), (std::vector<std::string>{"name", "count", "size", "ratio", "enabled",
                                                   "labels", "totals", "primary", "secondary",
                                                   "tags", "limit", "cursor", "status", "id", "at",
                                                   "extra", "meta", "shape", "maybe_shape"}));
  // A field is required when its key is present in each encoded record. The nullable tags and
  // cursor are therefore listed, since they are written as null, while kOmitEmpty and kOptional
  // fields are not.
  EXPECT_EQ(s["required"], OrderedValue::parse(R"(["name","count","enabled","primary","tags",
                                                   "cursor","id","at","shape"])"));
  EXPECT_EQ(props["count"], OrderedValue::parse(R"({"type":"integer","description":"How many"})"));
  EXPECT_EQ(props["ratio"], OrderedValue::parse(R"({"type":"number"})"));
  EXPECT_EQ(props["labels"], OrderedValue::parse(
                                 R"({"type":"array","items":{"type":"string"},
                                     "description":"Free labels"})"));
  EXPECT_EQ(props["totals"],
            OrderedValue::parse(R"({"type":"object","additionalProperties":{"type":"integer"}})"));
  // Nested records are inlined; optional and nullable ones also accept null.
  OrderedValue primary = tag;
  // The field's own description is added to the inlined Tag schema, so the expected value is a
  // copy of tag plus that one key.
  primary["description"] = "The main tag";
  EXPECT_EQ(props["primary"], primary);
  OrderedValue secondary = tag;
  secondary["type"] = {"object", "null"};
  EXPECT_EQ(props["secondary"], secondary);
  // The null option applies to the list itself; the items keep the plain Tag schema and may not be
  // null.
  EXPECT_EQ(props["tags"]["type"], OrderedValue::parse(R"(["array","null"])"));
  EXPECT_EQ(props["tags"]["items"], tag);
  EXPECT_EQ(props["limit"],
            OrderedValue::parse(R"({"type":["integer","null"],"description":"Page size"})"));
  EXPECT_EQ(props["cursor"], OrderedValue::parse(R"({"type":["string","null"]})"));
  // Raw and generic values accept anything; self-coding types bring their own.
  EXPECT_EQ(props["extra"], OrderedValue::object());
  EXPECT_EQ(props["meta"], OrderedValue::object());
  EXPECT_EQ(props["shape"], Shape::JsonSchema());
  // Shape's schema has a oneOf and no "type" that could take an extra "null", so the optional form
  // wraps it in anyOf together with a null schema.
  EXPECT_EQ(props["maybe_shape"],
            OrderedValue({{"anyOf", {Shape::JsonSchema(), {{"type", "null"}}}}}));
  EXPECT_EQ(s["additionalProperties"], false);
}

TEST(SchemaTest, CutsOffRecordsThatContainThemselves) {
  OrderedValue node = json::SchemaFor<Node>();
  // Inlining Node inside itself would never end. The inner Node becomes {}, which accepts any
  // value, so the schema checks the fields of the outermost node and nothing within its children.
  EXPECT_EQ(node["properties"]["children"], OrderedValue::parse(R"({"type":"array","items":{}})"));
  // With no fields there is nothing to require, and the "required" key is left out instead of
  // being an empty list.
  EXPECT_EQ(json::Write(json::SchemaFor<Empty>()).value(),
            R"({"type":"object","properties":{},"additionalProperties":false})");
}

// Checks the schema with Python's jsonschema (the draft 2020-12 meta-schema)
// and validates each instance; prints one line per instance.
const char kValidator[] = R"(
import json, sys
from jsonschema import Draft202012Validator
schema = json.load(open(sys.argv[1]))
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)
for path in sys.argv[2:]:
    errors = sorted(validator.iter_errors(json.load(open(path))), key=lambda e: e.message)
    print(path.rsplit("/", 1)[-1], "valid" if not errors else "invalid: " + errors[0].message)
)";

// Writes the script, the schema and the documents into dir, runs the script on them and returns
// its output split into lines. The documents are passed in the order of docs, so the result lines
// follow that order too.
std::vector<std::string> RunValidator(
    const harness::TempDir& dir, const OrderedValue& schema,
    const std::vector<std::pair<std::string, std::string>>& docs) {
  std::string cmd = "/usr/bin/python3 " + dir.Write("check.py", kValidator) + " " +
                    dir.Write("schema.json", json::Write(schema, json::kIndented).value());
  for (const auto& [name, text] : docs)
    cmd += " " + dir.Write(name, text);
  // Error output joins the captured lines, so a Python traceback or a missing package shows up in
  // the failed comparison.
  cmd += " 2>&1";
  std::vector<std::string> lines;
  FILE* out = ::popen(cmd.c_str(), "r");
  // If the command cannot be started, the result is empty, and the caller's comparison of lines
  // reports the failure.
  if (!out) return lines;
  std::string line;
  // c is an int because EOF has to differ from each possible byte value.
  for (int c; (c = std::fgetc(out)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  // Keeps a last line that does not end with a newline.
  if (!line.empty()) lines.push_back(line);
  // pclose waits for the script and returns its status. An invalid document is just printed and
  // leaves the status at 0, whereas a schema that fails check_schema raises an exception and makes
  // it nonzero.
  EXPECT_EQ(::pclose(out), 0) << ::testing::PrintToString(lines);
  return lines;
}

TEST(SchemaTest, RealValidatorAcceptsSchemaAndEncodedRecords) {
  harness::TempDir dir;
  ASSERT_FALSE(dir.path().empty());

  // Sets all the optional and nullable fields, so their non-null forms are validated; the default
  // Sample below covers the null and absent forms.
  Sample full;
  full.name = "n";
  full.labels = {"a"};
  full.totals = {{"k", 1}};
  full.primary = Tag{"t", "first", "red"};
  full.secondary = Tag{"t2", "second", ""};
  full.tags = std::vector<Tag>{Tag{"t3", "third", ""}};
  full.limit = 5;
  full.cursor = "c";
  full.status = RunStatus{"queued"};
  full.id = *base::UUID::Parse("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  full.extra = RawJSON{"[1.50]"};
  full.meta = Value{{"x", 1}};
  full.shape.held = R"({"kind":"square"})";
  full.maybe_shape = Shape{"\"circle\""};

  auto doc = [](const Sample& s) { return json::Encode(s, json::kIndented).value(); };
  // Each bad document starts as a copy of the valid one and breaks a single rule. The script
  // prints just the first error message, so a second fault could hide the one being tested.
  Value missing = json::Parse(doc(full)).value();
  missing.erase("name");
  Value unknown = json::Parse(doc(full)).value();
  unknown["bogus"] = 1;
  Value wrong = json::Parse(doc(full)).value();
  // The wrong type sits inside a nested record, which shows that the inlined Tag schema is really
  // applied.
  wrong["primary"]["name"] = 3;

  std::vector<std::string> lines = RunValidator(dir, json::SchemaFor<Sample>(),
                                                {{"full.json", doc(full)},
                                                 {"zero.json", doc(Sample{})},
                                                 {"missing.json", json::Write(missing).value()},
                                                 {"unknown.json", json::Write(unknown).value()},
                                                 {"wrong.json", json::Write(wrong).value()}});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "full.json valid",
                       "zero.json valid",
                       "missing.json invalid: 'name' is a required property",
                       "unknown.json invalid: Additional properties are not allowed ('bogus' was "
                       "unexpected)",
                       "wrong.json invalid: 3 is not of type 'string'",
                   }));
}

}  // namespace
}  // namespace tamso::sample
