/*
 * Ties the members of the project, configuration and proof records to their JSON names. Each block
 * describes one record through field calls, with a flag where a value may be missing, null or
 * empty. Client's project calls send the request records as bodies and get the response records
 * back. The quoted names are shared with the service, so a member can be renamed freely but its
 * string cannot.
 */
#include "api/projects.h"

#include "base/json/record.h"

namespace tamso::api {

// The member is namespace_ because namespace is a C++ keyword; the JSON name has no underscore.
// ListRepositoryProjects fills this record by position, so the order of its members in the struct
// matters, while the order of these lines does not affect that.
TAMSO_JSON_RECORD_FIELDS(RepositoryProjectCatalogQuery) {
  field("namespace", &Self::namespace_);
  field("provider", &Self::provider);
  field("repository_name", &Self::repository_name);
}

TAMSO_JSON_RECORD_FIELDS(RepositoryProjectCatalogItem) {
  field("project_id", &Self::project_id);
  field("repository_relative_config_path", &Self::repository_relative_config_path);
  field("repository_relative_project_root", &Self::repository_relative_project_root);
}

TAMSO_JSON_RECORD_FIELDS(RepositoryProjectCatalogRepository) {
  field("namespace", &Self::namespace_);
  field("provider", &Self::provider);
  field("report_mode", &Self::report_mode);
  field("repository_name", &Self::repository_name);
}

TAMSO_JSON_RECORD_FIELDS(RepositoryProjectCatalogResponse) {
  field("projects", &Self::projects);
  field("repository", &Self::repository);
}

// Says which project is meant. It sits under "locator" in the read, validate and replace requests,
// while ProjectConfigurationResource carries the same four names directly.
TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationRepositoryLocator) {
  field("namespace", &Self::namespace_);
  field("provider", &Self::provider);
  field("repository_name", &Self::repository_name);
  field("repository_relative_project_root", &Self::repository_relative_project_root);
}

TAMSO_JSON_RECORD_FIELDS(ProjectBuildCache) {
  field("key", &Self::key);
  // kNullable is about a null value, kOptional about a missing key, so the two flags cannot be
  // swapped freely.
  field("paths", &Self::paths, kNullable);
}

// build_commands is the one field here without kOptional; everything else may be left out of a
// recipe.
TAMSO_JSON_RECORD_FIELDS(AuthoredBuildRecipe) {
  field("app_id", &Self::app_id, kOptional);
  field("build_commands", &Self::build_commands, kNullable);
  field("caches", &Self::caches, kOptional);
  field("env", &Self::env, kOptional);
  field("image", &Self::image, kOptional);
  field("output_path", &Self::output_path, kOptional);
  field("secrets", &Self::secrets, kOptional);
  field("setup_commands", &Self::setup_commands, kOptional);
  field("timeout_seconds", &Self::timeout_seconds, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredBuildProfile) {
  field("android", &Self::android, kOptional);
  field("ios", &Self::ios, kOptional);
}

// Once a build section is present, framework is the one field it cannot leave out. caches, env and
// secrets have the same names as in AuthoredBuildRecipe, so they can be given at either level.
TAMSO_JSON_RECORD_FIELDS(AuthoredBuild) {
  field("caches", &Self::caches, kOptional);
  field("env", &Self::env, kOptional);
  field("framework", &Self::framework);
  field("profiles", &Self::profiles, kOptional);
  field("secrets", &Self::secrets, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredProofOfChanges) {
  field("always_verify", &Self::always_verify, kOptional);
  field("enabled", &Self::enabled, kOptional);
  field("harness", &Self::harness, kOptional);
  field("system_prompt", &Self::system_prompt, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredReviewTriggers) {
  field("drafts", &Self::drafts, kOptional);
  field("labels", &Self::labels, kOptional);
  field("paths", &Self::paths, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredStrictCICheck) {
  field("build", &Self::build);
}

// build carries no flag, so a pr_review section has to name it even when it only means to set
// enabled.
TAMSO_JSON_RECORD_FIELDS(AuthoredPRReview) {
  field("build", &Self::build);
  field("enabled", &Self::enabled, kOptional);
  field("proof_of_changes", &Self::proof_of_changes, kOptional);
  field("review_triggers", &Self::review_triggers, kOptional);
  field("strict_ci_check", &Self::strict_ci_check, kOptional);
  field("workflow_ids", &Self::workflow_ids, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredProject) {
  field("id", &Self::id);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredAuthBypass) {
  field("deep_link", &Self::deep_link, kOptional);
  field("launch_vars", &Self::launch_vars, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredBeforeScript) {
  field("script_path", &Self::script_path, kOptional);
  field("timeout_seconds", &Self::timeout_seconds, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredSession) {
  field("auth_bypass", &Self::auth_bypass, kOptional);
  field("before_script", &Self::before_script, kOptional);
  field("idle_timeout_seconds", &Self::idle_timeout_seconds, kOptional);
}

// project is the only section without kOptional, and id is its only field, so the smallest
// configuration is {"project":{"id":"app"}}.
TAMSO_JSON_RECORD_FIELDS(AuthoredTamsoConfig) {
  field("build", &Self::build, kOptional);
  field("pr_review", &Self::pr_review, kOptional);
  field("project", &Self::project);
  field("session", &Self::session, kOptional);
}

// No field is optional: where a resource is present, it comes with its configuration, its hash and
// its place in the repository.
TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationResource) {
  field("authority", &Self::authority);
  field("configuration", &Self::configuration);
  field("namespace", &Self::namespace_);
  field("project_configuration_hash", &Self::project_configuration_hash);
  field("provider", &Self::provider);
  field("repository_name", &Self::repository_name);
  field("repository_relative_config_path", &Self::repository_relative_config_path);
  field("repository_relative_project_root", &Self::repository_relative_project_root);
  field("source", &Self::source);
}

TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationReadRequest) {
  field("locator", &Self::locator);
}

TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationReadResponse) {
  // An answer can hold a state and no resource, so a caller has to test resource before using it.
  field("resource", &Self::resource, kOptional);
  field("state", &Self::state);
}

TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationValidateRequest) {
  field("configuration", &Self::configuration);
  field("locator", &Self::locator);
}

TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationValidateResponse) {
  // The hash belongs to the configuration sent for checking, not to the one in "current".
  field("candidate_project_configuration_hash", &Self::candidate_project_configuration_hash);
  field("current", &Self::current);
  field("status", &Self::status);
}

TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationReplaceRequest) {
  field("configuration", &Self::configuration);
  // force may be left out but precondition may not, so even a forced replacement states one.
  field("force", &Self::force, kOptional);
  field("locator", &Self::locator);
  field("precondition", &Self::precondition);
}

TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationReplaceResponse) {
  field("outcome", &Self::outcome);
  field("resource", &Self::resource);
}

// Same four names as the locator but a record of its own, so a field added to one does not appear
// in the other.
TAMSO_JSON_RECORD_FIELDS(ProjectCursorProofRepository) {
  field("namespace", &Self::namespace_);
  field("provider", &Self::provider);
  field("repository_name", &Self::repository_name);
  field("repository_relative_project_root", &Self::repository_relative_project_root);
}

// Answers both the GET and the PUT of the cursor-proof authorisation. authorized_at is optional,
// so authorized is the field to test, not the presence of a time.
TAMSO_JSON_RECORD_FIELDS(ProjectCursorProofAuthorizationResponse) {
  field("authorized", &Self::authorized);
  field("authorized_at", &Self::authorized_at, kOptional);
  field("project_id", &Self::project_id);
  field("repository", &Self::repository);
  field("required", &Self::required);
}

TAMSO_JSON_RECORD_FIELDS(ProofCommentRequest) {
  field("body", &Self::body);
  // An empty problem or blocked text is left out, while body has no flag: a comment with neither
  // goes out as {"body":"done"}.
  field("problem", &Self::problem, kOmitEmpty);
  field("blocked", &Self::blocked, kOmitEmpty);
}

// Decoded by PublishSessionProofMedia; both fields are expected in a successful answer.
TAMSO_JSON_RECORD_FIELDS(SessionProofMediaResponse) {
  field("file_name", &Self::file_name);
  field("public_url", &Self::public_url);
}
}  // namespace tamso::api
