/*
 * Checks three account operations of the client against a fake service: revoking a key, reading
 * the billing plan and sending a support request. The fixture points the client at the fake and
 * gives it a recording clock, so retries cost no real waiting. On sets a standing reply, while
 * Script queues replies that are used up first. The tests then read the request log to see what
 * was sent and how often.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/account.h"
#include "api/api_env.h"
#include "api/client.h"
#include "api/enums.h"
#include "base/json/value.h"
#include "support/fake_service.h"

namespace tamso::api {
namespace {

using harness::FakeService;
using harness::Reply;
using testing::CleanEnv;
using testing::RecordingClock;

class AccountOperationsTest : public ::testing::Test {
 protected:
  // The client needs svc_.url(), so svc_ must be declared before client_. env_ comes first, so the
  // client is built in the cleared environment.
  AccountOperationsTest() : client_(svc_.url(), "k") { client_.SetClock(clock_); }
  CleanEnv env_;
  FakeService svc_;
  RecordingClock clock_;
  Client client_;
  base::Context ctx_;
};

constexpr char kRevoke[] = "/api/v1/entity/users/revoke_cli_api_key";
constexpr char kSupport[] = "/api/v1/support/requests";

TEST_F(AccountOperationsTest, RevokeSendsTheKeyIDOnce) {
  svc_.On("POST", kRevoke, Reply::Json({{"success", false}, {"message", "already gone"}}));
  // An answer that says it did not succeed still counts as done.
  ASSERT_TRUE(client_.RevokeCLIAPIKey(ctx_, "key-1").ok());
  auto sent = svc_.WaitForRequest("POST", kRevoke);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->Json(), nlohmann::json({{"api_key_id", "key-1"}}));
  EXPECT_EQ(sent->Header("Authorization"), "Bearer k");

  // A busy answer, a rate limit and a lost connection each end after one request, so the
  // revocation is not retried.
  for (Reply fault : {Reply::Error(503, "busy"), Reply::Error(429, "slow down"), Reply::Drop()}) {
    svc_.ClearLog();
    svc_.Script("POST", kRevoke, {fault});
    EXPECT_FALSE(client_.RevokeCLIAPIKey(ctx_, "key-1").ok());
    EXPECT_EQ(svc_.Count("POST", kRevoke), 1u);
  }

  svc_.Script("POST", kRevoke, {Reply::Text("not json")});
  auto bad = client_.RevokeCLIAPIKey(ctx_, "key-1");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().text(), ::testing::StartsWith("failed to parse response: "));
}

TEST_F(AccountOperationsTest, BillingPlanIsRetried) {
  svc_.On("GET", "/api/v1/execution/billing/plan",
          Reply::Json({{"plan", "pro"},
                       {"display_name", "Pro"},
                       {"monthly_base", 49.5},
                       {"free_credit_label", "100 min"}}));
  // The scripted 502 is used up by the first try and the standing reply serves the second, hence
  // the count of 2 below.
  svc_.Script("GET", "/api/v1/execution/billing/plan", {Reply::Error(502, "gateway")});
  auto plan = client_.GetBillingPlan(ctx_);
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  EXPECT_EQ(plan->plan, "pro");
  EXPECT_EQ(plan->display_name, "Pro");
  EXPECT_EQ(plan->monthly_base, 49.5);
  EXPECT_EQ(plan->free_credit_label, "100 min");
  EXPECT_EQ(svc_.Count("GET", "/api/v1/execution/billing/plan"), 2u);
}

TEST_F(AccountOperationsTest, SupportRequestBodyAndSingleTry) {
  svc_.On("POST", kSupport, Reply::Json({{"sent", true}}));
  SupportRequest bare{.message = "it hangs", .type = SupportRequestType::Bug};
  auto sent = client_.CreateSupportRequest(ctx_, bare);
  ASSERT_TRUE(sent.ok()) << sent.error().text();
  EXPECT_TRUE(sent->sent);
  // A key absent from the answer stays an empty optional, distinct from false.
  EXPECT_FALSE(sent->attachments_uploaded.has_value());
  // The unset context leaves no key in the body.
  EXPECT_EQ(svc_.Requests().back().body, R"({"message":"it hangs","type":"bug"})");

  SupportRequest full = bare;
  full.context = SupportContext{
      .arch = "amd64", .cli_version = "v1.2.3", .os = "linux", .source = SupportContextSource::Cli};
  svc_.On("POST", kSupport, Reply::Json({{"sent", false}, {"attachments_uploaded", true}}));
  auto answered = client_.CreateSupportRequest(ctx_, full);
  ASSERT_TRUE(answered.ok());
  EXPECT_FALSE(answered->sent);
  EXPECT_EQ(answered->attachments_uploaded, true);
  EXPECT_EQ(svc_.Requests().back().Json(),
            nlohmann::json::parse(R"({"context":{"arch":"amd64","cli_version":"v1.2.3",
                "os":"linux","source":"cli"},"message":"it hangs","type":"bug"})"));

  svc_.ClearLog();
  svc_.Script("POST", kSupport, {Reply::Error(503, "busy")});
  auto failed = client_.CreateSupportRequest(ctx_, bare);
  ASSERT_FALSE(failed.ok());
  // The log was cleared above, so this counts the failed call alone.
  EXPECT_EQ(svc_.Count("POST", kSupport), 1u);
}

}  // namespace
}  // namespace tamso::api
