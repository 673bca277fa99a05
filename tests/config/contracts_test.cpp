#include "config/contracts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/authored_config.h"
#include "config/normalize.h"
#include "config_test_support.h"

namespace tamso::config {
namespace {

using namespace tamso::config::testing;

AuthoredBuildRecipe Recipe() {
  AuthoredBuildRecipe r;
  r.BuildCommands = std::vector<BuildStepItem>{BuildStepItem::Plain("make")};
  return r;
}

AuthoredConfig Minimal() {
  AuthoredConfig c;
  c.Project.ID = kProjectID;
  return c;
}

AuthoredConfig WithProfile(const std::string& name, AuthoredBuildRecipe ios) {
  AuthoredConfig c = Minimal();
  c.Build.emplace();
  c.Build->Framework = "ios";
  c.Build->Profiles[name].IOS = std::move(ios);
  return c;
}

std::string Repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += unit;
  return out;
}

TEST(ValidateContract, ProjectAndSession) {
  AuthoredConfig c = Minimal();
  EXPECT_TRUE(ValidateContract(c).ok());
  c.Project.ID = "not-a-uuid";
  EXPECT_TRUE(
      FailsWith(ValidateContract(c), Invalid({"project", "id"}, "project.id must be a UUID")));
  c.Project.ID = std::string("{") + kProjectID + "}";
  EXPECT_TRUE(ValidateContract(c).ok()) << "accepted forms are not rewritten here";

  c = Minimal();
  c.Session.emplace();
  c.Session->IdleTimeoutSeconds = 0;
  EXPECT_TRUE(FailsWith(ValidateContract(c),
                        Invalid({"session", "idle_timeout_seconds"},
                                "session.idle_timeout_seconds must be between 1 and 2147483647")));
  c.Session->IdleTimeoutSeconds = 2147483647;
  c.Session->BeforeScript.emplace();
  c.Session->BeforeScript->TimeoutSeconds = 2147483648;
  EXPECT_TRUE(
      FailsWith(ValidateContract(c),
                Invalid({"session", "before_script", "timeout_seconds"},
                        "session.before_script.timeout_seconds must be between 1 and 2147483647")));
}

TEST(ValidateContract, BuildSection) {
  AuthoredConfig c = WithProfile("dev", Recipe());
  EXPECT_TRUE(ValidateContract(c).ok());
  c.Build->Framework = "IOS";
  EXPECT_TRUE(FailsWith(ValidateContract(c),
                        Invalid({"build", "framework"}, "build.framework is unsupported")));

  c = WithProfile(" dev", Recipe());
  EXPECT_TRUE(FailsWith(ValidateContract(c),
                        Invalid({"build", "profiles", " dev"},
                                "build.profiles must be trimmed and contain 1-128 characters")));
  // Characters are code points: 128 two-byte characters pass, 129 fail.
  c = WithProfile(Repeat("é", 128), Recipe());
  EXPECT_TRUE(ValidateContract(c).ok());
  c = WithProfile(Repeat("é", 129), Recipe());
  EXPECT_TRUE(FailsWith(ValidateContract(c),
                        Invalid({"build", "profiles", Repeat("é", 129)},
                                "build.profiles must be trimmed and contain 1-128 characters")));
  c = WithProfile("", Recipe());
  EXPECT_FALSE(ValidateContract(c).ok());

  // Profiles in byte order: of b and a, a is reported.
  c = WithProfile("b", Recipe());
  c.Build->Profiles["b"].IOS->AppID = "bad";
  c.Build->Profiles["a"].Android = Recipe();
  c.Build->Profiles["a"].Android->AppID = "bad";
  EXPECT_TRUE(
      FailsWith(ValidateContract(c), Invalid({"build", "profiles", "a", "android", "app_id"},
                                             "build.profiles.a.android.app_id must be a UUID")));

  c = WithProfile("dev", Recipe());
  c.Build->Profiles["dev"].IOS.reset();
  EXPECT_TRUE(FailsWith(
      ValidateContract(c),
      Invalid({"build", "profiles", "dev"}, "build.profiles.dev must declare a platform recipe")));

  // Build-level caches come before the profiles.
  c = WithProfile(" dev", Recipe());
  c.Build->Caches = {{"-x", {"a"}}};
  EXPECT_TRUE(FailsWith(
      ValidateContract(c),
      Invalid(
          {"build", "caches", "0", "key"},
          "build.caches.0.key must contain only letters, numbers, dots, hyphens, or underscores")));
}

TEST(ValidateContract, Recipes) {
  const KeyPath ios = {"build", "profiles", "dev", "ios"};
  auto at = [&](std::string last) {
    KeyPath p = ios;
    p.push_back(std::move(last));
    return p;
  };
  AuthoredBuildRecipe r = Recipe();
  r.BuildCommands.reset();
  EXPECT_TRUE(FailsWith(ValidateContract(WithProfile("dev", r)),
                        Want{"contract", "missing_field", at("build_commands"),
                             "build.profiles.dev.ios.build_commands is required"}));

  r = Recipe();
  r.BuildCommands->clear();
  EXPECT_TRUE(ValidateContract(WithProfile("dev", r)).ok()) << "an empty list is present";

  r = Recipe();
  r.TimeoutSeconds = 0;
  EXPECT_TRUE(FailsWith(ValidateContract(WithProfile("dev", r)),
                        Invalid(at("timeout_seconds"),
                                "build.profiles.dev.ios.timeout_seconds must be between 1 and "
                                "2147483647")));

  r = Recipe();
  r.AppID = "x";
  r.TimeoutSeconds = 0;
  EXPECT_TRUE(FailsWith(ValidateContract(WithProfile("dev", r)),
                        Invalid(at("app_id"), "build.profiles.dev.ios.app_id must be a UUID")));

  r = Recipe();
  r.OutputPath = "/abs";
  EXPECT_TRUE(FailsWith(ValidateContract(WithProfile("dev", r)),
                        Invalid(at("output_path"),
                                "build.profiles.dev.ios.output_path must stay relative to the "
                                "project root")));

  r = Recipe();
  r.Caches = {{"ok", {}}};
  EXPECT_TRUE(FailsWith(ValidateContract(WithProfile("dev", r)),
                        Invalid({"build", "profiles", "dev", "ios", "caches", "0", "paths"},
                                "build.profiles.dev.ios.caches.0.paths must not be empty")));

  // Step contracts come before the app id.
  r = Recipe();
  r.AppID = "x";
  r.SetupCommands = {BuildStepItem::Plain(" ")};
  EXPECT_TRUE(FailsWith(ValidateContract(WithProfile("dev", r)),
                        Invalid({"build", "profiles", "dev", "ios", "setup_commands", "0"},
                                "build commands must not contain blank commands")));
}

TEST(ValueRules, Seconds) {
  EXPECT_TRUE(validateDatabaseSeconds("t", std::nullopt).ok());
  EXPECT_TRUE(validateDatabaseSeconds("t", 1).ok());
  EXPECT_TRUE(validateDatabaseSeconds("t", 2147483647).ok());
  EXPECT_TRUE(FailsPlain(validateDatabaseSeconds("t", -5), "t must be between 1 and 2147483647"));
}

TEST(ValueRules, OutputPath) {
  const char* pass[] = {"dist/app.apk", "dist/", "build/outputs/app-release.aab", "a..b/c"};
  for (const char* p : pass) {
    EXPECT_TRUE(validateOutputPath("o", std::string(p)).ok()) << p;
  }
  const char* escape[] = {"/abs", "a//b", "./a", "a/../b", "a\\b", "..", "a/."};
  for (const char* p : escape) {
    EXPECT_TRUE(FailsPlain(validateOutputPath("o", std::string(p)),
                           "o must stay relative to the project root"))
        << p;
  }
  EXPECT_TRUE(FailsPlain(validateOutputPath("o", std::string("a\0b", 3)),
                         "o must stay relative to the project root"));
  EXPECT_TRUE(
      FailsPlain(validateOutputPath("o", std::string("")), "o must be non-empty and trimmed"));
  EXPECT_TRUE(
      FailsPlain(validateOutputPath("o", std::string("dist ")), "o must be non-empty and trimmed"));
  EXPECT_TRUE(FailsPlain(validateOutputPath("o", std::string("\u00a0dist")),
                         "o must be non-empty and trimmed"));
  EXPECT_TRUE(validateOutputPath("o", std::nullopt).ok());
  EXPECT_TRUE(validateOutputPath("o", Repeat("a", 1200)).ok());
  EXPECT_TRUE(validateOutputPath("o", Repeat("ж", 1200)).ok());
  EXPECT_TRUE(
      FailsPlain(validateOutputPath("o", Repeat("ж", 1201)), "o must be at most 1200 characters"));
}

TEST(ValueRules, ReviewPathFilter) {
  for (const char* p : {"src/**", "**", "apps/*/src", "a..b"}) {
    EXPECT_TRUE(validateReviewPathFilter(p).ok()) << p;
  }
  for (const char* p : {"/src", "src/", "a//b", "./a", "a/./b", "a\\b", "a/..", ".."}) {
    EXPECT_TRUE(FailsPlain(validateReviewPathFilter(p),
                           "review path filters must be valid repository-relative globs"))
        << p;
  }
  for (std::string p : {std::string(""), std::string(" src"), Repeat("ä", 1025)}) {
    EXPECT_TRUE(FailsPlain(validateReviewPathFilter(p),
                           "review path filters must contain 1-1024 trimmed characters"))
        << p;
  }
  EXPECT_TRUE(validateReviewPathFilter(Repeat("ä", 1024)).ok());
}

TEST(ValueRules, Caches) {
  const KeyPath p = {"build", "caches"};
  for (std::string key : {std::string("node_modules"), std::string("a.b-c_d"), std::string("0"),
                          std::string("Z9.-_"), Repeat("k", 128)}) {
    EXPECT_TRUE(validateCachesAtPath(p, {{key, {"x"}}}).ok()) << key;
  }
  for (std::string key :
       {std::string("-x"), std::string(".x"), std::string("_x"), std::string("a b"),
        std::string("a/b"), std::string(""), std::string("é"), std::string("aé"),
        std::string("a\0b", 3), Repeat("k", 129), std::string("a\n")}) {
    EXPECT_TRUE(FailsWith(validateCachesAtPath(p, {{"ok", {"x"}}, {key, {"x"}}}),
                          Invalid({"build", "caches", "1", "key"},
                                  "build.caches.1.key must contain only letters, numbers, dots, "
                                  "hyphens, or underscores")))
        << key;
  }
  for (std::string path : {std::string("node_modules"), std::string(".gradle/caches"),
                           std::string("a..b"), Repeat("p", 1024)}) {
    EXPECT_TRUE(validateCachesAtPath(p, {{"k", {path}}}).ok()) << path;
  }
  for (std::string path :
       {std::string("~/.gradle"), std::string("/tmp"), std::string("%APPDATA%"),
        std::string("dir/"), std::string("a//b"), std::string("a/../b"), std::string("../x"),
        std::string("."), std::string(".."), std::string(""), std::string(" x"), std::string("./x"),
        std::string("a\0b", 3), Repeat("p", 1025)}) {
    EXPECT_TRUE(
        FailsWith(validateCachesAtPath(p, {{"k", {"ok", path}}}),
                  Invalid({"build", "caches", "0", "paths"},
                          "build.caches.0.paths must contain valid project-relative paths")))
        << path;
  }
  EXPECT_TRUE(FailsWith(validateCaches("build.profiles.dev.ios.caches", {{"k", {}}}),
                        Invalid({"build", "profiles", "dev", "ios", "caches", "0", "paths"},
                                "build.profiles.dev.ios.caches.0.paths must not be empty")));
}

TEST(CleanSlashPath, Forms) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"a/b", "a/b"},
      {"a//b", "a/b"},
      {"./a", "a"},
      {"a/./b", "a/b"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"../x", "../x"},
      {"../../x", "../../x"},
      {"a/../../x", "../x"},
      {"dir/", "dir"},
      {"/..", "/"},
      {"/a/../..", "/"},
      {"..cache/x", "..cache/x"},
      {"a/b/../../..", ".."},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(cleanSlashPath(in), want) << in;
  }
}

AuthoredConfig WithReview(AuthoredPRReview review) {
  AuthoredConfig c = WithProfile("dev", Recipe());
  c.PRReview = std::move(review);
  return c;
}

AuthoredPRReview Managed(std::string profile = "dev") {
  AuthoredPRReview r;
  r.Build.Kind = "tamso";
  r.Build.Profile = std::move(profile);
  return r;
}

TEST(ValidateContract, ReviewTriggersAndWorkflows) {
  EXPECT_TRUE(ValidateContract(WithReview(Managed())).ok());

  AuthoredPRReview r = Managed();
  r.ReviewTriggers.emplace();
  r.ReviewTriggers->Paths = {"src/**", "src/"};
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(r)),
                        Invalid({"pr_review", "review_triggers", "paths", "1"},
                                "review path filters must be valid repository-relative globs")));

  r = Managed();
  r.ReviewTriggers.emplace();
  r.ReviewTriggers->Labels = {"!wip", "!"};
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(r)),
                        Invalid({"pr_review", "review_triggers", "labels", "1"},
                                "pr_review.review_triggers.labels must contain trimmed non-empty "
                                "label names")));
  r.ReviewTriggers->Labels = {"ready", "ready"};
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(r)),
                        Invalid({"pr_review", "review_triggers", "labels", "1"},
                                "pr_review.review_triggers.labels must not contain duplicates")));
  r.ReviewTriggers->Labels = {"ready "};
  EXPECT_FALSE(ValidateContract(WithReview(r)).ok());

  r = Managed();
  r.WorkflowIDs = {kWorkflowID, "nope"};
  EXPECT_TRUE(FailsWith(
      ValidateContract(WithReview(r)),
      Invalid({"pr_review", "workflow_ids"}, "pr_review.workflow_ids must contain UUIDs")));

  r = Managed();
  r.StrictCICheck.emplace();
  EXPECT_TRUE(
      FailsPlain(ValidateContract(WithReview(r)), "pr_review.strict_ci_check.build is required"));
}

TEST(ValidateContract, ReviewHarness) {
  const KeyPath model = {"pr_review", "proof_of_changes", "harness", "model_id"};
  auto with = [](std::string kind, std::optional<std::string> model_id) {
    AuthoredPRReview r = Managed();
    r.ProofOfChanges.emplace();
    r.ProofOfChanges->Harness = AuthoredProofHarness{std::move(kind), std::move(model_id)};
    return ValidateContract(WithReview(r));
  };
  const std::string range =
      "pr_review.proof_of_changes.harness.model_id must contain 1-255 nonblank characters";
  EXPECT_TRUE(with("cursor", std::nullopt).ok());
  EXPECT_TRUE(with("cursor", Repeat("m", 255)).ok());
  EXPECT_TRUE(with("cursor", " " + Repeat("ü", 254)).ok()) << "counted untrimmed";
  EXPECT_TRUE(FailsWith(with("cursor", Repeat("ü", 256)), Invalid(model, range)));
  EXPECT_TRUE(FailsWith(with("cursor", "  "), Invalid(model, range)));
  EXPECT_TRUE(FailsWith(with("cursor", ""), Invalid(model, range)));
  EXPECT_TRUE(with("tamso", std::nullopt).ok());
  EXPECT_TRUE(
      FailsWith(with("tamso", "gpt"),
                Invalid(model, "pr_review.proof_of_changes.harness.model_id is cursor-only")));
  EXPECT_TRUE(FailsWith(with("Cursor", std::nullopt),
                        Invalid({"pr_review", "proof_of_changes", "harness", "kind"},
                                "pr_review.proof_of_changes.harness.kind is unsupported")));
}

TEST(ValidateContract, ReviewBuild) {
  const KeyPath profile = {"pr_review", "build", "profile"};
  const KeyPath app_ids = {"pr_review", "build", "app_ids"};

  AuthoredPRReview r = Managed();
  r.Build.Profile.reset();
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(r)),
                        Invalid(profile, "pr_review.build.profile is required for tamso")));
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(Managed("dev "))),
                        Invalid(profile,
                                "pr_review.build.profile must be trimmed and contain "
                                "1-128 characters")));
  r = Managed();
  r.Build.AppIDs.emplace();
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(r)),
                        Invalid(app_ids, "pr_review.build.app_ids is external-CI-only")));
  AuthoredConfig no_build = Minimal();
  no_build.PRReview = Managed();
  EXPECT_TRUE(FailsWith(ValidateContract(no_build),
                        Invalid(profile, "pr_review.build.profile requires build profiles")));
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(Managed("release"))),
                        Invalid(profile, "pr_review.build.profile must name a declared profile")));

  r = AuthoredPRReview{};
  r.Build.Kind = "ci_upload_to_tamso";
  EXPECT_TRUE(
      FailsWith(ValidateContract(WithReview(r)),
                Invalid(app_ids, "pr_review.build.app_ids must contain at least one platform")));
  r.Build.AppIDs.emplace();
  EXPECT_TRUE(
      FailsWith(ValidateContract(WithReview(r)),
                Invalid(app_ids, "pr_review.build.app_ids must contain at least one platform")));
  r.Build.AppIDs->IOS = kAppID;
  EXPECT_TRUE(ValidateContract(WithReview(r)).ok());
  r.Build.AppIDs->Android = "bad";
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(r)),
                        Invalid({"pr_review", "build", "app_ids", "android"},
                                "pr_review.build.app_ids must contain UUIDs")));
  r.Build.AppIDs->IOS = "bad";
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(r)),
                        Invalid({"pr_review", "build", "app_ids", "ios"},
                                "pr_review.build.app_ids must contain UUIDs")));
  r.Build.Profile = "dev";
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(r)),
                        Invalid(profile, "pr_review.build.profile is managed-build-only")));

  r = AuthoredPRReview{};
  r.Build.Kind = "github";
  EXPECT_TRUE(
      FailsWith(ValidateContract(WithReview(r)),
                Invalid({"pr_review", "build", "kind"}, "pr_review.build.kind is unsupported")));

  // The review checks run whether or not the policy is enabled, and in order:
  // triggers, workflows, strict check, harness, build.
  r = Managed("release");
  r.Enabled = false;
  r.ProofOfChanges.emplace();
  r.ProofOfChanges->Harness = AuthoredProofHarness{"other", std::nullopt};
  EXPECT_TRUE(FailsWith(ValidateContract(WithReview(r)),
                        Invalid({"pr_review", "proof_of_changes", "harness", "kind"},
                                "pr_review.proof_of_changes.harness.kind is unsupported")));
}

EffectiveBuildRecipe Effective() {
  EffectiveBuildRecipe r;
  r.Framework = "react_native";
  r.BuildCommands = {BuildStepItem::Plain("make")};
  r.SelectedProjectRoot = ".";
  r.ExecutionDirectory = ".";
  return r;
}

TEST(ValidateContract, EffectiveRecipe) {
  EXPECT_TRUE(ValidateContract(Effective()).ok());
  EffectiveBuildRecipe r = Effective();
  r.Framework = "web";
  r.BuildCommands.clear();
  EXPECT_TRUE(FailsPlain(ValidateContract(r), "framework is unsupported"));
  r.Framework = "expo";
  EXPECT_TRUE(FailsPlain(ValidateContract(r), "build_commands must contain at least one command"));

  r = Effective();
  r.SetupCommands = {BuildStepItem::Plain("")};
  r.BuildCommands = {BuildStepItem::Plain(" ")};
  EXPECT_TRUE(FailsWith(
      ValidateContract(r),
      Invalid({"setup_commands", "0"}, "build commands must not contain blank commands")));
  r = Effective();
  r.BuildCommands.push_back(BuildStepItem::Mapping(
      {{"android-signing", {{"keystore", "k"}, {"keystore_password", "p"}}}}));
  EXPECT_TRUE(ValidateContract(r).ok()) << "no platform: any known step";

  r = Effective();
  r.SelectedProjectRoot = " ";
  r.ExecutionDirectory = "";
  EXPECT_TRUE(FailsPlain(ValidateContract(r), "selected_project_root must not be empty"));
  r.SelectedProjectRoot = "apps";
  EXPECT_TRUE(FailsPlain(ValidateContract(r), "execution_directory must not be empty"));

  r = Effective();
  r.TimeoutSeconds = 0;
  r.OutputPath = "/x";
  EXPECT_TRUE(FailsPlain(ValidateContract(r), "timeout_seconds must be between 1 and 2147483647"));
  r.TimeoutSeconds = 60;
  EXPECT_TRUE(
      FailsWith(ValidateContract(r),
                Invalid({"output_path"}, "output_path must stay relative to the project root")));
  r.OutputPath.reset();
  r.Caches = {{"a b", {"x"}}};
  EXPECT_TRUE(FailsWith(
      ValidateContract(r),
      Invalid({"caches", "0", "key"},
              "caches.0.key must contain only letters, numbers, dots, hyphens, or underscores")));
}

}  // namespace
}  // namespace tamso::config
