// Hot-reload compatibility of uploaded builds from their metadata.
#include "buildselection/preflight.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/time.h"

namespace tamso::buildselection {
namespace {

using namespace std::chrono_literals;
using base::json::Object;
using base::json::Value;
using enum Compatibility;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The reason texts from here down are compared whole with EXPECT_EQ, so a reworded message in the
// classifier has to be changed here too. Three of them, one each for EAS, Xcode and variant
// builds, belong to a Release verdict and tell the user why hot reload cannot work.
const std::string kReleaseEAS =
    "This build was created with an EAS production/preview profile. It bakes JavaScript into the "
    "binary and cannot connect to Metro for hot reload.";
const std::string kReleaseXcode =
    "This build uses -configuration Release, which bakes JavaScript into the binary. Hot reload "
    "requires a Debug configuration that can connect to Metro bundler.";
const std::string kReleaseVariant =
    "This build uses a release variant. Release builds cannot connect to a dev server for hot "
    "reload.";
const std::string kBazelOpt =
    "This Bazel build uses -c opt (optimized/release mode). Use -c dbg or -c fastbuild for a "
    "debug build compatible with the dev loop.";
// Goes with CompatibleUnknown, as kUnknown does. A command recognised as Bazel but without a mode
// flag gets this more specific text, while "make app" gets the general one.
const std::string kBazelUnknown =
    "Bazel build detected but no compilation mode flag found (-c dbg, -c opt, etc.). Verify this "
    "produces a debug build suitable for the dev loop.";
const std::string kUnknown =
    "Could not determine build type from command. Verify this is a debug/dev-client build.";

// The package name is here to keep the missing-package warning away. Without it the table test
// below could not expect an empty warning list for its commands.
Object WithCommand(const std::string& command) {
  return {{"build_command", command}, {"package_name", "com.acme.app"}};
}

TEST(ClassifyBuildTest, FromTheBuildCommand) {
  struct Case {
    std::string command, cls;
    Compatibility compatible;
    std::string reason;
  };
  // The rows fix the matching rules. Case is ignored, as in "EAS BUILD --PROFILE PRODUCTION". When
  // a line holds two builds, the xcodebuild configuration decides before the Gradle variant, so
  // Debug followed by assembleRelease is still Debug. The word Debug alone is not enough:
  // installDebug stays Unknown, while assembleDebug is recognised.
  const Case cases[] = {
      {"npx eas-cli build --platform ios --profile development --local", "Dev Client",
       CompatibleYes, ""},
      {"npx eas-cli build --profile tamso-build", "Dev Client", CompatibleYes, ""},
      {"eas build --profile devclient", "Dev Client", CompatibleYes, ""},
      {"eas build --profile preview", "Release", CompatibleNo, kReleaseEAS},
      {"EAS BUILD --PROFILE PRODUCTION", "Release", CompatibleNo, kReleaseEAS},
      {"xcodebuild -scheme App -configuration Debug", "Debug", CompatibleYes, ""},
      {"xcodebuild -scheme App -configuration RELEASE", "Release", CompatibleNo, kReleaseXcode},
      {"xcodebuild -configuration Debug && ./gradlew assembleRelease", "Debug", CompatibleYes, ""},
      {"./gradlew bundleRelease", "Release", CompatibleNo, kReleaseVariant},
      {"flutter build --variant=release", "Release", CompatibleNo, kReleaseVariant},
      {"cd android && ./gradlew assembleDebug", "Debug", CompatibleYes, ""},
      {"./gradlew installDebug", "Unknown", CompatibleUnknown, kUnknown},
      {"bazel build //:app -c dbg", "Debug", CompatibleYes, ""},
      {"bazelisk build //:app --compilation_mode=fastbuild", "Debug", CompatibleYes, ""},
      {"bazel build //:app -c opt", "Release", CompatibleNo, kBazelOpt},
      {"bazelisk build //:app", "Unknown", CompatibleUnknown, kBazelUnknown},
      {"make app", "Unknown", CompatibleUnknown, kUnknown},
  };
  for (const Case& c : cases) {
    PreflightResult r = ClassifyBuild(WithCommand(c.command), "expo", "");
    EXPECT_EQ(r.Class, c.cls) << c.command;
    EXPECT_EQ(r.Compatible, c.compatible) << c.command;
    EXPECT_EQ(r.Reason, c.reason) << c.command;
    // Fix commands are expected for a definite CompatibleNo and for no other verdict. An Unknown
    // build gets a reason but no commands, since it may well be a debug build.
    EXPECT_EQ(r.FixCommands.empty(), c.compatible != CompatibleNo) << c.command;
    EXPECT_THAT(r.Warnings, IsEmpty()) << c.command;
  }
}

// The first suggestion is the tool's own build command, and it gains a --platform part when a
// platform is given. The platform is copied as it stands, so "ios-dev" comes back unchanged. The
// provider picks the lines after it: Expo gets the EAS line, React Native the two native ones, and
// flutter all three with "native" in the labels.
TEST(ClassifyBuildTest, FixCommandsByProviderAndPlatform) {
  Object release = WithCommand("eas build --profile preview");
  EXPECT_THAT(ClassifyBuild(release, "expo", "").FixCommands,
              ElementsAre("tamso build", "eas build --profile development  (Expo/EAS)"));
  EXPECT_THAT(
      ClassifyBuild(release, "react-native", "ios-dev").FixCommands,
      ElementsAre("tamso build --platform ios-dev", "xcodebuild -configuration Debug  (iOS)",
                  "./gradlew assembleDebug          (Android)"));
  EXPECT_THAT(
      ClassifyBuild(release, "flutter", "android").FixCommands,
      ElementsAre("tamso build --platform android", "eas build --profile development  (Expo/EAS)",
                  "xcodebuild -configuration Debug  (native iOS)",
                  "./gradlew assembleDebug          (native Android)"));
}

TEST(ClassifyBuildTest, WithoutBuildCommand) {
  const std::string base_reason =
      "Build metadata has no build_command; unable to verify hot-reload compatibility.";
  // Metadata without a command gives Unknown rather than Release. The extra sentence about dev
  // clients is added for the providers "expo" and "react-native".
  PreflightResult expo = ClassifyBuild({}, "expo", "ios");
  EXPECT_EQ(expo.Class, "Unknown");
  EXPECT_EQ(expo.Compatible, CompatibleUnknown);
  EXPECT_EQ(expo.Reason,
            base_reason + " This is usually fine for Expo/RN if you uploaded a dev client.");
  EXPECT_THAT(expo.Warnings, IsEmpty());  // empty metadata: no package warning
  EXPECT_EQ(ClassifyBuild({}, "react-native", "").Reason, expo.Reason);
  // The provider name is compared with case, so "Expo" misses the extra sentence and gets the bare
  // reason.
  EXPECT_EQ(ClassifyBuild({}, "Expo", "").Reason, base_reason);

  // A number is not turned into text, so this counts as having no command. The metadata is not
  // empty, though, and that is enough to bring the package warning which the empty object above
  // does not get.
  Object numeric = {{"build_command", 5}};
  PreflightResult r = ClassifyBuild(numeric, "flutter", "");
  EXPECT_EQ(r.Reason, base_reason);
  EXPECT_THAT(r.Warnings,
              ElementsAre("Build has no package name; install may require manual bundle ID "
                          "resolution."));
}

// A command may arrive as binary data instead of a string, here with blanks around it, and must
// classify the same way. The package_id key also satisfies the package check, so no warning is
// expected although package_name is absent.
TEST(ClassifyBuildTest, CommandStoredAsBytes) {
  std::string text = "  ./gradlew assembleDebug ";
  Object md = {{"build_command", Value::binary({text.begin(), text.end()})},
               {"package_id", "com.acme"}};
  PreflightResult r = ClassifyBuild(md, "react-native", "");
  EXPECT_EQ(r.Class, "Debug");
  EXPECT_THAT(r.Warnings, IsEmpty());
}

TEST(ClassifyBuildTest, AgeAndPackageWarnings) {
  // Ages are measured against this fixed clock, which makes the day counts below repeatable. The
  // lambda subtracts from the same instant, so the two numbers must stay equal. The tests above
  // pass no clock, and their metadata has no built_at to measure.
  base::FakeClock clock(base::Time::FromUnix(1767225600));
  auto built = [&](base::Duration ago) {
    return base::FormatRFC3339(base::Time::FromUnix(1767225600).Add(-ago));
  };
  struct Case {
    std::string built_at;
    std::vector<std::string> warnings;
  };
  const std::string stale14 =
      "This build is 14 days old. Native code changes since then won't be reflected.";
  // The limit is 14 days, counted in whole days: 14 * 24h warns, one hour less does not, and 40
  // days plus one hour reads as 40. A build time in the future (the negative duration), an
  // unreadable one and an empty one give no warning and no error.
  const Case cases[] = {
      {built(14 * 24h), {stale14}},
      {built(13 * 24h + 23h), {}},
      {built(40 * 24h + 1h),
       {"This build is 40 days old. Native code changes since then won't be "
        "reflected."}},
      {built(-24h), {}},
      {"yesterday", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Object md = WithCommand("xcodebuild -configuration Debug");
    md["built_at"] = c.built_at;
    EXPECT_EQ(ClassifyBuild(md, "expo", "", clock).Warnings, c.warnings) << c.built_at;
  }
  // With both problems present the age warning comes first. ElementsAre checks the order, so
  // swapping the two checks in the classifier would fail here.
  Object both = {{"build_command", "xcodebuild -configuration Debug"},
                 {"built_at", built(20 * 24h)}};
  EXPECT_THAT(ClassifyBuild(both, "expo", "", clock).Warnings,
              ElementsAre("This build is 20 days old. Native code changes since then won't be "
                          "reflected.",
                          "Build has no package name; install may require manual bundle ID "
                          "resolution."));
}

}  // namespace
}  // namespace tamso::buildselection
