/*
 * Runs tables of older-layout YAML through the translation and compares the outcome with expected
 * JSON, or with a failure code and path. LegacyDoc reads the text, TranslateLegacyConfig turns the
 * document into the current layout, and both sides are compared as parsed values, so line breaks
 * inside the expected JSON do not matter. The later tests call the translation's building blocks
 * directly: framework inference from commands, platform hints, profile names, and the preparation
 * step, which changes the document it is given.
 */
#include "config/legacy_translation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_test_support.h"
#include "config/legacy_layout.h"
#include "config/legacy_test_support.h"

namespace tamso::config {
namespace {

using testing::LegacyDoc;

// Has to stay a whole line with its newline, because WithID puts it in front of a case's YAML as a
// further top-level key. The id is the one the main test adds back to the expected JSON.
constexpr char kID[] = "project: {id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e}\n";
constexpr char kApp[] = "5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b";
// The session that results when a case sets no timeout. It is a bare member without braces, so
// that a row can open an object, add this, and append a build member after it.
constexpr char kSession[] = R"("session":{"idle_timeout_seconds":1800})";

std::string WithID(const std::string& yaml) {
  return kID + yaml;
}

// Rows that succeed leave out code and path, which are then empty. An empty want is what selects
// the failure check, so a successful row has to spell out at least the session.
struct TranslateCase {
  const char* name;
  std::string yaml;  // without project
  std::string want;  // JSON of the result without project; empty when failing
  std::string code;  // the failure's code
  std::vector<std::string> path;
};

// A platform key yields both platform and profile: android-release becomes release/android, and a
// bare ios becomes development/ios, which is why ios next to ios-development clashes. A zero
// timeout counts as unset: defaults fall back to 1800 and a recipe omits timeout_seconds, while 90
// is kept. An empty commands list falls back to command. In the scheme row the quote in O'Brien is
// written as '\'' inside single quotes, only the first "-scheme *" is filled, and a "-scheme"
// without the star stays.
const TranslateCase kCases[] = {
    {"only the project", "", std::string("{") + kSession + "}"},
    {"timeout 0 gives the default", "defaults: {timeout: 0}\n", std::string("{") + kSession + "}"},
    {"timeout 600", "defaults: {timeout: 600}\n", R"({"session":{"idle_timeout_seconds":600}})"},
    {"before_session with only a script", "before_session: {script: ./s.sh}\n",
     R"({"session":{"idle_timeout_seconds":1800,"before_script":{"script_path":"./s.sh","timeout_seconds":120}}})"},
    {"empty before_session", "before_session: {}\n",
     R"({"session":{"idle_timeout_seconds":1800,"before_script":{"timeout_seconds":120}}})"},
    {"auth bypass unchanged", "auth_bypass: {}\n",
     R"({"session":{"idle_timeout_seconds":1800,"auth_bypass":{}}})"},
    {"two platforms and a framework name",
     "build: {system: react native, platforms: {ios: {command: a}, android-release: {commands: "
     "[b]}}}\n",
     std::string("{") + kSession +
         R"(,"build":{"framework":"react_native","profiles":{
            "development":{"ios":{"build_commands":["a"]}},
            "release":{"android":{"build_commands":["b"]}}}}})"},
    {"two platforms without a framework",
     "build: {platforms: {ios: {command: a}, android-release: {command: b}}}\n",
     "",
     "legacy_framework_ambiguous",
     {"build", "system"}},
    {"two keys for one profile",
     "build: {system: ios, platforms: {ios: {command: a}, ios-development: {command: b}}}\n",
     "",
     "legacy_profile_ambiguous",
     {"build", "platforms"}},
    {"a key naming both platforms",
     "build: {system: ios, platforms: {ios-android: {command: a}}}\n",
     "",
     "legacy_platform_ambiguous",
     {"build", "platforms", "ios-android"}},
    {"an empty recipe is skipped", "build: {system: expo, platforms: {web: {}}}\n",
     std::string("{") + kSession + R"(,"build":{"framework":"expo","profiles":{}}})"},
    {"a single top-level build", "build: {system: xcode, command: make, output: out.app}\n",
     std::string("{") + kSession +
         R"(,"build":{"framework":"ios","profiles":{"development":{"ios":{"build_commands":["make"],"output_path":"out.app"}}}}})"},
    {"a single build without a platform hint",
     "build: {system: flutter, command: make}\n",
     "",
     "legacy_platform_ambiguous",
     {"build", "command"}},
    {"only a system", "build: {system: expo}\n",
     std::string("{") + kSession + R"(,"build":{"framework":"expo","profiles":{}}})"},
    {"caches are carried", "build: {system: Expo, caches: null}\n",
     std::string("{") + kSession + R"(,"build":{"framework":"expo","profiles":{},"caches":null}})"},
    {"recipes: command fallback, timeouts, setup, copies",
     "build:\n  system: ios\n  platforms:\n    ios: {commands: [], command: x, timeout: 0, setup: "
     "pod install, image: m1, env: {A: b}, output: o}\n"
     "    ios-b: {timeout: 90, secrets: [S], app_id: " +
         std::string(kApp) + "}\n",
     std::string("{") + kSession +
         R"(,"build":{"framework":"ios","profiles":{
            "b":{"ios":{"build_commands":[],"timeout_seconds":90,"secrets":["S"],"app_id":")" +
         kApp + R"("}},
            "development":{"ios":{"build_commands":["x"],"setup_commands":["pod install"],"image":"m1","env":{"A":"b"},"output_path":"o"}}}}})"},
    {"scheme quoting replaces the first placeholder",
     "build: {system: ios, platforms: {ios: {scheme: \"O'Brien\", commands: ['xcodebuild -scheme * "
     "-scheme * build', 'echo -scheme']}}}\n",
     std::string("{") + kSession +
         R"(,"build":{"framework":"ios","profiles":{"development":{"ios":{"build_commands":[
            "xcodebuild -scheme 'O'\\''Brien' -scheme * build","echo -scheme"]}}}}})"},
    {"a framework outside the table",
     "build: {system: bazel}\n",
     "",
     "legacy_framework_ambiguous",
     {"build", "system"}},
};

TEST(LegacyTranslation, ProjectSessionAndBuild) {
  for (const TranslateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto doc = LegacyDoc(WithID(c.yaml));
    auto got = TranslateLegacyConfig(doc);
    if (c.want.empty()) {
      EXPECT_TRUE(testing::FailsWith(got, {"legacy_translation", c.code, c.path, ""}));
      // Skips the parsing below, since an empty want is not JSON.
      continue;
    }
    // ASSERT leaves the whole test, so rows after an unexpected failure do not run; going on would
    // dereference a result without a value.
    ASSERT_TRUE(got.ok()) << got.error().text();
    auto want = base::json::Value::parse(c.want);
    // The rows omit the project they all share, so it is added here before the comparison.
    want["project"] = {{"id", "0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e"}};
    EXPECT_EQ(*got, want) << got->dump();
  }
}

TEST(LegacyTranslation, ProjectIDIsRequired) {
  // A missing id, text that is no UUID and a number all end in the same code at project.id.
  for (const char* yaml : {"{}\n", "project: {id: nope}\n", "project: {id: 7}\n"}) {
    auto got = TranslateLegacyConfig(LegacyDoc(yaml));
    EXPECT_TRUE(testing::FailsWith(
        got, {"legacy_translation", "legacy_server_lookup_required", {"project", "id"}, ""}))
        << yaml;
  }
  // Braces and capitals are accepted in an id, but the result is the bare lower-case form.
  auto got =
      TranslateLegacyConfig(LegacyDoc("project: {id: '{0B4C9F5E-8F6A-4C53-9D7E-3F1A2B3C4D5E}'}\n"));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)["project"]["id"], "0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e");
}

TEST(LegacyTranslation, FrameworkInferenceFromCommands) {
  struct Case {
    std::vector<std::string> commands;
    std::string want;
  };
  // Commands that point to two frameworks give no answer, while one that points to none, such as
  // echo, does not disturb the others. Case is ignored. For React Native the tool's name alone is
  // not enough: "yarn react-native" gives nothing, with run-ios it gives react_native.
  const Case cases[] = {
      {{"npx expo export", "flutter build ios"}, ""},
      {{"NPX EXPO run"}, "expo"},
      {{"yarn react-native"}, ""},
      {{"yarn react-native run-ios"}, "react_native"},
      {{"npx eas build", "echo"}, "expo"},
      {{"bun x expo prebuild"}, "expo"},
      {{"flutter build apk", "flutter build ios"}, "flutter"},
      {{}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inferLegacyFrameworkFromCommands(c.commands), c.want) << c.commands.size();
}

TEST(LegacyTranslation, PlatformHintsAndProfileNames) {
  for (const char* v : {"ios", " Xcode ", "EXPO_IOS", "react_native_ios"}) {
    base::json::Value value(v);
    EXPECT_EQ(legacyPlatformHint(&value), "ios") << v;
  }
  // Names of cross-platform frameworks say nothing about the platform, so the hint is empty and
  // not a guess.
  for (const char* v : {"expo", "flutter", "react native", ""}) {
    base::json::Value value(v);
    EXPECT_EQ(legacyPlatformHint(&value), "") << v;
  }
  base::json::Value android("Gradle (Android)");
  EXPECT_EQ(legacyPlatformHint(&android), "android");
  EXPECT_EQ(legacyPlatformHint(nullptr), "");
  // The platform word and its separators are cut out and what remains is joined with a dash:
  // staging_android_qa gives staging-qa. Nothing left means development, and the remainder keeps
  // its case, as in Staging.
  EXPECT_EQ(legacyProfileName("ios", "ios"), "development");
  EXPECT_EQ(legacyProfileName("ios-release", "ios"), "release");
  EXPECT_EQ(legacyProfileName("staging_android_qa", "android"), "staging-qa");
  EXPECT_EQ(legacyProfileName("iOS_Staging", "ios"), "Staging");
  // The platform is found anywhere in the key, even inside a longer word: "radios" ends in "ios".
  // A key with both platforms gives the same empty result as one with neither.
  EXPECT_EQ(legacyPlatformOfKey("radios"), "ios");
  EXPECT_EQ(legacyPlatformOfKey("ios_android"), "");
  EXPECT_EQ(legacyPlatformOfKey("web"), "");
}

struct PrepareCase {
  const char* name;
  std::string yaml;
  std::string want_build;  // JSON; empty: no build key
};

TEST(LegacyTranslation, PreparingTheBuildSection) {
  // These documents have no project id, which the preparation, unlike the translation, does
  // without. An unknown system is dropped when it stands alone, kept when caches accompany it, and
  // replaced when the platform keys or the commands settle it: two ios keys turn bazel into ios,
  // and "npx expo run:ios" gives expo although an android key is present too.
  const PrepareCase cases[] = {
      {"swift package manager", "build: {system: swift package MANAGER}\n", R"({"system":"ios"})"},
      {"unknown system alone is removed", "build: {system: bazel}\n", ""},
      {"unknown system with caches stays", "build: {system: bazel, caches: []}\n",
       R"({"system":"bazel","caches":[]})"},
      {"platform words settle the system",
       "build: {system: bazel, platforms: {ios: {command: make}, ios-release: {command: make}}}\n",
       R"({"system":"ios","platforms":{"ios":{"command":"make"},"ios-release":{"command":"make"}}})"},
      {"commands settle the system",
       "build: {platforms: {ios: {command: npx expo run:ios}, android: {}}}\n",
       R"({"system":"expo","platforms":{"ios":{"command":"npx expo run:ios"},"android":{}}})"},
      {"blank outputs are dropped",
       "build: {system: ios, platforms: {ios: {output: ' ', command: x}}}\n",
       R"({"system":"ios","platforms":{"ios":{"command":"x"}}})"},
      {"an empty build goes", "build: {}\n", ""},
      {"a text build goes", "build: platforms\n", ""},
  };
  for (const PrepareCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = LegacyDoc(c.yaml);
    prepareLegacyBuildForCanonicalTranslation(doc);
    if (c.want_build.empty()) {
      // The key itself has to be gone; a null or an empty object left behind would fail here.
      EXPECT_FALSE(doc.contains("build")) << doc.dump();
    } else {
      EXPECT_EQ(doc["build"], base::json::Value::parse(c.want_build)) << doc.dump();
    }
  }
}

}  // namespace
}  // namespace tamso::config
