/*
 * Drives the wizard's first build: each key is built or its existing artifact taken, the result is
 * uploaded, and the key is recorded as succeeded or failed. The flow tests talk to a fake service
 * with fake storage, but the build commands really run in a temporary work directory. A test can
 * therefore check the files a command left, the versions and bytes the service holds, and the
 * recorded lines and questions. firstBuildEnv carries the context, client, prompts, output and
 * link callback into a flow, while a firstBuildOutcome passed beside it collects the keys. The
 * remaining tests cover the helpers that order and print batch results.
 */
#include "firstbuild/first_build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>

#include "api/api_env.h"
#include "api/client.h"
#include "api/errors.h"
#include "build/tool_errors.h"
#include "firstbuild/recording_output.h"
#include "platform/proc/proc.h"
#include "platform/scoped_env.h"
#include "projectinit/draft.h"
#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/temp_dirs.h"

namespace tamso::firstbuild {

using projectinit::mobilePlatformForBuildKey;
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::RecordingOutput;
using testing::ScriptedPrompts;

TEST(FirstBuildOutcome, KeysMoveBetweenSucceededAndFailed) {
  firstBuildOutcome o;
  EXPECT_FALSE(o.WasAttempted());
  o.RecordFailure("ios");
  // Repeating a failure must not list the key twice, in Attempted or in Failed.
  o.RecordFailure("ios");
  o.RecordSuccess("android");
  EXPECT_THAT(o.Attempted, ElementsAre("ios", "android"));
  EXPECT_THAT(o.Failed, ElementsAre("ios"));
  // The key leaves Failed and goes to the end of Succeeded, giving android, ios. Attempted keeps
  // the order of first attempts, so it still reads ios, android.
  o.RecordSuccess("ios");
  EXPECT_THAT(o.Attempted, ElementsAre("ios", "android"));
  EXPECT_THAT(o.Succeeded, ElementsAre("android", "ios"));
  EXPECT_FALSE(o.HasFailed());
  o.RecordFailure("android");
  EXPECT_THAT(o.Succeeded, ElementsAre("ios"));
  EXPECT_THAT(o.Failed, ElementsAre("android"));

  firstBuildOutcome b;
  // An empty error slot marks success; a filled one, as in the next result, marks failure.
  wizardBuildResult ok{"ios", "a", "v", "id", std::nullopt, ""};
  wizardBuildResult bad{"android", "", "", "", base::Error("x"), ""};
  recordBatchOutcome(&b, {ok, bad});
  EXPECT_THAT(b.Succeeded, ElementsAre("ios"));
  EXPECT_THAT(b.Failed, ElementsAre("android"));
  // A null outcome is accepted and ignored, so callers that don't track results can pass nullptr.
  recordBatchOutcome(nullptr, {ok});
}

class FirstBuildFlowTest : public ::testing::Test {
 protected:
  // The initializers rely on declaration order: svc_ must exist before builds_ and client_ use it,
  // and tmp_ before its path goes into TMPDIR. The IDs returned by AddApp are what the recipes
  // carry as AppID.
  FirstBuildFlowTest()
      : builds_(svc_), client_(svc_.url(), "k"), tmp_env_({{"TMPDIR", tmp_.path()}}) {
    ios_app_ = builds_.AddApp("shop-ios", "ios");
    android_app_ = builds_.AddApp("shop-android", "android");
  }

  // Builds a new environment on each call, so a test can change its copy. It holds pointers into
  // the fixture and must not outlive it. hostOS keeps its default unless a test sets it.
  firstBuildEnv Env() {
    firstBuildEnv env;
    env.ctx = base::Background();
    env.apps = &client_;
    env.workDir = work_.path();
    env.out = &out_;
    env.prompts = prompts_.Bind();
    // Stands in for the real link step: it notes the key, fills in the recipe's app and reports
    // success.
    env.linkApp = [this](const std::string& key, projectinit::initBuildRecipeDraft& r) {
      linked_.push_back(key);
      // A key whose platform isn't ios gets the Android app.
      r.AppID = mobilePlatformForBuildKey(key) == "ios" ? ios_app_ : android_app_;
      return appLinkResult::kLinked;
    };
    return env;
  }

  // Makes a recipe with a single build command. An empty app gives an unlinked recipe, which sends
  // the key through the link step.
  projectinit::initBuildRecipeDraft Recipe(const std::string& app, const std::string& command,
                                           const std::string& output) {
    projectinit::initBuildRecipeDraft r;
    r.AppID = app;
    r.BuildCommands = {command};
    r.OutputPath = output;
    return r;
  }

  api::testing::CleanEnv env_;
  harness::FakeService svc_;
  harness::FakeBuilds builds_;
  api::Client client_;
  // tmp_ serves as TMPDIR, apart from the work directory, so tests can tell leftover temporary
  // files from build results.
  harness::TempDir work_, tmp_;
  tamso::testing::ScopedEnvVars tmp_env_;
  RecordingOutput out_;
  ScriptedPrompts prompts_;
  std::string ios_app_, android_app_;
  // Keys handed to linkApp, in call order.
  std::vector<std::string> linked_;
  firstBuildOutcome outcome_;
};

TEST_F(FirstBuildFlowTest, SequentialUploadOfAnExistingArtifactRecordsNoBuildDuration) {
  work_.Write("build/app.apk", "existing apk");
  // Each row takes a different path: android has an artifact ready, ios has a command of blanks
  // that counts as not configured, and web is configured but names no mobile platform.
  streamRecipes recipes{{"android", Recipe(android_app_, "touch ran", "build/app.apk")},
                        {"ios", Recipe(ios_app_, "  ", "x")},
                        {"web", Recipe(android_app_, "true", "out")}};
  // Two answers are enough for three keys, because ios is skipped before any question.
  prompts_.selections = {"upload", "skip"};
  EXPECT_TRUE(wizardFirstBuildSequential(Env(), recipes, {"android", "ios", "web"}, outcome_));
  // The command would have created this file, so its absence shows that the build did not run.
  EXPECT_FALSE(work_.Exists("ran"));
  auto versions = builds_.Versions(android_app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(svc_.storage().Object(versions[0].storage_key), "existing apk");
  EXPECT_TRUE(versions[0].is_current);
  // No build was timed, so the metadata must leave the duration out.
  EXPECT_FALSE(versions[0].metadata().contains("build_duration_seconds"));
  EXPECT_THAT(outcome_.Succeeded, ElementsAre("android"));
  // Keys that were skipped or not configured don't count as attempted.
  EXPECT_THAT(outcome_.Attempted, ElementsAre("android"));
  auto said = out_.Said();
  EXPECT_THAT(said, Contains("info: Skipping build step — uploading existing artifact"));
  EXPECT_THAT(said,
              Contains("dim: Skipping ios — build command/artifact path are not configured yet"));
  // web is offered even though no platform can be inferred from it, because its recipe already has
  // an app. Without one it is skipped, as the link test below shows.
  EXPECT_THAT(said, Contains("dim:   Run later: tamso build --platform web"));
  EXPECT_THAT(said, Contains("success: Upload complete!"));
  EXPECT_THAT(said, Contains("kv: App: " + android_app_));
  EXPECT_THAT(said, Contains("kv: Build ID: " + versions[0].id));
  EXPECT_THAT(prompts_.asked, ElementsAre("What would you like to do for android?",
                                          "What would you like to do for web?"));
}

TEST_F(FirstBuildFlowTest, AFailedBuildRetriedTwiceIsRecordedOnceAsSucceeded) {
  // Fails on the first two runs, then writes the artifact.
  const std::string build =
      "n=$(cat tries 2>/dev/null || echo 0); n=$((n+1)); echo $n > tries; "
      "if [ $n -lt 3 ]; then echo 'try again' >&2; exit 1; fi; printf built > app.apk";
  // The command counts its runs in a file: runs 1 and 2 exit with 1, and run 3 writes app.apk. The
  // count survives because each run uses the same work directory.
  streamRecipes recipes{{"android", Recipe(android_app_, build, "app.apk")}};
  // The first answer starts the build, and each "retry" answers the question asked after a
  // failure.
  prompts_.selections = {"build", "retry", "retry"};
  EXPECT_TRUE(wizardFirstBuildSequential(Env(), recipes, {"android"}, outcome_));
  EXPECT_EQ(work_.Read("tries"), "3\n");
  EXPECT_THAT(outcome_.Succeeded, ElementsAre("android"));
  // Failures that a retry makes good must not remain in the outcome.
  EXPECT_THAT(outcome_.Failed, IsEmpty());
  // Nothing is uploaded for the failed runs.
  EXPECT_EQ(builds_.Versions(android_app_).size(), 1u);
  EXPECT_TRUE(builds_.Versions(android_app_)[0].metadata().contains("build_duration_seconds"));
  EXPECT_THAT(prompts_.asked, ElementsAre("What would you like to do for android?",
                                          "Build failed for android. What next?",
                                          "Build failed for android. What next?"));
  EXPECT_THAT(out_.Said(),
              Contains("warn: Build failed for android: command failed: exit status 1"));
}

TEST_F(FirstBuildFlowTest, DecliningTheRetryRecordsTheFailureAndAnEASTip) {
  // To the shell, everything after "#" is a comment, so the command just exits with 7 and needs no
  // EAS. The words "eas build" in the command's text are what bring up the npx tip.
  streamRecipes recipes{{"ios", Recipe(ios_app_, "exit 7 # eas build --platform ios", "x")}};
  prompts_.selections = {"build", "continue"};
  wizardFirstBuildSequential(Env(), recipes, {"ios"}, outcome_);
  EXPECT_THAT(outcome_.Failed, ElementsAre("ios"));
  auto said = out_.Said();
  EXPECT_THAT(said, Contains("info: Tip: use npx to avoid requiring global EAS CLI:"));
  EXPECT_THAT(said, Contains("dim:   tamso build --platform ios"));
  EXPECT_THAT(said, Contains("dim:   You can retry later: tamso build --platform ios"));
}

TEST_F(FirstBuildFlowTest, AnUploadTheServiceRefusesPrintsTheRebindHint) {
  work_.Write("app.apk", "apk");
  // Makes the fake service answer the request for an upload session with a 404, the case in which
  // the rebind hint is printed.
  svc_.Script("POST", "/api/v1/apps/{id}/builds/upload-session",
              {harness::Reply::Error(404, "not found", "App not found")});
  streamRecipes recipes{{"android", Recipe(android_app_, "true", "app.apk")}};
  prompts_.selections = {"upload"};
  wizardFirstBuildSequential(Env(), recipes, {"android"}, outcome_);
  // A refused upload counts as a failure of the key, although no build was run.
  EXPECT_THAT(outcome_.Failed, ElementsAre("android"));
  EXPECT_THAT(out_.Said(), Contains("dim:   The app_id may belong to a different org. Run 'tamso "
                                    "init --force' to rebind."));
}

TEST_F(FirstBuildFlowTest, AMissingArtifactAsksForAnotherPath) {
  // An .app bundle is a directory, so the fixture needs files inside it to give the upload
  // something to pack.
  work_.Write("elsewhere/Shop.app/Info.plist", "<plist/>");
  work_.Write("elsewhere/Shop.app/Shop", "bin");
  // The command succeeds without producing anything, so the pattern matches no file and the flow
  // asks for a path.
  streamRecipes recipes{{"ios", Recipe(ios_app_, "true", "build/*.app")}};
  prompts_.selections = {"build"};
  prompts_.answers = {"elsewhere/Shop.app"};
  wizardFirstBuildSequential(Env(), recipes, {"ios"}, outcome_);
  auto said = out_.Said();
  // The recorded lines are printed if this check fails, since they show which step went wrong.
  ASSERT_THAT(outcome_.Succeeded, ElementsAre("ios")) << ::testing::PrintToString(said);
  EXPECT_THAT(said, Contains("warn: Artifact not found at default location: build/*.app"));
  EXPECT_THAT(said, Contains(::testing::StartsWith("success: Created: ")));
  // Zip files begin with "PK", so this shows that the bundle was packed before the upload.
  EXPECT_TRUE(svc_.storage().Object(builds_.Versions(ios_app_)[0].storage_key)->starts_with("PK"));
  // The packed file is temporary and must be gone once the flow returns.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

TEST_F(FirstBuildFlowTest, KeysWithoutAnAppGoThroughTheLinkStep) {
  work_.Write("app.apk", "apk");
  streamRecipes recipes{{"android", Recipe("", "true", "app.apk")},
                        {"web", Recipe("", "true", "out")},
                        {"ios", Recipe("", "true", "x")}};
  // The answers go to android and then ios. web uses none, because without a platform there is no
  // app to offer it.
  prompts_.confirms = {true, false};
  prompts_.selections = {"upload"};
  EXPECT_TRUE(wizardFirstBuildSequential(Env(), recipes, {"android", "ios", "web"}, outcome_));
  EXPECT_THAT(linked_, ElementsAre("android"));
  // The link step writes the ID into the caller's map, not into a copy.
  EXPECT_EQ(recipes["android"].AppID, android_app_);
  auto said = out_.Said();
  EXPECT_THAT(said, Contains("warn: No app linked for android"));
  EXPECT_THAT(said, Contains("dim: Skipping ios — run tamso build --platform ios later"));
  EXPECT_THAT(said, Contains("dim: Skipping web — could not infer platform"));

  // A failed configuration write ends the section.
  firstBuildEnv env = Env();
  env.linkApp = [](const std::string&, projectinit::initBuildRecipeDraft&) {
    return appLinkResult::kAbort;
  };
  streamRecipes again{{"android", Recipe("", "true", "app.apk")}};
  prompts_.confirms = {true};
  // kAbort makes the flow return false, so the caller can tell it from a declined link, which
  // still returned true above.
  EXPECT_FALSE(wizardFirstBuildSequential(env, again, {"android"}, outcome_));
}

TEST_F(FirstBuildFlowTest, ReactNativeMenuFollowsTheHost) {
  streamRecipes recipes{{"android", Recipe(android_app_, "true", "a.apk")},
                        {"ios", Recipe(ios_app_, "true", "x.app")}};
  work_.Mkdir("node_modules");
  prompts_.selections = {"skip"};
  wizardFirstBuildReactNative(Env(), recipes, {"android", "ios"}, outcome_);
  ASSERT_EQ(prompts_.offered.size(), 1u);
  // For two platforms the menu names the fastest one first, then the other on its own, then both.
  // With the default hostOS, android is the fastest.
  EXPECT_THAT(prompts_.offered[0],
              ElementsAre("Build and upload fastest platform (android)",
                          "Build and upload iOS only (ios)", "Build and upload both platforms",
                          "Upload existing artifact(s)", "Skip for now"));
  EXPECT_THAT(out_.Said(), ElementsAre("dim:   Run later: tamso build --platform android",
                                       "dim:   Run later: tamso build --platform ios"));

  // A second set of prompts keeps this run's menu at index 0.
  ScriptedPrompts only;
  only.selections = {"skip"};
  firstBuildEnv env = Env();
  env.prompts = only.Bind();
  wizardFirstBuildReactNative(env, recipes, {"ios"}, outcome_);
  // With a single key, the entries for the other platform and for both would make no sense and are
  // left out.
  EXPECT_THAT(only.offered[0], ElementsAre("Build and upload fastest platform (ios)",
                                           "Upload existing artifact(s)", "Skip for now"));

  ScriptedPrompts mac;
  mac.selections = {"skip"};
  env.prompts = mac.Bind();
  // On a Mac host the roles swap: ios becomes the fastest, and android gets the entry of its own.
  env.hostOS = "darwin";
  wizardFirstBuildReactNative(env, recipes, {"android", "ios"}, outcome_);
  EXPECT_THAT(mac.offered[0][0], "Build and upload fastest platform (ios)");
  EXPECT_THAT(mac.offered[0][1], "Build and upload Android only (android)");
  // Three menus were answered with "skip", and none of them counts as an attempt.
  EXPECT_THAT(outcome_.Attempted, IsEmpty());
}

TEST_F(FirstBuildFlowTest, ReactNativeFailureNamesTheCauseAndTheOtherPlatform) {
  work_.Mkdir("node_modules");
  work_.Write("Gemfile", "");
  // The iOS command writes a typical compiler message to stderr and fails. The likely cause
  // printed below is worked out from that text, so the flow has to keep the command's output as
  // well as its exit status.
  streamRecipes recipes{
      {"android", Recipe(android_app_, "true", "a.apk")},
      {"ios", Recipe(ios_app_, "echo \"error: No such module 'React'\" >&2; exit 65", "x.app")}};
  // Choosing "ios" builds that key alone; "continue" then turns down the retry.
  prompts_.selections = {"ios", "continue"};
  wizardFirstBuildReactNative(Env(), recipes, {"android", "ios"}, outcome_);
  EXPECT_THAT(outcome_.Failed, ElementsAre("ios"));
  auto said = out_.Said();
  EXPECT_THAT(said, Contains("warn: Build failed for ios"));
  EXPECT_THAT(said, Contains("info: Likely cause: CocoaPods dependencies may not be installed"));
  EXPECT_THAT(said, Contains("dim:   Fix: cd ios && pod install"));
  // android was configured but not tried, so it is suggested last, even after the iOS failure.
  EXPECT_EQ(said.back(), "dim: Optional next: tamso build --platform android");
}

TEST_F(FirstBuildFlowTest, ReactNativeBothBuildsIOSThenAndroidWithoutAHint) {
  work_.Mkdir("node_modules");
  // Fake xcodebuild and gradlew that record the order and leave artifacts.
  std::string xcodebuild = work_.Write(
      "fakebin/xcodebuild",
      "#!/bin/bash\necho ios >> order\nd=build/Build/Products/Debug-iphonesimulator/Shop.app\n"
      "mkdir -p $d; printf bin > $d/Shop; printf '<plist/>' > $d/Info.plist\necho '** BUILD "
      "SUCCEEDED **'\n");
  // The recipe changes into android/ first, so the script writes to ../order to reach the same
  // file as the fake xcodebuild.
  std::string gradlew =
      work_.Write("android/gradlew",
                  "#!/bin/bash\necho android >> ../order\nmkdir -p app/build\nprintf apk > "
                  "app/build/app-debug.apk\n");
  ::chmod(xcodebuild.c_str(), 0755);
  ::chmod(gradlew.c_str(), 0755);
  // The fake directory goes first so that its xcodebuild is the one found; the rest of PATH stays
  // because the scripts still need bash and mkdir. gradlew is called by relative path and doesn't
  // depend on this.
  tamso::testing::ScopedEnvVars path({{"PATH", work_.Path("fakebin") + ":" + std::getenv("PATH")}});
  streamRecipes recipes{
      {"android", Recipe(android_app_, "cd android && ./gradlew assembleDebug",
                         "android/app/build/app-debug.apk")},
      {"ios", Recipe(ios_app_,
                     "xcodebuild -workspace ios/Shop.xcworkspace -scheme Shop -sdk iphonesimulator "
                     "-derivedDataPath build",
                     "build/Build/Products/Debug-iphonesimulator/*.app")}};
  prompts_.selections = {"both"};
  wizardFirstBuildReactNative(Env(), recipes, {"android", "ios"}, outcome_);
  // iOS is built first, although android comes first in the keys passed in.
  EXPECT_EQ(work_.Read("order"), "ios\nandroid\n");
  EXPECT_THAT(outcome_.Succeeded, ElementsAre("ios", "android"));
  // Output from the build command is passed on as dim lines.
  EXPECT_THAT(out_.Said(), Contains("dim:   ** BUILD SUCCEEDED **"));
  // Both platforms have been handled, so no next step is left to suggest.
  EXPECT_THAT(out_.Said(), Not(Contains(::testing::StartsWith("dim: Optional next:"))));
  EXPECT_TRUE(svc_.storage().Object(builds_.Versions(ios_app_)[0].storage_key)->starts_with("PK"));
  // The apk is uploaded byte for byte, while the .app directory above had to be zipped.
  EXPECT_EQ(svc_.storage().Object(builds_.Versions(android_app_)[0].storage_key), "apk");
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));  // zips go when the flow ends
}

TEST_F(FirstBuildFlowTest, CancellingABuildKillsItsGroupWithoutOfferingARetry) {
  // The shell records its own process ID, starts a child in the background and records that one
  // too. The child's ID is written to child.tmp and then renamed, so child.pid can't be seen while
  // still empty.
  const std::string build =
      "echo $$ > shell.pid; sleep 60 & echo $! > child.tmp; mv child.tmp child.pid; wait";
  streamRecipes recipes{{"android", Recipe(android_app_, build, "app.apk")}};
  prompts_.selections = {"build"};
  auto [ctx, cancel] = base::WithCancel(base::Background());
  firstBuildEnv env = Env();
  env.ctx = ctx;
  // Cancelling needs its own thread, because the flow below blocks until the build ends. The
  // thread takes its own copy of cancel.
  std::thread canceller([&, cancel = cancel] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waiting for child.pid means both processes are running when the cancel arrives. The deadline
    // lets the thread finish even if the build doesn't start.
    while (!work_.Exists("child.pid") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel();
  });
  wizardFirstBuildSequential(env, recipes, {"android"}, outcome_);
  // The thread uses work_ and must be joined before it goes out of scope: destroying a joinable
  // std::thread ends the program.
  canceller.join();
  EXPECT_THAT(outcome_.Failed, ElementsAre("android"));
  // A cancelled build is recorded as failed, but the retry question must not follow.
  EXPECT_THAT(prompts_.asked, ElementsAre("What would you like to do for android?"));
  // Both are checked because killing the shell alone would leave its background sleep running.
  for (const char* file : {"child.pid", "shell.pid"}) {
    pid_t pid = std::atoi(work_.Read(file).c_str());
    // atoi gives 0 for empty text, and 0 isn't the ID of a process the build started, so the check
    // stops here.
    ASSERT_GT(pid, 0) << file;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A killed process can remain visible for a moment, so its end is polled for, not expected at
    // once.
    while (platform::proc::IsAlive(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(platform::proc::IsAlive(pid)) << file;
  }
}

TEST_F(FirstBuildFlowTest, ReactNativeUploadOnlyAsksPerKey) {
  work_.Write("a.apk", "apk");
  streamRecipes recipes{{"android", Recipe(android_app_, "touch ran", "a.apk")},
                        {"ios", Recipe(ios_app_, "touch ran", "x.app")}};
  // The first "upload" answers the menu; the other two answers go to android and ios in turn.
  prompts_.selections = {"upload", "upload", "skip"};
  wizardFirstBuildReactNative(Env(), recipes, {"android", "ios"}, outcome_);
  EXPECT_THAT(prompts_.asked, ElementsAre("How would you like to handle the first build?",
                                          "What would you like to do for android?",
                                          "What would you like to do for ios?"));
  // Both recipes would create this file, so neither command ran.
  EXPECT_FALSE(work_.Exists("ran"));
  EXPECT_THAT(outcome_.Succeeded, ElementsAre("android"));
}

}  // namespace
}  // namespace tamso::firstbuild

namespace tamso::firstbuild {
namespace {

TEST(OrderWizardBuildResults, KeysFirstThenTheRestSorted) {
  auto r = [](std::string key) {
    wizardBuildResult x;
    x.Platform = std::move(key);
    return x;
  };
  // Results for the listed keys come first in the list's order, not the input's; web and zeta
  // aren't listed and follow in sorted order.
  auto got =
      orderWizardBuildResults({r("web"), r("ios"), r("zeta"), r("android")}, {"android", "ios"});
  std::vector<std::string> keys;
  for (const auto& x : got)
    keys.push_back(x.Platform);
  EXPECT_THAT(keys, ElementsAre("android", "ios", "web", "zeta"));
  // Without a key list the input order stays: "b" remains ahead of "a".
  EXPECT_EQ(orderWizardBuildResults({r("b"), r("a")}, {}).front().Platform, "b");
}

TEST(PrintWizardBuildResults, HintsByErrorKind) {
  api::APIError unauthorised;
  unauthorised.StatusCode = 401;
  unauthorised.Message = "unauthorised";
  api::APIError missing;
  missing.StatusCode = 404;
  missing.Message = "not found";
  missing.Detail = "App not found";
  // The API errors are wrapped in "upload failed", so the printer has to look through the wrapping
  // to choose a hint. The last field is the retry command, and it may be empty.
  std::vector<wizardBuildResult> results{
      {"ios", "app-1", "v1", "id-1", std::nullopt, "tamso build --platform ios"},
      {"android", "", "", "", base::Error::Wrap("upload failed", base::Error::Of(unauthorised)),
       "tamso build --platform android"},
      {"ios-dev", "", "", "", base::Error::Wrap("upload failed", base::Error::Of(missing)), ""},
      {"android-dev", "", "", "",
       base::Error::Of(build::BuildToolError{"gradle missing", "install gradle\nthen retry\n"}),
       ""}};
  RecordingOutput out;
  // The return value lists the failed keys in result order.
  EXPECT_THAT(printWizardBuildResults(results, out, /*keyFromEnvironment=*/true),
              ElementsAre("android", "ios-dev", "android-dev"));
  std::vector<std::string> said = out.Said();
  EXPECT_EQ(said[0], "info: Dev stream build results:");
  EXPECT_EQ(said[1], "success: [ios] Upload complete");
  EXPECT_EQ(said[2], "info:   App: app-1");
  EXPECT_EQ(said[4], "info:   Build ID: id-1");
  // With a 401 and a key taken from the environment, the advice is to unset the variable before
  // logging in.
  EXPECT_THAT(said, Contains("dim:   Try: unset TAMSO_API_KEY && tamso auth login"));
  EXPECT_THAT(said, Contains("dim:   tamso build --platform android"));
  EXPECT_THAT(said, Contains("dim:   Run 'tamso init --force' to rebind apps to the current org."));
  EXPECT_THAT(said, Contains("info:   Fix suggestion:"));
  // The newline at the end of the guidance adds no blank line after this one.
  EXPECT_EQ(said.back(), "dim:     then retry");
  for (const auto& line : said)
    EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST(FirstBuildOutcome, BatchResultsMoveKeysRecordedBefore) {
  firstBuildOutcome outcome;
  EXPECT_FALSE(outcome.WasAttempted());
  outcome.RecordFailure("ios");
  outcome.RecordFailure("android");
  outcome.RecordFailure("ios");
  EXPECT_THAT(outcome.Failed, ElementsAre("ios", "android"));
  outcome.RecordSuccess("ios");
  EXPECT_THAT(outcome.Attempted, ElementsAre("ios", "android"));
  EXPECT_THAT(outcome.Succeeded, ElementsAre("ios"));
  EXPECT_THAT(outcome.Failed, ElementsAre("android"));
  // The key moves back as well, and it joins the end of Failed, so android now comes before ios.
  outcome.RecordFailure("ios");
  EXPECT_THAT(outcome.Succeeded, IsEmpty());
  EXPECT_THAT(outcome.Failed, ElementsAre("android", "ios"));

  recordBatchOutcome(nullptr, {{.Platform = "web"}});
  // A result without Err is a success: android moves out of Failed, and web is added to both
  // Attempted and Failed. Batch results go through the same moves as single records.
  recordBatchOutcome(&outcome,
                     {{.Platform = "android"}, {.Platform = "web", .Err = base::Error("x")}});
  EXPECT_THAT(outcome.Attempted, ElementsAre("ios", "android", "web"));
  EXPECT_THAT(outcome.Succeeded, ElementsAre("android"));
  EXPECT_THAT(outcome.Failed, ElementsAre("ios", "web"));
}

// Reduces results to short strings for comparison: the key alone, or "ios=2" when an app ID is
// set, so that two results for one key can be told apart.
std::vector<std::string> keysOf(const std::vector<wizardBuildResult>& results) {
  std::vector<std::string> out;
  for (const wizardBuildResult& r : results)
    out.push_back(r.Platform + (r.AppID.empty() ? "" : "=" + r.AppID));
  return out;
}

TEST(OrderWizardBuildResults, LaterResultForAKeyReplacesTheEarlier) {
  std::vector<wizardBuildResult> results = {
      {.Platform = "ios"}, {.Platform = "web"}, {.Platform = "android"}, {.Platform = "b"}};
  // b and web aren't in the key list, so they are sorted behind it, although web came first in the
  // input.
  EXPECT_THAT(keysOf(orderWizardBuildResults(results, {"android", "ios"})),
              ElementsAre("android", "ios", "b", "web"));
  EXPECT_THAT(keysOf(orderWizardBuildResults(results, {})),
              ElementsAre("ios", "web", "android", "b"));
  // A later result for a key replaces the earlier one.
  EXPECT_THAT(keysOf(orderWizardBuildResults(
                  {{.Platform = "ios", .AppID = "1"}, {.Platform = "ios", .AppID = "2"}}, {"ios"})),
              ElementsAre("ios=2"));
}

TEST(PrintWizardBuildResults, GuidanceSplitsAtEveryLineFeed) {
  struct Case {
    std::string guidance;
    std::vector<std::string> lines;
  };
  // The guidance is trimmed as a whole and then split. The first case becomes "one\n\nthree",
  // which gives three lines with a blank one in the middle. " \n " trims to nothing and still
  // prints one blank line; splitting before trimming would have given two.
  const Case cases[] = {
      {"  one\n\nthree  \n", {"dim:     one", "dim:     ", "dim:     three"}},
      {"single", {"dim:     single"}},
      {" \n ", {"dim:     "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guidance);
    RecordingOutput out;
    std::vector<wizardBuildResult> results{
        {"ios", "", "", "",
         base::Error::Of(build::BuildToolError{"xcodebuild missing", c.guidance}), ""}};
    EXPECT_THAT(printWizardBuildResults(results, out, false), ElementsAre("ios"));
    std::vector<std::string> said = out.Said();
    // Guards the iterator arithmetic below, which would run past the end with fewer than three
    // lines.
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said[0], "info: Dev stream build results:");
    EXPECT_EQ(said[1], "warn: [ios] Failed: xcodebuild missing");
    EXPECT_EQ(said[2], "info:   Fix suggestion:");
    // Comparing the whole tail also catches extra lines.
    EXPECT_EQ(std::vector<std::string>(said.begin() + 3, said.end()), c.lines);
  }
}

TEST(OfferBuildRetry, RetryOnlyOnTheFirstChoice) {
  struct Case {
    std::deque<std::string> selections;  // none: the prompt fails
    bool retry;
  };
  // A failed prompt counts as "no", so a build isn't repeated without an explicit choice.
  const Case cases[] = {{{"retry"}, true}, {{"continue"}, false}, {{}, false}};
  for (const Case& c : cases) {
    RecordingOutput out;
    ScriptedPrompts prompts;
    prompts.selections = c.selections;
    // The helper needs just the output and the prompts; the context, client and work directory
    // stay unset.
    firstBuildEnv env;
    env.out = &out;
    env.prompts = prompts.Bind();
    EXPECT_EQ(offerBuildRetry(env, "ios-dev"), c.retry);
    EXPECT_THAT(prompts.asked, ElementsAre("Build failed for ios-dev. What next?"));
    ASSERT_EQ(prompts.offered.size(), 1u);
    EXPECT_THAT(prompts.offered[0],
                ElementsAre("Retry build now", "Continue onboarding and fix later"));
    // A retry prints nothing, while the other two cases leave the command for building the key
    // later.
    if (c.retry) {
      EXPECT_THAT(out.Said(), IsEmpty());
    } else {
      EXPECT_THAT(out.Said(),
                  ElementsAre("dim:   You can retry later: tamso build --platform ios-dev"));
    }
  }
}

}  // namespace
}  // namespace tamso::firstbuild
