// The version string and the metadata record for real Git states: a branch,
// a detached HEAD, a linked worktree whose .git is a file, no repository,
// and a remote address that carries credentials.
#include "build/metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "agentinfo/ci_context.h"
#include "base/build_target.h"
#include "base/clock.h"
#include "platform/scoped_env.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::build {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using tamso::testing::ScopedEnvVars;
using ::testing::MatchesRegex;

// 2024-03-05T14:07:09.750Z
const base::Time kBuildTime = base::Time::FromUnix(1709647629, 750000000);

std::map<std::string, std::optional<std::string>> WithoutCI(
    std::map<std::string, std::optional<std::string>> vars = {}) {
  for (const char* name :
       {"GITHUB_ACTIONS", "GITHUB_EVENT_PATH", "GITHUB_REPOSITORY", "GITHUB_SERVER_URL",
        "GITHUB_RUN_ID", "GITHUB_ACTOR", "GITHUB_SHA", "GITHUB_REF_NAME", "TAMSO_PR_HEAD_SHA",
        "BUILDKITE", "BUILDKITE_REPO", "BUILDKITE_PULL_REQUEST", "BUILDKITE_COMMIT",
        "BUILDKITE_BRANCH", "BUILDKITE_PULL_REQUEST_HEAD_COMMIT", "BUILDKITE_BUILD_ID",
        "BUILDKITE_BUILD_URL", "BUILDKITE_BUILD_CREATOR"}) {
    vars.emplace(name, std::nullopt);
  }
  return vars;
}

// The local time zone for the test's lifetime.
class ScopedZone {
 public:
  explicit ScopedZone(const std::string& tz) : env_({{"TZ", tz}}) { ::tzset(); }
  ~ScopedZone() { ::tzset(); }

 private:
  ScopedEnvVars env_;
};

std::string GitOut(const harness::TempWorktree& repo, const std::vector<std::string>& args) {
  harness::RunResult r = repo.Git(args);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

TEST(BranchSlugTest, Rules) {
  struct Case {
    std::string branch, slug;
  };
  const Case cases[] = {
      {"feature/ABC_123", "feature-abc-123"},
      {"  main\n", "main"},
      {"HEAD", ""},
      {"head", ""},
      {"", ""},
      {" \t", ""},
      {"--weird--name--", "weird-name"},
      {"release/1.2.x", "release-1-2-x"},
      {"fïx/Ünicode", "f-x-nicode"},
      {"///", ""},
      {std::string(47, 'a') + "/bcdefghijklm", std::string(47, 'a')},
      {std::string(60, 'b'), std::string(48, 'b')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sanitizeBranchForVersion(c.branch), c.slug) << c.branch;
}

TEST(RemoteURLTest, CredentialsQueryAndFragmentAreRemoved) {
  struct Case {
    std::string remote, recorded;
  };
  const Case cases[] = {
      {"https://user:ghp_tok3n@github.com/acme/app.git", "https://github.com/acme/app.git"},
      {"http://x-access-token:abc@git.example.com:8080/app.git",
       "http://git.example.com:8080/app.git"},
      {"https://ghp_tok3n@github.com/acme/app.git", "https://github.com/acme/app.git"},
      {"ssh://git:s3cret@git.example.com:2222/acme/app.git",
       "ssh://git.example.com:2222/acme/app.git"},
      {"git+ssh://deploy:key@host/app", "git+ssh://host/app"},
      {"https://user:p@ss@host/app.git", "https://host/app.git"},
      {"https://host/app.git?private_token=abc123", "https://host/app.git"},
      {"https://host/app.git#token=abc", "https://host/app.git"},
      {"https://oauth2:tok@host?access_token=x@y", "https://host"},
      // An "@" after the host is no user-info.
      {"https://github.com/acme/app@v2.git", "https://github.com/acme/app@v2.git"},
      {"https://host/path/@token", "https://host/path/@token"},
      {"git@github.com:acme/app.git", "git@github.com:acme/app.git"},
      {"/srv/git/app.git", "/srv/git/app.git"},
      {"file:///srv/git/app.git", "file:///srv/git/app.git"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sanitizeRemoteURL(c.remote), c.recorded) << c.remote;
}

TEST(VersionStringTest, TimestampInLocalTime) {
  base::FakeClock clock(kBuildTime);
  {
    ScopedZone utc("UTC");
    EXPECT_EQ(GenerateVersionString(clock), "20240305-140709");
  }
  {
    ScopedZone east("XYZ-9");
    EXPECT_EQ(GenerateVersionString(clock), "20240305-230709");
  }
}

TEST(VersionStringTest, BranchOfTheWorkDirectory) {
  ScopedZone utc("UTC");
  base::FakeClock clock(kBuildTime);
  const std::string stamp = "20240305-140709";

  harness::TempWorktree repo;
  EXPECT_EQ(GenerateVersionStringForWorkDir(base::Background(), repo.root(), clock),
            "main-" + stamp);
  GitOut(repo, {"checkout", "-q", "-b", "feature/ABC_123"});
  EXPECT_EQ(GenerateVersionStringForWorkDir(base::Background(), repo.root(), clock),
            "feature-abc-123-" + stamp);
  repo.Write("sub/dir/file.txt", "x");
  EXPECT_EQ(GenerateVersionStringForWorkDir(base::Background(), repo.Path("sub/dir"), clock),
            "feature-abc-123-" + stamp);
  GitOut(repo, {"checkout", "-q", "-b", "_/__"});
  EXPECT_EQ(GenerateVersionStringForWorkDir(base::Background(), repo.root(), clock), stamp);

  // A linked worktree: its .git is a file.
  harness::TempDir parent;
  std::string linked = parent.Path("linked");
  GitOut(repo, {"worktree", "add", "-q", "-b", "wt/Linked.Tree", linked});
  ASSERT_TRUE(std::filesystem::is_regular_file(linked + "/.git"));
  EXPECT_EQ(GenerateVersionStringForWorkDir(base::Background(), linked, clock),
            "wt-linked-tree-" + stamp);

  GitOut(repo, {"checkout", "-q", "--detach"});
  EXPECT_EQ(GenerateVersionStringForWorkDir(base::Background(), repo.root(), clock), stamp);

  harness::TempDir outside;
  EXPECT_EQ(GenerateVersionStringForWorkDir(base::Background(), outside.path(), clock), stamp);
  EXPECT_EQ(GenerateVersionStringForWorkDir(base::Background(), outside.Path("missing"), clock),
            stamp);
}

class MetadataTest : public ::testing::Test {
 protected:
  MetadataTest() : env_(WithoutCI({{"USER", "alice"}, {"USERNAME", "bob"}})) {}

  base::json::Object Collect(const std::string& dir, base::Duration duration = 0s,
                             std::string_view platform = "",
                             const base::Context& ctx = base::Background()) {
    return CollectMetadataWithContext(ctx, dir, "npx expo run:ios", platform, duration, clock_);
  }

  ScopedEnvVars env_;
  base::FakeClock clock_{kBuildTime};
};

TEST_F(MetadataTest, GitFactsOfAWorktree) {
  harness::TempWorktree repo;
  GitOut(repo, {"-c", "user.name=Ada Lovelace", "commit", "-q", "--allow-empty", "-m",
                "Add login screen"});
  GitOut(repo,
         {"remote", "add", "origin", "https://ci-bot:ghp_s3cr3t@github.com/acme/app.git?ref=1#x"});
  std::string commit = GitOut(repo, {"rev-parse", "HEAD"});

  base::json::Object md = Collect(repo.root());
  const Value& git = md.at("git");
  EXPECT_EQ(git.size(), 8u) << git.dump();
  EXPECT_EQ(git.value("commit", ""), commit);
  EXPECT_TRUE(commit.starts_with(git.value("commit_short", "-")));
  EXPECT_GE(git.value("commit_short", "").size(), 7u);
  EXPECT_EQ(git.value("branch", ""), "main");
  EXPECT_EQ(git.value("message", ""), "Add login screen");
  EXPECT_EQ(git.value("author", ""), "Ada Lovelace");
  EXPECT_THAT(git.value("timestamp", ""),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}"));
  EXPECT_EQ(git.value("dirty", true), false);
  EXPECT_EQ(git.value("remote", ""), "https://github.com/acme/app.git");
  EXPECT_EQ(git.dump().find("s3cr3t"), std::string::npos);

  repo.Write("untracked.txt", "x");
  EXPECT_EQ(Collect(repo.root()).at("git").value("dirty", false), true);

  GitOut(repo, {"checkout", "-q", "--detach"});
  EXPECT_EQ(Collect(repo.root()).at("git").value("branch", ""), "HEAD");
}

// The git questions are asked at once; the answers are the same however the
// children finish, and when several collections run at the same time.
TEST_F(MetadataTest, GitFactsAreTheSameWhenCollectedAtOnce) {
  harness::TempWorktree repo;
  GitOut(repo, {"-c", "user.name=Ada Lovelace", "commit", "-q", "--allow-empty", "-m", "One"});
  GitOut(repo, {"remote", "add", "origin", "https://u:tok@example.com/acme/app.git"});
  repo.Write("untracked.txt", "x");
  const Value first = Collect(repo.root()).at("git");
  EXPECT_EQ(first.size(), 8u) << first.dump();
  EXPECT_EQ(first.value("message", ""), "One");
  EXPECT_EQ(first.value("dirty", false), true);
  EXPECT_EQ(first.value("remote", ""), "https://example.com/acme/app.git");
  std::vector<Value> seen(4);
  {
    std::vector<std::thread> collectors;
    for (size_t i = 0; i < seen.size(); ++i)
      collectors.emplace_back([&, i] { seen[i] = Collect(repo.root()).at("git"); });
    for (auto& t : collectors)
      t.join();
  }
  for (const Value& v : seen)
    EXPECT_EQ(v, first);
}

TEST_F(MetadataTest, OutsideAWorktreeOnlyDirty) {
  harness::TempDir outside;
  EXPECT_EQ(Collect(outside.path()).at("git"), Value({{"dirty", false}}));
}

TEST_F(MetadataTest, EndedContextStopsGit) {
  harness::TempWorktree repo;
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  EXPECT_EQ(Collect(repo.root(), 0s, "", ctx).at("git"), Value({{"dirty", false}}));
}

TEST_F(MetadataTest, BuildAndMachineFields) {
  harness::TempDir outside;
  base::json::Object md = Collect(outside.path(), 1900ms, "iOS");
  EXPECT_EQ(md.at("build_command"), "npx expo run:ios");
  EXPECT_EQ(md.at("platform"), "iOS");
  EXPECT_EQ(md.at("build_duration_seconds"), 1);
  EXPECT_EQ(md.at("built_at"), "2024-03-05T14:07:09Z");
  char host[HOST_NAME_MAX + 1] = {};
  ::gethostname(host, sizeof host - 1);
  Value machine = {{"os", "linux"},
                   {"arch", std::string(base::BuildArch())},
                   {"hostname", host},
                   {"user", "alice"}};
  EXPECT_EQ(md.at("machine"), machine);
#if defined(__x86_64__)
  EXPECT_EQ(md.at("machine").value("arch", ""), "amd64");
#endif

  base::json::Object bare =
      CollectMetadataWithContext(base::Background(), outside.path(), "", "", 0s, clock_);
  EXPECT_EQ(bare.at("build_command"), "");
  EXPECT_EQ(bare.count("platform"), 0u);
  EXPECT_EQ(bare.count("build_duration_seconds"), 0u);
  EXPECT_EQ(bare.count("ci_system"), 0u);
  EXPECT_EQ(Collect(outside.path(), -5s).count("build_duration_seconds"), 0u);
}

TEST_F(MetadataTest, UserFallsBackToUSERNAMEThenUnknown) {
  harness::TempDir outside;
  {
    ScopedEnvVars no_user({{"USER", std::string()}});
    EXPECT_EQ(Collect(outside.path()).at("machine").value("user", ""), "bob");
  }
  ScopedEnvVars none(std::map<std::string, std::optional<std::string>>{{"USER", std::nullopt},
                                                                       {"USERNAME", std::nullopt}});
  EXPECT_EQ(Collect(outside.path()).at("machine").value("user", ""), "unknown");
}

TEST_F(MetadataTest, ExplicitReviewFlagsWithoutCI) {
  harness::TempDir outside;
  const std::string sha(40, 'a');
  auto ctx = agentinfo::WithUploadSCMContext(base::Background(), "acme/app", sha, 42);
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  base::json::Object md = Collect(outside.path(), 0s, " iOS ", *ctx);
  EXPECT_EQ(md.at("ci_system"), "external");
  EXPECT_EQ(md.at("scm_provider"), "github");
  EXPECT_EQ(md.at("scm_namespace"), "acme");
  EXPECT_EQ(md.at("scm_project"), "app");
  EXPECT_EQ(md.at("github_repository"), "acme/app");
  EXPECT_EQ(md.at("scm_repo"), "acme/app");
  EXPECT_EQ(md.at("scm_head_sha"), sha);
  EXPECT_EQ(md.at("scm_review_number"), 42);
  EXPECT_EQ(md.at("pr_number"), 42);
  EXPECT_EQ(md.at("scm_platform"), "ios");
  for (const char* absent : {"ci_run_id", "ci_run_url", "ci_actor", "scm_base_sha"})
    EXPECT_EQ(md.count(absent), 0u) << absent;

  auto no_pr = agentinfo::WithUploadSCMContext(base::Background(), "acme/app", sha, 0);
  base::json::Object md2 = Collect(outside.path(), 0s, "", *no_pr);
  EXPECT_EQ(md2.count("scm_review_number"), 0u);
  EXPECT_EQ(md2.count("pr_number"), 0u);
  EXPECT_EQ(md2.count("scm_platform"), 0u);
}

TEST_F(MetadataTest, CIRunKeys) {
  ScopedEnvVars ci({{"GITHUB_ACTIONS", "true"},
                    {"GITHUB_REPOSITORY", "acme/app"},
                    {"GITHUB_SERVER_URL", "https://github.com"},
                    {"GITHUB_RUN_ID", "991"},
                    {"GITHUB_ACTOR", "octo"},
                    {"GITHUB_SHA", "abc123"},
                    {"GITHUB_REF_NAME", "main"}});
  harness::TempDir outside;
  base::json::Object md = Collect(outside.path());
  EXPECT_EQ(md.at("ci_system"), "github-actions");
  EXPECT_EQ(md.at("ci_run_id"), "991");
  EXPECT_EQ(md.at("ci_run_url"), "https://github.com/acme/app/actions/runs/991");
  EXPECT_EQ(md.at("ci_actor"), "octo");
  EXPECT_EQ(md.count("branch"), 0u);
}

}  // namespace
}  // namespace tamso::build
