// The stand-in, its device routes and fake worker, a client whose retries do
// not wait, and registered sessions without idle timers, for the tests of
// worker actions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_env.h"
#include "api/client.h"
#include "device/device_test_util.h"
#include "device/session_manager.h"
#include "support/fake_devices.h"
#include "support/fake_service.h"
#include "support/fake_worker.h"

namespace tamso::device::testing {

inline constexpr const char* kRun = "00000000-0000-4000-8000-0000000000a1";
inline constexpr const char* kSession = "11111111-0000-4000-8000-0000000000a1";

// Virtual time: every wait returns at once (or with the context's error)
// and moves the monotonic clock on by its length.
class SteppingClock : public base::Clock {
 public:
  base::SteadyTime Steady() const override {
    std::lock_guard lock(mu_);
    return start_ + elapsed_;
  }
  base::Time Now() const override { return base::Time::Now(); }
  base::Status Sleep(const base::Context& ctx, base::Duration d) override {
    if (auto err = ctx.Err()) return *err;
    std::lock_guard lock(mu_);
    sleeps_.push_back(d);
    elapsed_ += d;
    return base::Ok();
  }
  std::vector<base::Duration> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  mutable std::mutex mu_;
  base::SteadyTime start_ = std::chrono::steady_clock::now();
  base::Duration elapsed_{0};
  std::vector<base::Duration> sleeps_;
};

class WorkerFixture : public ::testing::Test {
 protected:
  WorkerFixture() : devices_(svc_), worker_(svc_), client_(svc_.url(), "k") {
    client_.SetClock(apiClock_);
    devices_.SetWorkerURL(kRun, std::string("wss://worker.example/ws/") + kRun);
  }

  // Registers an owned session without idle timer; the stored copy.
  DeviceSession Register(DeviceSessionManager& m, std::string session_id = kSession,
                         std::string run_id = kRun) {
    DeviceSession s =
        MakeSession(std::move(session_id), std::move(run_id), std::chrono::seconds(-1));
    auto index = m.registerStartedSession(s);
    EXPECT_TRUE(index.ok()) << index.error().text();
    return *m.GetSession(*index);
  }

  // Worker-connection lookups the manager made.
  size_t StatusLookups() const { return svc_.Count("GET", harness::FakeDevices::kWorker); }

  api::testing::CleanEnv env_;
  harness::FakeService svc_;
  harness::FakeDevices devices_;
  harness::FakeWorker worker_;
  api::testing::RecordingClock apiClock_;
  api::Client client_;
  SteppingClock clock_;
  harness::TempDir dir_;
  base::Context ctx_;
};

}  // namespace tamso::device::testing
