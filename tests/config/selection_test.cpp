/*
 * Checks how a build profile and platform are chosen from a project's normalized configuration,
 * and whether a build recipe can be run. A selection ends in one of three ways: a resolved pair,
 * an ambiguity that names the flag to add and its choices, or an error with a path. Outcome
 * flattens all three into one string, so the table can compare them in a single column, with
 * Aggregate supplying the configurations.
 */
#include "config/selection.h"

#include <string>
#include <utility>
#include <vector>

#include "base/json/codec.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "project_fixture.h"

namespace tamso::config {
namespace {

using testing::CodeOf;

// An aggregate of profiles, each with its platforms in configuration order.
NormalizedProjectAggregate Aggregate(
    std::vector<std::pair<std::string, std::vector<std::string>>> profiles) {
  NormalizedProjectAggregate agg;
  for (auto& [name, platforms] : profiles) {
    NormalizedBuildProfile p;
    p.Name = name;
    for (auto& platform : platforms) {
      NormalizedPlatformConfiguration c;
      c.Platform = platform;
      p.Configurations.push_back(c);
    }
    agg.Profiles.push_back(p);
  }
  return agg;
}

// "profile/platform", "--flag [a b]" or the error's "stage/code path".
std::string Outcome(const base::Result<ProfilePlatformSelection>& r) {
  // The error path is appended to the code with spaces, as in "build profiles release ios"; an
  // error that is not a ConfigError has no path to add.
  if (!r.ok()) {
    const ConfigError* ce = AsConfigError(r.error());
    std::string out = CodeOf(r);
    if (ce) {
      for (const auto& p : ce->Path)
        out += " " + p;
    }
    return out;
  }
  // An ambiguity is a success, not an error. A result without Resolved must therefore carry
  // Ambiguity, which is read below without a check.
  if (r->Resolved) return r->Resolved->Profile + "/" + r->Resolved->Platform;
  std::string out = r->Ambiguity->RequiredFlag + " [";
  for (size_t i = 0; i < r->Ambiguity->Choices.size(); ++i) {
    out += (i ? " " : "") + r->Ambiguity->Choices[i];
  }
  return out + "]";
}

TEST(ProfilePlatformSelection, Table) {
  // Release is configured before debug, yet the profile choices come out sorted as [debug
  // release]. Platform choices keep the configured order, [ios android].
  const auto both = Aggregate({{"release", {"ios", "android"}}, {"debug", {"ios", "android"}}});
  const auto dev_release = Aggregate({{"release", {"ios"}}, {"dev", {"ios"}}});
  // With two development names the development rule has no single winner, so the question goes
  // back to the user with all three profiles, release included.
  const auto two_dev = Aggregate({{"release", {"ios"}}, {"dev", {"ios"}}, {"ios-dev", {"ios"}}});
  const auto single = Aggregate({{"main", {"android", "ios"}}});
  // Debug alone builds for ios here, so naming that platform is enough to settle the profile.
  const auto android_release = Aggregate({{"release", {"android"}}, {"debug", {"ios", "android"}}});
  const auto empty_profile = Aggregate({{"bare", {}}});
  const auto none = Aggregate({});
  struct Case {
    const char* what;
    const NormalizedProjectAggregate* agg;
    const char* profile;
    const char* platform;
    bool development;
    const char* want;
  };
  // A platform that no profile builds gets a different code depending on whether a profile was
  // named: with one, the pair is reported as not configured; without one, the platform is. The
  // development flag matters just when the profile is left open, and profile names are compared
  // with their case.
  const Case cases[] = {
      {"two profiles, no flags", &both, "", "", false, "--profile [debug release]"},
      {"only the platform", &both, "", "android", false, "--profile [debug release]"},
      {"profile and platform", &both, "release", "android", false, "release/android"},
      {"profile only, two platforms", &both, "release", "", false, "--platform [ios android]"},
      {"dev loop picks the dev profile", &dev_release, "", "", true, "dev/ios"},
      {"build commands do not", &dev_release, "", "", false, "--profile [dev release]"},
      {"two development profiles", &two_dev, "", "", true, "--profile [dev ios-dev release]"},
      {"single profile, two platforms", &single, "", "", false, "--platform [android ios]"},
      {"single profile, platform named", &single, "", "ios", false, "main/ios"},
      {"platform the profile lacks", &android_release, "release", "ios", false,
       "selection/profile_platform_not_configured build profiles release ios"},
      {"platform that narrows to one profile", &android_release, "", "ios", false, "debug/ios"},
      {"platform nobody builds", &both, "", "windows", false,
       "selection/no_build_profile_for_platform build profiles windows"},
      {"named profile and unknown platform", &both, "debug", "windows", false,
       "selection/profile_platform_not_configured build profiles debug windows"},
      {"names compare exactly", &both, "Release", "", false,
       "selection/unknown_or_ineligible_profile build profiles Release"},
      {"no profiles", &none, "", "", false, "selection/no_build_profiles build profiles"},
      {"profile without configurations", &empty_profile, "bare", "", false, "--platform []"},
      {"no eligible candidate", &empty_profile, "", "", false, "--profile []"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(ResolveProfilePlatform(c.profile, c.platform, c.development, *c.agg)), c.want)
        << c.what;
  }
}

TEST(ProfilePlatformSelection, DevelopmentNames) {
  // The word dev or development must stand whole between the ends of the name or the separators -
  // _ and ., in any case. So "my.dev.app" counts, while "devdev", "dev2" and "udev" do not.
  for (const char* name :
       {"dev", "development", "ios-dev", "Dev_Build", "DEV", "my.dev.app", "Development-2"}) {
    EXPECT_TRUE(IsDevelopmentProfileName(name)) << name;
  }
  for (const char* name : {"devices", "developer", "devdev", "release", "prod", "dev2", "udev"}) {
    EXPECT_FALSE(IsDevelopmentProfileName(name)) << name;
  }
}

TEST(ProfilePlatformSelection, JSONForms) {
  EXPECT_EQ(*base::json::Encode(ResolvedProfilePlatform{"release", "ios"}, base::json::kCompact),
            "{\"profile\":\"release\",\"platform\":\"ios\"}");
  // Empty choices are written as [] and not left out, so a reader of the JSON finds the key in
  // both cases.
  EXPECT_EQ(*base::json::Encode(SelectionAmbiguity{"--profile", {}}, base::json::kCompact),
            "{\"required_flag\":\"--profile\",\"choices\":[]}");
}

TEST(ExecutionRecipe, RunnableOrNot) {
  EffectiveBuildRecipe recipe;
  recipe.Framework = "flutter";
  recipe.BuildCommands = {BuildStepItem::Plain("flutter build apk")};
  recipe.SelectedProjectRoot = ".";
  recipe.ExecutionDirectory = ".";
  EXPECT_TRUE(ValidateExecutionRecipe(recipe).ok());

  // Starts from the valid recipe and clears one field, so the error can have no other cause.
  EffectiveBuildRecipe no_commands = recipe;
  no_commands.BuildCommands.clear();
  auto err = ValidateExecutionRecipe(no_commands);
  ASSERT_FALSE(err.ok());
  const ConfigError* ce = AsConfigError(err.error());
  ASSERT_NE(ce, nullptr);
  // The path names the field at fault, but the text checked below carries just the stage and code.
  EXPECT_EQ(*ce, (ConfigError{kStageValidation, "recipe_not_runnable", {"build_commands"}}));
  EXPECT_EQ(err.error().text(), "validation: recipe_not_runnable");

  EffectiveBuildRecipe bad_framework = recipe;
  // An unknown framework shares its code with the missing commands; the path in the error is what
  // can tell such cases apart.
  bad_framework.Framework = "cobol";
  EXPECT_EQ(CodeOf(ValidateExecutionRecipe(bad_framework)), "validation/recipe_not_runnable");
}

}  // namespace
}  // namespace tamso::config
