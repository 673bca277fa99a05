// The profile and platform that `tamso build` and `tamso dev` run with, and
// their recipe: from the flags, the project's only choice, or the
// terminal's answer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/normalize.h"
#include "config/selection.h"

namespace tamso::config {
struct ProjectContext;
}

namespace tamso::cmd {

struct projectBuildInvocation;

// A copy of the recipe that shares nothing with it.
config::EffectiveBuildRecipe cloneEffectiveBuildRecipe(const config::EffectiveBuildRecipe& recipe);

// The selection prompt: title, options, default index → index and value.
struct buildSelectOption {
  std::string Label;
  std::string Value;
};
using buildSelect = std::function<base::Result<std::pair<int, std::string>>(
    std::string_view title, const std::vector<buildSelectOption>& options, int default_index)>;
// The output kit's selection list in that shape.
buildSelect uiBuildSelect();

// The profile and platform a project command runs with and their recipe: from
// the flags, the project's only choice, or the terminal's answer; without a
// terminal an ambiguity names the flag it needs. `development` picks the
// words and rules of `tamso dev` over those of `tamso build`.
struct profileRecipeChoice {
  config::ResolvedProfilePlatform Pair;
  std::string Source;  // "explicit", "inferred" or "prompted"
  const config::NormalizedPlatformConfiguration* Configuration = nullptr;  // into the project
};
base::Result<profileRecipeChoice> chooseProfileRecipe(const config::ProjectContext& project,
                                                      std::string profile, std::string platform,
                                                      bool development, bool interactive,
                                                      const buildSelect& select);
// The build invocation of the chosen recipe of project.
projectBuildInvocation invocationOfChoice(const config::ProjectContext& project,
                                          const profileRecipeChoice& choice);

// The project of working_directory (change_directory: the root's --chdir)
// and the invocation of its chosen recipe.
base::Result<projectBuildInvocation> resolveBuildInvocation(const std::string& working_directory,
                                                            const std::string& change_directory,
                                                            const std::string& profile,
                                                            const std::string& platform,
                                                            bool interactive,
                                                            const buildSelect& select);

}  // namespace tamso::cmd
