// Finding a build's artifact and telling its platform by its name.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tamso::build {

// The artifact at a configured output path or glob, relative to workDir.
base::Result<std::string> ResolveArtifactPath(const std::string& workDir,
                                              const std::string& outputPath);
// The path modified last (whole seconds; the first among equals).
base::Result<std::string> getMostRecentFile(const std::vector<std::string>& paths);
// "android", "ios" or "".
std::string PlatformFromFilePath(const std::string& path);
bool IsTarGz(const std::string& path);
bool IsAppBundle(const std::string& path);

}  // namespace tamso::build
