// The project ID of a migrated older-layout configuration: user-given IDs
// normalised, the deterministic ID of a repository path, the repository
// project catalogue's exact matches and the identity sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::api {
struct RepositoryProjectCatalogItem;
struct RepositoryProjectCatalogResponse;
}  // namespace tamso::api

namespace tamso::configmigration {

// Prefixes every name of a deterministic ID; fixed once IDs exist.
inline constexpr char kProjectIDNamespaceURL[] = "https://tamso.dev/project-configuration/";

// The canonical lower-case form; "" for a blank value; the flag's error
// quoting the value as given otherwise.
base::Result<std::string> normalizeConfigMigrationProjectID(std::string_view value);

// "github:<owner>/<repository>" in lower case.
std::string githubRepositoryIdentity(std::string_view owner, std::string_view repository);
// "worktree:<root>" with the root as given.
std::string worktreeRepositoryIdentity(std::string_view worktree_root);
// Backslashes as slashes, then cleaned as a slash path ("" becomes ".").
std::string cleanConfigMigrationProjectRoot(std::string_view root);
// The version-5 UUID of the namespace URL, identity, "/" and root.
std::string configMigrationProjectIDForLocator(std::string_view repository_identity,
                                               std::string_view project_root);

// Where the migrated project ID came from, or why the service was not asked.
using configMigrationIdentitySource = std::string;
inline constexpr char kLocalExplicit[] = "local_explicit";
inline constexpr char kLocalExisting[] = "local_existing";
inline constexpr char kLocalGenerated[] = "local_generated";
inline constexpr char kRemoteExact[] = "remote_exact";
inline constexpr char kRemoteExplicit[] = "remote_explicit";
inline constexpr char kLocalGithubOriginUnsupported[] = "local_github_origin_unsupported";
inline constexpr char kLocalCatalogUnavailable[] = "local_catalog_unavailable";
inline constexpr char kLocalCatalogAmbiguous[] = "local_catalog_ambiguous";

// A 404 "repository_projects_inaccessible" anywhere in the chain.
bool isRepositoryProjectsInaccessible(const base::Error& err);
// The identity source of a failed catalogue read.
configMigrationIdentitySource configMigrationCatalogErrorSource(const base::Error& err);

// Whether the answer describes the GitHub repository owner/name (letter case
// ignored).
bool catalogDescribesRepository(const api::RepositoryProjectCatalogResponse& catalog,
                                std::string_view owner, std::string_view repository);
// The catalogue's projects registered for exactly this root and its
// .tamso/config.yaml, in catalogue order.
std::vector<const api::RepositoryProjectCatalogItem*> exactCatalogMatches(
    const api::RepositoryProjectCatalogResponse& catalog, const std::string& project_root);

// The outcome of an explicit ID against the catalogue: the identity source,
// or the mismatch error.
base::Result<std::string> explicitCatalogIdentity(
    const api::RepositoryProjectCatalogResponse& catalog,
    const std::vector<const api::RepositoryProjectCatalogItem*>& exact,
    const std::string& explicit_id);

// The catalogue's projects for a selection: by root, then ID (stable).
std::vector<const api::RepositoryProjectCatalogItem*> sortedCatalogProjects(
    const api::RepositoryProjectCatalogResponse& catalog);

}  // namespace tamso::configmigration
