/*
 * Runs the hot-reload diagnostics against loopback servers and compares names, pass flags and
 * detail texts with fixed expectations. Server answers through ordinary HTTP handlers, RawServer
 * returns one fixed byte string for upgrade probes and malformed replies, and ExpoServer adds a
 * manifest answer that a test can swap between requests. Detail texts contain measured times, so
 * they go through Scrub before an exact comparison. Rules on hosts, URLs and manifests are checked
 * from tables without network. The timeout tests use limits of a few hundred milliseconds, so
 * their texts can be checked quickly.
 */
#include "hotreload/diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "support/free_port.h"

namespace tamso::hotreload {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Measured durations vary; texts are compared with them replaced.
std::string Scrub(std::string s) {
  // Matches three field names and nothing else: "duration=1.5ms" and "ttfb=1m2.5s" become
  // "duration=D" and "ttfb=D", while "timeout=5m0s" stays as it is, so tests can still check
  // configured limits exactly.
  static const std::regex measured(R"((duration|ttfb|completed)=[0-9.]+(ns|µs|ms|s|m[0-9.]*s)?)");
  return std::regex_replace(s, measured, "$1=D");
}

// A loopback HTTP server for one test.
class Server {
 public:
  // Binding happens before the thread starts, so port_ is final by the time a test builds a URL.
  // Tests add their handlers through svr() afterwards, and must do so before the request that
  // needs them.
  Server() {
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    // Returns once the accept loop is up. Otherwise a very short test could call stop() before the
    // loop had begun and then wait in join().
    while (!svr_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop() makes listen_after_bind return, which lets join() finish. Destroying a std::thread that
  // is still joinable would end the process.
  ~Server() {
    svr_.stop();
    thread_.join();
  }
  httplib::Server& svr() { return svr_; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
};

// A TCP server that answers every connection with a fixed text.
class RawServer {
 public:
  explicit RawServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind lets the kernel choose a free one. getsockname then overwrites
    // addr with the real port, which is in network byte order and needs ntohs.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(fd_, 8);
    port_ = ntohs(addr.sin_port);
    // One thread serves connections one after another: one read, one answer, close. The close
    // matters to the probes, because it marks the end of an answer that has no line end.
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        // The way out of the loop: the destructor shuts the listening socket down and accept then
        // fails.
        if (c < 0) return;
        char buf[4096];
        // Reads once, so request_ is complete when the request arrives in one piece of at most
        // 4096 bytes. A later connection that sends data replaces the text; one that closes
        // without sending leaves it alone.
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n > 0) request_.assign(buf, static_cast<size_t>(n));
        (void)!::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  // shutdown wakes the thread blocked in accept; closing the descriptor alone need not do that,
  // and join() would then hang.
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  // The thread stores the request before it sends the answer, so call this after the probe has
  // returned.
  std::string request() const { return request_; }

 private:
  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(DiagnosticsTest, PlainCheckTexts) {
  Server ok;
  ok.svr().Get("/status", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("packager-status:running", "text/plain");
  });
  Server busy;
  busy.svr().Get("/status",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  RawServer upgrade("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n");
  RawServer refuse("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  // Nothing listens on this port, so connecting to it is refused at once and the cases for an
  // unreachable server need no timeout.
  int closed = harness::FreeLoopbackPort();

  struct Case {
    DiagnosticCheck check;
    std::string name;
    bool passed;
    std::string detail;  // exact after Scrub, or a prefix when it ends in "*"
  };
  // The probes run here, in order, while the table is built; the loop below just compares. The
  // tunnel URL with "//" at its end must still reach /status, so trailing slashes are dropped. The
  // https devtools case expects OK from a server that speaks plain text, so this loopback URL must
  // be probed without TLS.
  const std::vector<Case> cases = {
      {checkMetroHealth(ok.port()), "Metro health", true, "OK"},
      {checkMetroHealth(busy.port()), "Metro health", false, "status 503"},
      {checkMetroHealth(closed), "Metro health", false, "Get \"http://127.0.0.1:*"},
      {checkTunnelHTTP(ok.url() + "//"), "Tunnel HTTP", true, "OK duration=D"},
      {checkTunnelHTTP(busy.url()), "Tunnel HTTP", false, "status 503 duration=D"},
      {checkLocalWebSocket(upgrade.port()), "Local WebSocket (/hot)", true, "OK"},
      {checkLocalWebSocket(refuse.port()), "Local WebSocket (/hot)", false,
       "unexpected response: HTTP/1.1 400 Bad Request"},
      {checkLocalWebSocket(closed), "Local WebSocket (/hot)", false, "connect: *"},
      {checkTunnelWebSocket("http://127.0.0.1:" + std::to_string(upgrade.port()) + "/"),
       "Tunnel WebSocket", true, "OK"},
      {checkExpoDevtoolsWebSocket("https://127.0.0.1:" + std::to_string(upgrade.port())),
       "Expo devtools plugin WebSocket", true, "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.detail);
    EXPECT_EQ(c.check.Name, c.name);
    EXPECT_EQ(c.check.Passed, c.passed);
    // For a prefix the star is cut off and the raw text is compared: "connect: *" accepts whatever
    // system error follows "connect: ".
    if (c.detail.ends_with("*")) {
      EXPECT_THAT(c.check.Detail, StartsWith(c.detail.substr(0, c.detail.size() - 1)));
    } else {
      EXPECT_EQ(Scrub(c.check.Detail), c.detail);
    }
  }
  // The error text in the middle depends on the system, so both ends are checked: the quoted URL
  // in front and the duration, which must be present on failure too.
  auto refused = checkTunnelHTTP("http://127.0.0.1:" + std::to_string(closed));
  EXPECT_FALSE(refused.Passed);
  EXPECT_THAT(Scrub(refused.Detail), StartsWith("Get \"http://127.0.0.1:"));
  EXPECT_TRUE(Scrub(refused.Detail).ends_with(" duration=D")) << refused.Detail;
}

TEST(DiagnosticsTest, UpgradeProbeSendsTheFixedRequest) {
  RawServer upgrade("HTTP/1.1 101 Switching Protocols\r\n\r\n");
  std::string hp = "127.0.0.1:" + std::to_string(upgrade.port());
  // The path is given with spaces around it and without a leading slash. The request line below
  // shows that the probe trims it and adds the slash.
  ASSERT_TRUE(probeWebSocketUpgradePath(hp, false, " expo-dev-plugins/broadcast ").ok());
  // Compares the request byte for byte, including header order and the closing blank line. That
  // works because the key is a constant and not drawn afresh for each probe.
  EXPECT_EQ(upgrade.request(),
            "GET /expo-dev-plugins/broadcast HTTP/1.1\r\nHost: " + hp +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  // The answer ends by connection close and not by a line break. The probe has to report what it
  // got as the status line, not a read error.
  RawServer no_crlf("garbage without line end");
  auto st = probeWebSocketUpgradePath("127.0.0.1:" + std::to_string(no_crlf.port()), false, "");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "unexpected response: garbage without line end");
  RawServer silent("");
  st = probeWebSocketUpgradePath("127.0.0.1:" + std::to_string(silent.port()), false, "/hot");
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), StartsWith("read: "));
  // The scheme and the trailing slashes go, while a path or a port stays: this value is a host
  // with its base path, unlike expectedRelayHost, which returns the bare host.
  EXPECT_EQ(tunnelHost("https://relay.example.test/base//"), "relay.example.test/base");
  EXPECT_EQ(tunnelHost("http://h:1"), "h:1");
}

TEST(DiagnosticsTest, WaitStopsAtTheFirstFailedCheckAndTimesOutWithItsSummary) {
  // Counts runs of the second check. It has to stay at zero, since each round of the wait ends at
  // the first failure.
  std::atomic<int> second_ran{0};
  std::vector<diagnosticCheckFunc> checks = {[](int, const std::string&) {
                                               return DiagnosticCheck{"First", false, "status 503"};
                                             },
                                             [&](int, const std::string&) {
                                               ++second_ran;
                                               return DiagnosticCheck{"Second", true, "OK"};
                                             }};
  // With a 300ms limit and a 100ms interval the first check fails in repeated rounds. The error
  // quotes the last summary, and result holds that one round's checks, not a sum over rounds: its
  // size is 1.
  auto [result, err] = waitForDiagnosticChecks(base::Background(), 1, "t", 300ms, 100ms,
                                               "Metro tunnel readiness", checks);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().text(),
            "timed out after 300ms waiting for Metro tunnel readiness: First (status 503)");
  EXPECT_EQ(result.Checks.size(), 1u);
  EXPECT_EQ(second_ran, 0);

  // The context is canceled before the wait starts. The error must be the context's own text and
  // come without using up the 10s limit, so callers can tell a stop from a timeout.
  auto [cancel_ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  auto [r2, e2] = waitForDiagnosticChecks(cancel_ctx, 1, "t", 10s, 1s, "x", checks);
  ASSERT_FALSE(e2.ok());
  EXPECT_EQ(e2.error().text(), "context canceled");

  // An empty list has no failed check to name, so a fallback text takes its place and the error
  // message is not left blank.
  EXPECT_EQ(formatFailedChecks({}), "unknown failure");
  auto [single, serr] =
      diagnosticResultForSingleCheck("Expo bundle prewarm failed", {"Bundle prewarm", false, "x"});
  EXPECT_EQ(serr.error().text(), "Expo bundle prewarm failed: Bundle prewarm (x)");
}

TEST(DiagnosticsTest, TransportWaitsPassOnAHealthyServer) {
  Server s;
  s.svr().Get("/status", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  // Both checks pass in the first round, so the result lists both, in the order they ran: local
  // port first, then the tunnel URL. Here the two lead to the same server.
  auto [r, err] = WaitForExpoMetroTransport(base::Background(), s.port(), s.url(), 2s, 100ms);
  EXPECT_TRUE(err.ok());
  ASSERT_EQ(r.Checks.size(), 2u);
  EXPECT_EQ(r.Checks[0].Name, "Metro health");
  EXPECT_EQ(r.Checks[1].Name, "Tunnel HTTP");
  // This server answers upgrade requests with an ordinary HTTP response and no 101, so the wait
  // runs into its limit. The expected text stops before the status code, which is left open.
  auto [r2, err2] = WaitForMetroTunnel(base::Background(), 0, s.url(), 300ms, 100ms);
  ASSERT_FALSE(err2.ok());
  EXPECT_THAT(err2.error().text(),
              StartsWith("timed out after 300ms waiting for Metro tunnel readiness: Tunnel "
                         "WebSocket (unexpected response: HTTP/1.1 "));
}

struct ContractCase {
  std::string manifest;
  std::string tunnel;
  // Zero switches the port rule off. The first two table rows differ in this value alone: 8081
  // gives the reason about the local port, 0 gives the reason about the wrong host.
  int port;
  bool passed;
  // Compared with Variant when the contract passes and with Stage when it fails.
  std::string stage_or_variant;
  std::string detail;
};

TEST(DiagnosticsTest, ManifestContract) {
  const std::vector<ContractCase> cases = {
      {R"({"launchAsset":{"url":"http://192.168.1.5:8081/index.bundle"},"hostUri":"192.168.1.5:8081"})",
       "https://r.example.test", 8081, false, "expo_manifest_url_rewrite",
       "launchAsset.url contains local Metro port 8081; hostUri contains local Metro port 8081"},
      {R"({"launchAsset":{"url":"http://192.168.1.5:8081/index.bundle"},"hostUri":"192.168.1.5:8081"})",
       "https://r.example.test", 0, false, "expo_manifest_url_rewrite",
       "launchAsset.url points at \"192.168.1.5\" instead of relay host \"r.example.test\"; "
       "hostUri points at \"192.168.1.5\" instead of relay host \"r.example.test\""},
      {R"({"name":"x","extra":{"expoClient":{}}})", "https://r.example.test", 0, false,
       "expo_manifest_contract", "no known launch or HMR URL fields were present"},
      {R"({"bundleUrl":" https://R.example.test/index.bundle "})", "https://r.example.test:443",
       8081, true, "legacy", ""},
      {R"({"launchAsset":{"url":"https://r.example.test:443/b"},"debuggerHost":"r.example.test:443",)"
       R"("extra":{"expoGo":{"debuggerHost":"r.example.test"},"expoClient":{"hostUri":"r.example.test/x,y"}}})",
       "https://r.example.test", 8081, true, "current", ""},
      {R"({"debuggerHost":"[fe80::1]:19000"})", "https://[FE80::1]", 0, true, "current", ""},
      {R"({"debuggerHost":"evil.example.test:19000","hostUri":42})", "https://r.example.test", 0,
       false, "expo_manifest_url_rewrite",
       "debuggerHost points at \"evil.example.test\" instead of relay host \"r.example.test\""},
      {R"({"hostUri":"anything.example.test"})", "::not a url", 0, true, "current", ""},
      {R"({"hostUri":"localhost:8081","debuggerHost":"10.0.0.2","bundleUrl":"http://0.0.0.0/x"})",
       "::not a url", 0, false, "expo_manifest_url_rewrite",
       "bundleUrl points at local host \"http://0.0.0.0/x\"; debuggerHost points at local host "
       "\"10.0.0.2\"; hostUri points at local host \"localhost:8081\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    auto r = validateExpoManifestContract(json::parse(c.manifest), c.tunnel, c.port);
    EXPECT_EQ(r.Passed, c.passed);
    EXPECT_EQ(c.passed ? r.Variant : r.Stage, c.stage_or_variant);
    EXPECT_EQ(r.Detail, c.detail);
  }
}

TEST(DiagnosticsTest, HostRules) {
  using HP = std::pair<std::string, std::string>;
  // The input may lack a scheme. Brackets around an IPv6 address are removed, and without brackets
  // the last colon splits off the port: "fe80::1:8081" gives "fe80::1" and "8081". Blank text or a
  // bare scheme gives an empty pair.
  EXPECT_EQ(manifestURLHostPort("r.example.test:19000/x"), HP("r.example.test", "19000"));
  EXPECT_EQ(manifestURLHostPort("[::1]:8081"), HP("::1", "8081"));
  EXPECT_EQ(manifestURLHostPort("fe80::1:8081"), HP("fe80::1", "8081"));
  EXPECT_EQ(manifestURLHostPort("exp://"), HP());
  EXPECT_EQ(manifestURLHostPort("  "), HP());
  EXPECT_EQ(manifestURLHostPort("plainhost"), HP("plainhost", ""));
  for (auto h : {"localhost", "127.8.9.1", "0.0.0.0", "::1", "10.1.2.3", "172.31.0.1",
                 "192.168.0.9", "169.254.1.1", "fd00::1", "fe80::2", "LOCALHOST"}) {
    EXPECT_TRUE(isLocalManifestHost(h)) << h;
  }
  for (auto h : {"172.32.0.1", "8.8.8.8", "r.example.test", "2001:db8::1", "fec0::1"}) {
    EXPECT_FALSE(isLocalManifestHost(h)) << h;
  }
  // Case and spaces are ignored, and an unsupported name such as "web" falls back to "ios" and is
  // not an error.
  EXPECT_EQ(normalizeExpoPlatform("  Android "), "android");
  EXPECT_EQ(normalizeExpoPlatform(""), "ios");
  EXPECT_EQ(normalizeExpoPlatform("web"), "ios");
  // An existing platform parameter is replaced, not doubled, and the query comes out sorted by
  // key, so "z=1&platform=web" turns into "platform=android&z=1". The base path is kept.
  EXPECT_EQ(*expoManifestURL(" https://r.example.test/base/?z=1&platform=web ", "ANDROID"),
            "https://r.example.test/base/?platform=android&z=1");
  EXPECT_EQ(expoManifestURL("  ", "ios").error().text(), "empty tunnel URL");
  EXPECT_EQ(expectedRelayHost("https://[FE80::1]:443/x"), "fe80::1");
}

TEST(DiagnosticsTest, BundleAddressRules) {
  // Columns are the URL, the expected relay host, the local Metro port and the reason. The port
  // reason appears even though the host is the relay's. Values are normalized before they are
  // printed: " R.example.test " is reported as "r.example.test" and "Android" as "android".
  const std::vector<std::tuple<std::string, std::string, int, std::string>> cases = {
      {"/index.bundle", "r.example.test", 0,
       "must be an absolute http(s) URL, got \"/index.bundle\""},
      {"ftp://r.example.test/b", "r.example.test", 0, "uses unsupported scheme \"ftp\""},
      {"https://r.example.test:8081/b", "r.example.test", 8081, "contains local Metro port 8081"},
      {"https://other.example.test/b", " R.example.test ", 0,
       "points at \"other.example.test\" instead of relay host \"r.example.test\""},
      {"http://127.0.0.1/b", "", 0, "points at local host \"http://127.0.0.1/b\""},
      {"https://r.example.test/b?platform=Android", "r.example.test", 0,
       "has platform=\"android\" instead of target platform \"ios\""},
      {"https://r.example.test/b?platform=ios&dev=true", "r.example.test", 0, ""},
  };
  for (const auto& [url, expected, port, reason] : cases) {
    EXPECT_EQ(validateExpoBundleURLCandidate(url, expected, port, "ios"), reason) << url;
  }
  // The query belongs to the reported path. For a URL without a path there is nothing to cut out,
  // so the trimmed input itself is returned.
  EXPECT_EQ(bundleRequestPath("https://h/a/b.bundle?x=1"), "/a/b.bundle?x=1");
  EXPECT_EQ(bundleRequestPath(" https://h "), "https://h");
  // A launchAsset.url that is blank counts as absent, so the search goes on to bundleURL. The
  // value comes back trimmed, together with the field name that error texts use.
  auto field =
      selectExpoBundleURLField(json::parse(R"({"launchAsset":{"url":" "},"bundleURL":" u "})"));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->Path, "bundleURL");
  EXPECT_EQ(field->Value, "u");
}

// A manifest server whose answers the test sets per path.
class ExpoServer : public Server {
 public:
  // The handler calls manifest through this at request time, so a test can change the answer while
  // the server runs. Set it before the first request, since calling an empty std::function throws.
  // The two header fields keep the values of the latest request.
  ExpoServer() {
    svr().Get("/", [this](const httplib::Request& req, httplib::Response& res) {
      platform_seen = req.get_header_value("expo-platform");
      accept_seen = req.get_header_value("Accept");
      manifest(req, res);
    });
  }
  std::function<void(const httplib::Request&, httplib::Response&)> manifest;
  std::string platform_seen, accept_seen;
};

TEST(DiagnosticsTest, ManifestFetchFailuresAndSuccess) {
  ExpoServer s;
  const std::string relay = s.url();
  struct Case {
    std::function<void(const httplib::Request&, httplib::Response&)> answer;
    bool passed;
    std::string detail;
  };
  // Covers the stages in which a fetch can fail. A redirect is reported as status 302 and not
  // followed. "[1]" is valid JSON but no object, so it fails as a parse error. The body of 9 <<
  // 20, or 9437184, spaces is over the read limit and fails before parsing starts.
  const std::vector<Case> cases = {
      {[](auto&, auto& res) { res.set_redirect("/elsewhere"); }, false,
       "expo_manifest_http_status platform=android status=302 duration=D"},
      {[](auto&, auto& res) { res.set_content("  <html>oops</html>", "text/html"); }, false,
       "expo_manifest_parse platform=android duration=D content_type=\"text/html\" "
       "body_prefix=\"<html>oops</html>\" error=*"},
      {[](auto&, auto& res) { res.set_content("[1]", "application/json"); }, false,
       "expo_manifest_parse platform=android duration=D content_type=\"application/json\" "
       "body_prefix=\"[1]\" error=*"},
      {[&](auto&, auto& res) {
         res.set_content(json{{"launchAsset", {{"url", relay + "/index.bundle"}}}}.dump(),
                         "application/json");
       },
       true, "OK platform=android duration=D variant=current"},
      {[&](auto&, auto& res) {
         res.set_content(json{{"hostUri", "localhost:8081"}}.dump(), "application/json");
       },
       false,
       "expo_manifest_url_rewrite platform=android duration=D hostUri contains local Metro port "
       "8081"},
      {[&](auto&, auto& res) { res.set_content(std::string(9 << 20, ' '), "application/json"); },
       false, "expo_manifest_read platform=android duration=D error=*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    s.manifest = c.answer;
    // A timeout of 0s does not expire at once: the OK row passes with it. The platform is given as
    // "Android" and has to show up as "android" in the result, the text and the request header.
    auto [fetch, check] = checkExpoManifestContractForPlatformWithTimeout(base::Background(), 8081,
                                                                          relay, "Android", 0s);
    EXPECT_EQ(check.Name, "Manifest URLs");
    EXPECT_EQ(check.Passed, c.passed);
    EXPECT_EQ(fetch.Platform, "android");
    if (c.detail.ends_with("*")) {
      EXPECT_THAT(Scrub(check.Detail), StartsWith(c.detail.substr(0, c.detail.size() - 1)));
    } else {
      EXPECT_EQ(Scrub(check.Detail), c.detail);
    }
  }
  EXPECT_EQ(s.platform_seen, "android");
  EXPECT_EQ(s.accept_seen, "application/json");

  // With no server there is no answer to parse, so Manifest stays null. Code that uses the fetch
  // result has to check the pointer first.
  auto [fetch, check] = checkExpoManifestContractForPlatformWithTimeout(
      base::Background(), 0, "http://127.0.0.1:" + std::to_string(harness::FreeLoopbackPort()),
      "ios", 1s);
  EXPECT_FALSE(fetch.Manifest);
  EXPECT_THAT(check.Detail, StartsWith("expo_manifest_fetch platform=ios duration="));
}

TEST(DiagnosticsTest, ManifestWaitReturnsTheFetchedManifestOrTimesOut) {
  ExpoServer s;
  s.manifest = [&](auto&, auto& res) {
    res.set_content(json{{"bundleUrl", s.url() + "/index.bundle?platform=ios"}}.dump(),
                    "application/json");
  };
  auto ok = waitForExpoManifestFetch(base::Background(), 8081, s.url(), 2s, 100ms, "ios");
  ASSERT_TRUE(ok.Err.ok());
  ASSERT_TRUE(ok.Fetch.Manifest);
  EXPECT_EQ(ok.Fetch.Platform, "ios");
  // Swaps the answer for the second wait. The 500 comes back in each round until 300ms have
  // passed, and the timeout text then wraps the last check's detail.
  s.manifest = [](auto&, auto& res) { res.status = 500; };
  auto bad = waitForExpoManifestFetch(base::Background(), 8081, s.url(), 300ms, 100ms, "ios");
  ASSERT_FALSE(bad.Err.ok());
  EXPECT_EQ(Scrub(bad.Err.error().text()),
            "timed out after 300ms waiting for Expo manifest readiness: Manifest URLs "
            "(expo_manifest_http_status platform=ios status=500 duration=D)");
  EXPECT_FALSE(bad.Fetch.Manifest);
}

// Builds a fetch result without a request. The doubled braces matter: {{"url", x}} is a JSON
// object, whereas {"url", x} would be an array of two strings.
expoManifestFetchResult Fetched(const std::string& bundle_url, std::string platform = "ios") {
  return {std::make_shared<json>(json{{"launchAsset", {{"url", bundle_url}}}}), platform, 5ms};
}

TEST(DiagnosticsTest, BundlePrewarmTexts) {
  Server s;
  const std::string base = s.url();
  s.svr().Get("/index.bundle", [](auto&, auto& res) {
    res.set_content(std::string(1000, 'x'), "application/javascript");
  });
  s.svr().Get("/empty.bundle",
              [](auto&, auto& res) { res.set_content("", "application/javascript"); });
  s.svr().Get("/broken.bundle", [](auto&, auto& res) { res.status = 500; });
  // A chain of known length: /r2 leads to r1.bundle, then r0.bundle, then /index.bundle. The
  // Location is relative for n above zero, so the client has to resolve it against the current
  // URL. /r1 needs two redirects and passes; /r2 needs a third, which is refused at /r0.
  s.svr().Get(R"(/r(\d)\.bundle)", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    res.set_redirect(n > 0 ? "r" + std::to_string(n - 1) + ".bundle" : "/index.bundle");
  });
  // The target is checked before it is followed, so nothing has to listen on 8081.
  s.svr().Get("/to-metro.bundle",
              [](auto&, auto& res) { res.set_redirect("http://127.0.0.1:8081/index.bundle"); });
  s.svr().Get("/no-location.bundle", [](auto&, auto& res) { res.status = 307; });
  // The path in a text is that of the last request made, which is why /r1 ends in /index.bundle.
  // The row for another host has no ttfb because the URL is rejected before a request goes out. An
  // empty body fails even though its status is 200.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {base + "/index.bundle?platform=ios",
       "OK platform=ios status=200 ttfb=D completed=D bytes=1000 path=/index.bundle?platform=ios"},
      {base + "/r1.bundle",
       "OK platform=ios status=200 ttfb=D completed=D bytes=1000 path=/index.bundle"},
      {base + "/r2.bundle",
       "bundle_redirect_url platform=ios status=302 ttfb=D path=/r0.bundle too many redirects"},
      {base + "/to-metro.bundle",
       "bundle_redirect_url platform=ios status=302 ttfb=D path=/to-metro.bundle contains local "
       "Metro port 8081"},
      {base + "/no-location.bundle",
       "bundle_redirect_url platform=ios status=307 ttfb=D path=/no-location.bundle missing "
       "Location header"},
      {base + "/empty.bundle",
       "bundle_body_complete platform=ios timeout=5m0s ttfb=D completed=D bytes=0 "
       "path=/empty.bundle error=empty response body"},
      {base + "/broken.bundle",
       "bundle_http_status platform=ios status=500 ttfb=D path=/broken.bundle"},
      {"https://elsewhere.example.test/index.bundle",
       "bundle_url_contract platform=ios launchAsset.url points at \"elsewhere.example.test\" "
       "instead of relay host \"127.0.0.1\""},
  };
  for (const auto& [url, detail] : cases) {
    SCOPED_TRACE(url);
    // 0s selects the default limit, visible as timeout=5m0s in the row for the empty bundle.
    auto check = checkExpoBundlePrewarmFromManifestWithTimeout(base::Background(), 8081, base,
                                                               Fetched(url), 0s);
    EXPECT_EQ(check.Name, "Bundle prewarm");
    EXPECT_EQ(Scrub(check.Detail), detail);
    EXPECT_EQ(check.Passed, detail.starts_with("OK"));
  }
  // A null manifest is reported as a contract failure, with the platform taken from the fetch
  // result.
  auto none = checkExpoBundlePrewarmFromManifestWithTimeout(base::Background(), 0, base,
                                                            {nullptr, "android", 0s}, 0s);
  EXPECT_EQ(none.Detail,
            "bundle_url_contract platform=android no known bundle URL fields were present");
  // A failed prewarm carries its own prefix and not the "timed out after" text of the polling
  // waits.
  auto [r, err] = WaitForExpoBundlePrewarmFromManifest(base::Background(), 8081, base, 5s,
                                                       Fetched(base + "/broken.bundle"));
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(Scrub(err.error().text()),
            "Expo bundle prewarm failed: Bundle prewarm (bundle_http_status platform=ios "
            "status=500 ttfb=D path=/broken.bundle)");
  int closed = harness::FreeLoopbackPort();
  auto fetch_fail = checkExpoBundlePrewarmFromManifestWithTimeout(
      base::Background(), 0, "http://127.0.0.1:" + std::to_string(closed),
      Fetched("http://127.0.0.1:" + std::to_string(closed) + "/b"), 2s);
  EXPECT_THAT(Scrub(fetch_fail.Detail),
              StartsWith("bundle_fetch platform=ios timeout=2s ttfb=D path=/b error="));
}

TEST(DiagnosticsTest, ManifestHeadWaitReportsASlowAttemptOnce) {
  Server s;
  std::atomic<int> heads{0};
  s.svr().set_read_timeout(5, 0);
  s.svr().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    // The first three HEAD requests take 400ms, longer than the 150ms allowed per attempt, and the
    // fourth is answered at once. The method is tested first, so a GET would not raise the count.
    if (req.method == "HEAD" && ++heads <= 3) std::this_thread::sleep_for(400ms);
    res.set_content("{}", "application/json");
  });
  std::vector<DiagnosticCheck> slow;
  auto [r, err] = WaitForExpoManifestHeadReady(
      base::Background(), s.url(), 10s, 50ms, "ios",
      [&](const DiagnosticCheck& c) { slow.push_back(c); }, DiagnosticLimits{.DeviceHead = 150ms});
  ASSERT_TRUE(err.ok()) << err.error().text();
  // Three attempts run into their limit, yet the callback fires once. The final result lists just
  // the attempt that passed.
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_THAT(
      Scrub(slow[0].Detail),
      StartsWith("expo_manifest_head_headers platform=ios timeout=150ms duration=D error="));
  ASSERT_EQ(r.Checks.size(), 1u);
  EXPECT_EQ(Scrub(r.Checks[0].Detail), "OK platform=ios status=200 duration=D");

  Server missing;
  // A null callback is accepted. The 404 comes back quickly, so here the overall limit of 200ms
  // ends the wait, not the limit per attempt.
  auto [r2, err2] = WaitForExpoManifestHeadReady(base::Background(), missing.url(), 200ms, 50ms,
                                                 "android", nullptr);
  ASSERT_FALSE(err2.ok());
  EXPECT_EQ(Scrub(err2.error().text()),
            "timed out after 200ms waiting for Expo device manifest readiness: Manifest HEAD "
            "readiness (expo_manifest_head_http_status platform=android status=404 duration=D)");
}

TEST(DiagnosticsTest, PostStartReportRunsEveryCheckAndExpoOnesOnlyForExpo) {
  Server s;
  s.svr().Get("/status", [](auto&, auto& res) { res.set_content("ok", "text/plain"); });
  auto names = [](const DiagnosticResult& r) {
    std::vector<std::string> out;
    for (const auto& c : r.Checks)
      out.push_back(c.Name);
    return out;
  };
  // Unlike the waits, the report goes on after a failure: the upgrade on /hot fails here, and the
  // two tunnel checks still follow. ElementsAre also fixes their order.
  auto rn = RunPostStartupDiagnosticsForPlatform(s.port(), s.url(), "react-native", "ios");
  EXPECT_THAT(names(rn), ::testing::ElementsAre("Metro health", "Local WebSocket (/hot)",
                                                "Tunnel HTTP", "Tunnel WebSocket"));
  EXPECT_FALSE(rn.AllPassed);
  // There is no handler for the manifest, so that check fails too, and the devtools check after it
  // must still be listed.
  auto expo = RunPostStartupDiagnosticsForPlatform(s.port(), s.url(), "expo", "ios");
  EXPECT_THAT(names(expo),
              ::testing::ElementsAre("Metro health", "Local WebSocket (/hot)", "Tunnel HTTP",
                                     "Tunnel WebSocket", "Manifest URLs",
                                     "Expo devtools plugin WebSocket"));
}

}  // namespace
}  // namespace tamso::hotreload
