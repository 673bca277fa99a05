/*
 * Feeds short YAML texts through the parser and checks what a mapping walk reports. A Reader
 * yields the root node, a RecordReader is built over that same root, and its Mapping call hands
 * key and value nodes to a callback, which resolves a value before reading it. Failures travel
 * back as results, so the error cases can compare the complete message.
 */
#include "platform/yaml/record_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tamso::platform::yaml {
namespace {

// The top-level mapping's text fields as the reader hands them out, later
// calls overwriting earlier ones as a record decoder does.
base::Result<std::map<std::string, std::string>> Fields(std::string_view text,
                                                        RecordReader::Options options = {}) {
  Reader reader(text);
  std::optional<Node> root = TAMSO_TRY(reader.Next());
  std::map<std::string, std::string> out;
  // Text without a document gives an empty map, not an error.
  if (!root) return out;
  RecordReader records(*root, options);
  TAMSO_TRY(records.Mapping(*root, "pkg.Record",
                            [&](std::string_view key, const Node& v) -> base::Status {
                              const Node* n = TAMSO_TRY(records.Resolve(v));
                              if (!n->IsScalar()) return records.TypeError(*n, "string");
                              // Plain assignment lets a repeated key overwrite the earlier value,
                              // which the last-wins check below depends on.
                              out[std::string(key)] = n->value;
                              return base::Ok();
                            }));
  return out;
}

// Both merged mappings hold name; a comes first in [*a, *b], so "first" beats "second". The key
// own stands before the merge line and still keeps "mine" over a's "merged".
TEST(RecordReader, MergeKeysLieUnderOwnKeysAndEarlierMergedMappingsWin) {
  Reader reader(
      "defs:\n"
      "  - &a {name: first, only_a: x, own: merged}\n"
      "  - &b {name: second, only_b: y}\n"
      "rec:\n"
      "  own: mine\n"
      "  <<: [*a, *b]\n");
  auto root = reader.Next();
  ASSERT_TRUE(root.ok() && *root);
  RecordReader records(**root);
  std::map<std::string, std::string> rec;
  base::Status st =
      records.Mapping(**root, "pkg.Doc", [&](std::string_view key, const Node& v) -> base::Status {
        // Skips defs, whose mappings reach the result through the aliases alone.
        if (key != "rec") return base::Ok();
        return records.Mapping(v, "pkg.Rec",
                               [&](std::string_view k, const Node& x) -> base::Status {
                                 rec[std::string(k)] = TAMSO_TRY(records.Resolve(x))->value;
                                 return base::Ok();
                               });
      });
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(rec, (std::map<std::string, std::string>{
                     {"name", "first"}, {"only_a", "x"}, {"only_b", "y"}, {"own", "mine"}}));
}

TEST(RecordReader, Errors) {
  struct Case {
    std::string text;
    bool unique;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"a: *nowhere\n", false, "yaml: unknown anchor 'nowhere' referenced"},
           {"- 1\n", false, "yaml: line 1: expected a mapping, found a list"},
           {"a: [1]\n", false, "yaml: line 1: a: expected text, found a list"},
           {"<<: 3\n", false, "yaml: map merge requires map or sequence of maps as the value"},
           {"a: 1\na: 2\n", true, "yaml: line 2: mapping key \"a\" already defined at line 1"},
       }) {
    SCOPED_TRACE(c.text);
    auto got = Fields(c.text, {.refuse_duplicate_keys = c.unique});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.error);
  }
  // Without the strict option the last value wins.
  auto last = Fields("a: 1\na: 2\n");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->at("a"), "2");
}

}  // namespace
}  // namespace tamso::platform::yaml
