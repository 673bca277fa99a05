// The health stage of a start against the stand-in: fifteen failed checks
// still register the session, and a context that ends between checks
// cancels the device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device/start_session.h"
#include "device/worker_test_util.h"

namespace tamso::device {
namespace {

using harness::FakeDevices;
using harness::Reply;

constexpr const char* kHealthRun = "00000000-0000-4000-8000-000000000001";
constexpr const char* kHealth = "/api/v1/execution/device-proxy/{run}/health";

class StartHealthTest : public testing::WorkerFixture {
 protected:
  StartHealthTest() {
    unsetenv("TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS");
    devices_.SetWorkerURL(kHealthRun, std::string("wss://worker.example/ws/") + kHealthRun);
    opts_.Platform = "ios";
    opts_.AppURL = "https://cdn.example/app.ipa";
    opts_.IdleTimeout = std::chrono::seconds(-1);  // no idle timer on the recording clock
  }
  StartSessionOptions opts_;
};

TEST_F(StartHealthTest, FifteenFailedChecksStillRegisterTheSessionWithoutScreenSize) {
  devices_.SetHealth(kHealthRun,
                     Reply::Json({{"device_connected", false}, {"screen_width", 1080}}));
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), apiClock_);
  auto started = m.StartSession(ctx_, opts_);
  ASSERT_TRUE(started.ok()) << started.error().text();
  EXPECT_EQ(started->Session.ScreenWidth, 0);
  EXPECT_EQ(svc_.Count("GET", kHealth), 15u);
  EXPECT_EQ(apiClock_.sleeps(), std::vector<base::Duration>(15, std::chrono::seconds(2)));
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 0u);
  EXPECT_EQ(m.SessionCount(), 1u);
}

TEST_F(StartHealthTest, AContextEndingBetweenChecksCancelsTheDevice) {
  devices_.SetHealth(kHealthRun, Reply::Status(503));
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // The client's retry waits and the start's pauses share this clock: the
  // first pause of the start ends the context.
  size_t clientWaits = 3;  // the client's own attempts on the 503
  apiClock_.on_sleep = [&, c = cancel](size_t n) {
    if (n > clientWaits) c();
  };
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), apiClock_);
  auto started = m.StartSession(ctx, opts_);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text(),
            "cancelled while waiting for device to connect: context canceled");
  ASSERT_EQ(svc_.Count("POST", FakeDevices::kCancel), 1u);
  EXPECT_EQ(svc_.Requests("POST", FakeDevices::kCancel)[0].Param("run"), kHealthRun);
  EXPECT_EQ(m.SessionCount(), 0u);
}

}  // namespace
}  // namespace tamso::device
