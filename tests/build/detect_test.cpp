/*
 * Runs project detection over small directory trees built on disk and compares the system, the
 * default command and output, the platform and the streams per platform. A table pairs each tree
 * with an expected result, put together by small builders from shared command texts; one loop
 * creates the tree, runs detection and compares field by field. Many trees hold markers of several
 * systems, so the table also fixes which system wins. Further tests cover missing and unreadable
 * input, the Xcode lookups, and the mapping between build systems and their names.
 */
#include "build/detect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "build/xcode_lookup.h"
#include "support/temp_dirs.h"

namespace tamso::build {
namespace {

using Streams = std::map<std::string, BuildPlatform>;

// Files of a fixture tree: a path ending in "/" is a directory.
using Tree = std::map<std::string, std::string>;

// Creates one fixture tree under the temporary directory. The content of an entry ending in a
// slash is ignored, which is why such rows carry an empty string.
void MakeTree(const harness::TempDir& dir, const Tree& tree) {
  for (const auto& [rel, content] : tree) {
    if (rel.ends_with("/")) {
      std::filesystem::create_directories(dir.Path(rel));
    } else {
      dir.Write(rel, content);
    }
  }
}

// Begins with a space so that it can directly follow a workspace or project name. The star is
// literal text in the expected command; no scheme name is taken from the fixture.
const std::string kTail =
    " -scheme * -configuration Debug -sdk iphonesimulator "
    "-destination 'generic/platform=iOS Simulator'";
// Reason given for a Bazel platform that seems present but has no usable target. An ios/ directory
// or a root build.gradle.kts is enough to call for such a stream. A lone iOS target under iosApp/
// also brings an Android stream with this reason, while a lone Android target brings no iOS
// stream.
const std::string kBazelManual =
    "Bazel workspace detected, but build target and artifact path must be configured manually in "
    ".tamso/config.yaml";

// The three fields are command, output and the reason why a stream is incomplete. In the expected
// results a stream has either a command with an output or a reason, not both.
const BuildPlatform kExpoIOS{
    "npx --yes eas-cli build --platform ios --profile development --local --output "
    "build/app.tar.gz",
    "build/app.tar.gz", ""};
const BuildPlatform kExpoAndroid{
    "npx --yes eas-cli build --platform android --profile development --local --output "
    "build/app.apk",
    "build/app.apk", ""};
// The command changes into android/, but the output path stays relative to the project root and so
// keeps the android/ prefix.
const BuildPlatform kRNAndroid{"cd android && ./gradlew assembleDebug",
                               "android/app/build/outputs/apk/debug/app-debug.apk", ""};
// The same pattern serves a build run inside ios/ with derived data in build, and one run from the
// root with derived data in ios/build.
const std::string kRNIOSOut = "ios/build/Build/Products/Debug-iphonesimulator/*.app";

// iOS supplies the default command and output here, unlike the other systems with two buildable
// streams, where Android does. The platform field stays empty.
DetectedBuild Expo() {
  return {BuildSystem::SystemExpo, kExpoIOS.Command, kExpoIOS.Output, "",
          Streams{{"ios", kExpoIOS}, {"android", kExpoAndroid}}};
}

// Copies the command and output of the stream named by key to the top level and leaves the
// platform empty. The key must be present in streams: the lookup with [] would otherwise yield an
// empty entry, and the expected default would silently be blank.
DetectedBuild WithDefault(BuildSystem system, Streams streams, const std::string& key) {
  DetectedBuild d{system, "", "", "", streams};
  if (!key.empty()) {
    d.Command = streams[key].Command;
    d.Output = streams[key].Output;
  }
  return d;
}

// A single-platform system: the default stream is the only one.
DetectedBuild Single(BuildSystem system, const std::string& key, const std::string& command,
                     const std::string& output) {
  // Differs from WithDefault in that the platform field is set as well, to the key of the one
  // stream.
  return {system, command, output, key, Streams{{key, {command, output, ""}}}};
}

// An Xcode project is built from the root even when it lies in ios/, so one pattern fits both. A
// workspace is preferred to a project. Among several projects the first in byte order is taken:
// Z.xcodeproj comes before a.xcodeproj and b.xcodeproj because capitals sort first. A plain file
// with the right ending counts too.
const std::string kXcodeOut = "build/Build/Products/Debug-iphonesimulator/*.app";
// Plain Gradle needs a regular file called build.gradle or build.gradle.kts. A lone
// settings.gradle leaves the system unknown, and so does a directory named build.gradle.
const std::string kGradleOut = "app/build/outputs/apk/debug/app-debug.apk";

// One fixture tree with its expected result. DetectedBuild{} leaves the platforms unset and stands
// for an unknown system, while Streams{} sets an empty map, as for React Native without platform
// directories. The comparison tells the two apart, so they can't be swapped in a row.
struct Case {
  std::string name;
  Tree tree;
  DetectedBuild want;
};

// Several rows mix markers to fix precedence: eas.json beats pubspec.yaml, MODULE.bazel beats
// build.gradle.kts, and a root .xcworkspace beats build.gradle. A readable app.json settles the
// Expo question alone: if it lacks an expo key, package.json can't make the project Expo, even
// with expo among its dependencies, and React Native is the result. A directory called app.json is
// ignored. In package.json the quoted word counts wherever it stands, so a top-level "expo" key is
// enough, but the name "expo-thing" is not.
std::vector<Case> Cases() {
  // With a Podfile and only App.xcodeproj, the command expects App.xcworkspace, which does not
  // exist yet, and runs pod install first if it or Pods is missing. Without a Podfile the project
  // itself is built. A workspace at the root is preferred to a project in ios/. If both platforms
  // can be built, Android is the default. An ios/ directory without a project gives a stream that
  // holds only a reason, and no default; an android/ directory without Gradle files gives no
  // stream.
  const std::string rn_pkg = R"({"dependencies": {"react-native": "0.74.0"}})";
  // This is one of several accepted marker spellings; others in the table are
  // org.jetbrains.kotlin.multiplatform, kotlin-multiplatform and KotlinMultiplatform, found in
  // settings, root build or shared build scripts. Without a marker, a shared/ directory changes
  // nothing and the project counts as plain Gradle. androidApp is chosen over composeApp when both
  // have a build script. The row with gradlew at the root expects the task
  // :androidApp:assembleDebug to be run from there; the row without it expects a change into
  // composeApp first.
  const std::string kmp_settings = "plugins { kotlin(\"multiplatform\") }\n";
  // Both Flutter streams are expected from pubspec.yaml alone, with no ios/ or android/ directory
  // in the tree. The file must mention flutter: a plain Dart package stays unknown.
  const BuildPlatform flutter_ios{"flutter build ios --simulator",
                                  "build/ios/iphonesimulator/*.app", ""};
  const BuildPlatform flutter_android{"flutter build apk --debug",
                                      "build/app/outputs/flutter-apk/app-debug.apk", ""};
  // Relative to the project root, although the build runs inside iosApp/ with derived data in
  // build. If iosApp/ holds a workspace and a project, the workspace is built.
  const std::string kmp_ios_out = "iosApp/build/Build/Products/Debug-iphonesimulator/*.app";

  // Bazel labels come from the directory of the BUILD file: name droid in app/ gives //app:droid
  // and bazel-bin/app/droid.apk, while name app at the root gives //:app and bazel-bin/app.apk.
  // The name is trimmed and looked for on the opening line and the 11 lines below: after ten blank
  // lines it is found, after eleven it is not. The search also ends at a closing parenthesis, even
  // that of a nested glob call. A later rule in the same file is still tried, and app_name is not
  // taken for name.
  return {
      // Expo and its markers.
      {"ExpoByEasJson", {{"eas.json", "{}"}}, Expo()},
      {"ExpoWinsOverFlutter",
       {{"eas.json", "{}"}, {"pubspec.yaml", "dependencies:\n  flutter:\n    sdk: flutter\n"}},
       Expo()},
      {"ExpoByAppConfig", {{"app.config.ts", "export default {}"}}, Expo()},
      {"ExpoByAppConfigCjs", {{"app.config.cjs", ""}}, Expo()},
      {"ExpoByAppJson", {{"app.json", R"({"expo": {"name": "a"}})"}}, Expo()},
      {"ExpoByPackageJson", {{"package.json", R"({"dependencies": {"expo": "50"}})"}}, Expo()},
      {"AppJsonWithoutExpoHidesPackageJson",
       {{"app.json", R"({"name": "a"})"},
        {"package.json", R"({"dependencies": {"expo": "50", "react-native": "1"}})"}},
       DetectedBuild{BuildSystem::SystemReactNative, "", "", "", Streams{}}},
      {"AppJsonDirectoryIsNoMarker",
       {{"app.json/", ""}, {"package.json", R"({"expo": "50"})"}},
       Expo()},
      {"ExpoWordMustBeQuoted", {{"package.json", R"({"name": "expo-thing"})"}}, DetectedBuild{}},

      // React Native.
      {"ReactNativeWithoutPlatformDirs",
       {{"package.json", rn_pkg}},
       DetectedBuild{BuildSystem::SystemReactNative, "", "", "", Streams{}}},
      {"ReactNativeIOSDirWithoutProject",
       {{"package.json", rn_pkg}, {"ios/", ""}},
       DetectedBuild{
           BuildSystem::SystemReactNative, "", "", "",
           Streams{{"ios",
                    {"", "", "ios/ exists, but no .xcodeproj or .xcworkspace is present yet"}}}}},
      {"ReactNativeProjectWithPodfile",
       {{"package.json", rn_pkg}, {"ios/App.xcodeproj/", ""}, {"ios/Podfile", ""}},
       WithDefault(BuildSystem::SystemReactNative,
                   {{"ios",
                     {"cd ios && if [ ! -d Pods ] || [ ! -d App.xcworkspace ]; then pod install; "
                      "fi && xcodebuild -workspace App.xcworkspace" +
                          kTail + " -derivedDataPath build",
                      kRNIOSOut, ""}}},
                   "ios")},
      {"ReactNativeWorkspaceUnderIOS",
       {{"package.json", rn_pkg},
        {"ios/App.xcodeproj/", ""},
        {"ios/App.xcworkspace/", ""},
        {"ios/Podfile", ""}},
       WithDefault(
           BuildSystem::SystemReactNative,
           {{"ios",
             {"cd ios && xcodebuild -workspace App.xcworkspace" + kTail + " -derivedDataPath build",
              kRNIOSOut, ""}}},
           "ios")},
      {"ReactNativeProjectWithoutPodfile",
       {{"package.json", rn_pkg}, {"ios/App.xcodeproj/", ""}},
       WithDefault(
           BuildSystem::SystemReactNative,
           {{"ios",
             {"cd ios && xcodebuild -project App.xcodeproj" + kTail + " -derivedDataPath build",
              kRNIOSOut, ""}}},
           "ios")},
      {"ReactNativeWorkspaceAtRoot",
       {{"package.json", rn_pkg}, {"Root.xcworkspace/", ""}, {"ios/App.xcodeproj/", ""}},
       WithDefault(
           BuildSystem::SystemReactNative,
           {{"ios",
             {"xcodebuild -workspace Root.xcworkspace" + kTail + " -derivedDataPath ios/build",
              kRNIOSOut, ""}}},
           "ios")},
      {"ReactNativeAndroidIsDefault",
       {{"package.json", rn_pkg}, {"ios/App.xcworkspace/", ""}, {"android/app/build.gradle", ""}},
       WithDefault(
           BuildSystem::SystemReactNative,
           {{"ios",
             {"cd ios && xcodebuild -workspace App.xcworkspace" + kTail + " -derivedDataPath build",
              kRNIOSOut, ""}},
            {"android", kRNAndroid}},
           "android")},
      {"ReactNativeAndroidBySettings",
       {{"package.json", rn_pkg}, {"android/settings.gradle.kts", ""}},
       WithDefault(BuildSystem::SystemReactNative, {{"android", kRNAndroid}}, "android")},
      {"ReactNativeAndroidDirWithoutGradle",
       {{"package.json", rn_pkg}, {"android/src/", ""}},
       DetectedBuild{BuildSystem::SystemReactNative, "", "", "", Streams{}}},

      // Flutter.
      {"Flutter",
       {{"pubspec.yaml", "dependencies:\n  flutter:\n    sdk: flutter\n"}},
       WithDefault(BuildSystem::SystemFlutter, {{"ios", flutter_ios}, {"android", flutter_android}},
                   "android")},
      {"DartPackageIsNotFlutter", {{"pubspec.yaml", "name: pkg\n"}}, DetectedBuild{}},

      // Bazel.
      {"BazelAndroidAndIOSTargets",
       {{"MODULE.bazel", ""},
        {"app/BUILD.bazel", "android_binary(\n    name = \"droid\",\n)\n"},
        {"ios/BUILD", "ios_application(\n  bundle_id = \"x\",\n  name=\"Mobile\",\n)\n"}},
       WithDefault(BuildSystem::SystemBazel,
                   {{"android", {"bazel build //app:droid -c dbg", "bazel-bin/app/droid.apk", ""}},
                    {"ios",
                     {"bazel build //ios:Mobile -c dbg --ios_multi_cpus=sim_arm64",
                      "bazel-bin/ios/Mobile_archive-root/Payload/Mobile.app", ""}}},
                   "android")},
      {"BazelRootPackageTargets",
       {{"WORKSPACE", ""},
        {"BUILD.bazel", "kt_android_binary(name = \"app\")\nios_application(name = \" Sim \")\n"}},
       WithDefault(BuildSystem::SystemBazel,
                   {{"android", {"bazel build //:app -c dbg", "bazel-bin/app.apk", ""}},
                    {"ios",
                     {"bazel build //:Sim -c dbg --ios_multi_cpus=sim_arm64",
                      "bazel-bin/Sim_archive-root/Payload/Sim.app", ""}}},
                   "android")},
      {"BazelNestedAndroidPackage",
       {{"WORKSPACE.bazel", ""}, {"android/app/BUILD", "android_binary(\n name = \"a\"\n)\n"}},
       WithDefault(
           BuildSystem::SystemBazel,
           {{"android", {"bazel build //android/app:a -c dbg", "bazel-bin/android/app/a.apk", ""}}},
           "android")},
      {"BazelOnlyIOSTargetGetsAndroidPlaceholder",
       {{"MODULE.bazel", ""}, {"iosApp/BUILD.bazel", "ios_application(\n    name = \"App\",\n)\n"}},
       WithDefault(BuildSystem::SystemBazel,
                   {{"ios",
                     {"bazel build //iosApp:App -c dbg --ios_multi_cpus=sim_arm64",
                      "bazel-bin/iosApp/App_archive-root/Payload/App.app", ""}},
                    {"android", {"", "", kBazelManual}}},
                   "ios")},
      {"BazelWithoutTargetsOrPlatforms",
       {{"MODULE.bazel", ""}},
       DetectedBuild{BuildSystem::SystemBazel, "", "", "",
                     Streams{{"ios",
                              {"", "",
                               "Bazel workspace detected, but no ios/ or android/ directory "
                               "found. Configure a platform-oriented named build profile "
                               "manually."}}}}},
      {"BazelPlatformDirsWithoutTargets",
       {{"MODULE.bazel", ""}, {"ios/", ""}, {"build.gradle.kts", ""}},
       DetectedBuild{
           BuildSystem::SystemBazel, "", "", "",
           Streams{{"ios", {"", "", kBazelManual}}, {"android", {"", "", kBazelManual}}}}},
      {"BazelNameTooFarBelowOpener",
       {{"MODULE.bazel", ""},
        {"android/", ""},
        {"BUILD", "android_binary(\n" + std::string(11, '\n') + "  name = \"far\",\n)\n"}},
       DetectedBuild{BuildSystem::SystemBazel, "", "", "",
                     Streams{{"android", {"", "", kBazelManual}}}}},
      {"BazelNameOnLastScannedLine",
       {{"MODULE.bazel", ""},
        {"BUILD", "android_binary(\n" + std::string(10, '\n') + "  name = \"near\",\n)\n"}},
       WithDefault(BuildSystem::SystemBazel,
                   {{"android", {"bazel build //:near -c dbg", "bazel-bin/near.apk", ""}}},
                   "android")},
      {"BazelNameAfterClosingParen",
       {{"MODULE.bazel", ""},
        {"android/", ""},
        {"BUILD", "android_binary(\n  srcs = glob([\"*.kt\"]),\n  name = \"late\",\n)\n"}},
       DetectedBuild{BuildSystem::SystemBazel, "", "", "",
                     Streams{{"android", {"", "", kBazelManual}}}}},
      {"BazelLaterRuleStillFound",
       {{"MODULE.bazel", ""},
        {"BUILD",
         "android_binary(srcs = [])\nandroid_binary(\n  manifest = \"M\",\n  app_name = \"no\",\n"
         "  name = \"yes\",\n)\n"}},
       WithDefault(BuildSystem::SystemBazel,
                   {{"android", {"bazel build //:yes -c dbg", "bazel-bin/yes.apk", ""}}},
                   "android")},

      // Kotlin Multiplatform.
      {"KMPBothAppsProposesAndroidApp",
       {{"settings.gradle.kts", kmp_settings},
        {"gradlew", ""},
        {"shared/", ""},
        {"androidApp/build.gradle.kts", ""},
        {"composeApp/build.gradle.kts", ""},
        {"iosApp/iosApp.xcodeproj/", ""}},
       WithDefault(BuildSystem::SystemKMP,
                   {{"android",
                     {"./gradlew :androidApp:assembleDebug",
                      "androidApp/build/outputs/apk/debug/androidApp-debug.apk", ""}},
                    {"ios",
                     {"cd iosApp && xcodebuild -project iosApp.xcodeproj" + kTail +
                          " -derivedDataPath build",
                      kmp_ios_out, ""}}},
                   "android")},
      {"KMPComposeAppWithoutWrapper",
       {{"shared/build.gradle", "apply plugin: 'org.jetbrains.kotlin.multiplatform'\n"},
        {"composeApp/build.gradle", ""}},
       WithDefault(BuildSystem::SystemKMP,
                   {{"android",
                     {"cd composeApp && ./gradlew assembleDebug",
                      "composeApp/build/outputs/apk/debug/composeApp-debug.apk", ""}}},
                   "android")},
      {"KMPPlaceholders",
       {{"build.gradle.kts", "id(\"kotlin-multiplatform\")"},
        {"shared/", ""},
        {"androidApp/", ""},
        {"iosApp/", ""}},
       DetectedBuild{
           BuildSystem::SystemKMP, "", "", "",
           Streams{{"android",
                    {"", "",
                     "androidApp/ exists but no build.gradle(.kts) found. Configure build "
                     "command manually."}},
                   {"ios",
                    {"", "",
                     "iosApp/ exists but no .xcodeproj or .xcworkspace found. Configure build "
                     "command manually."}}}}},
      {"KMPWorkspaceAndIOSDefault",
       {{"settings.gradle", "KotlinMultiplatform"},
        {"shared/", ""},
        {"iosApp/iosApp.xcodeproj/", ""},
        {"iosApp/iosApp.xcworkspace/", ""}},
       WithDefault(BuildSystem::SystemKMP,
                   {{"ios",
                     {"cd iosApp && xcodebuild -workspace iosApp.xcworkspace" + kTail +
                          " -derivedDataPath build",
                      kmp_ios_out, ""}}},
                   "ios")},
      {"SharedWithoutKMPMarkerIsGradle",
       {{"build.gradle", "plugins { id 'com.android.application' }"},
        {"shared/", ""},
        {"iosApp/iosApp.xcodeproj/", ""}},
       Single(BuildSystem::SystemGradle, "android", "./gradlew assembleDebug", kGradleOut)},

      // Xcode.
      {"XcodeWorkspaceBeforeProject",
       {{"App.xcodeproj/", ""}, {"App.xcworkspace/", ""}},
       Single(BuildSystem::SystemXcode, "ios",
              "xcodebuild -workspace App.xcworkspace" + kTail + " -derivedDataPath build",
              kXcodeOut)},
      {"XcodeFirstProjectInByteOrder",
       {{"b.xcodeproj/", ""}, {"Z.xcodeproj/", ""}, {"a.xcodeproj", "a file counts too"}},
       Single(BuildSystem::SystemXcode, "ios",
              "xcodebuild -project Z.xcodeproj" + kTail + " -derivedDataPath build", kXcodeOut)},
      {"XcodeProjectUnderIOS",
       {{"ios/App.xcodeproj/", ""}},
       Single(BuildSystem::SystemXcode, "ios",
              "xcodebuild -project ios/App.xcodeproj" + kTail + " -derivedDataPath build",
              kXcodeOut)},
      {"XcodeWinsOverGradle",
       {{"App.xcworkspace/", ""}, {"build.gradle", ""}},
       Single(BuildSystem::SystemXcode, "ios",
              "xcodebuild -workspace App.xcworkspace" + kTail + " -derivedDataPath build",
              kXcodeOut)},

      // Gradle and Swift Package Manager.
      {"GradleKts",
       {{"build.gradle.kts", ""}},
       Single(BuildSystem::SystemGradle, "android", "./gradlew assembleDebug", kGradleOut)},
      {"OnlySettingsGradleIsNotGradle", {{"settings.gradle", ""}}, DetectedBuild{}},
      {"GradleDirectoryIsNotGradle", {{"build.gradle/", ""}}, DetectedBuild{}},
      {"SwiftPackage",
       {{"Package.swift", "// swift-tools-version:5.9"}, {"build.gradle.kts/", ""}},
       DetectedBuild{BuildSystem::SystemSwift, "swift build", ".build/debug/*", "ios", Streams{}}},
      {"EmptyDirectoryIsUnknown", {}, DetectedBuild{}},
  };
}

TEST(DetectTest, FixtureTrees) {
  for (const auto& c : Cases()) {
    // The rows share one test body, so this trace is what tells which tree a failure belongs to.
    SCOPED_TRACE(c.name);
    // Each row gets a new directory, since a marker left over from an earlier row could change
    // which system is found.
    harness::TempDir dir("detect-");
    MakeTree(dir, c.tree);
    auto got = Detect(dir.path());
    // A failed ASSERT leaves the whole test, so the rows after it are not run; the EXPECT checks
    // below let the loop go on.
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->System, c.want.System) << String(got->System);
    EXPECT_EQ(got->Command, c.want.Command);
    EXPECT_EQ(got->Output, c.want.Output);
    EXPECT_EQ(got->Platform, c.want.Platform);
    // Keeps an unset map apart from an empty one, and guards both dereferences below: past the
    // next line the two maps are known to exist.
    ASSERT_EQ(got->Platforms.has_value(), c.want.Platforms.has_value());
    if (!got->Platforms) continue;
    // The loop below walks only the expected keys, so a surplus stream would show up in this count
    // alone.
    EXPECT_EQ(got->Platforms->size(), c.want.Platforms->size());
    for (const auto& [key, want] : *c.want.Platforms) {
      SCOPED_TRACE(key);
      auto it = got->Platforms->find(key);
      // Must stop here on a missing key, because the end iterator can't be dereferenced in the
      // checks that follow.
      ASSERT_NE(it, got->Platforms->end());
      EXPECT_EQ(it->second.Command, want.Command);
      EXPECT_EQ(it->second.Output, want.Output);
      EXPECT_EQ(it->second.IncompleteReason, want.IncompleteReason);
    }
  }
}

TEST(DetectTest, MissingDirectoryIsUnknownWithoutError) {
  harness::TempDir dir("detect-");
  auto got = Detect(dir.Path("nothing/here"));
  ASSERT_TRUE(got.ok());
  // A directory that does not exist gives the same result as an empty one: unknown system and no
  // platforms, with a successful status.
  EXPECT_EQ(*got, DetectedBuild{});
  EXPECT_FALSE(got->Platforms.has_value());
}

TEST(DetectTest, UnreadableMarkerCountsAsAbsent) {
  // app.json would make the directory Expo if it could be read; package.json
  // then decides.
  harness::TempDir dangling("detect-");
  // The link points to nothing, so opening it fails for every user, root included. That is why
  // this half comes before the skip below.
  std::filesystem::create_symlink(dangling.Path("nowhere"), dangling.Path("app.json"));
  // The dependency is written as a top-level key here, which is enough for React Native just as it
  // is for Expo.
  dangling.Write("package.json", R"({"react-native": "1"})");
  auto got = Detect(dangling.path());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->System, BuildSystem::SystemReactNative);

  // Root can read a file of mode 0000, so app.json would be found and the result would be Expo.
  // The skip returns from the test at this point, after the first half has already been checked.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  harness::TempDir dir("detect-");
  dir.Write("app.json", R"({"expo": {}})", 0000);
  dir.Write("package.json", R"({"react-native": "1"})");
  got = Detect(dir.path());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->System, BuildSystem::SystemReactNative);
}

TEST(DetectTest, XcodeLookups) {
  harness::TempDir dir("detect-");
  // A.xcworkspace is a plain file and B.xcworkspace a directory. The root holds a project but no
  // workspace, so the two lookups have to end in different places.
  MakeTree(dir, {{"ios/B.xcworkspace/", ""},
                 {"ios/A.xcworkspace", ""},
                 {"ios/P.xcodeproj/", ""},
                 {"Root.xcodeproj/", ""}});
  // No workspace lies at the root, so the search goes on into ios/ and returns a path relative to
  // the start directory. The plain file A.xcworkspace sorts before B.xcworkspace and wins.
  EXPECT_EQ(findXcodeWorkspace(dir.path()), "ios/A.xcworkspace");
  // The root is searched before ios/, so P.xcodeproj is not reached.
  EXPECT_EQ(findXcodeProject(dir.path()), "Root.xcodeproj");
  // The variants ending in In look at the given directory alone and return the bare entry name. An
  // empty string means that nothing was found, also for a missing directory.
  EXPECT_EQ(findXcodeWorkspaceIn(dir.path()), "");
  EXPECT_EQ(findXcodeProjectIn(dir.Path("ios")), "P.xcodeproj");
  EXPECT_TRUE(hasXcodeProject(dir.path()));
  EXPECT_FALSE(hasXcodeProject(dir.Path("missing")));
  EXPECT_EQ(findXcodeWorkspace(dir.Path("missing")), "");
  EXPECT_TRUE(DirExists(dir.Path("ios")));
  // The two predicates exclude each other: a plain file is no directory, and a directory does not
  // count as an existing file.
  EXPECT_FALSE(DirExists(dir.Path("ios/A.xcworkspace")));
  EXPECT_TRUE(fileExists(dir.Path("ios/A.xcworkspace")));
  EXPECT_FALSE(fileExists(dir.Path("ios")));
  EXPECT_FALSE(fileExists(dir.Path("missing")));
}

TEST(BuildSystemTest, NamesAndRebuildOnly) {
  struct Row {
    BuildSystem system;
    const char* name;
    bool rebuild_only;
  };
  // The last two rows lie outside the named values. They must come out as Unknown and not
  // rebuild-only, whatever integer was cast.
  const Row rows[] = {
      {BuildSystem::SystemUnknown, "Unknown", false},
      {BuildSystem::SystemExpo, "Expo", false},
      {BuildSystem::SystemReactNative, "React Native", false},
      {BuildSystem::SystemFlutter, "Flutter", true},
      {BuildSystem::SystemXcode, "Xcode", true},
      {BuildSystem::SystemGradle, "Gradle (Android)", true},
      {BuildSystem::SystemSwift, "Swift Package Manager", true},
      {BuildSystem::SystemBazel, "Bazel", true},
      {BuildSystem::SystemKMP, "Kotlin Multiplatform", true},
      {static_cast<BuildSystem>(9), "Unknown", false},
      {static_cast<BuildSystem>(-1), "Unknown", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(String(row.system), row.name);
    EXPECT_EQ(IsRebuildOnly(row.system), row.rebuild_only);
    // Only the values 1 to 8 survive the round trip. Unknown shares its name with the two values
    // out of range, so the text can't lead back to 9 or -1.
    if (static_cast<int>(row.system) >= 1 && static_cast<int>(row.system) <= 8) {
      EXPECT_EQ(ParseBuildSystem(row.name), row.system);
    }
  }
}

TEST(BuildSystemTest, Parse) {
  // Case and outer spaces are ignored. Expo and React Native may be followed by more text, as in
  // expo-router or React Native (bare). Flutter and Gradle must match an accepted name as a whole,
  // so flutter (dart) and gradle android are unknown, while both gradle and Gradle (Android) are
  // accepted. The hyphen in react-native is not read as a space.
  const std::pair<const char*, BuildSystem> rows[] = {
      {"", BuildSystem::SystemUnknown},
      {"   ", BuildSystem::SystemUnknown},
      {" EXPO (managed) ", BuildSystem::SystemExpo},
      {"expo-router", BuildSystem::SystemExpo},
      {"React Native (bare)", BuildSystem::SystemReactNative},
      {"react-native", BuildSystem::SystemUnknown},
      {"KMP", BuildSystem::SystemKMP},
      {"kotlin multiplatform", BuildSystem::SystemKMP},
      {"Bazel", BuildSystem::SystemBazel},
      {"swift", BuildSystem::SystemSwift},
      {"xcode", BuildSystem::SystemXcode},
      {"gradle", BuildSystem::SystemGradle},
      {"Gradle (Android)", BuildSystem::SystemGradle},
      {"gradle android", BuildSystem::SystemUnknown},
      {"flutter", BuildSystem::SystemFlutter},
      {"flutter (dart)", BuildSystem::SystemUnknown},
  };
  for (const auto& [text, want] : rows) {
    EXPECT_EQ(ParseBuildSystem(text), want) << text;
  }
}

}  // namespace
}  // namespace tamso::build
