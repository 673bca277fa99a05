// `config pull` and `config authorize-cursor-proof`: the local configuration
// file brought to the service's copy, the project picked from the repository's
// catalogue when there is no closer local file, and the Cursor proof
// authorisation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/project_config/project_configuration.h"

namespace tamso::cmd {

struct RootFlags;

// A configuration to fetch: the project, its locator and the absolute path
// of the local file to create or replace.
struct configPullBootstrapTarget {
  std::string projectID;
  api::ProjectConfigurationRepositoryLocator locator;
  std::string configPath;
};

// Fixed failures of the target selection, tested by identity (base::Is).
const base::Error& errNoConfigPullBootstrapTarget();
const base::Error& errRequestedConfigPullProjectNotFound();

// "." contains every directory; another root contains itself and what lies
// below it ("apps/mob" does not contain "apps/mobile").
bool repositoryProjectContainsDirectory(std::string_view root, std::string_view directory);
// Whether root lies strictly below local_root.
bool repositoryProjectRootIsNestedWithin(std::string_view root, std::string_view local_root);
// The configuration path a project at root must have.
std::string repositoryProjectConfigPath(std::string_view root);

// The catalogue project whose root contains the effective directory most
// closely (only the requested one when requested is not blank).
base::Result<configPullBootstrapTarget> selectConfigPullBootstrapTarget(
    const api::RepositoryProjectCatalogResponse* catalog, std::string_view namespace_,
    std::string_view repository_name, const std::string& effective_directory,
    const std::string& worktree_root, std::string_view requested_project_id);

// The one replacement project that the catalogue lists at the local root of
// a removed project; found is false when there is none.
struct sameRootReplacement {
  configPullBootstrapTarget target;
  bool found = false;
};
base::Result<sameRootReplacement> sameRootReplacementPullTarget(
    const RootFlags& root, const api::RepositoryProjectCatalogResponse* catalog,
    const resolvedProjectConfiguration& resolved);

// A failed Cursor proof authorisation as one actionable sentence.
base::Error actionableCursorProofAuthorizationError(const RootFlags& root, const base::Error& err,
                                                    const config::ProjectContext& local);

// The steps of a pull without a closer local file.
base::Status bootstrapConfigPull(cli::Command& cmd);
struct closerPullResult {
  bool pulled = false;
};
base::Result<closerPullResult> bootstrapCloserConfigPullProject(cli::Command& cmd,
                                                                const std::string& local_root,
                                                                const std::string& requested_id);
base::Result<std::string> readCanonicalConfigPullTarget(
    cli::Command& cmd, const projectConfigurationFamilies& families,
    const configPullBootstrapTarget& target,
    const std::vector<config::ProjectContext>& local_contexts);
// "<what>; retry <config pull>, then run <doctor> if it still fails".
base::Error configPullRetryError(const RootFlags& root, std::string_view what);
// Records a telemetry property or status of the pull (domain
// "project_configuration_pull").
void setConfigPullCompletion(const cli::Command& cmd, std::string_view status,
                             std::string_view entity_id = {});

base::Status runConfigPull(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runConfigAuthorizeCursorProof(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace tamso::cmd
