// The shared build rules: --env, secret names, --timeout, the elapsed-time
// text and the platform word.
#include "cmd/build/build_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/build/build_cache.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/build_list.h"
#include "cmd/build/build_upload.h"

namespace tamso::cmd {
namespace {

using Map = std::map<std::string, std::string>;

// The split is at the first '=', so "A==b" gives A the value "=b". The key is trimmed but the
// value is kept as it is: "_x9= v " yields " v ". When a key repeats, the last value wins, so A=1
// followed by A=3 ends as 3.
TEST(BuildSettings, EnvOverrides) {
  struct Case {
    std::vector<std::string> in;
    Map want;
    std::string error;
  };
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
      // A substring match, which lets some cases give just the part of the message that matters to
      // them.
      EXPECT_THAT(got.error().text(), ::testing::HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().text();
    // The result is an optional inside a Result: the outer level tells whether parsing worked, the
    // inner one whether any override was given.
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, c.want);
  }
  // No flags at all is a success without a map, which callers can tell apart from an empty map.
  auto none = parseRemoteBuildEnvOverrides({});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(BuildSettings, SecretNamesMergeAndCollide) {
  // Names are trimmed before they are compared, so " FOO " and "FOO" are one. The order is that of
  // first appearance over both lists: FOO, BAR, then the new BAZ.
  auto merged = mergeBuildSecretRefs({" FOO ", "BAR"}, {"FOO", "BAZ", "BAR"});
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(*merged, (std::vector<std::string>{"FOO", "BAR", "BAZ"}));
  auto empty = mergeBuildSecretRefs({}, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // A single bad name in either list fails the whole merge, and it is quoted untrimmed.
  auto bad = mergeBuildSecretRefs({"OK"}, {" bad-name"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            "invalid build secret \" bad-name\": name must match [A-Za-z_][A-Za-z0-9_]*");

  EXPECT_TRUE(validateBuildEnvSecretCollisions({{"A", "1"}}, {"B"}).ok());
  // Z and A are in both inputs, M and Q in one each. The clashing names come out sorted, as "A,
  // Z", although the secrets list them the other way round.
  auto both =
      validateBuildEnvSecretCollisions({{"Z", "1"}, {"A", "2"}, {"M", "3"}}, {"Z", "A", "Q"});
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().text(),
            "build variables cannot be both plaintext env and encrypted secrets: A, Z");
}

// The second argument says whether the flag was given. Without it a 0 means no timeout; with it 0
// and negative numbers are errors.
TEST(BuildSettings, TimeoutFlag) {
  EXPECT_FALSE(remoteBuildTimeoutFlagSeconds(0, false)->has_value());
  EXPECT_EQ(remoteBuildTimeoutFlagSeconds(90, true)->value(), 90);
  for (int64_t v : {0, -5}) {
    auto r = remoteBuildTimeoutFlagSeconds(v, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "--timeout must be a positive number of seconds");
  }
}

// Rounding to whole seconds comes first: 59400 ms stays "59s", while 59500 ms becomes 60 seconds
// and so "1m". Seconds after minutes are padded to two digits and left out when zero. Minutes are
// not folded into hours: 3725000 ms is 62 * 60 + 5 seconds, hence "62m05s".
TEST(BuildSettings, ElapsedTimeText) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds in;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{milliseconds(0), "0s"},
                                         {milliseconds(7000), "7s"},
                                         {milliseconds(59400), "59s"},
                                         {milliseconds(59500), "1m"},
                                         {milliseconds(65000), "1m05s"},
                                         {milliseconds(3725000), "62m05s"},
                                         {milliseconds(3600000), "60m"}}) {
    EXPECT_EQ(formatBuildProgressDuration(c.in), c.want) << c.in.count();
  }
}

TEST(BuildSettings, PlatformWordAndRecipeCopy) {
  // The word is trimmed and lower-cased. The second argument steps in when the first is empty.
  EXPECT_EQ(*normalizeMobilePlatform(" IOS ", "android"), "ios");
  EXPECT_EQ(*normalizeMobilePlatform("", "android"), "android");
  EXPECT_EQ(normalizeMobilePlatform("web", "").error().text(),
            "platform must be 'ios' or 'android'");

  config::EffectiveBuildRecipe src;
  src.Env = {{"A", "1"}};
  src.SecretRefs = {"S"};
  src.OutputPath = "out/app.apk";
  src.Caches = {{"k", {"p"}}};
  // Every container of the copy is changed below, and the source has to stay as it was. A copy
  // that shared any of them would let one build's overrides leak into another recipe.
  config::EffectiveBuildRecipe copy = cloneEffectiveBuildRecipe(src);
  copy.Env["B"] = "2";
  copy.SecretRefs.push_back("T");
  *copy.OutputPath = "other";
  // Goes one level deeper: the path list inside a cache entry has to be separate too, not just the
  // list of entries.
  copy.Caches[0].Paths.push_back("q");
  EXPECT_EQ(src.Env.size(), 1u);
  EXPECT_EQ(src.SecretRefs.size(), 1u);
  EXPECT_EQ(*src.OutputPath, "out/app.apk");
  EXPECT_EQ(src.Caches[0].Paths.size(), 1u);
}

TEST(BuildSettings, UploadFlagHelpers) {
  // The split is at the colon and both sides are trimmed. An empty value is allowed, and " X-A : 1
  // " and "X-A: 2" are one name, for which the later value wins.
  auto headers = parseHeaderFlags({"Authorization: Bearer t", "X-Empty:", " X-A : 1 ", "X-A: 2"});
  ASSERT_TRUE(headers.ok()) << headers.error().text();
  EXPECT_EQ(*headers, (Map{{"Authorization", "Bearer t"}, {"X-Empty", ""}, {"X-A", "2"}}));
  EXPECT_EQ(parseHeaderFlags({"nocolon"}).error().text(),
            "invalid --header format \"nocolon\": expected \"Name: value\"");
  // A colon in first place is a format error. With blanks before the colon, as in the next check,
  // the format passes and the name is found empty after trimming, which gives a different message.
  EXPECT_EQ(parseHeaderFlags({":v"}).error().text(),
            "invalid --header format \":v\": expected \"Name: value\"");
  EXPECT_EQ(parseHeaderFlags({"  :v"}).error().text(),
            "invalid --header format \"  :v\": header name is empty");

  struct Case {
    std::string in;
    std::string want;
  };
  // The shown URL drops the user info, the query and the fragment, and keeps the port and path.
  // Text without a scheme loses its query in the same way.
  for (const Case& c : std::vector<Case>{
           {"https://host/a/app.apk", "https://host/a/app.apk"},
           {"https://u:p@host:8443/a.apk?sig=1#f", "https://host:8443/a.apk"},
           {"https://host/a.apk?X-Amz-Signature=x", "https://host/a.apk"},
           {"https://tok@host", "https://host"},
           {"s3-bucket/key.apk?x", "s3-bucket/key.apk"},
       }) {
    EXPECT_EQ(displayedSourceURL(c.in), c.want) << c.in;
  }
  EXPECT_EQ(buildPreviewURL(false, "  "), "");
}

// A commit_short is used as given once trimmed, here all 16 characters, and beats the full commit.
// A full commit is cut to 12. When git.commit is not a string, commit_sha of source_metadata is
// taken and cut likewise; a git entry that is no object counts as absent.
TEST(BuildSettings, ShortCommitOfMetadata) {
  using base::json::Value;
  struct Case {
    base::json::Object in;
    std::string want;
  };
  const std::string full(40, 'a');
  for (const Case& c : std::vector<Case>{
           {{}, ""},
           {{{"git", Value{{"commit_short", " abcdef1234567890 "}, {"commit", full}}}},
            "abcdef1234567890"},
           {{{"git", Value{{"commit", full}}}}, full.substr(0, 12)},
           {{{"git", Value{{"commit", 7}}},
             {"source_metadata", Value{{"commit_sha", "1234567890abcdef"}}}},
            "1234567890ab"},
           {{{"git", "text"}}, ""},
       }) {
    EXPECT_EQ(extractBuildCommit(c.in), c.want) << Value(c.in).dump();
  }
  // String values are trimmed; a value of another type reads as empty instead of failing.
  EXPECT_EQ(readMetadataString({{"k", " v "}}, "k"), "v");
  EXPECT_EQ(readMetadataString({{"k", 1}}, "k"), "");
}

}  // namespace
}  // namespace tamso::cmd

namespace tamso::cmd {
namespace {

// The unit is picked before rounding: 1048575 bytes is just short of 1 MB, so it stays in KB and
// rounds to "1024.0 KB". Steps are of 1024, and whole bytes show no decimal. 5368709120 is 5 *
// 1024^3, hence "5.0 GB".
TEST(BuildCaches, SizeText) {
  struct Case {
    int64_t bytes;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{0, "0 B"},
                                         {1023, "1023 B"},
                                         {1024, "1.0 KB"},
                                         {1536, "1.5 KB"},
                                         {1048575, "1024.0 KB"},
                                         {1048576, "1.0 MB"},
                                         {5368709120LL, "5.0 GB"},
                                         {1125899906842624LL, "1.0 PB"}}) {
    EXPECT_EQ(formatCacheSize(c.bytes), c.want) << c.bytes;
  }
}

}  // namespace
}  // namespace tamso::cmd
