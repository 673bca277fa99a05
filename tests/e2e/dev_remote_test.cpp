// `tamso dev --remote` through the real program on a pseudo-terminal: the
// snapshot upload and trigger while the device starts, the first install,
// the seed, rebuilds on `r`, a first build that cannot start, the status
// file and context record, and `dev logs --build --follow` beside the loop.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "dev_loop_golden.h"
#include "support/fake_builds.h"
#include "support/fake_devices.h"
#include "support/fake_remote_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/fake_worker.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Both ids go into the generated config. The app id also comes back from the build detail route,
// and the upload and trigger checks compare against it, so config and fakes have to agree on it.
constexpr char kProjectID[] = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
constexpr char kAppID[] = "3f2c7a10-5b7e-4c1d-9a2e-0c8d6f4b1a99";
constexpr char kRunners[] = "/api/v1/apps/remote/runners/available";
// `{id}` is a path parameter that the handler reads back, so one handler answers for whichever
// build version is asked about.
constexpr char kDetailRoute[] = "/api/v1/apps/builds/{id}";
// Both paths are relative to the worktree and belong to the context named `default`, which the
// loop uses here because no run in these tests passes `--context`.
constexpr char kStatusFile[] = ".tamso/dev-sessions/default/status.json";
constexpr char kContextFile[] = ".tamso/dev-sessions/default/context.json";

// An empty app_id leaves its line out altogether instead of writing an empty value, which is how
// the refusal test gets a profile without an app. The fixed lines after it carry eight spaces so
// that they stay under `ios:` with or without that line.
std::string remoteConfig(const std::string& app_id) {
  std::string out = std::string("project:\n  id: ") + kProjectID +
                    "\nbuild:\n  framework: ios\n  profiles:\n    dev:\n      ios:\n";
  if (!app_id.empty()) out += "        app_id: " + app_id + "\n";
  out +=
      "        build_commands:\n          - \"xcodebuild -scheme Shop\"\n"
      "        output_path: build/Shop.app\n"
      "        timeout_seconds: 1200\n"
      "        caches:\n"
      "          - key: pods\n"
      "            paths: [Pods, vendor/bundle]\n";
  return out;
}

// The fakes attach themselves to the base class's `svc_`, which is built before them and outlives
// them. `home_` and `tree_` are declared last but are ready by the time the constructor's body
// copies their paths into `defaults_`.
class DevRemoteTest : public TamsoTest {
 protected:
  DevRemoteTest() : devices_(svc_), worker_(svc_), remote_(svc_), builds_(svc_) {
    // CI and GITHUB_ACTIONS are cleared because `tamso dev` refuses to run when they are set, as
    // they would be on a build machine. The fixed terminal size keeps the output independent of
    // where the tests run.
    defaults_ = {.env = {{"TAMSO_API_KEY", "key-1"}},
                 .home = home_.path(),
                 .cwd = tree_.root(),
                 .unset = {"CI", "GITHUB_ACTIONS", "TAMSO_DEV_DETACHED"},
                 .timeout = 90000ms,
                 .rows = 60,
                 .cols = 200};
    for (int n = 1; n <= 3; ++n) {
      devices_.SetWorkerURL(RunID(n), "wss://worker.example/ws/" + std::to_string(n));
    }
    // The version and package name are padded with spaces, yet the tests look for `v-bv-1` and
    // `com.example.shop` without them, so trimming is covered too. The version here differs on
    // purpose from the one in the build status: for `bv-1` the terminal shows `v-bv-1`, while the
    // status file records `1.0.1`.
    svc_.On("GET", kDetailRoute, [](const RecordedRequest& r) {
      const std::string id = r.Param("id");
      return Reply::Json({{"id", id},
                          {"app_id", kAppID},
                          {"version", " v-" + id + " "},
                          {"download_url", "https://storage.invalid/" + id},
                          {"package_name", " com.example.shop "},
                          {"metadata", json::object()}});
    });
    // This is the default answer; a test that needs another one calls the helper again before the
    // attempt it should affect.
    RunnersAvailable(true, 2);
    // A successful install that reports no bundle id.
    worker_.SetInstall("i-1", 0, "completed", {{"success", true}, {"action", "install"}});
    remote_.ScriptStatuses({{{"status", "success"}, {"version_id", "bv-1"}, {"version", "1.0.1"}}});
  }

  // The number is padded to twelve digits, so 7 gives `00000000-0000-4000-8000-000000000007`. That
  // is 24 characters of prefix plus 12 digits, 36 in total, and the buffer of 40 also holds the
  // terminating null.
  static std::string RunID(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
    return buf;
  }

  // The reason field is left out when the argument is empty. A blank one such as two spaces is not
  // empty and is sent as it is, which lets a test check how the program words a reason that says
  // nothing.
  void RunnersAvailable(bool available, int count, std::string reason = "") {
    json body = {{"available", available}, {"runner_count", count}};
    if (!reason.empty()) body["unavailable_reason"] = reason;
    svc_.On("GET", kRunners, Reply::Json(body));
  }

  // Returns while the program is still running. Tests keep in step with it through `WaitForText`
  // and the status file, and have to end it with `Quit` or a ctrl+c before they rely on its final
  // output or records.
  std::unique_ptr<PtySession> StartLoop(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"dev", "--remote", "--open=false"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<PtySession>(TamsoBinary(), runOptions(std::move(args), {.pty = true}));
  }

  // `q` ends the loop with success; the key goes once the loop names it.
  static RunResult Quit(PtySession& loop) {
    // An ASSERT needs a function that returns void, so a missing hint is recorded as a failure and
    // the key is sent all the same. The exit code is then checked on whatever the wait returns.
    EXPECT_TRUE(loop.WaitForText("[q]/Ctrl+C quit", harness::WaitDeadline())) << loop.Output();
    loop.Send("q");
    RunResult done = loop.Wait(harness::WaitDeadline());
    EXPECT_EQ(done.exit_code, 0) << done.Describe();
    return done;
  }

  // What the terminal showed, as a golden file holds it.
  std::string Shown(const PtySession& loop) const {
    // The worktree, home and service address change from run to run, so they are replaced by fixed
    // words before the comparison with a golden file.
    return DevLoopBytes(
        loop.Output(),
        {{tree_.root(), "<worktree>"}, {home_.path(), "<home>"}, {svc_.url(), "<service>"}});
  }

  // The loop may be rewriting the file while a test reads it. With exceptions turned off, text
  // that does not parse comes back as a discarded value that the caller can test for, instead of
  // ending the test.
  json StatusFile() const { return json::parse(tree_.Read(kStatusFile), nullptr, false); }

  // Waits until the status file's last rebuild has the sequence and a
  // finished status.
  json WaitForFinishedRebuild(int64_t seq) const {
    // The first build has sequence 0 and the rebuilds follow with 1, 2 and so on. The match is
    // exact: waiting for 1 after the loop has moved on to 2 runs into the deadline. At the
    // deadline the last document read is returned, possibly null or unfinished, so the caller's
    // checks have to report the failure.
    json s;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (tree_.Exists(kStatusFile)) {
        s = StatusFile();
        // The order of these tests matters: a discarded or incomplete document is ruled out before
        // its fields are read. A missing sequence reads as -1, which matches no build, whereas a
        // missing status reads as empty and counts as finished.
        if (!s.is_discarded() && s.contains("last_rebuild") &&
            s["last_rebuild"].value("seq", -1) == seq &&
            s["last_rebuild"].value("status", "") != "running") {
          return s;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return s;
  }

  FakeDevices devices_;
  FakeWorker worker_;
  FakeRemoteBuilds remote_;
  FakeBuilds builds_;
  TempDir home_;
  // One small source file gives the snapshot something to pack, and its size is what the first
  // test sees rounded to `0.0 MB`.
  TempWorktree tree_{remoteConfig(kAppID), {{"Sources/App.swift", "print(1)\n"}}};
};

// These runs need no terminal because each one is refused before the loop begins. The third case
// breaks two rules at once and expects the `--no-build` message, which fixes the order in which
// the conflicts are checked.
TEST_F(DevRemoteTest, FlagAndAppRefusalsComeBeforeAnyDevice) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--no-build"}, remoteConfig(kAppID), "use either --remote or --no-build, not both"},
      {{"--tunnel", "https://abc.ngrok.app"},
       remoteConfig(kAppID),
       "use either --remote or --tunnel, not both"},
      {{"--tunnel", "https://abc.ngrok.app", "--no-build"},
       remoteConfig(kAppID),
       "use either --remote or --no-build, not both"},
      {{}, remoteConfig(""), "app_id is required for remote development profile dev/ios"},
  };
  for (const Case& c : cases) {
    // The config is rewritten for each case because the last one needs a profile without an app
    // id.
    tree_.WriteConfig(c.config);
    std::vector<std::string> args = {"dev", "--remote"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error)) << r.Describe();
  }
  // Checked once after the loop over the cases: the requests add up over the runs, so a device
  // start or build trigger by one of them would show here.
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kStart).empty());
  EXPECT_TRUE(remote_.Triggers().empty());
}

// One session goes through three builds: job-1 at the start, job-2 on the key and job-3 through
// `dev rebuild`. The steps depend on their order, since the job numbers, the sequence numbers and
// the trigger counts carry on from one to the next.
TEST_F(DevRemoteTest, FirstBuildInstallsRebuildsOnRAndCleansUpOnQ) {
  auto loop = StartLoop();
  // The install line comes late in the first build, so the output taken after it already holds the
  // earlier progress lines that are checked next. Those checks ask for presence, not for an order.
  ASSERT_TRUE(loop->WaitForText("Installed app:", 60s)) << loop->Output() << svc_.Describe();
  std::string out = loop->Output();
  // The device started while the snapshot was packaged and submitted.
  EXPECT_THAT(out, HasSubstr("Remote dev loop (ios / dev/ios)"));
  EXPECT_THAT(out, HasSubstr("Starting cloud device session (build continues in background)"));
  EXPECT_THAT(out, HasSubstr("Remote building dev/ios..."));
  EXPECT_THAT(out, HasSubstr("Source snapshot: 0.0 MB"));
  EXPECT_THAT(out, HasSubstr("Device ready — remote build in progress"));
  EXPECT_THAT(out, HasSubstr("Watch the build: tamso dev logs --build --follow"));
  EXPECT_THAT(out, HasSubstr("Installed remote build: v-bv-1"));
  EXPECT_THAT(out, HasSubstr("com.example.shop"));

  ASSERT_EQ(remote_.Uploads().size(), 1u);
  // The storage key ties three things together: the upload request returned it, storage must hold
  // an object under it, and the trigger must name that same key as its source.
  const FakeSourceUpload upload = remote_.Uploads()[0];
  EXPECT_EQ(upload.request()["filename"], "source.tar.gz");
  EXPECT_EQ(upload.request()["app_id"], kAppID);
  ASSERT_TRUE(svc_.storage().Object(upload.key)) << "the snapshot reached storage";
  ASSERT_EQ(remote_.Triggers().size(), 1u);
  const json trigger = remote_.Triggers()[0];
  // The whole object is compared, so an extra field in `source` would fail as well as a wrong one.
  EXPECT_EQ(trigger["source"], json({{"key", upload.key}, {"type", "archive"}})) << trigger.dump();
  EXPECT_EQ(trigger["set_as_current"], true);
  EXPECT_EQ(trigger["timeout_seconds"], 1200);
  EXPECT_EQ(trigger["config"]["app_id"], kAppID);
  EXPECT_EQ(trigger["config"]["platform"], "ios");
  // The config asks for neither a clean build nor an image, and the fields must then be absent,
  // not sent as false or empty.
  EXPECT_FALSE(trigger.contains("clean_build"));
  EXPECT_FALSE(trigger.contains("image"));

  // The install took the build's address and, with no bundle id yet, its
  // package name.
  std::vector<FakeWorker::Call> installs;
  // Searching backwards from position 0 can match at the very start only, so this is a prefix
  // test. It collects the calls whose action begins with `install` and leaves out the worker's
  // other actions.
  for (const FakeWorker::Call& c : worker_.Calls()) {
    if (c.action.rfind("install", 0) == 0) installs.push_back(c);
  }
  ASSERT_FALSE(installs.empty()) << fmt::format("{}", fmt::join(worker_.Actions(), " "));
  EXPECT_EQ(installs[0].body()["app_url"], "https://storage.invalid/bv-1");
  EXPECT_EQ(installs[0].body()["bundle_id"], "com.example.shop");

  // The terminal line may be seen before the status file is up to date, so the file is polled for
  // sequence 0 instead of being read once.
  json s = WaitForFinishedRebuild(0);
  EXPECT_EQ(s["build_mode"], "remote") << s.dump(2);
  EXPECT_EQ(s["profile"], "dev");
  EXPECT_EQ(s["last_rebuild"]["remote_job_id"], "job-1");
  EXPECT_EQ(s["last_rebuild"]["remote_build_version_id"], "bv-1");
  EXPECT_EQ(s["last_rebuild"]["remote_build_version"], "1.0.1");
  json ctxRecord = json::parse(tree_.Read(kContextFile));
  EXPECT_EQ(ctxRecord["provider"], "remote-xcode");
  EXPECT_EQ(ctxRecord["state"], "running");
  EXPECT_TRUE(tree_.Exists(".tamso/dev-sessions/default/dev.pid"));

  // The build's log ends with its result line.
  remote_.SetLogEvents(json::array({{{"id", "1-0"}, {"message", "Compiling Shop"}}}));
  // A second process runs in the same worktree beside the live loop. It has to come before the
  // next rebuild, while job-1 is still the last build, or the result line would name another job.
  RunResult logs = run({"dev", "logs", "--build", "--follow"});
  EXPECT_EQ(logs.exit_code, 0) << logs.Describe();
  EXPECT_THAT(logs.err, HasSubstr("Build success (job-1)")) << logs.Describe();

  // A rebuild on `r`: a new snapshot, trigger, wait and install.
  remote_.ScriptStatuses({{{"status", "running"}},
                          {{"status", "success"}, {"version_id", "bv-2"}, {"version", "1.0.2"}}});
  // Two requests within a second start one rebuild.
  ASSERT_TRUE(loop->WaitForText("[q]/Ctrl+C quit", 60s)) << loop->Output();
  loop->Send("rr");
  ASSERT_TRUE(loop->WaitForText("Remote rebuilt + reinstalled", 60s)) << loop->Output();
  s = WaitForFinishedRebuild(1);
  // The count covers rebuilds and leaves out the first build, so it is 1 here although two builds
  // have been triggered.
  EXPECT_EQ(s["rebuild_count"], 1) << s.dump(2);
  EXPECT_EQ(s["last_rebuild"]["remote_job_id"], "job-2");
  EXPECT_EQ(s["last_rebuild"]["remote_build_version_id"], "bv-2");
  EXPECT_EQ(s["last_rebuild"]["status"], "success");
  EXPECT_EQ(remote_.Triggers().size(), 2u);
  EXPECT_EQ(remote_.Uploads().size(), 2u);

  // `dev rebuild` from another terminal reaches the loop through its signal.
  RunResult rebuilt = run({"dev", "rebuild"});
  EXPECT_EQ(rebuilt.exit_code, 0) << rebuilt.Describe();
  s = WaitForFinishedRebuild(2);
  EXPECT_EQ(s["last_rebuild"]["remote_job_id"], "job-3") << s.dump(2);
  EXPECT_EQ(remote_.Triggers().size(), 3u);

  Quit(*loop);
  // The loop has ended: a rebuild that the second `r` had started would show.
  EXPECT_EQ(remote_.Triggers().size(), 3u);
  // The comparison waits until the loop has ended, so the requests sent while it shuts down are
  // part of the list.
  ExpectDevLoopGolden("remote-requests", DevLoopRequestKinds(svc_), svc_.Describe());
  ctxRecord = json::parse(tree_.Read(kContextFile));
  // The loop started this session itself, so stopping clears the session id along with the pid.
  // `value` accepts both a missing and an empty id. A session it did not start keeps its id, as
  // the reuse test shows.
  EXPECT_EQ(ctxRecord["state"], "stopped");
  EXPECT_EQ(ctxRecord["pid"], 0);
  EXPECT_EQ(ctxRecord.value("session_id", ""), "");
  EXPECT_FALSE(tree_.Exists(".tamso/dev-sessions/default/dev.pid"));
  // The owned session was stopped.
  EXPECT_FALSE(svc_.Requests("POST", FakeDevices::kSessionStop).empty() &&
               svc_.Requests("POST", FakeDevices::kCancel).empty())
      << svc_.Describe();
}

// Three attempts in one session: sequence 0 is refused for lack of a runner, 1 succeeds and 2
// fails in the build. The device has to survive both failures for the later attempts to install on
// it.
TEST_F(DevRemoteTest, FailedBuildsLeaveTheDeviceForARetry) {
  // The blank reason has to be replaced by the program's own wording, `no active runner`, instead
  // of leaving the message with nothing after its colon.
  RunnersAvailable(false, 0, "  ");
  auto loop = StartLoop();
  ASSERT_TRUE(loop->WaitForText("trigger a rebuild", 60s)) << loop->Output();
  std::string out = loop->Output();
  EXPECT_THAT(out, HasSubstr("Failed to start remote build: build capacity unavailable: no "
                             "active runner"));
  EXPECT_THAT(out, HasSubstr("Device session stays alive — fix the issue and trigger a rebuild."));
  // Nothing was packaged or uploaded.
  EXPECT_TRUE(remote_.Uploads().empty());
  // An attempt that is refused before it has a job is still recorded, with sequence 0 and its
  // error.
  json s = WaitForFinishedRebuild(0);
  EXPECT_EQ(s["last_rebuild"]["seq"], 0) << s.dump(2);
  EXPECT_THAT(s["last_rebuild"].value("error", ""), HasSubstr("no active runner"));

  // An unknown runner count lets the next attempt go on.
  RunnersAvailable(false, -1);
  ASSERT_TRUE(loop->WaitForText("[r] rebuild + reinstall    [q]/Ctrl+C quit", 60s))
      << loop->Output();
  loop->Send("r");
  ASSERT_TRUE(loop->WaitForText("Remote rebuilt + reinstalled", 60s)) << loop->Output();
  s = WaitForFinishedRebuild(1);
  // The refused attempt used up a sequence number but no job, so the second attempt is sequence 1
  // with job-1, and the third is sequence 2 with job-2.
  EXPECT_EQ(s["last_rebuild"]["remote_job_id"], "job-1") << s.dump(2);

  // A failed rebuild is reported and recorded; the loop goes on.
  remote_.ScriptStatuses({{{"status", "failed"}, {"error", "xcodebuild exited 65"}}});
  loop->Send("r");
  ASSERT_TRUE(loop->WaitForText("retry rebuild", 60s)) << loop->Output();
  EXPECT_THAT(loop->Output(), HasSubstr("Remote rebuild failed: remote build failed"));
  // The terminal check looks for the general line, while the build's own error text is looked for
  // in the record.
  s = WaitForFinishedRebuild(2);
  EXPECT_EQ(s["last_rebuild"]["remote_job_id"], "job-2") << s.dump(2);
  EXPECT_THAT(s["last_rebuild"].value("error", ""), HasSubstr("xcodebuild exited 65"));
  Quit(*loop);
  ExpectDevLoopGolden("remote-failed-builds", Shown(*loop), loop->Output());
}

// Two loops run one after the other on the same worktree and fakes. The config is pointed at an
// app that the builds fake knows, and the versions are added oldest first so that the latest is
// the second one.
TEST_F(DevRemoteTest, SeedInstallsAnExistingBuildFirst) {
  const std::string app = builds_.AddApp("Shop", "ios");
  tree_.WriteConfig(remoteConfig(app));
  const std::string older = builds_.AddVersion(app, "0.9.0");
  const std::string newer = builds_.AddVersion(app, "1.0.0");
  struct Case {
    std::vector<std::string> flags;
    std::string seeded;  // the build version whose download address is installed first
  };
  const std::vector<Case> cases = {
      {{"--seed-latest"}, newer},
      // An explicit build version seeds without --seed-latest.
      {{"--build-version-id", older}, older},
  };
  for (const Case& c : cases) {
    auto loop = StartLoop(c.flags);
    ASSERT_TRUE(loop->WaitForText("Remote dev loop ready", 60s)) << loop->Output();
    std::string out = loop->Output();
    EXPECT_THAT(out, HasSubstr("Seeding existing build on device"));
    // The text is built from the version's id, not from `0.9.0` or `1.0.0`, because the detail
    // route answers with `v-` and the id.
    EXPECT_THAT(out, HasSubstr("Seeded build on device (v-" + c.seeded + ")"));
    // The worker's calls from the first loop are still in the list during the second, so the
    // addresses are read from the end. After the second loop the last two are the older build and
    // then `bv-1`; counting from the front would find the first loop's seed.
    std::vector<std::string> urls;
    for (const FakeWorker::Call& call : worker_.Calls()) {
      if (call.body().contains("app_url")) urls.push_back(call.body()["app_url"]);
    }
    ASSERT_GE(urls.size(), 2u);
    EXPECT_EQ(urls[urls.size() - 2], "https://storage.invalid/" + c.seeded);
    EXPECT_EQ(urls.back(), "https://storage.invalid/bv-1");
    json s = WaitForFinishedRebuild(0);
    EXPECT_EQ(s["seeded_version"], "v-" + c.seeded) << s.dump(2);
    EXPECT_EQ(s["installed_seed"], true);
    // The loop has to end before the next case starts, since both use the default context.
    Quit(*loop);
  }
}

TEST_F(DevRemoteTest, ASessionItDoesNotOwnIsReusedAndLeftRunning) {
  const std::string session_id = "11111111-0000-4000-8000-000000000007";
  const std::string run_id = RunID(7);
  // The same object serves as the entry in the list of active sessions and as the session's
  // detail, so the two cannot disagree. Its run id links the session to the worker address set
  // below.
  const json item = {{"id", session_id},
                     {"workflow_run_id", run_id},
                     {"user_email", "dev@example.com"},
                     {"created_at", "2026-01-01T00:00:07Z"},
                     {"started_at", "2026-01-01T00:00:00Z"},
                     {"platform", "ios"},
                     {"org_id", "org-1"},
                     {"source", "cli"},
                     {"status", "running"}};
  devices_.AddActive(item);
  devices_.SetDetail(session_id, Reply::Json(item));
  devices_.SetWorkerURL(run_id, "wss://worker.example/ws/7");
  // The record describes an earlier loop that has ended: stopped, with pid 0, but still naming its
  // session. `session_owned` is false, which decides at the end whether the session may be
  // stopped.
  tree_.Write(kContextFile, json({{"name", "default"},
                                  {"platform", "ios"},
                                  {"platform_key", "ios"},
                                  {"session_id", session_id},
                                  {"session_index", 0},
                                  {"session_owned", false},
                                  {"pid", 0},
                                  {"state", "stopped"},
                                  {"created_at", "2026-12-16T01:00:00Z"},
                                  {"last_activity", "2026-12-16T01:00:00Z"}})
                                .dump());
  auto loop = StartLoop();
  ASSERT_TRUE(loop->WaitForText("Installed app:", 60s)) << loop->Output() << svc_.Describe();
  EXPECT_THAT(loop->Output(), Not(HasSubstr("Starting cloud device session")));
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kStart).empty());
  bool installed_on_reused = false;
  for (const FakeWorker::Call& c : worker_.Calls()) {
    // The run id is compared as well as the address, since an install alone would not show that it
    // went to the reused device.
    if (c.run == run_id && c.body().contains("app_url")) installed_on_reused = true;
  }
  EXPECT_TRUE(installed_on_reused);
  Quit(*loop);
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kSessionStop).empty()) << svc_.Describe();
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kCancel).empty());
  json record = json::parse(tree_.Read(kContextFile));
  // In contrast to an owned session, the id stays in the stopped record, and neither of the two
  // stop requests is sent.
  EXPECT_EQ(record["session_id"], session_id);
  EXPECT_EQ(record["state"], "stopped");
  EXPECT_EQ(record["session_owned"], false);
}

TEST_F(DevRemoteTest, AnInterruptWhileTheFirstBuildRunsEndsTheLoopCleanly) {
  // The script holds nothing but a running status, so the build gives the loop no reason to finish
  // before the key arrives.
  remote_.ScriptStatuses({{{"status", "running"}}});
  auto loop = StartLoop();
  ASSERT_TRUE(loop->WaitForText("Build in progress", 60s)) << loop->Output();
  loop->Send(keys::kCtrlC);
  RunResult done = loop->Wait(harness::WaitDeadline());
  EXPECT_EQ(done.exit_code, 0) << done.Describe();
  EXPECT_THAT(done.out, HasSubstr("Stopped waiting; remote build continues in the cloud."));
  // The cut-short attempt is recorded as cancelled, not as a failure of
  // the build.
  json s = StatusFile();
  EXPECT_EQ(s["last_rebuild"]["status"], "cancelled") << s.dump(2);
  EXPECT_NE(s["last_rebuild"].value("completed_at", ""), "") << s.dump(2);
  EXPECT_EQ(s["build"]["state"], "cancelled") << s.dump(2);
  json record = json::parse(tree_.Read(kContextFile));
  EXPECT_EQ(record["state"], "stopped");
  EXPECT_EQ(record.value("session_id", ""), "");
  EXPECT_FALSE(tree_.Exists(".tamso/dev-sessions/default/dev.pid"));
  // An owned session may be ended by a stop or by a cancel request, and either one satisfies the
  // check; it fails only when both lists are empty.
  EXPECT_FALSE(svc_.Requests("POST", FakeDevices::kSessionStop).empty() &&
               svc_.Requests("POST", FakeDevices::kCancel).empty())
      << svc_.Describe();
}

TEST_F(DevRemoteTest, SeedWithoutAnyBuildKeepsTheHomeScreen) {
  // No version is added to this app, so `--seed-latest` has nothing to pick and the loop has to
  // carry on to the fresh build without failing.
  const std::string app = builds_.AddApp("Empty", "ios");
  tree_.WriteConfig(remoteConfig(app));
  // The snapshot is packaged beside the device start; the start is answered
  // once it is up, so the lines of the two come in one order.
  devices_.Gate(FakeDevices::kStart, [this] {
    (void)harness::WaitFor([&] { return !remote_.Uploads().empty(); }, "the source upload");
  });
  auto loop = StartLoop({"--seed-latest"});
  ASSERT_TRUE(loop->WaitForText("Remote dev loop ready", 60s)) << loop->Output();
  EXPECT_THAT(loop->Output(),
              HasSubstr("No existing build to seed; device stays on the home screen until the "
                        "fresh build lands."));
  Quit(*loop);
  ExpectDevLoopGolden("remote-seed-without-a-build", Shown(*loop), loop->Output());
}

}  // namespace
}  // namespace tamso::harness
