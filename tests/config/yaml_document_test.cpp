/*
 * Checks two loaders that turn config text into a node tree with positions and a JSON document,
 * and the way back from a JSON document to nodes. The strict loader refuses anchors, aliases,
 * written tags and keys that read as something other than text. The migration loader expands
 * aliases and merges first, within bounds, and then gives the strict reading of the result. Both
 * share one signature, so the failure tables can run either one through FailsWith, which compares
 * stage, code and position; tests of accepted text go through LoadOK and look into the tree, the
 * document or both.
 */
#include "config/yaml_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/codec.h"
#include "base/json/value.h"
#include "config/config_error.h"
#include "platform/yaml/node.h"

namespace tamso::config {
namespace {

namespace yaml = platform::yaml;

using Loader = base::Result<LoadedYAMLDocument> (*)(std::string_view);

// Zero line and column mean that the error carries no position, and this is checked too: a case
// that leaves them out fails if the loader reports one.
struct Expected {
  std::string stage;
  std::string code;
  int line = 0;
  int column = 0;
};

::testing::AssertionResult FailsWith(Loader load, std::string_view text, const Expected& want) {
  auto r = load(text);
  if (r.ok()) return ::testing::AssertionFailure() << "loaded";
  const ConfigError* e = AsConfigError(r.error());
  if (e == nullptr)
    return ::testing::AssertionFailure() << "not a ConfigError: " << r.error().text();
  // Message and Path have to be empty: the loaders report stage, code and position alone.
  if (e->Stage != want.stage || e->Code != want.code || e->Line != want.line ||
      e->Column != want.column || !e->Message.empty() || !e->Path.empty()) {
    return ::testing::AssertionFailure()
           << "got " << base::json::Encode(*e).value_or("?") << " (" << r.error().text() << ")";
  }
  // The text form is stage and code without the position, for example read: invalid_utf8.
  if (r.error().text() != want.stage + ": " + want.code) {
    return ::testing::AssertionFailure() << "text " << r.error().text();
  }
  return ::testing::AssertionSuccess();
}

// Hands back an empty document on failure, because gtest's ASSERT macros cannot be used in a
// function that returns a value. The caller's own checks then go on against that empty document.
LoadedYAMLDocument LoadOK(Loader load, std::string_view text) {
  auto r = load(text);
  EXPECT_TRUE(r.ok()) << text << "\n" << (r.ok() ? "" : r.error().text());
  return r.ok() ? std::move(*r) : LoadedYAMLDocument{};
}

struct FailureCase {
  const char* name;
  std::string text;
  Expected want;
};

void RunFailures(Loader load, const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    EXPECT_TRUE(FailsWith(load, c.text, c.want)) << c.name << "\n" << c.text;
  }
}

TEST(LoadYAMLDocument, SizeLimit) {
  // The key, colon, space and final newline take 4 bytes, so the value fills the rest and the text
  // comes to exactly MaxConfigBytes. That size still loads; one more space is refused, so the
  // limit itself is allowed.
  std::string exact = "a: " + std::string(MaxConfigBytes - 4, 'x') + "\n";
  ASSERT_EQ(exact.size(), MaxConfigBytes);
  LoadedYAMLDocument doc = LoadOK(loadYAMLDocument, exact);
  EXPECT_EQ(doc.document["a"].get<std::string>().size(), MaxConfigBytes - 4);
  EXPECT_TRUE(FailsWith(loadYAMLDocument, exact + " ", {"read", "config_too_large"}));
  // The size is checked before anything else.
  EXPECT_TRUE(FailsWith(loadYAMLDocument, std::string(MaxConfigBytes + 1, '\xff'),
                        {"read", "config_too_large"}));
}

// Faults in the bytes belong to the read stage, and all later ones to yaml_syntax. Syntax is
// judged over the whole stream before its documents are counted: when the second document is
// broken, the error is invalid_yaml at the broken place and not the demand for a single mapping
// document. An alias as the root falls under that demand, while an alias as a value is unsupported
// structure.
TEST(LoadYAMLDocument, Failures) {
  RunFailures(
      loadYAMLDocument,
      {
          {"invalid byte", "a: \xff\n", {"read", "invalid_utf8"}},
          {"surrogate", "a: \xed\xa0\x80\n", {"read", "invalid_utf8"}},
          {"overlong", "a: \xc0\xaf\n", {"read", "invalid_utf8"}},
          {"truncated", "a: \xe6\x97\n", {"read", "invalid_utf8"}},
          {"utf-16 bom",
           "\xff\xfe"
           "a\0:\0 \0",
           {"read", "invalid_utf8"}},

          {"empty", "", {"yaml_syntax", "invalid_yaml"}},
          {"comments only", "# a comment\n\n# another\n", {"yaml_syntax", "invalid_yaml"}},
          {"unclosed flow", "a: 1\nb: [1, 2\n", {"yaml_syntax", "invalid_yaml", 3, 1}},
          {"bad indentation", "a: 1\n  b: 2\n", {"yaml_syntax", "invalid_yaml", 2, 4}},
          {"tab indentation", "a:\n\tb: 2\n", {"yaml_syntax", "invalid_yaml", 2, 1}},
          {"control character", "a: b\x01\n", {"yaml_syntax", "invalid_yaml", 1, 5}},
          {"failure in second document",
           "a: 1\n---\nb: [\n",
           {"yaml_syntax", "invalid_yaml", 4, 1}},
          // The root mapping and 999 lists are as deep as it goes.
          {"too deep",
           "a: " + std::string(1000, '[') + std::string(1000, ']') + "\n",
           {"yaml_syntax", "invalid_yaml", 1, 1003}},

          {"two documents",
           "a: 1\n---\nb: 2\n",
           {"yaml_syntax", "single_mapping_document_required"}},
          {"list root", "- a\n- b\n", {"yaml_syntax", "single_mapping_document_required"}},
          {"scalar root", "just text\n", {"yaml_syntax", "single_mapping_document_required"}},
          {"empty document", "---\n", {"yaml_syntax", "single_mapping_document_required"}},
          {"empty document after one",
           "a: 1\n---\n",
           {"yaml_syntax", "single_mapping_document_required"}},
          {"alias root", "*a\n", {"yaml_syntax", "single_mapping_document_required"}},

          {"anchor on project",
           "project: &p\n    id: x\n",
           {"yaml_syntax", "unsupported_yaml_structure", 1, 10}},
          {"anchor on scalar",
           "a: 1\nb: &x 2\n",
           {"yaml_syntax", "unsupported_yaml_structure", 2, 4}},
          {"alias", "a: x\nb: *x\n", {"yaml_syntax", "unsupported_yaml_structure", 2, 4}},
          {"text tag on value",
           "a:\n    b: !!str x\n",
           {"yaml_syntax", "unsupported_yaml_structure", 2, 8}},
          {"local tag", "a: [1, !x 2]\n", {"yaml_syntax", "unsupported_yaml_structure", 1, 8}},
          {"non-specific tag", "a: ! 2\n", {"yaml_syntax", "unsupported_yaml_structure", 1, 4}},
          {"tag on root", "--- !!map\na: 1\n", {"yaml_syntax", "unsupported_yaml_structure", 1, 5}},
          {"tag on key", "!!str a: 1\n", {"yaml_syntax", "unsupported_yaml_structure", 1, 1}},
          {"anchor on key", "&k a: 1\n", {"yaml_syntax", "unsupported_yaml_structure", 1, 1}},

          {"integer key", "project:\n    1: x\n", {"yaml_syntax", "invalid_mapping_key", 2, 5}},
          {"negative integer key", "-1: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"signed integer key", "+1: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"hex key", "0x1F: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"octal key", "0o17: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"decimal key", "a: 1\n1.5: x\n", {"yaml_syntax", "invalid_mapping_key", 2, 1}},
          {"exponent key", "1e3: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"infinity key", ".inf: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"nan key", ".NaN: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"boolean key", "true: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"capital boolean key", "False: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"null key", "null: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"tilde key", "~: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"empty key", "a: 1\n?\n: x\n", {"yaml_syntax", "invalid_mapping_key", 2, 2}},
          {"date key", "2024-01-31: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"timestamp key",
           "x:\n  2001-12-14t21:59:43.10-05:00: y\n",
           {"yaml_syntax", "invalid_mapping_key", 2, 3}},
          {"merge key", "a: 1\n<<: {b: 2}\n", {"yaml_syntax", "invalid_mapping_key", 2, 1}},
          {"list key", "[a, b]: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"explicit mapping key", "? {a: 1}\n: x\n", {"yaml_syntax", "invalid_mapping_key", 1, 3}},
          {"alias key", "*a : x\n", {"yaml_syntax", "invalid_mapping_key", 1, 1}},
          {"flow mapping key", "a: {b: 1, 2: c}\n", {"yaml_syntax", "invalid_mapping_key", 1, 11}},

          {"duplicate key", "a: 1\nb: 2\na: 3\n", {"yaml_syntax", "duplicate_mapping_key", 3, 1}},
          {"duplicate nested key",
           "build:\n    env:\n        A: x\n        B: y\n        A: z\n",
           {"yaml_syntax", "duplicate_mapping_key", 5, 9}},
          {"duplicate quoted and plain",
           "a: 1\n'a': 2\n",
           {"yaml_syntax", "duplicate_mapping_key", 2, 1}},
          {"duplicate in flow",
           "x: {k: 1, k: 2}\n",
           {"yaml_syntax", "duplicate_mapping_key", 1, 11}},
      });
}

TEST(LoadYAMLDocument, KeysAreExaminedBeforeChildren) {
  RunFailures(loadYAMLDocument, {
                                    // The tag on the first value comes first in the text, but the
                                    // keys of its mapping are examined before any child.
                                    {"bad key after tagged value",
                                     "a: !!str x\n1: y\n",
                                     {"yaml_syntax", "invalid_mapping_key", 2, 1}},
                                    {"duplicate after anchored value",
                                     "a: &x 1\na: 2\n",
                                     {"yaml_syntax", "duplicate_mapping_key", 2, 1}},
                                    // Children are then visited in document order.
                                    {"first of two problems",
                                     "a:\n    1: x\nb: &y 2\n",
                                     {"yaml_syntax", "invalid_mapping_key", 2, 5}},
                                    {"tag before nested bad key",
                                     "a: !!str x\nb:\n    true: y\n",
                                     {"yaml_syntax", "unsupported_yaml_structure", 1, 4}},
                                });
}

TEST(LoadYAMLDocument, AcceptedKeys) {
  // Quoting makes 1, true, the empty key and << ordinary text. Unquoted yes, 1_000 and 0b1 are
  // accepted as well, since the loader does not read them as a boolean or numbers, although 0x1F
  // and 0o17 are refused as keys.
  LoadedYAMLDocument doc = LoadOK(loadYAMLDocument,
                                  "'1': a\n\"true\": b\n'': c\nyes: d\n1_000: e\n0b1: f\n"
                                  "'<<': g\nnested:\n    a: 1\nother:\n    a: 2\n");
  for (const char* key : {"1", "true", "", "yes", "1_000", "0b1", "<<"}) {
    EXPECT_TRUE(doc.document.contains(key)) << key;
  }
  EXPECT_EQ(doc.document["nested"]["a"], 1);
  EXPECT_EQ(doc.document["other"]["a"], 2);
}

TEST(LoadYAMLDocument, ScalarTyping) {
  struct Case {
    std::string written;
    std::string_view tag;
    nlohmann::json value;
  };
  // Decimal integers without a plus sign or leading zeros, booleans and nulls get a type when
  // written plain; the rest stays text, so 007, 30.5 and yes keep what was written. Beyond the
  // signed 64-bit range the two results part: 9223372036854775808 keeps the integer tag in the
  // tree, but the document holds it as text, so no digit is lost.
  const Case cases[] = {
      {"0", yaml::kIntTag, 0},
      {"42", yaml::kIntTag, 42},
      {"-42", yaml::kIntTag, -42},
      {"-0", yaml::kIntTag, 0},
      {"9223372036854775807", yaml::kIntTag, INT64_MAX},
      {"-9223372036854775808", yaml::kIntTag, INT64_MIN},
      {"9223372036854775808", yaml::kIntTag, "9223372036854775808"},
      {"+1", yaml::kStrTag, "+1"},
      {"007", yaml::kStrTag, "007"},
      {"0x1F", yaml::kStrTag, "0x1F"},
      {"0o17", yaml::kStrTag, "0o17"},
      {"0b101", yaml::kStrTag, "0b101"},
      {"1_000", yaml::kStrTag, "1_000"},
      {"30.5", yaml::kStrTag, "30.5"},
      {"1e3", yaml::kStrTag, "1e3"},
      {".inf", yaml::kStrTag, ".inf"},
      {"-.Inf", yaml::kStrTag, "-.Inf"},
      {".nan", yaml::kStrTag, ".nan"},
      {"2001-12-14", yaml::kStrTag, "2001-12-14"},
      {"12:30:00", yaml::kStrTag, "12:30:00"},
      {"yes", yaml::kStrTag, "yes"},
      {"No", yaml::kStrTag, "No"},
      {"on", yaml::kStrTag, "on"},
      {"OFF", yaml::kStrTag, "OFF"},
      {"true", yaml::kBoolTag, true},
      {"True", yaml::kBoolTag, true},
      {"TRUE", yaml::kBoolTag, true},
      {"false", yaml::kBoolTag, false},
      {"False", yaml::kBoolTag, false},
      {"FALSE", yaml::kBoolTag, false},
      {"tRUE", yaml::kStrTag, "tRUE"},
      {"~", yaml::kNullTag, nullptr},
      {"null", yaml::kNullTag, nullptr},
      {"Null", yaml::kNullTag, nullptr},
      {"NULL", yaml::kNullTag, nullptr},
      {"nULL", yaml::kStrTag, "nULL"},
      {"", yaml::kStrTag, ""},
      {"'42'", yaml::kStrTag, "42"},
      {"\"true\"", yaml::kStrTag, "true"},
      {"'~'", yaml::kStrTag, "~"},
      {"''", yaml::kStrTag, ""},
      {"|\n    1\n", yaml::kStrTag, "1\n"},
      {"|-\n    null\n", yaml::kStrTag, "null"},
      {">-\n    true\n", yaml::kStrTag, "true"},
      {"plain text", yaml::kStrTag, "plain text"},
  };
  for (const Case& c : cases) {
    // The same scalar as a value and as a list item (block lines indented).
    std::string item = c.written;
    // Under the list item, a block scalar's lines must be indented deeper than the dash, which has
    // four spaces before it, so each gets four more. After an insertion the search resumes 9
    // characters on: the newline, the four new spaces and the four that were there.
    for (size_t at = item.find("\n    "); at != std::string::npos;
         at = item.find("\n    ", at + 9)) {
      item.insert(at + 1, "    ");
    }
    LoadedYAMLDocument doc =
        LoadOK(loadYAMLDocument, "v: " + c.written + "\nl:\n    - " + item + "\n");
    const yaml::Node* v = doc.root.Find("v");
    ASSERT_NE(v, nullptr) << c.written;
    EXPECT_EQ(v->tag, c.tag) << c.written;
    EXPECT_EQ(doc.document["v"], c.value) << c.written;
    const yaml::Node* l = doc.root.Find("l");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->children.size(), 1u) << c.written;
    EXPECT_EQ(l->children[0].tag, c.tag) << c.written;
    EXPECT_EQ(doc.document["l"][0], c.value) << c.written;
  }
}

TEST(LoadYAMLDocument, NothingAfterTheKeyIsEmptyText) {
  // A key or dash with nothing after it reads as empty text, not null; a null has to be written,
  // as ~ or null.
  LoadedYAMLDocument doc = LoadOK(loadYAMLDocument, "session:\nlist:\n    -\n    - x\n");
  EXPECT_EQ(doc.document["session"], "");
  EXPECT_TRUE(doc.root.Find("session")->IsText());
  EXPECT_EQ(doc.document["list"], nlohmann::json::parse(R"(["", "x"])"));
}

TEST(LoadYAMLDocument, TreeAndDocument) {
  LoadedYAMLDocument doc = LoadOK(loadYAMLDocument,
                                  "# header\n"
                                  "project:\n"
                                  "    id: 4a1f\n"
                                  "build:\n"
                                  "    framework: ios\n"
                                  "    secrets: [A, B]\n"
                                  "    env: {}\n"
                                  "    caches:\n"
                                  "      - key: k\n"
                                  "        paths: []\n"
                                  "...\n");
  // nlohmann::json keeps object keys sorted, so this comparison says nothing of their order; the
  // tree is asked for that below. The closing ... marker starts no second document.
  EXPECT_EQ(doc.document, nlohmann::json::parse(R"({
    "project": {"id": "4a1f"},
    "build": {"framework": "ios", "secrets": ["A", "B"], "env": {},
              "caches": [{"key": "k", "paths": []}]}})"));
  ASSERT_TRUE(doc.root.IsMapping());
  EXPECT_EQ(doc.root.KeyAt(0).value, "project");  // document order
  EXPECT_EQ(doc.root.KeyAt(0).tag, yaml::kStrTag);
  const yaml::Node* caches = doc.root.Find("build")->Find("caches");
  ASSERT_NE(caches, nullptr);
  EXPECT_EQ(caches->line, 9);
  EXPECT_EQ(caches->column, 7);
  EXPECT_EQ(caches->children[0].line, 9);
  EXPECT_EQ(caches->children[0].column, 9);
}

TEST(LoadLegacyMigrationYAMLDocument, ExpandsAnchorsAliasesAndMerges) {
  const std::string text =
      "defaults: &defaults\n"
      "    timeout: 30\n"
      "    retries: 2\n"
      "extra: &extra\n"
      "    retries: 9\n"
      "    region: eu\n"
      "names: &names [a, b]\n"
      "tests:\n"
      "    one:\n"
      "        <<: *defaults\n"
      "        retries: 5\n"
      "    two:\n"
      "        <<: [*extra, *defaults]\n"
      "    three:\n"
      "        <<: {inline: yes}\n"
      "        list: *names\n"
      "    four: *defaults\n";
  LoadedYAMLDocument doc = LoadOK(loadLegacyMigrationYAMLDocument, text);
  // A mapping's own key beats a merged one, so one keeps retries 5 over the 2 in defaults. In a
  // list of merges the earlier entry wins: two takes retries 9 from extra, and only timeout from
  // defaults. An inline mapping can be merged too, and an alias can stand for a list.
  EXPECT_EQ(doc.document["tests"], nlohmann::json::parse(R"({
    "one": {"timeout": 30, "retries": 5},
    "two": {"timeout": 30, "retries": 9, "region": "eu"},
    "three": {"inline": "yes", "list": ["a", "b"]},
    "four": {"timeout": 30, "retries": 2}})"));
  // The result is the strict reading of the expansion, written with sorted keys.
  ASSERT_TRUE(doc.root.IsMapping());
  EXPECT_EQ(doc.root.KeyAt(0).value, "defaults");
  EXPECT_EQ(doc.root.KeyAt(1).value, "extra");
  EXPECT_EQ(doc.root.KeyAt(2).value, "names");
  EXPECT_EQ(doc.root.KeyAt(3).value, "tests");
  const yaml::Node* one = doc.root.Find("tests")->Find("one");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->KeyAt(0).value, "retries");
  EXPECT_EQ(one->ValueAt(0).tag, yaml::kIntTag);
  EXPECT_TRUE(doc.root.Find("tests")->Find("four")->anchor.empty());

  // The strict loader refuses the same text at the first anchor.
  EXPECT_TRUE(
      FailsWith(loadYAMLDocument, text, {"yaml_syntax", "unsupported_yaml_structure", 1, 11}));
}

TEST(LoadLegacyMigrationYAMLDocument, AnchorsRebindInDocumentOrder) {
  // An alias takes what its anchor means at that point in the text. b is built while x is 1, so d,
  // which repeats b through y, still gives [1] after x has been set again; e, written later, sees
  // 2.
  LoadedYAMLDocument doc = LoadOK(loadLegacyMigrationYAMLDocument,
                                  "a: &x 1\n"
                                  "b: &y [*x]\n"
                                  "c: &x 2\n"
                                  "d: *y\n"
                                  "e: *x\n");
  EXPECT_EQ(doc.document, nlohmann::json::parse(R"({"a": 1, "b": [1], "c": 2, "d": [1], "e": 2})"));
}

TEST(LoadLegacyMigrationYAMLDocument, KeepsScalarTypingOfTheStrictRules) {
  LoadedYAMLDocument doc = LoadOK(loadLegacyMigrationYAMLDocument,
                                  "base: &b\n    port: 8080\n    on: yes\n    v: '1'\n    n: ~\n"
                                  "    t: True\n    e:\n"
                                  "use:\n    <<: *b\n");
  EXPECT_EQ(doc.document["use"],
            nlohmann::json::parse(R"({"port": 8080, "on": "yes", "v": "1", "n": null, "t": true,
                                      "e": ""})"));
  // The expansion is written out and read again, so quoting has to survive the way: '1' written
  // plain would come back as an integer.
  EXPECT_EQ(doc.root.Find("use")->Find("v")->tag, yaml::kStrTag);
}

TEST(LoadLegacyMigrationYAMLDocument, Failures) {
  // Written tags and keys that are not text are refused here as in the strict loader. An alias
  // without an earlier anchor counts as unsupported structure, while one inside the node it names
  // is invalid_yaml, since its expansion would never end. A merge takes a mapping or a list of
  // mappings; for anything else the fault is put at the merged value, not at the << key. A plain
  // << and a quoted '<<' in one mapping collide as the same key, and so do two plain ones.
  RunFailures(
      loadLegacyMigrationYAMLDocument,
      {
          {"too large",
           "a: " + std::string(MaxConfigBytes, 'x') + "\n",
           {"read", "config_too_large"}},
          {"invalid utf-8", "a: \xff\n", {"read", "invalid_utf8"}},
          {"empty", "", {"yaml_syntax", "invalid_yaml"}},
          {"parse failure", "a: [\n", {"yaml_syntax", "invalid_yaml", 2, 1}},
          {"two documents",
           "a: 1\n---\nb: 1\n",
           {"yaml_syntax", "single_mapping_document_required"}},
          {"list root", "- a\n", {"yaml_syntax", "single_mapping_document_required"}},
          {"written tag",
           "a: &x 1\nb: !!int 2\n",
           {"yaml_syntax", "unsupported_yaml_structure", 2, 4}},
          {"dangling alias", "a: *nowhere\n", {"yaml_syntax", "unsupported_yaml_structure", 1, 4}},
          {"alias before its anchor",
           "a: *x\nb: &x 1\n",
           {"yaml_syntax", "unsupported_yaml_structure", 1, 4}},
          {"integer key", "a: &x 1\n2: b\n", {"yaml_syntax", "invalid_mapping_key", 2, 1}},
          {"alias key", "a: &x k\n*x : b\n", {"yaml_syntax", "invalid_mapping_key", 2, 1}},
          {"quoted merge key is text",
           "'<<': 1\n<<: {a: 1}\n",
           {"yaml_syntax", "duplicate_mapping_key", 2, 1}},
          {"two merge keys",
           "a: &a {x: 1}\nb:\n    <<: *a\n    <<: *a\n",
           {"yaml_syntax", "duplicate_mapping_key", 4, 5}},
          {"merge of a scalar", "a: &a 1\nb:\n    <<: *a\n", {"yaml_syntax", "invalid_yaml", 3, 9}},
          {"merge of a list of scalars",
           "b:\n    <<: [1]\n",
           {"yaml_syntax", "invalid_yaml", 2, 9}},
          {"alias inside its own node",
           "a: &a\n    b: *a\n",
           {"yaml_syntax", "invalid_yaml", 2, 8}},
          {"alias inside its own list",
           "a: &a [x, [*a]]\n",
           {"yaml_syntax", "invalid_yaml", 1, 12}},
      });
}

// Ten references to the list before, level after level.
std::string Laughs(int levels) {
  // List n expands to ten to the power n + 1 scalars, so four levels hold 10 + 100 + 1,000 +
  // 10,000 = 11,110 in all, while the text itself grows by one short line per level.
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < levels; ++i) {
    std::string prev = "*l" + std::to_string(i - 1);
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j)
      text += (j ? ", " : "") + prev;
    text += "]\n";
  }
  return text;
}

TEST(LoadLegacyMigrationYAMLDocument, BoundsTheExpansion) {
  // 11,110 scalars in all: expanded and loaded.
  LoadedYAMLDocument doc = LoadOK(loadLegacyMigrationYAMLDocument, Laughs(4));
  EXPECT_EQ(doc.document["l3"].size(), 10u);
  EXPECT_EQ(doc.document["l3"][9][9][9][9], "x");
  // 111,110 scalars: expanded, but the text written out is over the size limit.
  EXPECT_TRUE(
      FailsWith(loadLegacyMigrationYAMLDocument, Laughs(5), {"read", "expanded_config_too_large"}));
  // 1,111,110 scalars: refused as too large while expanding, long before the
  // whole expansion is built (its written form could never be read).
  EXPECT_TRUE(
      FailsWith(loadLegacyMigrationYAMLDocument, Laughs(6), {"read", "expanded_config_too_large"}));
  // Nine levels would come to 1,111,111,110 scalars, so this ends in reasonable time only if the
  // expansion is stopped early.
  EXPECT_TRUE(
      FailsWith(loadLegacyMigrationYAMLDocument, Laughs(9), {"read", "expanded_config_too_large"}));
  // A text over the limit before any expansion is the file's own size.
  EXPECT_TRUE(FailsWith(loadLegacyMigrationYAMLDocument,
                        "a: x\n#" + std::string(MaxConfigBytes, ' ') + "\n",
                        {"read", "config_too_large"}));
  // A deep chain is refused by depth before it can overflow anything.
  std::string chain = "c0: &c0 [x]\n";
  // Each entry wraps the one before in 30 more lists, so the last is 39 x 30 + 1 = 1,171 lists
  // deep once expanded, while no line as written nests more than 30. Every list has a single item,
  // and the refusal must come as invalid_yaml, not as the size code above.
  for (int i = 1; i < 40; ++i) {
    chain += "c" + std::to_string(i) + ": &c" + std::to_string(i) + " " + std::string(30, '[') +
             "*c" + std::to_string(i - 1) + std::string(30, ']') + "\n";
  }
  auto r = loadLegacyMigrationYAMLDocument(chain);
  ASSERT_FALSE(r.ok());
  ASSERT_NE(AsConfigError(r.error()), nullptr);
  EXPECT_EQ(AsConfigError(r.error())->Code, "invalid_yaml");
}

TEST(ConfigScalarTag, OnlyPlainScalarsAreTyped) {
  // One node holds the value 42 throughout and only its style changes. Plain, it is an integer;
  // quoted or literal, it is text, which is how a config can hold digits as a string.
  yaml::Node n = yaml::Node::Text("42");
  EXPECT_EQ(ConfigScalarTag(n), yaml::kIntTag);
  n.style = yaml::Style::DoubleQuoted;
  EXPECT_EQ(ConfigScalarTag(n), yaml::kStrTag);
  n.style = yaml::Style::Literal;
  EXPECT_EQ(ConfigScalarTag(n), yaml::kStrTag);
}

// The generic form sorts mapping keys and keeps a float's JSON text; a
// record's form keeps the document's key order and writes floats shortest.
TEST(NodeFromDocument, KeyOrderAndFloatTextOfEachForm) {
  // 18446744073709551615 is the largest unsigned 64-bit integer, beyond the signed range, and has
  // to come out as an integer with every digit kept; 1e21 must stay a float.
  const std::string text =
      R"({"b": 1.0, "a": [true, null, "x", 18446744073709551615, -3, 1e21, 0.5]})";
  yaml::Node generic = NodeFromGenericDocument(*base::json::Parse(text));
  yaml::Node ordered = NodeFromOrderedDocument(*base::json::ParseOrdered(text));

  struct Form {
    const char* name;
    const yaml::Node& node;
    std::vector<std::string> keys;
    std::string one;  // the float 1.0
    std::string big;  // the float 1e21
  };
  for (const Form& f : {Form{"generic", generic, {"a", "b"}, "1.0", "1e+21"},
                        Form{"ordered", ordered, {"b", "a"}, "1", "1e+21"}}) {
    ASSERT_EQ(f.node.kind, yaml::Kind::Mapping) << f.name;
    ASSERT_EQ(f.node.children.size(), 4u) << f.name;
    // Children alternate key and value, so two pairs make four children and the keys are at 0 and
    // 2.
    EXPECT_EQ(f.node.children[0].value, f.keys[0]) << f.name;
    EXPECT_EQ(f.node.children[2].value, f.keys[1]) << f.name;
    const yaml::Node* one = f.node.Find("b");
    ASSERT_NE(one, nullptr) << f.name;
    // The ordered form writes 1.0 as 1, so only the tag still says that it is a float.
    EXPECT_EQ(one->tag, yaml::kFloatTag) << f.name;
    EXPECT_EQ(one->value, f.one) << f.name;

    const yaml::Node* list = f.node.Find("a");
    ASSERT_NE(list, nullptr) << f.name;
    ASSERT_EQ(list->kind, yaml::Kind::Sequence) << f.name;
    struct Item {
      std::string_view tag;
      std::string value;
    };
    const std::vector<Item> want = {
        {yaml::kBoolTag, "true"}, {yaml::kNullTag, "null"},
        {yaml::kStrTag, "x"},     {yaml::kIntTag, "18446744073709551615"},
        {yaml::kIntTag, "-3"},    {yaml::kFloatTag, f.big},
        {yaml::kFloatTag, "0.5"}};
    ASSERT_EQ(list->children.size(), want.size()) << f.name;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(list->children[i].tag, want[i].tag) << f.name << " item " << i;
      EXPECT_EQ(list->children[i].value, want[i].value) << f.name << " item " << i;
    }
  }
}

}  // namespace
}  // namespace tamso::config
