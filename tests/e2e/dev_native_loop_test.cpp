// The native rebuild loop of `tamso dev` through the real program on a
// terminal: the first build and upload, the device session, the install
// through the worker's 503s, rebuilds on `r` (full for an .apk, delta for an
// .app bundle, with the fall-back to a full upload), the background upload,
// the debounce, the status and context files, the clean-up on `q`, and which
// rebuild each caller of `dev rebuild --wait` answers with, also when the
// loop ends under it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

#include "dev_loop_golden.h"
#include "support/fake_browser.h"
#include "support/fake_builds.h"
#include "support/fake_dev_builds.h"
#include "support/fake_devices.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/fake_worker.h"
#include "support/process_table.h"
#include "support/run_tamso.h"
#include "support/simulator_builds.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kNativeLoopProjectID[] = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
constexpr char kNativeLoopRun1[] = "00000000-0000-4000-8000-000000000001";
constexpr char kNativeLoopSession1[] = "11111111-0000-4000-8000-000000000001";
constexpr char kCtxDir[] = ".tamso/dev-sessions/";

std::string config(const std::string& framework, const std::string& platform,
                   const std::string& app_id, const std::vector<std::string>& builds,
                   const std::string& output) {
  std::string commands;
  for (const std::string& build : builds)
    commands += "\n          - " + json(build).dump();
  return std::string("project:\n  id: ") + kNativeLoopProjectID +
         "\nbuild:\n  framework: " + framework + "\n  profiles:\n    dev:\n      " + platform +
         ":\n        app_id: " + app_id + "\n        build_commands:" + commands +
         "\n        output_path: " + output + "\n";
}
std::string config(const std::string& framework, const std::string& platform,
                   const std::string& app_id, const std::string& build, const std::string& output) {
  return config(framework, platform, app_id, std::vector<std::string>{build}, output);
}

// Each run writes a bigger apk.
constexpr char kApkBuild[] =
    "n=$(cat .runs 2>/dev/null || echo 0); n=$((n+1)); echo $n > .runs; mkdir -p out; "
    "head -c $((n*100)) /dev/zero > out/app.apk";
// The first run writes the whole bundle; later runs grow App and drop Old.nib.
constexpr char kAppBuild[] =
    "n=$(cat .runs 2>/dev/null || echo 0); n=$((n+1)); echo $n > .runs; "
    "mkdir -p out/App.app/Assets; head -c $((n*100)) /dev/zero > out/App.app/App; "
    "if [ $n -eq 1 ]; then printf plist > out/App.app/Info.plist; "
    "printf icon > out/App.app/Assets/icon.png; printf old > out/App.app/Old.nib; "
    "else rm -f out/App.app/Old.nib; fi";

std::string plain(const std::string& out) {
  static const std::regex csi("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(out, csi, "");
}

::testing::AssertionResult waitUntil(const std::function<bool()>& pred,
                                     std::chrono::milliseconds timeout = harness::WaitDeadline()) {
  return harness::WaitFor(pred, "the condition", timeout);
}

// Whether the status file was last written more than a second ago. The loop
// writes it as a rebuild starts (and later), and drops a rebuild request that
// follows a start more closely.
bool pastTheRebuildDebounce(const std::string& status_path) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(status_path, ec);
  return !ec &&
         std::filesystem::file_time_type::clock::now() - written > std::chrono::milliseconds(1100);
}

// Alive and not a zombie waiting to be reaped.
bool running(pid_t pid) {
  std::optional<ProcStat> st = ProcessStat(pid);
  return st && st->state != 'Z';
}

class DevNativeLoopTest : public TamsoTest {
 protected:
  DevNativeLoopTest() : builds_(svc_), devices_(svc_), worker_(svc_), artifacts_(svc_) {
    defaults_ = {.env = {{"TAMSO_API_KEY", "key-1"}},
                 .unset = {"CI", "GITHUB_ACTIONS", "TAMSO_DEV_DETACHED"},
                 .timeout = std::chrono::seconds(120),
                 .pty = true,
                 .rows = 60,
                 .cols = 200};
    android_app_ = builds_.AddApp("Shop", "android");
    ios_app_ = builds_.AddApp("Shop iOS", "ios");
    builds_.ServeBuildDetail(
        {android_app_, ios_app_}, " com.example.shop ",
        [this](const FakeBuildVersion& v) { return svc_.storage().GetURL(v.storage_key); });
    devices_.SetWorkerURL(kNativeLoopRun1, "wss://worker.example/ws/1");
    worker_.SetInstall("i-1", 0);
  }

  static ::testing::AssertionResult sees(
      PtySession& term, const std::string& text,
      std::chrono::milliseconds timeout = harness::WaitDeadline()) {
    return harness::WaitFor([&] { return plain(term.Output()).find(text) != std::string::npos; },
                            "\"" + text + "\"", timeout);
  }

  static std::string currentContext(const TempWorktree& tree) {
    std::string name = tree.Read(std::string(kCtxDir) + "_current");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
      name.pop_back();
    return name;
  }

  // What DevLoopBytes marks of a run in tree.
  std::vector<std::pair<std::string, std::string>> marks(const TempWorktree& tree) const {
    return {{tree.root(), "<worktree>"}, {svc_.url(), "<service>"}};
  }

  static json readJSON(const TempWorktree& tree, const std::string& rel) {
    return json::parse(tree.Read(rel), nullptr, false);
  }

  // A loop that `dev --detach` started: killed if it still runs, and reaped
  // (this process is the subreaper), when it goes.
  struct DetachedLoop {
    pid_t pid = -1;
    std::string dir;  // its context's directory in the worktree
    ~DetachedLoop() {
      if (pid <= 0) return;
      if (running(pid)) ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  };

  // Starts `dev --detach --json` in tree with its HOME at home; o becomes the
  // options of the commands that talk to the loop.
  void startDetached(const TempWorktree& tree, const TempDir& home, RunOptions& o,
                     DetachedLoop& loop) {
    o = runOptions({"dev", "--detach", "--json"}, {.cwd = tree.root()});
    o.pty = false;
    o.home = home.path();
    o.keep_detached = true;
    RunResult started = RunTamso(o);
    ASSERT_EQ(started.exit_code, 0)
        << started.Describe() << tree.Read(".tamso/dev-sessions/detach.log");
    loop.dir = std::string(kCtxDir) + currentContext(tree) + "/";
    json ctx = readJSON(tree, loop.dir + "context.json");
    ASSERT_FALSE(ctx.is_discarded());
    loop.pid = static_cast<pid_t>(ctx["pid"].get<int64_t>());
    ASSERT_GT(loop.pid, 0);
    o.keep_detached = false;
  }

  std::vector<json> workerBodies(const std::string& action) const {
    std::vector<json> out;
    for (const FakeWorker::Call& c : worker_.Calls())
      if (c.action == action) out.push_back(c.body());
    return out;
  }

  struct CockpitRun {
    std::string cockpit;  // the address of its "Local cockpit" line
    std::vector<std::string> opened;
    std::string shown;  // what the terminal showed, marked as DevLoopBytes marks it
  };
  // A native loop run until it is ready and then quit, with a browser that
  // records what it is asked to open; `opens`: waits for it to be asked.
  CockpitRun runToTheCockpit(const std::vector<std::string>& args, bool opens) {
    TempWorktree tree(config("android", "android", android_app_, kApkBuild, "out/app.apk"));
    FakeBrowser browser;
    PtySession term(TamsoBinary(), runOptions(args, {.browser = &browser, .cwd = tree.root()}));
    CockpitRun run;
    EXPECT_TRUE(sees(term, "[r] rebuild + reinstall    [q]/Ctrl+C quit"))
        << plain(term.Output()) << svc_.Describe();
    const std::string out = plain(term.Output());
    const std::string label = "Local cockpit: ";
    if (const size_t at = out.find(label); at != std::string::npos) {
      const size_t from = at + label.size();
      run.cockpit = out.substr(from, out.find_first_of("\r\n", from) - from);
    }
    EXPECT_THAT(run.cockpit, ::testing::StartsWith("http://127.0.0.1:")) << out;
    if (opens) EXPECT_TRUE(browser.WaitForOpened());
    term.Send("q");
    RunResult r = term.Wait(harness::WaitDeadline());
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    run.opened = browser.Opened();
    run.shown = DevLoopBytes(term.Output(), marks(tree));
    return run;
  }

  FakeBuilds builds_;
  FakeDevices devices_;
  FakeWorker worker_;
  FakeDevArtifacts artifacts_;
  std::string android_app_;
  std::string ios_app_;
};

TEST_F(DevNativeLoopTest, AndroidBuildsInstallsThroughBusyWorkerRebuildsAndCleansUp) {
  TempWorktree tree(config("android", "android", android_app_, kApkBuild, "out/app.apk"));
  worker_.Script("install", {Reply::Status(503), Reply::Status(503), Reply::Status(503)});

  PtySession term(TamsoBinary(), runOptions({"dev", "--debug", "--no-open"}, {.cwd = tree.root()}));
  // The key hints end the ready banner, which arrives in several writes.
  ASSERT_TRUE(sees(term, "[r] rebuild + reinstall    [q]/Ctrl+C quit"))
      << plain(term.Output()) << svc_.Describe();
  const std::string start = plain(term.Output());
  EXPECT_THAT(start, HasSubstr("Dev loop ready"));
  EXPECT_THAT(start, HasSubstr("Dev loop (android / dev/android)"));
  EXPECT_THAT(start, HasSubstr("Building android..."));
  EXPECT_THAT(start, HasSubstr("Starting cloud device session..."));
  EXPECT_THAT(start, HasSubstr("Installing app on device..."));
  EXPECT_THAT(start, HasSubstr("device not ready, retrying install in 1s (attempt 1/3)"));
  EXPECT_THAT(start, HasSubstr("Installed app: Package name com.example.shop"));
  // The initial build was uploaded and installed with its download address.
  ASSERT_EQ(builds_.Versions(android_app_).size(), 1u);
  EXPECT_EQ(tree.Read(".runs"), "1\n");
  const std::vector<json> installs = workerBodies("install");
  ASSERT_GE(installs.size(), 2u);
  EXPECT_EQ(installs.back()["install_mode"], "fast");
  EXPECT_EQ(installs.back()["bundle_id"], "com.example.shop");
  EXPECT_THAT(installs.back()["app_url"].get<std::string>(), HasSubstr("/storage/"));
  EXPECT_EQ(worker_.Count("launch"), 1u);

  // The context files of the running loop, named by _current.
  const std::string ctxDir = std::string(kCtxDir) + currentContext(tree) + "/";
  json ctx = readJSON(tree, ctxDir + "context.json");
  ASSERT_FALSE(ctx.is_discarded()) << ctxDir;
  EXPECT_EQ(ctx["state"], "running");
  EXPECT_EQ(ctx["session_id"], kNativeLoopSession1);
  EXPECT_EQ(ctx["session_owned"], true);
  EXPECT_EQ(ctx["platform_key"], "android");
  EXPECT_EQ(ctx["pid"], term.pid());
  EXPECT_TRUE(tree.Exists(ctxDir + "dev.pid"));
  json status = readJSON(tree, ctxDir + "status.json");
  EXPECT_EQ(status["state"], "idle") << status.dump();
  EXPECT_EQ(status["profile"], "dev");

  // `r` twice at once: one rebuild, the second press is dropped. Keys are
  // taken in order, so once `q` has ended the loop a kept second press would
  // have started its rebuild.
  term.Send("rr");
  ASSERT_TRUE(sees(term, "Rebuilt + reinstalled (")) << plain(term.Output());
  EXPECT_EQ(builds_.Versions(android_app_).size(), 2u) << "an apk always goes in full";
  ASSERT_EQ(workerBodies("install_async").size(), 1u);
  status = readJSON(tree, ctxDir + "status.json");
  EXPECT_EQ(status["last_rebuild"]["status"], "success") << status.dump();
  EXPECT_EQ(status["last_rebuild"]["push_mode"], "full") << status.dump();
  EXPECT_EQ(status["rebuild_count"], 1);

  term.Send("q");
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  const std::string after = plain(term.Output());
  EXPECT_EQ(harness::CountOccurrences(after, "Rebuilding android..."), 1u) << after;
  EXPECT_EQ(tree.Read(".runs"), "2\n");
  EXPECT_THAT(after, Not(HasSubstr("Note: iOS reinstalls clear app data")));
  EXPECT_THAT(after, Not(HasSubstr("Background: build uploaded")));
  EXPECT_THAT(after, HasSubstr("Stopping dev session..."));
  EXPECT_FALSE(tree.Exists(ctxDir + "dev.pid"));
  ctx = readJSON(tree, ctxDir + "context.json");
  EXPECT_EQ(ctx["state"], "stopped");
  EXPECT_EQ(ctx["pid"], 0);
  EXPECT_EQ(ctx.value("session_id", ""), "") << "an owned session is forgotten";
  EXPECT_FALSE(svc_.Requests("POST", FakeDevices::kCancel).empty() &&
               svc_.Requests("POST", FakeDevices::kSessionStop).empty())
      << "the owned session was stopped" << svc_.Describe();
}

TEST_F(DevNativeLoopTest, AppBundleGoesAsDeltaThenARefusedDeltaFallsBackToFullUpload) {
  TempWorktree tree(config("ios", "ios", ios_app_, kAppBuild, "out/App.app"));
  // The first delta is installed with data kept; the second is refused.
  int deltas = 0;
  worker_.Handle("install_async", [&](const RecordedRequest& req) {
    if (req.Json().value("install_mode", "") == "delta") {
      ++deltas;
      return Reply::Json(
          {{"install_id", deltas == 1 ? "d-ok" : "d-refused"}, {"status", "accepted"}});
    }
    return Reply::Json({{"install_id", "full"}, {"status", "accepted"}});
  });
  worker_.Handle("install_status/d-ok", [](const RecordedRequest&) {
    return Reply::Json(
        {{"status", "completed"},
         {"result",
          {{"success", true}, {"bundle_id", "com.example.delta"}, {"data_preserved", true}}}});
  });
  worker_.Handle("install_status/d-refused", [](const RecordedRequest&) {
    return Reply::Json(
        {{"status", "failed"}, {"result", {{"success", false}, {"error", "delta refused"}}}});
  });
  worker_.Handle("install_status/full", [](const RecordedRequest&) {
    return Reply::Json({{"status", "completed"},
                        {"result", {{"success", true}, {"bundle_id", "com.example.full"}}}});
  });

  PtySession term(TamsoBinary(), runOptions({"dev", "--no-open"}, {.cwd = tree.root()}));
  ASSERT_TRUE(sees(term, "Dev loop ready")) << plain(term.Output()) << svc_.Describe();
  // The bundle went up zipped by presigned PUT.
  std::vector<FakeBuildVersion> versions = builds_.Versions(ios_app_);
  ASSERT_EQ(versions.size(), 1u);
  std::optional<std::string> zip = svc_.storage().Object(versions[0].storage_key);
  ASSERT_TRUE(zip);
  EXPECT_TRUE(zip->starts_with("PK"));
  // One file changed and one was deleted: a delta with deleted_files.
  term.Send("r");
  ASSERT_TRUE(sees(term, "Rebuilt (")) << plain(term.Output());
  ASSERT_TRUE(sees(term, "App data preserved"));
  ASSERT_TRUE(sees(term, "↻ Background: build uploaded to cloud"));
  ASSERT_EQ(artifacts_.Keys().size(), 1u);
  std::optional<std::string> delta = svc_.storage().Object(artifacts_.Keys()[0]);
  ASSERT_TRUE(delta);
  EXPECT_TRUE(delta->starts_with("PK"));
  EXPECT_THAT(*delta, Not(HasSubstr("icon.png"))) << "only changed files travel";
  std::vector<json> asyncs = workerBodies("install_async");
  ASSERT_EQ(asyncs.size(), 1u);
  EXPECT_EQ(asyncs[0]["install_mode"], "delta");
  EXPECT_EQ(asyncs[0]["deleted_files"], json({"Old.nib"}));
  EXPECT_EQ(asyncs[0]["bundle_id"], "com.example.shop");

  // The background upload of the full build completes.
  EXPECT_TRUE(waitUntil([&] { return builds_.Versions(ios_app_).size() == 2; })) << svc_.Describe();
  const std::string statusRel = std::string(kCtxDir) + currentContext(tree) + "/status.json";
  EXPECT_TRUE(waitUntil([&] {
    json st = readJSON(tree, statusRel);
    return !st.is_discarded() &&
           st["last_rebuild"].value("background_upload_status", "") == "completed";
  })) << tree.Read(statusRel);
  json st = readJSON(tree, statusRel);
  EXPECT_EQ(st["last_rebuild"]["push_mode"], "delta") << st.dump();
  EXPECT_EQ(st["last_rebuild"]["data_preserved"], true);

  // The next delta is refused: the full upload and install take over.
  ASSERT_TRUE(waitUntil([&] { return pastTheRebuildDebounce(tree.Path(statusRel)); }));
  term.Send("r");
  ASSERT_TRUE(sees(term, "Rebuilt + reinstalled (")) << plain(term.Output());
  ASSERT_TRUE(sees(term, "Note: iOS reinstalls clear app data"));
  EXPECT_THAT(plain(term.Output()), HasSubstr("falling back to full install"));
  asyncs = workerBodies("install_async");
  ASSERT_EQ(asyncs.size(), 3u);
  EXPECT_EQ(asyncs[1]["install_mode"], "delta");
  EXPECT_EQ(asyncs[1]["bundle_id"], "com.example.delta") << "the bundle id the delta reported";
  EXPECT_EQ(asyncs[2]["install_mode"], "fast");
  EXPECT_EQ(builds_.Versions(ios_app_).size(), 3u);

  term.Send("q");
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
}

TEST_F(DevNativeLoopTest, FailedRebuildIsOfferedForRetryAndAQuitDuringARebuildEndsAfterIt) {
  // Run 2 fails; run 3 takes a while.
  const std::string recipe =
      "n=$(cat .runs 2>/dev/null || echo 0); n=$((n+1)); echo $n > .runs; "
      "if [ $n -eq 2 ]; then echo boom; exit 1; fi; if [ $n -eq 3 ]; then sleep 3; fi; "
      "mkdir -p out; head -c $((n*100)) /dev/zero > out/app.apk";
  TempWorktree tree(config("android", "android", android_app_, recipe, "out/app.apk"));
  PtySession term(TamsoBinary(), runOptions({"dev", "--no-open"}, {.cwd = tree.root()}));
  ASSERT_TRUE(sees(term, "Dev loop ready")) << plain(term.Output()) << svc_.Describe();
  const std::string statusRel = std::string(kCtxDir) + currentContext(tree) + "/status.json";

  term.Send("r");
  ASSERT_TRUE(sees(term, "Rebuild failed: ")) << plain(term.Output());
  ASSERT_TRUE(sees(term, "[r] retry rebuild    [q]/Ctrl+C quit"));
  json st = readJSON(tree, statusRel);
  EXPECT_EQ(st["last_rebuild"]["status"], "build_failed") << st.dump();
  EXPECT_EQ(builds_.Versions(android_app_).size(), 1u);

  // The rebuild signal asks for the next one; `q` while it runs.
  ASSERT_TRUE(waitUntil([&] { return pastTheRebuildDebounce(tree.Path(statusRel)); }));
  ASSERT_EQ(::kill(term.pid(), SIGUSR1), 0);
  ASSERT_TRUE(waitUntil([&] { return tree.Read(".runs") == "3\n"; })) << plain(term.Output());
  ASSERT_TRUE(waitUntil([&] {
    json now = readJSON(tree, statusRel);
    return !now.is_discarded() && now["last_rebuild"].value("seq", 0) == 2;
  })) << tree.Read(statusRel);
  term.Send("q");
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  const std::string out = plain(term.Output());
  EXPECT_EQ(harness::CountOccurrences(out, "Rebuilding android..."), 2u) << out;
  EXPECT_THAT(out, Not(HasSubstr("Rebuilt + reinstalled")));
  EXPECT_THAT(out, HasSubstr("Stopping dev session..."));
  // The pass ran to its end before the quit, and is recorded as it ended.
  st = readJSON(tree, statusRel);
  EXPECT_EQ(st["last_rebuild"]["seq"], 2) << st.dump();
  EXPECT_EQ(st["last_rebuild"]["status"], "success") << st.dump();
  EXPECT_NE(st["last_rebuild"].value("completed_at", ""), "") << st.dump();
}

// The ready loop opens its cockpit in the browser, but with --no-open.
TEST_F(DevNativeLoopTest, TheReadyLoopOpensItsCockpit) {
  const CockpitRun run = runToTheCockpit({"dev"}, true);
  EXPECT_EQ(run.opened, std::vector<std::string>{run.cockpit});
  ExpectDevLoopGolden("native-ready-opens-the-cockpit", run.shown);
}

TEST_F(DevNativeLoopTest, WithNoOpenTheReadyLoopOpensNothing) {
  const CockpitRun run = runToTheCockpit({"dev", "--no-open"}, false);
  EXPECT_TRUE(run.opened.empty());
  ExpectDevLoopGolden("native-ready-no-open", run.shown);
}

// What the developer sees of a native loop on a terminal, byte for byte: the
// heading, the ready text and its keys, a rebuild that succeeds, one that
// fails with its retry, and the stop.
TEST_F(DevNativeLoopTest, WhatTheDeveloperSeesOnATerminal) {
  // Run 1 is the first build; run 3, the second rebuild, fails.
  const std::string recipe =
      "n=$(cat .runs 2>/dev/null || echo 0); n=$((n+1)); echo $n > .runs; "
      "if [ $n -eq 3 ]; then echo boom; exit 1; fi; "
      "mkdir -p out; head -c $((n*100)) /dev/zero > out/app.apk";
  TempWorktree tree(config("android", "android", android_app_, recipe, "out/app.apk"));
  PtySession term(TamsoBinary(), runOptions({"dev", "--no-open"}, {.cwd = tree.root()}));
  const std::string keys = "[r] rebuild + reinstall    [q]/Ctrl+C quit";
  ASSERT_TRUE(sees(term, keys)) << plain(term.Output()) << svc_.Describe();
  const std::string statusRel = std::string(kCtxDir) + currentContext(tree) + "/status.json";

  term.Send("r");
  ASSERT_TRUE(waitUntil([&] { return CountOccurrences(plain(term.Output()), keys) == 2; }))
      << plain(term.Output());
  ASSERT_TRUE(waitUntil([&] { return pastTheRebuildDebounce(tree.Path(statusRel)); }));
  term.Send("r");
  ASSERT_TRUE(sees(term, "[r] retry rebuild    [q]/Ctrl+C quit")) << plain(term.Output());
  term.Send("q");
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  ExpectDevLoopGolden("native-terminal", DevLoopBytes(term.Output(), marks(tree)),
                      plain(term.Output()));
  ExpectDevLoopGolden("native-terminal-requests",
                      DevLoopBytes(DevLoopRequestKinds(svc_), marks(tree)), svc_.Describe());
}

TEST_F(DevNativeLoopTest, FlutterRebuildsWhenADartFileIsSaved) {
  TempWorktree tree(config("flutter", "android", android_app_, kApkBuild, "out/app.apk"),
                    {{"lib/main.dart", "void main() {}\n"}, {"build/gen.dart", "\n"}});
  PtySession term(TamsoBinary(), runOptions({"dev", "--no-open"}, {.cwd = tree.root()}));
  ASSERT_TRUE(sees(term, "Dev loop ready")) << plain(term.Output()) << svc_.Describe();
  ASSERT_TRUE(sees(term, "Watching .dart files — saves auto-trigger rebuild"));

  // Generated output and other extensions are not watched.
  tree.Write("build/gen.dart", "// regenerated\n");
  tree.Write("lib/notes.txt", "todo\n");
  EXPECT_THAT(plain(term.Output()), Not(HasSubstr("File changed:")));

  // The watched save is reported after anything the earlier ones had caused.
  tree.Write("lib/main.dart", "void main() { print(1); }\n");
  ASSERT_TRUE(sees(term, "File changed: lib/main.dart — rebuilding...")) << plain(term.Output());
  EXPECT_EQ(harness::CountOccurrences(plain(term.Output()), "File changed:"), 1u)
      << plain(term.Output());
  ASSERT_TRUE(sees(term, "Rebuilt + reinstalled ("));
  EXPECT_EQ(tree.Read(".runs"), "2\n");

  term.Send("q");
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
}

TEST_F(DevNativeLoopTest, InstallFailureEndsTheLoopAndStopsTheOwnedSession) {
  builds_.AddVersion(android_app_, "1.0.0");
  TempWorktree tree(config("android", "android", android_app_, kApkBuild, "out/app.apk"));
  worker_.Set("install",
              Reply::Json({{"success", false}, {"action", "install"}, {"error", "disk full"}}));
  RunOptions o = runOptions({"dev", "--no-open"}, {.cwd = tree.root()});
  o.pty = false;
  RunResult r = RunTamso(o);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Using latest uploaded build (pass --build to force rebuild)"));
  EXPECT_THAT(r.err, HasSubstr("install failed: disk full\nhint: try re-running with --build to "
                               "force a fresh build+upload"));
  EXPECT_FALSE(tree.Exists(".runs")) << "the uploaded build was used";
  EXPECT_FALSE(svc_.Requests("POST", FakeDevices::kCancel).empty() &&
               svc_.Requests("POST", FakeDevices::kSessionStop).empty())
      << svc_.Describe();
  EXPECT_EQ(worker_.Count("launch"), 0u);
}

TEST_F(DevNativeLoopTest, AReusedSessionIsLeftRunningAndAnEndedSessionEndsTheLoop) {
  constexpr char kRun9[] = "00000000-0000-4000-8000-000000000009";
  constexpr char kSession9[] = "11111111-0000-4000-8000-000000000009";
  builds_.AddVersion(android_app_, "1.0.0");
  devices_.AddActive({{"id", kSession9},
                      {"workflow_run_id", kRun9},
                      {"user_email", "dev@example.com"},
                      {"created_at", "2026-01-01T00:00:09Z"},
                      {"started_at", "2026-01-01T00:00:00Z"},
                      {"platform", "android"},
                      {"org_id", "org-1"},
                      {"source", "cli"},
                      {"status", "running"}});
  devices_.SetWorkerURL(kRun9, "wss://worker.example/ws/9");
  TempWorktree tree(config("android", "android", android_app_, kApkBuild, "out/app.apk"));
  const std::string dir = std::string(kCtxDir) + "shared/";
  tree.Write(dir + "context.json", json{{"name", "shared"},
                                        {"platform", "android"},
                                        {"platform_key", "android"},
                                        {"session_id", kSession9},
                                        {"session_index", 0},
                                        {"session_owned", false},
                                        {"pid", 0},
                                        {"state", "stopped"},
                                        {"created_at", "2026-12-16T01:00:00Z"},
                                        {"last_activity", "2026-12-16T01:00:00Z"}}
                                       .dump());

  PtySession term(TamsoBinary(),
                  runOptions({"dev", "--context", "shared", "--no-open"}, {.cwd = tree.root()}));
  ASSERT_TRUE(sees(term, "Dev loop ready")) << plain(term.Output()) << svc_.Describe();
  EXPECT_THAT(plain(term.Output()), HasSubstr("ttached device session " + std::string(kSession9)))
      << "reused or re-attached";
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kStart).empty()) << "no new device";
  ASSERT_FALSE(worker_.Calls().empty());
  EXPECT_EQ(worker_.Calls().front().run, kRun9);

  // The service reports the session gone: the next liveness check ends the loop.
  svc_.On("GET", FakeDevices::kWorker,
          Reply::Json({{"status", "stopped"}, {"message", "idle timeout"}}));
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(plain(term.Output()), HasSubstr("Device session ended (session idle timeout)."));
  ExpectDevLoopGolden("native-session-ended", DevLoopBytes(term.Output(), marks(tree)),
                      plain(term.Output()));
  // Not this loop's session: it is neither stopped nor forgotten.
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kCancel).empty());
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kSessionStop).empty());
  json ctx = readJSON(tree, dir + "context.json");
  EXPECT_EQ(ctx["state"], "stopped");
  EXPECT_EQ(ctx["session_id"], kSession9);
  EXPECT_FALSE(tree.Exists(dir + "dev.pid"));
}

TEST_F(DevNativeLoopTest, ALocalSimulatorBuildIsUploadedAndSeedsTheDeltaManifest) {
  TempWorktree tree(config("ios", "ios", ios_app_, kAppBuild, "out/App.app"),
                    {{"ios/Shop.xcworkspace/contents.xcworkspacedata", "<Workspace/>"}});
  TempDir home;
  const std::string app_dir =
      "Library/Developer/Xcode/DerivedData/Shop-abcdef/Build/Products/Debug-iphonesimulator/"
      "Shop.app";
  home.Write(app_dir + "/Info.plist", "plist");
  home.Write(app_dir + "/App", std::string(100, '\0'));
  RunOptions o = runOptions({"dev", "--debug", "--no-open"}, {.cwd = tree.root()});
  o.home = home.path();
  PtySession term(TamsoBinary(), o);
  // The manifest is seeded after the ready banner: its debug line comes last.
  ASSERT_TRUE(sees(term, "seeded delta manifest from DerivedData build"))
      << plain(term.Output()) << svc_.Describe();
  const std::string out = plain(term.Output());
  EXPECT_THAT(out, HasSubstr("Dev loop ready"));
  EXPECT_THAT(out, HasSubstr("Found local simulator build: Shop.app"));
  EXPECT_THAT(out, HasSubstr("Uploaded local simulator build from DerivedData"));
  EXPECT_THAT(out, HasSubstr("Using local simulator build for initial install"));
  EXPECT_THAT(out, Not(HasSubstr("Local simulator build is"))) << "a fresh build has no age";
  EXPECT_THAT(out, Not(HasSubstr("Building ios...")));
  EXPECT_FALSE(tree.Exists(".runs")) << "the recipe did not run";
  EXPECT_EQ(builds_.Versions(ios_app_).size(), 1u);
  EXPECT_TRUE(tree.Exists(std::string(kCtxDir) + currentContext(tree) + "/manifest.json"));

  // The first rebuild diffs against the simulator bundle: a delta.
  term.Send("r");
  ASSERT_TRUE(sees(term, "↻ Background: build uploaded to cloud")) << plain(term.Output());
  std::vector<json> asyncs = workerBodies("install_async");
  ASSERT_EQ(asyncs.size(), 1u);
  EXPECT_EQ(asyncs[0]["install_mode"], "delta");
  term.Send("q");
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
}

// A simulator build made more than four hours ago is still uploaded, and
// named with its age and the time it was made.
TEST_F(DevNativeLoopTest, AStaleLocalSimulatorBuildIsNamedWithItsAgeAndTime) {
  TempWorktree tree(config("ios", "ios", ios_app_, kAppBuild, "out/App.app"),
                    {{"ios/Shop.xcworkspace/contents.xcworkspacedata", "<Workspace/>"}});
  TempDir home;
  const std::time_t built = PlantSimulatorBuild(
      home, {{"Info.plist", "plist"}, {"App", std::string(100, '\0')}}, std::chrono::hours(5));
  RunOptions o = runOptions({"dev", "--no-open"}, {.env = {{"TZ", "UTC"}}, .cwd = tree.root()});
  o.home = home.path();
  PtySession term(TamsoBinary(), o);
  ASSERT_TRUE(sees(term, "[r] rebuild + reinstall    [q]/Ctrl+C quit"))
      << plain(term.Output()) << svc_.Describe();
  const std::string out = plain(term.Output());
  const size_t found = out.find("Found local simulator build: Shop.app");
  const size_t age =
      out.find("Local simulator build is 5h old (built " + ShownBuildTime(built) + ")");
  const size_t uploaded = out.find("Uploaded local simulator build from DerivedData");
  ASSERT_NE(found, std::string::npos) << out;
  ASSERT_NE(age, std::string::npos) << out;
  ASSERT_NE(uploaded, std::string::npos) << out;
  EXPECT_LT(found, age);
  EXPECT_LT(age, uploaded);
  EXPECT_FALSE(tree.Exists(".runs")) << "the recipe did not run";
  term.Send("q");
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
}

TEST_F(DevNativeLoopTest, AFailedInitialBuildEndsTheCommandBeforeAnyDevice) {
  TempWorktree tree(config("android", "android", android_app_, "echo nope; exit 3", "out/app.apk"));
  RunOptions o = runOptions({"dev", "--build", "--no-open"}, {.cwd = tree.root()});
  o.pty = false;
  RunResult r = RunTamso(o);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Building android..."));
  EXPECT_THAT(r.err, HasSubstr("build failed: "));
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kStart).empty());
  EXPECT_TRUE(builds_.Versions(android_app_).empty());
  EXPECT_FALSE(tree.Exists(".tamso/dev-sessions"));
}

TEST_F(DevNativeLoopTest, ADetachedLoopAnswersDevRebuildAndDevStop) {
  builds_.AddVersion(android_app_, "1.0.0");
  TempWorktree tree(config("android", "android", android_app_, kApkBuild, "out/app.apk"));
  TempDir home;
  RunOptions o;
  DetachedLoop detached;
  ASSERT_NO_FATAL_FAILURE(startDetached(tree, home, o, detached));
  const std::string& dir = detached.dir;
  const pid_t loop = detached.pid;

  // `dev rebuild --wait` reaches the loop by its signal and reads the result.
  o.args = {"dev", "rebuild", "--wait", "--timeout", "60"};
  RunResult rebuilt = RunTamso(o);
  EXPECT_EQ(rebuilt.exit_code, 0) << rebuilt.Describe()
                                  << tree.Read(".tamso/dev-sessions/detach.log");
  EXPECT_EQ(tree.Read(".runs"), "1\n");
  json st = readJSON(tree, dir + "status.json");
  EXPECT_EQ(st["last_rebuild"]["status"], "success") << st.dump();
  // Without a terminal the loop shows how to drive it instead of keys.
  EXPECT_THAT(tree.Read(".tamso/dev-sessions/detach.log"),
              HasSubstr("Trigger rebuild: tamso dev rebuild"));

  o.args = {"dev", "stop"};
  RunResult stopped = RunTamso(o);
  EXPECT_EQ(stopped.exit_code, 0) << stopped.Describe();
  EXPECT_TRUE(waitUntil([&] { return !running(loop); })) << "the loop ended";
  EXPECT_TRUE(
      waitUntil([&] { return readJSON(tree, dir + "context.json")["state"] == "stopped"; }));
  EXPECT_FALSE(tree.Exists(dir + "dev.pid"));
  // The log holds what the loop showed, as the MCP server's dev tools read it.
  const std::string log = tree.Read(".tamso/dev-sessions/detach.log");
  ExpectDevLoopGolden("native-detached-log", DevLoopBytes(log, marks(tree)), log);
}

// A second `dev rebuild --wait --json` that reaches the loop within a second
// of the previous rebuild's start gets its own rebuild, not its time-out.
TEST_F(DevNativeLoopTest, ARebuildAskedForWithinASecondOfTheLastStartIsAnsweredWithItsOwn) {
  builds_.AddVersion(android_app_, "1.0.0");
  // Each rebuild marks its start and fails after 0.6 s, well within a second.
  const std::string recipe =
      "n=$(cat .runs 2>/dev/null || echo 0); n=$((n+1)); echo $n > .runs; "
      "touch started-$n; sleep 0.6; exit 1";
  TempWorktree tree(config("android", "android", android_app_, recipe, "out/app.apk"));
  TempDir home;
  RunOptions o;
  DetachedLoop detached;
  ASSERT_NO_FATAL_FAILURE(startDetached(tree, home, o, detached));
  const pid_t loop = detached.pid;

  o.args = {"dev", "rebuild"};
  RunResult first = RunTamso(o);
  ASSERT_EQ(first.exit_code, 0) << first.Describe();
  ASSERT_TRUE(waitUntil([&] { return tree.Exists("started-1"); })) << "the first rebuild runs";
  const auto asked = std::chrono::steady_clock::now();
  o.args = {"dev", "rebuild", "--wait", "--json", "--timeout", "30"};
  RunResult second = RunTamso(o);
  const auto took = std::chrono::steady_clock::now() - asked;
  json answer = json::parse(second.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << second.Describe();
  EXPECT_EQ(answer["seq"], 2) << second.Describe();
  EXPECT_EQ(answer["status"], "build_failed") << second.Describe();
  EXPECT_LT(took, std::chrono::seconds(30)) << "answered, not timed out";
  ASSERT_TRUE(tree.Exists("started-2"));
  // The request waited for the end of the first rebuild's second, not only
  // for the first rebuild (0.6 s): a later request starts later still.
  namespace fs = std::filesystem;
  const auto gap = fs::last_write_time(fs::path(tree.root()) / "started-2") -
                   fs::last_write_time(fs::path(tree.root()) / "started-1");
  EXPECT_GE(gap, std::chrono::milliseconds(900))
      << "the second rebuild started "
      << std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()
      << " ms after the first";

  o.args = {"dev", "stop"};
  EXPECT_EQ(RunTamso(o).exit_code, 0);
  EXPECT_TRUE(waitUntil([&] { return !running(loop); })) << "the loop ended";
}

// --- which rebuild a `dev rebuild` wait answers with ---

// A rebuild the test drives: each run after the loop's initial build marks
// its start, holds in its first command until go-<n> and in its second until
// done-<n>, and fails when fail-<n> exists. The loop shows the start of the
// second command: a write of its own while the build runs.
constexpr char kHeldBuildFirst[] =
    "n=$(cat .runs 2>/dev/null || echo 0); n=$((n+1)); echo $n > .runs; touch started-$n; "
    "while [ $n -gt 1 ] && [ ! -e go-$n ]; do sleep 0.05; done";
constexpr char kHeldBuildSecond[] =
    "n=$(cat .runs); while [ $n -gt 1 ] && [ ! -e done-$n ]; do sleep 0.05; done; "
    "if [ -e fail-$n ]; then echo boom; exit 1; fi; "
    "mkdir -p out; head -c $((n*100)) /dev/zero > out/app.apk";

// What becomes of the rebuild that the first caller asked for: it succeeds
// or fails (and the rebuild after it, which the later callers asked for,
// does the other), or the loop ends under it: by `dev stop`, ctrl+c on its
// terminal, SIGTERM, its output closed, or SIGKILL.
enum class Outcome { kSuccess, kFailure, kDevStop, kCtrlC, kSIGTERM, kOutputClosed, kSIGKILL };

struct WaitCase {
  int callers;  // the first asks while the loop is idle, the others during its rebuild
  Outcome outcome;
};

std::string WaitCaseName(const WaitCase& c) {
  const char* counts[] = {"", "OneCaller", "TwoCallers", "ThreeCallers"};
  const char* outcomes[] = {"Success", "Failure",      "DevStop", "CtrlC",
                            "SIGTERM", "OutputClosed", "SIGKILL"};
  return std::string(counts[c.callers]) + "_" + outcomes[static_cast<int>(c.outcome)];
}

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << WaitCaseName(c);
}

bool LoopEnds(Outcome o) {
  return o != Outcome::kSuccess && o != Outcome::kFailure;
}

// What a caller answers: its exit status, the status of its document, and
// the sequence of the record it printed (0: a line without one).
struct Answer {
  int exit_code;
  std::string status;
  int64_t seq;
};

class DevRebuildWaitTest : public DevNativeLoopTest,
                           public ::testing::WithParamInterface<WaitCase> {
 protected:
  // A caller: the program on pipes in the worktree, answering well within
  // the limit of its run when its loop ends.
  RunOptions caller(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    RunOptions o = runOptions(std::move(args), {.env = std::move(env)});
    o.cwd = tree_.root();
    o.pty = false;
    o.timeout = Scaled(std::chrono::seconds(90));
    return o;
  }
  void touch(const std::string& name) { std::ofstream(tree_.Path(name)).put('\n'); }
  // Lets run n end, failing or not.
  void release(int n, bool fail) {
    if (fail) touch("fail-" + std::to_string(n));
    touch("go-" + std::to_string(n));
    touch("done-" + std::to_string(n));
  }

  TempWorktree tree_{config("android", "android", android_app_,
                            std::vector<std::string>{kHeldBuildFirst, kHeldBuildSecond},
                            "out/app.apk")};
};

// Each caller of `dev rebuild --wait` (the first caller) or of the ticket the
// MCP server's rebuild tools use (the callers during the rebuild) answers
// with the first rebuild that started after its request, with that
// rebuild's status and exit status; when the loop ends first, at once, with
// the rebuild cancelled, and the loop's record says so.
TEST_P(DevRebuildWaitTest, EachCallerAnswersWithTheFirstRebuildAfterItsRequest) {
  const WaitCase c = GetParam();
  const bool terminal = c.outcome == Outcome::kCtrlC;
  RunOptions o = runOptions({"dev", "--no-open"}, {.cwd = tree_.root()});
  o.pty = terminal;
  std::optional<PtySession> term;
  std::optional<PipeSession> pipe;
  if (terminal) {
    term.emplace(TamsoBinary(), o);
  } else {
    pipe.emplace(TamsoBinary(), o);
  }
  const pid_t loop = terminal ? term->pid() : pipe->pid();
  auto output = [&] { return terminal ? plain(term->Output()) : pipe->Err() + pipe->Out(); };
  // The loop is ready, and on a terminal it reads keys.
  const std::string ready = terminal ? "[q]/Ctrl+C quit" : "Dev loop ready";
  ASSERT_TRUE(waitUntil([&] {
    return output().find(ready) != std::string::npos || !running(loop);
  })) << output()
      << svc_.Describe();
  ASSERT_TRUE(running(loop)) << output() << svc_.Describe();
  const std::string dir = std::string(kCtxDir) + currentContext(tree_) + "/";

  std::vector<RunResult> runs(c.callers);
  std::vector<std::thread> waits;
  // However the case ends, the callers end with the loop, and no build is
  // left holding.
  struct Ending {
    std::vector<std::thread>& waits;
    std::function<void()> first;
    ~Ending() {
      first();
      for (std::thread& t : waits)
        if (t.joinable()) t.join();
    }
  } ending{waits, [&] {
             if (HasFailure() && running(loop)) ::kill(loop, SIGKILL);
             for (int n = 2; n <= 3; ++n)
               release(n, false);
           }};

  waits.emplace_back([&, o = caller({"dev", "rebuild", "--wait", "--json", "--timeout", "300"})] {
    runs[0] = RunTamso(o);
  });
  ASSERT_TRUE(WaitForPath(tree_.Path("started-2"))) << output();
  for (int i = 1; i < c.callers; ++i) {
    RunResult ticket = RunTamso(
        caller({"dev", "rebuild"}, {{"TAMSO_INTERNAL_REBUILD_CONTROL", "trigger-json-v1"}}));
    ASSERT_EQ(ticket.exit_code, 0) << ticket.Describe();
    json handle = json::parse(ticket.out, nullptr, false);
    EXPECT_EQ(handle["baseline_sequence"], 1) << ticket.out;
    EXPECT_EQ(handle["expected_sequence"], 2) << ticket.out;
    waits.emplace_back(
        [&, i,
         o = caller({"dev", "rebuild", "--timeout", "300"},
                    {{"TAMSO_INTERNAL_REBUILD_CONTROL", "wait-json-v1"},
                     {"TAMSO_INTERNAL_REBUILD_HANDLE", ticket.out}})] { runs[i] = RunTamso(o); });
  }

  switch (c.outcome) {
    case Outcome::kSuccess:
    case Outcome::kFailure:
      // Past the debounce, the rebuild asked for meanwhile starts as soon as
      // this one ends, within a look of the callers.
      ASSERT_TRUE(
          waitUntil([&] { return pastTheRebuildDebounce(tree_.Path(dir + "status.json")); }));
      release(2, c.outcome == Outcome::kFailure);
      if (c.callers > 1) {
        ASSERT_TRUE(WaitForPath(tree_.Path("started-3"))) << output();
        release(3, c.outcome == Outcome::kSuccess);
      }
      break;
    case Outcome::kDevStop: {
      RunResult stopped = RunTamso(caller({"dev", "stop"}));
      EXPECT_EQ(stopped.exit_code, 0) << stopped.Describe();
      break;
    }
    case Outcome::kCtrlC:
      term->Send(keys::kCtrlC);
      break;
    case Outcome::kSIGTERM:
      ASSERT_EQ(::kill(loop, SIGTERM), 0);
      break;
    case Outcome::kOutputClosed:
      // Its next write, the second command's start, finds the output gone.
      pipe->CloseOutput();
      touch("go-2");
      break;
    case Outcome::kSIGKILL:
      ASSERT_EQ(::kill(loop, SIGKILL), 0);
      break;
  }
  for (std::thread& t : waits)
    t.join();

  const bool failed = c.outcome == Outcome::kFailure;
  std::vector<Answer> expected;
  for (int i = 0; i < c.callers; ++i) {
    const bool first = i == 0;
    if (!LoopEnds(c.outcome)) {
      const bool ok = first != failed;  // the later rebuild does the other
      expected.push_back({ok ? 0 : 1, ok ? "success" : "build_failed", first ? 1 : 2});
    } else {
      // The first caller's rebuild was recorded as cancelled, but where the
      // loop was killed; the later callers' rebuild never started.
      expected.push_back({1, "cancelled", first && c.outcome != Outcome::kSIGKILL ? 1 : 0});
    }
  }
  for (int i = 0; i < c.callers; ++i) {
    SCOPED_TRACE("caller " + std::to_string(i + 1));
    const RunResult& r = runs[i];
    EXPECT_FALSE(r.timed_out) << "answered at once, not at its time-out";
    EXPECT_EQ(r.exit_code, expected[i].exit_code) << r.Describe();
    json answer = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << r.Describe();
    EXPECT_EQ(answer.value("status", ""), expected[i].status) << r.out;
    if (expected[i].seq > 0) {
      EXPECT_EQ(answer.value("seq", 0), expected[i].seq) << r.out;
    } else {
      EXPECT_FALSE(answer.contains("seq")) << r.out;
    }
    if (expected[i].status == "cancelled") {
      EXPECT_EQ(answer.value("error", ""), "the dev loop ended before the rebuild finished")
          << r.out;
      EXPECT_THAT(r.err,
                  HasSubstr("rebuild cancelled: the dev loop ended before the rebuild finished"));
    }
  }

  if (!LoopEnds(c.outcome)) {
    RunResult stopped = RunTamso(caller({"dev", "stop"}));
    EXPECT_EQ(stopped.exit_code, 0) << stopped.Describe();
  }
  RunResult ended = terminal ? term->Wait(WaitDeadline()) : pipe->Wait(WaitDeadline());
  EXPECT_FALSE(ended.timed_out) << ended.Describe();
  json st = readJSON(tree_, dir + "status.json");
  ASSERT_TRUE(st.is_object()) << tree_.Read(dir + "status.json");
  if (LoopEnds(c.outcome) && c.outcome != Outcome::kSIGKILL) {
    EXPECT_EQ(st["last_rebuild"]["seq"], 1) << st.dump();
    EXPECT_EQ(st["last_rebuild"]["status"], "cancelled") << st.dump();
    EXPECT_NE(st["last_rebuild"].value("completed_at", ""), "") << st.dump();
    EXPECT_FALSE(st["last_rebuild"].contains("started_at")) << st.dump();
    EXPECT_EQ(st["build"]["state"], "cancelled") << st.dump();
    EXPECT_EQ(st["state"], "idle") << st.dump();
  }
  // A loop that is gone shows no build, running or not.
  RunResult status = RunTamso(caller({"dev", "status", "--json"}));
  EXPECT_EQ(json::parse(status.out, nullptr, false), json({{"running", false}}))
      << status.Describe();
}

// A ticket of the MCP server's rebuild tools that is waited on once its loop
// has ended answers with the rebuild as the loop recorded it: finished, cut
// short by the end, or never started.
TEST_F(DevNativeLoopTest, ATicketWhoseLoopHasEndedAnswersWithTheRebuildItRecorded) {
  TempWorktree tree(config("android", "android", android_app_,
                           std::vector<std::string>{kHeldBuildFirst, kHeldBuildSecond},
                           "out/app.apk"));
  RunOptions o = runOptions({"dev", "--no-open"}, {.cwd = tree.root()});
  o.pty = false;
  PipeSession loop(TamsoBinary(), o);
  ASSERT_TRUE(waitUntil([&] {
    return loop.Err().find("Dev loop ready") != std::string::npos || !running(loop.pid());
  })) << loop.Err();
  auto command = [&](std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    RunOptions c = runOptions(std::move(args), {.env = std::move(env), .cwd = tree.root()});
    c.pty = false;
    return RunTamso(c);
  };
  auto trigger = [&] {
    RunResult r =
        command({"dev", "rebuild"}, {{"TAMSO_INTERNAL_REBUILD_CONTROL", "trigger-json-v1"}});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return r.out;
  };
  auto touch = [&](const std::string& name) { tree.Write(name, "\n"); };
  const std::string finished = trigger();
  ASSERT_TRUE(WaitForPath(tree.Path("started-2")));
  for (const char* name : {"go-2", "done-2"})
    touch(name);
  const std::string statusRel = std::string(kCtxDir) + currentContext(tree) + "/status.json";
  ASSERT_TRUE(waitUntil([&] {
    json st = readJSON(tree, statusRel);
    return !st.is_discarded() && st["last_rebuild"].value("seq", 0) == 1 &&
           st["last_rebuild"].value("status", "") == "success";
  })) << tree.Read(statusRel);
  const std::string cutShort = trigger();
  ASSERT_TRUE(WaitForPath(tree.Path("started-3")));
  json unstarted = json::parse(cutShort);
  unstarted["baseline_sequence"] = 2;
  unstarted["expected_sequence"] = 3;
  RunResult stopped = command({"dev", "stop"});
  EXPECT_EQ(stopped.exit_code, 0) << stopped.Describe();
  RunResult ended = loop.Wait(WaitDeadline());
  EXPECT_FALSE(ended.timed_out) << ended.Describe();

  const struct {
    const char* what;
    std::string ticket;
    int exit_code;
    std::string status;
    int64_t seq;  // 0: a line without a record
  } waits[] = {
      {"finished", finished, 0, "success", 1},
      {"cut short", cutShort, 1, "cancelled", 2},
      {"never started", unstarted.dump(), 1, "cancelled", 0},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.what);
    RunResult r = command({"dev", "rebuild", "--timeout", "300"},
                          {{"TAMSO_INTERNAL_REBUILD_CONTROL", "wait-json-v1"},
                           {"TAMSO_INTERNAL_REBUILD_HANDLE", w.ticket}});
    EXPECT_EQ(r.exit_code, w.exit_code) << r.Describe();
    json answer = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << r.Describe();
    EXPECT_EQ(answer.value("status", ""), w.status) << r.out;
    EXPECT_EQ(answer.value("seq", 0), w.seq) << r.out;
    if (w.status == "cancelled") {
      EXPECT_EQ(answer.value("error", ""), "the dev loop ended before the rebuild finished");
    }
  }
}

std::vector<WaitCase> EveryWaitCase() {
  std::vector<WaitCase> all;
  for (int callers : {1, 2, 3}) {
    for (Outcome o : {Outcome::kSuccess, Outcome::kFailure, Outcome::kDevStop, Outcome::kCtrlC,
                      Outcome::kSIGTERM, Outcome::kOutputClosed, Outcome::kSIGKILL}) {
      all.push_back({callers, o});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(, DevRebuildWaitTest, ::testing::ValuesIn(EveryWaitCase()),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                           return WaitCaseName(info.param);
                         });

}  // namespace
}  // namespace tamso::harness
