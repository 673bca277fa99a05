// The native rebuild loop's first install against the stand-in's device
// proxy.
#include "cmd/dev/dev_rebuild_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/chan.h"
#include "base/json/value.h"
#include "device/worker_test_util.h"
#include "ui/output.h"

namespace tamso::cmd {
namespace {

using harness::Reply;
using nlohmann::json;
using namespace std::chrono_literals;

// Starts with a line break because it is appended to the end of an install error's text.
constexpr char kHint[] = "\nhint: try re-running with --build to force a fresh build+upload";

class DevRebuildInstall : public device::testing::WorkerFixture {
 protected:
  // The observer captures this fixture and appends under the mutex, so a message may arrive on
  // another thread while a test reads the lines.
  DevRebuildInstall() : m_(device::testing::ServicesOf(client_), dir_.path(), clock_) {
    Register(m_);
    ui::SetOutputObserver([this](std::string_view level, std::string_view message) {
      std::lock_guard lock(mu_);
      lines_.push_back(std::string(level) + ": " + std::string(message));
    });
  }
  // The observer holds a pointer to this fixture, so it has to be removed before the fixture is
  // gone; later output would otherwise call into a destroyed object.
  ~DevRebuildInstall() override { ui::SetOutputObserver({}); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The returned callback reads the flag at each call, so a test can change stop_ after handing it
  // out. It must not outlive the fixture.
  devStopRequested Stop() {
    return [this] { return stop_.load(); };
  }

  device::DeviceSessionManager m_;
  // Kept apart from the clock_ given to the manager, so sleeps() lists only the pauses between
  // install attempts and not those of the manager's own retry.
  device::testing::SteppingClock waits_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(DevRebuildInstall, ABusyDeviceIsAskedAgainAfterOneTwoAndFourSeconds) {
  // The manager tries a busy worker once more itself: two answers per attempt.
  std::vector<Reply> replies(6, Reply::Status(503));
  // Six busy answers at two per attempt use up three attempts, which gives the pauses of 1, 2 and
  // 4 seconds. This seventh reply meets the fourth attempt.
  replies.push_back(
      Reply::Json({{"success", true}, {"action", "install"}, {"bundle_id", "com.x"}}));
  worker_.Script("install", replies);
  base::Result<devActionOutcome> r = installDevRebuildApp(
      base::Background(), m_, 0, " https://s3/app.apk?X-Sig=abc ", " com.x ", waits_, Stop());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_FALSE(r->stopped);
  EXPECT_NE(r->reply.find("com.x"), std::string::npos);
  EXPECT_EQ(waits_.sleeps(), (std::vector<base::Duration>{1s, 2s, 4s}));
  EXPECT_EQ(worker_.Calls().back().body(), json({{"install_mode", "fast"},
                                                 {"app_url", "https://s3/app.apk?X-Sig=abc"},
                                                 {"bundle_id", "com.x"}}));
  EXPECT_EQ(worker_.Calls().back().action, "install");
  EXPECT_EQ(Lines().front(), "info: Installing app on device...");
}

TEST_F(DevRebuildInstall, FailuresCarryTheBuildHint) {
  // A fourth busy answer ends it.
  worker_.Set("install", Reply::Status(503));
  // Set answers each request with 503, so four attempts fail with three pauses between them, and
  // no pause follows the last.
  base::Result<devActionOutcome> busy =
      installDevRebuildApp(base::Background(), m_, 0, "https://s3/a.apk", "", waits_, Stop());
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().text().rfind("install failed: ", 0), 0u) << busy.error().text();
  EXPECT_NE(busy.error().text().find(kHint), std::string::npos);
  EXPECT_EQ(waits_.sleeps().size(), 3u);
  // The added prefix and hint don't hide the cause: the typed worker error can still be taken out
  // of the result.
  EXPECT_NE(base::As<device::WorkerHTTPError>(busy.error()), nullptr);
  // An empty bundle id is left out of the body, not sent as an empty string.
  EXPECT_EQ(worker_.Calls().back().body().count("bundle_id"), 0u);

  // Any other failure is not tried again.
  worker_.Set("install", Reply::Status(500));
  // The clock keeps its sleeps across the calls of one test, so the count so far is taken as the
  // base.
  const size_t before = waits_.sleeps().size();
  base::Result<devActionOutcome> broken =
      installDevRebuildApp(base::Background(), m_, 0, "https://s3/a.apk", "", waits_, Stop());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(waits_.sleeps().size(), before);

  // A reply that is not a successful install.
  worker_.Set("install",
              Reply::Json({{"success", false}, {"action", "install"}, {"error", "disk full"}}));
  base::Result<devActionOutcome> refused =
      installDevRebuildApp(base::Background(), m_, 0, "https://s3/a.apk", "", waits_, Stop());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), std::string("install failed: disk full") + kHint);
}

TEST_F(DevRebuildInstall, ACancelledLoopIsOnlyAnErrorWithoutAStopRequest) {
  worker_.Set("install", Reply::Status(503));
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The context is cancelled before both calls, and only the stop flag differs. With it set, the
  // cancellation is an orderly end with stopped true; without it, the same cancellation is an
  // error.
  cancel();
  stop_ = true;
  base::Result<devActionOutcome> stopped =
      installDevRebuildApp(ctx, m_, 0, "https://s3/a.apk", "", waits_, Stop());
  ASSERT_TRUE(stopped.ok()) << stopped.error().text();
  EXPECT_TRUE(stopped->stopped);
  stop_ = false;
  EXPECT_FALSE(installDevRebuildApp(ctx, m_, 0, "https://s3/a.apk", "", waits_, Stop()).ok());
}

}  // namespace
}  // namespace tamso::cmd
