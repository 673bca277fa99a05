// The project of `sync`, `test sync`, `test push` and `test pull`, and the
// local tests that `auth` suggests running next.
#pragma once

#include <string>

#include "base/error.h"
#include "config/project_context.h"

namespace tamso::cmd {

// The project context of the working directory, whose TestsDir holds the
// tests.
inline base::Result<config::ProjectContext> resolveSyncProjectFiles(
    const std::string& working_dir) {
  return config::ResolveProjectContext(working_dir, "");
}

}  // namespace tamso::cmd
