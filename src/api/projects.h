// Records of the repository's project catalogue, the service's copy of a
// project configuration, the cursor-proof authorisation and the proofs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/enums.h"
#include "api/unions.h"
#include "base/json/declare.h"
#include "base/json/value.h"
#include "base/time.h"
#include "base/uuid.h"

namespace tamso::api {

struct RepositoryProjectCatalogQuery {
  std::string namespace_;
  std::string provider;
  std::string repository_name;
};
TAMSO_JSON_RECORD_DECLARE(RepositoryProjectCatalogQuery);

struct RepositoryProjectCatalogItem {
  base::UUID project_id;
  std::string repository_relative_config_path;
  std::string repository_relative_project_root;
};
TAMSO_JSON_RECORD_DECLARE(RepositoryProjectCatalogItem);

struct RepositoryProjectCatalogRepository {
  std::string namespace_;
  std::string provider;
  RepositoryProjectCatalogRepositoryReportMode report_mode;
  std::string repository_name;
};
TAMSO_JSON_RECORD_DECLARE(RepositoryProjectCatalogRepository);

struct RepositoryProjectCatalogResponse {
  std::vector<RepositoryProjectCatalogItem> projects;
  RepositoryProjectCatalogRepository repository;
};
TAMSO_JSON_RECORD_DECLARE(RepositoryProjectCatalogResponse);

struct ProjectConfigurationRepositoryLocator {
  std::string namespace_;
  std::string provider;
  std::string repository_name;
  std::string repository_relative_project_root;
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationRepositoryLocator);

// The wire form of the authored project configuration.
struct ProjectBuildCache {
  std::string key;
  std::optional<std::vector<std::string>> paths;  // null while unset
};
TAMSO_JSON_RECORD_DECLARE(ProjectBuildCache);

struct AuthoredBuildRecipe {
  std::optional<base::UUID> app_id;
  std::optional<std::vector<AuthoredBuildRecipe_BuildCommands_Item>>
      build_commands;  // null while unset
  std::optional<std::vector<ProjectBuildCache>> caches;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::string> image;
  std::optional<std::string> output_path;
  std::optional<std::vector<std::string>> secrets;
  std::optional<std::vector<AuthoredBuildRecipe_SetupCommands_Item>> setup_commands;
  std::optional<int64_t> timeout_seconds;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredBuildRecipe);

struct AuthoredBuildProfile {
  std::optional<AuthoredBuildRecipe> android;
  std::optional<AuthoredBuildRecipe> ios;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredBuildProfile);

struct AuthoredBuild {
  std::optional<std::vector<ProjectBuildCache>> caches;
  std::optional<std::map<std::string, std::string>> env;
  AuthoredBuildFramework framework;
  std::optional<std::map<std::string, AuthoredBuildProfile>> profiles;
  std::optional<std::vector<std::string>> secrets;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredBuild);

struct AuthoredProofOfChanges {
  std::optional<std::vector<std::string>> always_verify;
  std::optional<bool> enabled;
  std::optional<AuthoredProofOfChanges_Harness> harness;
  std::optional<std::string> system_prompt;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredProofOfChanges);

struct AuthoredReviewTriggers {
  std::optional<bool> drafts;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::vector<std::string>> paths;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredReviewTriggers);

struct AuthoredStrictCICheck {
  bool build = false;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredStrictCICheck);

struct AuthoredPRReview {
  AuthoredPRReview_Build build;
  std::optional<bool> enabled;
  std::optional<AuthoredProofOfChanges> proof_of_changes;
  std::optional<AuthoredReviewTriggers> review_triggers;
  std::optional<AuthoredStrictCICheck> strict_ci_check;
  std::optional<std::vector<base::UUID>> workflow_ids;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredPRReview);

struct AuthoredProject {
  base::UUID id;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredProject);

struct AuthoredAuthBypass {
  std::optional<std::string> deep_link;
  std::optional<std::vector<std::string>> launch_vars;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredAuthBypass);

struct AuthoredBeforeScript {
  std::optional<std::string> script_path;
  std::optional<int64_t> timeout_seconds;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredBeforeScript);

struct AuthoredSession {
  std::optional<AuthoredAuthBypass> auth_bypass;
  std::optional<AuthoredBeforeScript> before_script;
  std::optional<int64_t> idle_timeout_seconds;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredSession);

struct AuthoredTamsoConfig {
  std::optional<AuthoredBuild> build;
  std::optional<AuthoredPRReview> pr_review;
  AuthoredProject project;
  std::optional<AuthoredSession> session;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredTamsoConfig);

// Configuration resources.
struct ProjectConfigurationResource {
  ConfigurationAuthority authority;
  AuthoredTamsoConfig configuration;
  std::string namespace_;
  std::string project_configuration_hash;
  std::string provider;
  std::string repository_name;
  std::string repository_relative_config_path;
  std::string repository_relative_project_root;
  ProjectConfigurationResource_Source source;
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationResource);

struct ProjectConfigurationReadRequest {
  ProjectConfigurationRepositoryLocator locator;
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationReadRequest);

struct ProjectConfigurationReadResponse {
  std::optional<ProjectConfigurationResource> resource;
  ProjectConfigurationReadResponseState state;
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationReadResponse);

struct ProjectConfigurationValidateRequest {
  AuthoredTamsoConfig configuration;
  ProjectConfigurationRepositoryLocator locator;
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationValidateRequest);

struct ProjectConfigurationValidateResponse {
  std::string candidate_project_configuration_hash;
  ProjectConfigurationReadResponse current;
  std::string status;
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationValidateResponse);

struct ProjectConfigurationReplaceRequest {
  AuthoredTamsoConfig configuration;
  std::optional<bool> force;
  ProjectConfigurationRepositoryLocator locator;
  ProjectConfigurationReplaceRequest_Precondition precondition;
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationReplaceRequest);

struct ProjectConfigurationReplaceResponse {
  ProjectConfigurationReplaceResponseOutcome outcome;
  ProjectConfigurationResource resource;
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationReplaceResponse);

// Cursor-proof authorisation.
struct ProjectCursorProofRepository {
  std::string namespace_;
  std::string provider;
  std::string repository_name;
  std::string repository_relative_project_root;
};
TAMSO_JSON_RECORD_DECLARE(ProjectCursorProofRepository);

struct ProjectCursorProofAuthorizationResponse {
  bool authorized = false;
  std::optional<base::Time> authorized_at;
  base::UUID project_id;
  ProjectCursorProofRepository repository;
  bool required = false;
};
TAMSO_JSON_RECORD_DECLARE(ProjectCursorProofAuthorizationResponse);

// Proofs (hand-written: declaration order). problem and blocked are one sentence each.
struct ProofCommentRequest {
  std::string body;
  std::string problem;
  std::string blocked;
};
TAMSO_JSON_RECORD_DECLARE(ProofCommentRequest);

struct SessionProofMediaResponse {
  std::string file_name;
  std::string public_url;
};
TAMSO_JSON_RECORD_DECLARE(SessionProofMediaResponse);
}  // namespace tamso::api
