#include "projectpublication/projectpublication.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "api/client.h"
#include "api/errors.h"
#include "projectpublication/candidate.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::projectpublication {
namespace {

using harness::FakeService;
using harness::Reply;
using nlohmann::json;

constexpr char kProjectID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kRead[] = "/api/v1/projects/{id}/configuration/read";
constexpr char kReplace[] = "/api/v1/projects/{id}/configuration";

json resource(std::string_view authority, std::string_view hash) {
  json source = authority == "manual"
                    ? json{{"kind", "manual"}}
                    : json{{"kind", "git_default_branch"}, {"resolved_config_commit_sha", "abc"}};
  return {{"authority", authority},
          {"configuration", {{"project", {{"id", kProjectID}}}}},
          {"namespace", "acme"},
          {"project_configuration_hash", hash},
          {"provider", "github"},
          {"repository_name", "shop"},
          {"repository_relative_config_path", "apps/mobile/.tamso/config.yaml"},
          {"repository_relative_project_root", "apps/mobile"},
          {"source", source}};
}

json replaced(std::string_view outcome) {
  return {{"outcome", outcome}, {"resource", resource("manual", "h2")}};
}

json apiError(std::string_view code) {
  return {{"error", code}, {"message", "refused"}, {"code", code}};
}

class PublishTest : public ::testing::Test {
 protected:
  PublishTest() : api_(svc_.url(), "key"), client_(api_) {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    tree_.Write("apps/mobile/.tamso/config.yaml",
                std::string("project:\n    id: ") + kProjectID + "\n");
    tree_.Git(
        {"remote", "add", "origin", "https://ci-bot:ghp_SECRETTOKEN@github.com/acme/shop.git"});
  }

  Candidate candidate(bool force = false) {
    auto c = ResolveCandidate(tree_.Path("apps/mobile"));
    EXPECT_TRUE(c.ok()) << c.error().text();
    Candidate out = c.ok() ? *c : Candidate{};
    out.AllowGitAuthorityOverride = force;
    return out;
  }

  json sentReplace() {
    auto req = svc_.WaitForRequest("PUT", kReplace);
    return req ? req->Json() : json();
  }

  harness::TempWorktree tree_;
  FakeService svc_;
  api::Client api_;
  ServiceClient client_;
  base::Context ctx_;
};

TEST_F(PublishTest, CandidateIsTheLocatorWithoutCredentials) {
  Candidate c = candidate();
  EXPECT_EQ(c.ProjectID, kProjectID);
  EXPECT_EQ(c.Locator.namespace_, "acme");
  EXPECT_EQ(c.Locator.provider, "github");
  EXPECT_EQ(c.Locator.repository_name, "shop");
  EXPECT_EQ(c.Locator.repository_relative_project_root, "apps/mobile");
  EXPECT_FALSE(c.AllowGitAuthorityOverride);

  svc_.On("POST", kRead, Reply::Json({{"state", "absent"}}));
  svc_.On("PUT", kReplace, Reply::Json(replaced("applied")));
  ASSERT_TRUE(Publish(ctx_, client_, c).ok());
  for (const auto& req : svc_.Requests()) {
    EXPECT_EQ(req.body.find("SECRETTOKEN"), std::string::npos) << req.body;
    EXPECT_EQ(req.body.find("ci-bot"), std::string::npos) << req.body;
  }
  auto read = svc_.WaitForRequest("POST", kRead);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Param("id"), kProjectID);
  EXPECT_EQ(read->Json(), json({{"locator",
                                 {{"namespace", "acme"},
                                  {"provider", "github"},
                                  {"repository_name", "shop"},
                                  {"repository_relative_project_root", "apps/mobile"}}}}));
}

TEST_F(PublishTest, AbsentCopyGetsTheAbsentPreconditionAndForceOnlyWhenAllowed) {
  svc_.On("POST", kRead, Reply::Json({{"state", "absent"}}));
  svc_.On("PUT", kReplace, Reply::Json(replaced("applied")));
  auto got = Publish(ctx_, client_, candidate());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->outcome, "applied");
  json sent = sentReplace();
  EXPECT_EQ(sent["precondition"], json({{"state", "absent"}}));
  EXPECT_FALSE(sent.contains("force"));
  EXPECT_EQ(sent["configuration"], json({{"project", {{"id", kProjectID}}}}));

  svc_.ClearLog();
  ASSERT_TRUE(Publish(ctx_, client_, candidate(true)).ok());
  sent = sentReplace();
  EXPECT_EQ(sent["precondition"], json({{"state", "absent"}}));
  EXPECT_EQ(sent["force"], true);
}

TEST_F(PublishTest, PresentCopyGetsTheHashItWasReadWith) {
  svc_.On("POST", kRead,
          Reply::Json({{"resource", resource("manual", "sha256:read")}, {"state", "present"}}));
  svc_.On("PUT", kReplace, Reply::Json(replaced("unchanged")));
  auto got = Publish(ctx_, client_, candidate());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->outcome, "unchanged");
  auto req = svc_.WaitForRequest("PUT", kReplace);
  ASSERT_TRUE(req);
  // Keys in the order the service expects.
  EXPECT_NE(req->body.find(
                R"("precondition":{"project_configuration_hash":"sha256:read","state":"present"})"),
            std::string::npos)
      << req->body;
  EXPECT_FALSE(req->Json().contains("force"));
}

TEST_F(PublishTest, DefaultBranchAuthorityNeedsTheOverride) {
  svc_.On("POST", kRead,
          Reply::Json({{"resource", resource("git_default_branch", "h1")}, {"state", "present"}}));
  svc_.On("PUT", kReplace, Reply::Json(replaced("applied")));
  auto refused = Publish(ctx_, client_, candidate());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "git_authority_rejects_manual_write");
  ASSERT_NE(AsError(refused.error()), nullptr);
  EXPECT_FALSE(refused.error().cause().has_value());
  EXPECT_EQ(svc_.Count("PUT", kReplace), 0u);

  ASSERT_TRUE(Publish(ctx_, client_, candidate(true)).ok());
  json sent = sentReplace();
  EXPECT_EQ(sent["force"], true);
  EXPECT_EQ(sent["precondition"],
            json({{"project_configuration_hash", "h1"}, {"state", "present"}}));
}

TEST_F(PublishTest, InvalidReadAnswersWriteNothing) {
  struct Case {
    json answer;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"state", "present"}}, "server returned present configuration without a resource"},
      {{{"state", "stale"}}, "server returned invalid project configuration state"},
      {json::object(), "server returned invalid project configuration state"},
  };
  svc_.On("PUT", kReplace, Reply::Json(replaced("applied")));
  for (const auto& c : cases) {
    svc_.On("POST", kRead, Reply::Json(c.answer));
    auto got = Publish(ctx_, client_, candidate());
    ASSERT_FALSE(got.ok()) << c.answer.dump();
    EXPECT_EQ(got.error().text(), c.error);
  }
  EXPECT_EQ(svc_.Count("PUT", kReplace), 0u);
}

TEST_F(PublishTest, ServiceCodesBecomePublicationCodes) {
  struct Case {
    std::string step;  // "read" or "replace"
    std::string service_code;
    int status;
    std::string code;  // "" when the service error comes back unmapped
    bool cause_kept;
  };
  const std::vector<Case> cases = {
      {"read", "project_configuration_inaccessible", 404, "project_configuration_inaccessible",
       true},
      {"read", "project_removed", 410, "project_removed", true},
      {"read", "repository_provider_unavailable", 409, "repository_provider_unavailable", true},
      {"read", "something_else", 409, "", true},
      {"replace", "project_removed", 410, "project_removed", true},
      {"replace", "git_authority_rejects_manual_write", 409, "git_authority_rejects_manual_write",
       false},
      {"replace", "observed_configuration_changed", 409, "observed_configuration_changed", true},
      {"replace", "observed_configuration_now_present", 409, "observed_configuration_changed",
       true},
      {"replace", "observed_configuration_no_longer_present", 409, "observed_configuration_changed",
       true},
      {"replace", "project_configuration_inaccessible", 404, "", true},
      {"replace", "repository_provider_unavailable", 409, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step + " " + c.service_code);
    svc_.ClearLog();
    if (c.step == "read") {
      svc_.On("POST", kRead, Reply::Json(apiError(c.service_code), c.status));
    } else {
      svc_.On("POST", kRead, Reply::Json({{"state", "absent"}}));
      svc_.On("PUT", kReplace, Reply::Json(apiError(c.service_code), c.status));
    }
    auto got = Publish(ctx_, client_, candidate());
    ASSERT_FALSE(got.ok());
    const Error* pub = AsError(got.error());
    const api::APIError* service = api::AsAPIError(got.error());
    if (c.code.empty()) {
      EXPECT_EQ(pub, nullptr);
      ASSERT_NE(service, nullptr);
      EXPECT_EQ(service->Code, c.service_code);
    } else {
      ASSERT_NE(pub, nullptr) << got.error().text();
      EXPECT_EQ(pub->Code, c.code);
      EXPECT_EQ(got.error().text(), c.code);
      EXPECT_EQ(service != nullptr, c.cause_kept);
      if (service != nullptr) EXPECT_EQ(service->Code, c.service_code);
    }
    // The replace is never attempted twice.
    EXPECT_LE(svc_.Count("PUT", kReplace), 1u);
  }
}

TEST(ResolveCandidate, WorktreeWithoutGithubOrigin) {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  harness::TempWorktree none(std::string("project:\n    id: ") + kProjectID + "\n");
  auto got = ResolveCandidate(none.root());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "could not determine the GitHub repo; pass --repo owner/name");

  harness::TempWorktree other(std::string("project:\n    id: ") + kProjectID + "\n");
  other.Git({"remote", "add", "origin", "https://user:pw@gitlab.com/acme/shop.git"});
  got = ResolveCandidate(other.root());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "could not parse a GitHub repo from remote \"https://gitlab.com/acme/shop.git\"; "
            "pass --repo owner/name");
}

}  // namespace
}  // namespace tamso::projectpublication
