/*
 * Checks how the comparison of a migrated config with the service is summed up as a status,
 * outcome, authority, next action and explanation. One builder covers identity sources for which
 * no comparison is made, a second reads the service's validate answer, and a third turns a
 * validation error into a failed result or into nothing. The tests are tables of inputs and
 * expected fields, and they share one callback that renders suggested commands. The last test
 * fixes the JSON form of the result.
 */
#include "configmigration/reconciliation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/errors.h"
#include "api/projects.h"
#include "base/json/codec.h"

namespace tamso::configmigration {
namespace {

using ::testing::HasSubstr;

// Passed as the callback to the builders, which hand it arguments without the program name. The
// arguments config, migrate and --check therefore show up in an explanation as "tamso config
// migrate --check".
base::ShownCommand reconcileLine(const std::vector<std::string>& args) {
  return base::ShownCommand::Of("tamso").Args(args);
}

// Each local source has its own outcome and next action, except that local_explicit and
// local_generated share both: either way there is no canonical project to compare with.
TEST(ReconciliationTest, SkippedSourcesTable) {
  struct Case {
    std::string source, outcome, next_action;
  } cases[] = {
      {"local_github_origin_unsupported", "github_origin_unsupported",
       "repair_github_origin_then_retry_migration"},
      {"local_repository_inaccessible", "repository_inaccessible",
       "run_github_status_then_connect_or_grant_access"},
      {"local_catalog_unavailable", "catalog_unavailable", "retry_config_validate_when_connected"},
      {"local_catalog_authentication_required", "catalog_authentication_required",
       "authenticate_then_restore_or_validate"},
      {"local_catalog_access_denied", "catalog_access_denied", "verify_account_and_request_access"},
      {"local_catalog_limit_exceeded", "catalog_limit_exceeded", "contact_support_then_validate"},
      {"local_repository_provider_unavailable", "repository_provider_unavailable",
       "retry_when_provider_is_available"},
      {"local_catalog_ambiguous", "catalog_ambiguous", "inspect_projects_then_validate"},
      {"local_explicit", "no_canonical_project", "run_config_validate_then_push_or_remain_local"},
      {"local_generated", "no_canonical_project", "run_config_validate_then_push_or_remain_local"},
  };
  // The predicate and the skipped builder must agree: a source listed here is reported as skipped
  // and must also be one that is not compared with the service.
  for (const Case& c : cases) {
    EXPECT_FALSE(reconciliationComparesWithService(c.source));
    auto rec =
        skippedConfigMigrationReconciliation(c.source, "git add", "git set-url", reconcileLine);
    EXPECT_EQ(rec.status, "skipped") << c.source;
    EXPECT_EQ(rec.outcome, c.outcome) << c.source;
    EXPECT_EQ(rec.next_action, c.next_action) << c.source;
    // No service configuration was read, so there is no authority to report.
    EXPECT_EQ(rec.authority, "");
  }
  // Different texts for the two git commands pin the argument order: the second argument is
  // offered when origin is missing, the third when an existing origin needs repair. Swapping them
  // would still compile, as both are strings.
  auto origin = skippedConfigMigrationReconciliation("local_github_origin_unsupported", "git A",
                                                     "git B", reconcileLine);
  EXPECT_THAT(origin.explanation, HasSubstr("Run \"git A\" if origin is missing or \"git B\" to "
                                            "repair the existing origin, then retry \"tamso config "
                                            "migrate --check\""));
  // The other side of the predicate: remote identities, exact or explicit, do get compared.
  EXPECT_TRUE(reconciliationComparesWithService("remote_exact"));
  EXPECT_TRUE(reconciliationComparesWithService("remote_explicit"));
}

// Builds a validate answer. The candidate is the hash reported for the submitted config, while the
// optional hash belongs to the configuration the service already holds. Without that hash no
// resource is attached and the authority argument has no effect, which is how the "present without
// resource" row gets its inconsistent answer.
api::ProjectConfigurationValidateResponse answer(std::string candidate, std::string state,
                                                 std::optional<std::string> hash = std::nullopt,
                                                 std::string authority = "manual") {
  api::ProjectConfigurationValidateResponse a;
  a.candidate_project_configuration_hash = std::move(candidate);
  a.current.state = state;
  if (hash) {
    api::ProjectConfigurationResource r;
    r.project_configuration_hash = *hash;
    r.authority = authority;
    a.current.resource = r;
  }
  return a;
}

// Two hashes are checked in turn. The candidate must equal the local "h", or the answer is invalid
// whatever its state. Only then does the current resource matter: hash "h" gives aligned and "x"
// gives divergent. For a divergent config the authority picks the next action, so
// git_default_branch suggests a commit where manual suggests a push.
TEST(ReconciliationTest, ComparedAnswers) {
  struct Case {
    std::string name;
    // Empty stands for having no answer at all, which is reported as invalid_response just like a
    // malformed one.
    std::optional<api::ProjectConfigurationValidateResponse> answer;
    std::string status, outcome, authority, next_action;
  } cases[] = {
      {"none", std::nullopt, "failed", "invalid_response", "", "run_config_validate"},
      {"hash differs even when absent", answer("other", "absent"), "failed", "invalid_response", "",
       "run_config_validate"},
      {"absent", answer("h", "absent"), "succeeded", "absent", "", "publish_or_remain_divergent"},
      {"aligned git", answer("h", "present", "h", "git_default_branch"), "succeeded", "aligned",
       "git_default_branch", "none"},
      {"divergent git", answer("h", "present", "x", "git_default_branch"), "succeeded", "divergent",
       "git_default_branch", "validate_and_commit_or_pull_or_remain_divergent"},
      {"divergent manual", answer("h", "present", "x"), "succeeded", "divergent", "manual",
       "push_or_pull_or_remain_divergent"},
      {"present without resource", answer("h", "present"), "failed", "invalid_response", "",
       "run_config_validate"},
      {"unknown state", answer("h", "gone"), "failed", "invalid_response", "",
       "run_config_validate"},
  };
  for (const Case& c : cases) {
    // "h" is the local hash. The row with candidate "other" and state "absent" shows the order of
    // the checks: it yields invalid_response, not absent.
    auto rec = comparedConfigMigrationReconciliation(c.answer, "h", reconcileLine);
    EXPECT_EQ(rec.status, c.status) << c.name;
    EXPECT_EQ(rec.outcome, c.outcome) << c.name;
    EXPECT_EQ(rec.authority, c.authority) << c.name;
    EXPECT_EQ(rec.next_action, c.next_action) << c.name;
  }
}

// Wraps an APIError in the general error type, so the code under test has to find the typed error
// inside it. The defaults let a row give only the status, code or issues it is about.
base::Error validationError(int status, std::string code,
                            std::vector<api::APIValidationIssue> issues = {},
                            std::string detail = "") {
  return base::Error::Of(api::APIError{.StatusCode = status,
                                       .Code = std::move(code),
                                       .Detail = std::move(detail),
                                       .ValidationIssues = std::move(issues)});
}

// 401 and 403 are recognised by status alone, even with an empty code. The reference failures are
// recognised by code, found either on the error itself or on one of its issues. For apps the
// issue's field path also chooses the platform: "build.android.app_id" leads to the android list,
// and a path naming both platforms leads to ios. An app code with no issue has no path to read, so
// it falls back to the general rejection.
TEST(ReconciliationTest, ValidationFailures) {
  struct Case {
    std::string name;
    base::Error err;
    std::optional<std::string> outcome;  // nullopt: not recognised
    std::string in_explanation;
  } cases[] = {
      {"not a service error", base::Error("refused"), std::nullopt, ""},
      {"500", validationError(500, ""), std::nullopt, ""},
      {"401", validationError(401, ""), "authentication_required", "run \"tamso auth login\""},
      {"403", validationError(403, ""), "access_denied", "run \"tamso auth status\""},
      {"secret code at 400", validationError(400, "referenced_secret_not_available"),
       "secret_reference_unavailable", "\"tamso build secret list\""},
      {"ios app",
       validationError(422, "x",
                       {{"pr_review.build.ios.app_id", "", "referenced_app_not_available"}}),
       "app_reference_unavailable", "\"tamso app list --platform ios\""},
      {"both platforms",
       validationError(422, "x", {{"a.ios.b.android.c", "", "referenced_app_not_available"}}),
       "app_reference_unavailable", "\"tamso app list --platform ios\""},
      {"android app",
       validationError(422, "x", {{"build.android.app_id", "", "referenced_app_not_available"}}),
       "app_reference_unavailable", "\"tamso app list --platform android\""},
      {"app code without issues", validationError(422, "referenced_app_not_available"),
       "configuration_reference_rejected", "Tamso rejected a repository-bound configuration"},
      {"workflow", validationError(422, "referenced_workflow_not_available", {}, " gone "),
       "workflow_reference_unavailable", "rejected: gone; run \"tamso workflow list\""},
      {"launch var",
       validationError(422, "", {{"f", "", "referenced_launch_variable_not_available"}}),
       "launch_variable_reference_unavailable", "\"tamso global launch-var list\""},
  };
  for (const Case& c : cases) {
    // The detail " gone " in the workflow row comes back as "rejected: gone;", so surrounding
    // blanks are trimmed before it is put into the sentence.
    auto rec = configMigrationValidationFailure(c.err, "tamso config validate", reconcileLine);
    if (!c.outcome) {
      // An unrecognised error gives an empty optional, which is different from a result whose
      // status is "failed".
      EXPECT_FALSE(rec) << c.name;
      continue;
    }
    // Must be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(rec) << c.name;
    EXPECT_EQ(rec->status, "failed") << c.name;
    EXPECT_EQ(rec->outcome, *c.outcome) << c.name;
    // An empty expected text would match anything, but the rows that leave it empty are the
    // unrecognised ones, which never get here.
    EXPECT_THAT(rec->explanation, HasSubstr(c.in_explanation)) << c.name;
  }
}

TEST(ReconciliationTest, JSONKeysInOrderEmptyOnesLeftOut) {
  // The values are positional, so this also depends on the field order: status, outcome,
  // authority, next_action, explanation. The empty third value is the authority, whose key must be
  // missing from the output.
  configMigrationReconciliation rec{"skipped", "absent", "", "none", "x"};
  EXPECT_EQ(*base::json::Encode(rec, base::json::kCompactLine),
            "{\"status\":\"skipped\",\"outcome\":\"absent\",\"next_action\":\"none\","
            "\"explanation\":\"x\"}\n");
}

}  // namespace
}  // namespace tamso::configmigration
