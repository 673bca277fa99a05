/*
 * Pins how a device session is turned into the inputs of a new test: its platform, app, name and
 * blocks. Each resolver takes the first usable source in a fixed order, beginning with what the
 * user passed, and trims the value it returns. Platform and app resolution end in an error that
 * names the flag to pass, while the name falls back to a default.
 */
#include "cmd/test/test_from_session.h"

#include <gtest/gtest.h>

#include "api/devices.h"
#include "config/normalize.h"

namespace tamso::cmd {
namespace {

using base::json::Object;
using base::json::Value;

TEST(MetadataString, TextsNumbersAndNulls) {
  // Text is trimmed, and other values become their JSON text. A null reads like a missing key, as
  // an empty string and not as "null".
  Object m = {{"a", " x "}, {"n", 42}, {"z", nullptr}, {"b", true}};
  EXPECT_EQ(metadataString(m, "a"), "x");
  EXPECT_EQ(metadataString(m, "n"), "42");
  EXPECT_EQ(metadataString(m, "z"), "");
  EXPECT_EQ(metadataString(m, "b"), "true");
  EXPECT_EQ(metadataString(m, "missing"), "");
}

TEST(SessionConvertPlatform, FlagThenSessionFieldThenMetadata) {
  api::DeviceSessionDetail s;
  s.source_metadata = {{"platform", "Android"}};
  EXPECT_EQ(*resolveSessionConvertPlatform("", s, "s1"), "android");
  EXPECT_EQ(*resolveSessionConvertPlatform(" IOS ", s, "s1"), "ios");
  // A present but empty field wins over the metadata, and fails.
  s.platform = "";
  auto empty = resolveSessionConvertPlatform("", s, "s1");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(),
            "could not resolve platform for session s1: pass --platform ios or --platform android");
  EXPECT_EQ(*resolveSessionConvertPlatform("ios", s, "s1"), "ios");
}

TEST(SessionConvertAppID, FlagMetadataThenProfiles) {
  config::NormalizedProjectAggregate project;
  auto profile = [](std::vector<std::pair<std::string, std::string>> configs) {
    config::NormalizedBuildProfile p;
    for (auto& [platform, app] : configs) {
      config::NormalizedPlatformConfiguration c;
      c.Platform = platform;
      c.AppID = app;
      p.Configurations.push_back(c);
    }
    return p;
  };
  api::DeviceSessionDetail s;
  // Configurations for other platforms are ignored, and IDs are compared after trimming: " app-1 "
  // and "app-1" are one app, so the choice is clear.
  project.Profiles = {profile({{"ios", " app-1 "}, {"android", "droid"}}),
                      profile({{"ios", "app-1"}})};
  EXPECT_EQ(*resolveSessionConvertAppID("", &project, s, "ios"), "app-1");
  // A second distinct ID for the same platform makes the profiles ambiguous, which is an error and
  // not a pick of the first.
  project.Profiles.push_back(profile({{"ios", "app-2"}}));
  auto many = resolveSessionConvertAppID("", &project, s, "ios");
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().text(),
            "multiple ios apps are configured; pass --app <app-id> for session conversion");
  // An app named by the session is taken before the profiles are consulted, so the ambiguity no
  // longer matters.
  s.source_metadata = {{"app_id", "from-session"}};
  EXPECT_EQ(*resolveSessionConvertAppID("", &project, s, "ios"), "from-session");
  EXPECT_EQ(*resolveSessionConvertAppID(" flag ", &project, s, "ios"), "flag");
  api::DeviceSessionDetail bare;
  // The project may be null; it then simply offers no app.
  auto none = resolveSessionConvertAppID("", nullptr, bare, "android");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(),
            "app is required for session conversion: pass --app <app-id> or configure a android "
            "app in a build profile");
}

TEST(NormalizeCompiledBlock, KeptTypesKeepTheirSpellingOthersBecomeInstructions) {
  struct blockCase {
    // Held as a JSON value and not as a string, so a null type can be tried too.
    Value type;
    std::string want;
  } cases[] = {{"IF", "IF"},
               {"while", "while"},
               {" Manual ", " Manual "},
               {"module_import", "module_import"},
               {"tap", "instructions"},
               {nullptr, "instructions"}};
  for (const auto& c : cases) {
    // Types are matched without regard to case or outer spaces, but a kept one is stored as it
    // came: " Manual " keeps its spaces.
    Object block = {{"step_description", "x"}, {"type", c.type}};
    Object got = normalizeCompiledBlockForCreate(block);
    EXPECT_EQ(got["type"], c.want) << c.type.dump();
    EXPECT_EQ(got["step_description"], "x");
  }
  Object untyped = normalizeCompiledBlockForCreate({{"a", 1}});
  EXPECT_EQ(untyped["type"], "instructions");
}

TEST(SessionConvertTestName, ArgumentTitleAppNameDefault) {
  EXPECT_EQ(resolveSessionConvertTestName({" Mine "}, "Title", "Shop"), "Mine");
  // An argument of spaces counts as absent, so the title is next.
  EXPECT_EQ(resolveSessionConvertTestName({"  "}, "  Title  ", "Shop"), "Title");
  EXPECT_EQ(resolveSessionConvertTestName({}, " ", "Shop"), "Shop Session Test");
  EXPECT_EQ(resolveSessionConvertTestName({}, "", ""), "Compiled Session Test");
}

}  // namespace
}  // namespace tamso::cmd
