// Rules about the repository a project is bound to: which repository-relative
// project roots are valid, and whether the GitHub App reaches a repository.
#pragma once

#include <string_view>

#include "githubapp/githubapp.h"

namespace tamso::cmd {

// "." or a clean relative slash path of at most 1024 bytes without
// backslashes, NUL characters and empty, "." or ".." segments.
bool validRepositoryProjectRoot(std::string_view root);
bool hasInvalidRepositoryProjectRootSegment(std::string_view root);

using githubapp::githubRepositoryAvailable;

}  // namespace tamso::cmd
