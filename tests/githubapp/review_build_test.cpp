#include "githubapp/review_build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "config/config_error.h"
#include "config/project_context.h"
#include "githubapp/review_setup.h"
#include "support/temp_dirs.h"

namespace tamso::githubapp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kIOS[] = "a1000000-0000-4000-8000-000000000011";
constexpr char kAndroid[] = "a1000000-0000-4000-8000-000000000022";

std::string recipe(const std::string& platform, bool bound) {
  std::string out = "            " + platform + ":\n";
  if (bound)
    out += std::string("                app_id: ") + (platform == "ios" ? kIOS : kAndroid) + "\n";
  out += "                build_commands:\n                    - make " + platform +
         "\n                output_path: out/app\n";
  return out;
}

// A project file with the given build profiles (name -> recipes text) and
// pr_review text.
std::string document(const std::vector<std::pair<std::string, std::string>>& profiles,
                     const std::string& review = "") {
  std::string out = std::string("project:\n    id: ") + kID + "\n";
  if (!profiles.empty()) {
    out += "build:\n    framework: react_native\n    profiles:\n";
    for (const auto& [name, recipes] : profiles)
      out += "        " + name + ":\n" + recipes;
  }
  return out + review;
}

// The questions asked and the apps chosen, answered from scripts.
struct scriptedPrompts {
  std::deque<int> answers;
  std::vector<std::pair<std::string, std::vector<std::string>>> questions;
  std::vector<std::string> app_platforms;
  std::optional<base::Error> app_failure;

  reviewBuildPrompts prompts() {
    reviewBuildPrompts p;
    p.promptGithubSetupSelect = [this](
                                    std::string_view message,
                                    const std::vector<std::string>& options) -> base::Result<int> {
      questions.emplace_back(std::string(message), options);
      if (answers.empty()) return base::Error("no answer scripted");
      int a = answers.front();
      answers.pop_front();
      return a;
    };
    p.selectGithubSetupApp = [this](const std::string& platform) -> base::Result<std::string> {
      app_platforms.push_back(platform);
      if (app_failure) return *app_failure;
      return std::string(platform == "ios" ? kIOS : kAndroid);
    };
    return p;
  }
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const auto& q : questions)
      out.push_back(q.first);
    return out;
  }
};

class ReviewBuildTest : public ::testing::Test {
 protected:
  config::ProjectContext project(const std::string& yaml) {
    tree_.WriteConfig(yaml);
    auto ctx = config::ResolveProjectContext(tree_.root(), "");
    EXPECT_TRUE(ctx.ok()) << ctx.error().text();
    return ctx.ok() ? *ctx : config::ProjectContext{};
  }

  harness::TempWorktree tree_;
};

constexpr char kPlatformQuestion[] = "Which platforms will CI upload to Tamso?";
constexpr char kModeQuestion[] = "How should pull request builds be produced?";
constexpr char kProfileQuestion[] = "Which build profile should pull requests use?";

TEST_F(ReviewBuildTest, AMissingSectionIsAskedForAndBuiltWithOnlyItsKeys) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> profiles;
    std::deque<int> answers;
    std::vector<std::string> asked;
    std::vector<std::string> apps;
    config::AuthoredReviewBuild build;
  } cases[] = {
      {"no profiles: only the platforms",
       {},
       {0},
       {kPlatformQuestion},
       {"ios"},
       {.Kind = "ci_upload_to_tamso", .AppIDs = config::AuthoredExternalCIAppIDs{.IOS = kIOS}}},
      {"both platforms: iOS first",
       {},
       {2},
       {kPlatformQuestion},
       {"ios", "android"},
       {.Kind = "ci_upload_to_tamso",
        .AppIDs = config::AuthoredExternalCIAppIDs{.IOS = kIOS, .Android = kAndroid}}},
      {"one profile: the mode, no profile question",
       {{"release", recipe("ios", true)}},
       {0},
       {kModeQuestion},
       {},
       {.Kind = "tamso", .Profile = "release"}},
      {"a profile whose recipe has no app: that app is chosen",
       {{"release", recipe("ios", true) + recipe("android", false)}},
       {0},
       {kModeQuestion},
       {"android"},
       {.Kind = "tamso", .Profile = "release"}},
      {"profiles but CI uploads",
       {{"release", recipe("ios", false)}},
       {1, 1},
       {kModeQuestion, kPlatformQuestion},
       {"android"},
       {.Kind = "ci_upload_to_tamso",
        .AppIDs = config::AuthoredExternalCIAppIDs{.Android = kAndroid}}},
      {"two profiles: the chosen one of the sorted names",
       {{"release", recipe("ios", true)}, {"debug", recipe("android", true)}},
       {0, 1},
       {kModeQuestion, kProfileQuestion},
       {},
       {.Kind = "tamso", .Profile = "release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::ProjectContext local = project(document(c.profiles));
    const std::string before = tree_.Read(".tamso/config.yaml");
    scriptedPrompts s{.answers = c.answers};
    auto done = completeGithubSetupConfiguration(local, s.prompts());
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_TRUE(done->changed);
    EXPECT_EQ(s.asked(), c.asked);
    EXPECT_EQ(s.app_platforms, c.apps);
    ASSERT_TRUE(done->authored.PRReview);
    const config::AuthoredPRReview& review = *done->authored.PRReview;
    EXPECT_EQ(review.Build, c.build);
    EXPECT_EQ(review.ProofOfChanges,
              (config::AuthoredProofOfChanges{
                  .Enabled = true, .Harness = config::AuthoredProofHarness{.Kind = "tamso"}}));
    EXPECT_FALSE(review.Enabled);
    EXPECT_FALSE(review.ReviewTriggers);
    EXPECT_THAT(review.WorkflowIDs, IsEmpty());
    EXPECT_FALSE(review.StrictCICheck);
    EXPECT_EQ(tree_.Read(".tamso/config.yaml"), before) << "the file is never written";
    EXPECT_FALSE(local.Authored.PRReview) << "the local project is not changed";
  }
}

TEST_F(ReviewBuildTest, TheProfileQuestionListsNamesInByteOrder) {
  config::ProjectContext local = project(document({{"release", recipe("ios", true)},
                                                   {"debug", recipe("ios", true)},
                                                   {"Beta", recipe("ios", true)}}));
  scriptedPrompts s{.answers = {0, 0}};
  auto done = completeGithubSetupConfiguration(local, s.prompts());
  ASSERT_TRUE(done.ok()) << done.error().text();
  ASSERT_EQ(s.questions.size(), 2u);
  EXPECT_THAT(s.questions[0].second,
              ElementsAre("Build with Tamso from a named profile", "Upload builds from CI"));
  EXPECT_THAT(s.questions[1].second, ElementsAre("Beta", "debug", "release"));
  EXPECT_EQ(done->authored.PRReview->Build.Profile, "Beta");
}

TEST_F(ReviewBuildTest, AnExistingSectionIsKeptAndOnlyMissingRecipeAppsAreFilled) {
  const std::string managed =
      "pr_review:\n    enabled: false\n    build:\n        kind: tamso\n        profile: release\n";
  // Complete: nothing asked, unchanged.
  {
    config::ProjectContext local =
        project(document({{"release", recipe("ios", true) + recipe("android", true)}}, managed));
    scriptedPrompts s;
    auto done = completeGithubSetupConfiguration(local, s.prompts());
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_FALSE(done->changed);
    EXPECT_THAT(s.questions, IsEmpty());
    EXPECT_THAT(s.app_platforms, IsEmpty());
    EXPECT_EQ(done->authored, local.Authored);
  }
  // The Android recipe has no app: only it is asked for.
  {
    config::ProjectContext local =
        project(document({{"release", recipe("ios", true) + recipe("android", false)}}, managed));
    scriptedPrompts s;
    auto done = completeGithubSetupConfiguration(local, s.prompts());
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_TRUE(done->changed);
    EXPECT_THAT(s.questions, IsEmpty());
    EXPECT_THAT(s.app_platforms, ElementsAre("android"));
    const auto& profile = done->authored.Build->Profiles.at("release");
    EXPECT_EQ(profile.Android->AppID, kAndroid);
    EXPECT_EQ(profile.IOS->AppID, kIOS);
    EXPECT_EQ(done->authored.PRReview->Enabled, false) << "the section's own keys stay";
  }
  // CI uploads with their app ids: nothing is added.
  {
    config::ProjectContext local = project(document(
        {}, std::string("pr_review:\n    build:\n        kind: ci_upload_to_tamso\n        "
                        "app_ids:\n            android: ") +
                kAndroid + "\n"));
    scriptedPrompts s;
    auto done = completeGithubSetupConfiguration(local, s.prompts());
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_FALSE(done->changed);
    EXPECT_THAT(s.app_platforms, IsEmpty());
  }
}

TEST_F(ReviewBuildTest, FailuresOfPromptsAndAppChoicesEndTheCompletion) {
  // A failed question.
  {
    config::ProjectContext local = project(document({}));
    scriptedPrompts s;  // no answers: the prompt fails
    auto done = completeGithubSetupConfiguration(local, s.prompts());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), "no answer scripted");
  }
  // A failed app choice for CI uploads and for a profile recipe.
  {
    config::ProjectContext local = project(document({}));
    scriptedPrompts s{.answers = {1}, .app_failure = base::Error("cancelled")};
    auto done = completeGithubSetupConfiguration(local, s.prompts());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), "select android app for CI uploads: cancelled");
  }
  {
    config::ProjectContext local = project(
        document({{"release", recipe("ios", false)}},
                 "pr_review:\n    build:\n        kind: tamso\n        profile: release\n"));
    scriptedPrompts s{.app_failure = base::Error("cancelled")};
    auto done = completeGithubSetupConfiguration(local, s.prompts());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), "select ios app for profile \"release\": cancelled");
  }
}

TEST(ReviewBuildNames, ProjectNameAndSummary) {
  struct NameCase {
    std::string root, name;
  } names[] = {{"/work/apps/shop", "shop"},
               {"/work/apps/shop/", "shop"},
               {"/", "project"},
               {"", "project"},
               {".", "project"}};
  for (const NameCase& c : names)
    EXPECT_EQ(githubSetupProjectName(c.root), c.name) << c.root;

  using Summary = std::pair<std::string, std::string>;
  EXPECT_EQ(githubSetupBuildSummary({.Kind = "tamso", .Profile = "release"}),
            Summary("Review builds:", "Tamso profile release"));
  EXPECT_EQ(githubSetupBuildSummary(
                {.Kind = "ci_upload_to_tamso",
                 .AppIDs = config::AuthoredExternalCIAppIDs{.IOS = kIOS, .Android = kAndroid}}),
            Summary("Review builds:", "CI uploads for iOS and Android"));
  EXPECT_EQ(
      githubSetupBuildSummary({.Kind = "ci_upload_to_tamso",
                               .AppIDs = config::AuthoredExternalCIAppIDs{.Android = kAndroid}}),
      Summary("Review builds:", "CI uploads for Android"));
}

}  // namespace
}  // namespace tamso::githubapp
