/*
 * Tests the Expo part of the first-build wizard, from the choice of stream keys and hint lines up
 * to whole runs that execute shell commands and upload the results to a fake service. The fixture
 * swaps the scheme check, the sign-in check and the saving of recipes for callbacks, two of which
 * count their calls, and menu answers come from scripted lists. A wizard run may change the
 * recipes it is given and fills the fixture's outcome. The tests then compare that outcome with
 * the stored versions, the printed lines and the counters.
 */
#include "firstbuild/expo_first_build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/client.h"
#include "base/context.h"
#include "firstbuild/recording_output.h"
#include "platform/scoped_env.h"
#include "projectinit/draft.h"
#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/temp_dirs.h"

namespace tamso::firstbuild {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::RecordingOutput;
using testing::ScriptedPrompts;

TEST(ExpoDevTargets, BestKeyPerPlatformAndForTheHost) {
  struct Case {
    std::vector<std::string> keys;
    std::string host, ios, android, fallback;
  };
  // The same pair of keys gives android-dev on linux and ios-dev on Darwin, whose capital letter
  // also shows that the host name is matched in any case. In the row of equal ranks,
  // "iOS-beta-dev" is smaller than "ios-alpha-dev" because a capital O sorts before a small o, so
  // the comparison of keys does respect case.
  const Case cases[] = {
      {{"android-dev", "android-development", "ios-dev", "ios-development"},
       "linux",
       "ios-dev",
       "android-dev",
       "android-dev"},
      {{"android-dev", "ios-dev"}, "Darwin", "ios-dev", "android-dev", "ios-dev"},
      // ios-development (rank 1) beats ios-dev-sim (rank 2); off macOS the
      // default falls back to the iOS key.
      {{"ios-dev-sim", "ios-development"}, "linux", "ios-development", "", "ios-development"},
      // Equal ranks go to the smaller key; plain ios ranks below dev keys.
      {{"ios", "iOS-beta-dev", "ios-alpha-dev"}, "linux", "iOS-beta-dev", "", "iOS-beta-dev"},
      // A key without a mobile platform is the default only when alone.
      {{"web-dev"}, "linux", "", "", "web-dev"},
      {{"web-b", "web-a"}, "darwin", "", "", "web-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    // The platform argument is trimmed and matched without regard to case; " IOS " must find the
    // same key as "ios".
    EXPECT_EQ(bestExpoDevPlatformForMobile(c.keys, " IOS "), c.ios);
    EXPECT_EQ(bestExpoDevPlatformForMobile(c.keys, "android"), c.android);
    EXPECT_THAT(defaultExpoDevBuildTargetsForHost(c.keys, c.host), ElementsAre(c.fallback));
  }
  // A platform that is not mobile gives an empty key and not an error, and an empty key list gives
  // an empty result, where each row above gives exactly one target.
  EXPECT_EQ(bestExpoDevPlatformForMobile({"ios-dev"}, "web"), "");
  EXPECT_THAT(defaultExpoDevBuildTargetsForHost({}, "darwin"), IsEmpty());
}

TEST(ExpoDevTargets, DeferredHintNamesTheOtherPlatformOnlyWhenItWasNotBuilt) {
  struct Case {
    std::vector<std::string> eligible, built, lines;
  };
  // A hint needs a built key of one mobile platform and an unbuilt best key of the other. In the
  // first row android-dev was built and ios-dev outranks ios, so ios-dev is named. With only
  // web-dev built there is no other platform to point to, and with nothing built there is no hint
  // at all. The empty first entry is the blank line printed before the hint.
  const Case cases[] = {
      {{"android-dev", "ios", "ios-dev"},
       {"android-dev"},
       {"", "dim: Optional next: tamso build --platform ios-dev"}},
      {{"android-dev", "ios-dev"},
       {"ios-dev"},
       {"", "dim: Optional next: tamso build --platform android-dev"}},
      // Both streams were built: nothing is left to suggest.
      {{"android-dev", "ios-dev"}, {"ios-dev", "android-dev"}, {}},
      {{"android", "ios"}, {"ios", "android"}, {}},
      // Another key of the other platform was built, not the best one.
      {{"android", "android-dev", "ios-dev"},
       {"ios-dev", "android"},
       {"", "dim: Optional next: tamso build --platform android-dev"}},
      {{"ios-dev", "web-dev"}, {"web-dev"}, {}},
      {{"ios-dev"}, {"ios-dev"}, {}},
      {{"ios-dev"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.built));
    RecordingOutput out;
    printExpoDeferredDevBuildHint(c.eligible, c.built, out);
    EXPECT_EQ(out.Lines(), c.lines);
  }
}

// The dev-client entry of an uploaded version's metadata.
nlohmann::json devClientOf(const harness::FakeBuildVersion& v) {
  // A version without artifact_metadata and one without expo_dev_client both give JSON null, so a
  // comparison with the expected scheme fails as a plain mismatch.
  nlohmann::json meta = v.metadata();
  if (!meta.contains("artifact_metadata")) return nullptr;
  return meta["artifact_metadata"].value("expo_dev_client", nlohmann::json());
}

// An iOS build that leaves a simulator app bundle, which is zipped for upload.
constexpr char kMakeApp[] = "mkdir -p out/Shop.app && printf plist > out/Shop.app/Info.plist";

class ExpoFirstBuildTest : public ::testing::Test {
 protected:
  // TMPDIR points to a directory of the fixture's own, which lets a test require that it is empty
  // after an upload.
  ExpoFirstBuildTest()
      : builds_(svc_), client_(svc_.url(), "k"), tmp_env_({{"TMPDIR", tmp_.path()}}) {
    ios_app_ = builds_.AddApp("shop-ios-dev", "ios");
    android_app_ = builds_.AddApp("shop-android-dev", "android");
    steps_.buildSystem = "expo";
    steps_.tool = easTool{{"npx", "--yes", "eas-cli@27"}, true};
    // The callbacks capture this and read the members when they are called, so a test can set
    // auth_ok_ after construction. It also means the counters may be declared below steps_.
    steps_.persist = [this] {
      ++persisted_;
      return base::Ok();
    };
    steps_.ensureScheme = [] { return build::expoDevClientBuildMetadata{"shop", true}; };
    steps_.ensureEASAuth = [this] {
      ++auth_checks_;
      return auth_ok_;
    };
  }

  // The result holds pointers to fixture members, so it must not outlive the test that asked for
  // it.
  firstBuildEnv Env() {
    firstBuildEnv env;
    env.ctx = base::Background();
    env.apps = &client_;
    env.workDir = work_.path();
    env.out = &out_;
    env.prompts = prompts_.Bind();
    return env;
  }

  projectinit::initBuildRecipeDraft Recipe(const std::string& app, const std::string& command,
                                           const std::string& output) {
    projectinit::initBuildRecipeDraft r;
    r.AppID = app;
    r.BuildCommands = {command};
    r.OutputPath = output;
    return r;
  }

  // Two dev streams whose builds write their artifacts.
  streamRecipes TwoStreams() {
    // Both commands may run at the same time in one work directory: mkdir -p accepts an existing
    // out, and each writes a path of its own below it.
    return {{"android-dev",
             Recipe(android_app_, "mkdir -p out && printf apk > out/app.apk", "out/app.apk")},
            {"ios-dev", Recipe(ios_app_, kMakeApp, "out/Shop.app")}};
  }

  // The order of these members matters. builds_ and client_ are built from svc_, and tmp_env_
  // needs the path of tmp_.
  api::testing::CleanEnv env_;
  harness::FakeService svc_;
  harness::FakeBuilds builds_;
  api::Client client_;
  harness::TempDir work_, tmp_;
  tamso::testing::ScopedEnvVars tmp_env_;
  RecordingOutput out_;
  ScriptedPrompts prompts_;
  expoFirstBuildSteps steps_;
  std::string ios_app_, android_app_;
  firstBuildOutcome outcome_;
  int persisted_ = 0;
  int auth_checks_ = 0;
  bool auth_ok_ = true;
};

TEST_F(ExpoFirstBuildTest, BothStreamsBuildInParallelAndUpload) {
  streamRecipes recipes = TwoStreams();
  prompts_.selections = {"both"};
  EXPECT_TRUE(wizardFirstBuildExpo(Env(), recipes, {"android-dev", "ios-dev"}, outcome_, steps_));
  ASSERT_EQ(prompts_.offered.size(), 1u) << ::testing::PrintToString(out_.Said());
  EXPECT_THAT(prompts_.offered[0],
              ElementsAre("Build and upload default dev stream (fastest: android-dev)",
                          "Build and upload iOS dev stream only (ios-dev)",
                          "Build and upload Android dev stream only (android-dev)",
                          "Build and upload both dev streams (parallel)",
                          "Upload existing artifact(s)", "Skip for now"));
  // One sign-in check covers both streams, even though they build in parallel.
  EXPECT_EQ(auth_checks_, 1);
  ASSERT_EQ(builds_.Versions(ios_app_).size(), 1u);
  ASSERT_EQ(builds_.Versions(android_app_).size(), 1u);
  EXPECT_EQ(svc_.storage().Object(builds_.Versions(android_app_)[0].storage_key), "apk");
  // An app bundle is a directory, so it is stored as a zip, and zip files begin with the letters
  // PK.
  EXPECT_TRUE(svc_.storage().Object(builds_.Versions(ios_app_)[0].storage_key)->starts_with("PK"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));  // the zip is removed
  // The order is fixed with ios-dev first, although the keys were passed with android-dev first
  // and the two builds may finish in either order.
  EXPECT_THAT(outcome_.Succeeded, ElementsAre("ios-dev", "android-dev"));
  auto said = out_.Said();
  EXPECT_THAT(said, Contains("success: [ios-dev] Upload complete"));
  EXPECT_THAT(said, Contains("success: [android-dev] Upload complete"));
  // Both platforms are built: no other stream is suggested.
  EXPECT_THAT(said, Not(Contains(::testing::HasSubstr("Optional next"))));
  // Each upload records the settled dev-client scheme.
  const nlohmann::json want = {{"scheme", "shop"}, {"use_exp_prefix", true}};
  EXPECT_EQ(devClientOf(builds_.Versions(ios_app_)[0]), want);
  EXPECT_EQ(devClientOf(builds_.Versions(android_app_)[0]), want);
}

TEST_F(ExpoFirstBuildTest, OneStreamBuiltSuggestsTheOtherPlatform) {
  streamRecipes recipes = TwoStreams();
  prompts_.selections = {"default"};
  wizardFirstBuildExpo(Env(), recipes, {"android-dev", "ios-dev"}, outcome_, steps_);
  EXPECT_THAT(outcome_.Succeeded, ElementsAre("android-dev"));
  EXPECT_THAT(out_.Said(), Contains("dim: Optional next: tamso build --platform ios-dev"));
}

TEST_F(ExpoFirstBuildTest, OnlyFailedStreamsAreBuiltAgain) {
  streamRecipes recipes = TwoStreams();
  // The iOS stream fails on its first run only.
  recipes["ios-dev"].BuildCommands = {std::string("if [ -e tried ]; then ") + kMakeApp +
                                      "; else touch tried; exit 4; fi"};
  // The first run creates the file tried in the work directory and exits with 4; the retry finds
  // the file and makes the app. The marker carries over because both runs use the same directory.
  prompts_.selections = {"both", "retry"};
  wizardFirstBuildExpo(Env(), recipes, {"android-dev", "ios-dev"}, outcome_, steps_);
  // A retry goes through the sign-in check again, hence two checks for two rounds.
  EXPECT_EQ(auth_checks_, 2);
  // A second version here would mean that the retry had also rebuilt the stream that had already
  // succeeded.
  EXPECT_EQ(builds_.Versions(android_app_).size(), 1u);
  EXPECT_EQ(builds_.Versions(ios_app_).size(), 1u);
  // android-dev comes first because it succeeded in the first round and ios-dev was added by the
  // retry. The earlier failure of ios-dev must not remain in Failed.
  EXPECT_THAT(outcome_.Succeeded, ElementsAre("android-dev", "ios-dev"));
  EXPECT_THAT(outcome_.Failed, IsEmpty());
  EXPECT_THAT(prompts_.asked, ElementsAre("How would you like to handle dev streams?",
                                          "Some dev streams failed. What next?"));
}

TEST_F(ExpoFirstBuildTest, UploadOnlyListsAMissingArtifactAmongTheResults) {
  // The content differs from the "apk" that the build command would write, so the stored object
  // shows whether the existing file was uploaded or a build ran first.
  work_.Write("out/app.apk", "old apk");
  streamRecipes recipes = TwoStreams();
  prompts_.selections = {"upload", "continue"};
  prompts_.answers = {""};  // no path for the iOS artifact
  wizardFirstBuildExpo(Env(), recipes, {"android-dev", "ios-dev"}, outcome_, steps_);
  // Uploading existing files runs no EAS command, so the sign-in check is skipped.
  EXPECT_EQ(auth_checks_, 0);
  EXPECT_FALSE(work_.Exists("out/Shop.app"));
  ASSERT_EQ(builds_.Versions(android_app_).size(), 1u);
  EXPECT_EQ(svc_.storage().Object(builds_.Versions(android_app_)[0].storage_key), "old apk");
  EXPECT_EQ(devClientOf(builds_.Versions(android_app_)[0]),
            nlohmann::json({{"scheme", "shop"}, {"use_exp_prefix", true}}));
  EXPECT_THAT(outcome_.Failed, ElementsAre("ios-dev"));
  auto said = out_.Said();
  EXPECT_THAT(said, Contains("warn: [ios-dev] Failed: artifact path not provided"));
  EXPECT_THAT(said,
              Contains("dim:   tamso build upload --file <artifact-path> --platform ios-dev"));
  EXPECT_THAT(said, Contains("dim:   Retry later: tamso build --platform ios-dev"));
  // ios-dev was not built, but it already has a failure and a retry line of its own, so it is not
  // offered again as an optional step.
  EXPECT_THAT(said, Not(Contains(::testing::HasSubstr("Optional next"))));
}

TEST_F(ExpoFirstBuildTest, AFailedEASCheckCanBeRetriedOrPostponed) {
  streamRecipes recipes = TwoStreams();
  auth_ok_ = false;
  // The check fails both times: "default" leads to the first check, "retry" to the second, and
  // "continue" leaves the build for later.
  prompts_.selections = {"default", "retry", "continue"};
  wizardFirstBuildExpo(Env(), recipes, {"android-dev", "ios-dev"}, outcome_, steps_);
  EXPECT_EQ(auth_checks_, 2);
  EXPECT_FALSE(work_.Exists("out"));
  // A stream held back by the sign-in check does not count as attempted, unlike one held back by
  // the scheme check, which is listed as failed.
  EXPECT_FALSE(outcome_.WasAttempted());
  EXPECT_THAT(out_.Said(), Contains("dim:   Retry later: tamso build --platform android-dev"));
  EXPECT_THAT(prompts_.asked, Contains("Could not verify EAS login. What next?"));
}

TEST_F(ExpoFirstBuildTest, AFailedSchemeCheckFailsEveryEligibleStream) {
  streamRecipes recipes = TwoStreams();
  // No scheme means that no stream can go on, so the wizard stops before its menu and before the
  // sign-in check.
  steps_.ensureScheme = [] { return std::nullopt; };
  wizardFirstBuildExpo(Env(), recipes, {"android-dev", "ios-dev"}, outcome_, steps_);
  EXPECT_THAT(outcome_.Failed, ElementsAre("android-dev", "ios-dev"));
  EXPECT_THAT(prompts_.asked, IsEmpty());
  EXPECT_EQ(auth_checks_, 0);
}

TEST_F(ExpoFirstBuildTest, EligibilityNormalisesAfterAskingAndSkipsStreamsWithoutArtifacts) {
  streamRecipes recipes{
      {"ios-dev", Recipe(ios_app_, "eas build --platform ios --profile development", "")},
      {"android-dev", Recipe(android_app_, "npx eas build --platform android", "out/a.apk")}};
  // The answers follow the order of the keys passed to the wizard, android-dev and then ios-dev,
  // not the order in which the recipes are written above.
  prompts_.confirms = {false, true};  // android-dev declined, ios-dev agreed
  prompts_.selections = {"skip"};
  wizardFirstBuildExpo(Env(), recipes, {"android-dev", "ios-dev"}, outcome_, steps_);
  EXPECT_EQ(recipes["android-dev"].BuildCommands[0], "npx eas build --platform android");
  // Only the leading "eas" is replaced by the tool's command line; the arguments after it are
  // kept. The change is made even though this stream is then skipped for its empty artifact path.
  EXPECT_EQ(recipes["ios-dev"].BuildCommands[0],
            "npx --yes eas-cli@27 build --platform ios --profile development");
  // Only the agreed change is saved; the declined command stays exactly as it was.
  EXPECT_EQ(persisted_, 1);
  auto said = out_.Said();
  EXPECT_THAT(said, Contains("dim: Updated ios-dev build command to use npx eas"));
  EXPECT_THAT(
      said, Contains("dim: Skipping ios-dev — no artifact path configured in .tamso/config.yaml"));
  EXPECT_THAT(said, Contains("dim:   Run later: tamso build --platform android-dev"));
  // Only the Android stream is eligible: no iOS or "both" option.
  ASSERT_EQ(prompts_.offered.size(), 1u);
  EXPECT_THAT(prompts_.offered[0],
              ElementsAre("Build and upload default dev stream (fastest: android-dev)",
                          "Build and upload Android dev stream only (android-dev)",
                          "Upload existing artifact(s)", "Skip for now"));

  // A write that fails ends the section.
  streamRecipes again{{"ios-dev", Recipe(ios_app_, "eas build --platform ios", "x")}};
  // persist is replaced after the first run, so only the second one meets the failure. The wizard
  // then returns false and reports the error text.
  steps_.persist = [] { return base::Status(base::Error("disk full")); };
  prompts_.confirms = {true};
  EXPECT_FALSE(wizardFirstBuildExpo(Env(), again, {"ios-dev"}, outcome_, steps_));
  EXPECT_THAT(out_.Said(), Contains("warn: Could not persist normalized build command: disk full"));
}

TEST_F(ExpoFirstBuildTest, NothingEligibleSaysSo) {
  streamRecipes recipes{{"web-dev", Recipe("", "true", "out")}};
  wizardFirstBuildExpo(Env(), recipes, {"web-dev"}, outcome_, steps_);
  // The whole output is compared, so a run without eligible streams prints the reason for the
  // skipped stream and the closing line, and nothing more.
  EXPECT_THAT(out_.Said(), ElementsAre("dim: Skipping web-dev — could not infer platform",
                                       "dim: No Expo dev streams are ready to build yet"));
}

}  // namespace
}  // namespace tamso::firstbuild
