#include "gitremote/gitremote.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::gitremote {
namespace {

using harness::TempWorktree;

// A worktree whose origin is `url` (none when empty); no user or system git
// configuration takes part.
class Worktree {
 public:
  explicit Worktree(const std::string& url) {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    if (!url.empty()) {
      auto r = tree_.Git({"remote", "add", "origin", url});
      if (r.exit_code != 0) ADD_FAILURE() << r.Describe();
    }
  }
  const std::string& root() const { return tree_.root(); }

 private:
  TempWorktree tree_;
};

struct RemoteCase {
  std::string url;
  bool found;
  std::string owner;
  std::string repo;
};

TEST(ParseGithubRemote, RemoteForms) {
  const std::vector<RemoteCase> cases = {
      {"git@github.com:acme/shop.git", true, "acme", "shop"},
      {"https://github.com/acme/shop", true, "acme", "shop"},
      {"ssh://git@github.com/acme/shop.git", true, "acme", "shop"},
      {"  https://github.com/acme/shop.git \n", true, "acme", "shop"},
      {"https://github.com/acme/shop/tree/main", true, "acme", "shop"},
      {"https://github.com/Acme/Shop", true, "Acme", "Shop"},
      {"https://github.com/acme/shop.git.git", true, "acme", "shop.git"},
      {"https://github.com/acme/", false, "", ""},
      {"https://github.com/acme", false, "", ""},
      {"https://github.com//shop", false, "", ""},
      {"https://gitlab.com/acme/shop.git", false, "", ""},
      {"https://GitHub.com/acme/shop.git", false, "", ""},
      {"git@GITHUB.COM:acme/shop.git", false, "", ""},
      {"/srv/git/shop.git", false, "", ""},
      {"", false, "", ""},
      // Credentials before the host never become part of owner or name.
      {"https://user:ghp_secret@github.com/acme/shop.git", true, "acme", "shop"},
      {"https://x-access-token:tok@github.com/acme/shop", true, "acme", "shop"},
      {"https://u:github.com:tok@gitlab.com/acme/shop", false, "", ""},
      {"https://github.com@evil.example/acme/shop", false, "", ""},
      // Trailing slashes come off before the ".git".
      {"https://github.com/acme/shop.git/", true, "acme", "shop"},
      {"https://github.com/acme/shop//", true, "acme", "shop"},
      {"git@github.com:acme/shop.git/", true, "acme", "shop"},
      {"ssh://git@github.com/acme/shop.git///", true, "acme", "shop"},
      // Ports, user names and the scheme's variants.
      {"ssh://git@github.com:22/acme/shop.git", true, "acme", "shop"},
      {"https://github.com:443/acme/shop", true, "acme", "shop"},
      {"git+ssh://git@github.com/acme/shop.git", true, "acme", "shop"},
      {"http://github.com/acme/shop", true, "acme", "shop"},
      {"github.com:acme/shop.git", true, "acme", "shop"},
      {"git@github.com:/acme/shop.git", true, "acme", "shop"},
      {"https://github.com/acme/shop.git?ref=main", true, "acme", "shop"},
      {"https://github.com/acme/shop#readme", true, "acme", "shop"},
      {"ssh://git@github.com:port/acme/shop.git", false, "", ""},
      // The host is the remote's host, never the name somewhere in the text.
      {"https://evil.example/github.com/acme/shop", false, "", ""},
      {"https://evil.example/x/github.com:acme/shop", false, "", ""},
      {"git@evil.example:github.com/acme/shop.git", false, "", ""},
      {"https://github.com.evil.example/acme/shop", false, "", ""},
      {"https://evilgithub.com/acme/shop", false, "", ""},
      {"https://evil.example?github.com/acme/shop", false, "", ""},
      {"https://evil.example#github.com/acme/shop", false, "", ""},
      {"ssh://github.com:22@evil.example/acme/shop", false, "", ""},
      {"/srv/github.com/acme/shop.git", false, "", ""},
      {"file:///github.com/acme/shop", false, "", ""},
      {"https://github.com?/acme/shop", false, "", ""},
      // Path tricks do not make an owner or a name.
      {"https://github.com/../shop", false, "", ""},
      {"https://github.com/acme/..", false, "", ""},
      {"https://github.com/./shop", false, "", ""},
      {"https://github.com/acme/.git", false, "", ""},
  };
  for (const auto& c : cases) {
    ParsedRemote got = ParseGithubRemote(c.url);
    EXPECT_EQ(got.Found, c.found) << c.url;
    EXPECT_EQ(got.Slug.Owner, c.owner) << c.url;
    EXPECT_EQ(got.Slug.Repo, c.repo) << c.url;
  }
}

TEST(RedactRemote, RemovesUserInformationOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://user:token@gitlab.com/acme/shop.git", "https://gitlab.com/acme/shop.git"},
      {"https://token@host.example/a/b", "https://host.example/a/b"},
      {"https://a@b:c@host.example/a/b", "https://host.example/a/b"},
      {"ssh://git@github.com/acme/shop.git", "ssh://github.com/acme/shop.git"},
      {"https://host.example/a/b@c", "https://host.example/a/b@c"},
      {"deploy@host.example:acme/shop.git", "host.example:acme/shop.git"},
      {"/srv/git/a@b:c", "/srv/git/a@b:c"},
      {"https://gitlab.com/acme/shop", "https://gitlab.com/acme/shop"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(RedactRemote(in), want) << in;
}

TEST(ResolveSlug, FromTheOriginOfARealWorktree) {
  const std::vector<RemoteCase> cases = {
      {"git@github.com:acme/shop.git", true, "acme", "shop"},
      {"https://github.com/acme/shop", true, "acme", "shop"},
      {"ssh://git@github.com/acme/shop.git", true, "acme", "shop"},
      {"https://builder:ghp_0123456789abcdef@github.com/acme/shop.git", true, "acme", "shop"},
  };
  for (const auto& c : cases) {
    Worktree tree(c.url);
    auto got = ResolveSlug(tree.root(), "");
    ASSERT_TRUE(got.ok()) << c.url << ": " << got.error().text();
    EXPECT_EQ(got->Owner, c.owner) << c.url;
    EXPECT_EQ(got->Repo, c.repo) << c.url;
  }
}

TEST(ResolveSlug, OriginOnAnotherHostIsQuotedWithoutCredentials) {
  Worktree plain("https://gitlab.com/acme/shop.git");
  auto got = ResolveSlug(plain.root(), "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "could not parse a GitHub repo from remote \"https://gitlab.com/acme/shop.git\"; "
            "pass --repo owner/name");

  Worktree with_token("https://ci:glpat-SECRET123@gitlab.com/acme/shop.git");
  got = ResolveSlug(with_token.root(), "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "could not parse a GitHub repo from remote \"https://gitlab.com/acme/shop.git\"; "
            "pass --repo owner/name");
  EXPECT_EQ(got.error().text().find("SECRET123"), std::string::npos);

  Worktree wrong_case("https://GitHub.com/acme/shop.git");
  got = ResolveSlug(wrong_case.root(), "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "could not parse a GitHub repo from remote \"https://GitHub.com/acme/shop.git\"; "
            "pass --repo owner/name");
}

TEST(ResolveSlug, NoOriginOrNoWorktree) {
  Worktree tree("");
  auto got = ResolveSlug(tree.root(), "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "could not determine the GitHub repo; pass --repo owner/name");

  harness::TempDir not_a_repo;
  got = ResolveSlug(not_a_repo.path(), "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "could not determine the GitHub repo; pass --repo owner/name");

  EXPECT_FALSE(OriginURL(tree.root()).ok());
}

TEST(OriginURL, TrimsGitsOutput) {
  Worktree tree("https://github.com/acme/shop.git");
  auto url = OriginURL(tree.root());
  ASSERT_TRUE(url.ok()) << url.error().text();
  EXPECT_EQ(*url, "https://github.com/acme/shop.git");
}

TEST(ResolveSlug, OverrideWinsWithoutRunningGit) {
  harness::TempDir not_a_repo;
  struct OverrideCase {
    std::string slug;
    bool ok;
    std::string owner_or_error;
    std::string repo;
  };
  const std::vector<OverrideCase> cases = {
      {"  acme/shop.git  ", true, "acme", "shop"},
      {"acme/shop.git.git", true, "acme", "shop.git"},
      {"Acme/Shop", true, "Acme", "Shop"},
      {"acme/shop/extra", false, "invalid --repo \"acme/shop/extra\" (expected owner/name)", ""},
      {"acme/", false, "invalid --repo \"acme/\" (expected owner/name)", ""},
      {"acme", false, "invalid --repo \"acme\" (expected owner/name)", ""},
      {" acme ", false, "invalid --repo \" acme \" (expected owner/name)", ""},
      {"/shop", false, "invalid --repo \"/shop\" (expected owner/name)", ""},
  };
  for (const auto& c : cases) {
    auto got = ResolveSlug(not_a_repo.path(), c.slug);
    ASSERT_EQ(got.ok(), c.ok) << c.slug;
    if (c.ok) {
      EXPECT_EQ(got->Owner, c.owner_or_error) << c.slug;
      EXPECT_EQ(got->Repo, c.repo) << c.slug;
    } else {
      EXPECT_EQ(got.error().text(), c.owner_or_error) << c.slug;
    }
  }
}

}  // namespace
}  // namespace tamso::gitremote
