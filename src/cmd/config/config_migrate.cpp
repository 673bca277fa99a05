// `config migrate`: prepares the migration from the file on disk, resolves
// the legacy names the translation asks for, settles the project identity,
// compares the proposal with the service's copy (reads only) and, after
// --write or a confirmed prompt, replaces the file behind an exact backup.
#include "cmd/config/config_migrate.h"

#include <fmt/format.h>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "auth/active_key.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/config/config_remote.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "config/config_error.h"
#include "config/config_write.h"
#include "config/legacy_migration.h"
#include "config/normalize.h"
#include "config/project_context.h"
#include "configmigration/identity.h"
#include "configmigration/reconciliation.h"
#include "configmigration/telemetry.h"
#include "gitremote/gitremote.h"
#include "projectpublication/projectpublication.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace cm = configmigration;

namespace {

using base::Quote;

// The record that --json prints for the outcomes already_canonical, proposal and migrated.
// outputOf fills the part shared by them; omissions, reconciliation and backup_path are added by
// the callers that have them.
struct configMigrateOutput {
  std::string outcome;
  std::string project_id;
  config::AuthoredConfig configuration;
  std::string backup_path;
  // Holds the plan made for the test alias files (TestAliasPlan), not the raw aliases that the
  // write step takes.
  std::vector<config::LegacyConfigTestAliasPlan> test_aliases;
  config::LegacyChanges omissions;
  std::optional<cm::configMigrationReconciliation> reconciliation;
};
// These key names are what scripts read from --json, so renaming one changes the command's output
// contract. Fields marked kOmitEmpty drop out when empty: a proposal has no backup_path, since
// nothing was backed up.
TAMSO_JSON_RECORD(configMigrateOutput) {
  field("outcome", &Self::outcome);
  field("project_id", &Self::project_id);
  field("configuration", &Self::configuration);
  field("backup_path", &Self::backup_path, kOmitEmpty);
  field("test_aliases", &Self::test_aliases, kOmitEmpty);
  field("omissions", &Self::omissions, kOmitEmpty);
  field("reconciliation", &Self::reconciliation, kOptional);
}

// Builds command lines that repeat the root flags of this run, so a suggested command acts in the
// same setting. The flags are captured by value, which lets the returned function be kept without
// referring to cmd.
cm::recoveryLine recoveryFor(const cli::Command& cmd) {
  RootFlags root = rootFlags(cmd);
  return [root](const std::vector<std::string>& args) { return cliRecoveryCommand(root, args); };
}

// Hands the outcome word to analytics as the domain status. The view is copied into a string, so
// the caller's text need not outlive the call.
void recordConfigMigrationOutcome(const cli::Command& cmd, std::string_view outcome,
                                  base::json::Object properties) {
  analytics::SetCommandCompletion(
      cmd.Context(), analytics::CommandCompletion{.ExitCode = 0,
                                                  .Domain = cm::kTelemetryDomain,
                                                  .DomainStatus = std::string(outcome),
                                                  .Properties = std::move(properties)});
}

// Carries no properties because its caller, runConfigMigrateCommand, has just the final status and
// not the identity source or the omissions.
void recordConfigMigrationFailure(const cli::Command& cmd) {
  recordConfigMigrationOutcome(cmd, "failed", {});
}

// The app search of the service's apps family.
class serviceAppClient final : public cm::configMigrationAppClient {
 public:
  explicit serviceAppClient(std::shared_ptr<const api::AppsService> apps)
      : apps_(std::move(apps)) {}
  base::Result<api::CLIPaginatedAppsResponse> SearchApps(const base::Context& ctx,
                                                         std::string_view query,
                                                         std::string_view platform,
                                                         int page_size) const override {
    return apps_->SearchApps(ctx, query, platform, page_size);
  }

 private:
  // Shared ownership keeps the apps service alive for as long as the lookup holds this client.
  std::shared_ptr<const api::AppsService> apps_;
};

// The bounded workflow catalogue of the service's workflows family.
class serviceWorkflowCatalog final : public workflowref::BoundedCatalogClient {
 public:
  explicit serviceWorkflowCatalog(std::shared_ptr<const api::WorkflowsService> workflows)
      : workflows_(std::move(workflows)) {}
  base::Result<std::vector<workflowref::WorkflowRecord>> ListWorkflowsBounded(
      const base::Context& ctx, int page_size, int maximum) const override {
    // An error, including the one for a catalogue above the maximum, goes back unchanged, so
    // IsCatalogLimitError can still recognise its type.
    auto all = TAMSO_TRY(workflows_->ListWorkflowsBounded(ctx, page_size, maximum));
    std::vector<workflowref::WorkflowRecord> records;
    records.reserve(all.size());
    for (const api::SimpleWorkflow& w : all)
      records.push_back({w.id, w.name});
    return records;
  }
  // Lets the lookup code tell "too many workflows" from other failures without knowing the API's
  // error type.
  bool IsCatalogLimitError(const base::Error& err) const override {
    return base::As<api::WorkflowCatalogLimitError>(err) != nullptr;
  }

 private:
  std::shared_ptr<const api::WorkflowsService> workflows_;
};

bool devFlag(const cli::Command& cmd) {
  return rootFlags(cmd).dev;
}

// Fills the record from the file and a translation result.
void takeTranslation(preparedLocalConfigMigration& prepared,
                     const config::LegacyConfigMigrationResult& result) {
  // Copies just what depends on the translation. Paths, original bytes, lookup maps, TestAliasPlan
  // and Omissions are left alone, so a caller that needs those must set them itself.
  prepared.AlreadyCanonical = result.AlreadyCanonical;
  prepared.ProjectID = result.ProjectID;
  prepared.Authored = result.Authored;
  prepared.CanonicalBytes = result.CanonicalBytes;
  // A result without an aggregate gives an empty hash, and the later comparison with the service
  // receives that empty value.
  prepared.ProjectConfigurationHash =
      result.Aggregate ? result.Aggregate->ProjectConfigurationHash : std::string();
  prepared.TestAliases = result.TestAliases;
}

// Tells "the translation needs names resolved first" from a real failure.
// prepareConfigMigrationFromDiskWithLookups returns such errors unwrapped so that the loop in
// prepareConfigMigrationWithLookups can answer them.
bool isLookupRequirement(const base::Error& err) {
  return base::As<config::LegacyAppLookupsRequired>(err) != nullptr ||
         base::As<config::LegacyWorkflowLookupsRequired>(err) != nullptr;
}

// Runs the translation again from the original bytes with another project ID, instead of patching
// the ID into finished output, so the authored config, canonical bytes and hash all come from one
// translation. Both error returns come before the first change to prepared.
base::Status replacePreparedConfigMigrationProjectID(preparedLocalConfigMigration& prepared,
                                                     const std::string& project_id) {
  config::LegacyConfigMigrationInput input;
  input.Data = prepared.OriginalBytes;
  input.Context = prepared.CompilationContext;
  input.ExplicitProjectID = project_id;
  // The maps from the earlier lookups go in again; without them the translation could ask once
  // more for names that were already resolved.
  input.LegacyAppIDsByPlatformAndName = prepared.LegacyAppIDsByPlatformAndName;
  input.LegacyWorkflowIDsByName = prepared.LegacyWorkflowIDsByName;
  auto result = config::MigrateLegacyConfigBytes(input);
  if (!result.ok()) return result.error();
  // The command gets here only after the same bytes were classed as legacy, so a canonical answer
  // now contradicts the first translation and must not be used.
  if (result->AlreadyCanonical)
    return base::Error("project configuration changed classification during migration");
  // Omissions already carry the notes added after the app and workflow lookups. The new result has
  // none of those notes, so the existing list is kept.
  config::LegacyChanges kept = std::move(prepared.Omissions);
  takeTranslation(prepared, *result);
  prepared.Omissions = std::move(kept);
  return base::Ok();
}

// The identity result: a source, and the failure that ends the command.
struct identityResult {
  // One of the source labels from cm. It decides whether the service comparison runs, and it also
  // goes into the analytics properties.
  std::string source;
  // Empty means carry on with the source as given, even when the catalogue could not be read. A
  // value stops the command before anything is written.
  std::optional<base::Error> failure;
};

// Works from local evidence to remote evidence: repository, key, catalogue, then an exact match or
// the user's choice. A missing GitHub origin, an unreadable key or a failed catalogue request
// lowers the source label but does not end the command. It may replace the ID and canonical bytes
// in prepared, so it has to run before the proposal is validated or written.
identityResult resolveConfigMigrationProjectIdentity(const cli::Command& cmd,
                                                     preparedLocalConfigMigration& prepared,
                                                     const std::string& explicit_id,
                                                     const std::string& generated_id,
                                                     const configMigrateOptions& opts,
                                                     const configMigrateSteps& steps) {
  const ConfigSteps& config_steps = services(cmd).configSteps;
  // The label to use if the service adds nothing. With no --project, a file whose translation
  // ended up with the generated ID counts as generated; a different ID must have come from the
  // file, so it counts as existing.
  std::string local = !explicit_id.empty()                 ? cm::kLocalExplicit
                      : prepared.ProjectID == generated_id ? cm::kLocalGenerated
                                                           : cm::kLocalExisting;
  auto slug = config_steps.resolveProjectRepoSlug(prepared.WorktreeRoot, "");
  if (!slug.ok()) return {cm::kLocalGithubOriginUnsupported, std::nullopt};
  auto token = config_steps.readActiveConfigToken();
  if (!token.ok()) return {cm::kLocalCatalogUnavailable, std::nullopt};
  // Having no key is a normal offline run, so the local label stands. A key that could not be read
  // was reported above as an unavailable catalogue.
  if (base::text::TrimSpace(token->Key).empty()) return {local, std::nullopt};
  auto families = projectConfigurationFamiliesForCommand(cmd, token->credential());
  auto catalog =
      families->projects.ListRepositoryProjects(cmd.Context(), slug->Owner, "github", slug->Repo);
  if (!catalog.ok()) return {cm::configMigrationCatalogErrorSource(catalog.error()), std::nullopt};
  // An answer that describes another repository must not supply an ID, so its projects are ignored
  // and the local ID stays.
  if (!cm::catalogDescribesRepository(*catalog, slug->Owner, slug->Repo))
    return {cm::kLocalCatalogAmbiguous, std::nullopt};
  auto exact = cm::exactCatalogMatches(*catalog, prepared.RepositoryRelativeProjectRoot);

  // Comes before the exact match so that an ID given with --project is checked against the
  // catalogue but never swapped for another one.
  if (!explicit_id.empty()) {
    auto source = cm::explicitCatalogIdentity(*catalog, exact, explicit_id);
    if (!source.ok()) return {cm::kLocalCatalogAmbiguous, source.error()};
    return {*source, std::nullopt};
  }
  // Exactly one project at this config's path settles the identity without asking. With none, or
  // with two or more, the code falls through to the choice below.
  if (exact.size() == 1) {
    const std::string id = exact.front()->project_id.String();
    if (id == prepared.ProjectID) return {cm::kRemoteExact, std::nullopt};
    // The snapshot guarantees that a failed retranslation leaves the local proposal as it was. The
    // run then goes on with the local ID, marked as ambiguous, instead of failing.
    preparedLocalConfigMigration before = prepared;
    if (replacePreparedConfigMigrationProjectID(prepared, id).ok())
      return {cm::kRemoteExact, std::nullopt};
    prepared = std::move(before);
    return {cm::kLocalCatalogAmbiguous, std::nullopt};
  }
  // With no projects in the catalogue there is nothing to confuse this config with, so the local
  // ID can stand without a question.
  if (catalog->projects.empty()) return {local, std::nullopt};
  // --check, --write and JSON output each rule out a prompt, even on a terminal.
  const bool interactive = !opts.check && !opts.write && !projectConfigurationJSON(cmd) &&
                           steps.configMigrationInputTTY();
  if (!interactive) {
    // A write must not guess between existing projects, so it stops here. Under --check the same
    // situation is just labelled ambiguous, and the proposal can still be inspected.
    if (opts.write) {
      return {cm::kLocalCatalogAmbiguous,
              base::Error("the verified repository has canonical projects but none matches this "
                          "config path; rerun interactively to select one, or pass '--project "
                          "<id>'")};
    }
    return {cm::kLocalCatalogAmbiguous, std::nullopt};
  }
  std::vector<ui::SelectOption> options;
  for (const auto* project : cm::sortedCatalogProjects(*catalog)) {
    const std::string id = project->project_id.String();
    // The path is what the user sees, and the ID is the value handed back as chosen->Value.
    options.push_back({project->repository_relative_project_root, id, id});
  }
  options.push_back({"Keep this configuration local", "local",
                     "Use a deterministic local project ID without attaching to a server "
                     "project."});
  // The local entry is last and is the default, so accepting the default attaches to nothing. With
  // three projects the options are 0 to 2 and the local entry is index 3.
  const int local_index = static_cast<int>(options.size()) - 1;
  auto chosen = steps.selectConfigMigrationProject(
      "Select the existing Tamso project for this config:", options, local_index);
  if (!chosen.ok())
    return {cm::kLocalCatalogAmbiguous,
            base::Error::Wrap("select canonical project", chosen.error())};
  if (chosen->Value == "local") return {local, std::nullopt};
  // The user picked this project by hand, so a failed retranslation ends the command; going on
  // quietly with the local ID would ignore that choice.
  if (auto replaced = replacePreparedConfigMigrationProjectID(prepared, chosen->Value);
      !replaced.ok())
    return {cm::kLocalCatalogAmbiguous, actionableLocalConfigError(cmd, replaced.error())};
  return {cm::kRemoteExplicit, std::nullopt};
}

// Sends the proposal to the service for validation and turns each way this can fail into a
// reconciliation value rather than an error. The caller can therefore always show a result, and
// reconciliationRejectsProposal alone decides whether writing is blocked.
cm::configMigrationReconciliation inspectConfigMigrationReconciliation(
    const cli::Command& cmd, const preparedLocalConfigMigration& prepared,
    const std::string& source) {
  const cm::recoveryLine recovery = recoveryFor(cmd);
  // Some sources rule out a comparison. The result then carries two git commands, one that adds an
  // origin and one that changes it, with a placeholder where the URL belongs.
  if (!cm::reconciliationComparesWithService(source)) {
    const std::string url = githubRemotePlaceholderURL();
    return cm::skippedConfigMigrationReconciliation(
        source,
        gitRecoveryCommand(prepared.WorktreeRoot, {"remote", "add", "origin"}).Placeholder(url),
        gitRecoveryCommand(prepared.WorktreeRoot, {"remote", "set-url", "origin"}).Placeholder(url),
        recovery);
  }
  const ConfigSteps& config_steps = services(cmd).configSteps;
  auto slug = config_steps.resolveProjectRepoSlug(prepared.WorktreeRoot, "");
  if (!slug.ok()) return cm::unavailableConfigMigrationReconciliation(recovery, false);
  auto token = config_steps.readActiveConfigToken();
  // This is the one case that passes true: the key is missing, blank or unreadable. The other
  // unavailable results in this function pass false.
  if (!token.ok() || base::text::TrimSpace(token->Key).empty())
    return cm::unavailableConfigMigrationReconciliation(recovery, true);
  auto authored = projectpublication::AuthoredConfigForAPI(prepared.Authored);
  if (!authored.ok()) return cm::unavailableConfigMigrationReconciliation(recovery, false);
  auto families = projectConfigurationFamiliesForCommand(cmd, token->credential());
  api::ProjectConfigurationValidateRequest req;
  req.configuration = *authored;
  // Names the repository and the config's path inside it, so the service validates the proposal
  // for this place as well as for the project ID.
  req.locator = {slug->Owner, "github", slug->Repo, prepared.RepositoryRelativeProjectRoot};
  auto answer =
      families->projects.ValidateProjectConfiguration(cmd.Context(), prepared.ProjectID, req);
  if (!answer.ok()) {
    // A failure that cm recognises becomes a specific result, which may be a rejection that stops
    // the write. Other errors only make the comparison unavailable.
    auto recognised = cm::configMigrationValidationFailure(
        answer.error(), recovery({"config", "validate"}), recovery);
    if (recognised) return *recognised;
    return cm::unavailableConfigMigrationReconciliation(recovery, false);
  }
  // The service's answer is set against the hash from the local translation, which is why the
  // project ID must be final before this point.
  return cm::comparedConfigMigrationReconciliation(*answer, prepared.ProjectConfigurationHash,
                                                   recovery);
}

void printConfigMigrationSummary(const cli::Command& cmd,
                                 const preparedLocalConfigMigration& prepared) {
  // Only these two dispositions are counted. Given two omitted, one defaulted and one other
  // change, the summary says 2 dropped and 1 defaulted.
  int omitted = 0, defaulted = 0;
  for (const auto& change : prepared.Omissions) {
    if (change.Disposition == "omitted") ++omitted;
    if (change.Disposition == "defaulted") ++defaulted;
  }
  ui::PrintInfo("Config migration ready");
  if (omitted == 0 && defaulted == 0) {
    ui::PrintDim("  Legacy fields: no fields will be dropped or defaulted");
  } else {
    ui::PrintWarning(
        fmt::format("  Legacy fields: {} will be dropped; {} will use canonical "
                    "defaults",
                    omitted, defaulted));
    // The text summary shows only counts, so it points to the JSON proposal, where the omissions
    // are listed one by one.
    ui::PrintDim(fmt::format(
        "  Review: inspect {}; after writing, compare the reported backup or "
        "ask your coding agent to reconcile omissions",
        base::ShellCommandInText(
            cliRecoveryCommand(rootFlags(cmd), {"config", "migrate", "--check", "--json"}), '"')));
  }
  ui::PrintDim("  Backup: an exact-byte backup will be created before replacement");
}

base::Status printCompletedConfigMigration(cli::Command& cmd, bool json,
                                           const configMigrateOutput& output) {
  if (json) return printProjectConfigurationJSON(cmd, output);
  if (output.outcome == "already_canonical")
    ui::PrintSuccess("Local project configuration already uses the canonical contract");
  return base::Ok();
}

// Fills the fields known for each outcome. An already canonical file is reported with just these,
// since it has no backup, and the run ends before the comparison.
configMigrateOutput outputOf(std::string outcome, const preparedLocalConfigMigration& prepared) {
  configMigrateOutput out;
  out.outcome = std::move(outcome);
  out.project_id = prepared.ProjectID;
  out.configuration = prepared.Authored;
  out.test_aliases = prepared.TestAliasPlan;
  return out;
}

// The lookups of one run and what became of them.
struct lookupState {
  // The error that asked for app names. It is kept past the loop because the notes on Omissions
  // are made from it at the end.
  std::optional<base::Error> app_requirement;
  std::optional<base::Error> workflow_requirement;
  // No value means that app names were never looked up; an empty map means that the lookup failed.
  // The next translation receives whichever it is.
  std::optional<cm::appIDMap> app_ids;
  std::optional<cm::workflowIDMap> workflow_ids;
  cm::appIssueMap app_issues;
  cm::workflowIssueMap workflow_issues;
  // Set when the lookup failed but the migration goes on. The cause is reported later among the
  // omissions.
  std::optional<base::Error> app_failure;
  std::optional<base::Error> workflow_failure;
};

}  // namespace

// Binds the steps to the real disk, terminal and service. runConfigMigrate reaches these through
// the struct, so a caller can supply other steps without changing the flow.
configMigrateSteps defaultConfigMigrateSteps() {
  configMigrateSteps steps;
  steps.generateConfigMigrationProject = deterministicConfigMigrationProjectID;
  steps.prepareLocalConfigMigration = prepareConfigMigrationFromDisk;
  steps.prepareResolvedLocalConfigMigration = prepareConfigMigrationFromDiskWithLookups;
  // The expected content is passed along with the replacement, so the writer has what it needs to
  // notice a file that changed since it was read.
  steps.backupAndReplaceConfig = [](const std::string& path, std::string_view replacement,
                                    std::string_view expected) {
    return config::BackupAndReplaceConfig(path, replacement, expected);
  };
  steps.backupAndReplaceConfigWithLegacyTestAliases =
      [](const std::string& path, std::string_view replacement, std::string_view expected,
         const std::vector<config::LegacyTestAlias>& aliases) {
        return config::BackupAndReplaceConfigWithLegacyTestAliases(path, replacement, expected,
                                                                   aliases);
      };
  steps.configMigrationInputTTY = ui::CanAsk;
  // The last argument tells the user which flag answers the question when a prompt is not
  // possible.
  steps.confirmConfigMigration = [](std::string_view message, bool default_yes) {
    return ui::PromptConfirm(message, default_yes, "use --write to migrate without asking");
  };
  steps.selectConfigMigrationProject = [](std::string_view title,
                                          const std::vector<ui::SelectOption>& options,
                                          int default_index) {
    return ui::Select(title, options, default_index, "pass --project <id> to choose the project");
  };
  steps.newConfigMigrationAppClient = [](const cli::Command& cmd, const api::Credential& token) {
    std::shared_ptr<const api::Families> families =
        services(cmd).serviceFamiliesFor(token, devFlag(cmd));
    // Passing families along with its member ties the client to the object that owns the apps
    // service.
    return std::unique_ptr<cm::configMigrationAppClient>(
        new serviceAppClient(familyOf(families, families->apps)));
  };
  steps.newConfigMigrationWorkflowClient = [](const cli::Command& cmd,
                                              const api::Credential& token) {
    std::shared_ptr<const api::Families> families =
        services(cmd).serviceFamiliesFor(token, devFlag(cmd));
    return std::unique_ptr<workflowref::BoundedCatalogClient>(
        new serviceWorkflowCatalog(familyOf(families, families->workflows)));
  };
  return steps;
}

// The first attempt passes no maps, so a file with legacy names comes back as a lookup requirement
// instead of a finished migration.
base::Result<preparedLocalConfigMigration> prepareConfigMigrationFromDisk(
    const cli::Command& cmd, const std::string& cwd, const std::string& explicit_project_id,
    const std::string& generated_project_id) {
  return prepareConfigMigrationFromDiskWithLookups(
      cmd, cwd, explicit_project_id, generated_project_id, std::nullopt, std::nullopt);
}

base::Result<preparedLocalConfigMigration> prepareConfigMigrationFromDiskWithLookups(
    const cli::Command& cmd, const std::string& cwd, const std::string& explicit_project_id,
    const std::string& generated_project_id, const std::optional<cm::appIDMap>& app_ids,
    const std::optional<cm::workflowIDMap>& workflow_ids) {
  const ConfigSteps& config_steps = services(cmd).configSteps;
  // The file is resolved again on every call, so after several lookup rounds the original bytes
  // are those of the last round, and the translation always matches them.
  auto file = config_steps.resolveLocalConfigFileContext(cwd, "");
  if (!file.ok()) return actionableLocalConfigError(cmd, file.error());
  config::LegacyConfigMigrationInput input;
  input.Data = file->OriginalBytes;
  input.Context = file->CompilationContext();
  input.ExplicitProjectID = explicit_project_id;
  input.GeneratedProjectID = generated_project_id;
  input.LegacyAppIDsByPlatformAndName = app_ids;
  input.LegacyWorkflowIDsByName = workflow_ids;
  auto result = config::MigrateLegacyConfigBytes(input);
  if (!result.ok()) {
    // Wrapping these in advice for the user would be premature, since the caller may still resolve
    // the names and try again.
    if (isLookupRequirement(result.error())) return result.error();
    return actionableLocalConfigError(cmd, result.error());
  }
  // Alias files are planned while preparing, so a problem with them stops the command before the
  // config or a backup is touched, and --check reports it too.
  auto plan = config::PlanLegacyConfigTestAliases(file->ConfigPath, result->TestAliases);
  if (!plan.ok()) return actionableLocalConfigError(cmd, plan.error());
  preparedLocalConfigMigration prepared;
  prepared.WorktreeRoot = file->WorktreeRoot;
  prepared.ConfigPath = file->ConfigPath;
  prepared.RepositoryRelativeProjectRoot = file->RepositoryRelativeProjectRoot;
  prepared.CompilationContext = file->CompilationContext();
  prepared.OriginalBytes = file->OriginalBytes;
  takeTranslation(prepared, *result);
  prepared.TestAliasPlan = std::move(*plan);
  prepared.Omissions = result->Omissions;
  // Kept for replacePreparedConfigMigrationProjectID, which translates the same bytes again and
  // needs the same resolved names.
  prepared.LegacyAppIDsByPlatformAndName = app_ids;
  prepared.LegacyWorkflowIDsByName = workflow_ids;
  return prepared;
}

// Derives the ID from the repository and the config's path in it rather than at random, so a
// repeated run proposes the same ID. Two configs at different paths in one repository give
// different inputs to the derivation.
base::Result<std::string> deterministicConfigMigrationProjectID(const cli::Command& cmd,
                                                                const std::string& cwd) {
  const ConfigSteps& config_steps = services(cmd).configSteps;
  auto file = config_steps.resolveLocalConfigFileContext(cwd, "");
  if (!file.ok()) return actionableLocalConfigError(cmd, file.error());
  auto slug = config_steps.resolveProjectRepoSlug(file->WorktreeRoot, "");
  // Without a usable GitHub origin the worktree root stands in for the repository. That is not an
  // error, because a local-only project must be able to migrate as well.
  const std::string identity = slug.ok() ? cm::githubRepositoryIdentity(slug->Owner, slug->Repo)
                                         : cm::worktreeRepositoryIdentity(file->WorktreeRoot);
  return cm::configMigrationProjectIDForLocator(
      identity, cm::cleanConfigMigrationProjectRoot(file->RepositoryRelativeProjectRoot));
}

// Prepares the migration from disk, resolving the app and workflow lookups it
// asks for (at most three rounds) and recording their issues as omissions.
base::Result<preparedLocalConfigMigration> prepareConfigMigrationWithLookups(
    cli::Command& cmd, const configMigrateSteps& steps, const std::string& cwd,
    const std::string& explicit_id, const std::string& generated_id) {
  const ConfigSteps& config_steps = services(cmd).configSteps;
  const cm::recoveryLine recovery = recoveryFor(cmd);
  lookupState lookups;
  // The lookups check the key's text; their clients take the credential.
  const base::Result<auth::ActiveKey> active = config_steps.readActiveConfigToken();
  // An unreadable key is passed on as an error instead of ending the run here, since a file
  // without legacy names needs no key at all.
  const base::Result<std::string> key =
      active.ok() ? base::Result<std::string>(active->Key) : active.error();
  auto prepared = steps.prepareLocalConfigMigration(cmd, cwd, explicit_id, generated_id);
  // Each failed preparation may ask for one kind of lookup. A file with both legacy apps and
  // legacy workflows takes two rounds and three preparations. If the preparation after the third
  // round still fails, the command stops rather than loop on.
  for (int attempts = 0; !prepared.ok(); ++attempts) {
    // The loop body works on its own copy because apps and workflows point into the error, and
    // prepared is overwritten at the end of the round.
    const base::Error failure = prepared.error();
    if (attempts >= 3) return actionableLocalConfigError(cmd, failure);
    if (const auto* apps = base::As<config::LegacyAppLookupsRequired>(failure)) {
      lookups.app_requirement = failure;
      auto resolved = cm::resolveConfigMigrationAppLookups(
          cmd.Context(), apps, key,
          [&](const std::string&) {
            // Reads active without a check, so it relies on being called only when key holds a
            // value.
            return steps.newConfigMigrationAppClient(cmd, active->credential());
          },
          recovery);
      if (resolved.ok()) {
        lookups.app_ids = std::move(resolved->ids);
        lookups.app_issues = std::move(resolved->issues);
      } else {
        const auto* app_err = base::As<cm::configMigrationAppError>(resolved.error());
        // This code ends the command at once. Other lookup failures let the migration go on with
        // the names unresolved.
        if (app_err != nullptr && app_err->code == "app_lookup_invalid") return resolved.error();
        lookups.app_failure = resolved.error();
        // An empty map, not a missing one, so the next preparation can see that the lookup was
        // tried and does not have to ask again.
        lookups.app_ids = cm::appIDMap{};
      }
    } else if (const auto* workflows = base::As<config::LegacyWorkflowLookupsRequired>(failure)) {
      lookups.workflow_requirement = failure;
      auto resolved = cm::resolveConfigMigrationWorkflowLookups(
          cmd.Context(), workflows, key,
          [&](const std::string&) {
            return steps.newConfigMigrationWorkflowClient(cmd, active->credential());
          },
          recovery);
      if (resolved.ok()) {
        lookups.workflow_ids = std::move(resolved->ids);
        lookups.workflow_issues = std::move(resolved->issues);
      } else {
        lookups.workflow_failure = resolved.error();
        // Same rule as for apps: the failed lookup is answered with an empty map, and the reason
        // is kept for the omissions. No workflow lookup error ends the command here.
        lookups.workflow_ids = cm::workflowIDMap{};
      }
    } else {
      return actionableLocalConfigError(cmd, failure);
    }
    prepared = steps.prepareResolvedLocalConfigMigration(cmd, cwd, explicit_id, generated_id,
                                                         lookups.app_ids, lookups.workflow_ids);
  }
  preparedLocalConfigMigration migration = std::move(*prepared);

  // The notes wait until the loop is done because each preparation builds a new Omissions list, so
  // notes made earlier would be lost.
  if (lookups.app_requirement) {
    cm::annotateAppLookupMigrationChanges(
        migration.Omissions, base::As<config::LegacyAppLookupsRequired>(*lookups.app_requirement),
        lookups.app_issues, lookups.app_failure ? &*lookups.app_failure : nullptr);
  }
  if (lookups.workflow_requirement) {
    // A failed lookup adds one change that explains the failure. A successful one annotates the
    // changes for the workflows that had issues.
    if (lookups.workflow_failure) {
      cm::appendWorkflowLookupMigrationChange(migration.Omissions, *lookups.workflow_failure,
                                              recovery);
    } else {
      cm::annotateWorkflowLookupMigrationChanges(
          migration.Omissions,
          base::As<config::LegacyWorkflowLookupsRequired>(*lookups.workflow_requirement),
          lookups.workflow_issues);
    }
  }

  return migration;
}

// Asks before writing unless --write was given; false when the user declined
// (recorded, nothing written).
base::Result<bool> askBeforeConfigMigration(cli::Command& cmd, const configMigrateOptions& opts,
                                            const configMigrateSteps& steps,
                                            const base::json::Object& properties) {
  const RootFlags root = rootFlags(cmd);
  if (!opts.write) {
    // Stops instead of assuming consent. The message gives both ways on: the command that inspects
    // and the command that applies.
    if (!steps.configMigrationInputTTY()) {
      return base::Error(fmt::format(
          "confirmation requires an interactive terminal; rerun {} to inspect or {} to apply",
          base::ShellCommandInText(cliRecoveryCommand(root, {"config", "migrate", "--check"}), '"'),
          base::ShellCommandInText(cliRecoveryCommand(root, {"config", "migrate", "--write"}),
                                   '"')));
    }
    // The default is no, so pressing Enter leaves the file alone.
    auto confirmed = steps.confirmConfigMigration(
        "Continue with migration? An exact-byte backup will be created first.", false);
    if (!confirmed.ok())
      return base::Error::Wrap("confirm project configuration migration", confirmed.error());
    if (!*confirmed) {
      // Declining is a normal end: the caller returns Ok, so this outcome is not recorded as a
      // failure afterwards.
      recordConfigMigrationOutcome(cmd, "declined", properties);
      ui::PrintDim("Local configuration left unchanged");
      return false;
    }
  }

  return true;
}

// Backs up and replaces the configuration (with the test alias files when
// there are any), records the outcome and prints the result.
base::Status writeConfigMigration(cli::Command& cmd, const configMigrateSteps& steps,
                                  const preparedLocalConfigMigration& migration,
                                  const base::json::Object& properties, bool json,
                                  configMigrateOutput full_output) {
  std::string backup_path;
  base::Status written = base::Ok();
  // With aliases, one step receives both the config and the alias files, so it can treat them as a
  // single change. Splitting it could leave a migrated config without its tests.
  if (!migration.TestAliases.empty()) {
    auto result = steps.backupAndReplaceConfigWithLegacyTestAliases(
        migration.ConfigPath, migration.CanonicalBytes, migration.OriginalBytes,
        migration.TestAliases);
    // Read before the status is checked, because a write can fail after the backup was made and
    // the user then needs its path.
    backup_path = result.backup_path;
    written = result.status;
  } else {
    auto result = steps.backupAndReplaceConfig(migration.ConfigPath, migration.CanonicalBytes,
                                               migration.OriginalBytes);
    backup_path = result.backup_path;
    written = result.status;
  }
  // The completion event's open set of properties (analytics writes the event).
  base::json::Object with_backup = properties;
  // Set early, but used only where it holds: after success, or after a failure that left a backup
  // path. The return for an empty path does not use it.
  with_backup["config_migration_backup_created"] = true;
  if (!written.ok()) {
    base::Error actionable = actionableLocalConfigError(cmd, written.error());
    // No backup exists, so the plain error is enough; runConfigMigrateCommand records the failure.
    if (backup_path.empty()) return actionable;
    recordConfigMigrationOutcome(cmd, "failed", with_backup);
    // The path goes into the message so the user can find the original content after a
    // half-finished replacement.
    return base::Error::Wrap(
        fmt::format("replace project configuration after creating backup at {}", backup_path),
        actionable);
  }
  recordConfigMigrationOutcome(cmd, "migrated", with_backup);
  if (json) {
    // The path is known only after the write, so the caller passes the rest of the output by value
    // and it is completed here.
    full_output.backup_path = backup_path;
    return printProjectConfigurationJSON(cmd, full_output);
  }
  ui::PrintSuccess("Migrated the local project configuration");
  ui::PrintKeyValue("Backup:", backup_path);
  return base::Ok();
}

// Order matters here: check the flags, prepare, settle the identity, compare, and only then ask
// and write. Until writeConfigMigration runs, no step changes the config, so an earlier error
// leaves it as it was.
base::Status runConfigMigrate(cli::Command& cmd, const configMigrateOptions& opts,
                              const configMigrateSteps& steps) {
  if (opts.check && opts.write) return base::Error("--check and --write cannot be used together");
  const std::string explicit_id = TAMSO_TRY(cm::normalizeConfigMigrationProjectID(opts.projectID));
  const ConfigSteps& config_steps = services(cmd).configSteps;
  auto cwd = config_steps.workingDirectory();
  if (!cwd.ok()) return base::Error::Wrap("get working directory", cwd.error());
  std::string generated_id;
  if (explicit_id.empty()) {
    std::string generated = TAMSO_TRY(steps.generateConfigMigrationProject(cmd, *cwd));
    // The generated ID passes the same normalisation as one typed by the user, so later
    // comparisons between IDs work on one form.
    auto normalized = cm::normalizeConfigMigrationProjectID(generated);
    if (!normalized.ok()) return base::Error::Wrap("generate project ID", normalized.error());
    generated_id = *normalized;
  }
  // Checked before the file is translated or names are looked up, so a script with the wrong flags
  // fails early and never meets a prompt.
  if (projectConfigurationJSON(cmd) && !opts.check && !opts.write)
    return base::Error("JSON migration requires --check or --write because prompts are disabled");

  preparedLocalConfigMigration migration =
      TAMSO_TRY(prepareConfigMigrationWithLookups(cmd, steps, *cwd, explicit_id, generated_id));

  const bool json = projectConfigurationJSON(cmd);
  // Leaves before the identity and comparison steps, so a second run of the command, even with
  // --write, replaces nothing and makes no backup.
  if (migration.AlreadyCanonical) {
    // The completion event's open set of properties (analytics writes the event).
    base::json::Object props;
    props["config_migration_identity_source"] = "existing_canonical";
    recordConfigMigrationOutcome(cmd, "already_canonical", std::move(props));
    configMigrateOutput out = outputOf("already_canonical", migration);
    return printCompletedConfigMigration(cmd, json, out);
  }

  // May change the project ID and canonical bytes in migration, so everything that reads them,
  // such as the comparison and the output, has to come after it.
  identityResult identity =
      resolveConfigMigrationProjectIdentity(cmd, migration, explicit_id, generated_id, opts, steps);
  if (identity.failure) return *identity.failure;
  const cm::configMigrationReconciliation reconciliation =
      inspectConfigMigrationReconciliation(cmd, migration, identity.source);
  const base::json::Object properties =
      cm::configMigrationProperties(identity.source, migration.Omissions);

  // Captures migration and reconciliation by reference and builds the record when called, so it
  // shows the ID settled above.
  auto fullOutput = [&](std::string outcome) {
    configMigrateOutput out = outputOf(std::move(outcome), migration);
    out.omissions = migration.Omissions;
    out.reconciliation = reconciliation;
    return out;
  };

  // Returns before the rejection test below, so a proposal that the service rejects can still be
  // inspected, and JSON output includes the reconciliation.
  if (opts.check) {
    recordConfigMigrationOutcome(cmd, "proposal", properties);
    if (json) return printProjectConfigurationJSON(cmd, fullOutput("proposal"));
    printConfigMigrationSummary(cmd, migration);
    ui::PrintDim("No files changed (--check)");
    return base::Ok();
  }
  // Applies with --write and with a prompt alike. The user is not asked to confirm a config that
  // would be refused.
  if (cm::reconciliationRejectsProposal(reconciliation)) {
    return base::Error(
        fmt::format("the migrated configuration was not written because Tamso rejected it: {}",
                    reconciliation.explanation));
  }
  // Left out for JSON so that the readable summary does not mix with the record.
  if (!json) printConfigMigrationSummary(cmd, migration);
  if (!opts.write) {
    const bool proceed = TAMSO_TRY(askBeforeConfigMigration(cmd, opts, steps, properties));
    if (!proceed) return base::Ok();
  }
  return writeConfigMigration(cmd, steps, migration, properties, json, fullOutput("migrated"));
}

cli::Command& newConfigMigrateCommand(cli::Command& config) {
  // The command is added to its parent first, and the flags are then set on the reference that
  // comes back.
  cli::Command& migrate = config.AddCommand({
      .use = "migrate",
      .short_help = "Convert the selected local config to the canonical contract",
      .long_help =
          "Convert the selected legacy .tamso/config.yaml to the canonical contract.\n"
          "\n"
          "Migration mutates only local project files. When needed, authenticated read-only\n"
          "lookups resolve the exact repository project ID, legacy app names, and legacy PR\n"
          "workflow names. Legacy test aliases become conflict-checked .tamso/tests/ files.\n"
          "The command prints a concise migration summary, creates an exact-byte config\n"
          "backup before local replacement, and never creates, attaches, pulls, publishes,\n"
          "or otherwise mutates server state.",
      .args = cli::NoArgs(),
      .run = runConfigMigrateCommand,
  });
  migrate.Flags().String("project", "", "Use this project UUID in the migrated configuration");
  migrate.Flags().Bool("check", false,
                       "Print the migration proposal without writing or creating a backup");
  migrate.Flags().Bool("write", false,
                       "Create a backup and replace the config without confirmation");
  return migrate;
}

base::Status runConfigMigrateCommand(cli::Command& cmd, const std::vector<std::string>&) {
  // The values are matched by position: project ID, check, write. A new or reordered option field
  // has to be changed here too.
  configMigrateOptions opts{stringFlag(cmd, "project"), boolFlag(cmd, "check"),
                            boolFlag(cmd, "write")};
  base::Status status = runConfigMigrate(cmd, opts, defaultConfigMigrateSteps());
  if (status.ok()) return status;
  // Every error from the run passes through here, so early returns in runConfigMigrate need not
  // record a failure themselves.
  recordConfigMigrationFailure(cmd);
  // The caller still gets the original error. The fixed sentence added to it contains no path,
  // project ID or other text from the user's config.
  return analytics::WithSafeDiagnostic(status.error(), "project configuration migration failed");
}

}  // namespace tamso::cmd
