#include "analytics/sender.h"

#include <gtest/gtest.h>

#include <sstream>

#include "auth/scoped_env.h"
#include "commandanalytics/commandanalytics.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::analytics {
namespace {

using auth::testing::ScopedEnv;

constexpr char kTelemetry[] = "/api/v1/telemetry/cli-analytics";

class SenderTest : public ::testing::Test {
 protected:
  SenderTest() { svc_.On("POST", kTelemetry, harness::Reply::Status(500)); }

  std::vector<TelemetryEvent> events(size_t padding = 0) {
    return {TelemetryEvent{
        "cli_command_started", base::Time::NowLocal(), {{"pad", std::string(padding, 'x')}}}};
  }

  harness::FakeService svc_;
  harness::TempDir home_{"sender-home-"};
  ScopedEnv env_home_{"HOME", home_.path()};
  ScopedEnv env_key_{"TAMSO_API_KEY", "key-1"};
  ScopedEnv env_backend_{"TAMSO_BACKEND_URL", "http://127.0.0.1:9"};
  ScopedEnv env_telemetry_{"TAMSO_TELEMETRY_BACKEND_URL", std::nullopt};
};

TEST_F(SenderTest, SpawnedSenderPostsToTheGivenAddress) {
  SpawnTelemetry(events(), " " + svc_.url() + " ", harness::TamsoBinary());
  auto req = svc_.WaitForRequest("POST", kTelemetry);
  ASSERT_TRUE(req) << svc_.Describe();
  EXPECT_EQ(req->Header("Authorization"), "Bearer key-1");
  EXPECT_EQ(req->Json()["events"][0]["properties"]["pad"], "");
}

TEST_F(SenderTest, OversizedBatchStartsNoSender) {
  SpawnTelemetry(events(70000), svc_.url(), harness::TamsoBinary());
  SpawnTelemetry({}, svc_.url(), harness::TamsoBinary());
  // A batch sent after them arrives after anything they would have posted.
  SpawnTelemetry(
      {TelemetryEvent{"cli_command_started", base::Time::NowLocal(), {{"pad", "marker"}}}},
      svc_.url(), harness::TamsoBinary());
  ASSERT_TRUE(svc_.WaitForCount("POST", kTelemetry, 1)) << svc_.Describe();
  std::vector<harness::RecordedRequest> posted = svc_.Requests("POST", kTelemetry);
  ASSERT_EQ(posted.size(), 1u) << svc_.Describe();
  EXPECT_EQ(posted[0].Json()["events"][0]["properties"]["pad"], "marker") << svc_.Describe();
}

TEST_F(SenderTest, HelperPostsOnceDespiteAnErrorStatus) {
  ScopedEnv url("TAMSO_TELEMETRY_BACKEND_URL", svc_.url() + "//");
  std::istringstream in(R"({"events":[{"event":"e","timestamp":"2026-01-02T03:04:05Z"}]})");
  RunTelemetryHelper(in);
  EXPECT_EQ(svc_.Count("POST", kTelemetry), 1u) << svc_.Describe();
}

TEST_F(SenderTest, HelperBackendURL) {
  {
    ScopedEnv url("TAMSO_TELEMETRY_BACKEND_URL", " http://a.test/x/ ");
    EXPECT_EQ(helperBackendURL(), "http://a.test/x");
  }
  EXPECT_EQ(helperBackendURL(), "http://127.0.0.1:9");
}

TEST(CompleteCommandAnalytics, FaultIsRecordedAsPanicked) {
  std::vector<TelemetryPayload> batches;
  auto rec = NewWithFlusher({}, [&](TelemetryPayload p) { batches.push_back(std::move(p)); });
  cli::Command cmd({.use = "x"});
  auto run = rec->StartCommand(&cmd, {});
  commandanalytics::completeCommandAnalytics(*run, base::Ok(), true);
  // A second completion does nothing.
  run->Complete(base::Status(base::Error("later")));
  run->Flush();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].events.size(), 2u);
  EXPECT_EQ(batches[0].events[1].event, "cli_command_failed");
  EXPECT_EQ(batches[0].events[1].properties.at("error_message"), "command panicked");
}

}  // namespace
}  // namespace tamso::analytics
