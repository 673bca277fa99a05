/*
 * Checks the sanitiser, which walks a legacy document, removes or rewrites in place what the
 * canonical form cannot hold, and appends a record for what it changed. A table pairs small YAML
 * documents with the expected result and records, and one loop runs them all. Two further tests
 * pin the limit on profile names and the wording of the messages, which the table does not
 * compare.
 */
#include "config/legacy_sanitize.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/legacy_test_support.h"

namespace tamso::config {
namespace {

using testing::CodesAt;
using testing::LegacyDoc;

// A row compares the whole document, not just the field under test, so an unexpected change
// elsewhere in it fails too.
struct SanitizeCase {
  const char* name;
  const char* yaml;
  const char* want;  // the document after sanitising, as JSON
  std::vector<std::string> records;
};

// Null is judged field by field: launch_vars, a recipe's timeout and platforms keep it, while
// deep_link, project.id and a whole recipe do not. Timeouts run from 1 to 2147483647 and must be
// numbers, so '30' in quotes goes. In the platform row, ios and ios-development both mean the
// development profile; ios sorts first and wins. ios-android names two platforms and web none, so
// both go, while radios is kept because it contains ios. Positions in list records are those of
// the input, even after earlier items were removed.
const SanitizeCase kSanitizeCases[] = {
    {"empty deep link is invalid, null stays",
     "auth_bypass:\n  deep_link:\n  launch_vars: null\n",
     R"({"auth_bypass":{"launch_vars":null}})",
     {"legacy_value_invalid@auth_bypass.deep_link"}},
    {"timeouts: zero, too large, quoted; bounds remain; null remains",
     "defaults: {timeout: 0}\nbefore_session: {timeout_seconds: 2147483648, script: s}\n"
     "build: {platforms: {ios: {timeout: '30'}, android: {timeout: 2147483647}, "
     "ios-x: {timeout: 1}, ios-y: {timeout: null}}}\n",
     R"({"defaults":{},"before_session":{"script":"s"},"build":{"platforms":{
        "android":{"timeout":2147483647},"ios":{},"ios-x":{"timeout":1},"ios-y":{"timeout":null}}}})",
     {"legacy_integer_invalid@defaults.timeout",
      "legacy_integer_invalid@before_session.timeout_seconds",
      "legacy_integer_invalid@build.platforms.ios.timeout"}},
    {"project ids: padded stays as written, null is replaced",
     "project: {id: ' 0B4C9F5E-8F6A-4C53-9D7E-3F1A2B3C4D5E '}\n",
     R"({"project":{"id":" 0B4C9F5E-8F6A-4C53-9D7E-3F1A2B3C4D5E "}})",
     {}},
    {"null project id",
     "project: {id: null}\n",
     R"({"project":{}})",
     {"legacy_project_id_invalid@project.id"}},
    {"app ids are rewritten or removed",
     "build:\n  platforms:\n    ios: {app_id: 0B4C9F5E8F6A4C539D7E3F1A2B3C4D5E}\n"
     "    android: {app_id: ' 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e'}\n",
     R"({"build":{"platforms":{"android":{},"ios":{"app_id":"0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e"}}}})",
     {"legacy_uuid_invalid@build.platforms.android.app_id"}},
    {"text list items keep positions as read",
     "auth_bypass: {launch_vars: [' a ', '', 3]}\n",
     R"({"auth_bypass":{"launch_vars":[" a "]}})",
     {"legacy_list_item_invalid@auth_bypass.launch_vars.1",
      "legacy_list_item_invalid@auth_bypass.launch_vars.2"}},
    {"recipe env list is a container error; string map drops non-text",
     "build:\n  platforms:\n    ios: {env: [A]}\n    android: {env: {A: x, B: 1, C: ''}}\n",
     R"({"build":{"platforms":{"android":{"env":{"A":"x","C":""}},"ios":{}}}})",
     {"legacy_map_value_invalid@build.platforms.android.env.B",
      "legacy_container_invalid@build.platforms.ios.env"}},
    {"cache items: extra entries dropped, bad paths drop the item",
     "build:\n  caches:\n    - {key: deps, paths: [node_modules], extra: 1}\n"
     "    - {key: bad, paths: [1]}\n    - {key: ' x', paths: [a]}\n    - {key: y, paths: []}\n"
     "    - {key: z, paths: [../up]}\n    - nope\n",
     R"({"build":{"caches":[{"key":"deps","paths":["node_modules"]}]}})",
     {"legacy_cache_invalid@build.caches.1", "legacy_cache_invalid@build.caches.2",
      "legacy_cache_invalid@build.caches.3", "legacy_cache_invalid@build.caches.4",
      "legacy_cache_invalid@build.caches.5"}},
    {"platform keys: first in byte order wins, ambiguous and null recipes go",
     "build:\n  platforms:\n    ios: {command: a}\n    ios-development: {command: b}\n"
     "    iOS-Release: {command: c}\n    ios_release: {command: d}\n    ios-android: {}\n"
     "    web: {}\n    radios: {command: e}\n    android: null\n",
     R"({"build":{"platforms":{"iOS-Release":{"command":"c"},"ios":{"command":"a"},
        "ios_release":{"command":"d"},"radios":{"command":"e"}}}})",
     {"legacy_container_invalid@build.platforms.android",
      "legacy_platform_ambiguous@build.platforms.ios-android",
      "legacy_profile_ambiguous@build.platforms.ios-development",
      "legacy_platform_ambiguous@build.platforms.web"}},
    {"null platforms stay", "build: {platforms: null}\n", R"({"build":{"platforms":null}})", {}},
    {"a section of the wrong kind goes whole",
     "before_session: [script, x]\n",
     R"({})",
     {"legacy_container_invalid@before_session"}},
    {"unsupported keys in byte order",
     "zeta: 1\nalpha: 2\nbuild: {system: expo, weird: 1}\n",
     R"({"build":{"system":"expo"}})",
     {"legacy_unsupported_field@alpha", "legacy_unsupported_field@zeta",
      "legacy_unsupported_field@build.weird"}},
    {"output paths",
     "build: {output: /abs}\n",
     R"({"build":{}})",
     {"legacy_output_path_invalid@build.output"}},
    {"label filters: trimmed, duplicate, lone bang, blank",
     "pr_review: {label_filters: ['ui ', ui, '!', ' ']}\n",
     R"({"pr_review":{"label_filters":["ui"]}})",
     {"legacy_label_filter_normalized@pr_review.label_filters.0",
      "legacy_label_filter_normalized@pr_review.label_filters.1",
      "legacy_list_item_invalid@pr_review.label_filters.2",
      "legacy_list_item_invalid@pr_review.label_filters.3"}},
    {"review path filters",
     "pr_review: {path_filters: [src/**, /abs, 'a//b', ../x, 7]}\n",
     R"({"pr_review":{"path_filters":["src/**"]}})",
     {"legacy_review_path_filter_invalid@pr_review.path_filters.1",
      "legacy_review_path_filter_invalid@pr_review.path_filters.2",
      "legacy_review_path_filter_invalid@pr_review.path_filters.3",
      "legacy_review_path_filter_invalid@pr_review.path_filters.4"}},
};

// One failing row does not stop the others, since both checks are EXPECTs and the trace names the
// row.
TEST(LegacySanitize, FieldRulesAndTheDocumentWalk) {
  for (const SanitizeCase& c : kSanitizeCases) {
    SCOPED_TRACE(c.name);
    auto doc = LegacyDoc(c.yaml);
    LegacyChanges changes;
    // Works on doc itself and returns no error to check: bad input shows up as removed values and
    // records.
    sanitizeLegacyMigrationDocument(doc, changes);
    EXPECT_EQ(doc, base::json::Value::parse(c.want));
    // Order counts here. Unsupported keys at the top level come before those inside sections, and
    // keys of one map are taken in byte order: alpha, zeta, then build.weird.
    EXPECT_EQ(CodesAt(changes), c.records);
  }
}

TEST(LegacySanitize, ProfileNamesOverTheLimitAreOmitted) {
  // The profile name is the part after "ios-", so it is 129 characters long here and the whole key
  // 133.
  std::string key = "ios-" + std::string(129, 'p');
  auto doc = LegacyDoc("build:\n  platforms:\n    " + key + ": {command: x}\n");
  LegacyChanges changes;
  sanitizeLegacyMigrationDocument(doc, changes);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Code, "legacy_profile_ambiguous");
  // The code is the same as for two recipes that claim one profile, so the message is what tells
  // the two cases apart.
  EXPECT_EQ(changes[0].Message, "the legacy profile name could not be represented and was omitted");
  // The recipe goes but the platforms map stays, now empty.
  EXPECT_TRUE(doc["build"]["platforms"].empty());
}

TEST(LegacySanitize, RecordMessages) {
  // Breaks one rule per path, so that no two records share a path. ios and ios-development both
  // lead to the development profile, which gives the conflict message, and web names no platform.
  auto doc = LegacyDoc(
      "x: 1\ndefaults: {timeout: 0}\npr_review: {enabled: 'yes'}\nproject: {id: nope}\n"
      "build: {platforms: {ios: {command: a}, ios-development: {command: b}, web: {}}}\n");
  LegacyChanges changes;
  sanitizeLegacyMigrationDocument(doc, changes);
  // Keyed by path, so a second record for the same path would replace the first. Looking up a path
  // without a record gives an empty string, which fails the comparison instead of stopping the
  // test.
  std::map<std::string, std::string> by_path;
  for (const auto& c : changes)
    by_path[joinLegacyPath(c.Path)] = c.Message;
  EXPECT_EQ(by_path["x"], "the unsupported legacy field was omitted");
  EXPECT_EQ(by_path["defaults.timeout"],
            "the invalid legacy duration was omitted and the canonical default is used");
  EXPECT_EQ(by_path["pr_review.enabled"],
            "the invalid legacy boolean was omitted and the canonical default is used");
  EXPECT_EQ(by_path["project.id"], "the invalid legacy project ID was replaced");
  EXPECT_EQ(by_path["build.platforms.ios-development"],
            "a conflicting legacy profile recipe was omitted");
  EXPECT_EQ(by_path["build.platforms.web"], "the ambiguous legacy platform recipe was omitted");
}

}  // namespace
}  // namespace tamso::config
