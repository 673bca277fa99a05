/*
 * Checks the telemetry properties of a config migration: a coarsened identity source and counts of
 * legacy changes by disposition. The full property set builds on the same source mapping that the
 * first test checks alone.
 */
#include "configmigration/telemetry.h"

#include <gtest/gtest.h>

#include "base/json/value.h"

namespace tamso::configmigration {
namespace {

// Four detailed catalog and provider sources collapse into local_catalog_unavailable, and the
// unsupported origin into local_repository_inaccessible. Sources outside the mapping pass through
// unchanged.
TEST(MigrationTelemetryTest, IdentitySourcesAreCoarsened) {
  struct Case {
    std::string source, want;
  } cases[] = {
      {"local_catalog_access_denied", "local_catalog_unavailable"},
      {"local_catalog_limit_exceeded", "local_catalog_unavailable"},
      {"local_catalog_authentication_required", "local_catalog_unavailable"},
      {"local_repository_provider_unavailable", "local_catalog_unavailable"},
      {"local_github_origin_unsupported", "local_repository_inaccessible"},
      {"remote_exact", "remote_exact"},
      {"local_generated", "local_generated"},
  };
  for (const Case& c : cases) {
    base::json::Object props = configMigrationIdentityProperties(c.source);
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props["config_migration_identity_source"], c.want) << c.source;
  }
}

// Matching is exact and case-sensitive. Of the eight changes, 2 + 1 + 3 are counted; "Omitted" and
// the empty disposition add to no count.
TEST(MigrationTelemetryTest, CountsByExactDisposition) {
  config::LegacyChanges changes = {
      {"a", {"x"}, "m", "omitted"},  {"b", {"y"}, "m", "omitted"},  {"c", {"z"}, "m", "defaulted"},
      {"d", {"w"}, "m", "resolved"}, {"e", {"v"}, "m", "resolved"}, {"f", {"u"}, "m", "resolved"},
      {"g", {"t"}, "m", "Omitted"},  {"h", {"s"}, "m", ""},
  };
  base::json::Object props = configMigrationProperties("local_catalog_access_denied", changes);
  EXPECT_EQ(props["config_migration_identity_source"], "local_catalog_unavailable");
  EXPECT_EQ(props["config_migration_omitted_count"], 2);
  EXPECT_EQ(props["config_migration_defaulted_count"], 1);
  EXPECT_EQ(props["config_migration_resolved_count"], 3);
  base::json::Object none = configMigrationProperties("local_existing", {});
  EXPECT_EQ(none["config_migration_omitted_count"], 0);
  // The source plus three counts: a zero count is still sent rather than left out.
  EXPECT_EQ(none.size(), 4u);
}

}  // namespace
}  // namespace tamso::configmigration
