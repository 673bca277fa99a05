// The bring-up's worker actions through the session manager against the
// stand-in's device proxy and its scriptable worker.
#include "cmd/dev/dev_bringup_actions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/codec.h"
#include "base/json/value.h"
#include "device/session_requester.h"
#include "device/worker_test_util.h"
#include "ui/output.h"

namespace tamso::cmd {
namespace {

using harness::Reply;
using nlohmann::json;
using namespace std::chrono_literals;

// Every test here gets one registered session at index 0, a list of what was printed, and a stop
// predicate it can flip. The waits go through waits_, whose recorded sleeps the tests read back.
class DevBringupActions : public device::testing::WorkerFixture {
 protected:
  DevBringupActions() : m_(device::testing::ServicesOf(client_), dir_.path(), clock_) {
    Register(m_);
    // The observer keeps a raw this, so the destructor has to take it away again. Lines are stored
    // as "level: message", and that is the form the expectations below compare.
    ui::SetOutputObserver([this](std::string_view level, std::string_view message) {
      std::lock_guard lock(mu_);
      lines_.push_back(std::string(level) + ": " + std::string(message));
    });
  }
  // Output printed after this point would otherwise call into a destroyed fixture.
  ~DevBringupActions() override { ui::SetOutputObserver({}); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Adds one for each recorded action equal to the given one, so calls the worker answered with an
  // error count as well.
  size_t Count(const std::string& action) {
    size_t n = 0;
    for (const std::string& a : worker_.Actions())
      n += a == action;
    return n;
  }
  // The predicate reads stop_ when it is called, not when it is made, so a change to the flag
  // reaches a loop that already holds it. It must not outlive the fixture.
  devStopRequested Stop() {
    return [this] { return stop_.load(); };
  }

  device::DeviceSessionManager m_;
  device::testing::SteppingClock waits_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(DevBringupActions, InstallRetriesWhileTheDeviceAnswers503) {
  // The manager itself tries a busy worker once more, so each attempt here
  // meets two answers.
  std::vector<Reply> replies(6, Reply::Status(503));
  // The seventh answer is the first good one. Attempts one to three use up the six 503s in pairs,
  // and the fourth attempt meets this reply on its first try.
  replies.push_back(
      Reply::Json({{"success", true}, {"action", "install"}, {"bundle_id", "com.x"}}));
  worker_.Script("install", replies);
  // The spaces around the address and the bundle id are deliberate: the body checked below has to
  // carry both trimmed.
  base::Result<devActionOutcome> r = installDevBuildWithRetries(
      base::Background(), m_, 0, " https://s3/app.zip?X-Sig=abc ", " com.x ", waits_, Stop());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_FALSE(r->stopped);
  EXPECT_NE(r->reply.find("com.x"), std::string::npos);
  // One wait follows each of the three failed attempts and doubles each time. Nothing is slept
  // after the success.
  EXPECT_EQ(waits_.sleeps(), (std::vector<base::Duration>{1s, 2s, 4s}));
  EXPECT_EQ(Count("install"), 7u);
  json body = worker_.Calls().back().body();
  EXPECT_EQ(body, json({{"install_mode", "fast"},
                        {"app_url", "https://s3/app.zip?X-Sig=abc"},
                        {"bundle_id", "com.x"}}));
  // The parsed comparison above ignores key order. This one pins the exact bytes, with the keys
  // sorted.
  EXPECT_EQ(
      worker_.Calls().back().body_text,
      R"({"app_url":"https://s3/app.zip?X-Sig=abc","bundle_id":"com.x","install_mode":"fast"})");
  EXPECT_EQ(Lines().front(), "info: Installing dev build on device...");
}

TEST_F(DevBringupActions, InstallGivesUpAfterFourBusyAttempts) {
  // Set answers every install call alike, where Script hands out a list in turn, so no attempt can
  // succeed.
  worker_.Set("install", Reply::Status(503));
  base::Result<devActionOutcome> r =
      installDevBuildWithRetries(base::Background(), m_, 0, "https://s3/a.zip", "", waits_, Stop());
  ASSERT_FALSE(r.ok());
  const std::string& text = r.error().text();
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(text.rfind("device started but app install failed: ", 0), 0u) << text;
  EXPECT_NE(text.find("\nhint: try re-running with --build to force a fresh build+upload"),
            std::string::npos)
      << text;
  // Four attempts have three gaps between them: the last failure returns at once instead of
  // waiting again.
  EXPECT_EQ(waits_.sleeps().size(), 3u);
  // The added prefix and hint must not hide the cause: callers can still find the worker's HTTP
  // error inside the returned one.
  EXPECT_NE(base::As<device::WorkerHTTPError>(r.error()), nullptr);
  // An empty bundle id is left out of an install body altogether. A launch body, by contrast,
  // sends it as an empty string.
  EXPECT_EQ(worker_.Calls().back().body_text,
            R"({"app_url":"https://s3/a.zip","install_mode":"fast"})");
}

TEST_F(DevBringupActions, InstallRefusedReplyAndACancelledLoop) {
  // Here the worker does answer, but with success set to false. Its error text lands between the
  // same prefix and hint that a busy worker's failure gets.
  worker_.Set("install",
              Reply::Json({{"success", false}, {"action", "install"}, {"error", "disk full"}}));
  base::Result<devActionOutcome> refused =
      installDevBuildWithRetries(base::Background(), m_, 0, "https://s3/a.zip", "", waits_, Stop());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "device started but app install failed: disk full\nhint: try re-running with --build "
            "to force a fresh build+upload");

  worker_.Set("install", Reply::Status(503));
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  // The context is cancelled for both calls below, and the stop flag alone decides the outcome.
  // With it set, the loop ends as an ok result marked stopped; with it clear, the same cancelled
  // context comes back as an error.
  stop_ = true;
  base::Result<devActionOutcome> stopped =
      installDevBuildWithRetries(ctx, m_, 0, "https://s3/a.zip", "", waits_, Stop());
  ASSERT_TRUE(stopped.ok()) << stopped.error().text();
  EXPECT_TRUE(stopped->stopped);
  stop_ = false;
  base::Result<devActionOutcome> cancelled =
      installDevBuildWithRetries(ctx, m_, 0, "https://s3/a.zip", "", waits_, Stop());
  EXPECT_FALSE(cancelled.ok());
}

// The host decides for both packager fields: without one neither key is sent, and with one both
// are, even if the scheme is empty.
TEST_F(DevBringupActions, LaunchSendsPackagerFieldsOnlyWithAHost) {
  ASSERT_TRUE(launchDevClientApp(base::Background(), m_, 0, "com.x", "", "", Stop()).ok());
  EXPECT_EQ(worker_.Calls().back().body(), json({{"bundle_id", "com.x"}}));
  EXPECT_EQ(worker_.Calls().back().body_text, R"({"bundle_id":"com.x"})");
  ASSERT_TRUE(
      launchDevClientApp(base::Background(), m_, 0, "com.x", "relay.example", "https", Stop())
          .ok());
  EXPECT_EQ(worker_.Calls().back().body(), json({{"bundle_id", "com.x"},
                                                 {"packager_host", "relay.example"},
                                                 {"packager_scheme", "https"}}));
  EXPECT_EQ(worker_.Calls().back().body_text,
            R"({"bundle_id":"com.x","packager_host":"relay.example","packager_scheme":"https"})");
  // A host without a scheme still sends the scheme, empty; an empty id is sent as it is.
  ASSERT_TRUE(launchDevClientApp(base::Background(), m_, 0, "", "relay.example", "", Stop()).ok());
  EXPECT_EQ(worker_.Calls().back().body_text,
            R"({"bundle_id":"","packager_host":"relay.example","packager_scheme":""})");
  // A refused launch has its own prefix, which tells the user that the install before it worked.
  // The whole text is compared, so no hint may follow.
  worker_.Set("launch",
              Reply::Json({{"success", false}, {"action", "launch"}, {"error", "crashed"}}));
  base::Result<devActionOutcome> failed =
      launchDevClientApp(base::Background(), m_, 0, "com.x", "", "", Stop());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "app install succeeded but app launch failed: crashed");
}

TEST_F(DevBringupActions, DeepLinkWithoutOpenURLRouteAsksForTheManualStep) {
  // A 404 is read as a worker that lacks the route, not as a failed navigation. The result is
  // therefore ok, with the manual flag set and the link printed for the user.
  worker_.Set("open_url", Reply::Status(404));
  base::Result<devDeepLinkOutcome> r = openHotReloadDeepLink(
      base::Background(), m_, 0, " exp+app://expo-development-client/?url=x ", true, Stop());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r->manualDeepLinkRequired);
  EXPECT_EQ(worker_.Calls().back().body(),
            json({{"url", "exp+app://expo-development-client/?url=x"}}));
  EXPECT_EQ(worker_.Calls().back().body_text,
            R"({"url":"exp+app://expo-development-client/?url=x"})");
  // The full list is compared, so the order counts and no further line may be printed. The link
  // appears trimmed here too, although it was passed with spaces around it.
  std::vector<std::string> expected = {
      "info: Opening hot reload deep link...",
      "warning: Device does not support /open_url; automatic deep-link navigation is unavailable "
      "for this session",
      "info: Manual step: open this deep link on device: exp+app://expo-development-client/?url=x"};
  EXPECT_EQ(Lines(), expected);
}

TEST_F(DevBringupActions, DeepLinkFailuresCarryTheirHint) {
  // A link of spaces alone is empty after trimming and is refused with an error of its own,
  // without a hint.
  EXPECT_EQ(openHotReloadDeepLink(base::Background(), m_, 0, "  ", true, Stop()).error().text(),
            "hot reload started but deep link URL is empty");
  worker_.Set("open_url",
              Reply::Json({{"success", false}, {"action", "open_url"}, {"error", "no app"}}));
  // The flag before the stop predicate picks the hint for the same worker error: true points at
  // the dev-client link and the installed build, false at the configured scheme settings.
  base::Result<devDeepLinkOutcome> fromLink =
      openHotReloadDeepLink(base::Background(), m_, 0, "exp+app://x", true, Stop());
  ASSERT_FALSE(fromLink.ok());
  EXPECT_EQ(fromLink.error().text(),
            "deep-link navigation failed: no app\nhint: verify the Expo dev-client link matches "
            "the installed build; if the scheme or native config changed, rebuild the dev client");
  base::Result<devDeepLinkOutcome> fromScheme =
      openHotReloadDeepLink(base::Background(), m_, 0, "exp+app://x", false, Stop());
  ASSERT_FALSE(fromScheme.ok());
  EXPECT_EQ(fromScheme.error().text(),
            "deep-link navigation failed: no app\nhint: verify hotreload.providers.expo.app_scheme "
            "and try hotreload.providers.expo.use_exp_prefix: true");
  worker_.Set("open_url", Reply::Json({{"success", true}, {"action", "open_url"}}));
  base::Result<devDeepLinkOutcome> ok =
      openHotReloadDeepLink(base::Background(), m_, 0, "exp+app://x", false, Stop());
  ASSERT_TRUE(ok.ok());
  EXPECT_FALSE(ok->manualDeepLinkRequired);
}

// The body as the action writes it; the service's device proxy passes it on
// as a parsed document, whose keys reach the worker sorted.
TEST(DevActionBody, SetFieldsInTheirOrder) {
  struct Case {
    devActionBody body;
    std::string want;
  } cases[] = {
      {{}, "{}"},
      {{.install_mode = "fast", .app_url = "https://s3/a?x=1&y=<2>", .bundle_id = "b"},
       R"({"install_mode":"fast","app_url":"https://s3/a?x=1\u0026y=\u003c2\u003e","bundle_id":"b"})"},
      {{.bundle_id = "", .packager_host = "relay", .packager_scheme = ""},
       R"({"bundle_id":"","packager_host":"relay","packager_scheme":""})"},
      {{.url = "exp://x"}, R"({"url":"exp://x"})"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> text = base::json::Encode(c.body);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.want);
  }
}

// Each set field is written as a space, its name, an equals sign and its value, so an empty body
// gives an empty string and the text can be appended to a log line as it is. In app_url,
// everything after the question mark is replaced and the path stays readable.
TEST(DevActionDebugPayload, SortedWithTheAddressMasked) {
  EXPECT_EQ(formatDevActionDebugPayload({}), "");
  EXPECT_EQ(formatDevActionDebugPayload(
                {.install_mode = "fast", .app_url = "https://s3/a?sig=1", .bundle_id = "b"}),
            " app_url=https://s3/a?<redacted> bundle_id=b install_mode=fast");
  EXPECT_EQ(formatDevActionDebugPayload(
                {.bundle_id = "com.x", .packager_host = "relay", .packager_scheme = ""}),
            " bundle_id=com.x packager_host=relay packager_scheme=");
  EXPECT_EQ(formatDevActionDebugPayload({.url = "exp://x?a=1"}), " url=exp://x?a=1");
}

}  // namespace
}  // namespace tamso::cmd
