// `config migrate`: an older-layout .tamso/config.yaml converted to the
// canonical contract on the local disk, with read-only service lookups.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/credential.h"
#include "base/error.h"
#include "config/authored_config.h"
#include "config/compilation_context.h"
#include "config/config_write.h"
#include "config/legacy_aliases.h"
#include "config/legacy_changes.h"
#include "configmigration/lookups.h"

namespace tamso::cli {
class Command;
}
namespace tamso::ui {
struct SelectOption;
struct Selection;
}  // namespace tamso::ui

namespace tamso::cmd {

// Both flags start false and are independent, so this type can hold neither or both at once. Code
// that reads it has to decide what each combination means.
struct configMigrateOptions {
  std::string projectID;
  bool check = false;
  bool write = false;
};

// Both preparation steps return this one type, so a caller handles a result made with lookups just
// like one made without. It owns its strings and lists and can be kept or moved after the
// preparation has ended.
struct preparedLocalConfigMigration {
  std::string WorktreeRoot;
  std::string ConfigPath;
  std::string RepositoryRelativeProjectRoot;
  config::CompilationContext CompilationContext;
  // Kept beside CanonicalBytes because the writers in configMigrateSteps take two texts, the
  // replacement and the expected one.
  std::string OriginalBytes;
  bool AlreadyCanonical = false;
  std::string ProjectID;
  config::AuthoredConfig Authored;
  std::string CanonicalBytes;
  std::string ProjectConfigurationHash;
  std::vector<config::LegacyTestAlias> TestAliases;
  std::vector<config::LegacyConfigTestAliasPlan> TestAliasPlan;
  config::LegacyChanges Omissions;
  // An unset optional and a set but empty map are different states here and in the next field: no
  // map at all, as against a map with no entries. Test has_value() before reading, and do not fold
  // the two into one.
  std::optional<configmigration::appIDMap> LegacyAppIDsByPlatformAndName;
  std::optional<configmigration::workflowIDMap> LegacyWorkflowIDsByName;
};

// The replaceable steps of the command; the repository, token and service
// client come from the shared configuration steps.
using legacyAppIDsByPlatformAndName = configmigration::appIDMap;
using legacyWorkflowIDsByName = configmigration::workflowIDMap;

// Members left unassigned are empty std::function objects, and calling one raises
// std::bad_function_call. Code that builds this by hand must fill each step its path reaches;
// starting from defaultConfigMigrateSteps() and replacing single members is the shorter way.
struct configMigrateSteps {
  std::function<base::Result<std::string>(const cli::Command& cmd, const std::string& cwd)>
      generateConfigMigrationProject;
  // prepareConfigMigrationFromDisk and prepareConfigMigrationFromDiskWithLookups.
  std::function<base::Result<preparedLocalConfigMigration>(
      const cli::Command& cmd, const std::string& cwd, const std::string& explicit_project_id,
      const std::string& generated_project_id)>
      prepareLocalConfigMigration;
  // The first four parameters match the step above; only the two optional maps are added. The two
  // project IDs are neighbouring strings of one type, so swapping them still compiles.
  std::function<base::Result<preparedLocalConfigMigration>(
      const cli::Command& cmd, const std::string& cwd, const std::string& explicit_project_id,
      const std::string& generated_project_id,
      const std::optional<legacyAppIDsByPlatformAndName>& app_ids,
      const std::optional<legacyWorkflowIDsByName>& workflow_ids)>
      prepareResolvedLocalConfigMigration;
  // The config package's writers; the backup path is set once a backup exists.
  std::function<config::BackupAndReplaceResult(
      const std::string& config_path, std::string_view replacement, std::string_view expected)>
      backupAndReplaceConfig;
  // replacement comes before expected, and as both are string views a swapped call compiles. The
  // views do not own their text, so the caller keeps the bytes alive until the call returns.
  std::function<config::LegacyAliasWriteResult(
      const std::string& config_path, std::string_view replacement, std::string_view expected,
      const std::vector<config::LegacyTestAlias>& aliases)>
      backupAndReplaceConfigWithLegacyTestAliases;
  std::function<bool()> configMigrationInputTTY;
  // Has three outcomes: an error, a yes and a no. Test ok() first, since a declined prompt is a
  // value and not an error.
  std::function<base::Result<bool>(std::string_view message, bool default_yes)>
      confirmConfigMigration;
  // The ui types are only forward declared in this header, so a file that calls or assigns this
  // step must include their definitions.
  std::function<base::Result<ui::Selection>(
      std::string_view title, const std::vector<ui::SelectOption>& options, int default_index)>
      selectConfigMigrationProject;
  // The returned unique_ptr hands the client to the caller, who keeps it alive while lookups use
  // it.
  std::function<std::unique_ptr<configmigration::configMigrationAppClient>(
      const cli::Command& cmd, const api::Credential& token)>
      newConfigMigrationAppClient;
  std::function<std::unique_ptr<workflowref::BoundedCatalogClient>(const cli::Command& cmd,
                                                                   const api::Credential& token)>
      newConfigMigrationWorkflowClient;
};
// Returns by value, so changing a step in one copy leaves other callers' steps alone.
configMigrateSteps defaultConfigMigrateSteps();

// prepareConfigMigrationFromDiskWithLookups without lookups.
base::Result<preparedLocalConfigMigration> prepareConfigMigrationFromDisk(
    const cli::Command& cmd, const std::string& cwd, const std::string& explicit_project_id,
    const std::string& generated_project_id);
// Pass std::nullopt for a lookup that was not made; an empty map is a different argument.
base::Result<preparedLocalConfigMigration> prepareConfigMigrationFromDiskWithLookups(
    const cli::Command& cmd, const std::string& cwd, const std::string& explicit_project_id,
    const std::string& generated_project_id,
    const std::optional<configmigration::appIDMap>& app_ids,
    const std::optional<configmigration::workflowIDMap>& workflow_ids);

// The deterministic ID of the project that holds cwd.
base::Result<std::string> deterministicConfigMigrationProjectID(const cli::Command& cmd,
                                                                const std::string& cwd);

// The steps arrive as a parameter, whereas runConfigMigrateCommand has none and so must obtain
// them itself.
base::Status runConfigMigrate(cli::Command& cmd, const configMigrateOptions& opts,
                              const configMigrateSteps& steps);
// The `migrate` command record under `config`.
cli::Command& newConfigMigrateCommand(cli::Command& config);
// The handler: flags into options, failures recorded and given their
// telemetry diagnostic.
base::Status runConfigMigrateCommand(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace tamso::cmd
