// The first-build driver of init: the flow it picks for the detected build
// system, and the batch summary printed through the output kit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/client.h"
#include "api/errors.h"
#include "base/context.h"
#include "build/tool_errors.h"
#include "cmd/init/init.h"
#include "support/captured_stderr.h"

namespace tamso::cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(FirstBuildResults, PrintsFailuresWithTheirHintsAndUploads) {
  api::APIError unauthorised;
  unauthorised.StatusCode = 401;
  unauthorised.Message = "invalid API key";
  api::APIError missing;
  missing.StatusCode = 404;
  missing.Message = "not found";
  missing.Detail = "App not found";
  std::vector<firstbuild::wizardBuildResult> results = {
      {.Platform = "ios",
       .Err = base::Error::Of(unauthorised),
       .RetryLater = "tamso build --platform ios"},
      {.Platform = "android", .Err = base::Error::Of(missing)},
      {.Platform = "ios-dev",
       .Err = base::Error::Of(
           build::BuildToolError{"xcodebuild missing", "  Install Xcode\nRun xcode-select  \n"})},
      {.Platform = "android-dev", .AppID = "app-1", .Version = "1.2", .VersionID = "v-9"},
      {.Platform = "web-dev"},
  };
  for (bool env_key : {false, true}) {
    SCOPED_TRACE(env_key);
    if (env_key) {
      ::setenv("TAMSO_API_KEY", "k", 1);
    } else {
      ::unsetenv("TAMSO_API_KEY");
    }
    harness::CapturedStderr err;
    initWizardOutput ui_out;
    std::vector<std::string> failed = firstbuild::printWizardBuildResults(results, ui_out);
    EXPECT_THAT(failed, ElementsAre("ios", "android", "ios-dev"));
    const std::string& out = err.text();
    EXPECT_THAT(out, HasSubstr("Dev stream build results:"));
    EXPECT_THAT(out, HasSubstr("[ios] Failed: "));
    EXPECT_EQ(out.find("TAMSO_API_KEY env var is set") != std::string::npos, env_key) << out;
    EXPECT_THAT(out, HasSubstr("  tamso build --platform ios\n"));
    EXPECT_THAT(out, HasSubstr("The app_id may belong to a different org"));
    EXPECT_THAT(out, HasSubstr("Run 'tamso init --force' to rebind apps to the current org."));
    EXPECT_THAT(out, HasSubstr("  Fix suggestion:"));
    EXPECT_THAT(out, HasSubstr("    Install Xcode\n"));
    EXPECT_THAT(out, HasSubstr("    Run xcode-select\n"));
    EXPECT_THAT(out, HasSubstr("[android-dev] Upload complete"));
    EXPECT_THAT(out, HasSubstr("  App: app-1\n"));
    EXPECT_THAT(out, HasSubstr("  Build Version: 1.2\n"));
    EXPECT_THAT(out, HasSubstr("  Build ID: v-9\n"));
    EXPECT_THAT(out, HasSubstr("[web-dev] Upload complete"));
  }
  ::unsetenv("TAMSO_API_KEY");
}

// The driver with flows that record which one ran on which keys.
class FirstBuildDriverTest : public ::testing::Test {
 protected:
  FirstBuildDriverTest() {
    auto flow = [this](std::string name) {
      return
          [this, name](const base::Context&, const api::Client&, projectinit::initConfigDraft&,
                       const initRun&, const std::vector<std::string>& keys, const std::string& cwd,
                       firstbuild::firstBuildOutcome& outcome) -> base::Status {
            ran_ = name;
            keys_ = keys;
            EXPECT_FALSE(cwd.empty());
            for (const std::string& key : keys)
              outcome.RecordSuccess(key);
            return base::Ok();
          };
    };
    steps_.expoFirstBuild = flow("expo");
    steps_.reactNativeFirstBuild = flow("react-native");
    steps_.sequentialFirstBuild = flow("sequential");
    run_.steps = &steps_;
  }

  std::string drive(build::BuildSystem system, std::map<std::string, bool> keys) {
    projectinit::initConfigDraft draft;
    draft.Build.DetectedSystem = system;
    for (const auto& [key, runnable] : keys) {
      projectinit::initBuildRecipeDraft recipe;
      if (runnable) {
        recipe.BuildCommands = {"make " + key};
        recipe.OutputPath = "out/" + key;
      }
      draft.Build.Recipes[key] = recipe;
    }
    ran_.clear();
    keys_.clear();
    outcome_ = {};
    harness::CapturedStderr err;
    wizardFirstBuild(base::Background(), client_, draft, run_, outcome_);
    return err.text();
  }

  api::Client client_{"http://127.0.0.1:9", "k"};
  initSteps steps_;
  initRun run_;
  firstbuild::firstBuildOutcome outcome_;
  std::string ran_;
  std::vector<std::string> keys_;
};

TEST_F(FirstBuildDriverTest, PicksTheFlowForTheBuildSystem) {
  std::string none = drive(build::BuildSystem::SystemXcode, {});
  EXPECT_THAT(none, HasSubstr("No platforms configured — skipping build step"));
  EXPECT_EQ(ran_, "");
  EXPECT_FALSE(outcome_.WasAttempted());

  std::string both = drive(build::BuildSystem::SystemExpo, {{"android", true}, {"ios", true}});
  EXPECT_EQ(ran_, "expo");
  EXPECT_THAT(keys_, ElementsAre("android", "ios"));
  EXPECT_THAT(both, HasSubstr("Expo detected: focusing first build on dev streams (android, ios)"));
  EXPECT_THAT(both, Not(HasSubstr("Other platforms")));

  std::string dev = drive(build::BuildSystem::SystemExpo,
                          {{"android-dev", true}, {"ios", true}, {"ios-Development", true}});
  EXPECT_THAT(keys_, ElementsAre("android-dev", "ios-Development"));
  EXPECT_THAT(dev, HasSubstr("dev streams (android-dev, ios-Development)"));
  EXPECT_THAT(dev, HasSubstr("Other platforms can be built and uploaded later with: tamso build "
                             "--platform <platform>"));

  std::string rn =
      drive(build::BuildSystem::SystemReactNative, {{"android", true}, {"ios", false}});
  EXPECT_EQ(ran_, "react-native");
  EXPECT_THAT(keys_, ElementsAre("android"));
  EXPECT_THAT(rn, HasSubstr("React Native detected: focusing first build on one platform"));

  // Nothing runnable: the sequential flow gets every key.
  std::string rn_none =
      drive(build::BuildSystem::SystemReactNative, {{"android", false}, {"ios", false}});
  EXPECT_EQ(ran_, "sequential");
  EXPECT_THAT(keys_, ElementsAre("android", "ios"));
  EXPECT_THAT(rn_none, Not(HasSubstr("React Native detected")));

  drive(build::BuildSystem::SystemGradle, {{"android", true}});
  EXPECT_EQ(ran_, "sequential");
  EXPECT_THAT(outcome_.Succeeded, ElementsAre("android"));
}

TEST_F(FirstBuildDriverTest, AFlowNotBuiltOrFailingSaysSo) {
  steps_.sequentialFirstBuild = nullptr;
  std::string missing = drive(build::BuildSystem::SystemGradle, {{"android", true}});
  EXPECT_THAT(missing, HasSubstr("The first build from init is not available in this version"));
  EXPECT_THAT(missing, HasSubstr("Build and upload later: tamso build"));
  EXPECT_FALSE(outcome_.WasAttempted());

  steps_.expoFirstBuild = [](auto&&...) -> base::Status { return base::Error("no eas"); };
  std::string failing = drive(build::BuildSystem::SystemExpo, {{"ios", true}});
  EXPECT_THAT(failing, HasSubstr("First build did not run: no eas"));
}

}  // namespace
}  // namespace tamso::cmd
