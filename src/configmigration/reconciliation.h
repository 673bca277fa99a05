// How a migration proposal relates to the service's copy of the project
// configuration: one record with the advised next step, never an error.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json/declare.h"
#include "base/shown_command.h"
#include "configmigration/lookups.h"

namespace tamso::api {
struct APIError;
struct ProjectConfigurationValidateResponse;
}  // namespace tamso::api

namespace tamso::configmigration {

struct configMigrationReconciliation {
  std::string status;       // "skipped", "succeeded" or "failed"
  std::string outcome;      // omitted when empty
  std::string authority;    // omitted when empty
  std::string next_action;  // snake_case
  std::string explanation;
  bool operator==(const configMigrationReconciliation&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(configMigrationReconciliation);

// Whether the service refused the proposal itself, as opposed to a comparison
// that could not be made; a refused proposal is never written.
bool reconciliationRejectsProposal(const configMigrationReconciliation& reconciliation);

// Whether the identity source names a project that the service registers.
bool reconciliationComparesWithService(const std::string& identity_source);

// The record of a source for which nothing is compared; the two git command
// lines add or repair the worktree's origin.
configMigrationReconciliation skippedConfigMigrationReconciliation(
    const std::string& identity_source, const base::ShownCommand& git_add_origin,
    const base::ShownCommand& git_set_url_origin, const recoveryLine& recovery);

// The generic "unavailable" record, with the explanation's variant.
configMigrationReconciliation unavailableConfigMigrationReconciliation(const recoveryLine& recovery,
                                                                       bool authenticate);

// The record of the service's answer to the validation of the proposal.
configMigrationReconciliation comparedConfigMigrationReconciliation(
    const std::optional<api::ProjectConfigurationValidateResponse>& answer,
    const std::string& candidate_hash, const recoveryLine& recovery);

// The record of a failed validation call, when it is one of the recognised
// service refusals.
std::optional<configMigrationReconciliation> configMigrationValidationFailure(
    const base::Error& err, const base::ShownCommand& validate_command,
    const recoveryLine& recovery);
configMigrationReconciliation configMigrationReferenceValidationFailure(
    const api::APIError& err, const base::ShownCommand& validate_command,
    const recoveryLine& recovery);

}  // namespace tamso::configmigration
