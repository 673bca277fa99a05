// Agent-skill directories on disk: home expansion and the install targets the
// skill commands work on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "skillinstall/skillinstall.h"

namespace tamso::cmd {

// One skill directory (the upgrade hints also name the shared store "shared").
using skillinstall::skillInstallTarget;

// path with a leading "~" replaced by the user's home directory joined with
// the rest (so "~x" is the file x in the home); other paths unchanged, and
// so is every path while the home folder is unusable (see userHome).
std::string expandHome(std::string_view path);

// The user's home folder (platform::fs::HomeDirectory), or why it cannot be
// used: what a user-scope command checks first.
base::Result<std::string> userHome();

// One target per tool name that has a skill directory ("cursor", "claude",
// "codex"): the project path, or with global the user path; others skipped.
std::vector<skillInstallTarget> resolveDirectoriesForScope(const std::vector<std::string>& tools,
                                                           bool global);

}  // namespace tamso::cmd
