/*
 * Checks how the organisation for new tests is resolved and how a project's configuration is found
 * and judged. The ResolveOrgTest cases run ResolveCreateOrgID against a fake service and a login
 * stored under a temporary HOME, and fix the order of the sources: the live answer first, then the
 * stored login, then an error that ends in advice. The Check cases build directories with and
 * without a git worktree and a configuration, and compare the fields of the CheckResult. The exact
 * wording of most messages is part of what is tested.
 */
#include "orgguard/orgguard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/errors.h"
#include "auth/manager.h"
#include "support/fake_service.h"
#include "support/scoped_cwd.h"
#include "support/temp_dirs.h"

namespace tamso::orgguard {
namespace {

using harness::FakeService;
using harness::Reply;
using harness::TempDir;
using harness::TempWorktree;
using ::testing::StartsWith;

// The common ending of the resolution errors; the cause, if there is one, stands before it,
// separated by "; ".
constexpr char kAdvice[] =
    "run 'tamso auth login' to refresh credentials or 'tamso init' to bind this project";

// The second organisation contains a quote to show that ids are escaped and not just wrapped:
// org"b is printed as "org\"b".
TEST(OrgGuardMismatchTest, Text) {
  MismatchError m{"org-a", "org\"b", "/p/.tamso/config.yaml"};
  EXPECT_EQ(m.Error(),
            "Project is bound to \"org-a\", current login is \"org\\\"b\". Test/workflow-scoped "
            "operations are "
            "blocked until this is resolved.\nConfig: /p/.tamso/config.yaml\nFix: run 'tamso auth "
            "login' with the "
            "correct account, or rebind this project with 'tamso init'.");
  EXPECT_EQ(m.UserMessage(), m.Error());
}

// GoogleTest builds a new fixture for each test, so home_ starts out empty and a login stored by
// one test is not there for the next.
class ResolveOrgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string before setenv runs, since the pointer from getenv may no
    // longer be valid afterwards.
    if (const char* h = getenv("HOME")) saved_home_ = h;
    setenv("HOME", home_.path().c_str(), 1);
  }
  void TearDown() override {
    // The optional tells an unset HOME from an empty one: unset is restored by unsetenv, empty by
    // setting "" again.
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  // Returns void because the ASSERT macros need that. A failed ASSERT here ends this helper, not
  // the test that called it.
  void StoreLogin(const std::string& org) {
    auto manager = auth::NewManager();
    ASSERT_TRUE(manager.ok());
    ASSERT_TRUE(manager->SaveAPIKeyCredentials("stored-key", "a@b.test", org, "u").ok());
  }

  TempDir home_;
  std::optional<std::string> saved_home_;
  FakeService svc_;
  base::Context ctx_;
};

TEST_F(ResolveOrgTest, TheServiceAnswerWinsTrimmed) {
  StoreLogin("stored-org");
  // Both sources have an answer here, so the result shows which one wins as well as the trimming.
  svc_.On("GET", "/api/v1/entity/users/get_user_uuid", Reply::Json({{"org_id", " live-org "}}));
  api::Client client(svc_.url(), "k");
  auto org = ResolveCreateOrgID(ctx_, &client);
  ASSERT_TRUE(org.ok()) << org.error().text();
  EXPECT_EQ(*org, "live-org");
}

TEST_F(ResolveOrgTest, BlankAnswersFallBackToTheStoredLogin) {
  StoreLogin(" stored-org ");
  // Three spaces trim to nothing and count as no answer. The stored value is padded too, which
  // shows that the fallback is trimmed in the same way.
  svc_.On("GET", "/api/v1/entity/users/get_user_uuid", Reply::Json({{"org_id", "   "}}));
  api::Client client(svc_.url(), "k");
  auto org = ResolveCreateOrgID(ctx_, &client);
  ASSERT_TRUE(org.ok()) << org.error().text();
  EXPECT_EQ(*org, "stored-org");
}

TEST_F(ResolveOrgTest, FailuresNameTheCauseAndTheAdvice) {
  // No login is stored in this test, so an empty answer leaves nothing to fall back on.
  svc_.On("GET", "/api/v1/entity/users/get_user_uuid", Reply::Json({{"org_id", ""}}));
  api::Client client(svc_.url(), "k");
  auto missing = ResolveCreateOrgID(ctx_, &client);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            std::string(
                "could not resolve organization ID for test creation: organization ID missing from "
                "authenticated session; ") +
                kAdvice);

  api::Client unreachable("http://127.0.0.1:1", "k");
  // Zero retries and delays of one millisecond let the refused connection surface at once.
  unreachable.SetRetrySettings(0, std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  auto down = ResolveCreateOrgID(ctx_, &unreachable);
  ASSERT_FALSE(down.ok());
  // The middle of the message holds the system's own wording for the failed connection, so just
  // the start and the end are compared.
  EXPECT_THAT(
      down.error().text(),
      StartsWith("could not resolve organization ID for test creation: request failed: Get \""));
  EXPECT_THAT(down.error().text(), ::testing::EndsWith(std::string("; ") + kAdvice));
  // No HTTP response arrived, so the error must not pass for one that the service sent.
  EXPECT_EQ(api::AsAPIError(down.error()), nullptr);

  // With neither a client nor a stored login there is no cause to report, and the advice follows
  // the general sentence directly.
  auto without = ResolveCreateOrgID(ctx_, nullptr);
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error().text(),
            std::string("could not resolve organization ID for test creation; ") + kAdvice);
}

TEST_F(ResolveOrgTest, WithoutAClientTheStoredLoginIsUsedWithoutARequest) {
  StoreLogin("stored-org");
  auto org = ResolveCreateOrgID(ctx_, nullptr);
  ASSERT_TRUE(org.ok());
  EXPECT_EQ(*org, "stored-org");
  EXPECT_TRUE(svc_.Requests().empty());
}

// --- Check ---

constexpr char kValidConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

void ExpectEmpty(const CheckResult& r) {
  EXPECT_EQ(r.ConfigPath, "");
  EXPECT_FALSE(r.ConfigExists);
  EXPECT_FALSE(r.ConfigParsed);
  EXPECT_EQ(r.ProjectOrgID, "");
  EXPECT_EQ(r.AuthOrgID, "");
  EXPECT_FALSE(r.Mismatch.has_value());
}

TEST(OrgGuardCheckTest, DirectoriesWithoutAProjectGiveAnEmptyResult) {
  TempDir plain;  // no git worktree at all
  ExpectEmpty(Check(base::Background(), plain.path(), false));

  TempDir outside_git;  // a configuration, but no worktree around it
  outside_git.Write(".tamso/config.yaml", kValidConfig);
  ExpectEmpty(Check(base::Background(), outside_git.path(), false));

  TempWorktree repo;  // a worktree without a configuration
  ExpectEmpty(Check(base::Background(), repo.root(), true));
  // A directory that does not exist gives the same empty result as one without a project, not an
  // error.
  ExpectEmpty(Check(base::Background(), repo.Path("no/such/dir"), false));
}

// Three kinds of damage: a YAML syntax error, a value of the wrong form and an unknown key. Each
// must still report the path, so a caller can tell a broken configuration from none. Check starts
// in app/src, two levels down, which shows that it looks upwards; the .keep file is there to
// create those directories.
TEST(OrgGuardCheckTest, BrokenConfigurationExistsButDoesNotParse) {
  for (const char* broken :
       {"project: [unclosed\n", "project:\n    id: not-a-uuid\n", "unknown_top_level_key: 1\n"}) {
    TempWorktree repo(broken);
    repo.Write("app/src/.keep", "");
    CheckResult r = Check(base::Background(), repo.Path("app/src"), false);
    EXPECT_EQ(r.ConfigPath, repo.Path(".tamso/config.yaml")) << broken;
    EXPECT_TRUE(r.ConfigExists) << broken;
    EXPECT_FALSE(r.ConfigParsed) << broken;
    EXPECT_FALSE(r.Mismatch.has_value());
  }
}

TEST(OrgGuardCheckTest, ValidConfigurationExistsAndParses) {
  TempWorktree repo(kValidConfig);
  CheckResult r = Check(base::Background(), repo.root(), false);
  EXPECT_EQ(r.ConfigPath, repo.Path(".tamso/config.yaml"));
  EXPECT_TRUE(r.ConfigExists);
  EXPECT_TRUE(r.ConfigParsed);
  // The configuration sets a project id and no organisation, so both organisation fields stay
  // empty and there is nothing to mismatch.
  EXPECT_EQ(r.ProjectOrgID, "");
  EXPECT_EQ(r.AuthOrgID, "");
  EXPECT_FALSE(r.Mismatch.has_value());
}

TEST(OrgGuardCheckTest, BlankDirectoryMeansTheCurrentOne) {
  TempWorktree repo(kValidConfig);
  repo.Write("sub/.keep", "");
  // The working directory is sub and not the root, so a blank argument has to resolve to it and
  // then search upwards to find the configuration.
  harness::ScopedCwd cwd(repo.Path("sub"));
  for (const char* blank : {"", "   ", "\t\n"}) {
    CheckResult r = Check(base::Background(), blank, false);
    EXPECT_EQ(r.ConfigPath, repo.Path(".tamso/config.yaml")) << "'" << blank << "'";
    EXPECT_TRUE(r.ConfigParsed);
  }
  // A relative directory is taken as given, from the current one.
  TempDir elsewhere;
  EXPECT_TRUE(Check(base::Background(), ".", false).ConfigExists);
  // An absolute path outside the worktree finds nothing, although the current directory is still
  // inside it.
  EXPECT_FALSE(Check(base::Background(), elsewhere.path(), false).ConfigExists);
}

}  // namespace
}  // namespace tamso::orgguard
