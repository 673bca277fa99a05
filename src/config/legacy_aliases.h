// Turning the test aliases of a migrated older-layout file into local test
// files: planning which stubs to create and which files to reuse, and writing
// them together with the configuration's backup and compare-and-swap
// replacement, rolled back on failure. Existing files are never overwritten.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "config/legacy_changes.h"

namespace tamso::platform::fs {
class TempFile;
}

namespace tamso::config {

// "create" (no file yet) or "reuse" (a file for the same test is there).
using LegacyConfigTestAliasDisposition = std::string;
inline constexpr char kAliasCreate[] = "create";
inline constexpr char kAliasReuse[] = "reuse";

struct LegacyConfigTestAliasPlan {
  std::string Alias;
  // ".tamso/tests/<alias>.yaml", for display.
  std::string Path;
  LegacyConfigTestAliasDisposition Disposition;
  // Not serialised: the file's full path and the stub a "create" writes.
  std::string destination;
  std::string stub;
};
// JSON form: "alias", "path", "disposition".
TAMSO_JSON_RECORD_DECLARE(LegacyConfigTestAliasPlan);

// The plans in the order of the aliases. Every failure is a "write"
// ConfigError at ["tests"] or ["tests", alias].
base::Result<std::vector<LegacyConfigTestAliasPlan>> PlanLegacyConfigTestAliases(
    const std::string& config_path, const std::vector<LegacyTestAlias>& aliases);

// The operations of a write, replaceable as a whole (tests inject failures).
struct LegacyConfigAliasWriteOps {
  std::function<base::Result<std::string>(const std::string& config_path, std::string_view content,
                                          mode_t perm)>
      legacyConfigAliasBackupWriter;
  std::function<base::Status(const std::string& destination, std::string_view content)>
      legacyConfigAliasPublisher;
  std::function<base::Status(const std::string& config_path, std::string_view replacement,
                             std::string_view expected)>
      legacyConfigAliasReplacer;
  // The program's own: writeConfigBackup, publishMigratedAliasFile and
  // ReplaceConfigAtomically.
  static LegacyConfigAliasWriteOps Default();
};

struct LegacyAliasWriteResult {
  // Set once the backup is written; it stays in every outcome.
  std::string backup_path;
  base::Status status;
};

// Checks the replacement and the file, plans, backs up the expected bytes,
// publishes the stubs, plans again and replaces the configuration; after the
// backup every failure removes the files this run created.
LegacyAliasWriteResult BackupAndReplaceConfigWithLegacyTestAliases(
    const std::string& config_path, std::string_view replacement, std::string_view expected,
    const std::vector<LegacyTestAlias>& aliases,
    const LegacyConfigAliasWriteOps& ops = LegacyConfigAliasWriteOps::Default());

// The stub file of an alias: the header, then a local test with only the
// remote ID, its checksum and the alias as its name.
base::Result<std::string> marshalMigratedTestAlias(const LegacyTestAlias& alias);

// Writes content to a temporary file beside destination (0644, flushed) and
// hard-links it as destination, which must not exist.
base::Status publishMigratedAliasFile(const std::string& destination, std::string_view content);

// Writes all of content to the open temporary file, flushes it to stable
// storage and closes it; a write or flush failure is returned after closing.
base::Status writeSyncedAliasFile(platform::fs::TempFile& file, std::string_view content);

}  // namespace tamso::config
