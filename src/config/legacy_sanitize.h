// Cleaning an older-layout document before translation: every value of the
// wrong kind or form is removed (or rewritten into its canonical form) with a
// change record. Nothing here fails. Private to config.
#pragma once

#include <string_view>

#include "config/legacy_changes.h"
#include "config/legacy_layout.h"
#include "config/legacy_tree.h"

namespace tamso::config {

// The whole walk, ending with sanitizeLegacyReview.
void sanitizeLegacyMigrationDocument(LegacyTree& document, LegacyChanges& changes);

// Removes every key of the mapping outside `allowed`. `values` may be null.
void dropUnsupportedLegacyKeys(LegacyTree* values, const LegacyPath& path, LegacyChanges& changes,
                               LegacyKeys allowed);

void sanitizeLegacyPlatforms(LegacyTree* platforms, LegacyChanges& changes);
void sanitizeLegacyRecipe(LegacyTree* recipe, const LegacyPath& path, LegacyChanges& changes);

// Field rules: `values` is the mapping holding `key` (null: nothing
// happens), `path` the key's own path. A null value stays without a record.
// The container rule returns the mapping that remains, or nullptr.
LegacyTree* sanitizeLegacyMapping(LegacyTree* values, std::string_view key, const LegacyPath& path,
                                  LegacyChanges& changes);
void sanitizeLegacyBoolean(LegacyTree* values, std::string_view key, const LegacyPath& path,
                           LegacyChanges& changes);
void sanitizeLegacyPositiveInteger(LegacyTree* values, std::string_view key, const LegacyPath& path,
                                   LegacyChanges& changes);
void sanitizeLegacyOptionalString(LegacyTree* values, std::string_view key, const LegacyPath& path,
                                  LegacyChanges& changes);
void sanitizeLegacyUUID(LegacyTree* values, std::string_view key, const LegacyPath& path,
                        LegacyChanges& changes);
void sanitizeLegacyOutputPath(LegacyTree* values, std::string_view key, const LegacyPath& path,
                              LegacyChanges& changes);
void sanitizeLegacyStringList(LegacyTree* values, std::string_view key, const LegacyPath& path,
                              LegacyChanges& changes);
void sanitizeLegacyStringMap(LegacyTree* values, std::string_view key, const LegacyPath& path,
                             LegacyChanges& changes);
void sanitizeLegacyCaches(LegacyTree* values, std::string_view key, const LegacyPath& path,
                          LegacyChanges& changes);
// `env` of a review build: a mapping by the text map rule, a list by the text
// list rule. `path` is the path of the `env` key.
void sanitizeLegacyReviewEnv(LegacyTree* values, const LegacyPath& path, LegacyChanges& changes);
// `path_filters` and `label_filters` of the review mapping.
void sanitizeLegacyReviewPathFilters(LegacyTree* review, LegacyChanges& changes);
void sanitizeLegacyLabelFilters(LegacyTree* review, LegacyChanges& changes);

// The review section (null: nothing happens).
void sanitizeLegacyReview(LegacyTree* review, LegacyChanges& changes);

inline constexpr char kLegacyNotRepresentable[] =
    "the legacy value is not representable and was omitted";

}  // namespace tamso::config
