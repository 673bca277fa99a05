/*
 * Checks how commit, repository, run and review details are derived from the variables of GitHub
 * Actions and Buildkite, and how an upload identity given by hand is checked and stored in a
 * context. The fixture clears the listed variables before and after each test. Within a test the
 * environment builds up: a variable given to Set stays in force until it is overwritten or unset,
 * so the order of the steps matters. DetectCIContext looks at the environment, while
 * CIContextFromContext prefers an identity stored in the context and otherwise detects one.
 */
#include "agentinfo/ci_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/temp_dirs.h"

namespace tamso::agentinfo {
namespace {

// The tests may themselves run in GitHub Actions or Buildkite, whose real variables would mix with
// the ones set here. A variable that a test sets but that is missing from this list would carry
// over into the next test.
const char* const kCIVars[] = {
    "GITHUB_ACTIONS",     "GITHUB_EVENT_PATH",   "GITHUB_REPOSITORY",
    "GITHUB_SERVER_URL",  "GITHUB_RUN_ID",       "GITHUB_ACTOR",
    "GITHUB_SHA",         "GITHUB_REF_NAME",     "TAMSO_PR_HEAD_SHA",
    "BUILDKITE",          "BUILDKITE_REPO",      "BUILDKITE_PULL_REQUEST",
    "BUILDKITE_COMMIT",   "BUILDKITE_BRANCH",    "BUILDKITE_PULL_REQUEST_HEAD_COMMIT",
    "BUILDKITE_BUILD_ID", "BUILDKITE_BUILD_URL", "BUILDKITE_BUILD_CREATOR",
};

class CIContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kCIVars)
      unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : kCIVars)
      unsetenv(name);
  }
  // Adds to the environment: variables of the same name are overwritten and others are left alone.
  // An empty value sets the variable to empty text and does not remove it.
  void Set(const std::map<std::string, std::string>& vars) {
    for (const auto& [k, v] : vars)
      setenv(k.c_str(), v.c_str(), 1);
  }
  std::string EventFile(const std::string& json) {
    std::string path = dir_ + "/event.json";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is handed out.
    std::ofstream(path) << json;
    return path;
  }
  // The blanks around the repository and the two slashes after the server address are there to be
  // trimmed: the tests expect "acme/app" and single slashes in the derived addresses. The commit
  // "merge000" differs from the head commits used elsewhere, so an assertion shows which source
  // won.
  void SetGitHubRun() {
    Set({{"GITHUB_ACTIONS", "true"},
         {"GITHUB_REPOSITORY", " acme/app "},
         {"GITHUB_SERVER_URL", "https://github.com//"},
         {"GITHUB_RUN_ID", "991"},
         {"GITHUB_ACTOR", "octo"},
         {"GITHUB_SHA", "merge000"},
         {"GITHUB_REF_NAME", "feature/x"}});
  }

  // Has to be declared before dir_, whose initializer reads its path; members are initialized in
  // the order of their declaration.
  harness::TempDir tmp_{"ci-context-test-"};
  std::string dir_ = tmp_.path();
};

TEST_F(CIContextTest, OutsideCINothingIsFound) {
  EXPECT_FALSE(DetectCIContext().has_value());
  EXPECT_FALSE(CIContextFromContext(base::Background()).has_value());
  // Only the exact text "true" counts for GITHUB_ACTIONS; other letter cases, a leading blank and
  // "1" do not.
  for (const char* not_true : {"TRUE", " true", "1", "yes"}) {
    Set({{"GITHUB_ACTIONS", not_true}});
    EXPECT_FALSE(DetectCIContext().has_value()) << not_true;
  }
  // A GITHUB_ACTIONS that does not count must not end the detection: Buildkite is still recognized
  // after it.
  Set({{"GITHUB_ACTIONS", "TRUE"}, {"BUILDKITE", "true"}});
  auto ci = DetectCIContext();
  ASSERT_TRUE(ci.has_value());
  EXPECT_EQ(ci->System, "buildkite");
}

TEST_F(CIContextTest, GitHubPullRequestRun) {
  SetGitHubRun();
  // The event's head commit "head111" wins over both TAMSO_PR_HEAD_SHA and GITHUB_SHA. The branch
  // comes from GITHUB_REF_NAME, "feature/x", and not from the event's ref "x", and the unknown
  // "extra" member does no harm.
  Set({{"GITHUB_EVENT_PATH", EventFile(R"({"action":"synchronize","pull_request":{
        "html_url":" https://github.com/acme/app/pull/7 ","number":7,
        "head":{"sha":"head111","ref":"x"},"base":{"sha":"base222"},"extra":[1,2]}})")},
       {"TAMSO_PR_HEAD_SHA", "ignored-when-the-event-has-one"}});
  auto ci = DetectCIContext();
  ASSERT_TRUE(ci.has_value());
  // The whole structure is compared at the end, so a field not set here is expected to keep its
  // default value.
  CIContext want;
  want.System = "github-actions";
  want.CommitSHA = "head111";
  want.Branch = "feature/x";
  want.RunID = "991";
  want.RunURL = "https://github.com/acme/app/actions/runs/991";
  want.Repository = "acme/app";
  want.Actor = "octo";
  want.ActorURL = "https://github.com/octo";
  want.SCMProvider = "github";
  want.SCMNamespace = "acme";
  want.SCMProject = "app";
  want.ReviewNumber = 7;
  want.ReviewURL = "https://github.com/acme/app/pull/7";
  want.BaseSHA = "base222";
  EXPECT_EQ(*ci, want);
}

TEST_F(CIContextTest, GitHubPushRunAndUnusableEventFiles) {
  SetGitHubRun();
  struct Case {
    std::string label;
    std::string event_path;  // "" leaves the variable unset
    std::string pr_head;
    std::string want_commit;
  };
  const std::vector<Case> cases = {
      {"push event", EventFile(R"({"ref":"refs/heads/main"})"), "", "merge000"},
      {"push with head override", EventFile(R"({"pull_request":null})"), " pr999 ", "pr999"},
      {"no event file", "", "", "merge000"},
      {"missing file", dir_ + "/absent.json", "", "merge000"},
      {"broken json", EventFile(R"({"pull_request":{"number":7,)"), "", "merge000"},
      {"number as text", EventFile(R"({"pull_request":{"number":"7","head":{"sha":"h"}}})"), "",
       "merge000"},
  };
  for (const Case& c : cases) {
    // A row sets only the variables it has text for, so both are removed first or the previous
    // row's values would remain.
    unsetenv("GITHUB_EVENT_PATH");
    unsetenv("TAMSO_PR_HEAD_SHA");
    if (!c.event_path.empty()) Set({{"GITHUB_EVENT_PATH", c.event_path}});
    if (!c.pr_head.empty()) Set({{"TAMSO_PR_HEAD_SHA", c.pr_head}});
    auto ci = DetectCIContext();
    ASSERT_TRUE(ci.has_value()) << c.label;
    EXPECT_EQ(ci->CommitSHA, c.want_commit) << c.label;
    // The review fields keep their zero and empty values without a usable pull request, while the
    // run address, built from the job's own variables, is not affected.
    EXPECT_EQ(ci->ReviewNumber, 0) << c.label;
    EXPECT_EQ(ci->ReviewURL, "") << c.label;
    EXPECT_EQ(ci->BaseSHA, "") << c.label;
    EXPECT_EQ(ci->RunURL, "https://github.com/acme/app/actions/runs/991") << c.label;
  }
  // Missing pieces leave the derived addresses empty.
  unsetenv("GITHUB_SERVER_URL");
  Set({{"GITHUB_REPOSITORY", "noslash"}});
  auto bare = DetectCIContext();
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->ActorURL, "");
  EXPECT_EQ(bare->RunURL, "");
  // A repository without a slash cannot be split into owner and name, so the namespace stays
  // empty. The provider is "github" even with no server address.
  EXPECT_EQ(bare->SCMNamespace, "");
  EXPECT_EQ(bare->SCMProvider, "github");
}

TEST_F(CIContextTest, BuildkiteRepositoryForms) {
  Set({{"BUILDKITE", "true"},
       {"BUILDKITE_PULL_REQUEST", "42"},
       {"BUILDKITE_COMMIT", "c0ffee"},
       {"BUILDKITE_BRANCH", " main "},
       {"BUILDKITE_BUILD_ID", "b-1"},
       {"BUILDKITE_BUILD_URL", "https://buildkite.com/acme/app/builds/1"},
       {"BUILDKITE_BUILD_CREATOR", "Ada"}});
  // All of these spell the same repository: the scp-like form and the ssh, git, http and https
  // schemes, with or without ".git", a closing slash, a user, a port or capitals in scheme and
  // host. The review address is put together from owner, name and the number 42, and is https
  // whatever the scheme given.
  for (const char* repo :
       {"git@github.com:acme/app.git", "git@github.com:acme/app",
        "ssh://git@github.com/acme/app.git", "git://github.com/acme/app",
        "http://github.com/acme/app/", "https://github.com/acme/app.git/",
        "https://token@GitHub.com:443/acme/app", "HTTPS://github.com/acme/app"}) {
    Set({{"BUILDKITE_REPO", repo}});
    auto ci = DetectCIContext();
    ASSERT_TRUE(ci.has_value());
    EXPECT_EQ(ci->Repository, "acme/app") << repo;
    EXPECT_EQ(ci->SCMNamespace, "acme") << repo;
    EXPECT_EQ(ci->SCMProject, "app") << repo;
    EXPECT_EQ(ci->SCMProvider, "github") << repo;
    EXPECT_EQ(ci->ReviewURL, "https://github.com/acme/app/pull/42") << repo;
  }
  // Another host, a third path segment, an empty or ".." segment, an escaped character, the ftp
  // scheme or text that is no address leaves the repository fields empty. The review number does
  // not depend on the repository, so it stays 42.
  for (const char* repo :
       {"https://gitlab.com/acme/app", "https://github.com/acme/app/extra",
        "https://github.com//app", "https://github.com/acme/..", "https://github.com/acme/my%20app",
        "ftp://github.com/acme/app", "git@gitlab.com:acme/app.git", "not a url", ""}) {
    Set({{"BUILDKITE_REPO", repo}});
    auto ci = DetectCIContext();
    ASSERT_TRUE(ci.has_value());
    EXPECT_EQ(ci->Repository, "") << repo;
    EXPECT_EQ(ci->SCMProvider, "") << repo;
    EXPECT_EQ(ci->ReviewURL, "") << repo;
    EXPECT_EQ(ci->ReviewNumber, 42) << repo;
  }
  // The text "false" stands for a build without a pull request, so there is no number and no
  // review address although the repository is recognized. A blank head commit counts as missing,
  // and the commit falls back to BUILDKITE_COMMIT, "c0ffee".
  Set({{"BUILDKITE_REPO", "https://github.com/acme/app"},
       {"BUILDKITE_PULL_REQUEST", "false"},
       {"BUILDKITE_PULL_REQUEST_HEAD_COMMIT", "  "}});
  auto ci = DetectCIContext();
  ASSERT_TRUE(ci.has_value());
  EXPECT_EQ(ci->ReviewNumber, 0);
  EXPECT_EQ(ci->ReviewURL, "");
  EXPECT_EQ(ci->CommitSHA, "c0ffee");
  EXPECT_EQ(ci->Branch, "main");
  EXPECT_EQ(ci->RunID, "b-1");
  EXPECT_EQ(ci->RunURL, "https://buildkite.com/acme/app/builds/1");
  EXPECT_EQ(ci->Actor, "Ada");
  EXPECT_EQ(ci->System, "buildkite");
  EXPECT_EQ(ci->ActorURL, "");
  EXPECT_EQ(ci->BaseSHA, "");
  // A head commit with text in it wins over BUILDKITE_COMMIT, and a negative number is taken as no
  // review.
  Set({{"BUILDKITE_PULL_REQUEST_HEAD_COMMIT", "head5"}, {"BUILDKITE_PULL_REQUEST", "-3"}});
  EXPECT_EQ(DetectCIContext()->CommitSHA, "head5");
  EXPECT_EQ(DetectCIContext()->ReviewNumber, 0);
}

TEST_F(CIContextTest, ExplicitUploadIdentity) {
  // In capitals, so that the accepted case below shows the commit being turned to lower case.
  const std::string sha40(40, 'A');
  struct Bad {
    std::string repo, commit;
    int64_t pr;
    std::string text;
  };
  const std::string repo_msg =
      "invalid --repo: use the PR's base GitHub repository in owner/name format";
  const std::string len_msg =
      "invalid --commit: supply the full PR head commit SHA (40 or 64 hexadecimal characters)";
  // Each row breaks one rule and meets the others, so the text tells which check refused it. The
  // lengths 39 and 41 lie on either side of the accepted 40. The row ending in "g" has the right
  // length but a character that is not hexadecimal, which has its own message. The ".git" ending
  // that Buildkite addresses may carry is refused here.
  for (const Bad& b : std::vector<Bad>{
           {"acme/app.git", sha40, 1, repo_msg},
           {"acme", sha40, 1, repo_msg},
           {"acme/app/x", sha40, 1, repo_msg},
           {"", sha40, 1, repo_msg},
           {"acme/app", std::string(39, 'a'), 1, len_msg},
           {"acme/app", std::string(41, 'a'), 1, len_msg},
           {"acme/app", std::string(39, 'a') + "g", 1,
            "invalid --commit: supply the full PR head commit SHA in hexadecimal"},
           {"acme/app", sha40, -1,
            "invalid --pr: supply a positive PR number or omit the flag to match by commit"},
       }) {
    auto r = WithUploadSCMContext(base::Background(), b.repo, b.commit, b.pr);
    ASSERT_FALSE(r.ok()) << b.repo << " " << b.commit;
    EXPECT_EQ(r.error().text(), b.text);
  }

  // Outside CI.
  auto ctx = WithUploadSCMContext(base::Background(), " acme/app ", " " + sha40 + " ", 12);
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  auto ci = CIContextFromContext(*ctx);
  ASSERT_TRUE(ci.has_value());
  CIContext want;
  // With no CI system detected the system is "external", and the run, actor and branch fields stay
  // empty.
  want.System = "external";
  want.CommitSHA = std::string(40, 'a');
  want.Repository = "acme/app";
  want.SCMProvider = "github";
  want.SCMNamespace = "acme";
  want.SCMProject = "app";
  want.ReviewNumber = 12;
  want.ReviewURL = "https://github.com/acme/app/pull/12";
  EXPECT_EQ(*ci, want);

  // Inside GitHub Actions the run fields come from the job; the stored
  // identity wins over detection in that context only.
  SetGitHubRun();
  // Uses the other accepted commit length, 64, and the number 0, which means that no pull request
  // was given: it is accepted, where -1 is refused, and leaves the review fields empty.
  auto in_ci = WithUploadSCMContext(base::Background(), "acme/app", std::string(64, 'b'), 0);
  ASSERT_TRUE(in_ci.ok());
  auto stored = CIContextFromContext(*in_ci);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->System, "github-actions");
  EXPECT_EQ(stored->RunID, "991");
  EXPECT_EQ(stored->RunURL, "https://github.com/acme/app/actions/runs/991");
  EXPECT_EQ(stored->Actor, "octo");
  EXPECT_EQ(stored->ActorURL, "https://github.com/octo");
  // The job's branch "feature/x" is not taken over, unlike its run and actor fields.
  EXPECT_EQ(stored->Branch, "");
  EXPECT_EQ(stored->ReviewNumber, 0);
  EXPECT_EQ(stored->ReviewURL, "");
  EXPECT_EQ(stored->CommitSHA, std::string(64, 'b'));
  EXPECT_EQ(CIContextFromContext(base::Background())->CommitSHA, "merge000");
}

}  // namespace
}  // namespace tamso::agentinfo
