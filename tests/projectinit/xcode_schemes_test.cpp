// --xcode-scheme entries, writing schemes into build commands, and the order
// and descriptions of the build settings review.
#include "projectinit/xcode_schemes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projectinit/draft.h"

namespace tamso::projectinit {
namespace {

using ::testing::ElementsAre;

constexpr char kPlaceholder[] = "xcodebuild -project Shop.xcodeproj -scheme * -configuration Debug";

initBuildRecipeDraft recipeWith(std::string command) {
  initBuildRecipeDraft r;
  r.BuildCommands = {std::move(command)};
  r.OutputPath = "build/App.app";
  return r;
}

TEST(XcodeSchemeOverrides, ParsesEntries) {
  auto parsed =
      parseXcodeSchemeOverrides({" ios = My App ", "", "android-dev=App=Debug", "ios=Last"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_EQ(*parsed,
            (std::map<std::string, std::string>{{"android-dev", "App=Debug"}, {"ios", "Last"}}));
  struct Case {
    std::string entry, error;
  };
  for (const Case& c : std::vector<Case>{
           {"ios", "invalid --xcode-scheme \"ios\" (expected <platform_key>=<scheme>)"},
           {"ios= ", "invalid --xcode-scheme \"ios= \": scheme cannot be empty"},
           {" =App", "invalid --xcode-scheme \" =App\": platform key cannot be empty"},
       }) {
    auto failed = parseXcodeSchemeOverrides({c.entry});
    ASSERT_FALSE(failed.ok()) << c.entry;
    EXPECT_EQ(failed.error().text(), c.error);
  }
  auto options = newInitOverrideOptions({"ios=A"}, false);
  ASSERT_TRUE(options.ok());
  EXPECT_FALSE(options->AllowInteractivePrompts);
  EXPECT_EQ(options->XcodeSchemeOverrides.at("ios"), "A");
}

TEST(XcodeSchemeOverrides, ApplyChecksEveryKeyFirst) {
  initConfigDraft draft;
  draft.Build.Recipes["ios-dev"] = recipeWith(kPlaceholder);
  base::Status unknown = applyXcodeSchemeOverrides(&draft, {{"ios", "A"}, {"ios-dev", "B"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(),
            "unknown build platform key \"ios\" in --xcode-scheme (available: ios-dev)");
  EXPECT_EQ(draft.Build.Recipes["ios-dev"].primaryBuildCommand(), kPlaceholder);

  initConfigDraft none;
  EXPECT_EQ(applyXcodeSchemeOverrides(&none, {{"ios", "A"}}).error().text(),
            "unknown build platform key \"ios\" in --xcode-scheme (available: (none))");

  ASSERT_TRUE(applyXcodeSchemeOverrides(&draft, {{"ios-dev", "My App"}}).ok());
  EXPECT_EQ(draft.Build.Recipes["ios-dev"].primaryBuildCommand(),
            "xcodebuild -project Shop.xcodeproj -scheme 'My App' -configuration Debug");
  EXPECT_EQ(draft.Build.Recipes["ios-dev"].Scheme, "My App");
}

TEST(XcodeSchemeOverrides, SchemeInCommands) {
  struct Case {
    std::string command, scheme, want;
  };
  for (const Case& c : std::vector<Case>{
           {kPlaceholder, "O'Brien",
            "xcodebuild -project Shop.xcodeproj -scheme 'O'\\''Brien' -configuration Debug"},
           {"xcodebuild -scheme \"Old One\" -sdk sim", "New", "xcodebuild -scheme 'New' -sdk sim"},
           {"xcodebuild -scheme 'Old' build -scheme Other", "New",
            "xcodebuild -scheme 'New' build -scheme 'New'"},
           {"xcodebuild -scheme\tOld", "New", "xcodebuild -scheme 'New'"},
           {"xcodebuild -project P.xcodeproj", "New", "xcodebuild -project P.xcodeproj"},
           {"xcodebuild -scheme", "New", "xcodebuild -scheme"},
       }) {
    initBuildRecipeDraft out = setBuildPlatformScheme(c.scheme, recipeWith(c.command));
    EXPECT_EQ(out.primaryBuildCommand(), c.want) << c.command;
    EXPECT_EQ(out.Scheme, c.scheme) << c.command;
  }
  initBuildRecipeDraft unchanged = setBuildPlatformScheme("  ", recipeWith(kPlaceholder));
  EXPECT_TRUE(unchanged.Scheme.empty());
  EXPECT_EQ(unchanged.primaryBuildCommand(), kPlaceholder);
}

TEST(XcodeSchemeOverrides, PromptsAndReviewOrder) {
  EXPECT_TRUE(shouldPromptForXcodeScheme(recipeWith(kPlaceholder)));
  initBuildRecipeDraft no_output = recipeWith(kPlaceholder);
  no_output.OutputPath.clear();
  EXPECT_FALSE(shouldPromptForXcodeScheme(no_output));
  EXPECT_FALSE(shouldPromptForXcodeScheme(recipeWith("xcodebuild -scheme App")));

  initConfigDraft draft;
  draft.Build.Recipes["ios"] = recipeWith("xcodebuild -scheme App");
  draft.Build.Recipes["android-dev"] = recipeWith("gradle");
  draft.Build.Recipes["ios-dev"] = recipeWith("make");
  draft.Build.Recipes["ios-dev"].Scheme = "Dev";
  EXPECT_THAT(xcodeSchemePlatformKeys(&draft), ElementsAre("ios", "ios-dev"));
  EXPECT_THAT(orderedBuildPlatformKeysForReview(&draft),
              ElementsAre("ios-dev", "android-dev", "ios"));
  EXPECT_TRUE(orderedBuildPlatformKeysForReview(nullptr).empty());
}

TEST(XcodeSchemeOverrides, StreamDescriptions) {
  struct Case {
    std::string key, want;
  };
  for (const Case& c : std::vector<Case>{
           {"ios-ci", "iOS CI / preview build"},
           {"ios-dev", "iOS development build for local iteration"},
           {"android-ci", "Android CI / preview build"},
           {"android-dev", "Android development build for local iteration"},
           {" iOS_Dev ", "iOS development build for local iteration"},
           {"android-preview", "Android CI / preview build"},
           {"ios", "iOS build"},
           {"Android", "Android build"},
           {"web", "Custom build"},
       }) {
    EXPECT_EQ(describeBuildPlatformStream(c.key), c.want) << c.key;
  }
}

}  // namespace
}  // namespace tamso::projectinit
