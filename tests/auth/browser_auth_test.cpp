/*
 * Drives the browser login from both ends: it captures the address that the login asks to open,
 * then plays the browser by calling the loopback callback named in that address. RunningLogin
 * keeps the blocking Authenticate call on its own thread, so a test can read the port and state,
 * send requests and then collect the outcome with Join. StandInBrowserTest goes through the system
 * opener instead, with a browser program found on PATH and a local service acting as the web app.
 * The browser opener and PATH are process-wide state, so two logins set up this way must not
 * overlap.
 */
#include "auth/browser_auth.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/chan.h"
#include "base/url.h"
#include "platform/http/http.h"
#include "scoped_env.h"
#include "support/curl.h"
#include "support/fake_browser.h"
#include "support/fake_service.h"
#include "ui/output.h"

namespace tamso::auth {
namespace {

using testing::ScopedEnv;

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
namespace http = platform::http;

// Runs one login on a thread of its own; the browser is a recorder of the
// address it is asked to open.
class RunningLogin {
 public:
  explicit RunningLogin(BrowserAuthConfig config, base::Status open_result = base::Ok())
      : ctx_(base::WithCancel(base::Background())) {
    // The opener has to be in place before the thread starts, because Authenticate may call it at
    // once. It captures this, so the object must not move, and the destructor removes it again.
    // The address is recorded before open_result is returned, so the port can be read even when
    // opening is made to fail.
    ui::SetBrowserOpener([this, open_result](const std::string& address) {
      (void)opened_.TrySend(address);
      return open_result;
    });
    thread_ = std::thread([this, config = std::move(config)] {
      // Written on the login thread and read after join(), which orders the two accesses without a
      // lock.
      result_.emplace(NewBrowserAuth(config).Authenticate(ctx_.first));
    });
  }
  // A failed ASSERT can leave a test without a Join. Cancelling first lets Authenticate return so
  // that join() does not wait for the login's timeout; destroying a thread that is still joinable
  // would end the process. The opener is removed last, when the login can no longer call it.
  ~RunningLogin() {
    ctx_.second();
    if (thread_.joinable()) thread_.join();
    ui::SetBrowserOpener(nullptr);
  }

  // The opened address (waited for once).
  const base::url::URL& Opened() {
    // The channel delivers the address once, so it is kept for later calls. That also lets Port()
    // and State() work after the login has ended.
    if (!url_) url_ = WaitOpened();
    return *url_;
  }
  std::string Port() { return Opened().Query().Get("port"); }
  std::string State() { return Opened().Query().Get("state"); }

  // A request to the loopback server.
  http::Response Call(const std::string& target, const std::string& method = "GET") {
    http::Client client({.timeout = std::chrono::seconds(10)});
    http::Request req{.method = method, .url = "http://127.0.0.1:" + Port() + target};
    auto resp = client.Do(base::Background(), std::move(req));
    // A transport failure is recorded and an empty response returned, so the caller's own checks
    // still run.
    EXPECT_TRUE(resp.ok()) << (resp.ok() ? "" : resp.error().text());
    return resp.ok() ? std::move(resp).value() : http::Response{};
  }

  void Cancel() { ctx_.second(); }

  // To be called once: it moves the result out, and joining the same thread again would throw. The
  // destructor then finds the thread no longer joinable.
  base::Result<BrowserAuthResult> Join() {
    thread_.join();
    return std::move(*result_);
  }

 private:
  base::url::URL WaitOpened() {
    // The wait is bounded, so a login that does not open the browser fails the test instead of
    // hanging it.
    auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(10));
    auto got = opened_.Recv(ctx);
    cancel();
    EXPECT_TRUE(got.ok() && got->has_value()) << "the browser was not opened";
    // The substitute address parses, so the test goes on with a usable URL object after the
    // failure is recorded.
    auto url = base::url::Parse(got.ok() && got->has_value() ? **got : "http://invalid/");
    EXPECT_TRUE(url.ok());
    return std::move(url).value();
  }

  std::pair<base::Context, base::CancelFunc> ctx_;
  // Room for one address lets the opener drop it off without waiting for the test to read it.
  base::Chan<std::string> opened_{1};
  std::optional<base::url::URL> url_;
  std::optional<base::Result<BrowserAuthResult>> result_;
  std::thread thread_;
};

// The 30 seconds outlast the 10-second waits in RunningLogin, so a missing step is reported by the
// wait and not as a login timeout.
BrowserAuthConfig Config(std::string app_url = "http://app.example.test") {
  return BrowserAuthConfig{.AppURL = std::move(app_url),
                           .Timeout = std::chrono::seconds(30),
                           .ClientInstanceID = "0123456789abcdef0123456789abcdef",
                           .DeviceLabel = "build box"};
}

// Binding to the same loopback address fails while another socket listens on the port. The probe
// closes its socket at once, so it does not hold the port itself.
bool PortIsFree(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

TEST(BrowserAuthTest, CompletesWithTheCallbackAndAnswersTheSuccessPage) {
  // The base address brings a path and a query of its own. The path is replaced by /cli/auth, team
  // is kept, and port=0 gives way to the real port.
  RunningLogin login(Config("http://app.example.test/some/base?team=blue&port=0"));
  const base::url::URL& opened = login.Opened();
  EXPECT_EQ(opened.scheme, "http");
  EXPECT_EQ(opened.host, "app.example.test");
  EXPECT_EQ(opened.path, "/cli/auth");
  std::string state = opened.Query().Get("state");
  EXPECT_THAT(state, MatchesRegex("[0-9a-f]{64}"));
  // Parameters are in key order, and the space in the device label is written as a plus sign.
  EXPECT_EQ(opened.raw_query,
            "client_instance_id=0123456789abcdef0123456789abcdef"
            "&device_label=build+box&port=" +
                login.Port() + "&state=" + state + "&team=blue");

  // token appears twice and the first value is the one that counts; %40 in the email is decoded to
  // @.
  http::Response resp = login.Call("/callback?state=" + state +
                                   "&token=tok.en&email=a%40example.com&org_id=org&user_id=user"
                                   "&api_key_id=kid&auth_method=api_key&token=second");
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(resp.body, HasSubstr("<title>Tamso CLI - Authentication Successful</title>"));
  EXPECT_THAT(resp.body, HasSubstr("You have successfully authenticated with the Tamso CLI."));
  EXPECT_THAT(resp.body, HasSubstr("You can close this window and return to your terminal."));
  EXPECT_THAT(resp.body, HasSubstr("#9D61FF"));

  auto result = login.Join();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(*result,
            (BrowserAuthResult{"tok.en", "a@example.com", "org", "user", "kid", "api_key", ""}));
}

TEST(BrowserAuthTest, WithoutIdentityOnlyPortAndStateAreAdded) {
  BrowserAuthConfig config = Config();
  // Empty identity values are left out of the address, not sent as empty parameters.
  config.ClientInstanceID.clear();
  config.DeviceLabel.clear();
  RunningLogin login(config);
  const base::url::URL& opened = login.Opened();
  EXPECT_EQ(opened.raw_query, "port=" + login.Port() + "&state=" + login.State());
  login.Cancel();
  auto result = login.Join();
  ASSERT_FALSE(result.ok());
  // The cause stays recognisable as a cancellation, which sets this end apart from a timeout.
  EXPECT_TRUE(base::Is(result.error(), base::Canceled())) << result.error().text();
  EXPECT_TRUE(PortIsFree(std::stoi(login.Port())));
}

TEST(BrowserAuthTest, RefusesCallbacksThatDoNotComplete) {
  // The two messages differ on purpose: page_message is the HTML-escaped text in the page,
  // login_error the plain text returned to the caller.
  struct Row {
    std::string name;
    std::string query;  // "{state}" is replaced by the right state
    std::string page_message;
    std::string login_error;
  };
  for (const Row& row : {
           // Besides being refused with a page, each of these requests ends the login with an
           // error. The row with both an error and a token shows that the error wins.
           Row{"no state", "token=t", "Invalid state parameter",
               "authentication failed: invalid_state"},
           Row{"wrong state", "state={wrong}&token=t", "Invalid state parameter",
               "authentication failed: invalid_state"},
           Row{"short state", "state=abc&token=t", "Invalid state parameter",
               "authentication failed: invalid_state"},
           Row{"web-app error", "state={state}&error=access_denied&token=t",
               "Authentication error: access_denied", "authentication failed: access_denied"},
           Row{"markup in error", "state={state}&error=%3Cb%3E%22x%22%20%26%20'y'%3C%2Fb%3E",
               "Authentication error: &lt;b&gt;&#34;x&#34; &amp; &#39;y&#39;&lt;/b&gt;",
               "authentication failed: <b>\"x\" & 'y'</b>"},
           Row{"no token", "state={state}&email=a%40example.com", "Missing token",
               "authentication failed: missing_token"},
       }) {
    SCOPED_TRACE(row.name);
    RunningLogin login(Config());
    std::string state = login.State();
    std::string wrong = state;
    // Changing one digit keeps the length and the hex form, so the value can be refused only by
    // comparing it with the real state.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    std::string query = row.query;
    // Both placeholders are 7 characters long, hence the 7 in the two replacements.
    if (auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, state);
    if (auto at = query.find("{wrong}"); at != std::string::npos) query.replace(at, 7, wrong);

    http::Response resp = login.Call("/callback?" + query);
    EXPECT_EQ(resp.status, 400);
    EXPECT_EQ(resp.headers.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_THAT(resp.body, HasSubstr("<title>Tamso CLI - Authentication Error</title>"));
    EXPECT_THAT(resp.body, HasSubstr("Authentication Failed"));
    EXPECT_THAT(resp.body, HasSubstr("There was a problem authenticating with the Tamso CLI."));
    EXPECT_THAT(resp.body, HasSubstr(row.page_message));
    // Checked for each row; it matters for the one whose error holds markup, which must reach the
    // page escaped.
    EXPECT_THAT(resp.body, Not(HasSubstr("<b>")));

    auto result = login.Join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), row.login_error);
  }
}

// Only requests addressed to the loopback address and port that the web app
// was given reach the callback, and of those that name an Origin only the
// web app's: no other page can end the login (curl sends them, as a page
// elsewhere or a name rebound to 127.0.0.1 would).
TEST(BrowserAuthTest, OnlyRequestsToItsOwnAddressAndFromTheWebAppReachTheCallback) {
  // The host is given in mixed case and with a path. The origin that is accepted below is in lower
  // case, keeps the port and has no path.
  RunningLogin login(Config("https://App.Example.test:8443/base"));
  const std::string port = login.Port();
  // The state is the right one, so a refusal below can be due only to the header under test.
  const std::string callback = "http://127.0.0.1:" + port + "/callback?state=" + login.State();
  // A host must match in both address and port, so localhost and a missing or different port are
  // refused. An origin must match in scheme, host and port: the last two entries miss the port and
  // the scheme. With curl, "Host:" without a value removes the header.
  const std::vector<std::string> refused = {
      "Host: evil.test:" + port,
      "Host: localhost:" + port,
      "Host: 127.0.0.1",
      "Host: 127.0.0.1:1",
      "Host:",  // none
      "Origin: https://evil.test",
      "Origin: null",
      "Origin: https://app.example.test",
      "Origin: http://app.example.test:8443",
  };
  for (const std::string& header : refused) {
    SCOPED_TRACE(header);
    harness::CurlResult r = harness::Curl({"-H", header, callback + "&token=refused"});
    EXPECT_EQ(r.status, 403) << r.err;
    EXPECT_EQ(r.body, "forbidden\n");
  }
  // Success here also shows that the login was still waiting after the nine refusals.
  harness::CurlResult ok =
      harness::Curl({"-H", "Origin: https://app.example.test:8443", callback + "&token=tok"});
  EXPECT_EQ(ok.status, 200) << ok.err;
  auto result = login.Join();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->Token, "tok") << "no refused request reached the callback";
}

TEST(BrowserAuthTest, OtherPathsDoNotEndTheLoginAndAnyMethodReachesTheCallback) {
  RunningLogin login(Config());
  EXPECT_EQ(login.Call("/").status, 404);
  EXPECT_EQ(login.Call("/favicon.ico").status, 404);
  // State and token are right, so the 404 is due to the path alone: the callback path is matched
  // exactly, not as a prefix.
  EXPECT_EQ(login.Call("/callback/extra?state=" + login.State() + "&token=t").status, 404);

  http::Response resp = login.Call("/callback?state=" + login.State() + "&token=t", "POST");
  EXPECT_EQ(resp.status, 200);
  auto result = login.Join();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->Token, "t");
}

TEST(BrowserAuthTest, TimesOutAndReleasesThePort) {
  BrowserAuthConfig config = Config();
  // Long enough for the port check below, which has to run while the login is still waiting.
  config.Timeout = std::chrono::seconds(1);
  RunningLogin login(config);
  int port = std::stoi(login.Port());
  EXPECT_FALSE(PortIsFree(port)) << "the port is held while the login waits";
  auto result = login.Join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "authentication timed out after 1s");
  EXPECT_TRUE(PortIsFree(port));
}

TEST(BrowserAuthTest, BrowserAndAddressFailures) {
  {
    // Opening the browser fails after the port has been taken, so the login must give the port
    // back on this path too.
    RunningLogin login(Config(), base::Error("no handler"));
    int port = std::stoi(login.Port());
    auto result = login.Join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "failed to open browser: no handler");
    EXPECT_TRUE(PortIsFree(port));
  }
  {
    BrowserAuthConfig config = Config("http://bad host/");
    // The address is rejected while it is parsed, so the call returns at once and needs neither a
    // thread nor an opener.
    auto result = NewBrowserAuth(config).Authenticate(base::Background());
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().text(), HasSubstr("invalid app URL: "));
  }
}

// The system opener with the stand-in browser first on PATH: it loads the
// web app's page, which redirects to the loopback callback.
class StandInBrowserTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so browser_ exists when its directory is put in
  // front of PATH. getenv returns null for an unset variable, and building a std::string from null
  // is undefined, hence the test.
  StandInBrowserTest()
      : path_("PATH", browser_.bin_dir() + ":" +
                          std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
    // Without an opener set by a test, the system one is used, which finds its program through
    // PATH.
    ui::SetBrowserOpener(nullptr);
  }

  // Blocks until the browser process has followed the redirect to the callback, or until the 30
  // seconds of Config run out.
  base::Result<BrowserAuthResult> Login() {
    BrowserAuthConfig config = Config(svc_.url());
    return NewBrowserAuth(config).Authenticate(base::Background());
  }

  harness::FakeService svc_;
  harness::FakeBrowser browser_{/*fetch=*/true};
  // Must stay below browser_, whose directory its initialiser reads. It is also destroyed first,
  // while that directory's owner still exists.
  ScopedEnv path_;
};

TEST_F(StandInBrowserTest, CompletesThroughTheWebAppRedirect) {
  svc_.ServeBrowserSignIn({{"token", "issued-key"},
                           {"email", "a@example.com"},
                           {"org_id", "org"},
                           {"user_id", "user"},
                           {"api_key_id", "kid"},
                           {"auth_method", "api_key"}});
  auto result = Login();
  ASSERT_TRUE(result.ok()) << result.error().text() << "\n" << svc_.Describe();
  EXPECT_EQ(*result, (BrowserAuthResult{"issued-key", "a@example.com", "org", "user", "kid",
                                        "api_key", ""}));

  auto page = svc_.WaitForRequest("GET", "/cli/auth");
  ASSERT_TRUE(page.has_value());
  EXPECT_THAT(page->Query("state"), MatchesRegex("[0-9a-f]{64}"));
  EXPECT_EQ(page->Query("client_instance_id"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(page->Query("device_label"), "build box");
  // Login can return as soon as the callback is handled, while the browser process is still
  // recording its fetch, so the record has to be waited for.
  ASSERT_TRUE(browser_.WaitForFetches(1));
  auto fetch = browser_.Fetches().at(0);
  EXPECT_EQ(fetch.status, 200);
  // The port in the final address is the one the web app was given, so the redirect came back to
  // this login.
  EXPECT_THAT(fetch.final_url, HasSubstr("http://127.0.0.1:" + page->Query("port") + "/callback?"));
}

TEST_F(StandInBrowserTest, RefusesARedirectWithAnotherState) {
  // 64 digits have the length and form of a real state, so the refusal comes from the comparison.
  // A random state of that length equals this one with negligible probability.
  svc_.On("GET", "/cli/auth", [](const harness::RecordedRequest& r) {
    return harness::Reply::Redirect("http://127.0.0.1:" + r.Query("port") +
                                    "/callback?state=" + std::string(64, 'f') + "&token=stolen");
  });
  auto result = Login();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "authentication failed: invalid_state");
  ASSERT_TRUE(browser_.WaitForFetches(1));
  // The browser was shown the error page, and did not just lose its connection when the login
  // ended.
  EXPECT_EQ(browser_.Fetches().at(0).status, 400);
}

}  // namespace
}  // namespace tamso::auth
