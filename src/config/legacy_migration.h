// Migration of an older-layout (or mixed) project configuration into the
// canonical layout: a pure function of the bytes and the caller's lookups.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/authored_config.h"
#include "config/compilation_context.h"
#include "config/legacy_changes.h"

namespace tamso::config {

struct NormalizedProjectAggregate;

struct LegacyConfigMigrationInput {
  std::string Data;
  CompilationContext Context;
  // A project ID the user gave; empty when none.
  std::string ExplicitProjectID;
  // The ID the caller derived for a project without a usable one; empty when none.
  std::string GeneratedProjectID;
  // Platform ("ios", "android") to app name to app ID. Absent on the first
  // call; an empty table is not absent.
  std::optional<std::map<std::string, std::map<std::string, std::string>>>
      LegacyAppIDsByPlatformAndName;
  // Workflow name to workflow ID; "smoke" stands for the smoke preset's workflow.
  std::optional<std::map<std::string, std::string>> LegacyWorkflowIDsByName;
};

struct LegacyConfigMigrationResult {
  bool AlreadyCanonical = false;
  std::string ProjectID;
  AuthoredConfig Authored;
  std::shared_ptr<const NormalizedProjectAggregate> Aggregate;
  std::string CanonicalBytes;
  // Sorted by alias; empty for a canonical input.
  std::vector<LegacyTestAlias> TestAliases;
  // De-duplicated and sorted; empty for a canonical input.
  std::vector<LegacyConfigOmission> Omissions;
};

// Loads, classifies, retires, resolves, sanitises and translates the bytes
// and builds the canonical result. Fails with the loader's errors, the
// lookups-required errors, the project ID errors and "translation_failed";
// every other problem of the older document becomes a change record.
base::Result<LegacyConfigMigrationResult> MigrateLegacyConfigBytes(
    const LegacyConfigMigrationInput& input);

}  // namespace tamso::config
