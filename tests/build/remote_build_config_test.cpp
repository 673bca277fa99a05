// The recipe of a cloud build as the service takes it: the platform record,
// the build configuration of the request and the rules of a repository
// source.
#include "build/remote_build_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/remote_builds.h"
#include "base/json/codec.h"
#include "base/uuid.h"
#include "config/authored_config.h"
#include "config/build_steps.h"
#include "config/normalize.h"
#include "support/sample_build_recipe.h"

namespace tamso::build {
namespace {

using json = nlohmann::json;
using config::BuildStepItem;

const base::UUID kApp = *base::UUID::Parse("0b7f2a52-1111-4a8f-9c3e-5d6f7a8b9c0d");

BuildStepItem step(const char* text) {
  return BuildStepItem::Mapping(json::parse(text));
}

json configJson(const remoteBuildPlatformConfig& cfg) {
  auto built = remoteBuildConfigFromResolved(kApp, cfg);
  EXPECT_TRUE(built.ok()) << built.error().text();
  if (!built.ok()) return nullptr;
  return json::parse(*base::json::Encode(*built));
}

std::vector<std::string> stepNames(const json& c) {
  std::vector<std::string> names;
  for (const json& s : c["steps"])
    names.push_back(s.value("name", "?"));
  return names;
}

TEST(RemoteBuildConfig, StepNamesFollowPhaseAndPosition) {
  struct Case {
    std::vector<BuildStepItem> setup, build;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{
           {{},
            {BuildStepItem::Plain("a"), BuildStepItem::Plain("b")},
            {"checkout", "build-1", "build-2"}},
           {{}, {BuildStepItem::Plain("a")}, {"checkout", "build"}},
           {{BuildStepItem::Plain("x"), BuildStepItem::Plain("  "), BuildStepItem::Plain("z")},
            {BuildStepItem::Plain("a")},
            {"checkout", "setup-1", "setup-3", "build"}},
           {{step(R"({"name":" Install ","run":"npm ci"})")},
            {step(R"({"android-signing":{"keystore":"KS","alias":"A"}})")},
            {"checkout", "Install", "android-signing"}},
       }) {
    remoteBuildPlatformConfig cfg;
    cfg.Platform = "android";
    cfg.SetupCommands = c.setup;
    cfg.Commands = c.build;
    EXPECT_EQ(stepNames(configJson(cfg)), c.names);
  }
}

TEST(RemoteBuildConfig, StepObjects) {
  remoteBuildPlatformConfig cfg;
  cfg.Platform = "ios";
  cfg.Commands = {BuildStepItem::Plain("  xcodebuild -scheme * build  "),
                  step(R"({"ios-signing":{"team":"T","profile":"P"}})"),
                  step(R"({"app-store-connect-deploy":"now"})")};
  cfg.Scheme = "Shop";
  json c = configJson(cfg);
  EXPECT_EQ(c["steps"][0], json({{"name", "checkout"}, {"type", "checkout"}}));
  EXPECT_EQ(
      c["steps"][1],
      json({{"command", "xcodebuild -scheme 'Shop' build"}, {"name", "build-1"}, {"type", "run"}}));
  // Inputs are the object under the type key, keys sorted; anything else is null.
  EXPECT_EQ(c["steps"][2].dump(),
            R"({"inputs":{"profile":"P","team":"T"},"name":"ios-signing","type":"ios-signing"})");
  EXPECT_EQ(c["steps"][3], json({{"inputs", nullptr},
                                 {"name", "app-store-connect-deploy"},
                                 {"type", "app-store-connect-deploy"}}));
  // The single-line fields are used only without lists.
  remoteBuildPlatformConfig single;
  single.Platform = "ios";
  single.Setup = " pod install ";
  single.Command = "make";
  EXPECT_EQ(stepNames(configJson(single)),
            (std::vector<std::string>{"checkout", "setup", "build"}));
}

TEST(RemoteBuildConfig, ArtifactsSubdirAndOptionalMembers) {
  remoteBuildPlatformConfig cfg;
  cfg.Platform = "android";
  json c = configJson(cfg);
  EXPECT_EQ(c["artifacts"],
            json::parse(R"([{"name":"apk","path":"**/build/outputs/apk/**/*.apk","type":"apk"}])"));
  EXPECT_EQ(c["app_id"], kApp.String());
  for (const char* absent : {"caches", "env", "framework", "image", "secret_refs", "source_subdir"})
    EXPECT_FALSE(c.contains(absent)) << absent;
  EXPECT_FALSE(c.contains("id"));
  EXPECT_FALSE(c.contains("name"));
  EXPECT_FALSE(c.contains("is_default"));

  cfg.Platform = "ios";
  EXPECT_EQ(configJson(cfg)["artifacts"][0]["path"], "build/**/*.app");
  cfg.Output = "  out/Shop.app ";
  EXPECT_EQ(configJson(cfg)["artifacts"][0],
            json({{"name", "app"}, {"path", "out/Shop.app"}, {"type", "app"}}));

  struct Sub {
    std::string in;
    std::string want;
  };
  for (const Sub& s : std::vector<Sub>{
           {".", ""}, {"/", ""}, {"apps/mobile/", "apps/mobile"}, {" /apps/ ", "apps"}, {"", ""}}) {
    cfg.SourceSubdir = s.in;
    json got = configJson(cfg);
    EXPECT_EQ(got.value("source_subdir", ""), s.want) << s.in;
  }
  cfg.Source = {.Type = " GIT ", .RepoURL = "https://git.example/shop.git", .Subdir = "/ios/"};
  EXPECT_EQ(configJson(cfg)["source_subdir"], "ios") << "a repository source's subdir wins";

  cfg.Env = std::map<std::string, std::string>{{"A", "1"}};
  cfg.Secrets = {"S"};
  cfg.Caches = {{"pods", {"Pods", "~/.cocoapods"}}};
  cfg.Framework = "expo";
  cfg.Image = "macos-15";
  c = configJson(cfg);
  EXPECT_EQ(c["env"], json({{"A", "1"}}));
  EXPECT_EQ(c["secret_refs"], json({"S"}));
  EXPECT_EQ(c["caches"], json::parse(R"([{"key":"pods","paths":["Pods","~/.cocoapods"]}])"));
  EXPECT_EQ(c["framework"], "expo");
  EXPECT_EQ(c["image"], "macos-15");
}

TEST(RemoteBuildConfig, PlatformRecordFromTheRecipe) {
  config::EffectiveBuildRecipe recipe = tamso::testing::sampleBuildRecipe();
  recipe.OutputPath = "out/app.apk";
  remoteBuildPlatformConfig cfg =
      remoteBuildPlatformConfigFromRecipe("android", kApp.String(), recipe);
  EXPECT_EQ(cfg.Platform, "android");
  EXPECT_EQ(cfg.PlatformKey, "android");
  EXPECT_EQ(cfg.AppID, kApp.String());
  EXPECT_EQ(cfg.Output, "out/app.apk");
  EXPECT_EQ(cfg.Commands, recipe.BuildCommands);
  EXPECT_EQ(cfg.TimeoutSeconds, 1200);
  EXPECT_EQ(cfg.SourceSubdir, "") << "set by the build command, not here";
  ASSERT_TRUE(cfg.Env.has_value());
  recipe.Env.clear();
  EXPECT_FALSE(
      remoteBuildPlatformConfigFromRecipe("android", kApp.String(), recipe).Env.has_value());
}

TEST(RemoteBuildSourceRules, RepositorySourceAndItsNormalForm) {
  EXPECT_TRUE(remoteBuildUsesGitSource({.Type = " Git ", .RepoURL = " r "}));
  EXPECT_FALSE(remoteBuildUsesGitSource({.Type = "git", .RepoURL = "  "}));
  EXPECT_FALSE(remoteBuildUsesGitSource({.Type = "archive", .RepoURL = "r"}));
  config::BuildSource n = normalizeRemoteGitSource({.Type = " GIT ",
                                                    .RepoURL = " https://x/y.git ",
                                                    .Ref = " main ",
                                                    .Subdir = " /a/b/ ",
                                                    .LFS = true});
  EXPECT_EQ(n, (config::BuildSource{"git", "https://x/y.git", "main", "a/b", true}));
}

}  // namespace
}  // namespace tamso::build
