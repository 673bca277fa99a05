// Completing a project configuration's pr_review section for pull request
// automation: how review builds are produced, for which platforms, and the
// apps that receive them. Works on a copy; the file is never touched here.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/authored_config.h"
#include "githubapp/review_prompts.h"

namespace tamso::config {
struct ProjectContext;
}

namespace tamso::githubapp {

// A review build chosen at the prompt and the platforms whose CI uploads
// builds ("ios", "android"; empty for a build from a profile).
struct reviewBuildChoice {
  config::AuthoredReviewBuild build;
  std::vector<std::string> ci_platforms;
};

// Asks for the build mode (only when profiles exist), the profile (only with
// more than one) or the CI platforms.
base::Result<reviewBuildChoice> promptGithubReviewBuild(const config::AuthoredConfig& authored,
                                                        const reviewBuildPrompts& prompts);

struct completedReviewConfiguration {
  config::AuthoredConfig authored;
  bool changed = false;
};

// A copy of the local configuration whose pr_review section says how builds
// are produced and names every app that mode needs, validated and normalised
// under the project's repository-relative root. An existing section is kept
// as written; only missing recipe app ids of a "tamso" build are filled.
base::Result<completedReviewConfiguration> completeGithubSetupConfiguration(
    const config::ProjectContext& local, const reviewBuildPrompts& prompts);

// The key and value of the review build's summary line.
std::pair<std::string, std::string> githubSetupBuildSummary(
    const config::AuthoredReviewBuild& build);

}  // namespace tamso::githubapp
