/*
 * Checks two rules for linking a repository: which project root paths are accepted, and whether a
 * repository is in the list returned for the account.
 */
#include "cmd/repository_rules/repository_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/integrations.h"

namespace tamso::cmd {
namespace {

TEST(ValidRepositoryProjectRoot, Roots) {
  // A single dot is accepted by itself but not as a part of a longer path. The length limit is
  // 1024 bytes. The row with a NUL passes its length of 11, since a string built from the bare
  // literal would end at the NUL and become the valid root apps.
  const std::vector<std::pair<std::string, bool>> cases = {
      {".", true},
      {"apps/mobile", true},
      {"a/b/c", true},
      {std::string(1024, 'a'), true},
      {"", false},
      {"/apps", false},
      {"apps/", false},
      {"apps//mobile", false},
      {"apps/./mobile", false},
      {"./apps", false},
      {"../apps", false},
      {"apps/..", false},
      {"..", false},
      {"apps\\mobile", false},
      {std::string("apps\0mobile", 11), false},
      {std::string(1025, 'a'), false},
  };
  for (const auto& [root, want] : cases)
    EXPECT_EQ(validRepositoryProjectRoot(root), want) << "root " << root.size() << " " << root;
}

TEST(GithubRepositoryAvailable, MatchesOwnerAndNameIgnoringCase) {
  // A null answer and an empty list both mean not available.
  api::GithubRepositoriesResponse answer;
  EXPECT_FALSE(githubRepositoryAvailable(nullptr, "acme", "shop"));
  EXPECT_FALSE(githubRepositoryAvailable(&answer, "acme", "shop"));

  // The match is the second entry, so the search must not stop at the first shop. Names are
  // compared whole: acm and shops differ by one letter and fail.
  answer.repositories = {{"other", "shop", 1}, {"acme", "shop", 2}};
  EXPECT_TRUE(githubRepositoryAvailable(&answer, "Acme", "Shop"));
  EXPECT_TRUE(githubRepositoryAvailable(&answer, "acme", "shop"));
  EXPECT_FALSE(githubRepositoryAvailable(&answer, "acme", "shops"));
  EXPECT_FALSE(githubRepositoryAvailable(&answer, "acm", "shop"));
  EXPECT_FALSE(githubRepositoryAvailable(&answer, "other", "web"));
}

}  // namespace
}  // namespace tamso::cmd
