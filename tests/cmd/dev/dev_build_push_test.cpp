/*
 * Runs the dev loop's rebuild-and-push pass against a fake service, fake storage and a scripted
 * worker, with real shell commands building small files in a temporary directory. A pass builds,
 * compares the result with a cached manifest, and then skips the push, sends a delta of the
 * changed files, or uploads a full build and installs that. Tests that need a delta run a full
 * pass first and hand its manifest to the next one. The later tests call the background upload
 * directly and follow it through a status file that has to exist beforehand.
 */
#include "cmd/dev/dev_build_push.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "build/manifest.h"
#include "cmd/kit/services.h"
#include "config/build_steps.h"
#include "device/worker_test_util.h"
#include "devloop/dev_context.h"
#include "devpush/devpush.h"
#include "support/captured_stderr.h"
#include "support/fake_builds.h"
#include "support/fake_dev_builds.h"
#include "support/fake_storage.h"
#include "support/golden_file.h"
#include "support/text_search.h"
#include "support/tree_paths.h"
#include "ui/ui.h"

namespace tamso::cmd {
namespace {

using config::BuildStepItem;
using harness::Reply;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Relative to the project directory. The pass is told to save here, and the tests read, delete and
// look for the same file.
constexpr char kManifest[] = ".tamso/dev-sessions/default/manifest.json";
constexpr char kBuildDetail[] = "/api/v1/apps/builds/{id}";

// Records what the pass asks of the loop's device handling.
class RecordingDeviceSide : public devRebuildDeviceSide {
 public:
  // Blocks until ctx is done, as a real watch would, so a pass that waits for this call must end
  // ctx first. The lock covers only the counter: if it were held during the wait, the launch
  // methods could not record anything meanwhile.
  void monitorSessionDuringRebuild(const base::Context& ctx, const base::CancelFunc&) override {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++watches;
    }
    while (!ctx.Done())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Leaves a "delta" entry with the installed id before the fallback id, then returns the error a
  // test has planted, if there is one. The entry is made even when the launch is told to fail.
  base::Status launchIOSAppAfterDeltaInstall(const base::Context&, const std::string& platform,
                                             const std::string& installed,
                                             const std::string& fallback, const std::string&,
                                             const std::string&) override {
    std::lock_guard<std::mutex> lock(mu);
    launches.push_back("delta " + platform + " " + installed + " " + fallback);
    return launchErr ? base::Status(*launchErr) : base::Ok();
  }
  // Returns nothing, so a failed launch after a full install cannot reach the pass from here. The
  // "full" prefix lets the tests tell which route the pass took.
  void tryLaunchInstalledApp(const base::Context&, const std::string& platform,
                             const std::string& bundleID, const std::string&,
                             const std::string&) override {
    std::lock_guard<std::mutex> lock(mu);
    launches.push_back("full " + platform + " " + bundleID);
  }

  std::mutex mu;
  int watches = 0;
  std::vector<std::string> launches;
  // Empty means that the relaunch after a delta succeeds.
  std::optional<base::Error> launchErr;
};

class DevBuildPushTest : public device::testing::WorkerFixture {
 protected:
  DevBuildPushTest()
      : m_(device::testing::ServicesOf(client_), dir_.path(), clock_),
        builds_(svc_),
        artifacts_(svc_),
        transport_(client_, m_) {
    s_ = Register(m_);
    app_ = builds_.AddApp("Shop", "ios");
    // The download address of an uploaded build version.
    svc_.On("GET", kBuildDetail, [this](const harness::RecordedRequest& r) {
      // Searches the versions at request time, so one uploaded during the test is found. The
      // package name differs from the ids the installs answer with, which lets a test see which
      // source a bundle id came from.
      for (const auto& v : builds_.Versions(app_)) {
        if (v.id != r.Param("id")) continue;
        return Reply::Json({{"id", v.id},
                            {"version", v.version},
                            {"download_url", svc_.storage().GetURL(v.storage_key)},
                            {"package_name", "com.example.fromversion"}});
      }
      return Reply::Error(404, "not found");
    });
    worker_.SetInstall("i-1", 0);
    ui::SetOutputObserver([this](std::string_view level, std::string_view message) {
      std::lock_guard<std::mutex> lock(printedMu_);
      printed_.push_back(std::string(level) + ":" + std::string(message));
    });
  }
  ~DevBuildPushTest() override { ui::SetOutputObserver({}); }

  // Builds a pass with one plain build command and no cached manifest or known bundle id, so by
  // default it takes the full route. The result points at fixture members and must not outlive the
  // test. Tests alter the returned value to set up the next pass.
  devBuildPushInputs Inputs(std::string platform, std::string build, std::string output) {
    devBuildPushInputs in;
    in.ctx = base::Background();
    in.cancelParent = [] {};
    in.invocation.ProjectRoot = dir_.path();
    in.invocation.Profile = "dev";
    in.invocation.Platform = platform;
    in.invocation.AppID = app_;
    in.invocation.Recipe.BuildCommands = {BuildStepItem::Plain(std::move(build))};
    in.invocation.Recipe.OutputPath = std::move(output);
    in.devicePlatform = platform;
    in.session = &s_;
    in.deviceMgr = &m_;
    in.apps = &client_;
    in.transport = &transport_;
    in.manifestPath = {dir_.path(), kManifest};
    in.cwd = dir_.path();
    in.publishLog = [this](const std::string&, const std::string& message, const std::string&) {
      published_.push_back(message);
    };
    in.deviceSide = &side_;
    return in;
  }
  // Joins kind and message with a colon and no space, the same form in which Printed() returns
  // level and message.
  std::vector<std::string> Messages(const devRebuildResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.logs)
      out.push_back(e.kind + ":" + e.message);
    return out;
  }
  // Bodies of the async install calls, in the order they arrived. Calls answered with a 503 are
  // included.
  std::vector<json> Installs() {
    std::vector<json> out;
    for (const auto& call : worker_.Calls())
      if (call.action == "install_async") out.push_back(call.body());
    return out;
  }
  std::vector<std::string> Printed() {
    std::lock_guard<std::mutex> lock(printedMu_);
    return printed_;
  }

  device::DeviceSessionManager m_;
  device::DeviceSession s_;
  harness::FakeBuilds builds_;
  harness::FakeDevArtifacts artifacts_;
  // Built from m_, so it has to be declared after it: members are constructed in the order of
  // declaration.
  devpush::ProxyS3Transport transport_;
  RecordingDeviceSide side_;
  std::string app_;
  std::vector<std::string> published_;
  std::mutex printedMu_;
  std::vector<std::string> printed_;
};

// Makes a bundle of four files: App, Info.plist, Assets/icon.png and Old.nib. The first pass
// reports that count, and later passes rewrite App or remove Old.nib to get a known difference.
constexpr char kAppBuild[] =
    "mkdir -p out/App.app/Assets && printf v1 > out/App.app/App && "
    "printf plist > out/App.app/Info.plist && "
    "printf icon > out/App.app/Assets/icon.png && printf old > out/App.app/Old.nib && "
    "echo 'note: built'";

TEST_F(DevBuildPushTest, AnAPKAlwaysGoesTheFullRouteThroughTheWorkers503s) {
  // Both 503s have to be retried within the same pass. The third request gets the worker's usual
  // answer, which makes three recorded installs.
  worker_.Script("install_async", {Reply::Status(503), Reply::Status(503)});
  devBuildPushInputs in = Inputs("android", "printf apk > app.apk", "app.apk");
  devRebuildResult r = devBuildAndDeltaPush(in);
  ASSERT_FALSE(r.buildErr) << r.buildErr->text();
  ASSERT_FALSE(r.pushErr) << r.pushErr->text();
  EXPECT_FALSE(r.usedDelta);
  EXPECT_FALSE(r.skipped);
  EXPECT_EQ(r.filesChanged, 1);
  ASSERT_TRUE(r.manifest);
  // The id the install reports wins over the package name that was sent in the request, and the
  // launch below uses it too.
  EXPECT_EQ(r.newBundleID, "com.example.app") << "the install's answer";
  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(svc_.storage().Object(versions[0].storage_key), "apk");
  EXPECT_TRUE(versions[0].metadata().contains("build_command"));
  auto installs = Installs();
  ASSERT_EQ(installs.size(), 3u) << "two 503s, then accepted";
  EXPECT_EQ(installs.back()["install_mode"], "fast");
  EXPECT_EQ(installs.back()["bundle_id"], "com.example.fromversion")
      << "no known bundle id: the uploaded version's package name";
  EXPECT_THAT(installs.back()["app_url"].get<std::string>(), HasSubstr("/storage/builds/"));
  EXPECT_THAT(side_.launches, ElementsAre("full android com.example.app"));
  // No delta archive was stored. The APK itself went up as a build version.
  EXPECT_TRUE(artifacts_.Keys().empty());
  EXPECT_TRUE(dir_.Exists(kManifest));
  EXPECT_THAT(Messages(r), Contains("info:Rebuild started for android"));
  EXPECT_THAT(Messages(r), Contains("info:Executing immutable recipe for dev/android"));
  EXPECT_THAT(Messages(r), Contains("success:Full build installed; app data may have been reset"));
  // Every entry in the result's log was also published while the pass ran, none twice.
  EXPECT_EQ(published_.size(), r.logs.size());
  EXPECT_EQ(side_.watches, 1);
  EXPECT_GT(r.pushDuration, base::Duration::zero());
}

TEST_F(DevBuildPushTest, AChangedBundleGoesAsADeltaWithItsDeletedFiles) {
  devBuildPushInputs in = Inputs("ios", kAppBuild, "out/App.app");
  in.invocation.Recipe.BuildCommands = {BuildStepItem::Plain(kAppBuild)};
  devRebuildResult first = devBuildAndDeltaPush(in);
  ASSERT_FALSE(first.pushErr) << first.pushErr->text();
  ASSERT_TRUE(first.manifest);
  EXPECT_FALSE(first.usedDelta) << "no cached manifest: full route";
  EXPECT_EQ(first.filesChanged, 4);

  // The next install reports preserved data and yet another bundle id, so the id sent and the id
  // answered can be told apart below.
  worker_.SetInstall("i-2", 1, "completed",
                     {{"success", true},
                      {"action", "install"},
                      {"bundle_id", "com.example.delta"},
                      {"data_preserved", true}});
  // A plain pointer into the first result, which therefore has to stay alive until the second pass
  // is over.
  in.cachedManifest = first.manifest.get();
  in.bundleID = "com.example.known";
  // Sleeping past one second gives the rewritten file a later modification time even where times
  // are kept to the second. App also changes length, and Old.nib disappears.
  in.invocation.Recipe.BuildCommands = {BuildStepItem::Plain(
      "sleep 1.1; printf v2-longer > out/App.app/App && rm out/App.app/Old.nib")};
  devRebuildResult second = devBuildAndDeltaPush(in);
  ASSERT_FALSE(second.buildErr) << second.buildErr->text();
  ASSERT_FALSE(second.pushErr) << second.pushErr->text();
  EXPECT_TRUE(second.usedDelta);
  EXPECT_TRUE(second.dataPreserved);
  // One rewritten file plus one deleted file: deletions count as changes.
  EXPECT_EQ(second.filesChanged, 2);
  EXPECT_EQ(second.newBundleID, "com.example.delta");
  ASSERT_EQ(artifacts_.Keys().size(), 1u);
  std::optional<std::string> zip = svc_.storage().Object(artifacts_.Keys()[0]);
  ASSERT_TRUE(zip);
  // Zip archives begin with the bytes PK. File names are stored uncompressed in them, so the
  // searches below work on the raw archive.
  EXPECT_TRUE(zip->starts_with("PK"));
  EXPECT_THAT(*zip, HasSubstr("App"));
  EXPECT_THAT(*zip, Not(HasSubstr("icon.png"))) << "only changed files travel";
  json delta = Installs().back();
  EXPECT_EQ(delta["install_mode"], "delta");
  EXPECT_EQ(delta["deleted_files"], json({"Old.nib"}));
  // The request names the id known beforehand. The reply's id becomes newBundleID, and the launch
  // gets both, with the known one as the fallback.
  EXPECT_EQ(delta["bundle_id"], "com.example.known");
  EXPECT_THAT(side_.launches.back(), "delta ios com.example.delta com.example.known");
  EXPECT_EQ(builds_.Versions(app_).size(), 1u) << "no full upload for a delta";
  EXPECT_THAT(Messages(second), Contains("success:Delta installed; app data preserved"));
  // The changed files come to a few bytes, which one decimal place shows as 0.0 MB.
  EXPECT_THAT(Messages(second), Contains("info:2 files changed (0.0 MB delta)"));
  auto saved = build::LoadManifest(dir_.path(), kManifest);
  ASSERT_TRUE(saved.ok() && *saved);
  EXPECT_EQ((*saved)->Hash, second.manifest->Hash);

  // Nothing changes: skipped, nothing sent.
  in.cachedManifest = second.manifest.get();
  in.invocation.Recipe.BuildCommands = {BuildStepItem::Plain("true")};
  // The count is taken before the pass, and the manifest file is removed as well. If it exists
  // afterwards, the skipped pass must have written it.
  const size_t installsBefore = Installs().size();
  ::unlink(dir_.Path(kManifest).c_str());
  devRebuildResult third = devBuildAndDeltaPush(in);
  EXPECT_TRUE(third.skipped);
  EXPECT_FALSE(third.usedDelta);
  EXPECT_EQ(Installs().size(), installsBefore);
  EXPECT_EQ(artifacts_.Keys().size(), 1u);
  EXPECT_TRUE(dir_.Exists(kManifest)) << "the manifest is written again";
  EXPECT_THAT(Messages(third),
              Contains("info:No native file changes detected; skipping device push"));
}

TEST_F(DevBuildPushTest, ARefusedDeltaFallsBackToAFullUpload) {
  devBuildPushInputs in = Inputs("ios", kAppBuild, "out/App.app");
  devRebuildResult first = devBuildAndDeltaPush(in);
  ASSERT_TRUE(first.manifest);
  in.cachedManifest = first.manifest.get();
  in.invocation.Recipe.BuildCommands = {
      BuildStepItem::Plain("sleep 1.1; printf v3-changed > out/App.app/App")};
  // The refused delta, then the full install succeeds.
  int delta_seen = 0;
  // Both kinds of install are accepted at first and differ only in the id they get. The refusal
  // comes out later, when the status of i-3 is asked for, so the pass has to fall back after an
  // accepted request.
  worker_.Handle("install_async", [&](const harness::RecordedRequest& req) {
    json body = req.Json();
    if (body.value("install_mode", "") == "delta") {
      ++delta_seen;
      return Reply::Json({{"install_id", "i-3"}, {"status", "accepted"}});
    }
    return Reply::Json({{"install_id", "i-ok"}, {"status", "accepted"}});
  });
  worker_.Handle("install_status/i-3", [](const harness::RecordedRequest&) {
    return Reply::Json(
        {{"status", "failed"}, {"result", {{"success", false}, {"error", "delta refused"}}}});
  });
  worker_.Handle("install_status/i-ok", [](const harness::RecordedRequest&) {
    return Reply::Json({{"status", "completed"},
                        {"result", {{"success", true}, {"bundle_id", "com.example.full"}}}});
  });
  devRebuildResult r = devBuildAndDeltaPush(in);
  ASSERT_FALSE(r.pushErr) << r.pushErr->text();
  // A refused delta is not tried again. The pass goes straight to the full upload.
  EXPECT_EQ(delta_seen, 1);
  EXPECT_FALSE(r.usedDelta);
  EXPECT_EQ(r.newBundleID, "com.example.full");
  // One version comes from the first pass and one from the fallback.
  EXPECT_EQ(builds_.Versions(app_).size(), 2u);
  EXPECT_THAT(Messages(r),
              Contains(StartsWith("warning:Delta install failed; falling back to full install: ")));
  EXPECT_THAT(Printed(), Contains(StartsWith("dim:  Delta push failed (")));
  EXPECT_THAT(side_.launches, Contains("full ios com.example.full"));
}

TEST_F(DevBuildPushTest, BuildSideFailures) {
  struct Case {
    const char* name;
    std::string build;
    std::string output;
    const char* want;
  };
  // The command "true" succeeds and writes nothing, so the first and third cases fail on the
  // output path and the absent artifact, not on the command. The second prints a compiler-style
  // error line before it exits with 1.
  const std::vector<Case> cases = {
      {"no output path", "true", "  ",
       "output_path is required to execute local development "
       "recipe dev/android"},
      {"failed recipe", "echo '/src/App.swift:3:5: error: cannot find foo in scope'; exit 1",
       "app.apk", "build command 1 failed: "},
      {"missing artifact", "true", "nothing.apk", "artifact not found after build: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devRebuildResult r = devBuildAndDeltaPush(Inputs("android", c.build, c.output));
    ASSERT_TRUE(r.buildErr);
    EXPECT_THAT(r.buildErr->text(), StartsWith(c.want));
    // A failed build ends the pass: there is no push error beside it and no manifest to compare
    // with later.
    EXPECT_FALSE(r.pushErr);
    EXPECT_FALSE(r.manifest);
  }
  devRebuildResult failed =
      devBuildAndDeltaPush(Inputs("android", cases[1].build, cases[1].output));
  // The printed line has the form file:line:column: error: text, and it is parsed into one
  // structured error whose File is the path before the first colon.
  ASSERT_EQ(failed.buildErrors.size(), 1u);
  EXPECT_EQ(failed.buildErrors[0].File, "/src/App.swift");
  EXPECT_THAT(Messages(failed), Contains(StartsWith("error:Build failed after ")));
  // Covers all the passes above, the repeated one included: none of them got as far as the worker.
  EXPECT_TRUE(Installs().empty());
}

TEST_F(DevBuildPushTest, AFailedRelaunchAfterADeltaIsFinalAndKeepsTheOldManifestFile) {
  devBuildPushInputs in = Inputs("ios", kAppBuild, "out/App.app");
  devRebuildResult first = devBuildAndDeltaPush(in);
  ASSERT_TRUE(first.manifest);
  const std::string savedBefore = dir_.Read(kManifest);
  // Set after the first pass, so that only the relaunch following the delta meets it.
  side_.launchErr = base::Error("no such app");
  in.cachedManifest = first.manifest.get();
  in.invocation.Recipe.BuildCommands = {
      BuildStepItem::Plain("sleep 1.1; printf v4-changed > out/App.app/App")};
  devRebuildResult r = devBuildAndDeltaPush(in);
  ASSERT_TRUE(r.pushErr);
  EXPECT_EQ(r.pushErr->text(), "delta installed but app launch failed: no such app");
  // The caller gets the new manifest, but the file on disk still describes the earlier build, as
  // the comparison below confirms byte for byte.
  EXPECT_TRUE(r.manifest) << "returned, not saved";
  EXPECT_EQ(dir_.Read(kManifest), savedBefore);
}

// The limit is 20 * 1024 * 1024 = 20971520 bytes. Exactly that many go the full route, and one
// byte less still goes as a delta. The edge lies at the file's own size, so what counts is the
// changed bytes and not the size of the zip.
TEST_F(DevBuildPushTest, ADeltaOf20MiBOrMoreTakesTheFullRoute) {
  struct Case {
    int64_t bytes;
    bool delta;
  };
  for (const Case& c : {Case{20971520, false}, Case{20971519, true}}) {
    SCOPED_TRACE(c.bytes);
    devBuildPushInputs in = Inputs("ios", kAppBuild, "out/App.app");
    devRebuildResult first = devBuildAndDeltaPush(in);
    ASSERT_TRUE(first.manifest);
    in.cachedManifest = first.manifest.get();
    // In the first round Big.bin is new. The build does not remove it, so in the second round it
    // is already in the cached manifest and is overwritten with one byte less. Either way one file
    // has changed.
    in.invocation.Recipe.BuildCommands = {BuildStepItem::Plain(
        "head -c " + std::to_string(c.bytes) + " /dev/zero > out/App.app/Big.bin")};
    // Taken after the first pass, whose own full upload must not be counted. From here a full
    // route adds one version and a delta adds none.
    const size_t versionsBefore = builds_.Versions(app_).size();
    devRebuildResult r = devBuildAndDeltaPush(in);
    ASSERT_FALSE(r.pushErr) << r.pushErr->text();
    EXPECT_EQ(r.usedDelta, c.delta);
    EXPECT_EQ(builds_.Versions(app_).size(), versionsBefore + (c.delta ? 0 : 1));
    EXPECT_EQ(r.filesChanged, 1);
  }
}

TEST_F(DevBuildPushTest, MissingSecretsStopTheRecipeBeforeAnyCommand) {
  devBuildPushInputs in = Inputs("android", "touch ran", "app.apk");
  // Neither name may be set in the environment that runs the tests. Both are missing, and the
  // error has to list them together, in this order.
  in.invocation.Recipe.SecretRefs = {"TAMSO_TEST_UNSET_SECRET_A", "TAMSO_TEST_UNSET_SECRET_B"};
  const size_t printedBefore = Printed().size();
  devloop::BuildProgressResult r =
      runDevRecipeWithHooks(base::Background(), in.invocation, nullptr);
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err->text(),
            "local build secrets are not set in the process environment: "
            "TAMSO_TEST_UNSET_SECRET_A, TAMSO_TEST_UNSET_SECRET_B; export them or source a "
            "gitignored .env.local before retrying the local build");
  // The build command would have created this file, so its absence shows that the check came
  // before the first command.
  EXPECT_FALSE(dir_.Exists("ran"));
  EXPECT_EQ(Printed().size(), printedBefore) << "nothing is printed";
}

// Adds a session status file to the push fixture. The upload reports its end through last_rebuild
// in that file, and the tests read it back from there.
class BackgroundUploadTest : public DevBuildPushTest {
 protected:
  // Starts from in_progress, so a test can tell an upload that recorded its end from one that left
  // the status alone.
  void WriteRunningStatus() {
    dir_.Write(".tamso/dev-sessions/default/status.json",
               R"({"state":"idle","last_rebuild":{"seq":1,"status":"success",)"
               R"("background_upload_status":"in_progress","logs":[]}})");
  }
  // Gives an empty string if the field is gone, but throws if the file is not valid JSON.
  std::string UploadStatus() {
    json st = json::parse(dir_.Read(".tamso/dev-sessions/default/status.json"));
    return st["last_rebuild"].value("background_upload_status", "");
  }
  privateRuntimePath statusPath() { return devloop::devStatusPath(dir_.path(), "default"); }
};

TEST_F(BackgroundUploadTest, UploadsTheBundleAndRecordsCompleted) {
  // The bundle is put in place by hand instead of being built, and the uploaded version
  // accordingly carries no build duration.
  dir_.Write("out/App.app/App", "bin");
  dir_.Write("out/App.app/Info.plist", "plist");
  WriteRunningStatus();
  devBuildPushInputs in = Inputs("ios", "true", "out/App.app");
  backgroundUploadBuild(services(base::Background()), base::Background(), client_, in.invocation,
                        statusPath());
  EXPECT_EQ(UploadStatus(), "completed");
  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(svc_.storage().Object(versions[0].storage_key)->starts_with("PK"));
  EXPECT_FALSE(versions[0].metadata().contains("build_duration_seconds"));
  EXPECT_THAT(Printed(), Contains("dim:  ✓ Background: build uploaded to cloud"));
}

TEST_F(BackgroundUploadTest, ACancelledUploadEndsAsCancelled) {
  dir_.Write("out/App.app/App", "bin");
  WriteRunningStatus();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancelled before the upload starts. The status must still be written, so recording the end
  // cannot depend on this context.
  cancel();
  backgroundUploadBuild(services(base::Background()), ctx, client_,
                        Inputs("ios", "true", "out/App.app").invocation, statusPath());
  EXPECT_EQ(UploadStatus(), "cancelled");
  EXPECT_TRUE(builds_.Versions(app_).empty());
}

// Each step clears the obstacle of the one before it, so the next reason is reached. The two skips
// print a line and leave the status at in_progress; the refused upload is the one that records
// failed.
TEST_F(BackgroundUploadTest, FailuresAndSkips) {
  WriteRunningStatus();
  devBuildPushInputs in = Inputs("ios", "true", "out/App.app");
  backgroundUploadBuild(services(base::Background()), base::Background(), client_, in.invocation,
                        statusPath());
  EXPECT_THAT(Printed(), Contains("dim:  ✗ Background upload skipped: artifact not found"));
  EXPECT_EQ(UploadStatus(), "in_progress");

  dir_.Write("out/App.app/App", "bin");
  // An id of spaces alone counts as not configured.
  in.invocation.AppID = " ";
  backgroundUploadBuild(services(base::Background()), base::Background(), client_, in.invocation,
                        statusPath());
  EXPECT_THAT(Printed(), Contains("dim:  ✗ Background upload skipped: no app_id configured"));
  EXPECT_EQ(UploadStatus(), "in_progress");

  in.invocation.AppID = app_;
  svc_.On("POST", "/api/v1/apps/{id}/builds/upload-session", Reply::Error(400, "refused"));
  backgroundUploadBuild(services(base::Background()), base::Background(), client_, in.invocation,
                        statusPath());
  EXPECT_THAT(Printed(), Contains(StartsWith("dim:  ✗ Background upload failed: ")));
  EXPECT_EQ(UploadStatus(), "failed");
}

// What the command line shows of each end of a background upload, byte for
// byte, held in tests/cmd/dev/testdata/background_upload.txt.
TEST_F(BackgroundUploadTest, TheCommandLineShowsEachEnd) {
  std::string shown;
  // Each call captures its own stderr and appends it under a heading. The service's address is
  // replaced by a fixed word, because the golden file has to match whatever address the fake
  // service runs on.
  auto upload = [&](const std::string& name, const devBuildPushInputs& in) {
    harness::CapturedStderr err;
    backgroundUploadBuild(services(base::Background()), base::Background(), client_, in.invocation,
                          statusPath());
    shown += "=== " + name + "\n" + harness::ReplaceAll(err.text(), svc_.url(), "<service>");
  };
  // Written once for the whole run, so later uploads find the status as the earlier ones left it.
  WriteRunningStatus();
  devBuildPushInputs in = Inputs("ios", "true", "out/App.app");
  in.invocation.Recipe.OutputPath = "  ";
  upload("no output path", in);
  in.invocation.Recipe.OutputPath = "out/App.app";
  upload("no artifact", in);
  dir_.Write("out/App.app/App", "bin");
  dir_.Write("out/App.app/Info.plist", "plist");
  in.invocation.AppID = " ";
  upload("no app", in);
  in.invocation.AppID = app_;
  // Script supplies a single refusal, which the "refused" upload uses up. The one after it reaches
  // the normal route and succeeds.
  svc_.Script("POST", "/api/v1/apps/{id}/builds/upload-session", {Reply::Error(400, "refused")});
  upload("refused", in);
  upload("uploaded", in);
  // The sections are compared in the order of the calls above, so moving or renaming one means
  // changing the golden file too.
  harness::ExpectGoldenFile(harness::SourceDir() + "/tests/cmd/dev/testdata/background_upload.txt",
                            shown);
}

}  // namespace
}  // namespace tamso::cmd
