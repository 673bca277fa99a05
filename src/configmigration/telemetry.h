// The coarse telemetry properties of a migration: the identity source and
// the counts of change records, never names, paths or IDs.
#pragma once

#include <string>

#include "base/json/forward.h"
#include "config/legacy_changes.h"

namespace tamso::configmigration {

inline constexpr char kTelemetryDomain[] = "config_migration";

// Only config_migration_identity_source, the catalogue failures coarsened.
base::json::Object configMigrationIdentityProperties(const std::string& identity_source);
// The identity property and the omitted, defaulted and resolved counts.
base::json::Object configMigrationProperties(const std::string& identity_source,
                                             const config::LegacyChanges& changes);

}  // namespace tamso::configmigration
