// The cockpit server on the loopback interface, driven with curl.
#include "devloop/cockpit.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/chan.h"
#include "base/json/value.h"
#include "base/time.h"
#include "devloop/dev_context.h"
#include "support/curl.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::devloop {
namespace {

using harness::Curl;
using harness::CurlResult;
using harness::TempDir;
using ::testing::HasSubstr;

// A listening socket on 127.0.0.1:port, or -1 when the port is taken.
int takePort(int port) {
  // On success the descriptor belongs to the caller, who must close it. The port stays taken for
  // as long as it is open.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed bind skips listen through the short circuit. Either failure closes the descriptor
  // here, so the caller has nothing to clean up when it gets -1.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Three consecutive free ports, held until released.
struct HeldPorts {
  // Tries up to 50 random bases from 40000 to 59999, so the highest port it can hold is 60001. If
  // no run of three is free, fds ends up empty, which is why a test must check its size before
  // relying on base.
  HeldPorts() {
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 50 && fds.empty(); ++attempt) {
      base = 40000 + static_cast<int>(rng() % 20000);
      for (int i = 0; i < 3; ++i) {
        int fd = takePort(base + i);
        if (fd < 0) break;
        fds.push_back(fd);
      }
      // A partial run is given back whole. Say base and base + 1 were taken but base + 2 was busy:
      // both are closed and fds is emptied, which also lets the loop condition start another
      // attempt.
      if (fds.size() < 3) release();
    }
  }
  ~HeldPorts() { release(); }
  void release() {
    for (int fd : fds)
      ::close(fd);
    // Clearing the list makes a second release harmless, so the destructor can run after an
    // earlier call without closing descriptor numbers that may have been reused.
    fds.clear();
  }
  int base = 0;
  // Open descriptors in port order, so fds[i] holds base + i. Whoever closes one by hand must also
  // remove it from the list.
  std::vector<int> fds;
};

// Gives each test its own project directory, rebuild queue and stop counter, and helpers that
// start a server on them and talk to it through curl. A server started here calls back into the
// fixture, so it must be destroyed before the fixture is; the tests ensure this by keeping it in a
// local variable.
class DevCockpitTest : public ::testing::Test {
 protected:
  // Starts a server for the context "ctx" with no fixed port, so two servers can run side by side
  // in one test. Callers must use URL() or Port() to find it. A failed start is recorded as a test
  // failure and returned as null, which the caller has to check before going on.
  std::unique_ptr<devCockpitServer> start(std::string viewer = "", bool buildEnabled = true) {
    devCockpitOptions o;
    o.Port = 0;
    o.CWD = root.path();
    o.ContextName = "ctx";
    o.ViewerURL = std::move(viewer);
    o.BuildEnabled = buildEnabled;
    // Both callbacks only leave a trace in the fixture, a queued signal or a higher count, so a
    // test can tell whether a request got past the guards.
    o.TriggerRebuild = [this] { return queueDevCockpitRebuild(&queue); };
    o.Stop = [this] { ++stops; };
    auto s = startDevCockpitServer(base::Background(), std::move(o));
    EXPECT_TRUE(s.ok()) << s.error().text();
    return s.ok() ? std::move(*s) : nullptr;
  }
  CurlResult call(const devCockpitServer& s, std::string method, std::string path,
                  std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-X", method};
    // With -X HEAD curl would still wait for the body that Content-Length announces. The -I option
    // makes it send a real HEAD request and stop after the headers.
    if (method == "HEAD") args = {"-I"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(s.URL() + path);
    return Curl(args);
  }
  // Fetches and parses the snapshot anew on each call. A parse failure is recorded with the raw
  // body and yields an empty value, so the test continues and its later checks fail as well.
  base::json::OrderedValue api(const devCockpitServer& s) {
    CurlResult r = call(s, "GET", "/api");
    EXPECT_EQ(r.status, 200);
    // The ordered parser keeps the keys as they came over the wire, which the check of the first
    // and last key depends on.
    auto parsed = base::json::ParseOrdered(r.body);
    EXPECT_TRUE(parsed.ok()) << r.body;
    return parsed.ok() ? *parsed : base::json::OrderedValue();
  }

  TempDir root;
  // Room for one signal: a rebuild request that is not yet received makes the next one fail as
  // already queued.
  base::Chan<bool> queue{1};
  int stops = 0;
};

// Covers the requests that must be refused, then the plain page and the Host check. The server has
// no viewer address here, which is why /viewer answers 404 even though the page links to it.
TEST_F(DevCockpitTest, RouteMatrix) {
  auto s = start();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->URL(), fmt::format("http://127.0.0.1:{}", s->Port()));
  const std::string wrongToken = "X-Tamso-Cockpit-Token: 00000000000000000000000000000000";
  // The rows also fix the order of the checks. GET /rebuild with a wrong token expects 405 and not
  // 403, so the method is judged before the token. A 405 must name the accepted method in Allow,
  // and the other refusals must send no Allow header.
  struct Case {
    std::string method, path;
    std::vector<std::string> extra;
    int status;
    std::string body, allow;
  } cases[] = {
      {"POST", "/", {}, 405, "method not allowed\n", "GET"},
      {"GET", "/api/", {}, 404, "404 page not found\n", ""},
      {"GET", "/nope", {}, 404, "404 page not found\n", ""},
      {"DELETE", "/api", {}, 405, "method not allowed\n", "GET"},
      {"GET", "/rebuild", {"-H", wrongToken}, 405, "method not allowed\n", "POST"},
      {"PUT", "/stop", {}, 405, "method not allowed\n", "POST"},
      {"POST", "/rebuild", {}, 403, "forbidden\n", ""},
      {"POST", "/rebuild", {"-H", wrongToken}, 403, "forbidden\n", ""},
      {"POST", "/stop", {"-H", "X-Tamso-Cockpit-Token:"}, 403, "forbidden\n", ""},
      {"GET", "/viewer", {}, 404, "404 page not found\n", ""},
      {"GET", "/api", {"-H", "Host: evil.example"}, 403, "forbidden\n", ""},
      {"GET", "/", {"-H", fmt::format("Host: 127.0.0.2:{}", s->Port())}, 403, "forbidden\n", ""},
  };
  for (const Case& c : cases) {
    CurlResult r = call(*s, c.method, c.path, c.extra);
    SCOPED_TRACE(c.method + " " + c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("Allow"), c.allow);
  }
  // None of the refused calls to /rebuild and /stop may have run its callback: the stop count is
  // still zero and the queue holds no signal.
  EXPECT_EQ(stops, 0);
  EXPECT_FALSE(queue.TryRecv().has_value());

  CurlResult page = call(*s, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  EXPECT_THAT(page.body, HasSubstr("<title>Tamso Dev</title>"));
  EXPECT_THAT(page.body, HasSubstr("<iframe src=\"/viewer\""));
  EXPECT_THAT(page.body, HasSubstr("href=\"/viewer\" target=\"_blank\" rel=\"noreferrer"));
  EXPECT_THAT(page.body, ::testing::Not(HasSubstr("<script")));
  // The token must not leak into the page, nor into the /api answer checked below, because either
  // can be fetched without it.
  EXPECT_THAT(page.body, ::testing::Not(HasSubstr(s->controlToken())));
  CurlResult head = call(*s, "HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_THAT(head.body, ::testing::Not(HasSubstr("<html")));  // headers only
  // The name localhost is accepted with the server's own port. The matrix above shows that another
  // loopback address is refused even when its port is right.
  CurlResult localhost =
      call(*s, "GET", "/api", {"-H", fmt::format("Host: localhost:{}", s->Port())});
  EXPECT_EQ(localhost.status, 200);
  EXPECT_EQ(localhost.Header("Content-Type"), "application/json");
  EXPECT_EQ(localhost.body.back(), '\n');
  EXPECT_THAT(localhost.body, ::testing::Not(HasSubstr(s->controlToken())));
}

// Uses the accepted token on both guarded routes, then checks the viewer redirect and a server
// whose rebuilds are switched off.
TEST_F(DevCockpitTest, GuardedRoutesWithTheToken) {
  auto s = start("https://viewer.example/s/1?a=1&b=2");
  ASSERT_TRUE(s);
  const std::string token = "X-Tamso-Cockpit-Token: " + s->controlToken();
  EXPECT_EQ(s->controlToken().size(), 32u);
  // Nobody reads the queue between these two requests. The first fills its single slot and gets
  // 200, the second finds it full and gets 409.
  CurlResult first = call(*s, "POST", "/rebuild", {"-H", token});
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "{\"ok\":true,\"message\":\"rebuild queued\"}\n");
  CurlResult second = call(*s, "POST", "/rebuild", {"-H", token});
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body, "{\"ok\":false,\"message\":\"rebuild already queued\"}\n");
  // Takes the one queued signal. This also empties the shared queue, so the 409 from the disabled
  // server further down cannot come from a full queue.
  EXPECT_TRUE(queue.TryRecv().has_value());

  CurlResult stop = call(*s, "POST", "/stop", {"-H", token});
  EXPECT_EQ(stop.status, 200);
  EXPECT_EQ(stop.body, "{\"ok\":true,\"message\":\"stop requested\"}\n");
  EXPECT_EQ(stops, 1);

  // The request stops at the redirect itself, so the Location header can be compared. The query
  // must arrive as given, with a plain ampersand and no HTML escaping.
  CurlResult viewer = call(*s, "GET", "/viewer");
  EXPECT_EQ(viewer.status, 302);
  EXPECT_EQ(viewer.Header("Location"), "https://viewer.example/s/1?a=1&b=2");

  auto disabled = start("", false);
  CurlResult off = call(*disabled, "POST", "/rebuild",
                        {"-H", "X-Tamso-Cockpit-Token: " + disabled->controlToken()});
  EXPECT_EQ(off.status, 409);
  EXPECT_EQ(off.body, "{\"ok\":false,\"message\":\"rebuild is disabled for this dev loop\"}\n");
}

// Writes a context record and a status file by hand and checks what /api derives from them: the
// failure text, the advice on what to do next and the summary meant for an agent.
TEST_F(DevCockpitTest, SnapshotOfAFailedRebuild) {
  DevContext r;
  r.name = "ctx";
  r.platform = "ios";
  r.platform_key = "ios";
  // The spaces are deliberate input: the snapshot must show the profile as "dev".
  r.profile = " dev ";
  r.provider = "xcode";
  r.session_id = "s-1";
  r.session_index = 2;
  r.viewer_url = "https://viewer/from-record";
  r.state = "running";
  r.port = 8081;
  r.created_at = base::Time::NowLocal();
  r.last_activity = r.created_at;
  ASSERT_TRUE(saveDevContext(root.path(), r).ok());
  // The status file carries no viewer address, so the snapshot has to take it from the record. Its
  // only rebuild failed with a build error but without an error text of its own, which forces the
  // summary to be put together from file, line, severity and message.
  root.Write(".tamso/dev-sessions/ctx/status.json", R"({"state":"idle","pid":1,"platform":"ios",
    "rebuild_count":1,"delta_cache_warm":false,
    "last_rebuild":{"completed_at":"2026-12-16T01:00:00Z","seq":1,"status":"build_failed",
      "push_mode":"full","build_errors":[{"file":"App.swift","line":12,"column":0,
      "severity":"error","message":"x"}],"logs":[{"at":"t","message":"Compiling","kind":"info"}]}})");

  auto s = start();
  ASSERT_TRUE(s);
  auto snap = api(*s);
  EXPECT_EQ(snap["running"], true);  // no process file and the record's pid is 0
  EXPECT_FALSE(snap.contains("pid"));
  EXPECT_EQ(snap["context"], "ctx");
  EXPECT_EQ(snap["profile"], "dev");
  EXPECT_EQ(snap["session_index"], 2);
  EXPECT_EQ(snap["local_port"], 8081);
  EXPECT_EQ(snap["viewer_url"], "https://viewer/from-record");
  EXPECT_EQ(snap["cockpit_url"], s->URL());
  // Column 0 counts as unknown and is dropped, giving "App.swift:12" rather than "App.swift:12:0".
  EXPECT_EQ(snap["failure_summary"], "App.swift:12 - error: x");
  EXPECT_EQ(snap["next_action"], "Fix the build error, then run tamso dev rebuild --wait --json.");
  EXPECT_EQ(snap["rebuild_logs"][0]["message"], "Compiling");
  EXPECT_EQ(snap["commands"]["use"], "tamso dev use ctx");
  EXPECT_THAT(snap["agent_context"].get<std::string>(),
              HasSubstr("\nPlatform: ios / ios\nProvider: xcode\n"));
  EXPECT_THAT(snap["agent_context"].get<std::string>(),
              HasSubstr("Latest error: App.swift:12 - error: x\nHosted viewer: "));
  // Key order is part of the output, so the keys are collected in sequence and not looked up by
  // name.
  std::vector<std::string> keys;
  for (auto it = snap.begin(); it != snap.end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys.front(), "running");
  EXPECT_EQ(keys.back(), "updated_at");

  // The same context once its loop is gone.
  root.Write(".tamso/dev-sessions/ctx/dev.pid", "999999 1");
  // The server has been running since before the process file was written, yet its next answer
  // changes. The files are thus read for each request and not only at the start.
  EXPECT_EQ(api(*s)["next_action"],
            "Restart tamso dev or run tamso dev status to inspect this stopped context.");
}

// The bytes of /api, with the server's address and the time of the answer
// marked: a context without files, then one with a record and a status file
// that carry every field.
TEST_F(DevCockpitTest, SnapshotBytes) {
  auto s = start();
  ASSERT_TRUE(s);
  // Fetches /api and replaces the two parts that differ from run to run, so the rest can be
  // compared byte for byte. If the updated_at key is absent, the text is left as it is and the
  // comparison fails.
  auto body = [&] {
    CurlResult r = call(*s, "GET", "/api");
    EXPECT_EQ(r.status, 200);
    std::string text = harness::ReplaceAll(r.body, s->URL(), "<cockpit>");
    const std::string key = "\"updated_at\":\"";
    if (size_t at = text.find(key); at != std::string::npos) {
      // The search starts just after the opening quote of the value, so it finds the closing
      // quote. The replaced length is the distance between the two, which works for a time of any
      // length.
      size_t end = text.find('"', at + key.size());
      text.replace(at + key.size(), end - at - key.size(), "<time>");
    }
    return text;
  };
  // With no files, most unknown fields are left out, but viewer_url stays as an empty string. The
  // agent text names what is missing with "none" or "unknown".
  EXPECT_EQ(
      body(),
      R"({"running":true,"context":"ctx","session_owned":true,"viewer_url":"",)"
      R"("cockpit_url":"<cockpit>","state":"running","delta_cache_warm":false,"rebuild_count":0,)"
      R"("rebuild_available":true,"build_enabled":true,)"
      R"("next_action":"Dev loop is ready. Make a native change, then click Rebuild or run tamso dev rebuild --wait.",)"
      R"("agent_context":"Tamso dev context: ctx\nSession: none\nProfile: unknown\nPlatform: unknown\nProvider: unknown\nRebuild command: tamso dev rebuild --wait --json\nLatest rebuild: none\nLatest error: none",)"
      R"("commands":{"rebuild":"tamso dev rebuild --wait",)"
      R"("rebuildJSON":"tamso dev rebuild --wait --json","status":"tamso dev status",)"
      R"("stop":"tamso dev stop","use":"tamso dev use ctx"},"updated_at":"<time>"})"
      "\n");

  DevContext r;
  r.name = "ctx";
  r.platform = "android";
  r.platform_key = "android-emu";
  r.profile = "dev";
  r.provider = "gradle";
  r.session_id = "s-9";
  r.session_index = 1;
  r.state = "running";
  r.port = 8082;
  r.created_at = base::Time::NowLocal();
  r.last_activity = r.created_at;
  ASSERT_TRUE(saveDevContext(root.path(), r).ok());
  // Some values here disagree with the record on purpose. The record says "running" and this file
  // says "idle", and the snapshot must show "idle". The error text has outer spaces, and the
  // address and the log line contain characters that the encoder has to escape.
  root.Write(".tamso/dev-sessions/ctx/status.json", R"({"state":"idle","pid":0,
    "platform":"android","build_mode":"delta","session_id":"s-9",
    "viewer_url":"https://viewer/s-9?a=1&b=<2>","tunnel_url":"https://tunnel/x",
    "deep_link_url":"exp://x","transport":"relay","relay_id":"r-1",
    "rebuild_count":3,"delta_cache_warm":true,
    "last_rebuild":{"completed_at":"2026-12-16T01:00:00Z","seq":3,"status":"build_failed",
      "duration_ms":1500,"push_mode":"delta","remote_job_id":"job-1",
      "remote_build_version_id":"bv-1","error":" compile failed ",
      "build_errors":[{"file":"A.kt","line":3,"column":4,"severity":"error","message":"y"}],
      "logs":[{"at":"t","message":"Compiling \u2028 <x>","kind":"info"}]}})");
  EXPECT_EQ(
      body(),
      R"({"running":true,"context":"ctx","profile":"dev","platform":"android",)"
      R"("platform_key":"android-emu","provider":"gradle","session_id":"s-9","session_index":1,)"
      R"("session_owned":false,"viewer_url":"https://viewer/s-9?a=1\u0026b=\u003c2\u003e",)"
      R"("cockpit_url":"<cockpit>","tunnel_url":"https://tunnel/x","deep_link_url":"exp://x",)"
      R"("transport":"relay","relay_id":"r-1","local_port":8082,"state":"idle",)"
      R"("build_mode":"delta","delta_cache_warm":true,"rebuild_count":3,"rebuild_available":true,)"
      R"("build_enabled":true,)"
      R"("next_action":"Fix the build error, then run tamso dev rebuild --wait --json.",)"
      R"("failure_summary":"compile failed",)"
      R"("agent_context":"Tamso dev context: ctx\nSession: s-9\nProfile: dev\nPlatform: android / android-emu\nProvider: gradle\nRebuild command: tamso dev rebuild --wait --json\nLatest rebuild: build_failed\nLatest error: compile failed\nTunnel: https://tunnel/x\nDeep link: exp://x\nHosted viewer: https://viewer/s-9?a=1\u0026b=\u003c2\u003e",)"
      R"("last_rebuild":{"completed_at":"2026-12-16T01:00:00Z","seq":3,"status":"build_failed",)"
      R"("duration_ms":1500,"build_duration_ms":0,"push_mode":"delta","push_duration_ms":0,)"
      R"("files_changed":0,"data_preserved":false,"remote_job_id":"job-1",)"
      R"("remote_build_version_id":"bv-1","error":" compile failed ",)"
      R"("build_errors":[{"file":"A.kt","line":3,"column":4,"severity":"error","message":"y"}],)"
      R"("logs":[{"at":"t","message":"Compiling \u2028 \u003cx\u003e","kind":"info"}]},)"
      R"("last_rebuild_status":"build_failed","last_rebuild_error":"compile failed",)"
      R"("last_rebuild_duration_ms":1500,"remote_job_id":"job-1",)"
      R"("remote_build_version_id":"bv-1","rebuild_logs":[{"at":"t",)"
      R"("message":"Compiling \u2028 \u003cx\u003e","kind":"info"}],)"
      R"("commands":{"rebuild":"tamso dev rebuild --wait",)"
      R"("rebuildJSON":"tamso dev rebuild --wait --json","status":"tamso dev status",)"
      R"("stop":"tamso dev stop","use":"tamso dev use ctx"},"updated_at":"<time>"})"
      "\n");
}

// The page as a browser draws it, from a context with a failed rebuild: a
// headless Chromium screenshot kept as build/<preset>/test-artifacts/dev-cockpit.png.
TEST_F(DevCockpitTest, HeadlessChromiumDrawsThePage) {
  const std::string chromium = "/usr/bin/chromium";
  // Without an executable browser the test is skipped and not failed, so the suite still runs on a
  // machine that lacks it.
  if (::access(chromium.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "chromium is not installed (scripts/setup --tests installs it)";
  }
  DevContext r;
  r.name = "ctx";
  r.platform = "android";
  r.platform_key = "android";
  r.profile = "dev";
  r.provider = "expo";
  r.session_id = "s-1";
  r.viewer_url = "https://viewer.example/s-1";
  r.tunnel_url = "https://relay.example/t";
  r.state = "running";
  r.port = 8081;
  r.created_at = base::Time::NowLocal();
  r.last_activity = r.created_at;
  ASSERT_TRUE(saveDevContext(root.path(), r).ok());
  root.Write(".tamso/dev-sessions/ctx/status.json", R"({"state":"idle","pid":1,"platform":"android",
    "rebuild_count":2,"delta_cache_warm":true,
    "last_rebuild":{"completed_at":"2026-12-16T01:00:00Z","seq":2,"status":"build_failed",
      "push_mode":"full","build_errors":[{"file":"App.kt","line":12,"column":4,
      "severity":"error","message":"unresolved reference: greet"}],
      "logs":[{"at":"2026-12-16T00:59:58Z","message":"Task :app:compileDebugKotlin","kind":"info"}]}})");
  // The hosted viewer, stood in for on the loopback interface.
  harness::FakeService viewer;
  viewer.On("GET", "/sessions/s-1",
            harness::Reply::Html(200,
                                 "<body style='background:#123;color:#fff;font:32px sans-serif'>"
                                 "<p>Hosted device viewer (stand-in)</p></body>"));
  auto s = start(viewer.url() + "/sessions/s-1");
  ASSERT_TRUE(s);

  const std::filesystem::path dir = std::filesystem::path(harness::BinaryDir()) / "test-artifacts";
  std::filesystem::create_directories(dir);
  const std::filesystem::path png = dir / "dev-cockpit.png";
  // Removes the picture of an earlier run. Otherwise a browser that exits with 0 but writes
  // nothing would pass on the old file.
  std::filesystem::remove(png);
  // A separate user data directory keeps the run apart from any browser profile already on the
  // machine.
  TempDir profile;
  // Every request but the page's own goes to a closed port; loopback is never proxied.
  harness::RunResult shot = harness::RunProgram(
      chromium,
      {.args = {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--proxy-server=http://127.0.0.1:9", "--user-data-dir=" + profile.path(),
                "--window-size=1280,900", "--virtual-time-budget=3000",
                "--screenshot=" + png.string(), s->URL() + "/"},
       .timeout = std::chrono::seconds(90)});
  ASSERT_EQ(shot.exit_code, 0) << shot.Describe();
  RecordProperty("screenshot", png.string());

  // A PNG of the window's size.
  std::ifstream in(png, std::ios::binary);
  // A PNG starts with an 8-byte signature, then the IHDR chunk: 4 bytes of length, 4 of type, 4 of
  // width and 4 of height. That makes 24 bytes, with the width at offset 16 and the height at 20.
  std::string head(24, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  ASSERT_EQ(in.gcount(), 24) << png;
  EXPECT_EQ(head.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Reads a big-endian 32-bit number. Each byte goes through unsigned char first, because a plain
  // char may be signed. The height 900 is stored as 00 00 03 84, and a negative 0x84 would set all
  // the higher bits.
  auto be32 = [&head](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(head[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(head[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(head[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(head[at + 3]));
  };
  EXPECT_EQ(be32(16), 1280u);
  EXPECT_EQ(be32(20), 900u);
  EXPECT_GT(std::filesystem::file_size(png), 10000u) << "a blank page";
  // The frame reached the viewer through /viewer.
  EXPECT_GE(viewer.Count("GET", "/sessions/s-1"), 1u);
}

// Keeps two neighbouring ports busy and frees the third, so the search has exactly one port it can
// find.
TEST(DevCockpitPorts, SearchTakesTheFirstFreePortAndFailsWhenAllAreTaken) {
  HeldPorts held;
  ASSERT_EQ(held.fds.size(), 3u);
  ::close(held.fds.back());
  // The descriptor was closed by hand just above. Leaving it in the list would make the destructor
  // close the same number again, which could by then belong to the server.
  held.fds.pop_back();
  TempDir root;
  devCockpitOptions o;
  o.Port = held.base;
  // The span counts the ports after the first, so 2 means base, base + 1 and base + 2. The first
  // two are held, which leaves base + 2.
  o.PortSearchSpan = 2;
  o.CWD = root.path();
  auto s = startDevCockpitServer(base::Background(), o);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ((*s)->Port(), held.base + 2);
  EXPECT_EQ((*s)->URL(), fmt::format("http://127.0.0.1:{}", held.base + 2));

  // Now only base and base + 1 are tried, and both are still held. The error must name that range
  // with both ends included.
  o.PortSearchSpan = 1;
  auto none = startDevCockpitServer(base::Background(), o);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(),
            fmt::format("no available local cockpit port in {}-{}", held.base, held.base + 1));
}

// Ending the context must be enough to shut the server. The explicit Close() at the end then runs
// on a server that has already closed.
TEST(DevCockpitPorts, TheContextsEndClosesTheServer) {
  TempDir root;
  devCockpitOptions o;
  o.Port = 0;
  o.CWD = root.path();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  auto s = startDevCockpitServer(ctx, o);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(Curl({(*s)->URL() + "/api"}).status, 200);
  cancel();
  CurlResult after;
  // The port may still answer for a moment after cancel() returns, so the request is repeated
  // until the connection is refused. The limit of 5 seconds keeps one attempt from hanging if a
  // connection is accepted but never answered.
  EXPECT_TRUE(harness::WaitFor(
      [&] {
        after = Curl({"--max-time", "5", (*s)->URL() + "/api"});
        return after.exit_code == 7;  // connection refused
      },
      "the server to close"))
      << after.err;
  (*s)->Close();
}

// Exercises the queue helper without a server: no channel, a free slot, then a full one.
TEST(DevCockpitQueue, OneSignalAtATime) {
  EXPECT_EQ(queueDevCockpitRebuild(nullptr).error().text(), "rebuild controls are unavailable");
  base::Chan<bool> q(1);
  EXPECT_TRUE(queueDevCockpitRebuild(&q).ok());
  auto again = queueDevCockpitRebuild(&q);
  ASSERT_FALSE(again.ok());
  // Compares the error's identity and not its text, so callers can tell "already queued" from
  // other failures even if the wording changes.
  EXPECT_TRUE(again.error().SameAs(errDevCockpitRebuildQueued()));
}

}  // namespace
}  // namespace tamso::devloop
