#include "orgguard/orgguard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "auth/manager.h"
#include "support/fake_service.h"
#include "support/temp_dirs.h"

namespace tamso::orgguard {
namespace {

using harness::FakeService;
using harness::Reply;
using harness::TempDir;
using ::testing::StartsWith;

constexpr char kAdvice[] =
    "run 'tamso auth login' to refresh credentials or 'tamso init' to bind this project";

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

class ResolveOrgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = getenv("HOME")) saved_home_ = h;
    setenv("HOME", home_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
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
  svc_.On("GET", "/api/v1/entity/users/get_user_uuid", Reply::Json({{"org_id", " live-org "}}));
  api::Client client(svc_.url(), "k");
  auto org = ResolveCreateOrgID(ctx_, &client);
  ASSERT_TRUE(org.ok()) << org.error().text();
  EXPECT_EQ(*org, "live-org");
}

TEST_F(ResolveOrgTest, BlankAnswersFallBackToTheStoredLogin) {
  StoreLogin(" stored-org ");
  svc_.On("GET", "/api/v1/entity/users/get_user_uuid", Reply::Json({{"org_id", "   "}}));
  api::Client client(svc_.url(), "k");
  auto org = ResolveCreateOrgID(ctx_, &client);
  ASSERT_TRUE(org.ok()) << org.error().text();
  EXPECT_EQ(*org, "stored-org");
}

TEST_F(ResolveOrgTest, FailuresNameTheCauseAndTheAdvice) {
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
  unreachable.SetRetrySettings(0, std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  auto down = ResolveCreateOrgID(ctx_, &unreachable);
  ASSERT_FALSE(down.ok());
  EXPECT_THAT(
      down.error().text(),
      StartsWith("could not resolve organization ID for test creation: request failed: Get \""));
  EXPECT_THAT(down.error().text(), ::testing::EndsWith(std::string("; ") + kAdvice));
  EXPECT_EQ(api::AsAPIError(down.error()), nullptr);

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

}  // namespace
}  // namespace tamso::orgguard
