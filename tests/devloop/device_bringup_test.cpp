// The dev loops' device start with progress, first build, app launch, labels,
// viewer address.
#include "devloop/device_bringup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/apps.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/json/value.h"
#include "cmd/kit/terminal_sink.h"
#include "config/base_urls.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/session_requester.h"
#include "device/start_session.h"
#include "device/worker_request.h"
#include "progress/sink.h"
#include "support/output_lines.h"

namespace tamso::devloop {
namespace {

using namespace std::chrono_literals;

using BringupOutputLines = harness::OutputLines;

// A start that returns when the test releases it.
class gatedStarter final : public devSessionStarter {
 public:
  // Notes the platform, then blocks until Release. Waiting on the condition variable gives up the
  // mutex, so Release and platform() can get in meanwhile. A Release that comes first is not lost,
  // because the flag is tested before waiting.
  base::Result<device::StartedSession> StartSession(
      const base::Context&, const device::StartSessionOptions& opts) override {
    std::unique_lock lock(mu_);
    platform_ = opts.Platform;
    cv_.wait(lock, [&] { return released_; });
    if (fail_) return base::Error("provisioning failed");
    device::StartedSession started;
    started.Index = 4;
    started.Session.SessionID = "sess-1";
    return started;
  }
  void Release(bool fail = false) {
    std::lock_guard lock(mu_);
    released_ = true;
    // Set under the same lock as the release flag, so the woken start sees both values together.
    fail_ = fail;
    cv_.notify_all();
  }
  std::string platform() {
    std::lock_guard lock(mu_);
    return platform_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  bool fail_ = false;
  std::string platform_;
};

// The steps and info lines reported, in order, with a way to wait for a count.
struct hookLog final : progress::Sink {
  // Guards `calls`, which the thread running the start appends to while the test thread waits and
  // reads.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(call));
    cv.notify_all();
  }
  void StepBegan(std::string_view t) override { add("start " + std::string(t)); }
  void StepEnded() override { add("stop"); }
  void Noted(const progress::Note& note) override {
    // Notes of other tones are dropped, so they neither appear in the log nor count towards
    // WaitFor.
    if (note.tone == progress::Tone::kInfo) add("info " + std::string(note.text));
  }
  // Returns once at least n calls are logged and fails after five real seconds. ASSERT leaves only
  // this function, so a test that times out here still runs on to its next line.
  void WaitFor(size_t n) {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return calls.size() >= n; })) << calls.size();
  }
  // Hands out a copy, so the caller can compare it without holding the lock.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }
};

TEST(StartDevSessionWithProgress, HintsEachIntervalAndBeginsTheStepAgain) {
  base::FakeClock clock;
  gatedStarter starter;
  hookLog log;
  device::StartSessionOptions opts;
  opts.Platform = "  ios ";
  // The thread overwrites this placeholder. It may be read only after the join, which also makes
  // the thread's write visible here.
  base::Result<device::StartedSession> result = base::Error("not run");
  // The call blocks until the starter is released, so it needs a thread of its own while this one
  // moves the clock.
  std::thread caller([&] {
    result = startDevSessionWithProgress(base::Background(), &starter, 30s, log, opts, clock);
  });
  log.WaitFor(1);
  // The clock may move only once the call is sleeping on it. Advancing earlier could pass the
  // moment before the wait begins, and the hint would not come.
  clock.WaitForSleepers(1);
  clock.Advance(30s);
  // Four calls: the first start, then stop, info and start again from one interval. Each further
  // interval adds three, which gives the seven below.
  log.WaitFor(4);
  clock.WaitForSleepers(1);
  clock.Advance(30s);
  log.WaitFor(7);
  clock.WaitForSleepers(1);
  // Five seconds fall short of the third interval, so the release ends the wait without another
  // hint and only the closing stop is added.
  clock.Advance(5s);
  starter.Release();
  caller.join();

  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->Index, 4);
  EXPECT_EQ(result->Session.SessionID, "sess-1");
  // Trimming applies to the progress text alone. The starter receives the platform exactly as the
  // caller gave it.
  EXPECT_EQ(starter.platform(), "  ios ");
  const std::string hint = " elapsed). Waiting for worker + device readiness.";
  // The elapsed time counts from the beginning of the start and not from the last hint, hence 30s
  // and then 1m0s.
  std::vector<std::string> expected = {
      "start Provisioning ios device...", "stop", "info Still provisioning device... (30s" + hint,
      "start Provisioning ios device...", "stop", "info Still provisioning device... (1m0s" + hint,
      "start Provisioning ios device...", "stop"};
  EXPECT_EQ(log.Calls(), expected);
}

TEST(StartDevSessionWithProgress, BlankPlatformAndZeroIntervalAndFailureUnchanged) {
  base::FakeClock clock;
  gatedStarter starter;
  hookLog log;
  device::StartSessionOptions opts;
  base::Result<device::StartedSession> result = base::Error("not run");
  std::thread caller([&] {
    result = startDevSessionWithProgress(base::Background(), &starter, 0s, log, opts, clock);
  });
  log.WaitFor(1);
  clock.WaitForSleepers(1);
  // An interval of zero stands for 30 seconds: nothing is reported after 29, and one second more
  // brings the hint.
  clock.Advance(29s);
  // The absence of a call cannot be waited for, so this real pause gives the other thread time to
  // log a premature hint.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(log.Calls().size(), 1u);
  clock.Advance(1s);
  log.WaitFor(4);
  starter.Release(/*fail=*/true);
  caller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "provisioning failed");
  std::vector<std::string> calls = log.Calls();
  EXPECT_EQ(calls.front(), "start Provisioning cloud device...");
  EXPECT_EQ(calls[2],
            "info Still provisioning device... (30s elapsed). Waiting for worker + device "
            "readiness.");
  // A failed start closes the step as well, so no progress display is left open.
  EXPECT_EQ(calls.back(), "stop");
}

TEST(StartDevSessionWithProgress, NoStarterIsRefused) {
  base::Result<device::StartedSession> r =
      startDevSessionWithProgress(base::Background(), nullptr, 30s, progress::Discard(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "device session starter is required");
}

// Sets or, given a null value, removes an environment variable for one scope and then restores it.
// The environment belongs to the whole process, so no other thread should read or change it
// meanwhile.
class scopedBaseURLEnv {
 public:
  scopedBaseURLEnv(const char* key, const char* value) : key_(key) {
    // The old value is copied before the change, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = getenv(key)) old_ = old;
    if (value) {
      setenv(key, value, 1);
    } else {
      unsetenv(key);
    }
  }
  ~scopedBaseURLEnv() {
    // An empty optional means the variable was not set before. That differs from an empty value,
    // which has to be restored as such.
    if (old_) {
      setenv(key_, old_->c_str(), 1);
    } else {
      unsetenv(key_);
    }
  }

 private:
  // The pointer is borrowed and used again in the destructor, so the key must outlive the object;
  // the tests pass string literals.
  const char* key_;
  std::optional<std::string> old_;
};

TEST(DevSessionViewerURL, BuildsFromBaseAndSessionElseFallsBack) {
  EXPECT_EQ(devSessionViewerURL(nullptr, false), "");
  {
    scopedBaseURLEnv app("TAMSO_APP_URL", "https://app.example.test//");
    device::DeviceSession s;
    s.SessionID = " a/b ";
    s.ViewerURL = "https://elsewhere/x";
    // The slashes ending the base and the blanks around the id are trimmed, and the slash inside
    // the id is escaped so that it stays one path segment. A usable id wins over ViewerURL.
    EXPECT_EQ(devSessionViewerURL(&s, false), "https://app.example.test/sessions/a%2Fb");
    s.SessionID = "  ";
    EXPECT_EQ(devSessionViewerURL(&s, false), "https://elsewhere/x");
  }
  {
    scopedBaseURLEnv app("TAMSO_APP_URL", "http://localhost:4321");
    device::DeviceSession s;
    // The production address appears twice, and only the leading one is replaced by the local
    // base. The copy in the query has to come through unchanged.
    s.ViewerURL = std::string(config::kProductionAppURL) +
                  "/sessions/z?t=" + std::string(config::kProductionAppURL);
    EXPECT_EQ(devSessionViewerURL(&s, true),
              "http://localhost:4321/sessions/z?t=" + std::string(config::kProductionAppURL));
  }
  {
    scopedBaseURLEnv app("TAMSO_APP_URL", nullptr);
    device::DeviceSession s;
    s.SessionID = "sess-9";
    EXPECT_EQ(devSessionViewerURL(&s, false),
              std::string(config::kProductionAppURL) + "/sessions/sess-9");
  }
}

// A worker through a requester: records requests, answers from a script.
class scriptedRequester final : public device::workerSessionRequester {
 public:
  struct call {
    std::string path;
    std::string body;
  };
  base::Result<std::string> reply = std::string(R"({"success":true,"action":"launch"})");
  std::vector<call> calls;
  base::Result<std::string> WorkerRequestOnSession(const base::Context&,
                                                   const device::DeviceSession*,
                                                   std::string_view path,
                                                   const device::WorkerBody& body) override {
    // A request without a JSON body is recorded as an empty string.
    calls.push_back({std::string(path), body.json.value_or("")});
    return reply;
  }
};

TEST(LaunchInstalledApp, SendsLaunchWithOptionalPackagerFieldsThenFiresAuthBypass) {
  scriptedRequester worker;
  device::DeviceSession session;
  int fired = 0;
  devAuthBypassFirer fire = [&](const base::Context&, const device::DeviceSession&) { ++fired; };
  ASSERT_TRUE(
      launchInstalledApp(base::Background(), worker, session, " com.acme.app ", "", "", fire).ok());
  ASSERT_TRUE(launchInstalledApp(base::Background(), worker, session, "com.acme.app",
                                 "10.0.0.2:8081", "exp+acme", fire)
                  .ok());
  ASSERT_EQ(worker.calls.size(), 2u);
  EXPECT_EQ(worker.calls[0].path, "/launch");
  // Parsed values are compared, so key order and spacing do not matter. Blank packager fields are
  // left out instead of being sent empty, and the blanks around the id are gone.
  EXPECT_EQ(base::json::Parse(worker.calls[0].body).value(),
            base::json::Parse(R"({"bundle_id":"com.acme.app"})").value());
  EXPECT_EQ(base::json::Parse(worker.calls[1].body).value(),
            base::json::Parse(R"({"bundle_id":"com.acme.app","packager_host":"10.0.0.2:8081",
                                  "packager_scheme":"exp+acme"})")
                .value());
  EXPECT_EQ(fired, 2);
}

TEST(LaunchInstalledApp, FailuresComeBackUnchangedAndSkipTheAuthBypass) {
  device::DeviceSession session;
  int fired = 0;
  devAuthBypassFirer fire = [&](const base::Context&, const device::DeviceSession&) { ++fired; };
  struct row {
    std::string name;
    std::string app;
    base::Result<std::string> reply;
    std::string error;
    size_t requests;
  };
  // A blank id is refused before the worker is contacted, hence 0 requests. A reply with success
  // set is still refused unless its action is "launch", and the worker's own error text comes back
  // without a prefix.
  std::vector<row> rows = {
      {"blank id", "  ", std::string("{}"),
       "app identifier is required to launch the installed app", 0},
      {"transport", "a", base::Error("proxy down"), "proxy down", 1},
      {"wrong action", "a", std::string(R"({"success":true,"action":"tap"})"),
       "worker returned action=\"tap\", expected \"launch\"", 1},
      {"worker failure", "a",
       std::string(R"({"success":false,"action":"launch","error":"no app"})"), "no app", 1},
  };
  for (const row& r : rows) {
    // A fresh worker for each row starts the request count at zero, while `fired` runs on across
    // the rows and must still be 0 at the end.
    scriptedRequester worker;
    worker.reply = r.reply;
    base::Status st = launchInstalledApp(base::Background(), worker, session, r.app, "", "", fire);
    ASSERT_FALSE(st.ok()) << r.name;
    EXPECT_EQ(st.error().text(), r.error) << r.name;
    EXPECT_EQ(worker.calls.size(), r.requests) << r.name;
  }
  EXPECT_EQ(fired, 0);
}

TEST(TryLaunchInstalledApp, WarnsInsteadOfFailing) {
  BringupOutputLines out;
  device::DeviceSession session;
  scriptedRequester worker;
  worker.reply = base::Error("worker returned 500 on /launch");
  tryLaunchInstalledApp(base::Background(), cmd::TerminalSink(), worker, session, "android",
                        " com.acme ", "", "");
  // The platform is matched without regard to case, so "IOS" is told about a bundle id while "web"
  // gets the general wording.
  tryLaunchInstalledApp(base::Background(), cmd::TerminalSink(), worker, session, "IOS", "", "",
                        "");
  tryLaunchInstalledApp(base::Background(), cmd::TerminalSink(), worker, session, "web", "", "",
                        "");
  std::vector<std::string> expected = {
      "warning: App install succeeded, but launch failed (Package name com.acme): worker "
      "returned 500 on /launch",
      "warning: App install succeeded, but no bundle id was returned. Skipping explicit launch.",
      "warning: App install succeeded, but no app identifier was returned. Skipping explicit "
      "launch."};
  EXPECT_EQ(out.lines(), expected);
  // Only the first call had an identifier to send; the other two warn without contacting the
  // worker.
  EXPECT_EQ(worker.calls.size(), 1u);
}

TEST(LaunchIOSAppAfterDeltaInstall, OnlyOnIOSWithFallbackID) {
  device::DeviceSession session;
  scriptedRequester worker;
  EXPECT_TRUE(launchIOSAppAfterDeltaInstall(base::Background(), worker, session, "Android", "com.a",
                                            "com.b", "", "")
                  .ok());
  // On a platform other than iOS the call succeeds without doing anything, so the ok result alone
  // does not mean that an app was launched.
  EXPECT_TRUE(worker.calls.empty());
  EXPECT_TRUE(launchIOSAppAfterDeltaInstall(base::Background(), worker, session, " IOS ", "  ",
                                            " com.fallback ", "", "")
                  .ok());
  EXPECT_TRUE(launchIOSAppAfterDeltaInstall(base::Background(), worker, session, "ios",
                                            "com.reported", "com.fallback", "", "")
                  .ok());
  ASSERT_EQ(worker.calls.size(), 2u);
  // The first launch had only blanks as the reported id and so used the trimmed fallback; the
  // second prefers the reported one. The quotes in the search text make it match the whole id.
  EXPECT_NE(worker.calls[0].body.find("\"com.fallback\""), std::string::npos);
  EXPECT_NE(worker.calls[1].body.find("\"com.reported\""), std::string::npos);
}

TEST(DevOutputLabels, Table) {
  struct row {
    std::string platform;
    std::string label;
  };
  // Case is ignored but blanks are not, so " ios" gets the general label, although
  // launchIOSAppAfterDeltaInstall accepts " IOS ".
  for (const row& r : std::vector<row>{{"ios", "Bundle ID"},
                                       {"IOS", "Bundle ID"},
                                       {"Android", "Package name"},
                                       {" ios", "App identifier"},
                                       {"", "App identifier"}}) {
    EXPECT_EQ(appIdentifierLabel(r.platform), r.label) << r.platform;
  }
  // Without an id the result is empty, so no label is left standing alone.
  EXPECT_EQ(formatInstalledAppIdentifier("ios", "  "), "");
  EXPECT_EQ(formatInstalledAppIdentifier("android", " com.acme "), "Package name com.acme");

  api::BuildVersion b;
  EXPECT_EQ(formatBuildVersionLabel(nullptr), "unknown");
  EXPECT_EQ(formatBuildVersionLabel(&b), "unknown");
  b.id = " bv-1 ";
  EXPECT_EQ(formatBuildVersionLabel(&b), "bv-1");
  b.version = " 1.2.3 ";
  EXPECT_EQ(formatBuildVersionLabel(&b), "1.2.3 (bv-1)");
  // When version and id are the same text it is shown once, not as "bv-1 (bv-1)".
  b.version = "bv-1";
  EXPECT_EQ(formatBuildVersionLabel(&b), "bv-1");
  b.id = "";
  b.version = "2.0";
  EXPECT_EQ(formatBuildVersionLabel(&b), "2.0");

  // The whole query is replaced, since the signature that grants access to a presigned address is
  // carried there. Text with nothing before the question mark comes back as it was.
  EXPECT_EQ(maskPresignedURL("https://s3/x.zip?X-Amz-Signature=abc&b=1"),
            "https://s3/x.zip?<redacted>");
  EXPECT_EQ(maskPresignedURL("?only"), "?only");
  EXPECT_EQ(maskPresignedURL("https://s3/x.zip"), "https://s3/x.zip");
}

// Builds from a table of versions.
class tableResolver final : public devRebuildBuildResolver {
 public:
  // An empty optional stands for an app without builds, which is a successful answer. A lookup
  // that fails is set through latestError and takes precedence.
  std::optional<api::BuildVersion> latest;
  base::Status latestError = base::Ok();
  base::Status detailError = base::Ok();
  std::vector<std::string> detailAsked;
  base::Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(const base::Context&,
                                                                       std::string_view) override {
    if (!latestError.ok()) return latestError.error();
    return latest;
  }
  base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(const base::Context&,
                                                                   std::string_view id) override {
    // Recorded before the error check, so a lookup that fails is listed too.
    detailAsked.emplace_back(id);
    if (!detailError.ok()) return detailError.error();
    api::BuildVersionDetail d;
    d.id = std::string(id);
    // Differs from the "1.0" given to the latest build in the test, which shows where a selected
    // version came from.
    d.version = "9.9";
    d.download_url = "https://s3/app.zip?sig=1";
    d.package_name = "com.acme";
    return d;
  }
};

TEST(ResolveDevRebuildInitialBuild, UploadedElseLatestWithDetail) {
  api::BuildVersion selected;
  api::BuildVersionDetail detail;
  tableResolver r;
  ASSERT_TRUE(
      resolveDevRebuildInitialBuild(base::Background(), r, "app-1", " up-1 ", selected, detail)
          .ok());
  EXPECT_EQ(selected.id, "up-1");
  // With an uploaded id the version is taken from the detail. The table has no latest build at
  // this point, so asking for one would have failed.
  EXPECT_EQ(selected.version, "9.9");
  EXPECT_EQ(detail.package_name, "com.acme");

  api::BuildVersion latest;
  latest.id = " bv-7 ";
  latest.version = "1.0";
  r.latest = latest;
  ASSERT_TRUE(
      resolveDevRebuildInitialBuild(base::Background(), r, "app-1", "", selected, detail).ok());
  EXPECT_EQ(selected.id, "bv-7");
  // The version of the latest build is kept and the detail's "9.9" does not replace it. The detail
  // was asked for with the trimmed id.
  EXPECT_EQ(selected.version, "1.0");
  EXPECT_EQ(r.detailAsked.back(), "bv-7");

  r.latest.reset();
  base::Status none =
      resolveDevRebuildInitialBuild(base::Background(), r, "app-1", "", selected, detail);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "no builds found for app app-1");

  r.latestError = base::Error("HTTP 500");
  base::Status failed =
      resolveDevRebuildInitialBuild(base::Background(), r, "app-1", "", selected, detail);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "could not resolve uploaded build: HTTP 500");

  // latestError is still set from the step before, so reaching the download error also shows that
  // an uploaded id skips the lookup of the latest build.
  r.detailError = base::Error("HTTP 404");
  base::Status noURL =
      resolveDevRebuildInitialBuild(base::Background(), r, "app-1", "up-2", selected, detail);
  ASSERT_FALSE(noURL.ok());
  EXPECT_EQ(noURL.error().text(), "could not resolve build download URL: HTTP 404");
}

}  // namespace
}  // namespace tamso::devloop
