/*
 * Builds the record that tells the user how a migration proposal relates to the project
 * configuration held by Tamso. The functions don't call the service themselves; they turn an
 * identity source, a validate answer or an error into a status, a next step and a sentence. A
 * skipped status means no comparison was made, failed means it gave no usable verdict or a
 * rejection, and succeeded means it ran, even if the two sides differ. Reference errors pass from
 * configMigrationValidationFailure to the function that words the repair, and
 * reconciliationRejectsProposal later recognises that result.
 */
#include "configmigration/reconciliation.h"

#include <fmt/format.h>

#include "api/errors.h"
#include "api/projects.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "configmigration/identity.h"

namespace tamso::configmigration {

// outcome and authority are left out of the JSON when empty, so a skipped or failed result has no
// authority key. The other three fields carry no such flag.
TAMSO_JSON_RECORD_FIELDS(configMigrationReconciliation) {
  field("status", &Self::status);
  field("outcome", &Self::outcome, kOmitEmpty);
  field("authority", &Self::authority, kOmitEmpty);
  field("next_action", &Self::next_action);
  field("explanation", &Self::explanation);
}

namespace {

// The command where the sentence writes it with %q.
std::string q(const recoveryLine& recovery, const std::vector<std::string>& args) {
  return base::ShellCommandInText(recovery(args), '"');
}

const std::vector<std::string> kValidate = {"config", "validate"};
const std::vector<std::string> kPush = {"config", "push"};
const std::vector<std::string> kPull = {"config", "pull"};
const std::vector<std::string> kReconcileLogin = {"auth", "login"};
const std::vector<std::string> kReconcileAuthStatus = {"auth", "status"};

// The empty third value is authority: with no comparison made, there is no owner to report. The
// values must follow the order of the struct's fields, since they are all strings and a swap would
// still compile.
configMigrationReconciliation skipped(std::string outcome, std::string next_action,
                                      std::string explanation) {
  return {"skipped", std::move(outcome), "", std::move(next_action), std::move(explanation)};
}

configMigrationReconciliation failed(std::string outcome, std::string next_action,
                                     std::string explanation) {
  return {"failed", std::move(outcome), "", std::move(next_action), std::move(explanation)};
}

}  // namespace

// Only the two remote sources call for a comparison; any other string gives false.
bool reconciliationComparesWithService(const std::string& identity_source) {
  return identity_source == kRemoteExact || identity_source == kRemoteExplicit;
}

// Works from the source string alone, and a source without a branch ends in no_canonical_project.
// A new local source therefore needs its own branch, or the user is told that no project is
// registered when the lookup may not have run.
configMigrationReconciliation skippedConfigMigrationReconciliation(
    const std::string& source, const base::ShownCommand& git_add_origin,
    const base::ShownCommand& git_set_url_origin, const recoveryLine& recovery) {
  // The source doesn't say whether origin is missing or merely unsupported, so both git commands
  // are shown. No other branch uses them.
  if (source == kLocalGithubOriginUnsupported) {
    return skipped(
        "github_origin_unsupported", "repair_github_origin_then_retry_migration",
        fmt::format("Canonical project lookup was skipped because this worktree has no supported "
                    "GitHub origin. Run {} if origin is missing or {} to repair the existing "
                    "origin, then retry {} before applying this proposal. If already migrated, "
                    "run {} before {}, or deliberately remain local.",
                    base::ShellCommandInText(git_add_origin, '"'),
                    base::ShellCommandInText(git_set_url_origin, '"'),
                    q(recovery, {"config", "migrate", "--check"}), q(recovery, kValidate),
                    q(recovery, kPush)));
  }
  if (source == "local_repository_inaccessible") {
    return skipped("repository_inaccessible", "run_github_status_then_connect_or_grant_access",
                   fmt::format("Tamso could not verify this repository. Run {}; if GitHub is "
                               "disconnected, run {}, or grant this repository to the existing "
                               "Tamso GitHub App. Then retry {} after migration, or deliberately "
                               "remain local.",
                               q(recovery, {"github", "status"}),
                               q(recovery, {"github", "connect"}), q(recovery, kPush)));
  }
  // Kept apart from the sign-in and access cases below: here a retry is enough, so no login or
  // account command is offered.
  if (source == kLocalCatalogUnavailable) {
    return skipped("catalog_unavailable", "retry_config_validate_when_connected",
                   fmt::format("Canonical project lookup was unavailable. The migration remains "
                               "local; retry {} when Tamso is reachable before publishing, or "
                               "deliberately remain local.",
                               q(recovery, kValidate)));
  }
  // pull is offered beside validate because the lookup didn't settle whether a canonical project
  // exists: one restores it, the other comes before publishing a new one.
  if (source == "local_catalog_authentication_required") {
    return skipped(
        "catalog_authentication_required", "authenticate_then_restore_or_validate",
        fmt::format("Canonical project lookup was skipped because Tamso authentication "
                    "is no longer valid. The migration remains local; run {}, then run "
                    "{} to restore an existing canonical project or {} before "
                    "publishing a new one.",
                    q(recovery, kReconcileLogin), q(recovery, kPull), q(recovery, kValidate)));
  }
  if (source == "local_catalog_access_denied") {
    return skipped(
        "catalog_access_denied", "verify_account_and_request_access",
        fmt::format("Canonical project lookup was denied for the active account and "
                    "organization. The migration remains local; run {}, ask an "
                    "organization admin for access if needed, then run {} to restore "
                    "an existing canonical project or {} before publishing a new one.",
                    q(recovery, kReconcileAuthStatus), q(recovery, kPull), q(recovery, kValidate)));
  }
  if (source == "local_catalog_limit_exceeded") {
    return skipped("catalog_limit_exceeded", "contact_support_then_validate",
                   fmt::format("Canonical project lookup exceeded Tamso's bounded repository "
                               "project catalog. The migration remains local; contact Tamso "
                               "support to repair or raise the repository project limit, then run "
                               "{} before publishing.",
                               q(recovery, kValidate)));
  }
  if (source == "local_repository_provider_unavailable") {
    return skipped("repository_provider_unavailable", "retry_when_provider_is_available",
                   fmt::format("Canonical project lookup could not complete because Tamso or "
                               "GitHub was temporarily unavailable. The migration remains local; "
                               "retry {}, then run {} if the failure continues.",
                               q(recovery, kValidate), q(recovery, {"doctor"})));
  }
  // Ambiguity ends in skipped, not in a guess: the user inspects the projects, and the migration
  // stays local.
  if (source == kLocalCatalogAmbiguous) {
    return skipped("catalog_ambiguous", "inspect_projects_then_validate",
                   fmt::format("Tamso could not select one exact canonical project for this "
                               "config path. The migration remains local; inspect the "
                               "repository's projects in Tamso, then run {} before publishing, or "
                               "deliberately remain local.",
                               q(recovery, kValidate)));
  }
  return skipped("no_canonical_project", "run_config_validate_then_push_or_remain_local",
                 fmt::format("No exact canonical project is registered for this config path. Run "
                             "{}, then run {} to publish when ready, or deliberately remain local.",
                             q(recovery, kValidate), q(recovery, kPush)));
}

// Matches the result of configMigrationReferenceValidationFailure, the one function here that
// pairs failed with this next_action, so the string must stay equal in both places. Other
// failures, such as a login that is no longer valid or an inconsistent answer, give no verdict on
// the proposal and return false.
bool reconciliationRejectsProposal(const configMigrationReconciliation& reconciliation) {
  return reconciliation.status == "failed" &&
         reconciliation.next_action == "repair_reference_then_validate";
}

// authenticate changes only the sentence. outcome and next_action are the same either way, so code
// that branches on those can't tell the two cases apart.
configMigrationReconciliation unavailableConfigMigrationReconciliation(const recoveryLine& recovery,
                                                                       bool authenticate) {
  const std::string validate = q(recovery, kValidate);
  return failed("unavailable", "run_config_validate",
                authenticate ? fmt::format("Canonical comparison is unavailable; authenticate and "
                                           "run {} after migration.",
                                           validate)
                             : fmt::format("Canonical comparison is unavailable; run {} after "
                                           "migration.",
                                           validate));
}

// The answer must exist, echo the candidate's hash and describe a known state, in that order. With
// candidate h1 and an echo of h1, a current hash of h1 gives aligned and h2 gives divergent; an
// echo of h2 gives invalid_response whatever current holds.
configMigrationReconciliation comparedConfigMigrationReconciliation(
    const std::optional<api::ProjectConfigurationValidateResponse>& answer,
    const std::string& candidate_hash, const recoveryLine& recovery) {
  if (!answer) {
    return failed("invalid_response", "run_config_validate",
                  fmt::format("Tamso returned no canonical comparison; retry with {}.",
                              q(recovery, kValidate)));
  }
  if (answer->candidate_project_configuration_hash != candidate_hash) {
    return failed("invalid_response", "run_config_validate",
                  fmt::format("Tamso returned an inconsistent candidate hash; retry with {}.",
                              q(recovery, kValidate)));
  }
  const api::ProjectConfigurationReadResponse& current = answer->current;
  // Finding no configuration on the service is still a successful comparison. authority is empty
  // here and so drops out of the JSON.
  if (current.state == "absent") {
    return {"succeeded", "absent", "", "publish_or_remain_divergent",
            "Tamso has no canonical configuration for this project; publish it when ready or "
            "deliberately remain divergent."};
  }
  // present without a resource fails this test and ends in invalid_response at the bottom, so
  // resource is dereferenced only when it is there.
  if (current.state == "present" && current.resource) {
    const api::ProjectConfigurationResource& resource = *current.resource;
    const std::string authority = resource.authority.value;
    if (resource.project_configuration_hash == candidate_hash) {
      return {"succeeded", "aligned", authority, "none",
              "The migration proposal already matches the exact canonical project."};
    }
    // With Git as the owner, the way to publish is a commit, so push isn't among the choices.
    if (authority == "git_default_branch") {
      return {"succeeded", "divergent", authority,
              "validate_and_commit_or_pull_or_remain_divergent",
              "Git owns the canonical configuration; validate and commit the designated file, "
              "pull the canonical version, or deliberately remain divergent."};
    }
    // Reached by any authority other than git_default_branch; a further authority value would get
    // this manual text unless it gains a branch above.
    return {"succeeded", "divergent", authority, "push_or_pull_or_remain_divergent",
            "Manual authority is divergent; push with observed-hash protection, pull the canonical "
            "version, or deliberately remain divergent."};
  }
  return failed("invalid_response", "run_config_validate",
                fmt::format("Tamso returned an invalid canonical state; retry with {}.",
                            q(recovery, kValidate)));
}

// Returns nullopt for errors that didn't come from the API and for API errors not handled here,
// which leaves their wording to the caller.
std::optional<configMigrationReconciliation> configMigrationValidationFailure(
    const base::Error& err, const base::ShownCommand& validate_command,
    const recoveryLine& recovery) {
  const api::APIError* api_err = api::AsAPIError(err);
  if (api_err == nullptr) return std::nullopt;
  // The code is tested before the status, so an unavailable secret reported with 403 leads to
  // repair advice and not to the access advice below.
  if (api_err->Code == "referenced_secret_not_available" ||
      api_err->Code == "referenced_workflow_not_available" ||
      api_err->Code == "referenced_launch_variable_not_available")
    return configMigrationReferenceValidationFailure(*api_err, validate_command, recovery);
  if (api_err->StatusCode == 401) {
    return failed(
        "authentication_required", "authenticate_then_validate",
        fmt::format("Canonical comparison failed because Tamso authentication is no "
                    "longer valid; run {}, then retry {}.",
                    q(recovery, kReconcileLogin), base::ShellCommandInText(validate_command, '"')));
  }
  if (api_err->StatusCode == 403) {
    return failed("access_denied", "verify_account_and_request_access",
                  fmt::format("Canonical comparison was denied for the active account and "
                              "organization; run {}, ask an organization admin for access if "
                              "needed, then retry {}.",
                              q(recovery, kReconcileAuthStatus),
                              base::ShellCommandInText(validate_command, '"')));
  }
  if (api_err->StatusCode == 422)
    return configMigrationReferenceValidationFailure(*api_err, validate_command, recovery);
  return std::nullopt;
}

// The first validation issue decides outcome and repair; later ones aren't read. Without issues,
// or with a blank type in the first, err.Code is used instead. A type with no branch keeps the
// general wording set up front, which is how an unfamiliar 422 still gets an answer.
configMigrationReconciliation configMigrationReferenceValidationFailure(
    const api::APIError& err, const base::ShownCommand& validate_command,
    const recoveryLine& recovery) {
  std::string issue_type = err.Code;
  const bool has_issues = !err.ValidationIssues.empty();
  if (has_issues) {
    std::string_view first = base::text::TrimSpace(err.ValidationIssues.front().Type);
    if (!first.empty()) issue_type = std::string(first);
  }
  std::string outcome = "configuration_reference_rejected";
  std::string repair = "repair the reported repository-bound reference in .tamso/config.yaml";
  // has_issues guards the read of front().Field, which would be undefined on an empty list. With
  // the app code in err.Code alone, the general text is used.
  if (has_issues && issue_type == "referenced_app_not_available") {
    const std::string& field = err.ValidationIssues.front().Field;
    std::vector<std::string> list = {"app", "list"};
    // The dots on both sides keep longer words from matching: a.ios.app_id adds --platform ios,
    // while a.ios_beta.app_id adds no platform. If a field held both parts, ios would win.
    if (field.find(".ios.") != std::string::npos) {
      list = {"app", "list", "--platform", "ios"};
    } else if (field.find(".android.") != std::string::npos) {
      list = {"app", "list", "--platform", "android"};
    }
    outcome = "app_reference_unavailable";
    repair = fmt::format(
        "run {} and replace the reported app_id with an active app accessible to this "
        "organization",
        q(recovery, list));
  } else if (issue_type == "referenced_workflow_not_available") {
    outcome = "workflow_reference_unavailable";
    repair = fmt::format(
        "run {} and replace the reported workflow_id with one accessible to this organization",
        q(recovery, {"workflow", "list"}));
  } else if (issue_type == "referenced_launch_variable_not_available") {
    outcome = "launch_variable_reference_unavailable";
    repair = fmt::format("run {} and repair the reported launch variable reference",
                         q(recovery, {"global", "launch-var", "list"}));
  } else if (issue_type == "referenced_secret_not_available") {
    outcome = "secret_reference_unavailable";
    repair = fmt::format("run {} and repair the reported build secret reference",
                         q(recovery, {"build", "secret", "list"}));
  }
  // A blank detail is replaced so that the sentence doesn't show a gap after "rejected:".
  std::string detail(base::text::TrimSpace(err.Detail));
  if (detail.empty()) detail = "Tamso rejected a repository-bound configuration reference";
  // This next_action is what makes reconciliationRejectsProposal return true; the outcome plays no
  // part in that test.
  return failed(outcome, "repair_reference_then_validate",
                fmt::format("Canonical comparison was rejected: {}; {}, then retry {}. The "
                            "migration itself remains local.",
                            detail, repair, base::ShellCommandInText(validate_command, '"')));
}

}  // namespace tamso::configmigration
