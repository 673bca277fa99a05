/*
 * Covers the records that a legacy translation produces: its change list, the aliases for tests,
 * and the errors that ask for a server lookup. Changes are collected in the order found, then
 * reduced to one per path and code, given a disposition and sorted, so the report doesn't depend
 * on the order of translation. The lookup errors are sorted in the same spirit and carry a
 * ConfigError as their cause.
 */
#include "config/legacy_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/codec.h"
#include "config/config_error.h"
#include "config/legacy_test_support.h"

namespace tamso::config {
namespace {

using testing::CodesAt;

TEST(LegacyChanges, DispositionsFollowTheCode) {
  // These codes mean that the value was carried over in some form, so nothing is lost.
  for (const char* code :
       {"canonical_project_root", "legacy_project_id_invalid", "legacy_app_reference_resolved",
        "legacy_workflow_reference_resolved", "legacy_label_filter_normalized",
        "mixed_canonical_section_preserved", "mixed_canonical_key_preserved"}) {
    EXPECT_EQ(legacyMigrationDisposition(code), "resolved") << code;
  }
  EXPECT_EQ(legacyMigrationDisposition("legacy_boolean_invalid"), "defaulted");
  EXPECT_EQ(legacyMigrationDisposition("legacy_integer_invalid"), "defaulted");
  // Omitted is also the fallback: "something_new" is no known code and still gets it, so a new
  // code whose value is kept or defaulted needs an entry of its own.
  for (const char* code :
       {"retired_project_metadata", "legacy_unsupported_field", "legacy_server_lookup_required",
        "mixed_canonical_section_invalid", "legacy_translation_failed", "something_new"}) {
    EXPECT_EQ(legacyMigrationDisposition(code), "omitted") << code;
  }
}

// Six changes go in and five come out: the two with build.source and retired_source_configuration
// collapse into one, while legacy_unsupported_field at the same path stays because its code
// differs.
TEST(LegacyChanges, FinishingKeepsTheLastOfEachPathAndCodeAndSorts) {
  LegacyChanges changes;
  addLegacyMigrationChange(changes, "retired_source_configuration", {"build", "source"}, "first");
  addLegacyMigrationChange(changes, "retired_browser_preference", {"defaults", "open_browser"},
                           "m");
  addLegacyMigrationChange(changes, "canonical_project_root", {"build", "root"}, "m");
  addLegacyMigrationChange(changes, "retired_source_configuration", {"build", "source"}, "second");
  addLegacyMigrationChange(changes, "legacy_unsupported_field", {"build", "source"}, "m");
  // Pushed directly to set a disposition by hand, which finishing must not overwrite with one
  // derived from the code.
  changes.push_back({"legacy_value_invalid", {"a"}, "m", "resolved"});

  LegacyChanges done = sortedLegacyMigrationChanges(changes);
  // Sorted by path first and by code within a path, which puts legacy_unsupported_field ahead of
  // retired_source_configuration at build.source.
  EXPECT_EQ(CodesAt(done), (std::vector<std::string>{
                               "legacy_value_invalid@a",
                               "canonical_project_root@build.root",
                               "legacy_unsupported_field@build.source",
                               "retired_source_configuration@build.source",
                               "retired_browser_preference@defaults.open_browser",
                           }));
  // The later message wins over "first".
  EXPECT_EQ(done[3].Message, "second");
  EXPECT_EQ(done[0].Disposition, "resolved");  // set before finishing: kept
  EXPECT_EQ(done[1].Disposition, "resolved");
  EXPECT_EQ(done[2].Disposition, "omitted");
}

// Both paths read "a.b" once joined with dots. The key for duplicates must keep the segments
// apart, or one of the two changes would vanish from the report.
TEST(LegacyChanges, PathsThatJoinAlikeStayApart) {
  LegacyChanges changes;
  addLegacyMigrationChange(changes, "legacy_unsupported_field", {"a.b"}, "m");
  addLegacyMigrationChange(changes, "legacy_unsupported_field", {"a", "b"}, "m");
  EXPECT_EQ(sortedLegacyMigrationChanges(changes).size(), 2u);
}

TEST(LegacyChanges, TheJSONFormHasTheFourKeys) {
  LegacyConfigOmission c{"retired_no_build_preference", {"build", "no_build"}, "m", "omitted"};
  // Compared as text, so the order of the keys is fixed along with their names.
  EXPECT_EQ(
      base::json::Encode(c).value_or(""),
      R"({"code":"retired_no_build_preference","path":["build","no_build"],"message":"m","disposition":"omitted"})");
  EXPECT_EQ(base::json::Encode(LegacyTestAlias{"login", "x"}).value_or(""),
            R"({"alias":"login","remote_id":"x"})");
}

// An alias becomes a file name, so it has to be valid on any platform and map to exactly that
// name. The table also fixes which check reports first: "../x" is called not portable and never
// reaches the file name check.
TEST(LegacyChanges, PortableTestAliases) {
  struct Case {
    std::string alias;
    std::string error;  // empty: passes
  };
  // Reserved names match as a whole and by exact range: "con" and "com1" fail, while "console" and
  // "com0" pass. The entry with a NUL byte needs its explicit length 3, since a plain literal
  // would end at "a" and pass as a valid alias.
  const Case cases[] = {
      {"login", ""},
      {"login-flow_2", ""},
      {"com0", ""},
      {"console", ""},
      {"con", "alias uses a reserved filename"},
      {"com1", "alias uses a reserved filename"},
      {"lpt9", "alias uses a reserved filename"},
      {"nul", "alias uses a reserved filename"},
      {"Login", "alias does not map to its exact CLI filename"},
      {"log in", "alias does not map to its exact CLI filename"},
      {"a.b", "alias does not map to its exact CLI filename"},
      {" login", "alias is not portable"},
      {std::string(129, 'a'), "alias is not portable"},
      {"", "alias is not portable"},
      {"../x", "alias is not portable"},
      {"a/b", "alias is not portable"},
      {"a\\b", "alias is not portable"},
      {std::string("a\0b", 3), "alias is not portable"},
      {"a:b", "alias is not portable"},
      {"-x", "alias does not map to its exact CLI filename"},
  };
  for (const Case& c : cases) {
    auto st = validatePortableLegacyTestAlias(c.alias);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << c.alias << ": " << st.error().text();
    } else {
      // Fatal, because the error is read on the next line.
      ASSERT_FALSE(st.ok()) << c.alias;
      EXPECT_EQ(st.error().text(), c.error) << c.alias;
    }
  }
  // The upper edge of the length limit: 128 characters pass and the 129 in the table fail.
  EXPECT_TRUE(validatePortableLegacyTestAlias(std::string(128, 'a')).ok());
}

TEST(LegacyChanges, LookupErrorsAreSortedAndCarryACodedCause) {
  // Given with ios first, so that android in front afterwards proves the sorting.
  base::Error apps = legacyAppLookupsRequiredError({
      {"ios", "Shop", {"pr_review", "builds", "ios", "app"}},
      {"android", "Shop", {"pr_review", "builds", "android", "app"}},
  });
  EXPECT_EQ(apps.text(), "enabled legacy PR build apps require authenticated lookup");
  const auto* required = base::As<LegacyAppLookupsRequired>(apps);
  ASSERT_NE(required, nullptr);
  ASSERT_EQ(required->Lookups.size(), 2u);
  EXPECT_EQ(required->Lookups[0].Platform, "android");
  // The same error answers to two types: the list of lookups for callers that can resolve them,
  // and a ConfigError for those that only report stage, code and path. Its path is that of the
  // first lookup after sorting.
  const ConfigError* cause = AsConfigError(apps);
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->Stage, "legacy_translation");
  EXPECT_EQ(cause->Code, "legacy_server_lookup_required");
  EXPECT_EQ(cause->Path, (LegacyPath{"pr_review", "builds", "android", "app"}));
  // The readable text belongs to the outer error, so the cause leaves its own message empty.
  EXPECT_TRUE(cause->Message.empty());

  base::Error workflows = legacyWorkflowLookupsRequiredError({
      {"smoke", {"pr_review", "preset"}},
      {"b", {"pr_review", "actions", "workflows", "2"}},
      {"a", {"pr_review", "actions", "workflows", "10"}},
  });
  EXPECT_EQ(workflows.text(), "legacy workflow references can use authenticated lookup");
  const auto* wf = base::As<LegacyWorkflowLookupsRequired>(workflows);
  ASSERT_NE(wf, nullptr);
  std::vector<std::string> names;
  for (const auto& l : wf->Lookups)
    names.push_back(l.Name);
  // Byte order of the dotted paths: "10" before "2", actions before preset.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "smoke"}));
  // Here too the cause points at the first lookup after sorting, not at "smoke", which was given
  // first.
  EXPECT_EQ(AsConfigError(workflows)->Path,
            (LegacyPath{"pr_review", "actions", "workflows", "10"}));
}

}  // namespace
}  // namespace tamso::config
