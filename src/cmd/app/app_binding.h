// App IDs bound into the build profiles of .tamso/config.yaml
// (build.profiles.<profile>.<platform>.app_id), rewritten only through the
// configuration's compare-and-swap replacement.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/project_context.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// One binding place.
struct projectAppRecipeRef {
  std::string Profile;
  std::string Platform;  // "ios" or "android"
  // "release/ios".
  std::string String() const;
};

// The project around dir; none outside a git worktree or without a
// configuration file. Any other failure is the actionable sentence.
base::Result<std::optional<config::ProjectContext>> resolveOptionalAppProject(
    const cli::Command& cmd, const std::string& dir);

// The recipes of that platform across the profiles (with an app ID, only
// those bound to it), sorted by profile, then platform.
std::vector<projectAppRecipeRef> projectAppRecipeRefs(const config::AuthoredConfig* authored,
                                                      std::string_view platform,
                                                      std::string_view app_id);

// After `app create` in text mode: offers to bind the new app in one recipe
// of its platform.
base::Status offerSaveAppBinding(const config::ProjectContext* project, std::string_view platform,
                                 std::string_view app_id);

// Sets one recipe's app_id and replaces the file while it still holds the
// bytes read at resolution.
base::Status replaceAppBinding(const config::ProjectContext& project,
                               const projectAppRecipeRef& ref, std::string_view app_id);

struct appBindingRemoval {
  std::vector<projectAppRecipeRef> refs;  // sorted by their text
  std::string bytes;                      // the new file; empty when refs is
};
// The places bound to a deleted app and the file without them.
base::Result<appBindingRemoval> prepareAppBindingRemoval(const config::ProjectContext* project,
                                                         std::string_view app_id);

}  // namespace tamso::cmd
