// The init draft: recipe rules, the draft made from a detection, skipping
// build setup, and the conversion to the canonical configuration, checked
// through the canonical writer's YAML.
#include "projectinit/draft.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/canonical_config.h"

namespace tamso::projectinit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Valid and already in lower case, so it appears unchanged in the expected YAML.
constexpr char kDraftID[] = "c3e1f5a7-9b2d-4c6e-8f0a-1b3d5f7a9c2e";

// The default output path together with one command makes the recipe runnable, so a test that
// wants an unusable one has to clear a field.
initBuildRecipeDraft draftRecipe(std::string command, std::string output = "out/App.app") {
  initBuildRecipeDraft r;
  r.BuildCommands = {std::move(command)};
  r.OutputPath = std::move(output);
  return r;
}

// The map key matters: when a recipe does not set its platform or profile, both are derived from
// its key. An empty framework stands for none chosen.
initConfigDraft draftWith(std::string framework,
                          std::map<std::string, initBuildRecipeDraft> recipes) {
  initConfigDraft d;
  d.Project.ID = kDraftID;
  d.IdleTimeoutSeconds = kInitIdleTimeoutSeconds;
  d.Build.Framework = std::move(framework);
  d.Build.Recipes = std::move(recipes);
  return d;
}

// Turns both failure stages, the conversion and the writing, into text with an "error: " prefix,
// so one string comparison covers success and failure alike.
std::string yamlOf(const initConfigDraft& d) {
  base::Result<config::AuthoredConfig> authored = d.canonicalAuthoredConfig();
  if (!authored.ok()) return "error: " + authored.error().text();
  base::Result<std::string> bytes = config::MarshalCanonicalConfig(*authored);
  return bytes.ok() ? *bytes : "error: " + bytes.error().text();
}

TEST(InitRecipeRules, RuntimePlatformAndProfileOfKeys) {
  struct Case {
    std::string key, platform, profile;
  };
  // The platform word is found without regard to case, and what remains of the key is the profile
  // with its case kept: "iOS-Dev-Build" gives ios and "Dev-Build". Nothing left over, as in "ios",
  // means development. Two platform words, as in "ios-android", are ambiguous and give no
  // platform.
  for (const Case& c : std::vector<Case>{
           {"ios", "ios", "development"},
           {"ios-dev", "ios", "dev"},
           {"android_release", "android", "release"},
           {"iOS-Dev-Build", "ios", "Dev-Build"},
           {"ios-android", "", ""},
           {"web", "", ""},
       }) {
    EXPECT_EQ(initRuntimePlatform(c.key), c.platform) << c.key;
    // A profile name is derived from a key and its platform, so the rows without one are left out.
    if (!c.platform.empty()) EXPECT_EQ(initProfileName(c.key, c.platform), c.profile) << c.key;
  }
}

TEST(InitRecipeRules, PrimaryCommandAndRunnable) {
  initBuildRecipeDraft r;
  // The primary command is the first one that is not blank, returned trimmed, so the leading blank
  // entry is passed over.
  r.BuildCommands = {"  ", "  make ios  ", "other"};
  EXPECT_EQ(r.primaryBuildCommand(), "make ios");
  // There is a command but no output path yet; both are needed, and an output of blanks does not
  // count.
  EXPECT_FALSE(isRunnableInitBuildRecipe(r));
  r.OutputPath = "  ";
  EXPECT_FALSE(isRunnableInitBuildRecipe(r));
  r.OutputPath = "out";
  EXPECT_TRUE(isRunnableInitBuildRecipe(r));

  r.IncompleteDetectorPlaceholder = true;
  r.setPrimaryBuildCommand(" make ios ");  // same command: the mark stays
  EXPECT_TRUE(r.IncompleteDetectorPlaceholder);
  // A command that really differs is taken as the user's own and clears the placeholder mark.
  r.setPrimaryBuildCommand("make all");
  EXPECT_FALSE(r.IncompleteDetectorPlaceholder);
  // The primary entry is replaced in place; the others stay as they were.
  EXPECT_THAT(r.BuildCommands, ElementsAre("  ", "make all", "other"));
  initBuildRecipeDraft blanks;
  // With no usable entry to replace, the new command takes the first slot and the list keeps its
  // length.
  blanks.BuildCommands = {" ", ""};
  blanks.setPrimaryBuildCommand("make");
  EXPECT_THAT(blanks.BuildCommands, ElementsAre("make", ""));

  initBuildRecipeDraft empty;
  // A blank command is not added to an empty list, whereas " go " is added in trimmed form.
  empty.setPrimaryBuildCommand("  ");
  EXPECT_TRUE(empty.BuildCommands.empty());
  empty.setPrimaryBuildCommand(" go ");
  EXPECT_THAT(empty.BuildCommands, ElementsAre("go"));
  EXPECT_THAT(nonblankInitCommands({" a ", "", "  ", "b"}), ElementsAre("a", "b"));
}

TEST(InitRecipeRules, PickBestRecipeKey) {
  initBuildDraft build;
  // All three are runnable iOS recipes, so the choice rests on the key alone: plain "ios" comes
  // before "ios-release" and "preview-ios", and "ios-dev", once added, comes before "ios".
  build.Recipes = {{"ios", draftRecipe("a")},
                   {"ios-release", draftRecipe("b")},
                   {"preview-ios", draftRecipe("c")}};
  EXPECT_EQ(pickBestInitRecipeKey("ios", build), "ios");
  build.Recipes["ios-dev"] = draftRecipe("d");
  EXPECT_EQ(pickBestInitRecipeKey("ios", build), "ios-dev");
  build.Recipes["ios-dev"].OutputPath.clear();  // not runnable: never wins
  EXPECT_EQ(pickBestInitRecipeKey("ios", build), "ios");
  // No recipe for the platform gives an empty key, not an error.
  EXPECT_EQ(pickBestInitRecipeKey("android", build), "");
}

TEST(InitRecipeRules, PlatformsAndAppsForSessions) {
  initConfigDraft d = draftWith("", {{"ios-dev", draftRecipe("a")}, {"android", draftRecipe("b")}});
  // The order is ios before android, though the map passed in sorts android first.
  EXPECT_THAT(selectableRuntimePlatforms(&d), ElementsAre("ios", "android"));
  // A platform counts as linked once one of its recipes has an app ID; neither has one yet.
  EXPECT_TRUE(linkedRuntimePlatforms(&d).empty());
  d.Build.Recipes["android"].AppID = " app-a ";
  EXPECT_THAT(linkedRuntimePlatforms(&d), ElementsAre("android"));
  // The platform is trimmed and compared without case, and the returned app ID is trimmed too: "
  // Android " finds " app-a " and gives "app-a".
  EXPECT_EQ(resolveAppIDForRuntimePlatform(&d, " Android "), "app-a");
  EXPECT_EQ(resolveAppIDForRuntimePlatform(&d, "ios"), "");

  // The Expo provider's stream wins over the best recipe.
  d.Build.Recipes["ios-dev"].AppID = "dev-app";
  // Two iOS recipes now carry different app IDs, so the answer shows which recipe was chosen:
  // "dev-app" by the key ranking, "ci-app" once the provider names its key.
  d.Build.Recipes["ios-ci"] = draftRecipe("c");
  d.Build.Recipes["ios-ci"].AppID = "ci-app";
  EXPECT_EQ(resolveAppIDForRuntimePlatform(&d, "ios"), "dev-app");
  // Indexing creates the expo entry on first use; its platform key then points at a recipe key.
  d.HotReload.Providers["expo"].PlatformKeys["ios"] = "ios-ci";
  EXPECT_EQ(resolveAppIDForRuntimePlatform(&d, "ios"), "ci-app");
  EXPECT_TRUE(selectableRuntimePlatforms(nullptr).empty());
}

// Compares complete output, so a section that should be left out is checked as strictly as one
// that should be written.
TEST(InitCanonicalConfig, GoldenDrafts) {
  struct Case {
    std::string name;
    initConfigDraft draft;
    std::string yaml;
  };
  initConfigDraft zero_timeout = draftWith("ios", {});
  // Zero means unset and is written as the default 1800, which is why this row expects the plain
  // head.
  zero_timeout.IdleTimeoutSeconds = 0;
  initBuildRecipeDraft blanks = draftRecipe("make");
  // An app ID of blanks and a timeout of 0 both count as unset and must leave no line in the
  // recipe.
  blanks.AppID = "   ";
  blanks.TimeoutSeconds = 0;
  // The blanks around the values show which fields are cleaned. The output path and image are
  // trimmed, and the app ID is trimmed and put into lower case, but the build command is written
  // exactly as given, hence the quotes around it in the expected YAML.
  initBuildRecipeDraft full = draftRecipe(" make ios ", " out/App.app ");
  full.AppID = " D7A2E941-5B3C-4F6D-8E1A-2C4B6D8F0A13 ";
  full.Image = " macos-15 ";
  full.TimeoutSeconds = 900;
  full.SetupCommands = {"npm ci"};
  full.Env = {{"A", "1"}};
  full.Secrets = {"TOKEN"};
  full.Scheme = "Shop";  // never written on its own
  // The hot reload draft (the Expo dev-client scheme among it) stays in the
  // draft: the canonical configuration has no section for it.
  initConfigDraft expo_scheme =
      draftWith("expo", {{"ios-dev", draftRecipe("eas i")}, {"android-dev", draftRecipe("eas a")}});
  expo_scheme.HotReload.Default = "expo";
  initProviderDraft& expo = expo_scheme.HotReload.Providers["expo"];
  expo.AppScheme = "shop-dev";
  expo.UseExpPrefix = true;
  // The values are recipe keys from the same draft, so the links are complete and the missing
  // section is not due to a dangling key.
  expo.PlatformKeys = {{"ios", "ios-dev"}, {"android", "android-dev"}};
  // Common beginning of the expected texts. On its own it is the whole expected output when the
  // build section is left out.
  const std::string head =
      std::string("project:\n    id: ") + kDraftID + "\nsession:\n    idle_timeout_seconds: 1800\n";
  // The build section depends on the framework and on usable recipes. With no framework, a single
  // platform supplies the name, so an android recipe gives "framework: android"; with both
  // platforms none can be chosen and the section is dropped. It is also dropped when there is no
  // recipe or the key, such as "web", names no platform. Keys "ios-dev" and "android-dev" share
  // the profile dev and are written under it with ios first. The environment value 1 is quoted so
  // that it stays a string.
  for (const Case& c : std::vector<Case>{
           {"one ios recipe", draftWith("ios", {{"ios", draftRecipe("make ios")}}),
            head + "build:\n    framework: ios\n    profiles:\n        development:\n"
                   "            ios:\n                build_commands:\n"
                   "                    - make ios\n"
                   "                output_path: out/App.app\n"},
           {"no recipes", draftWith("expo", {}), head},
           {"idle timeout unset", zero_timeout, head},
           {"expo dev streams",
            draftWith("expo",
                      {{"ios-dev", draftRecipe("eas i")}, {"android-dev", draftRecipe("eas a")}}),
            head + "build:\n    framework: expo\n    profiles:\n        dev:\n"
                   "            ios:\n                build_commands:\n"
                   "                    - eas i\n"
                   "                output_path: out/App.app\n"
                   "            android:\n                build_commands:\n"
                   "                    - eas a\n"
                   "                output_path: out/App.app\n"},
           {"expo hot reload draft", expo_scheme,
            head + "build:\n    framework: expo\n    profiles:\n        dev:\n"
                   "            ios:\n                build_commands:\n"
                   "                    - eas i\n"
                   "                output_path: out/App.app\n"
                   "            android:\n                build_commands:\n"
                   "                    - eas a\n"
                   "                output_path: out/App.app\n"},
           {"two platforms without framework",
            draftWith("", {{"ios", draftRecipe("a")}, {"android", draftRecipe("b")}}), head},
           {"one platform without framework", draftWith("", {{"android", draftRecipe("gradle")}}),
            head + "build:\n    framework: android\n    profiles:\n        development:\n"
                   "            android:\n                build_commands:\n"
                   "                    - gradle\n"
                   "                output_path: out/App.app\n"},
           {"key naming no platform", draftWith("ios", {{"web", draftRecipe("x")}}), head},
           {"blank app id and zero timeout", draftWith("ios", {{"ios", blanks}}),
            head + "build:\n    framework: ios\n    profiles:\n        development:\n"
                   "            ios:\n                build_commands:\n"
                   "                    - make\n"
                   "                output_path: out/App.app\n"},
           {"every recipe field", draftWith("ios", {{"ios", full}}),
            head + "build:\n    framework: ios\n    profiles:\n        development:\n"
                   "            ios:\n"
                   "                app_id: d7a2e941-5b3c-4f6d-8e1a-2c4b6d8f0a13\n"
                   "                setup_commands:\n                    - npm ci\n"
                   "                build_commands:\n                    - \" make ios \"\n"
                   "                output_path: out/App.app\n"
                   "                image: macos-15\n"
                   "                timeout_seconds: 900\n"
                   "                env:\n                    A: \"1\"\n"
                   "                secrets:\n                    - TOKEN\n"},
       }) {
    EXPECT_EQ(yamlOf(c.draft), c.yaml) << c.name;
  }
}

// Two recipes for the same platform do not collide as long as their profiles differ: "ios" goes to
// development and "ios-dev" to dev, each with its own iOS entry.
TEST(InitCanonicalConfig, ProfilesOfIosAndIosDev) {
  initConfigDraft d = draftWith("ios", {{"ios", draftRecipe("a")}, {"ios-dev", draftRecipe("b")}});
  base::Result<config::AuthoredConfig> authored = d.canonicalAuthoredConfig();
  ASSERT_TRUE(authored.ok()) << authored.error().text();
  // Build is optional, so its presence has to be asserted before it is read.
  ASSERT_TRUE(authored->Build);
  EXPECT_EQ(authored->Build->Profiles.size(), 2u);
  EXPECT_TRUE(authored->Build->Profiles.at("development").IOS);
  EXPECT_TRUE(authored->Build->Profiles.at("dev").IOS);
  EXPECT_FALSE(authored->PRReview);
}

// Covers conflicts that cannot be settled by dropping a recipe, in contrast to the "web" key
// above, which is left out without an error.
TEST(InitCanonicalConfig, Failures) {
  // "ios" and "iOS" are two keys in the map but reduce to the same platform and profile, and
  // keeping one would silently lose the other's command.
  EXPECT_EQ(yamlOf(draftWith("ios", {{"ios", draftRecipe("a")}, {"iOS", draftRecipe("b")}})),
            "error: detected build entries map more than once to profile \"development\" iOS");
  EXPECT_EQ(
      yamlOf(draftWith("android", {{"android", draftRecipe("a")}, {"Android", draftRecipe("b")}})),
      "error: detected build entries map more than once to profile \"development\" Android");
  initBuildRecipeDraft tv = draftRecipe("a");
  // The key "tv" names no known platform. Setting the field explicitly turns what would be a
  // skipped recipe into an error.
  tv.Platform = "tvos";
  EXPECT_EQ(yamlOf(draftWith("ios", {{"tv", tv}})),
            "error: init build recipe \"tv\" has unsupported platform \"tvos\"");
  initConfigDraft bad_id = draftWith("", {});
  bad_id.Project.ID = "not-a-uuid";
  // Only the prefix is compared, since the test does not depend on which stage rejects the ID or
  // in what words.
  EXPECT_THAT(yamlOf(bad_id), HasSubstr("error: "));
}

// Each platform entry is filled in the order command, output path, and reason for being
// incomplete.
build::DetectedBuild detectedWith(build::BuildSystem system,
                                  std::map<std::string, build::BuildPlatform> platforms) {
  build::DetectedBuild d;
  d.System = system;
  // Leaves Platforms unset for an empty map, so the tests below can use the detection's single
  // command and output in its place.
  if (!platforms.empty()) d.Platforms = std::move(platforms);
  return d;
}

TEST(InitDraftFromDetection, FieldsAndRecipes) {
  build::DetectedBuild detected =
      detectedWith(build::BuildSystem::SystemReactNative,
                   {{"ios", {" xcodebuild -scheme * ", " ios/build/*.app ", ""}},
                    {"android", {"", "", "android/ folder has no Gradle wrapper"}}});
  // Has the same surrounding blanks as the ios command, to show that the default command keeps
  // them while the recipe's copy is trimmed.
  detected.Command = " xcodebuild -scheme * ";
  initDraftFromDetection made = newInitDraftFromDetection(detected, kDraftID, "/work/My Shop!");
  const initConfigDraft& d = made.draft;
  EXPECT_EQ(d.Project.ID, kDraftID);
  // Taken from the last part of the directory: "My Shop!" becomes lower case, the space turns into
  // a hyphen and the trailing mark is dropped.
  EXPECT_EQ(d.Project.Name, "my-shop");
  EXPECT_EQ(d.Build.Framework, "react_native");
  EXPECT_EQ(d.Build.DefaultCommand, " xcodebuild -scheme * ");  // as detected
  EXPECT_EQ(d.IdleTimeoutSeconds, 1800);
  // A platform without a command still gets its recipe, so it can be completed later.
  ASSERT_EQ(d.Build.Recipes.size(), 2u);
  const initBuildRecipeDraft& ios = d.Build.Recipes.at("ios");
  EXPECT_THAT(ios.BuildCommands, ElementsAre("xcodebuild -scheme *"));
  EXPECT_EQ(ios.OutputPath, "ios/build/*.app");
  EXPECT_EQ(ios.Profile, "development");
  EXPECT_EQ(ios.Platform, "ios");
  const initBuildRecipeDraft& android = d.Build.Recipes.at("android");
  // An empty detected command adds no entry to the list, where it would otherwise leave a blank
  // one.
  EXPECT_TRUE(android.BuildCommands.empty());
  EXPECT_TRUE(android.IncompleteDetectorPlaceholder);
  // Only android is listed; its reason is carried over unchanged so that the caller can show it.
  ASSERT_EQ(made.incomplete.size(), 1u);
  EXPECT_EQ(made.incomplete[0].key, "android");
  EXPECT_EQ(made.incomplete[0].reason, "android/ folder has no Gradle wrapper");
}

TEST(InitDraftFromDetection, NameAndFallbackRecipe) {
  // "!!!" has no character that can be used in a name, so the fallback applies.
  EXPECT_EQ(newInitDraftFromDetection({}, kDraftID, "/work/!!!").draft.Project.Name, "my-project");

  // A detection with a command but no platforms is turned into a recipe only when a platform can
  // be settled. Flutter does not settle it, even with an .apk output, so no recipe is made; Swift
  // is taken as ios.
  build::DetectedBuild flutter = detectedWith(build::BuildSystem::SystemFlutter, {});
  flutter.Command = "flutter build";
  flutter.Output = "build/app.apk";
  EXPECT_TRUE(newInitDraftFromDetection(flutter, kDraftID, "/w/app").draft.Build.Recipes.empty());

  build::DetectedBuild swift = detectedWith(build::BuildSystem::SystemSwift, {});
  swift.Command = " swift build ";
  swift.Output = " .build/App.app ";
  initConfigDraft d = newInitDraftFromDetection(swift, kDraftID, "/w/app").draft;
  ASSERT_EQ(d.Build.Recipes.count("ios"), 1u);
  EXPECT_EQ(d.Build.Recipes.at("ios").Profile, "development");
  // The fallback recipe gets the same trimming as one built from a platform entry.
  EXPECT_THAT(d.Build.Recipes.at("ios").BuildCommands, ElementsAre("swift build"));
  EXPECT_EQ(d.Build.Recipes.at("ios").OutputPath, ".build/App.app");

  build::DetectedBuild hinted = detectedWith(build::BuildSystem::SystemBazel, {});
  hinted.Command = "bazel build //android:app";
  // An explicit platform decides for a build system like Bazel. It is trimmed and lowered to form
  // the key "android", and the recipe is made although no output path was detected.
  hinted.Platform = " Android ";
  EXPECT_EQ(
      newInitDraftFromDetection(hinted, kDraftID, "/w/app").draft.Build.Recipes.count("android"),
      1u);
}

// A native build system with both platforms has no single framework to write, so the configuration
// leaves its build section out, while React Native covers both and keeps it.
TEST(InitDraftFromDetection, MixedNativeBuilds) {
  build::DetectedBuild bazel = detectedWith(build::BuildSystem::SystemBazel,
                                            {{"ios", {"b", "o", ""}}, {"android", {"b", "o", ""}}});
  EXPECT_TRUE(initOmitsUnsupportedMixedNativeBuild(&bazel));
  initConfigDraft d = newInitDraftFromDetection(bazel, kDraftID, "/w/app").draft;
  // The draft still holds both recipes. The omission takes place in the conversion, so nothing
  // detected is lost before that point.
  EXPECT_EQ(d.Build.Recipes.size(), 2u);
  base::Result<config::AuthoredConfig> authored = d.canonicalAuthoredConfig();
  ASSERT_TRUE(authored.ok());
  EXPECT_FALSE(authored->Build);

  // With one platform there is no ambiguity, so the same build system is kept.
  build::DetectedBuild ios_only =
      detectedWith(build::BuildSystem::SystemBazel, {{"ios", {"b", "o", ""}}});
  EXPECT_FALSE(initOmitsUnsupportedMixedNativeBuild(&ios_only));
  build::DetectedBuild rn = detectedWith(build::BuildSystem::SystemReactNative,
                                         {{"ios", {"b", "o", ""}}, {"android", {"b", "o", ""}}});
  EXPECT_FALSE(initOmitsUnsupportedMixedNativeBuild(&rn));
  // A null detection counts as nothing to omit.
  EXPECT_FALSE(initOmitsUnsupportedMixedNativeBuild(nullptr));
}

TEST(InitSkipBuildSetup, ClearsOnceAndKeepsTheRest) {
  initBuildRecipeDraft r = draftRecipe("make", "out");
  r.AppID = "app";
  r.Scheme = "Shop";
  r.Image = "macos";
  r.SetupCommands = {"npm ci"};
  r.IncompleteDetectorPlaceholder = true;
  // The android recipe is empty from the start. Its key is still reported, and the keys come back
  // in sorted order, not in the order given here.
  initConfigDraft d = draftWith("ios", {{"ios", r}, {"android", {}}});
  d.Build.DefaultCommand = "make";

  skippedBuildSetup first = skipBuildSetupForNow(&d);
  EXPECT_TRUE(first.changed);
  EXPECT_THAT(first.keys, ElementsAre("android", "ios"));
  // Refers to the recipe inside the draft, since r was copied into it and still has its old
  // values.
  const initBuildRecipeDraft& after = d.Build.Recipes.at("ios");
  EXPECT_TRUE(after.BuildCommands.empty());
  EXPECT_TRUE(after.OutputPath.empty());
  EXPECT_TRUE(after.AppID.empty());
  EXPECT_TRUE(after.Scheme.empty());
  EXPECT_FALSE(after.IncompleteDetectorPlaceholder);
  // The image and setup commands survive, while the command, output, app ID, scheme and
  // placeholder mark are cleared.
  EXPECT_EQ(after.Image, "macos");
  EXPECT_THAT(after.SetupCommands, ElementsAre("npm ci"));
  EXPECT_TRUE(d.Build.DefaultCommand.empty());
  // With commands and outputs gone, both entries are mere placeholders for their platforms.
  EXPECT_TRUE(hasOnlyPlaceholderInitBuildPlatforms(&d));

  // A second call finds nothing left to clear and reports no change, so a caller can tell a
  // repeated skip from the first. A null draft gives the same answer.
  EXPECT_FALSE(skipBuildSetupForNow(&d).changed);
  EXPECT_FALSE(skipBuildSetupForNow(nullptr).changed);
  EXPECT_FALSE(hasOnlyPlaceholderInitBuildPlatforms(nullptr));
}

}  // namespace
}  // namespace tamso::projectinit
