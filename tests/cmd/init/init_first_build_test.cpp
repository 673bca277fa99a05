// The first-build driver of init: the flow it picks for the detected build
// system, and the batch summary printed through the output kit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/apps_service.h"
#include "api/errors.h"
#include "base/context.h"
#include "build/expo_scheme.h"
#include "build/tool_errors.h"
#include "cmd/init/init.h"
#include "cmd/kit/terminal_sink.h"
#include "support/captured_stderr.h"
#include "support/temp_dirs.h"
#include "support/unfaked_services.h"

namespace tamso::cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Five results go in, three failures and two uploads. The names returned must be the failures
// alone, in input order.
TEST(FirstBuildResults, PrintsFailuresWithTheirHintsAndUploads) {
  api::APIError unauthorised;
  unauthorised.StatusCode = 401;
  unauthorised.Message = "invalid API key";
  api::APIError missing;
  missing.StatusCode = 404;
  missing.Message = "not found";
  missing.Detail = "App not found";
  // An entry counts as failed when it carries an Err. The 401, the 404 and the build tool error
  // each lead to a different hint, while the last two entries leave Err unset and are reported as
  // uploads.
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
  // The same results are printed twice because only the wording for the rejected key depends on
  // env_key.
  for (bool env_key : {false, true}) {
    SCOPED_TRACE(env_key);
    // A fresh capture for each pass keeps text printed by the first from satisfying the checks of
    // the second.
    harness::CapturedStderr err;
    progress::Sink& ui_out = TerminalSink();
    std::vector<std::string> failed = firstbuild::printWizardBuildResults(results, ui_out, env_key);
    EXPECT_THAT(failed, ElementsAre("ios", "android", "ios-dev"));
    const std::string& out = err.text();
    EXPECT_THAT(out, HasSubstr("Dev stream build results:"));
    EXPECT_THAT(out, HasSubstr("[ios] Failed: "));
    // Comparing the two booleans checks both directions at once: the sentence must be absent in
    // the false pass and present in the true one.
    EXPECT_EQ(out.find("TAMSO_API_KEY env var is set") != std::string::npos, env_key) << out;
    EXPECT_THAT(out, HasSubstr("  tamso build --platform ios\n"));
    EXPECT_THAT(out, HasSubstr("The app_id may belong to a different org"));
    EXPECT_THAT(out, HasSubstr("Run 'tamso init --force' to rebind apps to the current org."));
    EXPECT_THAT(out, HasSubstr("  Fix suggestion:"));
    EXPECT_THAT(out, HasSubstr("    Install Xcode\n"));
    // The suggestion text is split at its newline and each line is indented by four spaces. The
    // two spaces after "xcode-select" in the input must be gone, or the newline would not follow
    // directly.
    EXPECT_THAT(out, HasSubstr("    Run xcode-select\n"));
    EXPECT_THAT(out, HasSubstr("[android-dev] Upload complete"));
    // Only the android-dev entry has an app, version and build ID, so these three lines can come
    // from no other result.
    EXPECT_THAT(out, HasSubstr("  App: app-1\n"));
    EXPECT_THAT(out, HasSubstr("  Build Version: 1.2\n"));
    EXPECT_THAT(out, HasSubstr("  Build ID: v-9\n"));
    // An upload without an app or version still gets its completion line.
    EXPECT_THAT(out, HasSubstr("[web-dev] Upload complete"));
  }
}

// The driver with flows that record which one ran on which keys.
class FirstBuildDriverTest : public ::testing::Test {
 protected:
  // One factory makes all three fakes, which differ only in the name they record. The inner lambda
  // copies name because the factory's parameter is gone by the time the flow runs, and it captures
  // this so that it can write to the fixture.
  FirstBuildDriverTest() {
    auto flow = [this](std::string name) {
      return
          [this, name](const base::Context&, const api::AppsService&, projectinit::initConfigDraft&,
                       const initRun&, const std::vector<std::string>& keys, const std::string& cwd,
                       firstbuild::firstBuildOutcome& outcome) -> base::Status {
            ran_ = name;
            keys_ = keys;
            // The test passes no directory to the driver, so the driver has to supply a usable one
            // itself.
            EXPECT_FALSE(cwd.empty());
            // Recording a success for each key lets a test tell from outcome_ that a flow ran and
            // which keys reached it.
            for (const std::string& key : keys)
              outcome.RecordSuccess(key);
            return base::Ok();
          };
    };
    steps_.expoFirstBuild = flow("expo");
    steps_.reactNativeFirstBuild = flow("react-native");
    steps_.sequentialFirstBuild = flow("sequential");
    // run_ keeps a pointer, not a copy, so a test may replace a step in steps_ later and the next
    // drive() uses the replacement.
    run_.steps = &steps_;
  }

  // Builds a draft from the keys, runs the driver once and returns what it printed to stderr. The
  // flag of each key says whether its recipe is runnable. A std::map iterates in sorted order, so
  // android comes before ios however the test lists them.
  std::string drive(build::BuildSystem system, std::map<std::string, bool> keys) {
    projectinit::initConfigDraft draft;
    draft.Build.DetectedSystem = system;
    for (const auto& [key, runnable] : keys) {
      projectinit::initBuildRecipeDraft recipe;
      // A runnable recipe has both a build command and an output path. A key flagged false still
      // gets an entry, just a blank one, so the platform counts as configured but cannot be built.
      if (runnable) {
        recipe.BuildCommands = {"make " + key};
        recipe.OutputPath = "out/" + key;
      }
      draft.Build.Recipes[key] = recipe;
    }
    // Tests call drive() several times, so what the last run left must go first. Otherwise a run
    // that picks no flow would still show the previous name and keys.
    ran_.clear();
    keys_.clear();
    outcome_ = {};
    harness::CapturedStderr err;
    // The driver must return ok in every scenario here, even when a flow is unset or returns an
    // error. Such trouble shows up only in the printed text.
    EXPECT_TRUE(wizardFirstBuild(base::Background(), apps_, draft, run_, outcome_).ok());
    return err.text();
  }

  // The flows are faked: the driver itself calls no operation.
  testing::UnfakedApps apps_;
  initSteps steps_;
  initRun run_;
  firstbuild::firstBuildOutcome outcome_;
  std::string ran_;
  std::vector<std::string> keys_;
};

TEST_F(FirstBuildDriverTest, PicksTheFlowForTheBuildSystem) {
  // With no recipes the driver stops before choosing a flow, so no name is recorded and the
  // outcome stays unattempted.
  std::string none = drive(build::BuildSystem::SystemXcode, {});
  EXPECT_THAT(none, HasSubstr("No platforms configured — skipping build step"));
  EXPECT_EQ(ran_, "");
  EXPECT_FALSE(outcome_.WasAttempted());

  // Neither key is a dev stream, so both are passed on, and with nothing left out the hint about
  // other platforms must not appear.
  std::string both = drive(build::BuildSystem::SystemExpo, {{"android", true}, {"ios", true}});
  EXPECT_EQ(ran_, "expo");
  EXPECT_THAT(keys_, ElementsAre("android", "ios"));
  EXPECT_THAT(both, HasSubstr("Expo detected: focusing first build on dev streams (android, ios)"));
  EXPECT_THAT(both, Not(HasSubstr("Other platforms")));

  // Once dev streams exist they displace the plain keys: of three runnable keys, ios is dropped
  // and the text says how to build it later. "ios-Development" shows that the suffix need not be
  // exactly "-dev".
  std::string dev = drive(build::BuildSystem::SystemExpo,
                          {{"android-dev", true}, {"ios", true}, {"ios-Development", true}});
  EXPECT_THAT(keys_, ElementsAre("android-dev", "ios-Development"));
  EXPECT_THAT(dev, HasSubstr("dev streams (android-dev, ios-Development)"));
  EXPECT_THAT(dev, HasSubstr("Other platforms can be built and uploaded later with: tamso build "
                             "--platform <platform>"));

  std::string rn =
      drive(build::BuildSystem::SystemReactNative, {{"android", true}, {"ios", false}});
  EXPECT_EQ(ran_, "react-native");
  // The ios recipe is not runnable, so it is filtered out before the flow sees the keys.
  EXPECT_THAT(keys_, ElementsAre("android"));
  EXPECT_THAT(rn, HasSubstr("React Native detected: focusing first build on one platform"));

  // Nothing runnable: the sequential flow gets every key.
  std::string rn_none =
      drive(build::BuildSystem::SystemReactNative, {{"android", false}, {"ios", false}});
  EXPECT_EQ(ran_, "sequential");
  EXPECT_THAT(keys_, ElementsAre("android", "ios"));
  EXPECT_THAT(rn_none, Not(HasSubstr("React Native detected")));

  // Gradle has no flow of its own and falls through to the sequential one, whose recorded success
  // must reach the caller's outcome.
  drive(build::BuildSystem::SystemGradle, {{"android", true}});
  EXPECT_EQ(ran_, "sequential");
  EXPECT_THAT(outcome_.Succeeded, ElementsAre("android"));
}

// Covers the two ways a chosen flow can yield no build: the step is unset, or it returns an error.
TEST_F(FirstBuildDriverTest, AFlowNotBuiltOrFailingSaysSo) {
  // The driver has to test the step before calling it. For an unset one it prints a notice with
  // the later command and records no attempt.
  steps_.sequentialFirstBuild = nullptr;
  std::string missing = drive(build::BuildSystem::SystemGradle, {{"android", true}});
  EXPECT_THAT(missing, HasSubstr("The first build from init is not available in this version"));
  EXPECT_THAT(missing, HasSubstr("Build and upload later: tamso build"));
  EXPECT_FALSE(outcome_.WasAttempted());

  // The generic parameter pack accepts the flow's whole argument list without spelling it out. The
  // error text must appear after the driver's own prefix.
  steps_.expoFirstBuild = [](auto&&...) -> base::Status { return base::Error("no eas"); };
  std::string failing = drive(build::BuildSystem::SystemExpo, {{"ios", true}});
  EXPECT_THAT(failing, HasSubstr("First build did not run: no eas"));
}

// The dev-client scheme check of an Expo draft against the app's own files.
TEST(InitExpoDevClientScheme, FillsChecksOrExplainsTheScheme) {
  // One row of the table: the files of the app, the scheme already in the draft, and the draft,
  // output and error expected afterwards.
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string configured;  // the draft's expo scheme
    bool configured_prefix = false;
    std::string want_scheme;  // the draft's scheme after the check
    bool want_prefix = false;
    std::string want_line;   // printed (empty: nothing)
    std::string want_error;  // the summary, or a detail line (empty: no error)
  };
  // A scheme in app.json wins over a slug and is used without the prefix. A slug alone is trimmed,
  // so " shopper " becomes "shopper", and sets the exp+ prefix. A mismatch is an error that leaves
  // the draft as it was, and a dynamic config passes only if the draft already has a scheme.
  const Case cases[] = {
      {"scheme in app.json",
       {{"app.json", R"({"expo":{"scheme":"shop","slug":"s"}})"}},
       "",
       false,
       "shop",
       false,
       "Detected Expo scheme \"shop\" from app.json; using it for this init run.",
       ""},
      {"slug only",
       {{"app.json", R"({"expo":{"slug":" shopper "}})"}},
       "",
       false,
       "shopper",
       true,
       "Detected generated Expo dev-client scheme \"exp+shopper\" from app.json slug; using it "
       "for this init run.",
       ""},
      {"same slug scheme gains its prefix",
       {{"app.json", R"({"expo":{"slug":"shopper"}})"}},
       "shopper",
       false,
       "shopper",
       true,
       "Detected generated Expo dev-client scheme \"exp+shopper\"; using its exp+ prefix for this "
       "init run.",
       ""},
      {"mismatch",
       {{"app.json", R"({"expo":{"scheme":"other"}})"}},
       "myapp",
       false,
       "myapp",
       false,
       "",
       "Expo scheme mismatch before creating a dev build"},
      {"none in app.json",
       {{"app.json", R"({"expo":{}})"}},
       "",
       false,
       "",
       false,
       "",
       "Add a scheme to app.json before creating the dev build:"},
      {"dynamic config",
       {{"app.config.js", "module.exports = {}"}},
       "",
       false,
       "",
       false,
       "",
       "Tamso could not auto-detect it because this project uses app.config.js or app.config.ts."},
      {"no config at all",
       {},
       "",
       false,
       "",
       false,
       "",
       "Tamso could not find app.json to auto-detect expo.scheme."},
      {"configured for a dynamic config",
       {{"app.config.ts", "export default {}"}},
       "cfg",
       false,
       "cfg",
       false,
       "Using Expo scheme \"cfg\" detected for this init run; make sure app.config.js/ts exports "
       "the same scheme before building.",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir("tamso-expo-scheme-");
    for (const auto& [path, text] : c.files)
      dir.Write(path, text);
    projectinit::initConfigDraft draft;
    draft.Build.DetectedSystem = build::BuildSystem::SystemExpo;
    // Indexing Providers creates the entry, so this is done only for rows with a configured
    // scheme. The other rows start without an expo provider.
    if (!c.configured.empty()) {
      draft.HotReload.Providers["expo"].AppScheme = c.configured;
      draft.HotReload.Providers["expo"].UseExpPrefix = c.configured_prefix;
    }
    harness::CapturedStderr err;
    base::Status checked = ensureInitExpoDevClientScheme(dir.path(), draft);
    if (c.want_error.empty()) {
      // ASSERT leaves the whole test, so a failure here also skips the remaining rows.
      ASSERT_TRUE(checked.ok()) << checked.error().text();
    } else {
      ASSERT_FALSE(checked.ok());
      // The failure must be the typed preflight error, because the checks below read its summary
      // and details separately.
      const auto* pre = base::As<build::expoSchemePreflightError>(checked.error());
      ASSERT_NE(pre, nullptr) << checked.error().text();
      // In the mismatch row the expected text is the summary itself. In the other failing rows it
      // is one of the detail lines.
      if (pre->summary != c.want_error)
        EXPECT_THAT(pre->details, ::testing::Contains(c.want_error));
      if (c.configured.empty()) {
        EXPECT_EQ(pre->summary, "Expo app URL scheme is required before creating a dev build");
        EXPECT_EQ(pre->details.back(),
                  "After changing Expo native config, rebuild the dev client once. JS/TS changes "
                  "can hot reload after that.");
      }
    }
    // The provider may be missing after a failed check, which is treated as having no scheme and
    // no prefix.
    const projectinit::initProviderDraft* expo = draft.HotReload.provider("expo");
    EXPECT_EQ(expo ? expo->AppScheme : "", c.want_scheme);
    EXPECT_EQ(expo != nullptr && expo->UseExpPrefix, c.want_prefix);
    // Filling in a scheme also makes expo the default provider. This is checked only where the
    // draft started without one.
    if (!c.want_scheme.empty() && c.configured.empty()) EXPECT_EQ(draft.HotReload.Default, "expo");
    // A row without an expected line demands complete silence, so a failing check reports through
    // its error and prints nothing itself.
    if (c.want_line.empty()) {
      EXPECT_EQ(err.text(), "");
    } else {
      EXPECT_THAT(err.text(), HasSubstr(c.want_line));
    }
  }

  // Other build systems are not checked.
  projectinit::initConfigDraft gradle;
  gradle.Build.DetectedSystem = build::BuildSystem::SystemGradle;
  // The same missing app.json fails an Expo draft without a scheme. Passing with a nonexistent
  // directory shows that the build system is what decides.
  EXPECT_TRUE(ensureInitExpoDevClientScheme("/nonexistent", gradle).ok());
}

}  // namespace
}  // namespace tamso::cmd
