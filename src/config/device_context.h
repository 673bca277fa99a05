// The project as device commands see it: a project is optional, and only its
// session settings are read, from the canonical or the older layout.
#pragma once

#include <string>

#include "base/error.h"
#include "config/authored_config.h"

namespace tamso::config {

// Session-setting defaults of the older layout.
inline constexpr int64_t DefaultTimeoutSeconds = 1800;
inline constexpr int64_t DefaultBeforeSessionTimeoutSeconds = 120;

struct DeviceConfigContext {
  // The project root, or the effective directory when no configuration was
  // found.
  std::string ProjectRoot;
  // Path of config.yaml; empty when none was found.
  std::string ConfigPath;
  // The project root relative to the worktree root, "/"-separated; "." when
  // no configuration was found.
  std::string repositoryRelativeProjectRoot = ".";

  // The normalized session settings; empty without a configuration. Reads
  // the file again on every call.
  base::Result<AuthoredSession> ReadSession() const;
};

// Like ResolveConfigFileContext, but outside a git worktree the directory
// itself stands in for the worktree root, and no configuration file is not
// an error.
base::Result<DeviceConfigContext> ResolveDeviceConfigContext(const std::string& working_directory);

}  // namespace tamso::config
