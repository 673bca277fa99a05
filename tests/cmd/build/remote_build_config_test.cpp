// The command-line overrides of a cloud build on a copy of the recipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/build/remote_build.h"
#include "support/sample_build_recipe.h"

namespace tamso::cmd {
namespace {

TEST(RemoteBuildOverrides, AppliedToACopyAndRehashed) {
  const config::EffectiveBuildRecipe recipe = testing::sampleBuildRecipe();
  // Without overrides the recipe comes back equal, but a hash of 64 characters is still computed.
  auto same = applyRemoteBuildOverrides(recipe, std::nullopt, {}, "", std::nullopt, false);
  ASSERT_TRUE(same.ok()) << same.error().text();
  EXPECT_EQ(same->first, recipe);
  EXPECT_EQ(same->second.size(), 64u);

  auto changed = applyRemoteBuildOverrides(
      recipe, std::map<std::string, std::string>{{"MODE", "debug"}, {"TAMSO_CCACHE_ENABLED", "1"}},
      {" TOKEN ", "KEYSTORE"}, "  android-35 ", 600, true);
  ASSERT_TRUE(changed.ok()) << changed.error().text();
  const config::EffectiveBuildRecipe& e = changed->first;
  // With the last argument true the three cache variables end as "0" and the cache list is
  // emptied. This is applied after the caller's variables: TAMSO_CCACHE_ENABLED was passed as "1"
  // and still comes out "0".
  EXPECT_EQ(e.Env,
            (std::map<std::string, std::string>{{"MODE", "debug"},
                                                {"TAMSO_CCACHE_ENABLED", "0"},
                                                {"TAMSO_GRADLE_BUILD_CACHE_ENABLED", "0"},
                                                {"TAMSO_XCODE_COMPILATION_CACHE_ENABLED", "0"}}));
  // KEYSTORE is already in the recipe and is not repeated; TOKEN has lost its blanks, as the image
  // name has.
  EXPECT_EQ(e.SecretRefs, (std::vector<std::string>{"KEYSTORE", "TOKEN"}));
  EXPECT_EQ(e.Image, "android-35");
  EXPECT_EQ(e.TimeoutSeconds, 600);
  EXPECT_TRUE(e.Caches.empty());
  // The hash follows the overridden recipe, so two builds with different settings do not share
  // one.
  EXPECT_NE(changed->second, same->second);
  EXPECT_EQ(recipe, testing::sampleBuildRecipe()) << "the recipe itself is untouched";

  // The collision check runs on the merged result. B clashes within the overrides, while KEYSTORE
  // clashes with a secret that just the recipe names.
  auto collision = applyRemoteBuildOverrides(
      recipe, std::map<std::string, std::string>{{"KEYSTORE", "x"}, {"B", "y"}}, {"B"}, "",
      std::nullopt, false);
  ASSERT_FALSE(collision.ok());
  EXPECT_EQ(collision.error().text(),
            "build variables cannot be both plaintext env and encrypted secrets: B, KEYSTORE");
  auto bad_secret =
      applyRemoteBuildOverrides(recipe, std::nullopt, {"A-B"}, "", std::nullopt, false);
  ASSERT_FALSE(bad_secret.ok());
  EXPECT_THAT(bad_secret.error().text(), ::testing::HasSubstr("invalid build secret \"A-B\""));
}

}  // namespace
}  // namespace tamso::cmd
