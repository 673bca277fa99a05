// The questions of the review build completion, as steps a caller provides.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::githubapp {

// A single choice (the chosen option's 0-based index) and the app of a
// platform ("ios" or "android"), picked from the organisation's apps or
// created.
struct reviewBuildPrompts {
  std::function<base::Result<int>(std::string_view message,
                                  const std::vector<std::string>& options)>
      promptGithubSetupSelect;
  std::function<base::Result<std::string>(const std::string& platform)> selectGithubSetupApp;
};

}  // namespace tamso::githubapp
