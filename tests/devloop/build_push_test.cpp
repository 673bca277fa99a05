/*
 * Drives runBuildPushPass over a small app bundle on disk and checks what it returns, logs and
 * sends to the device. The recipe and metadata steps are lambdas, and the transport and device
 * side are recorders whose failures a test can set. A delta is found against the manifest taken
 * when the fixture is built, so tests change the bundle from inside the recipe step, as a build
 * would. The inputs point at fixture members: answers can be set there until the pass starts, and
 * its effects read there afterwards.
 */
#include "devloop/build_push.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "base/json/value.h"
#include "build/manifest.h"
#include "cmd/kit/terminal_sink.h"
#include "device/session.h"
#include "devloop/session_errors.h"
#include "devloop/status_file.h"
#include "devpush/devpush.h"
#include "support/recording_sink.h"
#include "support/temp_dirs.h"

namespace tamso::devloop {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Relative to the temporary project directory. Its presence after a pass means that the pass
// recorded the bundle as being on the device.
constexpr char kManifest[] = "state/manifest.json";

// Records what the pass sends to the device; each answer as set.
class RecordingTransport : public devpush::WorkerTransport {
 public:
  base::Result<devpush::ArtifactRef> PushArtifact(const base::Context&,
                                                  const device::DeviceSession&,
                                                  const std::string& archive) override {
    std::lock_guard<std::mutex> lock(mu);
    // Recorded before the answer is chosen, so refused uploads are in the list too.
    pushes.push_back(archive);
    if (pushErr) return *pushErr;
    return devpush::ArtifactRef{.URL = "https://storage.example/delta.zip"};
  }
  base::Result<devpush::InstallResult> SendInstall(const base::Context&,
                                                   const device::DeviceSession&,
                                                   const devpush::ArtifactRef&,
                                                   const devpush::InstallOpts& opts) override {
    // The answer names a bundle ID other than the one in Inputs(), so a test can tell which of the
    // two the pass goes on to use.
    std::lock_guard<std::mutex> lock(mu);
    installs.push_back(opts);
    return devpush::InstallResult{
        .Success = true, .BundleID = "com.example.delta", .DataPreserved = true};
  }

  std::mutex mu;
  std::vector<std::string> pushes;
  std::vector<devpush::InstallOpts> installs;
  // Empty means that uploads succeed.
  std::optional<base::Error> pushErr;
};

// Both ways of launching write to the same list, so it shows which app was started but not by
// which call. Only the launch after a delta install can report an error.
class RecordingDeviceSide : public devRebuildDeviceSide {
 public:
  // Returns at once and never calls the cancel function, so the watch cannot end a pass.
  void monitorSessionDuringRebuild(const base::Context&, const base::CancelFunc&) override {
    std::lock_guard<std::mutex> lock(mu);
    ++watches;
  }
  base::Status launchIOSAppAfterDeltaInstall(const base::Context&, const std::string&,
                                             const std::string& installed, const std::string&,
                                             const std::string&, const std::string&) override {
    std::lock_guard<std::mutex> lock(mu);
    launches.push_back(installed);
    return launchErr ? base::Status(*launchErr) : base::Ok();
  }
  void tryLaunchInstalledApp(const base::Context&, const std::string&, const std::string& bundleID,
                             const std::string&, const std::string&) override {
    std::lock_guard<std::mutex> lock(mu);
    launches.push_back(bundleID);
  }

  std::mutex mu;
  int watches = 0;
  std::vector<std::string> launches;
  std::optional<base::Error> launchErr;
};

// A pass over out/App.app with fake recipe and metadata steps: the recipe
// step runs recipeWork_ with its hooks and reports recipe_.
class BuildPushPassTest : public ::testing::Test {
 protected:
  BuildPushPassTest() {
    dir_.Write("out/App.app/App", "v1");
    dir_.Write("out/App.app/Info.plist", "plist");
    dir_.Write("out/App.app/Old.nib", "old");
    // Taken before any recipe step runs, since it stands for what the device already has. Of the
    // three files, App is later changed, Old.nib removed and Info.plist left alone.
    auto manifest = build::BuildManifest(dir_.Path("out/App.app"));
    EXPECT_TRUE(manifest.ok()) << manifest.error().text();
    if (manifest.ok()) cached_ = *manifest;
    recipe_.Duration = std::chrono::seconds(2);
  }

  // Each call builds fresh inputs, but they share the fixture's recorders, session and manifest,
  // so state left by an earlier pass is still there.
  BuildPushInputs Inputs() {
    BuildPushInputs in;
    in.out = &cmd::TerminalSink();
    in.ctx = base::Background();
    in.cancelParent = [] {};
    // The output path has blanks on both sides on purpose: the pass has to trim it to find the
    // bundle.
    in.project = {.root = dir_.path(),
                  .profile = "dev",
                  .platform = "ios",
                  .appID = "app-1",
                  .outputPath = " out/App.app "};
    // The work runs before the result is returned, so the bundle has already changed when the pass
    // compares it. The hooks are dereferenced whenever work is set, so the pass must supply them.
    in.steps.runRecipe = [this](const base::Context&, const BuildProgressHooks* hooks) {
      ++recipeRuns_;
      if (recipeWork_) recipeWork_(*hooks);
      return recipe_;
    };
    // Always fails, so a pass that needs metadata for a full upload ends here. The counter shows
    // whether a delta pass asked for it at all.
    in.steps.buildMetadata = [this](const base::Context&,
                                    base::Duration) -> base::Result<base::json::Object> {
      ++metadataCalls_;
      return base::Error("metadata unavailable");
    };
    in.devicePlatform = "ios";
    in.bundleID = "com.example.known";
    in.session = &session_;
    in.transport = &transport_;
    in.cachedManifest = &cached_;
    in.manifestPath = {dir_.path(), kManifest};
    in.cwd = dir_.path();
    // Uses the same kind and message form as Messages(), so the two lists can be compared
    // directly.
    in.publishLog = [this](const std::string&, const std::string& message,
                           const std::string& kind) { published_.push_back(kind + ":" + message); };
    in.deviceSide = &side_;
    return in;
  }
  // The recipe step's change to the bundle: App grows, Old.nib goes.
  void ChangeBundle() {
    // Only stores the change; it happens when the recipe step runs. Running it again is harmless,
    // as the same content is written and a failed removal is ignored.
    recipeWork_ = [this](const BuildProgressHooks&) {
      dir_.Write("out/App.app/App", "v2-longer");
      std::remove(dir_.Path("out/App.app/Old.nib").c_str());
    };
  }
  static std::vector<std::string> Messages(const devRebuildResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.logs)
      out.push_back(e.kind + ":" + e.message);
    return out;
  }

  harness::TempDir dir_;
  build::AppManifest cached_;
  device::DeviceSession session_;
  RecordingTransport transport_;
  RecordingDeviceSide side_;
  BuildProgressResult recipe_;
  std::function<void(const BuildProgressHooks&)> recipeWork_;
  int recipeRuns_ = 0;
  int metadataCalls_ = 0;
  std::vector<std::string> published_;
};

TEST_F(BuildPushPassTest, TheRecipeStepsHooksFeedTheLogAndADeltaInstallFollows) {
  ChangeBundle();
  // A copy is needed because the member is replaced next; calling the member from inside the new
  // function would call itself without end.
  auto changeBundle = recipeWork_;
  recipeWork_ = [&](const BuildProgressHooks& hooks) {
    hooks.OnLine("compiling App.swift");
    // 75 seconds must appear in the log as 1m15s.
    hooks.OnQuietPeriod(1, std::chrono::seconds(75), {});
    changeBundle(hooks);
  };
  // Gives the "(1 updates)" in the success line; with a count of 0 the line ends after the
  // duration, as the next test expects.
  recipe_.LineCount = 1;
  devRebuildResult r = runBuildPushPass(Inputs());
  ASSERT_FALSE(r.buildErr) << r.buildErr->text();
  ASSERT_FALSE(r.pushErr) << r.pushErr->text();
  EXPECT_TRUE(r.usedDelta);
  EXPECT_TRUE(r.dataPreserved);
  EXPECT_EQ(r.newBundleID, "com.example.delta");
  // App has new content and Old.nib is gone, so removed files count as changes too.
  EXPECT_EQ(r.filesChanged, 2);
  EXPECT_EQ(r.buildDuration, std::chrono::seconds(2));
  EXPECT_THAT(Messages(r), Contains("info:Build: compiling App.swift"));
  EXPECT_THAT(Messages(r), Contains("info:Build still running (1m15s elapsed)"));
  EXPECT_THAT(Messages(r), Contains("success:Build completed in 2s (1 updates)"));
  EXPECT_THAT(Messages(r), Contains("success:Delta installed; app data preserved"));
  // Each log entry is also published as it stands, in the same order.
  EXPECT_EQ(published_, Messages(r));
  ASSERT_EQ(transport_.installs.size(), 1u);
  EXPECT_EQ(transport_.installs[0].Mode, "delta");
  // The request carries the ID known beforehand, while the launch below uses the one from the
  // install answer.
  EXPECT_EQ(transport_.installs[0].BundleID, "com.example.known");
  EXPECT_THAT(transport_.installs[0].DeletedFiles, ElementsAre("Old.nib"));
  EXPECT_THAT(side_.launches, ElementsAre("com.example.delta"));
  EXPECT_EQ(side_.watches, 1);
  EXPECT_EQ(metadataCalls_, 0) << "a delta uploads no build";
  EXPECT_TRUE(dir_.Exists(kManifest));
}

// A build that succeeded followed by a push that did not is the pass's
// failure: the push error is set and nothing claims the device is updated.
TEST_F(BuildPushPassTest, APushThatFailsAfterASuccessfulBuildIsAFailure) {
  struct Case {
    const char* name;
    std::function<void(BuildPushInputs&)> arrange;
    const char* want;
    // Whether the pass also writes the failure as its last log entry. The metadata failure is only
    // returned.
    bool logged;
  };
  // The first two cases fail on the delta route, before and after the install. The third takes
  // away the cached manifest, which forces a full upload and so a call for metadata.
  const std::vector<Case> cases = {
      {"delta upload refused",
       [this](BuildPushInputs&) { transport_.pushErr = base::Error("connection reset"); },
       "failed to push delta: connection reset", true},
      {"relaunch after the delta failed",
       [this](BuildPushInputs&) { side_.launchErr = base::Error("no app"); },
       "delta installed but app launch failed: no app", true},
      {"no metadata for the full upload", [](BuildPushInputs& in) { in.cachedManifest = nullptr; },
       "metadata unavailable", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorders and the directory outlive each case, so an earlier error or manifest file
    // would distort the next one.
    transport_.pushErr.reset();
    side_.launchErr.reset();
    std::remove(dir_.Path(kManifest).c_str());
    ChangeBundle();
    BuildPushInputs in = Inputs();
    // Setting an error on a recorder still works after Inputs(), because the inputs hold pointers
    // to the recorders.
    c.arrange(in);
    devRebuildResult r = runBuildPushPass(in);
    EXPECT_FALSE(r.buildErr);
    ASSERT_TRUE(r.pushErr);
    EXPECT_EQ(r.pushErr->text(), c.want);
    EXPECT_THAT(Messages(r), Contains("success:Build completed in 2s"));
    EXPECT_THAT(Messages(r), Not(Contains(StartsWith("success:Delta installed"))));
    EXPECT_THAT(Messages(r), Not(Contains(StartsWith("success:Full build installed"))));
    // Compares two truth values: the last entry must be this error when logged is set, and must be
    // something else when it is not.
    EXPECT_EQ(Messages(r).back() == std::string("error:") + c.want, c.logged);
    EXPECT_FALSE(dir_.Exists(kManifest)) << "the device's bundle is not recorded";
  }
}

TEST_F(BuildPushPassTest, BuildFailuresEndThePassBeforeAnyPush) {
  recipe_.Err = base::Error("build command 1 failed: exit status 1");
  recipe_.Output = "/src/App.swift:3:5: error: cannot find foo in scope\n";
  devRebuildResult r = runBuildPushPass(Inputs());
  ASSERT_TRUE(r.buildErr);
  EXPECT_EQ(r.buildErr->text(), "build command 1 failed: exit status 1");
  // The one compiler message in the recipe's output is parsed into an entry with its file name,
  // while the raw output is passed on unchanged.
  ASSERT_EQ(r.buildErrors.size(), 1u);
  EXPECT_EQ(r.buildErrors[0].File, "/src/App.swift");
  EXPECT_EQ(r.buildOutput, recipe_.Output);
  EXPECT_THAT(Messages(r), Contains(StartsWith("error:Build failed after 2s: build command 1")));
  EXPECT_FALSE(r.pushErr);
  EXPECT_THAT(transport_.pushes, IsEmpty());

  BuildPushInputs blank = Inputs();
  // A path of blanks counts as missing. The recipe's error is still set from above, so the
  // different error text shows that this check comes first.
  blank.project.outputPath = "  ";
  // The first pass has already run the recipe once, so the counter is compared with its value here
  // and not with 0.
  const int runsBefore = recipeRuns_;
  r = runBuildPushPass(blank);
  ASSERT_TRUE(r.buildErr);
  EXPECT_EQ(r.buildErr->text(),
            "output_path is required to execute local development recipe dev/ios");
  EXPECT_EQ(recipeRuns_, runsBefore) << "the recipe never runs";
}

// The loop's context ends (a stop request) while the recipe runs, which
// then fails, or after it succeeded: either way a cancellation, which is
// neither shown nor logged as a failure of the build.
TEST_F(BuildPushPassTest, ACancelledPassIsACancellationNotAFailure) {
  struct Case {
    const char* name;
    std::optional<base::Error> recipeErr;
  };
  const Case cases[] = {
      {"the recipe cut short", base::Error("build command 1 failed: signal: terminated")},
      {"after the recipe", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recipe_.Err = c.recipeErr;
    auto [ctx, cancel] = base::WithCancel(base::Background());
    // Cancelled before the pass begins. The fake recipe step ignores its context and returns the
    // set result, so the pass itself has to notice the cancellation, even after a success.
    cancel();
    harness::RecordingSink out;
    BuildPushInputs ended = Inputs();
    ended.ctx = ctx;
    ended.out = &out;
    devRebuildResult r = runBuildPushPass(ended);
    ASSERT_TRUE(r.buildErr);
    // In the first case the step reported an ordinary command failure, yet the pass must return an
    // error that is recognised as a cancellation.
    EXPECT_TRUE(isContextCanceledError(&*r.buildErr)) << r.buildErr->text();
    EXPECT_THAT(Messages(r), Contains("info:Rebuild canceled: context canceled"));
    EXPECT_THAT(Messages(r), Not(Contains(StartsWith("error:"))));
    EXPECT_THAT(out.lines(), Not(Contains(::testing::HasSubstr("Build failed"))));
    EXPECT_THAT(transport_.pushes, IsEmpty());
  }
}

}  // namespace
}  // namespace tamso::devloop
