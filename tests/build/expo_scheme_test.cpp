// The Expo scheme read from app.json, and the preflight errors of a broken or
// mismatched one.
#include "build/expo_scheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/value.h"
#include "support/temp_dirs.h"

namespace tamso::build {
namespace {

using harness::TempDir;

TEST(ExpoSchemeTest, DetectsTheSchemeFromAppJSON) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    expoNativeScheme want;
  };
  // Fields that a row leaves out of want keep the struct's defaults, and the loop compares those
  // too. A missing or null expo member is no error: the file is reported as present, without a
  // scheme. One non-text entry voids a whole list, so ["a", 1] drops the "a" as well and the slug
  // is used. A dynamic config only sets its flag here; the static scheme is still reported beside
  // it.
  const std::vector<Case> cases = {
      {"no app.json", {}, {}},
      {"scheme wins over the slug",
       {{"app.json", R"({"expo": {"scheme": " myapp ", "slug": "x"}})"}},
       {.scheme = "myapp", .hasAppJSON = true}},
      {"the slug with the exp+ prefix when there is no scheme",
       {{"app.json", R"({"expo": {"slug": " my-app "}})"}},
       {.scheme = "my-app", .useExpPrefix = true, .hasAppJSON = true}},
      {"the first non-blank scheme of a list",
       {{"app.json", R"({"expo": {"scheme": [" ", "second"]}})"}},
       {.scheme = "second", .hasAppJSON = true}},
      {"a list with a non-text member counts as none",
       {{"app.json", R"({"expo": {"scheme": ["a", 1], "slug": "s"}})"}},
       {.scheme = "s", .useExpPrefix = true, .hasAppJSON = true}},
      {"no expo member", {{"app.json", R"({"name": "x"})"}}, {.hasAppJSON = true}},
      {"a null expo member", {{"app.json", R"({"expo": null})"}}, {.hasAppJSON = true}},
      {"a dynamic config beside app.json",
       {{"app.json", R"({"expo": {"scheme": "s"}})"}, {"app.config.ts", "export default {}"}},
       {.scheme = "s", .hasAppJSON = true, .hasDynamicConfig = true}},
      {"a dynamic config alone",
       {{"app.config.js", "module.exports = {}"}},
       {.hasDynamicConfig = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [path, text] : c.files)
      dir.Write(path, text);
    base::Result<expoNativeScheme> got = detectExpoNativeScheme(dir.path());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->scheme, c.want.scheme);
    EXPECT_EQ(got->useExpPrefix, c.want.useExpPrefix);
    EXPECT_EQ(got->hasAppJSON, c.want.hasAppJSON);
    EXPECT_EQ(got->hasDynamicConfig, c.want.hasDynamicConfig);
    // The standalone check must agree with the flag in the result, as both answer the same
    // question for the folder.
    EXPECT_EQ(hasExpoDynamicConfig(dir.path()), c.want.hasDynamicConfig);
  }
}

TEST(ExpoSchemeTest, AnUnusableAppJSONIsAPreflightError) {
  // Four levels of damage: bad syntax, a root that is no object, an expo member that is no object,
  // and a slug that is no text. The slug is stricter than the scheme, whose wrong type just falls
  // through to the slug.
  for (const char* text : {"{not json", "[1]", R"({"expo": "x"})", R"({"expo": {"slug": 5}})"}) {
    SCOPED_TRACE(text);
    TempDir dir;
    // Write returns the path of the new file, which the advice in the second detail line has to
    // quote.
    const std::string path = dir.Write("app.json", text);
    base::Result<expoNativeScheme> got = detectExpoNativeScheme(dir.path());
    ASSERT_FALSE(got.ok());
    const auto* pre = base::As<expoSchemePreflightError>(got.error());
    ASSERT_NE(pre, nullptr) << got.error().text();
    EXPECT_EQ(got.error().text(), "Could not parse Expo app.json before creating a dev build");
    ASSERT_EQ(pre->details.size(), 2u);
    EXPECT_EQ(pre->details[1], "Fix " + path + " JSON, then run the build again.");
  }
}

TEST(ExpoSchemeTest, SchemeValueAndMismatchError) {
  const base::json::Value text = " a ";
  const base::json::Value list = base::json::Value::array({"", "b"});
  const base::json::Value mixed = base::json::Value::array({"a", 2});
  const base::json::Value number = 3;
  // A null pointer stands for an absent member. Plain text comes back untrimmed, so " a " keeps
  // its blanks here, while detectExpoNativeScheme returns a trimmed scheme. A list gives its first
  // non-blank entry; a mixed list or a number gives the empty string.
  EXPECT_EQ(parseExpoSchemeValue(nullptr), "");
  EXPECT_EQ(parseExpoSchemeValue(&text), " a ");
  EXPECT_EQ(parseExpoSchemeValue(&list), "b");
  EXPECT_EQ(parseExpoSchemeValue(&mixed), "");
  EXPECT_EQ(parseExpoSchemeValue(&number), "");

  // The order of the arguments matters: the first is the scheme of app.json, the second that of
  // the Tamso config. The closing advice offers the first one as its example.
  expoSchemePreflightError mismatch = newExpoSchemeMismatchError("a", "b");
  EXPECT_EQ(mismatch.summary, "Expo scheme mismatch before creating a dev build");
  ASSERT_EQ(mismatch.details.size(), 3u);
  EXPECT_EQ(mismatch.details[0],
            "app.json expo.scheme is \"a\", but .tamso/config.yaml "
            "hotreload.providers.expo.app_scheme is \"b\".");
  EXPECT_EQ(mismatch.details[2],
            "Use one value in the Expo app config (for example a), then run tamso init --detect");
}

}  // namespace
}  // namespace tamso::build
