#include "auth/device_auth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "auth/internal.h"
#include "base/json/value.h"
#include "support/fake_service.h"

namespace tamso::auth {
namespace {

using harness::FakeService;
using harness::Reply;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr char kCreate[] = "/api/v1/entity/users/cli-device-authorizations";
constexpr char kRedeem[] = "/api/v1/entity/users/cli-device-authorizations/credentials";

// A clock whose sleeps return at once and move its time on by the pause:
// the pauses are recorded, and the deadline sees them pass.
class JumpingClock : public base::Clock {
 public:
  base::SteadyTime Steady() const override {
    std::lock_guard lock(mu_);
    return base::SteadyTime() + std::chrono::hours(1) + elapsed_;
  }
  base::Time Now() const override {
    std::lock_guard lock(mu_);
    return base::Time::FromUnix(1'800'000'000).Add(elapsed_);
  }
  base::Status Sleep(const base::Context& ctx, base::Duration d) override {
    if (auto err = ctx.Err()) return *err;
    std::lock_guard lock(mu_);
    waits_.push_back(d);
    elapsed_ += d;
    return base::Ok();
  }
  std::vector<base::Duration> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;
  base::Duration elapsed_{0};
  std::vector<base::Duration> waits_;
};

nlohmann::json Created(nlohmann::json overrides = nlohmann::json::object()) {
  nlohmann::json body = {
      {"device_code", "dc-1"},
      {"expires_in", 600},
      {"interval", 0},
      {"user_code", "ABCD-EFGH"},
      {"verification_uri", "https://app.example.test/device"},
      {"verification_uri_complete", "https://app.example.test/device?code=ABCD-EFGH"}};
  body.update(overrides);
  return body;
}

api::CreateCLIDeviceAuthorizationResponse Authorization(int64_t interval, int64_t expires_in) {
  api::CreateCLIDeviceAuthorizationResponse a;
  a.DeviceCode = "dc-1";
  a.Interval = interval;
  a.ExpiresIn = expires_in;
  a.VerificationUriComplete = "https://app.example.test/device?code=X";
  return a;
}

Reply Pending() {
  return Reply::Json({{"state", "pending"}});
}

base::Duration Ms(double ms) {
  return base::Duration(static_cast<int64_t>(ms * 1e6));
}

class DeviceAuthTest : public ::testing::Test {
 protected:
  DeviceAuth Login(DeviceAuthConfig config = {}) {
    if (config.BackendURL.empty()) config.BackendURL = svc_.url();
    return NewDeviceAuth(std::move(config), &clock_);
  }
  base::Result<BrowserAuthResult> Wait(int64_t interval = 0, int64_t expires_in = 600) {
    return Login().WaitForApproval(base::Background(), Authorization(interval, expires_in));
  }

  FakeService svc_;
  JumpingClock clock_;
};

// ---------------------------------------------------------------------------
// Creating an authorization

TEST_F(DeviceAuthTest, CreateSendsOnlyTheContentTypeAndTheSetKeys) {
  svc_.On("POST", kCreate, Reply::Json(Created()));
  DeviceAuth login = Login({.BackendURL = svc_.url() + "/",
                            .ClientInstanceID = "0123456789abcdef0123456789abcdef",
                            .DeviceLabel = "build box",
                            .ClientSource = api::kCLIClientSourceCursorPlugin});
  auto created = login.CreateAuthorization(base::Background());
  ASSERT_TRUE(created.ok()) << created.error().text();
  EXPECT_EQ(created->DeviceCode, "dc-1");
  EXPECT_EQ(created->ExpiresIn, 600);
  EXPECT_EQ(created->UserCode, "ABCD-EFGH");
  EXPECT_EQ(created->VerificationUri, "https://app.example.test/device");
  EXPECT_EQ(created->VerificationUriComplete, "https://app.example.test/device?code=ABCD-EFGH");

  auto reqs = svc_.Requests();
  ASSERT_EQ(reqs.size(), 1u) << svc_.Describe();
  EXPECT_EQ(reqs[0].raw_path, kCreate) << "a single slash before api";
  EXPECT_EQ(reqs[0].body, R"({"client_instance_id":"0123456789abcdef0123456789abcdef",)"
                          R"("client_source":"cursor_plugin","device_label":"build box"})");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  for (const auto& [name, value] : reqs[0].headers) {
    EXPECT_FALSE(name.starts_with("X-Tamso") || name.starts_with("x-tamso")) << name;
  }

  ASSERT_TRUE(Login().CreateAuthorization(base::Background()).ok());
  EXPECT_EQ(svc_.Requests().back().body, "{}") << "unset keys are left out";
}

TEST_F(DeviceAuthTest, CreateFailures) {
  struct Row {
    std::string name;
    Reply reply;
    std::string error;
    int status = 0;  // the deviceStatusError's, when one is expected
  };
  for (const Row& row : {
           Row{"no device code", Reply::Json(Created({{"device_code", ""}})),
               "the server returned an unusable authorization request"},
           Row{"no complete address",
               Reply::Json(Created({{"verification_uri_complete", nullptr}})),
               "the server returned an unusable authorization request"},
           Row{"text detail", Reply::Error(400, "bad", "label too long"),
               "authorization request failed (400): label too long", 400},
           Row{"list detail", Reply::Json({{"detail", {"a", "b"}}}, 400),
               "authorization request failed with status 400", 400},
           Row{"html body", Reply::Html(502, "<html><body>bad gateway</body></html>"),
               "authorization request failed with status 502", 502},
           Row{"not json", Reply::Text("ok"), "failed to read the authorization response: "},
           Row{"wrong type", Reply::Json(Created({{"expires_in", "soon"}})),
               "failed to read the authorization response: "},
           Row{"cut off", Reply::Truncated(Created().dump(), 10, 200, "application/json"),
               "failed to read the authorization response: "},
           Row{"dropped", Reply::Drop(), "failed to reach Tamso: "},
       }) {
    SCOPED_TRACE(row.name);
    svc_.On("POST", kCreate, row.reply);
    auto created = Login().CreateAuthorization(base::Background());
    ASSERT_FALSE(created.ok());
    EXPECT_THAT(created.error().text(), HasSubstr(row.error));
    const auto* status = base::As<deviceStatusError>(created.error());
    EXPECT_EQ(status ? status->StatusCode : 0, row.status);
  }
}

TEST_F(DeviceAuthTest, UnreachableAndMalformedAddresses) {
  int port = 0;
  {
    FakeService gone;
    port = gone.port();
  }
  auto created = NewDeviceAuth({.BackendURL = "http://127.0.0.1:" + std::to_string(port)})
                     .CreateAuthorization(base::Background());
  ASSERT_FALSE(created.ok());
  EXPECT_THAT(created.error().text(), HasSubstr("failed to reach Tamso: "));

  created =
      NewDeviceAuth({.BackendURL = "http://bad host"}).CreateAuthorization(base::Background());
  ASSERT_FALSE(created.ok());
  EXPECT_THAT(created.error().text(), HasSubstr("failed to build authorization request: "));
}

// ---------------------------------------------------------------------------
// Waiting for approval

TEST_F(DeviceAuthTest, PendingAnswersGrowThePauseUntilApproval) {
  svc_.Script("POST", kRedeem,
              {Pending(), Pending(), Pending(), Pending(), Pending(),
               Reply::Json({{"state", "approved"},
                            {"api_key_token", "issued-key"},
                            {"api_key_id", "kid"},
                            {"email", "a@example.com"},
                            {"org_id", "org"},
                            {"user_id", "user"}})});
  auto result = Wait();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(*result, (BrowserAuthResult{"issued-key", "a@example.com", "org", "user", "kid",
                                        "api_key", ""}));
  EXPECT_THAT(clock_.waits(),
              ElementsAre(seconds(5), Ms(7500), Ms(11250), seconds(15), seconds(15), seconds(15)));
  auto polls = svc_.Requests("POST", kRedeem);
  ASSERT_EQ(polls.size(), 6u);
  for (const auto& poll : polls) {
    EXPECT_EQ(poll.body, R"({"device_code":"dc-1"})");
    EXPECT_EQ(poll.Header("Content-Type"), "application/json");
    EXPECT_FALSE(poll.HasHeader("Authorization"));
  }
}

TEST_F(DeviceAuthTest, AServerIntervalIsTheFirstPauseEvenBelowFiveSeconds) {
  std::vector<Reply> replies(6, Pending());
  replies.push_back(Reply::Json({{"state", "approved"}, {"api_key_token", "k"}}));
  svc_.Script("POST", kRedeem, replies);
  auto result = Wait(/*interval=*/2);
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(*result, (BrowserAuthResult{"k", "", "", "", "", "api_key", ""}));
  EXPECT_THAT(clock_.waits(), ElementsAre(seconds(2), seconds(3), Ms(4500), Ms(6750), Ms(10125),
                                          seconds(15), seconds(15)));

  JumpingClock other;
  svc_.Script("POST", kRedeem, {Reply::Json({{"state", "denied"}})});
  (void)NewDeviceAuth({.BackendURL = svc_.url()}, &other)
      .WaitForApproval(base::Background(), Authorization(1, 600));
  EXPECT_THAT(other.waits(), ElementsAre(seconds(1)));
}

TEST_F(DeviceAuthTest, EndsAsExpired) {
  // No lifetime: expired before any pause or poll.
  auto result = Wait(0, 0);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().SameAs(ErrDeviceAuthorizationExpired()));
  EXPECT_TRUE(clock_.waits().empty());
  EXPECT_EQ(svc_.Count("POST", kRedeem), 0u);

  // The local deadline: 30 seconds pass after the fourth pause.
  svc_.On("POST", kRedeem, Pending());
  result = Wait(0, 30);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(base::Is(result.error(), ErrDeviceAuthorizationExpired()));
  EXPECT_EQ(result.error().text(), "the authorization request expired; run the command again");
  EXPECT_EQ(svc_.Count("POST", kRedeem), 4u);

  // The service's 404, whatever its body.
  svc_.On("POST", kRedeem, Reply::Error(404, "not found", "gone"));
  result = Wait();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(base::Is(result.error(), ErrDeviceAuthorizationExpired()));
}

TEST_F(DeviceAuthTest, TerminalAnswers) {
  struct Row {
    std::string name;
    Reply reply;
    std::string error;
  };
  for (const Row& row : {
           Row{"denied", Reply::Json({{"state", "denied"}}),
               "the authorization request was denied"},
           Row{"approved without key",
               Reply::Json({{"state", "approved"}, {"api_key_token", nullptr}}),
               "the approval did not include a usable credential"},
           Row{"approved with empty key",
               Reply::Json({{"state", "approved"}, {"api_key_token", ""}}),
               "the approval did not include a usable credential"},
           Row{"expired state", Reply::Json({{"state", "expired"}}),
               "the server reported an unknown authorization state \"expired\""},
           Row{"no state", Reply::Json(nlohmann::json::object()),
               "the server reported an unknown authorization state \"\""},
           Row{"server error", Reply::Error(500, "boom"),
               "authorization request failed with status 500"},
       }) {
    SCOPED_TRACE(row.name);
    svc_.On("POST", kRedeem, row.reply);
    auto result = Wait();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), row.error);
    EXPECT_EQ(base::Is(result.error(), ErrDeviceAuthorizationDenied()), row.name == "denied");
  }
}

TEST_F(DeviceAuthTest, CancellingEndsAPauseAtOnce) {
  svc_.On("POST", kRedeem, Pending());
  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(milliseconds(200));
    cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto result =
      NewDeviceAuth({.BackendURL = svc_.url()}).WaitForApproval(ctx, Authorization(0, 600));
  canceller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().SameAs(base::Canceled())) << result.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(4));
  EXPECT_EQ(svc_.Count("POST", kRedeem), 0u);
}

TEST_F(DeviceAuthTest, PollSpacingInTheRequestLog) {
  svc_.On("POST", kCreate, Reply::Json(Created({{"interval", 1}})));
  svc_.Script("POST", kRedeem,
              {Pending(), Pending(), Reply::Json({{"state", "approved"}, {"api_key_token", "k"}})});
  DeviceAuth login = NewDeviceAuth({.BackendURL = svc_.url()});  // real time
  auto created = login.CreateAuthorization(base::Background());
  ASSERT_TRUE(created.ok()) << created.error().text();
  auto result = login.WaitForApproval(base::Background(), *created);
  ASSERT_TRUE(result.ok()) << result.error().text();

  auto log = svc_.Requests();
  ASSERT_EQ(log.size(), 4u) << svc_.Describe();
  std::vector<base::Duration> gaps;
  for (size_t i = 1; i < log.size(); ++i)
    gaps.push_back(log[i].at - log[i - 1].at);
  // Never shorter than the pause; each longer than the one before.
  EXPECT_GE(gaps[0], Ms(990));
  EXPECT_GE(gaps[1], Ms(1490));
  EXPECT_GE(gaps[2], Ms(2240));
  EXPECT_LT(gaps[0], gaps[1]);
  EXPECT_LT(gaps[1], gaps[2]);
}

// ---------------------------------------------------------------------------
// Small rules

TEST(DeviceAuthRulesTest, PollIntervals) {
  EXPECT_EQ(pollInterval(0), seconds(5));
  EXPECT_EQ(pollInterval(-3), seconds(5));
  EXPECT_EQ(pollInterval(1), seconds(1));
  EXPECT_EQ(pollInterval(30), seconds(30)) << "a long server interval is kept";
  EXPECT_GT(pollInterval(INT64_MAX), seconds(0));
  EXPECT_EQ(nextPollInterval(seconds(5)), Ms(7500));
  EXPECT_EQ(nextPollInterval(base::Duration(3)), base::Duration(4)) << "cut to nanoseconds";
  EXPECT_EQ(nextPollInterval(seconds(11)), seconds(15));
  EXPECT_EQ(nextPollInterval(seconds(30)), seconds(15));

  base::SteadyTime now = base::SteadyTime() + std::chrono::hours(1);
  EXPECT_EQ(PollDeadline(Authorization(0, 90), now), now + seconds(90));
}

TEST(DeviceAuthRulesTest, DetailsAndTexts) {
  EXPECT_EQ(decodeDetail(R"({"detail": "too many"})"), "too many");
  EXPECT_EQ(decodeDetail(R"({"detail": ["a"]})"), "");
  EXPECT_EQ(decodeDetail(R"({"detail": 3})"), "");
  EXPECT_EQ(decodeDetail(R"({"error": "x"})"), "");
  EXPECT_EQ(decodeDetail("[1]"), "");
  EXPECT_EQ(decodeDetail("<html>"), "");
  EXPECT_EQ(decodeDetail(""), "");
  EXPECT_EQ((deviceStatusError{400, "x"}).Text(), "authorization request failed (400): x");
  EXPECT_EQ((deviceStatusError{400, ""}).Text(), "authorization request failed with status 400");
  EXPECT_EQ(derefString(std::nullopt), "");
  EXPECT_EQ(derefString(std::string("v")), "v");
}

// A browser is sent only to a well-formed https address with a host, or to
// an http one when the service is on this machine, without user information
// and on the web app's host or the service's.
TEST(DeviceAuthRulesTest, TheVerificationAddressesABrowserIsSentTo) {
  const std::string no_https = "it is not an https address";
  const std::string remote_http =
      "it is not an https address, and the service is not on this machine";
  const std::string characters = "it holds characters that no web address has";
  const std::string no_host = "it names no host";
  const std::string userinfo = "it puts user information before its host";
  const std::string other_host = "its host is neither the web app's nor the service's";
  const std::string api = "https://api.tamso.test";
  const std::string app = "https://app.tamso.test";
  struct Case {
    std::string address;
    std::string backend;
    std::string app;
    std::string refusal;  // "" : opened
  };
  const Case cases[] = {
      {"https://app.tamso.test/device?code=AB-CD", api, app, ""},
      {"HTTPS://app.tamso.test:8443/device#top", api, app, ""},
      {"https://APP.Tamso.Test/device", api, app, ""},
      {"https://api.tamso.test/device", api, app, ""},
      {"https://app.tamso.test/device?code=AB-CD", "http://127.0.0.1:8000", app, ""},
      {"http://127.0.0.1:3000/device?code=A", "http://127.0.0.1:8000", app, ""},
      {"http://localhost:3000/device", "http://localhost:8000/", app, ""},
      {"http://app.local.test/device", "http://[::1]:8000", "http://app.local.test:3000", ""},
      {"http://app.tamso.test/device", api, app, remote_http},
      {"http://127.0.0.1:3000/device", api, app, remote_http},
      {"javascript:alert(document.cookie)", api, app, no_https},
      {"javascript:alert(1)", "http://127.0.0.1:8000", app, no_https},
      {"file:///etc/passwd", "http://127.0.0.1:8000", app, no_https},
      {"data:text/plain;base64,SGVsbG8=", api, app, no_https},
      {"https://app.tamso.test/<script>", api, app, characters},
      {"https:///device", api, app, no_host},
      {"https:app.tamso.test/device", api, app, no_host},
      {"https://app.tamso.test/dev\x1b[2Jice", api, app, characters},
      {"https://app.tamso.test/\x1b]8;;https://evil.test\x07"
       "device",
       api, app, characters},
      {"https://app.tamso.test/a b", api, app, characters},
      {"https://app.tamso.test/\u202edevice", api, app, characters},
      {"https://app.tamso.test\\@evil.test/", api, app, characters},
      {"https://app.tamso.test/%zz", api, app, "it is not a web address"},
      // The host is what follows the user information.
      {"https://app.tamso.test@evil.example/device", api, app, userinfo},
      {"https://user:secret@app.tamso.test/device", api, app, userinfo},
      {"https://@app.tamso.test/device", api, app, userinfo},
      {"http://127.0.0.1@evil.example/device", "http://127.0.0.1:8000", app, userinfo},
      {"https://evil.example/device?code=AB-CD", api, app, other_host},
      {"https://app.tamso.test.evil.example/device", api, app, other_host},
      {"https://tamso.test/device", api, app, other_host},
      {"http://127.0.0.2:3000/device", "http://127.0.0.1:8000", app, other_host},
      // Without a web app's address, the service's host alone.
      {"https://api.tamso.test/device", api, "", ""},
      {"https://app.tamso.test/device", api, "", other_host},
      {"https://app.tamso.test/device", api, "not an address", other_host},
      {"", api, app, "the service sent none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " from " + c.backend + " and " + c.app);
    base::Status checked = CheckVerificationAddress(c.address, c.backend, c.app);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error().text();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().text(), c.refusal);
    }
  }
}

TEST(DeviceAuthRulesTest, ClientSourceFromTheEnvironment) {
  auto from = [](std::optional<std::string> value) {
    return ClientSourceFromEnv([value](const std::string& name) -> std::optional<std::string> {
      return name == "TAMSO_CLIENT_SOURCE" ? value : std::nullopt;
    });
  };
  EXPECT_EQ(from(" cursor_plugin\t"), api::kCLIClientSourceCursorPlugin);
  EXPECT_EQ(from("cursor_plugin"), api::kCLIClientSourceCursorPlugin);
  EXPECT_EQ(from("Cursor_Plugin"), std::nullopt);
  EXPECT_EQ(from("other"), std::nullopt);
  EXPECT_EQ(from(""), std::nullopt);
  EXPECT_EQ(from(std::nullopt), std::nullopt);
}

TEST(DeviceAuthRulesTest, SleepOrCancel) {
  EXPECT_TRUE(sleepOrCancel(base::Background(), milliseconds(20)).ok());
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  auto started = std::chrono::steady_clock::now();
  base::Status s = sleepOrCancel(ctx, seconds(30));
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(base::Is(s.error(), base::Canceled()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(5));
}

}  // namespace
}  // namespace tamso::auth
