/*
 * Checks the helpers that turn Expo build recipes into EAS commands, test their profiles against
 * eas.json and link each build stream to an app. Tests that need a project write eas.json into a
 * temporary directory and pass its path in; the others work on plain values. Printed lines land in
 * a RecordingOutput and questions take their answers from queues in ScriptedPrompts, so the tests
 * can compare exact wording. Several helpers edit the recipes map in place, so a second call in
 * the same test starts from whatever the first one left there.
 */
#include "firstbuild/expo_streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "build/eas.h"
#include "firstbuild/recording_output.h"
#include "projectinit/draft.h"
#include "support/temp_dirs.h"

namespace tamso::firstbuild {

using projectinit::isDevBuildPlatformKey;
using projectinit::mobilePlatformForBuildKey;
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingOutput;
using testing::ScriptedPrompts;

// The words are joined with spaces to form the command prefix, so this tool yields "npx --yes
// eas-cli@27 build ..." and the next one "node_modules/.bin/eas build ...".
const easTool kNpx{{"npx", "--yes", "eas-cli@27"}, true};
const easTool kLocal{{"node_modules/.bin/eas"}, false};

TEST(PlatformKeys, MobilePlatformAndDevStreams) {
  struct Case {
    std::string key, platform;
    bool dev;
  };
  // Case and outer spaces don't matter: " iOS-Dev " is an ios dev stream. A "-development" suffix
  // counts as dev like "-dev", while "-ci" does not. A key that names both platforms resolves to
  // ios, and a key that names neither gives an empty platform, not an error.
  const Case cases[] = {
      {"ios", "ios", false},
      {" iOS-Dev ", "ios", true},
      {"android-ci", "android", false},
      {"android-development", "android", true},
      {"ios-android", "ios", false},
      {"web", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mobilePlatformForBuildKey(c.key), c.platform) << c.key;
    EXPECT_EQ(isDevBuildPlatformKey(c.key), c.dev) << c.key;
  }
}

TEST(OrderedExpoPlatformKeys, ByStreamRankThenBytes) {
  // Plain platform keys come first. android-ci then precedes ios-preview, although iOS leads
  // elsewhere, because an exact "-ci" key outranks a key with some other suffix.
  EXPECT_THAT(orderedExpoPlatformKeys({"android-ci", "ios", "ios-preview", "android"}),
              ElementsAre("ios", "android", "android-ci", "ios-preview"));
  // The rank needs the exact name: ios-dev leads, but ios-dev-x falls behind ios-ci into the group
  // of other iOS keys. Keys of one rank sort by bytes, as android-dev-b before android-x and a-web
  // before web. The repeated ios-ci stays in twice, so callers get back as many keys as they
  // passed.
  EXPECT_THAT(orderedExpoPlatformKeys({"web", "android-dev-b", "ios-ci", "ios-dev-x", "android-dev",
                                       "ios-dev", "android-x", "ios-ci", "a-web"}),
              ElementsAre("ios-dev", "android-dev", "ios-ci", "ios-ci", "ios-dev-x",
                          "android-dev-b", "android-x", "a-web", "web"));
  EXPECT_THAT(orderedExpoPlatformKeys({}), IsEmpty());
}

TEST(NormalizeExpoBuildCommand, Table) {
  struct Case {
    std::string system, command;
    // Points at one of the constants above, which outlive the table.
    const easTool* tool;
    std::string want;
    bool changed;
  };
  // The system name matches in either case and also as "expo-router", while "React Native" is left
  // alone. Both invocations in the "&&" chain are rewritten. Outer spaces are trimmed when a
  // rewrite happens; " make ios " has no EAS call and comes back with its spaces, as does the
  // blank command.
  const Case cases[] = {
      {"expo", "eas build --platform ios --profile preview", &kNpx,
       "npx --yes eas-cli@27 build --platform ios --profile preview", true},
      {"Expo", "  npx eas build -p android && npx eas build -p ios ", &kNpx,
       "npx --yes eas-cli@27 build -p android && npx --yes eas-cli@27 build -p ios", true},
      {"expo", "npx eas-cli build --local", &kLocal, "node_modules/.bin/eas build --local", true},
      // The unpinned download form is rewritten too.
      {"expo", "npx --yes eas-cli build --local", &kNpx, "npx --yes eas-cli@27 build --local",
       true},
      // Already the tool's own, a project tool or a pinned version.
      {"expo", "npx --yes eas-cli@27 build --local", &kNpx, "npx --yes eas-cli@27 build --local",
       false},
      {"expo", "node_modules/.bin/eas build -p ios", &kNpx, "node_modules/.bin/eas build -p ios",
       false},
      {"expo", "npx --yes eas-cli@16.2 build -p ios", &kLocal,
       "npx --yes eas-cli@16.2 build -p ios", false},
      {"expo", "   ", &kNpx, "   ", false},
      {"expo", " make ios ", &kNpx, " make ios ", false},
      {"React Native", "eas build --platform ios", &kNpx, "eas build --platform ios", false},
      {"expo-router", "eas build", &kNpx, "npx --yes eas-cli@27 build", true},
  };
  for (const auto& c : cases) {
    normalizedCommand got = normalizeExpoBuildCommand(c.system, c.command, *c.tool);
    EXPECT_EQ(got.command, c.want) << c.command;
    // The flag is checked apart from the text because a caller can use it to tell whether there is
    // anything to propose or store.
    EXPECT_EQ(got.changed, c.changed) << c.command;
  }
}

// GoogleTest builds a new fixture object for each test, so the project directory, recorded lines
// and queued answers don't carry over from one test to the next.
class ExpoProjectTest : public ::testing::Test {
 protected:
  // Writes the project's eas.json. In nlohmann's initializer lists, a list of pairs that each
  // start with a string becomes an object, which is how the nested braces in the tests turn into
  // JSON objects.
  void EAS(const nlohmann::json& j) { dir_.Write("eas.json", j.dump(2) + "\n"); }
  harness::TempDir dir_;
  RecordingOutput out_;
  ScriptedPrompts prompts_;
};

TEST_F(ExpoProjectTest, DefaultStreamsTakeTheSimulatorProfile) {
  // Only the second profile sets ios.simulator, so the iOS stream has to pick it while Android
  // stays on "development".
  EAS({{"build",
        {{"development", {{"developmentClient", true}}},
         {"development-simulator", {{"ios", {{"simulator", true}}}}}}}});
  streamRecipes got = defaultExpoBuildPlatforms(dir_.path(), kNpx);
  ASSERT_EQ(got.size(), 2u);
  // Profile keeps the base name "development" even though the iOS command below names
  // development-simulator, so the two must not be assumed equal.
  EXPECT_EQ(got["ios"].Profile, "development");
  EXPECT_EQ(got["ios"].Platform, "ios");
  EXPECT_THAT(
      got["ios"].BuildCommands,
      ElementsAre("npx --yes eas-cli@27 build --platform ios --profile development-simulator "
                  "--local --output build/app.tar.gz"));
  EXPECT_EQ(got["ios"].OutputPath, "build/app.tar.gz");
  EXPECT_THAT(got["android"].BuildCommands,
              ElementsAre("npx --yes eas-cli@27 build --platform android --profile development "
                          "--local --output build/app.apk"));
  EXPECT_EQ(got["android"].OutputPath, "build/app.apk");
  // The defaults carry no app; linking is a separate step.
  EXPECT_TRUE(got["ios"].AppID.empty());

  // Missing or unreadable eas.json: "development".
  harness::TempDir bare;
  EXPECT_THAT(
      defaultExpoBuildPlatforms(bare.path(), kLocal)["ios"].BuildCommands,
      ElementsAre("node_modules/.bin/eas build --platform ios --profile development --local "
                  "--output build/app.tar.gz"));
  // Text that doesn't parse is treated like a file that isn't there: the default profile is used
  // and no error comes back.
  bare.Write("eas.json", "{not json");
  EXPECT_THAT(defaultExpoBuildPlatforms(bare.path(), kLocal)["ios"].primaryBuildCommand(),
              ::testing::HasSubstr("--profile development --local"));
}

TEST_F(ExpoProjectTest, ConfigureStreamsReplacesOnlyPlainPlatformKeys) {
  // "Android" with a capital still counts as a plain platform key, so this map qualifies for
  // replacement.
  streamRecipes plain{{"ios", {}}, {"Android", {}}};
  auto got = configureExpoBuildStreams(build::BuildSystem::SystemExpo, plain, dir_.path(), kNpx);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Recipes.size(), 2u);
  // The single default command and output come from the iOS stream when both platforms are
  // present.
  EXPECT_EQ(got->DefaultCommand, got->Recipes["ios"].primaryBuildCommand());
  EXPECT_EQ(got->DefaultOutput, "build/app.tar.gz");
  // An empty map also gets the default streams.
  EXPECT_TRUE(
      configureExpoBuildStreams(build::BuildSystem::SystemExpo, {}, dir_.path(), kNpx).has_value());

  // One suffixed key such as ios-dev is enough to get no result, even beside a plain ios, so
  // streams that were already split up are not replaced.
  EXPECT_FALSE(configureExpoBuildStreams(build::BuildSystem::SystemExpo,
                                         {{"ios", {}}, {"ios-dev", {}}}, dir_.path(), kNpx));
  EXPECT_FALSE(
      configureExpoBuildStreams(build::BuildSystem::SystemReactNative, plain, dir_.path(), kNpx));
}

TEST_F(ExpoProjectTest, NoSimulatorProfileAddsTamsoBuildToEASJson) {
  EAS({{"cli", {{"version", ">= 5.0.0"}}},
       {"build",
        {{"development", {{"developmentClient", true}, {"distribution", "internal"}}},
         {"production", nlohmann::json::object()}}}});
  std::string before = dir_.Read("eas.json");
  // The empty first command must be passed over yet keep its slot, since the commands are later
  // compared by position. The Android recipe names the same profile, which is fine there because
  // the simulator rule concerns iOS.
  streamRecipes recipes{
      {"ios",
       {.BuildCommands = {"", "npx --yes eas-cli@27 build --platform ios --profile development"},
        .OutputPath = "build/app.tar.gz"}},
      {"android",
       {.BuildCommands = {"eas build --platform android --profile development"},
        .OutputPath = "x.apk"}}};
  // No answer is queued in prompts_: with no simulator profile to switch to, the new one is added
  // without a confirmation. The return value lists the keys whose commands changed.
  auto changed = validateAndFixEASProfiles(build::BuildSystem::SystemExpo, recipes, dir_.path(),
                                           out_, prompts_.Bind());
  EXPECT_THAT(changed, ElementsAre("ios"));
  EXPECT_THAT(recipes["ios"].BuildCommands,
              ElementsAre("", "npx --yes eas-cli@27 build --platform ios --profile tamso-build"));
  EXPECT_THAT(recipes["android"].BuildCommands,
              ElementsAre("eas build --platform android --profile development"));
  EXPECT_THAT(out_.Said(),
              ElementsAre("warn: Profile \"development\" is not a simulator build for ios (Tamso "
                          "requires simulator builds for iOS).",
                          "info: Adding \"tamso-build\" simulator profile to eas.json...",
                          "success: Added \"tamso-build\" to eas.json and updated ios"));

  // The file still holds everything else and now a simulator profile.
  auto after = nlohmann::json::parse(dir_.Read("eas.json"));
  EXPECT_EQ(after["cli"]["version"], ">= 5.0.0");
  EXPECT_EQ(after["build"]["production"], nlohmann::json::object());
  // The new profile extends the one the command named before, here "development".
  EXPECT_EQ(after["build"]["tamso-build"]["extends"], "development");
  EXPECT_EQ(after["build"]["tamso-build"]["ios"]["simulator"], true);
  // developmentClient and distribution are also written into the new profile itself, not just
  // inherited through "extends".
  EXPECT_EQ(after["build"]["tamso-build"]["developmentClient"], true);
  EXPECT_EQ(after["build"]["tamso-build"]["distribution"], "internal");
  auto reread = build::LoadEASConfig(dir_.path());
  // Two layers are checked: ok() for the read itself and has_value() for a config being there.
  // That is why the next line dereferences twice.
  ASSERT_TRUE(reread.ok() && reread->has_value());
  EXPECT_TRUE((*reread)->IsSimulatorProfile("tamso-build"));

  // A second pass finds the command valid.
  RecordingOutput again;
  EXPECT_THAT(validateAndFixEASProfiles(build::BuildSystem::SystemExpo, recipes, dir_.path(), again,
                                        prompts_.Bind()),
              IsEmpty());
  // The recipes were edited in place, so this pass sees --profile tamso-build and has nothing to
  // report or add.
  EXPECT_THAT(again.Lines(), IsEmpty());
}

TEST_F(ExpoProjectTest, AnExistingSimulatorProfileIsOfferedBeforeSwitching) {
  EAS({{"build",
        {{"development", {{"developmentClient", true}}},
         {"sim", {{"ios", {{"simulator", true}}}}}}}});
  const std::string command = "eas build --platform ios --profile development --local";
  streamRecipes recipes{{"ios-dev", {.BuildCommands = {command}, .OutputPath = "out"}}};

  // A refusal must leave the command as it was and report no changed key.
  prompts_.confirms = {false};
  EXPECT_THAT(validateAndFixEASProfiles(build::BuildSystem::SystemExpo, recipes, dir_.path(), out_,
                                        prompts_.Bind()),
              IsEmpty());
  EXPECT_THAT(recipes["ios-dev"].BuildCommands, ElementsAre(command));
  EXPECT_THAT(prompts_.asked, ElementsAre("Switch to \"sim\"?"));

  // The refusal left the recipe untouched, so the same map serves for the accepting run. A new
  // recorder keeps the first run's lines out of the check on the last line.
  prompts_.confirms = {true};
  RecordingOutput out;
  EXPECT_THAT(validateAndFixEASProfiles(build::BuildSystem::SystemExpo, recipes, dir_.path(), out,
                                        prompts_.Bind()),
              ElementsAre("ios-dev"));
  // Just the profile name is swapped; the platform flag before it and --local after it stay in
  // place.
  EXPECT_THAT(recipes["ios-dev"].BuildCommands,
              ElementsAre("eas build --platform ios --profile sim --local"));
  EXPECT_EQ(out.Said().back(), "success: Updated ios-dev to use profile \"sim\"");
  // An existing simulator profile is reused, so none is added to eas.json.
  EXPECT_EQ(dir_.Read("eas.json").find("tamso-build"), std::string::npos);
}

TEST_F(ExpoProjectTest, CommandsWithoutAProfileOrAnUnknownOneAreLeftAlone) {
  EAS({{"build", {{"development", {{"developmentClient", true}}}}}});
  // The first command has no --profile to look up, and the second names one that eas.json doesn't
  // define. Neither is rewritten, and neither causes a warning.
  streamRecipes recipes{
      {"ios", {.BuildCommands = {"eas build --platform ios"}, .OutputPath = "a"}},
      {"ios-ci", {.BuildCommands = {"eas build --profile nowhere"}, .OutputPath = "b"}}};
  EXPECT_THAT(validateAndFixEASProfiles(build::BuildSystem::SystemExpo, recipes, dir_.path(), out_,
                                        prompts_.Bind()),
              IsEmpty());
  EXPECT_THAT(out_.Lines(), IsEmpty());
}

TEST_F(ExpoProjectTest, UnreadableEASJsonWarnsAndOtherSystemsAreSkipped) {
  dir_.Write("eas.json", "{\"build\": [");
  streamRecipes recipes{
      {"ios", {.BuildCommands = {"eas build --profile development"}, .OutputPath = "a"}}};
  // The same broken file draws no warning for a React Native project, so the system has to be
  // checked before a read failure is reported.
  validateAndFixEASProfiles(build::BuildSystem::SystemReactNative, recipes, dir_.path(), out_,
                            prompts_.Bind());
  EXPECT_THAT(out_.Lines(), IsEmpty());
  validateAndFixEASProfiles(build::BuildSystem::SystemExpo, recipes, dir_.path(), out_,
                            prompts_.Bind());
  auto said = out_.Said();
  ASSERT_EQ(said.size(), 1u);
  // The middle of the message is the parser's own text, so the test pins just the start and the
  // end.
  EXPECT_TRUE(said[0].starts_with("warn: Could not read eas.json: failed to parse eas.json: "));
  EXPECT_TRUE(said[0].ends_with(" (skipping profile validation)"));
}

}  // namespace
}  // namespace tamso::firstbuild

namespace tamso::firstbuild {
namespace {

TEST(WizardCreateExpoAppStreams, CreatesOneAppPerUnlinkedStreamInStreamOrder) {
  streamRecipes recipes{{"web", {}}, {"ios-dev", {}}, {"android", {}}, {"ios", {}}};
  // The spaces are trimmed for display: the message below says "app-1". A key with an app is
  // reported as linked and left out of the creation list.
  recipes["ios"].AppID = " app-1 ";
  RecordingOutput out;
  ScriptedPrompts prompts;
  // One confirmation covers the whole list of apps, not one for each key.
  prompts.confirms = {true};
  std::vector<std::string> asked_for;
  int writes = 0;
  expoAppSteps steps;
  // The name is the project name, a dash and the stream key, so ios-dev gives "myapp-ios-dev" with
  // platform ios. The error for android must not stop the loop, because ios-dev comes after it.
  steps.ensureNamedApp = [&](const std::string& name,
                             const std::string& platform) -> base::Result<std::string> {
    asked_for.push_back(name + " " + platform);
    if (platform == "android") return base::Error("service unavailable");
    return "app-" + name;
  };
  steps.persist = [&]() -> base::Status {
    ++writes;
    return base::Ok();
  };
  wizardCreateExpoAppStreams(recipes, "myapp", out, prompts.Bind(), steps);
  EXPECT_THAT(asked_for, ElementsAre("myapp-android android", "myapp-ios-dev ios"));
  EXPECT_EQ(recipes["ios-dev"].AppID, "app-myapp-ios-dev");
  // A failed creation leaves the recipe unlinked.
  EXPECT_EQ(recipes["android"].AppID, "");
  // Two apps were attempted and one was linked, so persist ran once: a failed link causes no
  // write.
  EXPECT_EQ(writes, 1);
  EXPECT_THAT(out.Said(),
              ElementsAre("dim: Platform ios already linked to app app-1",
                          "warn: Skipping web: could not infer platform (ios/android)",
                          "info: Creating apps to store your builds:",
                          "info:   1. myapp-android  (android)", "info:   2. myapp-ios-dev  (ios)",
                          "warn: Failed to link/create app for android: service unavailable",
                          "success: Linked ios-dev -> myapp-ios-dev (app-myapp-ios-dev)"));
}

TEST(WizardCreateExpoAppStreams, DeclinedOrFailedWritesStop) {
  streamRecipes recipes{{"ios", {}}, {"android", {}}};
  expoAppSteps steps;
  int created = 0;
  steps.ensureNamedApp = [&](const std::string& name, const std::string&) {
    ++created;
    return base::Result<std::string>("id-" + name);
  };
  steps.persist = []() -> base::Status { return base::Error("disk full"); };

  RecordingOutput declined;
  ScriptedPrompts no;
  no.confirms = {false};
  wizardCreateExpoAppStreams(recipes, "p", declined, no.Bind(), steps);
  // Declining stops before ensureNamedApp, so both recipes are still unlinked for the accepting
  // run below.
  EXPECT_EQ(created, 0);
  EXPECT_EQ(declined.Said().back(),
            "dim: Skipped app creation. You can create apps later with: tamso build");

  RecordingOutput failed;
  ScriptedPrompts yes;
  yes.confirms = {true};
  wizardCreateExpoAppStreams(recipes, "p", failed, yes.Bind(), steps);
  // Two streams were waiting, but the loop stops at the first link it can't save, so the second
  // app isn't created.
  EXPECT_EQ(created, 1);  // the write failure ends the step
  EXPECT_EQ(failed.Said().back(), "warn: Could not persist app link: disk full");

  RecordingOutput none;
  streamRecipes empty;
  // With no recipes there is one line of output and no list of apps to create.
  wizardCreateExpoAppStreams(empty, "p", none, yes.Bind(), steps);
  EXPECT_THAT(none.Said(),
              ElementsAre("dim: No Expo build platforms detected — skipping app creation"));
}

}  // namespace
}  // namespace tamso::firstbuild

namespace tamso::firstbuild {
namespace {

TEST(ConfirmNormalizedExpoBuildCommand, AUsersCommandChangesOnlyWhenTheyAgree) {
  projectinit::initBuildRecipeDraft recipe;
  recipe.BuildCommands = {"eas build --platform ios --profile preview"};
  const easTool npx{{"npx", "--yes", "eas-cli@27"}, true};
  struct Case {
    std::deque<bool> answers;  // empty: the prompt fails
    std::optional<std::string> want;
  };
  // A failed prompt gives the same result as a refusal, so the user's command isn't replaced
  // without a clear yes.
  const Case cases[] = {
      {{true}, "npx --yes eas-cli@27 build --platform ios --profile preview"},
      {{false}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    RecordingOutput out;
    ScriptedPrompts prompts;
    prompts.confirms = c.answers;
    // The function returns the proposal and leaves the recipe alone; the loop relies on that,
    // since each round reuses the same recipe and expects the same question.
    EXPECT_EQ(confirmNormalizedExpoBuildCommand("expo", "ios", recipe, npx, out, prompts.Bind()),
              c.want);
    EXPECT_THAT(prompts.asked, ElementsAre("Use this build command for ios?"));
    EXPECT_THAT(out.Said(),
                ElementsAre("info: The ios build command can run EAS through npx --yes eas-cli@27:",
                            "dim:   npx --yes eas-cli@27 build --platform ios --profile preview"));
  }
  // Nothing to change: no question.
  ScriptedPrompts none;
  RecordingOutput quiet;
  // A command that already runs the project's own eas binary needs no rewrite, so the result is
  // empty without a prompt.
  recipe.BuildCommands = {"node_modules/.bin/eas build -p ios"};
  EXPECT_EQ(confirmNormalizedExpoBuildCommand("expo", "ios", recipe, npx, quiet, none.Bind()),
            std::nullopt);
  EXPECT_THAT(none.asked, IsEmpty());
}

}  // namespace
}  // namespace tamso::firstbuild
