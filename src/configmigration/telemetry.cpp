#include "configmigration/telemetry.h"

#include <cstdint>

#include "base/json/value.h"

namespace tamso::configmigration {

base::json::Object configMigrationIdentityProperties(const std::string& identity_source) {
  std::string value = identity_source;
  if (value == "local_catalog_access_denied" || value == "local_catalog_limit_exceeded" ||
      value == "local_catalog_authentication_required" ||
      value == "local_repository_provider_unavailable") {
    value = "local_catalog_unavailable";
  } else if (value == "local_github_origin_unsupported") {
    value = "local_repository_inaccessible";
  }
  base::json::Object props;
  props["config_migration_identity_source"] = value;
  return props;
}

base::json::Object configMigrationProperties(const std::string& identity_source,
                                             const config::LegacyChanges& changes) {
  int64_t omitted = 0, defaulted = 0, resolved = 0;
  for (const auto& change : changes) {
    if (change.Disposition == "omitted") ++omitted;
    if (change.Disposition == "defaulted") ++defaulted;
    if (change.Disposition == "resolved") ++resolved;
  }
  base::json::Object props = configMigrationIdentityProperties(identity_source);
  props["config_migration_omitted_count"] = omitted;
  props["config_migration_defaulted_count"] = defaulted;
  props["config_migration_resolved_count"] = resolved;
  return props;
}

}  // namespace tamso::configmigration
