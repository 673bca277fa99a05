// Translating a sanitised older-layout document into the generic tree of a
// canonical configuration (project, session, build, pr_review). Strict: the
// first value it cannot represent ends it with a ConfigError of stage
// "legacy_translation", a code and the path to blame. Private to config
// except TranslateLegacyConfig.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/legacy_changes.h"
#include "config/legacy_tree.h"

namespace tamso::config {

base::Result<LegacyTree> TranslateLegacyConfig(const LegacyTree& document);

// Readies `build` of the document for translation: removes an empty or
// useless section, drops unusable recipe outputs and settles `system`.
void prepareLegacyBuildForCanonicalTranslation(LegacyTree& document);

// A canonical recipe; the fallbacks (may be null) stand for a single
// top-level build's command and output.
LegacyTree translateLegacyRecipe(const LegacyTree& recipe, const LegacyTree* fallback_command,
                                 const LegacyTree* fallback_output);
// Replaces the first "-scheme *" of each command with the quoted scheme.
LegacyTree materializeLegacyScheme(LegacyTree commands, std::string_view scheme);
// The canonical framework of a build system name (lower-cased, not trimmed);
// "legacy_framework_ambiguous" at build.system otherwise.
base::Result<std::string> translateLegacyFramework(std::string_view name);
std::string inferLegacyFrameworkFromCommands(const std::vector<std::string>& commands);
std::string inferLegacyBuildFramework(const LegacyTree& build);
// "ios", "android" or empty text for a build system value.
std::string legacyPlatformHint(const LegacyTree* value);
// The canonical UUID, or "legacy_server_lookup_required" at path.
base::Result<std::string> requireLegacyUUID(const LegacyTree* value, const LegacyPath& path);

// A "legacy_translation" ConfigError with the code and path.
base::Error legacyTranslationError(std::string_view code, const LegacyPath& path);

// The review phase of the translation, on the result built so far.
base::Status translateLegacyReview(const LegacyTree& review, LegacyTree& result);
// Texts of a label filter list, trimmed, without "", "!" and repeats.
LegacyTree normalizeLegacyLabelFilters(const LegacyTree& labels);

}  // namespace tamso::config
