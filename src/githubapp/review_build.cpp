/*
 * Completes the pr_review section of a project configuration by asking how review builds are made
 * and which apps receive them, and words the result for the summary.
 * completeGithubSetupConfiguration leads: it copies the configuration, calls
 * promptGithubReviewBuild when the section is absent, picks the apps still needed and validates
 * the result. A failing prompt ends the completion with its error, and the caller's configuration
 * stays as it was because all edits go to the copy.
 */
#include "githubapp/review_build.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/gotext.h"
#include "base/text.h"
#include "config/canonical_config.h"
#include "config/contracts.h"
#include "config/normalize.h"
#include "config/project_context.h"
#include "githubapp/review_setup.h"

namespace tamso::githubapp {

namespace {

// The sorted list is both what the profile question shows and what its answer indexes. Without a
// Build section it is empty, which makes promptGithubReviewBuild skip the mode question and settle
// on CI uploads.
std::vector<std::string> sortedProfileNames(const config::AuthoredConfig& authored) {
  std::vector<std::string> names;
  if (authored.Build) {
    for (const auto& [name, profile] : authored.Build->Profiles)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The profile's recipe for "ios" or "android".
std::optional<config::AuthoredBuildRecipe>& githubProfileRecipe(
    config::AuthoredBuildProfile& profile, std::string_view platform) {
  // Returned by reference so that the caller can fill in the app id in place. Anything other than
  // "ios" selects the Android recipe.
  return platform == "ios" ? profile.IOS : profile.Android;
}

}  // namespace

base::Result<reviewBuildChoice> promptGithubReviewBuild(const config::AuthoredConfig& authored,
                                                        const reviewBuildPrompts& prompts) {
  const std::vector<std::string> profiles = sortedProfileNames(authored);
  std::string kind = config::kReviewBuildExternalCI;
  if (!profiles.empty()) {
    int mode = TAMSO_TRY(prompts.promptGithubSetupSelect(
        "How should pull request builds be produced?",
        {"Build with Tamso from a named profile", "Upload builds from CI"}));
    if (mode == 0) kind = config::kReviewBuildManaged;
  }
  reviewBuildChoice choice;
  choice.build.Kind = kind;
  if (kind == config::kReviewBuildManaged) {
    // The managed kind is reached only with at least one profile, so front() has an element. A
    // sole profile is taken without a question.
    std::string profile = profiles.front();
    if (profiles.size() > 1) {
      int index = TAMSO_TRY(prompts.promptGithubSetupSelect(
          "Which build profile should pull requests use?", profiles));
      // The index comes from a function the caller supplies, so its range is checked before it is
      // used.
      if (index < 0 || static_cast<size_t>(index) >= profiles.size())
        return base::Error("no build profile was chosen");
      profile = profiles[static_cast<size_t>(index)];
    }
    choice.build.Profile = profile;
    return choice;
  }
  int platforms = TAMSO_TRY(prompts.promptGithubSetupSelect(
      "Which platforms will CI upload to Tamso?", {"iOS", "Android", "iOS and Android"}));
  switch (platforms) {
    case 0:
      choice.ci_platforms = {"ios"};
      break;
    case 1:
      choice.ci_platforms = {"android"};
      break;
    case 2:
      choice.ci_platforms = {"ios", "android"};
      break;
    default:
      return base::Error("no CI platforms were chosen");
  }
  // The ids stay empty here; completeGithubSetupConfiguration fills them from ci_platforms.
  choice.build.AppIDs = config::AuthoredExternalCIAppIDs{};
  return choice;
}

base::Result<completedReviewConfiguration> completeGithubSetupConfiguration(
    const config::ProjectContext& local, const reviewBuildPrompts& prompts) {
  // Copying by marshalling and parsing again also means that a configuration which fails either
  // step is refused before the first question.
  const std::string bytes = TAMSO_TRY(config::MarshalCanonicalConfig(local.Authored));
  completedReviewConfiguration out;
  out.authored = TAMSO_TRY(config::ParseAuthoredConfig(bytes));
  config::AuthoredConfig& copy = out.authored;

  if (!copy.PRReview) {
    reviewBuildChoice choice = TAMSO_TRY(promptGithubReviewBuild(copy, prompts));
    // ci_platforms is empty for a build from a profile, whose apps belong to its recipes and are
    // picked further down.
    for (const std::string& platform : choice.ci_platforms) {
      auto app = prompts.selectGithubSetupApp(platform);
      if (!app.ok())
        return base::Error::Wrap(fmt::format("select {} app for CI uploads", platform),
                                 app.error());
      if (!choice.build.AppIDs) choice.build.AppIDs = config::AuthoredExternalCIAppIDs{};
      (platform == "ios" ? choice.build.AppIDs->IOS : choice.build.AppIDs->Android) = *app;
    }
    config::AuthoredPRReview review;
    review.Build = std::move(choice.build);
    review.ProofOfChanges = config::AuthoredProofOfChanges{
        .Enabled = true, .Harness = config::AuthoredProofHarness{.Kind = config::kHarnessTamso}};
    copy.PRReview = std::move(review);
    out.changed = true;
  }

  // Applies to a section just created as well as to one that was already there, so an existing
  // managed section can still gain app ids.
  const config::AuthoredReviewBuild& build = copy.PRReview->Build;
  if (build.Kind == config::kReviewBuildManaged) {
    const std::string name = build.Profile.value_or("");
    if (copy.Build && copy.Build->Profiles.count(name) != 0) {
      // The recipes are edited in a copy of the profile, which must be stored back after the loop
      // or the picked ids would be lost.
      config::AuthoredBuildProfile profile = copy.Build->Profiles[name];
      for (const char* platform : {"ios", "android"}) {
        std::optional<config::AuthoredBuildRecipe>& recipe = githubProfileRecipe(profile, platform);
        // A platform without a recipe is not asked about, and an id of only white space counts as
        // missing. A profile with an iOS recipe whose id is " " and no Android recipe leads to one
        // question, for iOS.
        if (!recipe || (recipe->AppID && !base::text::TrimSpace(*recipe->AppID).empty())) continue;
        auto app = prompts.selectGithubSetupApp(platform);
        if (!app.ok()) {
          return base::Error::Wrap(
              fmt::format("select {} app for profile {}", platform, base::Quote(name)),
              app.error());
        }
        recipe->AppID = *app;
        out.changed = true;
      }
      copy.Build->Profiles[name] = std::move(profile);
    }
  } else if (build.Kind != config::kReviewBuildExternalCI) {
    return base::Error(fmt::format("unsupported pr_review build kind {}", base::Quote(build.Kind)));
  }

  TAMSO_TRY(config::ValidateContract(copy));
  const std::string& root = local.RepositoryRelativeProjectRoot;
  // Only success matters here: the normalised form is dropped and out.authored keeps its authored
  // form.
  TAMSO_TRY(config::NormalizeAuthoredConfig(copy, {root, root}));
  return out;
}

// "apps/shop//" gives "shop". The loop leaves a lone "/" in place, whose last element is then
// empty, so it gives "project", as do "" and ".".
std::string githubSetupProjectName(std::string_view project_root) {
  std::string_view trimmed = project_root;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (last.empty() || last == "." || last == "/") return "project";
  return std::string(last);
}

std::pair<std::string, std::string> githubSetupBuildSummary(
    const config::AuthoredReviewBuild& build) {
  if (build.Kind == config::kReviewBuildManaged && build.Profile)
    return {"Review builds:", "Tamso profile " + *build.Profile};
  std::vector<std::string> platforms;
  // An empty id counts as no app, so its platform is left out; with both ids set the value reads
  // "CI uploads for iOS and Android".
  if (build.AppIDs && build.AppIDs->IOS && !build.AppIDs->IOS->empty()) platforms.push_back("iOS");
  if (build.AppIDs && build.AppIDs->Android && !build.AppIDs->Android->empty())
    platforms.push_back("Android");
  return {"Review builds:", "CI uploads for " + base::text::Join(platforms, " and ")};
}

}  // namespace tamso::githubapp
