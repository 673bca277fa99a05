/*
 * Checks how a config migration settles on a project ID: from an ID the user gives, from a hash of
 * repository and root, or from the repository's project catalogue. The hash depends on the exact
 * spelling of its input, so repository names and roots are normalised before they reach it.
 * Catalogue responses are built in memory, and the entries that match a root are passed on,
 * together with the same catalogue, to the check of an explicit ID. A failed catalogue request is
 * reduced to a fixed source name.
 */
#include "configmigration/identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/errors.h"
#include "api/projects.h"
#include "base/uuid.h"

namespace tamso::configmigration {
namespace {

TEST(NormalizeProjectIDTest, AcceptedFormsAndFailures) {
  // An empty err means success even when want is empty too: a blank ID is accepted and gives an
  // empty string, while "abc" must fail. The message quotes the input as given, with its
  // surrounding spaces.
  struct Case {
    std::string in;
    std::string want;  // "" with err set: failure
    std::string err;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {" 7D2A9E41-5B3C-4F6D-8E1A-2C4B6D8F0A13 ", "7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", ""},
      {"{7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13}", "7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", ""},
      {"urn:uuid:7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", "7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", ""},
      {"7d2a9e415b3c4f6d8e1a2c4b6d8f0a13", "7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", ""},
      {"abc", "", "invalid --project \"abc\": expected a UUID"},
      {" abc ", "", "invalid --project \" abc \": expected a UUID"},
  };
  for (const Case& c : cases) {
    auto got = normalizeConfigMigrationProjectID(c.in);
    if (!c.err.empty()) {
      ASSERT_FALSE(got.ok()) << c.in;
      EXPECT_EQ(got.error().text(), c.err);
    } else {
      ASSERT_TRUE(got.ok()) << c.in;
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(ProjectRootTest, SeparatorsAndDotsAreCleaned) {
  // The root becomes part of the hashed project name, so spellings of one directory must end in
  // one form. The empty root and "a/.." both become ".", never an empty string.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"apps\\mobile", "apps/mobile"},
      {"apps//mobile/", "apps/mobile"},
      {"./apps/./mobile", "apps/mobile"},
      {"apps/x/../mobile", "apps/mobile"},
      {"a/..", "."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cleanConfigMigrationProjectRoot(c.in), c.want) << c.in;
}

TEST(ProjectIDForLocatorTest, IsTheVersion5IDOfTheNamespacedName) {
  const std::string id = configMigrationProjectIDForLocator("github:acme/shop", ".");
  // The hashed name is the prefix, the repository identity, a slash and the root, joined here by
  // hand so that a change in the composition shows up as a changed ID.
  auto expected = base::UUID::NewSHA1(base::UUID::NamespaceURL(),
                                      std::string(kProjectIDNamespaceURL) + "github:acme/shop/.");
  EXPECT_EQ(id, expected.String());
  // The version digit follows 8 digits, a dash, 4 digits and another dash: 8 + 1 + 4 + 1 = 14.
  EXPECT_EQ(id[14], '5');
  EXPECT_EQ(githubRepositoryIdentity("ACME", "Shop"), "github:acme/shop");
  EXPECT_EQ(configMigrationProjectIDForLocator(githubRepositoryIdentity("Acme", "SHOP"), "."), id);
  EXPECT_NE(configMigrationProjectIDForLocator("github:acme/shop", "apps/mobile"), id);
  EXPECT_EQ(configMigrationProjectIDForLocator("github:acme/shop",
                                               cleanConfigMigrationProjectRoot("apps\\mobile")),
            configMigrationProjectIDForLocator("github:acme/shop", "apps/mobile"));
  // Unlike GitHub names, a worktree path keeps its letter case.
  EXPECT_EQ(worktreeRepositoryIdentity("/home/Ada/Shop"), "worktree:/home/Ada/Shop");
}

base::Error catalogError(int status, std::string code) {
  return base::Error::Of(api::APIError{.StatusCode = status, .Code = std::move(code)});
}

TEST(CatalogErrorSourceTest, FirstMatchWins) {
  // Some rows fit two rules and so fix their order: status 401 wins over a limit code, while on a
  // 404 the inaccessible code wins over the general answer. With 409 the code alone decides. A
  // wrapped API error must still be recognised, and an error that is no API error counts as
  // unavailable.
  struct Case {
    base::Error err;
    std::string want;
  } cases[] = {
      {catalogError(404, "repository_projects_inaccessible"), "local_repository_inaccessible"},
      {catalogError(404, "not_found"), "local_catalog_unavailable"},
      {catalogError(401, "repository_projects_limit_exceeded"),
       "local_catalog_authentication_required"},
      {catalogError(403, ""), "local_catalog_access_denied"},
      {catalogError(409, "repository_projects_limit_exceeded"), "local_catalog_limit_exceeded"},
      {catalogError(409, "repository_provider_unavailable"),
       "local_repository_provider_unavailable"},
      {catalogError(409, "repository_projects_provider_unavailable"),
       "local_repository_provider_unavailable"},
      {catalogError(502, ""), "local_repository_provider_unavailable"},
      {base::Error::Wrap("list", catalogError(403, "")), "local_catalog_access_denied"},
      {base::Error("connection refused"), "local_catalog_unavailable"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(configMigrationCatalogErrorSource(c.err), c.want) << c.err.text();
}

// Without a path, the usual one is derived from the root: "apps/mobile" gives
// "apps/mobile/.tamso/config.yaml", and "." gives ".tamso/config.yaml" with no "./" in front. The
// id must be a valid UUID, as the parse result is dereferenced directly.
api::RepositoryProjectCatalogItem item(const char* id, std::string root, std::string path = "") {
  return {*base::UUID::Parse(id),
          path.empty() ? (root == "." ? ".tamso/config.yaml" : root + "/.tamso/config.yaml") : path,
          root};
}

constexpr char kA[] = "7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13";
constexpr char kB[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kC[] = "c3e1f5a7-9b2d-4c6e-8f0a-1b3d5f7a9c2e";

TEST(CatalogTest, RepositoryAndExactMatches) {
  api::RepositoryProjectCatalogResponse catalog;
  catalog.repository.provider = "github";
  catalog.repository.namespace_ = "ACME";
  catalog.repository.repository_name = "shop";
  EXPECT_TRUE(catalogDescribesRepository(catalog, "acme", "Shop"));
  EXPECT_FALSE(catalogDescribesRepository(catalog, "acme", "other"));
  catalog.repository.provider = "GitHub";
  EXPECT_FALSE(catalogDescribesRepository(catalog, "acme", "shop"));

  // kB and kC share the root ".", but kC has another config path and so is no exact match.
  catalog.projects = {item(kA, "apps/mobile"), item(kB, "."), item(kC, ".", "other/config.yaml")};
  auto root = exactCatalogMatches(catalog, ".");
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root.front()->project_id.String(), kB);
  EXPECT_EQ(exactCatalogMatches(catalog, "apps/mobile").size(), 1u);
  EXPECT_TRUE(exactCatalogMatches(catalog, "apps").empty());

  // The root orders first, "." before "apps/mobile"; by ID alone kA would come before kC. Between
  // kB and kC, which share a root, path and ID both put kB first.
  auto sorted = sortedCatalogProjects(catalog);
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0]->project_id.String(), kB);
  EXPECT_EQ(sorted[1]->project_id.String(), kC);
  EXPECT_EQ(sorted[2]->project_id.String(), kA);
}

TEST(CatalogTest, ExplicitIDAgainstTheCatalogue) {
  api::RepositoryProjectCatalogResponse catalog;
  catalog.projects = {item(kA, "apps/mobile"), item(kB, ".")};
  auto here = exactCatalogMatches(catalog, ".");
  // With an entry at this root, the explicit ID must be that entry's: kA, known at another root,
  // and kC, unknown, both fail. With no entry at the root, a catalogued ID is still
  // remote_explicit and an unknown one becomes local_explicit.
  EXPECT_EQ(*explicitCatalogIdentity(catalog, here, kB), "remote_explicit");
  auto mismatch = explicitCatalogIdentity(catalog, here, kA);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_THAT(mismatch.error().text(), ::testing::HasSubstr("--project does not match"));
  EXPECT_FALSE(explicitCatalogIdentity(catalog, here, kC).ok());
  auto nothing_here = exactCatalogMatches(catalog, "apps/other");
  EXPECT_EQ(*explicitCatalogIdentity(catalog, nothing_here, kA), "remote_explicit");
  EXPECT_EQ(*explicitCatalogIdentity(catalog, nothing_here, kC), "local_explicit");
}

}  // namespace
}  // namespace tamso::configmigration
