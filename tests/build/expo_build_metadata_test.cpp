// The Expo dev-client scheme: detection from app.json and from the dynamic
// config's output, validation, recording in build metadata and reading back.
#include "build/expo_build_metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build/expo_scheme.h"
#include "config/base_urls.h"
#include "platform/scoped_env.h"
#include "support/temp_dirs.h"

namespace tamso::build {
namespace {

using base::json::Value;
using harness::TempDir;
using ::testing::HasSubstr;

// Runs the derivation for framework "expo" with no extra environment. With the default empty
// resolver only app.json can give a scheme; a folder that also holds a dynamic config then ends in
// the "resolver is required" error.
base::Result<std::optional<expoDevClientBuildMetadata>> derive(
    const TempDir& dir, const expoConfigResolver& resolver = {}) {
  return deriveExpoBuildMetadataWithResolver(base::Background(), dir.path(), "expo", {}, resolver);
}

TEST(ExpoBuildMetadata, SchemeFromAppJSON) {
  struct Case {
    std::string app_json;
    std::string scheme;
    bool prefix;
  };
  // UseExpPrefix tells where the value came from: false for expo.scheme, true for the slug. Both
  // are trimmed, so " my-app " gives "my-app". In a list the first non-blank entry wins, and a
  // scheme of the wrong type, such as 5, counts as absent, not as an error.
  for (const Case& c : std::vector<Case>{
           {R"({"expo": {"scheme": "myapp", "slug": "x"}})", "myapp", false},
           {R"({"expo": {"slug": " my-app "}})", "my-app", true},
           {R"({"expo": {"scheme": [" ", "second"], "slug": "x"}})", "second", false},
           {R"({"expo": {"scheme": 5, "slug": "fallback"}})", "fallback", true},
       }) {
    TempDir dir;
    dir.Write("app.json", c.app_json);
    auto got = derive(dir);
    ASSERT_TRUE(got.ok()) << c.app_json << ": " << got.error().text();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->Scheme, c.scheme) << c.app_json;
    EXPECT_EQ((*got)->UseExpPrefix, c.prefix) << c.app_json;
  }
}

TEST(ExpoBuildMetadata, ValidationOfTheScheme) {
  struct Case {
    std::string scheme;
    bool prefix;
    std::string error;  // empty: valid
  };
  // The 128-byte limit covers the whole URL scheme, with its "exp+" prefix. The first two rows use
  // the same 125-byte name: alone it fits, but with the four prefix bytes it comes to 129 and
  // fails. The 'é' row checks that the message quotes the whole character, though it takes two
  // bytes in UTF-8.
  for (const Case& c : std::vector<Case>{
           {"a" + std::string(124, 'b'), false, ""},
           {"a" + std::string(124, 'b'), true, "Expo dev-client URL scheme exceeds 128 bytes"},
           {"  ", false,
            "Expo config must resolve expo.scheme or expo.slug before creating a dev build"},
           {"1app", false, "Expo dev-client URL scheme must start with an ASCII letter"},
           {"my_app", false, "Expo dev-client URL scheme contains unsupported character '_'"},
           {"appé", false, "Expo dev-client URL scheme contains unsupported character 'é'"},
           {"my.app+x-1", false, ""},
       }) {
    auto got = newExpoDevClientBuildMetadata(c.scheme, c.prefix);
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << c.scheme << ": " << got.error().text();
    } else {
      ASSERT_FALSE(got.ok()) << c.scheme;
      // The full text is compared, so a change of wording in the validator has to be made here as
      // well.
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

TEST(ExpoBuildMetadata, AppJSONProblemsArePreflightErrors) {
  // With neither app.json nor a dynamic config there is nothing to resolve, and the message is the
  // same one a blank scheme gets.
  TempDir none;
  auto missing = derive(none);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "Expo config must resolve expo.scheme or expo.slug before creating a dev build");

  TempDir broken;
  broken.Write("app.json", "{not json");
  broken.Write("app.config.ts", "export default {}");
  // Set only inside the resolver, which would return a harmless "{}". The flag therefore proves
  // the order of the checks: app.json is parsed first, even when a dynamic config is there to
  // override it.
  bool resolver_ran = false;
  auto got = derive(broken, [&](const base::Context&, const std::string&, const auto&) {
    resolver_ran = true;
    return base::Result<std::string>(std::string("{}"));
  });
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(resolver_ran) << "a broken app.json fails before the dynamic config is read";
  // The typed error has to stay reachable through base::As, because the summary and the detail
  // lines are kept as separate fields.
  const auto* pre = base::As<expoSchemePreflightError>(got.error());
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->summary, "Could not parse Expo app.json before creating a dev build");
  // ASSERT, not EXPECT: the next line indexes details[1], which must not run on a shorter list.
  ASSERT_EQ(pre->details.size(), 2u);
  EXPECT_EQ(pre->details[1], "Fix " + broken.Path("app.json") + " JSON, then run the build again.");
}

TEST(ExpoBuildMetadata, DynamicConfigGoesThroughTheResolver) {
  TempDir dir;
  // The static scheme is here to lose: once app.config.js exists, the resolver's output decides
  // and "static" must not appear in the result.
  dir.Write("app.json", R"({"expo": {"scheme": "static"}})");
  dir.Write("app.config.js", "module.exports = {}");
  std::map<std::string, std::string> seen_env;
  // The framework name is given as " expo " to check that blanks around it don't matter.
  auto got = deriveExpoBuildMetadataWithResolver(
      base::Background(), dir.path(), " expo ", {{"K", "v"}},
      [&](const base::Context& ctx, const std::string& root, const auto& env) {
        EXPECT_EQ(root, dir.path());
        // The caller passes a plain background context, so the deadline seen here must be added by
        // the derivation itself before it calls the resolver.
        EXPECT_TRUE(ctx.Deadline().has_value());
        seen_env = env;
        // The resolver's output has scheme and slug at the top level, without the "expo" wrapper
        // of app.json. A null scheme counts as none, so the slug "dyn" is taken and the prefix
        // flag is set.
        return base::Result<std::string>(std::string(R"({"scheme": null, "slug": "dyn"})"));
      });
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ((*got)->Scheme, "dyn");
  EXPECT_TRUE((*got)->UseExpPrefix);
  EXPECT_EQ(seen_env.at("K"), "v");

  // A resolver's own error is kept at the end of the message, after the command that was being
  // run.
  auto failing = derive(dir, [](const base::Context&, const std::string&, const auto&) {
    return base::Result<std::string>(base::Error("exit status 1"));
  });
  EXPECT_EQ(failing.error().text(),
            "resolve dynamic Expo config with `npx expo config --json`: exit status 1");
  // Output that isn't JSON is reported as a parse failure, apart from a failed run. Only the start
  // of the message is checked, since the rest comes from the parser.
  auto garbage = derive(dir, [](const base::Context&, const std::string&, const auto&) {
    return base::Result<std::string>(std::string("warning: not json"));
  });
  EXPECT_THAT(garbage.error().text(), HasSubstr("parse dynamic Expo config output: "));
  EXPECT_EQ(derive(dir).error().text(),
            "Expo config resolver is required for a dynamic Expo project");

  // Other frameworks never look.
  auto other =
      deriveExpoBuildMetadataWithResolver(base::Background(), dir.path(), "react_native", {}, {});
  // The folder still has its dynamic config and the resolver is empty, which is an error for
  // "expo". Another framework must return before both checks, with success and no value.
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(other->has_value());
}

TEST(ExpoBuildMetadata, AttachAndReadBack) {
  expoDevClientBuildMetadata m{"shop", true};
  // The "other" member is there to show that attachTo adds to an existing artifact_metadata object
  // and doesn't replace it.
  base::json::Object meta{{"artifact_metadata", Value{{"other", 1}}}};
  ASSERT_TRUE(m.attachTo(&meta).ok());
  EXPECT_EQ(
      meta["artifact_metadata"],
      Value({{"other", 1}, {"expo_dev_client", {{"scheme", "shop"}, {"use_exp_prefix", true}}}}));
  auto back = expoProviderConfigFromBuildMetadata(&meta);
  ASSERT_TRUE(back.ok()) << back.error().text();
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ((*back)->AppScheme, "shop");
  EXPECT_TRUE((*back)->UseExpPrefix);

  // A value of the wrong type is refused, not overwritten; a null map is an error too, not a
  // crash.
  base::json::Object text{{"artifact_metadata", "x"}};
  EXPECT_EQ(m.attachTo(&text).error().text(),
            "build metadata \"artifact_metadata\" must be an object");
  EXPECT_EQ(m.attachTo(nullptr).error().text(), "build metadata map is required");

  struct Case {
    Value dev;
    std::string error;
  };
  // Each row breaks one rule of the stored object: its type, then the presence and type of each
  // member. Types are strict, so the text "true" is no boolean. The last row is well formed but
  // holds a scheme that breaks the naming rule, which shows that reading back validates again and
  // puts its own prefix before the validator's message.
  for (const Case& c : std::vector<Case>{
           {Value("x"), "Expo dev-client build metadata must be an object"},
           {Value{{"use_exp_prefix", true}},
            "Expo dev-client build metadata is missing \"scheme\""},
           {Value{{"scheme", 1}, {"use_exp_prefix", true}},
            "Expo dev-client build metadata \"scheme\" must be a string"},
           {Value{{"scheme", "a"}}, "Expo dev-client build metadata is missing \"use_exp_prefix\""},
           {Value{{"scheme", "a"}, {"use_exp_prefix", "true"}},
            "Expo dev-client build metadata \"use_exp_prefix\" must be a boolean"},
           {Value{{"scheme", "9a"}, {"use_exp_prefix", false}},
            "invalid Expo dev-client build metadata: Expo dev-client URL scheme must start with an "
            "ASCII letter"},
       }) {
    base::json::Object in{{"artifact_metadata", Value{{"expo_dev_client", c.dev}}}};
    auto got = expoProviderConfigFromBuildMetadata(&in);
    ASSERT_FALSE(got.ok()) << c.dev.dump();
    EXPECT_EQ(got.error().text(), c.error);
  }
  // Missing metadata and a null expo_dev_client both mean "not recorded": success without a value,
  // unlike the malformed objects above.
  base::json::Object empty;
  EXPECT_FALSE(expoProviderConfigFromBuildMetadata(&empty)->has_value());
  base::json::Object null_dev{{"artifact_metadata", Value{{"expo_dev_client", nullptr}}}};
  EXPECT_FALSE(expoProviderConfigFromBuildMetadata(&null_dev)->has_value());
}

TEST(ExpoBuildMetadata, ToolingIsBoundedAndEndedWithTheContext) {
  // With room for 4 bytes, "abc" fits and "def" adds only its "d". Write still reports all 3 bytes
  // as taken, so the cut shows only in the exceeded flag, not as a short write.
  boundedCommandOutput out{.maxBytes = 4};
  EXPECT_EQ(out.Write("abc"), 3u);
  EXPECT_EQ(out.Write("def"), 3u);
  EXPECT_EQ(out.buffer, "abcd");
  EXPECT_TRUE(out.exceeded);

  // CI is forced to 1 even when the recipe sets it to 0. The last check looks for the old entry as
  // well, because a list of "KEY=value" strings could hold both.
  std::vector<std::string> env = recipeProcessEnvironment({{"CI", "0"}, {"X_BUILD", "1"}});
  EXPECT_THAT(env, ::testing::Contains("CI=1"));
  EXPECT_THAT(env, ::testing::Contains("EXPO_NO_TELEMETRY=1"));
  EXPECT_THAT(env, ::testing::Contains("X_BUILD=1"));
  EXPECT_THAT(env, ::testing::Not(::testing::Contains("CI=0")));

  // The project's own expo: its output is the result; too much output fails;
  // a run past the deadline is ended.
  TempDir dir;
  // The tool is executed as a program, so the script needs its 0755 mode.
  dir.Write("node_modules/.bin/expo", "#!/bin/sh\nprintf '{\"slug\":\"s\"}'\n", 0755);
  auto ok = resolveExpoConfigWithTooling(base::Background(), dir.path(), {});
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(*ok, "{\"slug\":\"s\"}");
  // 1048577 is one byte more than the limit of 1048576, the smallest output that must fail.
  dir.Write("node_modules/.bin/expo", "#!/bin/sh\nhead -c 1048577 /dev/zero\n", 0755);
  EXPECT_EQ(resolveExpoConfigWithTooling(base::Background(), dir.path(), {}).error().text(),
            "Expo config output exceeds 1048576 bytes");
  dir.Write("node_modules/.bin/expo", "#!/bin/sh\nsleep 30\n", 0755);
  // The tool sleeps 30 s while the context ends after 300 ms. The 10 s bound below leaves room for
  // a slow machine, yet is short enough to prove that the run was ended and not waited for.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(300));
  const auto started = std::chrono::steady_clock::now();
  auto slow = resolveExpoConfigWithTooling(ctx, dir.path(), {});
  cancel();
  ASSERT_FALSE(slow.ok());
  // The deadline must be recognizable through base::Is, so that callers can tell a timeout from a
  // failing tool without reading the text.
  EXPECT_TRUE(base::Is(slow.error(), base::DeadlineExceeded())) << slow.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ExpoBuildMetadata, AFailingExpoIsNotInstalledOnlyWhenNpxCannotFindOne) {
  // npx stands in as a script that runs the tool from the parent folder's
  // node_modules, as npx does in a workspace, and fails when there is none.
  TempDir bin;
  // The script drops a leading --no, takes the next argument as the tool's name and looks for it
  // relative to the working directory. Through exec the tool's exit status becomes that of npx, so
  // a 3 from expo arrives as 3, while a missing tool gives 1.
  bin.Write("npx",
            "#!/bin/sh\n[ \"$1\" = --no ] && shift\ntool=\"../node_modules/.bin/$1\"\nshift\n"
            "[ -x \"$tool\" ] || exit 1\nexec \"$tool\" \"$@\"\n",
            0755);
  tamso::testing::ScopedEnvVars path{{{"PATH", bin.path() + ":/usr/bin:/bin"}}};
  struct Case {
    const char* name;
    bool workspace_expo;
    std::string want;
  };
  for (const Case& c : {
           Case{"missing", false, "Expo is not installed in this project ("},
           Case{"failing", true, "exit status 3"},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The project is the "app" subfolder and has no node_modules of its own, so expo can be found
    // only through npx, one level up.
    dir.Write("app/app.json", "{}");
    if (c.workspace_expo) {
      dir.Write("node_modules/.bin/expo", "#!/bin/sh\necho 'config error' >&2\nexit 3\n", 0755);
    }
    auto got = resolveExpoConfigWithTooling(base::Background(), dir.Path("app"), {});
    ASSERT_FALSE(got.ok());
    // The exact match matters: an expo that ran and failed must give its plain status, without the
    // "not installed" advice. In the other case the advice comes first and the status of npx is
    // still in the text.
    if (c.workspace_expo) {
      EXPECT_EQ(got.error().text(), c.want);
    } else {
      EXPECT_THAT(got.error().text(), ::testing::StartsWith(c.want));
      EXPECT_THAT(got.error().text(), HasSubstr("exit status 1"));
    }
  }
}

}  // namespace
}  // namespace tamso::build
