/*
 * Turns a repository path, a user-given ID and a fetched project catalogue into a project ID or a
 * label saying where the ID came from. The functions keep no state; each result depends on its
 * arguments alone. IDs and roots are compared as plain text, so they need normalising before they
 * reach the matching functions. The exact matches found in a catalogue are then weighed against an
 * explicit ID, and they point into that catalogue, which must outlive them unmodified.
 */
#include "configmigration/identity.h"

#include <algorithm>

#include "api/errors.h"
#include "api/projects.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/uuid.h"
#include "util/file_paths.h"

namespace tamso::configmigration {

base::Result<std::string> normalizeConfigMigrationProjectID(std::string_view value) {
  std::string_view trimmed = base::text::TrimSpace(value);
  if (trimmed.empty()) return std::string();
  auto id = base::UUID::Parse(trimmed);
  if (!id) return base::Error("invalid --project " + base::Quote(value) + ": expected a UUID");
  return id->String();
}

std::string githubRepositoryIdentity(std::string_view owner, std::string_view repository) {
  return "github:" + base::text::ToLower(owner) + "/" + base::text::ToLower(repository);
}

std::string worktreeRepositoryIdentity(std::string_view worktree_root) {
  return "worktree:" + std::string(worktree_root);
}

// Slashes are replaced first so that cleaning sees every separator: "apps\web\" is cleaned as
// "apps/web/".
std::string cleanConfigMigrationProjectRoot(std::string_view root) {
  std::string slashed(root);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return util::paths::Clean(slashed);
}

std::string configMigrationProjectIDForLocator(std::string_view repository_identity,
                                               std::string_view project_root) {
  // For "github:acme/shop" and "apps/web" the hashed name ends in "github:acme/shop/apps/web". Any
  // other spelling of either part yields a different ID.
  std::string name = std::string(kProjectIDNamespaceURL) + std::string(repository_identity) + "/" +
                     std::string(project_root);
  return base::UUID::NewSHA1(base::UUID::NamespaceURL(), name).String();
}

bool isRepositoryProjectsInaccessible(const base::Error& err) {
  const api::APIError* api_err = api::AsAPIError(err);
  return api_err != nullptr && api_err->StatusCode == 404 &&
         api_err->Code == "repository_projects_inaccessible";
}

// The order of the tests decides: a 403 is reported as denied access whatever its code, unless it
// is wrapped with nothing else to match, and a 503 with the limit code still counts as the limit.
configMigrationIdentitySource configMigrationCatalogErrorSource(const base::Error& err) {
  if (isRepositoryProjectsInaccessible(err)) return "local_repository_inaccessible";
  const api::APIError* api_err = api::AsAPIError(err);
  if (api_err == nullptr) return kLocalCatalogUnavailable;
  if (api_err->StatusCode == 401) return "local_catalog_authentication_required";
  if (api_err->StatusCode == 403) return "local_catalog_access_denied";
  if (api_err->Code == "repository_projects_limit_exceeded") return "local_catalog_limit_exceeded";
  if (api_err->Code == "repository_provider_unavailable" ||
      api_err->Code == "repository_projects_provider_unavailable" || api_err->StatusCode >= 500)
    return "local_repository_provider_unavailable";
  return kLocalCatalogUnavailable;
}

bool catalogDescribesRepository(const api::RepositoryProjectCatalogResponse& catalog,
                                std::string_view owner, std::string_view repository) {
  return catalog.repository.provider == "github" &&
         base::text::EqualFold(catalog.repository.namespace_, owner) &&
         base::text::EqualFold(catalog.repository.repository_name, repository);
}

std::vector<const api::RepositoryProjectCatalogItem*> exactCatalogMatches(
    const api::RepositoryProjectCatalogResponse& catalog, const std::string& project_root) {
  // The root "." is special because plain joining would give "./.tamso/config.yaml", which is a
  // different text from ".tamso/config.yaml".
  const std::string config_path = project_root == "." ? std::string(".tamso/config.yaml")
                                                      : project_root + "/.tamso/config.yaml";
  std::vector<const api::RepositoryProjectCatalogItem*> exact;
  for (const auto& project : catalog.projects) {
    if (project.repository_relative_project_root == project_root &&
        project.repository_relative_config_path == config_path)
      exact.push_back(&project);
  }
  return exact;
}

base::Result<std::string> explicitCatalogIdentity(
    const api::RepositoryProjectCatalogResponse& catalog,
    const std::vector<const api::RepositoryProjectCatalogItem*>& exact,
    const std::string& explicit_id) {
  const api::RepositoryProjectCatalogItem* found = nullptr;
  for (const auto& project : catalog.projects) {
    if (project.project_id.String() == explicit_id) {
      found = &project;
      break;
    }
  }
  // Compares addresses, so `exact` must come from this same catalogue object, not a copy. A null
  // `found` is never among them.
  const bool among_exact = std::find(exact.begin(), exact.end(), found) != exact.end();
  // With no exact match, an ID registered under another root is accepted. With two exact matches,
  // naming either one settles the choice; any other ID fails below.
  if (found != nullptr && (exact.empty() || among_exact)) return std::string(kRemoteExplicit);
  if (found == nullptr && exact.empty()) return std::string(kLocalExplicit);
  return base::Error(
      "--project does not match the Tamso project registered for this config path; omit "
      "--project to use the registered project");
}

std::vector<const api::RepositoryProjectCatalogItem*> sortedCatalogProjects(
    const api::RepositoryProjectCatalogResponse& catalog) {
  std::vector<const api::RepositoryProjectCatalogItem*> sorted;
  for (const auto& project : catalog.projects)
    sorted.push_back(&project);
  // Only the pointers move, so the catalogue keeps its own order. Equal roots fall back to the
  // ID's text, which makes the listing repeatable.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    if (a->repository_relative_project_root != b->repository_relative_project_root)
      return a->repository_relative_project_root < b->repository_relative_project_root;
    return a->project_id.String() < b->project_id.String();
  });
  return sorted;
}

}  // namespace tamso::configmigration
