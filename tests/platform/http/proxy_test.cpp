/*
 * Checks how the HTTP client picks a proxy from the environment, first as a bare rule and then
 * with real traffic. A table gives ProxyForURL one environment and URL at a time; the fixture
 * tests then send requests through a running tinyproxy to a loopback server, and judge the route
 * by what that server received and what the proxy logged. The tests share the process environment,
 * so they change it only through ProxyEnv, which must outlive the requests that depend on it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>

#include "platform/http/http.h"
#include "platform/http/loopback.h"
#include "platform/http/tinyproxy.h"
#include "support/free_port.h"
#include "support/temp_dirs.h"

namespace tamso::platform::http {
namespace {

using namespace std::chrono_literals;
using tamso::testing::LoopbackServer;
using tamso::testing::TinyProxy;
using ::testing::HasSubstr;
using ::testing::Not;

// Both spellings are listed because environment names are case-sensitive on POSIX, so each has to
// be cleared by itself. A name missing here would be neither cleared nor restored, and a value
// from the developer's shell could then change a result.
const char* const kProxyVars[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                  "NO_PROXY",   "no_proxy",   "ALL_PROXY",   "all_proxy"};

// Sets exactly the given proxy variables for the test's lifetime.
class ProxyEnv {
 public:
  // Clearing has to come before setting, or it would wipe the values just given. A variable that
  // is not in vars therefore stays unset during the test.
  explicit ProxyEnv(const std::map<std::string, std::string>& vars) {
    for (const char* name : kProxyVars) {
      // The value is copied into a string before unsetenv, which may invalidate the pointer from
      // getenv. A variable set to "" is saved too, since getenv returns null only for an unset
      // one.
      if (const char* v = getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    for (const auto& [k, v] : vars)
      setenv(k.c_str(), v.c_str(), 1);
  }
  // Clears first, so that a variable the test added but the process did not have before disappears
  // again; saved_ holds only those that existed.
  ~ProxyEnv() {
    for (const char* name : kProxyVars)
      unsetenv(name);
    for (const auto& [k, v] : saved_)
      setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST(ProxyRuleTest, EnvironmentDecidesPerAddress) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string url;
    // Holds the proxy URL, or nullopt when the connection must be direct.
    std::optional<std::string> want;
  };
  const std::string P = "http://proxy.corp:3128";
  const std::vector<Case> cases = {
      {{}, "https://api.example.com/x", std::nullopt},
      {{{"HTTPS_PROXY", P}}, "https://api.example.com/x", P},
      {{{"https_proxy", P}}, "https://api.example.com/x", P},
      {{{"HTTPS_PROXY", P}, {"https_proxy", "http://lower:1"}}, "https://api.example.com/x", P},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}},
       "https://api.example.com/x",
       "http://lower:1"},
      {{{"HTTPS_PROXY", P}}, "http://api.example.com/x", std::nullopt},
      {{{"HTTP_PROXY", P}}, "http://api.example.com/x", P},
      {{{"http_proxy", P}}, "http://api.example.com/x", P},
      {{{"HTTP_PROXY", P}}, "https://api.example.com/x", std::nullopt},
      {{{"HTTPS_PROXY", P}}, "wss://relay.example.com/ws", P},
      {{{"HTTP_PROXY", P}}, "ws://relay.example.com/ws", P},
      {{{"HTTPS_PROXY", "proxy.corp:3128"}}, "https://api.example.com/", P},
      {{{"HTTPS_PROXY", "socks5://s:1080"}}, "https://api.example.com/", "socks5://s:1080"},
      // Loopback is never proxied.
      {{{"HTTP_PROXY", P}}, "http://localhost:8000/x", std::nullopt},
      {{{"HTTP_PROXY", P}}, "http://LOCALHOST:8000/x", std::nullopt},
      {{{"HTTP_PROXY", P}}, "http://127.0.0.1:8000/x", std::nullopt},
      {{{"HTTP_PROXY", P}}, "http://127.9.8.7/x", std::nullopt},
      {{{"HTTP_PROXY", P}}, "http://[::1]:8000/x", std::nullopt},
      {{{"HTTP_PROXY", P}}, "http://10.0.0.1/x", P},
      // NO_PROXY forms.
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", "*"}}, "https://api.example.com/", std::nullopt},
      {{{"HTTPS_PROXY", P}, {"no_proxy", "example.com"}}, "https://api.example.com/", std::nullopt},
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", "example.com"}}, "https://example.com/", std::nullopt},
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", "example.com"}}, "https://notexample.com/", P},
      // Entries are trimmed of Unicode white space, not only ASCII.
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", "other.org,\u00a0example.com\u3000"}},
       "https://example.com/",
       std::nullopt},
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", ".example.com"}}, "https://example.com/", P},
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", ".example.com"}},
       "https://api.example.com/",
       std::nullopt},
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", "*.example.com"}},
       "https://api.example.com/",
       std::nullopt},
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", "*.example.com"}}, "https://example.com/", P},
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", " other.org , EXAMPLE.com "}},
       "https://api.example.com/",
       std::nullopt},
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", "example.com:443"}}, "https://example.com/", std::nullopt},
      {{{"HTTPS_PROXY", P}, {"NO_PROXY", "example.com:8443"}}, "https://example.com/", P},
      {{{"HTTP_PROXY", P}, {"NO_PROXY", "10.0.0.0/8"}}, "http://10.1.2.3/", std::nullopt},
      {{{"HTTP_PROXY", P}, {"NO_PROXY", "10.0.0.0/8"}}, "http://11.1.2.3/", P},
      {{{"HTTP_PROXY", P}, {"NO_PROXY", "10.1.2.3"}}, "http://10.1.2.3:99/", std::nullopt},
      {{{"HTTP_PROXY", P}, {"NO_PROXY", "10.1.2.3:80"}}, "http://10.1.2.3:99/", P},
      {{{"HTTP_PROXY", P}, {"NO_PROXY", "2001:db8::/32"}}, "http://[2001:db8::1]/", std::nullopt},
      {{{"HTTP_PROXY", P}, {"NO_PROXY", "[2001:db8::1]:80"}},
       "http://[2001:db8::1]/",
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Built anew in each round and destroyed at its end, so no row sees the variables of the one
    // before.
    ProxyEnv env(c.env);
    std::string desc = c.url;
    for (const auto& [k, v] : c.env)
      desc += " " + k + "=" + v;
    EXPECT_EQ(ProxyForURL(c.url), c.want) << desc;
  }
}

// A self-signed certificate for service.test, made with the openssl tool.
struct TestCertificate {
  // Must stay the first member: cert and key are initialized from dir.Path, and members are
  // initialized in order of declaration.
  harness::TempDir dir{"http-cert-"};
  std::string cert = dir.Path("cert.pem"), key = dir.Path("key.pem");
  // Returns false when openssl is absent or fails; its output is discarded, so the result is the
  // only sign. The key is written unencrypted (-nodes), so no passphrase is needed to load it.
  bool Make() {
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=service.test "
        "-addext subjectAltName=DNS:service.test -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
};

class RealProxyTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so a machine without tinyproxy or root
  // reports a skip, not a failure.
  void SetUp() override {
    std::string why = proxy_.Start();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  TinyProxy proxy_;
  base::Context ctx_;
  Client client_{ClientOptions{.timeout = 10s}};
};

TEST_F(RealProxyTest, PlainHttpGoesThroughTheProxyUnlessTheTargetIsLoopback) {
  LoopbackServer srv;
  // The requests are made one after another and the handler records before it fills in the answer,
  // so the entry is there once Do has returned.
  std::vector<httplib::Request> seen;
  srv.server().Get("/hello", [&](const httplib::Request& req, httplib::Response& res) {
    seen.push_back(req);
    res.set_content("hi", "text/plain");
  });
  ProxyEnv env({{"HTTP_PROXY", proxy_.URL()}});

  auto via = client_.Do(ctx_, Request{.url = srv.URL("/hello", "service.test")});
  ASSERT_TRUE(via.ok()) << via.error().text();
  EXPECT_EQ(via->body, "hi");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].get_header_value("Via"), HasSubstr("tinyproxy"));
  // The Host header must name the target and its port, not the address of the proxy that the
  // client connected to.
  EXPECT_EQ(seen[0].get_header_value("Host"), "service.test:" + std::to_string(srv.port()));

  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto direct = client_.Do(ctx_, Request{.url = srv.URL("/hello", host)});
    ASSERT_TRUE(direct.ok()) << direct.error().text();
    // seen.back() is the request just made; a missing Via header shows that the proxy did not
    // handle it.
    EXPECT_FALSE(seen.back().has_header("Via")) << host;
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_THAT(proxy_.Log(), Not(HasSubstr("opening connection to localhost")));
}

TEST_F(RealProxyTest, HttpsIsTunnelledWithConnect) {
  TestCertificate cert;
  ASSERT_TRUE(cert.Make());
  LoopbackServer srv(cert.cert, cert.key);
  srv.server().Get("/secure", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content("tunnelled " + req.get_header_value("Authorization"), "text/plain");
  });
  ProxyEnv env({{"HTTPS_PROXY", proxy_.URL()}});
  // The certificate is self-signed, so it serves as its own authority here. The fixture's client_
  // is not given it, hence a client of its own.
  Client tls(ClientOptions{.timeout = 10s, .ca_file = cert.cert});
  // The query is a marker: it must reach the server inside the tunnel and stay out of the proxy's
  // log.
  Request req{.url = srv.URL("/secure?token=abc", "service.test")};
  req.headers.Set("Authorization", "Bearer k");
  auto resp = tls.Do(ctx_, req);
  ASSERT_TRUE(resp.ok()) << resp.error().text();
  EXPECT_EQ(resp->body, "tunnelled Bearer k");
  std::string log = proxy_.Log();
  EXPECT_THAT(log, HasSubstr("CONNECT service.test:" + std::to_string(srv.port())));
  // The tunnel hides the request itself from the proxy.
  EXPECT_THAT(log, Not(HasSubstr("token=abc")));
}

TEST(ProxyRuleTest, AProxyThatCannotBeReachedMeansNothingWasSent) {
  base::Context ctx_;
  Client client_{ClientOptions{.timeout = 10s}};
  // Nothing is expected to listen on a port that was just found free, so the attempt fails while
  // connecting to the proxy. No byte of the request has gone out by then, and NeverSent must hold
  // even for a POST.
  ProxyEnv env(
      {{"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(harness::FreeLoopbackPort())}});
  auto resp = client_.Do(ctx_, Request{.method = "POST", .url = "https://service.test/api"});
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(NeverSent(resp.error())) << resp.error().text();
}

}  // namespace
}  // namespace tamso::platform::http
