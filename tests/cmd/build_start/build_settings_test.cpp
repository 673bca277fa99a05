// The shared build rules: --env, secret names, --timeout, the platform word
// and the private copy of a recipe.
#include "cmd/build_start/build_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/build_start/profile_recipe_choice.h"

namespace tamso::cmd {
namespace {

using Map = std::map<std::string, std::string>;

// Rows with an error text expect a refusal and match it by substring, so a row may quote just the
// part of the message it is about; rows with an empty error compare the whole map.
TEST(BuildSettings, EnvOverrides) {
  struct Case {
    std::vector<std::string> in;
    Map want;
    std::string error;
  };
  // The split is at the first '=', so "A==b" gives the value "=b". Spaces around the key are
  // dropped but those in the value stay: "_x9= v " keeps " v ". For a repeated key the last value
  // wins, so A=1 then A=3 leaves 3.
  for (const Case& c : std::vector<Case>{
           {{"A==b"}, {{"A", "=b"}}, ""},
           {{"A="}, {{"A", ""}}, ""},
           {{" A =b"}, {{"A", "b"}}, ""},
           {{"A=1", "B=2", "A=3"}, {{"A", "3"}, {"B", "2"}}, ""},
           {{"_x9= v "}, {{"_x9", " v "}}, ""},
           {{"AB"}, {}, "invalid --env \"AB\": expected KEY=VALUE"},
           {{"1A=x"}, {}, "invalid --env \"1A=x\": key \"1A\" must match [A-Za-z_][A-Za-z0-9_]*"},
           {{" =x"}, {}, "invalid --env \" =x\": key \"\" must match"},
           {{"A-B=x"}, {}, "key \"A-B\" must match"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    auto got = parseRemoteBuildEnvOverrides(c.in);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_THAT(got.error().text(), ::testing::HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().text();
    // Two layers are unwrapped: the result says the input was valid, the optional inside it says
    // that overrides were given.
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, c.want);
  }
  // No flags at all is a success holding an empty optional, which a caller can tell apart from a
  // map without entries.
  auto none = parseRemoteBuildEnvOverrides({});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(BuildSettings, SecretNamesMergeAndCollide) {
  // Names are trimmed before duplicates are dropped, so " FOO " and "FOO" become one. Order is by
  // first appearance: FOO and BAR from the first list, then BAZ.
  auto merged = mergeBuildSecretRefs({" FOO ", "BAR"}, {"FOO", "BAZ", "BAR"});
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(*merged, (std::vector<std::string>{"FOO", "BAR", "BAZ"}));
  auto empty = mergeBuildSecretRefs({}, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // The message quotes the name as it was typed, leading space included.
  auto bad = mergeBuildSecretRefs({"OK"}, {" bad-name"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            "invalid build secret \" bad-name\": name must match [A-Za-z_][A-Za-z0-9_]*");

  EXPECT_TRUE(validateBuildEnvSecretCollisions({{"A", "1"}}, {"B"}).ok());
  // M is only a variable and Q only a secret, so neither is named. The clashing names come out
  // sorted, A before Z, although Z is given first.
  auto both =
      validateBuildEnvSecretCollisions({{"Z", "1"}, {"A", "2"}, {"M", "3"}}, {"Z", "A", "Q"});
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().text(),
            "build variables cannot be both plaintext env and encrypted secrets: A, Z");
}

TEST(BuildSettings, TimeoutFlag) {
  // Without the flag the number is ignored: 0 passes here as "not set", while the loop below
  // refuses the same 0 once the flag is given.
  EXPECT_FALSE(remoteBuildTimeoutFlagSeconds(0, false)->has_value());
  EXPECT_EQ(remoteBuildTimeoutFlagSeconds(90, true)->value(), 90);
  for (int64_t v : {0, -5}) {
    auto r = remoteBuildTimeoutFlagSeconds(v, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "--timeout must be a positive number of seconds");
  }
}

TEST(BuildSettings, PlatformWordAndRecipeCopy) {
  // The word is trimmed and lowercased, and it beats the fallback; the fallback counts when the
  // word is empty.
  EXPECT_EQ(*normalizeMobilePlatform(" IOS ", "android"), "ios");
  EXPECT_EQ(*normalizeMobilePlatform("", "android"), "android");
  EXPECT_EQ(normalizeMobilePlatform("web", "").error().text(),
            "platform must be 'ios' or 'android'");

  config::EffectiveBuildRecipe src;
  src.Env = {{"A", "1"}};
  src.SecretRefs = {"S"};
  src.OutputPath = "out/app.apk";
  src.Caches = {{"k", {"p"}}};
  config::EffectiveBuildRecipe copy = cloneEffectiveBuildRecipe(src);
  // The changes go through the map, the lists and the output path of the copy. Had any of them
  // shared storage with src, the size and text checks below would see it.
  copy.Env["B"] = "2";
  copy.SecretRefs.push_back("T");
  *copy.OutputPath = "other";
  // The list inside a cache entry is changed too, so copying the outer list alone would not be
  // enough.
  copy.Caches[0].Paths.push_back("q");
  EXPECT_EQ(src.Env.size(), 1u);
  EXPECT_EQ(src.SecretRefs.size(), 1u);
  EXPECT_EQ(*src.OutputPath, "out/app.apk");
  EXPECT_EQ(src.Caches[0].Paths.size(), 1u);
}

}  // namespace
}  // namespace tamso::cmd
