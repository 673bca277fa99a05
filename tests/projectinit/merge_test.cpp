// `init --detect`: the detected configuration merged with the one on disk,
// checked through the canonical writer's YAML.
#include "projectinit/merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/canonical_config.h"
#include "projectinit/draft.h"

namespace tamso::projectinit {
namespace {

using ::testing::HasSubstr;

constexpr char kMergeID[] = "c3e1f5a7-9b2d-4c6e-8f0a-1b3d5f7a9c2e";

config::AuthoredConfig mergeParsed(const std::string& yaml) {
  base::Result<config::AuthoredConfig> c = config::ParseAuthoredConfig(yaml);
  EXPECT_TRUE(c.ok()) << c.error().text() << "\n" << yaml;
  return c.ok() ? *c : config::AuthoredConfig{};
}

initBuildRecipeDraft mergeRecipe(std::string command, std::string output) {
  initBuildRecipeDraft r;
  r.BuildCommands = {std::move(command)};
  r.OutputPath = std::move(output);
  return r;
}

// The merge of the draft's configuration with the existing text, as YAML.
std::string merged(const initConfigDraft& draft, const std::string& existing_yaml) {
  base::Result<config::AuthoredConfig> detected = draft.canonicalAuthoredConfig();
  if (!detected.ok()) return "error: " + detected.error().text();
  config::AuthoredConfig existing = mergeParsed(existing_yaml);
  base::Status status = mergeExistingCanonicalInitConfig(&*detected, &existing, &draft);
  if (!status.ok()) return "error: " + status.error().text();
  base::Result<std::string> bytes = config::MarshalCanonicalConfig(*detected);
  return bytes.ok() ? *bytes : "error: " + bytes.error().text();
}

initConfigDraft draftOf(std::string framework, std::map<std::string, initBuildRecipeDraft> r) {
  initConfigDraft d;
  d.Project.ID = kMergeID;
  d.IdleTimeoutSeconds = kInitIdleTimeoutSeconds;
  d.Build.Framework = std::move(framework);
  d.Build.Recipes = std::move(r);
  return d;
}

const std::string kHead = std::string("project:\n    id: ") + kMergeID + "\n";

const std::string kExisting = kHead +
                              "session:\n    idle_timeout_seconds: 600\n"
                              "build:\n    framework: ios\n    profiles:\n"
                              "        development:\n            ios:\n"
                              "                app_id: d7a2e941-5b3c-4f6d-8e1a-2c4b6d8f0a13\n"
                              "                build_commands:\n"
                              "                    - make old\n"
                              "                output_path: old/App.app\n"
                              "                image: macos-14\n"
                              "        release:\n            ios:\n"
                              "                build_commands:\n"
                              "                    - make release\n"
                              "                output_path: rel/App.app\n"
                              "pr_review:\n    enabled: true\n    build:\n        kind: tamso\n"
                              "        profile: release\n";

TEST(InitMerge, GoldenMerges) {
  struct Case {
    std::string name;
    initConfigDraft draft;
    std::string existing;
    std::string yaml;
  };
  initBuildRecipeDraft placeholder = mergeRecipe("", "new/App.app");
  placeholder.BuildCommands.clear();
  placeholder.IncompleteDetectorPlaceholder = true;
  for (const Case& c : std::vector<Case>{
           {"session, review, profiles and app id survive",
            draftOf("ios", {{"ios", mergeRecipe("make new", "new/App.app")}}), kExisting,
            kHead + "session:\n    idle_timeout_seconds: 600\n"
                    "build:\n    framework: ios\n    profiles:\n"
                    "        development:\n            ios:\n"
                    "                app_id: d7a2e941-5b3c-4f6d-8e1a-2c4b6d8f0a13\n"
                    "                build_commands:\n"
                    "                    - make new\n"
                    "                output_path: new/App.app\n"
                    "                image: macos-14\n"
                    "        release:\n            ios:\n"
                    "                build_commands:\n"
                    "                    - make release\n"
                    "                output_path: rel/App.app\n"
                    "pr_review:\n    enabled: true\n    build:\n        kind: tamso\n"
                    "        profile: release\n"},
           {"placeholder keeps the file's commands, takes its output",
            draftOf("ios", {{"ios", placeholder}}), kExisting,
            kHead + "session:\n    idle_timeout_seconds: 600\n"
                    "build:\n    framework: ios\n    profiles:\n"
                    "        development:\n            ios:\n"
                    "                app_id: d7a2e941-5b3c-4f6d-8e1a-2c4b6d8f0a13\n"
                    "                build_commands:\n"
                    "                    - make old\n"
                    "                output_path: new/App.app\n"
                    "                image: macos-14\n"
                    "        release:\n            ios:\n"
                    "                build_commands:\n"
                    "                    - make release\n"
                    "                output_path: rel/App.app\n"
                    "pr_review:\n    enabled: true\n    build:\n        kind: tamso\n"
                    "        profile: release\n"},
           {"no detected build keeps the existing build whole", draftOf("ios", {}), kExisting,
            kExisting},
           {"file without session gets none", draftOf("", {}), kHead, kHead},
       }) {
    EXPECT_EQ(merged(c.draft, c.existing), c.yaml) << c.name;
  }
}

TEST(InitMerge, ManagedReviewProfile) {
  const std::string expo =
      kHead +
      "build:\n    framework: expo\n    profiles:\n"
      "        preview:\n            ios:\n"
      "                build_commands:\n"
      "                    - eas build\n"
      "                output_path: a.app\n"
      "pr_review:\n    build:\n        kind: tamso\n        profile: preview\n";
  // Unchanged framework: the review profile is added to the detected ones.
  std::string kept = merged(draftOf("expo", {{"ios-dev", mergeRecipe("eas dev", "d.app")}}), expo);
  EXPECT_THAT(kept, HasSubstr("        preview:\n"));
  EXPECT_THAT(kept, HasSubstr("        dev:\n"));
  EXPECT_THAT(kept, HasSubstr("pr_review:\n"));

  // A changed framework would lose it.
  EXPECT_EQ(merged(draftOf("react_native", {{"ios-dev", mergeRecipe("x", "d.app")}}), expo),
            "error: cannot preserve managed PR-review profile \"preview\" after build framework "
            "changed from \"expo\" to \"react_native\"; update pr_review or use tamso init "
            "--force to replace the existing configuration");

  // Without a detected build section the profile comes over with the framework.
  config::AuthoredConfig detected = mergeParsed(kHead);
  config::AuthoredConfig existing = mergeParsed(expo);
  ASSERT_TRUE(preserveManagedReviewProfile(detected, existing).ok());
  ASSERT_TRUE(detected.Build);
  EXPECT_EQ(detected.Build->Framework, "expo");
  EXPECT_EQ(detected.Build->Profiles.size(), 1u);
}

TEST(InitMerge, RecipeFields) {
  config::AuthoredBuildRecipe existing;
  existing.AppID = "a";
  existing.BuildCommands = std::vector<config::BuildStepItem>{config::BuildStepItem::Plain("old")};
  existing.Secrets = {"S"};
  config::AuthoredBuildRecipe detected;
  detected.BuildCommands = std::vector<config::BuildStepItem>{config::BuildStepItem::Plain("new")};
  detected.TimeoutSeconds = 60;

  auto out = mergeExistingCanonicalInitRecipe(existing, detected, false);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->AppID, "a");
  EXPECT_EQ(out->BuildCommands->front().Command, "new");
  EXPECT_EQ(out->TimeoutSeconds, 60);
  EXPECT_EQ(out->Secrets, std::vector<std::string>{"S"});
  EXPECT_EQ(
      mergeExistingCanonicalInitRecipe(existing, detected, true)->BuildCommands->front().Command,
      "old");
  EXPECT_EQ(mergeExistingCanonicalInitRecipe(std::nullopt, detected, true), detected);
  EXPECT_EQ(mergeExistingCanonicalInitRecipe(existing, std::nullopt, true), existing);

  initConfigDraft draft = draftOf("ios", {});
  initBuildRecipeDraft marked;
  marked.IncompleteDetectorPlaceholder = true;
  draft.Build.Recipes["ios-dev"] = marked;
  EXPECT_TRUE(shouldPreserveIncompleteDetectedBuildCommands(&draft, "dev", "ios"));
  EXPECT_FALSE(shouldPreserveIncompleteDetectedBuildCommands(&draft, "dev", "android"));
  EXPECT_FALSE(shouldPreserveIncompleteDetectedBuildCommands(nullptr, "dev", "ios"));
}

}  // namespace
}  // namespace tamso::projectinit
