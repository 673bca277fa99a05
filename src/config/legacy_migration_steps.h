// The steps of the older-layout migration driver, for its tests. Private to
// config.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/legacy_changes.h"
#include "config/legacy_migration.h"
#include "config/legacy_tree.h"

namespace tamso::config {

// Retired and root-owned keys: their records, in the pass's order.
LegacyChanges applySafeLegacyMigrationOmissions(LegacyTree& doc);
// App names of enabled review builds: canonical IDs, table lookups, or
// LegacyAppLookupsRequired when there is no table.
base::Status prepareLegacyMigrationAppReferencesBestEffort(
    LegacyTree& doc,
    const std::optional<std::map<std::string, std::map<std::string, std::string>>>& apps,
    LegacyChanges& changes);
// A deep copy by writing and reading back ("translation_failed").
base::Result<LegacyTree> cloneLegacyMigrationDocument(const LegacyTree& doc);
base::Result<std::string> canonicalMigrationProjectID(std::string_view value,
                                                      std::string_view code);
base::Result<std::string> resolveLegacyMigrationProjectID(const LegacyTree& doc,
                                                          const std::string& explicit_id,
                                                          const std::string& generated_id);
LegacyTree translateLegacyConfigBestEffort(const LegacyTree& doc, LegacyChanges& changes);
bool dropLegacyTranslationFailure(LegacyTree& doc, const base::Error& err, LegacyChanges& changes);
void addLegacyTranslationFailure(LegacyChanges& changes, const base::Error& err,
                                 const LegacyPath& fallback);
base::Result<LegacyConfigMigrationResult> legacyMigrationResult(std::string_view bytes,
                                                                const CompilationContext& context,
                                                                bool already_canonical);
base::Result<LegacyConfigMigrationResult> legacyMigrationResultBestEffort(
    LegacyTree& translated, const CompilationContext& context, LegacyChanges& changes);
std::set<std::string> preserveMixedCanonicalSections(const LegacyTree& loaded,
                                                     LegacyTree& translated,
                                                     const CompilationContext& context,
                                                     LegacyChanges& changes);
LegacyTree mergeMixedCanonicalValue(const LegacyTree* translated, const LegacyTree& authored,
                                    const LegacyPath& path, LegacyChanges& changes);
base::Result<LegacyChanges> removePreservedMixedCanonicalOmissions(
    std::string_view canonical, const std::set<std::string>& preserved,
    const LegacyChanges& changes);

}  // namespace tamso::config
