// The older review section's references to the service: test aliases, the
// workflow alias cache and workflow references, resolved through the
// caller's table. Private to config.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/legacy_changes.h"
#include "config/legacy_tree.h"

namespace tamso::config {

using LegacyWorkflowTable = std::map<std::string, std::string>;

// Test aliases (sorted by alias), the workflow alias cache and workflow
// references including the smoke preset. Without a table, names that need
// the service end with LegacyWorkflowLookupsRequired.
base::Result<std::vector<LegacyTestAlias>> prepareLegacyMigrationExternalStateBestEffort(
    LegacyTree& document, const std::optional<LegacyWorkflowTable>& workflows,
    LegacyChanges& changes);

}  // namespace tamso::config
