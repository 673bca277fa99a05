// The target selection of `config pull` over real directories, the removed
// project's successor and the Cursor proof authorisation sentences.
#include "cmd/config/config_pull.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/errors.h"
#include "api/projects.h"
#include "base/uuid.h"
#include "cmd/kit/cmd.h"
#include "config/project_context.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

// These must parse as UUIDs, since item() takes the parsed value without checking it.
constexpr char kIDA[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kIDB[] = "7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13";
constexpr char kIDC[] = "c3e1f5a7-9b2d-4c6e-8f0a-1b3d5f7a9c2e";

// Without a config path the matching one is derived: "." gives ".tamso/config.yaml" and "apps"
// gives "apps/.tamso/config.yaml". Tests pass their own path to build an entry whose path and root
// disagree. The root is moved from last, after the path has been derived from it.
api::RepositoryProjectCatalogItem item(std::string_view id, std::string root,
                                       std::string config_path = "") {
  api::RepositoryProjectCatalogItem p;
  p.project_id = *base::UUID::Parse(id);
  if (config_path.empty())
    config_path = root == "." ? ".tamso/config.yaml" : root + "/.tamso/config.yaml";
  p.repository_relative_config_path = config_path;
  p.repository_relative_project_root = std::move(root);
  return p;
}

// The names are capitalised here while select() passes "acme" and "shop", so the successful cases
// also show that the repository is matched without regard to case.
api::RepositoryProjectCatalogResponse catalog(
    std::vector<api::RepositoryProjectCatalogItem> items) {
  api::RepositoryProjectCatalogResponse c;
  c.projects = std::move(items);
  c.repository.namespace_ = "Acme";
  c.repository.provider = "github";
  c.repository.repository_name = "Shop";
  return c;
}

TEST(RepositoryProjectRootsTest, ContainmentAndNesting) {
  struct row {
    std::string root, dir;
    bool contains;
  };
  // Containment goes by whole path segments: "apps/mob" is a text prefix of "apps/mobile" but does
  // not contain it. A root contains itself, and "." contains the directories below it.
  for (const row& c : std::vector<row>{{".", ".", true},
                                       {".", "apps/mobile", true},
                                       {"apps", "apps", true},
                                       {"apps", "apps/mobile", true},
                                       {"apps/mob", "apps/mobile", false},
                                       {"apps/mobile", "apps", false},
                                       {"apps", ".", false}}) {
    EXPECT_EQ(repositoryProjectContainsDirectory(c.root, c.dir), c.contains)
        << c.root << " " << c.dir;
  }
  // Nesting is strict, unlike containment: "apps" is not nested within "apps", nor "." within ".".
  // The pair "apps2" and "apps" again rules out a plain prefix comparison.
  EXPECT_TRUE(repositoryProjectRootIsNestedWithin("apps", "."));
  EXPECT_TRUE(repositoryProjectRootIsNestedWithin("apps/mobile", "apps"));
  EXPECT_FALSE(repositoryProjectRootIsNestedWithin("apps", "apps"));
  EXPECT_FALSE(repositoryProjectRootIsNestedWithin(".", "."));
  EXPECT_FALSE(repositoryProjectRootIsNestedWithin("apps2", "apps"));
  EXPECT_EQ(repositoryProjectConfigPath("."), ".tamso/config.yaml");
  EXPECT_EQ(repositoryProjectConfigPath("a/b"), "a/b/.tamso/config.yaml");
}

// Uses real directories because the selection works on paths that exist. apps/mobile2 is there as
// a neighbour whose name begins like apps/mobile.
class SelectConfigPullTargetTest : public ::testing::Test {
 protected:
  SelectConfigPullTargetTest() {
    for (const char* d : {"apps/mobile/src", "apps/mobile2", "apps/web", "x"})
      dir_.Mkdir(d);
  }
  // cwd is relative to the temporary directory, which plays the worktree root, so ".." stands for
  // a place outside it.
  base::Result<configPullBootstrapTarget> select(const api::RepositoryProjectCatalogResponse& c,
                                                 std::string_view cwd,
                                                 std::string_view requested = "") {
    return selectConfigPullBootstrapTarget(&c, "acme", "shop", dir_.Path(cwd), dir_.path(),
                                           requested);
  }
  harness::TempDir dir_;
};

TEST_F(SelectConfigPullTargetTest, TheDeepestContainingRootWins) {
  // From apps/mobile/src all three roots contain the directory and the longest, apps/mobile, is
  // chosen. From apps/mobile2 that one no longer fits, so apps wins, and from x only "." is left.
  auto c = catalog({item(kIDA, "."), item(kIDB, "apps"), item(kIDC, "apps/mobile")});
  struct row {
    std::string cwd;
    std::string id;
    std::string root;
  };
  for (const row& r : std::vector<row>{{"apps/mobile/src", kIDC, "apps/mobile"},
                                       {"apps/mobile2", kIDB, "apps"},
                                       {"x", kIDA, "."}}) {
    auto target = select(c, r.cwd);
    ASSERT_TRUE(target.ok()) << r.cwd << ": " << target.error().text();
    EXPECT_EQ(target->projectID, r.id) << r.cwd;
    EXPECT_EQ(target->locator.repository_relative_project_root, r.root);
    EXPECT_EQ(target->locator.namespace_, "acme");  // as the origin spells it
    EXPECT_EQ(target->locator.repository_name, "shop");
    EXPECT_EQ(target->locator.provider, "github");
    EXPECT_EQ(target->configPath, r.root == "." ? dir_.Path(".tamso/config.yaml")
                                                : dir_.Path(r.root + "/.tamso/config.yaml"));
  }
  // A requested id beats depth: kIDB at apps is returned although kIDC at apps/mobile is closer to
  // the directory.
  auto requested = select(c, "apps/mobile/src", std::string(kIDB));
  ASSERT_TRUE(requested.ok());
  EXPECT_EQ(requested->projectID, kIDB);
}

TEST_F(SelectConfigPullTargetTest, RefusedCataloguesAndMisses) {
  struct row {
    std::string name;
    api::RepositoryProjectCatalogResponse c;
    std::string cwd;
    std::string requested;
    std::string text;
  };
  auto other_repo = catalog({item(kIDA, ".")});
  other_repo.repository.repository_name = "other";
  auto gitlab = catalog({item(kIDA, ".")});
  gitlab.repository.provider = "gitlab";
  // A wrong repository or provider is refused even though the project at "." would fit. Two
  // projects at the same root are refused rather than picked by order. A requested project must
  // also contain the directory, so kIDB at apps/web fails from x. A root that does not exist on
  // disk counts as not containing it.
  std::vector<row> rows = {
      {"another repository", other_repo, "x", "",
       "Tamso returned invalid repository project identity"},
      {"another provider", gitlab, "x", "", "Tamso returned invalid repository project identity"},
      {"same root twice", catalog({item(kIDA, "apps"), item(kIDB, "apps")}), "apps/web", "",
       "Tamso returned multiple configured projects for the current directory"},
      {"nothing contains", catalog({item(kIDA, "apps/mobile")}), "x", "",
       "no configured project contains the current directory"},
      {"requested elsewhere", catalog({item(kIDA, "."), item(kIDB, "apps/web")}), "x", kIDB,
       "--project does not match a configured project containing the current directory"},
      {"outside", catalog({item(kIDA, ".")}), "..", "",
       "current directory is outside the active Git worktree"},
      {"root missing", catalog({item(kIDA, "apps/gone/deeper")}), "apps/mobile", "",
       "no configured project contains the current directory"},
  };
  // The config path is built from the same bad root, so the two agree and the form of the root is
  // what gets refused. The valid project at "." would match x, yet one malformed entry fails the
  // whole catalogue.
  for (const char* bad : {"apps/../x", "/abs", "a\\b", "a//b", "./a", "apps/"}) {
    rows.push_back(
        {std::string("invalid root ") + bad,
         catalog({item(kIDA, "."), item(kIDB, bad, std::string(bad) + "/.tamso/config.yaml")}), "x",
         "", "Tamso returned an invalid repository project path"});
  }
  // Here the root is well formed, but the config path lacks the .tamso directory that the root
  // calls for.
  rows.push_back({"config path elsewhere",
                  catalog({item(kIDA, "."), item(kIDB, "apps/web", "apps/web/config.yaml")}), "x",
                  "", "Tamso returned an invalid repository project path"});
  // One byte over the limit; the 1024-byte root at the end of this test is still accepted.
  rows.push_back({"1025-byte root", catalog({item(kIDA, "."), item(kIDB, std::string(1025, 'a'))}),
                  "x", "", "Tamso returned an invalid repository project path"});
  for (const row& r : rows) {
    auto target = select(r.c, r.cwd, r.requested);
    ASSERT_FALSE(target.ok()) << r.name;
    EXPECT_EQ(target.error().text(), r.text) << r.name;
  }
  // The text is covered by the rows above; this checks the error's identity, which callers can
  // test without comparing words.
  auto none = select(catalog({item(kIDA, "apps/mobile")}), "x");
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(base::Is(none.error(), errNoConfigPullBootstrapTarget()));
  // The project that is listed does contain the directory, but another id was requested, so the
  // error is the one for a missing requested project and not the one for no project at all.
  auto missing = select(catalog({item(kIDA, "apps/mobile")}), "apps/mobile/src", kIDB);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(base::Is(missing.error(), errRequestedConfigPullProjectNotFound()));
  // A null catalogue gives an error.
  EXPECT_FALSE(
      selectConfigPullBootstrapTarget(nullptr, "acme", "shop", dir_.Path("x"), dir_.path(), "")
          .ok());
  // A 1024-byte root is valid (and contains nothing here).
  auto long_root = select(catalog({item(kIDA, "."), item(kIDB, std::string(1024, 'a'))}), "x");
  ASSERT_TRUE(long_root.ok()) << long_root.error().text();
  // The long root is skipped as not containing x, and the project at "." is still found.
  EXPECT_EQ(long_root->projectID, kIDA);
}

// Links are resolved before directories are compared, so where a path really leads decides, not
// how it is spelled.
TEST_F(SelectConfigPullTargetTest, SymbolicLinks) {
  harness::TempDir elsewhere;
  elsewhere.Mkdir("mobile");
  std::filesystem::create_directory_symlink(elsewhere.Path("mobile"), dir_.Path("linked"));
  // By its text "linked" would match the root of kIDB, but the link leads to another temporary
  // directory, so the selection refuses it as outside the worktree.
  auto escaped = select(catalog({item(kIDA, "."), item(kIDB, "linked")}), "linked");
  ASSERT_FALSE(escaped.ok());
  EXPECT_EQ(escaped.error().text(), "current directory is outside the active Git worktree");

  // The working directory reached through a link inside the worktree.
  std::filesystem::create_directory_symlink(dir_.Path("apps/mobile"), dir_.Path("shortcut"));
  // shortcut/src resolves to apps/mobile/src, so the deeper project is chosen; by its spelling the
  // path would fall under "." and give kIDA.
  auto through = select(catalog({item(kIDA, "."), item(kIDB, "apps/mobile")}), "shortcut/src");
  ASSERT_TRUE(through.ok()) << through.error().text();
  EXPECT_EQ(through->projectID, kIDB);
}

// The local configuration carries kIDA, the project that is gone. A successor is a project with
// another id at exactly the same root.
TEST(SameRootReplacementTest, PicksTheOneSuccessorAtTheLocalRoot) {
  config::ProjectContext local;
  local.RepositoryRelativeProjectRoot = "apps/mobile";
  local.ConfigPath = "/w/apps/mobile/.tamso/config.yaml";
  local.Authored.Project.ID = kIDA;
  resolvedProjectConfiguration resolved;
  // Holds a copy, so the fields of local have to be set before this line to reach the function.
  resolved.local = std::make_shared<const config::ProjectContext>(local);
  resolved.locator = {"acme", "github", "shop", "apps/mobile"};
  RootFlags root;

  // The project at "." contains apps/mobile but is not at that root, so it is passed over in
  // favour of kIDB.
  auto listed = catalog({item(kIDC, "."), item(kIDB, "apps/mobile")});
  auto found = sameRootReplacementPullTarget(root, &listed, resolved);
  ASSERT_TRUE(found.ok()) << found.error().text();
  ASSERT_TRUE(found->found);
  EXPECT_EQ(found->target.projectID, kIDB);
  // The path is the one of the local configuration file, so a pull to this target lands in the
  // same place.
  EXPECT_EQ(found->target.configPath, local.ConfigPath);
  EXPECT_EQ(found->target.locator.namespace_, "Acme");  // as the catalogue spells it
  EXPECT_EQ(found->target.locator.repository_relative_project_root, "apps/mobile");

  // With no project at the same root the call succeeds with found unset; this is an ordinary
  // answer, not an error.
  auto elsewhere = catalog({item(kIDC, ".")});
  auto none = sameRootReplacementPullTarget(root, &elsewhere, resolved);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->found);

  const std::string inconsistent =
      "Tamso returned multiple or inconsistent active projects for repository root "
      "\"apps/mobile\"; run \"tamso doctor\", then contact Tamso support if it remains "
      "inconsistent";
  // Either two projects share the root, or the one listed there still has the id that was removed.
  // Neither gives a clear successor, so both are refused with the same sentence.
  for (auto c : {catalog({item(kIDB, "apps/mobile"), item(kIDC, "apps/mobile")}),
                 catalog({item(kIDA, "apps/mobile")})}) {
    auto refused = sameRootReplacementPullTarget(root, &c, resolved);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), inconsistent);
  }
  // The root matches, but the config path does not belong to it, so the entry is refused instead
  // of being used.
  auto bad = catalog({item(kIDB, "apps/mobile", "apps/mobile/config.yaml")});
  auto refused = sameRootReplacementPullTarget(root, &bad, resolved);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "Tamso returned an invalid repository project path; retry \"tamso config pull\", "
            "then run \"tamso doctor\" if it still fails");
  // The locator says "acme"; "Acme" in the catalogue is accepted above, but another name is an
  // identity error even though the root matches.
  auto other = catalog({item(kIDB, "apps/mobile")});
  other.repository.namespace_ = "someone";
  auto identity = sameRootReplacementPullTarget(root, &other, resolved);
  ASSERT_FALSE(identity.ok());
  EXPECT_EQ(identity.error().text(),
            "Tamso returned invalid repository project identity; retry \"tamso config pull\", "
            "then run \"tamso doctor\" if it still fails");
}

// Turns an answer of the service into a sentence with the next command to run. A known code
// decides first, and the status alone is used when the code is empty or unknown: 403 has one text
// with its code and another without, and 401 with "other_code" reads the same as 401 with none.
TEST(CursorProofAuthorizationErrorTest, OneSentencePerServiceAnswer) {
  config::ProjectContext local;
  local.RepositoryRelativeProjectRoot = "apps/mobile";
  RootFlags root;
  // With a directory set, the suggested commands carry "-C /w", so they can be run as printed from
  // anywhere.
  root.chdir = "/w";
  // The command to retry, quoted, as it appears in most of the sentences.
  const std::string A = "\"tamso -C /w config authorize-cursor-proof\"";
  struct row {
    int status;
    std::string code;
    std::string text;
  };
  const std::vector<row> rows = {
      {410, "project_removed",
       "the Tamso project for repository root \"apps/mobile\" was deleted; this local "
       "configuration still works for local-only commands, but it cannot synchronize or restore "
       "automation under its deleted identity; create a replacement project at the intended root "
       "in GitHub settings, then run \"tamso -C <replacement-root> config pull\""},
      {404, "project_not_found",
       "Tamso cannot find the configured project; run \"tamso -C /w github status\", then run "
       "\"tamso -C /w config pull\" to restore its project identity before retrying " +
           A},
      {409, "cursor_proof_not_configured",
       "project does not currently select enabled Cursor proof; update .tamso/config.yaml, run "
       "\"tamso -C /w config validate\", then run \"tamso -C /w config push\" or commit the "
       "Git-managed file before retrying " +
           A},
      {409, "cursor_proof_policy_changed",
       "project does not currently select enabled Cursor proof; update .tamso/config.yaml, run "
       "\"tamso -C /w config validate\", then run \"tamso -C /w config push\" or commit the "
       "Git-managed file before retrying " +
           A},
      {409, "cursor_connection_unavailable", "connect a usable Cursor API key, then retry " + A},
      {403, "cursor_repository_not_accessible",
       "the active Cursor connection cannot access this repository; update Cursor repository "
       "access, then retry " +
           A},
      {503, "cursor_repository_catalog_unavailable",
       "Cursor repository access could not be verified; retry " + A},
      {401, "",
       "Tamso authentication is no longer valid; run \"tamso -C /w auth login\", then "
       "retry " +
           A},
      {403, "",
       "the active Tamso account cannot authorize this project; run \"tamso -C /w auth "
       "status\", ask an organization admin for member access if needed, then retry " +
           A},
      {500, "",
       "Tamso could not authorize Cursor proof; retry " + A +
           ", then run \"tamso -C /w doctor\" if it still fails"},
      {401, "other_code",
       "Tamso authentication is no longer valid; run \"tamso -C /w auth "
       "login\", then retry " +
           A},
  };
  for (const row& r : rows) {
    api::APIError api_err;
    api_err.StatusCode = r.status;
    api_err.Code = r.code;
    // The API error is wrapped under another message, so the function has to search the chain of
    // causes and not just look at the outermost error.
    base::Error err = base::Error::Wrap("authorize", base::Error::Of(api_err));
    base::Error out = actionableCursorProofAuthorizationError(root, err, local);
    EXPECT_EQ(out.text(), r.text) << r.status << " " << r.code;
    // The new error no longer carries the API error, so code further up cannot find it and handle
    // the same answer a second time.
    EXPECT_EQ(base::As<api::APIError>(out), nullptr) << r.code;
  }
  // A key from TAMSO_API_KEY: the variable's value, not a sign-in.
  base::Error variable_key =
      base::Error::Of(api::parseAPIErrorBody(401, "{}", api::KeyOrigin::kEnvironment));
  EXPECT_EQ(actionableCursorProofAuthorizationError(root, variable_key, local).text(),
            "TAMSO_API_KEY holds a key the service rejects; set it to a valid API key, or unset "
            "it to use a stored sign-in, then retry " +
                A);
  // An error with no answer from the service is handed back as it is; SameAs checks for the same
  // error, not merely the same text.
  base::Error transport("connection refused");
  EXPECT_TRUE(actionableCursorProofAuthorizationError(root, transport, local).SameAs(transport));
}

}  // namespace
}  // namespace tamso::cmd
