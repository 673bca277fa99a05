// Change records of the older-layout migration, the lookups it asks its
// caller for, the test aliases it carries over, and the portable alias rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "config/config_error.h"

namespace tamso::config {

// A key path into the older document: mapping keys, list positions in decimal.
using LegacyPath = std::vector<std::string>;

// One coded change record.
struct LegacyConfigOmission {
  std::string Code;
  LegacyPath Path;
  // One lowercase sentence.
  std::string Message;
  // "resolved", "defaulted" or "omitted"; empty until the list is finished.
  std::string Disposition;
  bool operator==(const LegacyConfigOmission&) const = default;
};
// JSON form: "code", "path", "message", "disposition".
TAMSO_JSON_RECORD_DECLARE(LegacyConfigOmission);

using LegacyChanges = std::vector<LegacyConfigOmission>;

// One test alias of the older `tests` mapping.
struct LegacyTestAlias {
  std::string Alias;
  // Canonical UUID form.
  std::string RemoteID;
  bool operator==(const LegacyTestAlias&) const = default;
};
// JSON form: "alias", "remote_id".
TAMSO_JSON_RECORD_DECLARE(LegacyTestAlias);

struct LegacyAppLookup {
  std::string Platform;  // "ios" or "android"
  std::string Name;      // trimmed
  LegacyPath Path;
  bool operator==(const LegacyAppLookup&) const = default;
};

struct LegacyWorkflowLookup {
  std::string Name;
  LegacyPath Path;
  bool operator==(const LegacyWorkflowLookup&) const = default;
};

// Names that only the service can turn into IDs. The error's cause is a
// ConfigError "legacy_translation" / "legacy_server_lookup_required" at the
// first lookup's path; `Lookups` are sorted by their dotted paths.
struct LegacyAppLookupsRequired {
  std::vector<LegacyAppLookup> Lookups;
  std::string Text() const { return "enabled legacy PR build apps require authenticated lookup"; }
};
struct LegacyWorkflowLookupsRequired {
  std::vector<LegacyWorkflowLookup> Lookups;
  std::string Text() const { return "legacy workflow references can use authenticated lookup"; }
};

// The errors carrying the sorted lookups (stable by dotted path).
base::Error legacyAppLookupsRequiredError(std::vector<LegacyAppLookup> lookups);
base::Error legacyWorkflowLookupsRequiredError(std::vector<LegacyWorkflowLookup> lookups);

// Appends a record with a copy of the path and no disposition.
void addLegacyMigrationChange(LegacyChanges& changes, std::string_view code, const LegacyPath& path,
                              std::string_view message);

// "resolved", "defaulted" or "omitted" by the code.
std::string legacyMigrationDisposition(std::string_view code);

// The finished list: dispositions filled in, the last record of each path and
// code kept, ordered by dotted path, then code (bytes).
LegacyChanges sortedLegacyMigrationChanges(const LegacyChanges& changes);

// Whether an alias is a portable file name that is its own CLI file name;
// the error's text names the broken rule.
base::Status validatePortableLegacyTestAlias(std::string_view alias);

// The path joined with ".".
std::string joinLegacyPath(const LegacyPath& path);

}  // namespace tamso::config
