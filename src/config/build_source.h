// Where a remote build takes its source from: a repository that the build
// service clones itself, or (when not a repository source) an upload.
#pragma once

#include <string>

namespace tamso::config {

struct BuildSource {
  std::string Type;
  std::string RepoURL;
  std::string Ref;
  std::string Subdir;
  bool LFS = false;
  bool operator==(const BuildSource&) const = default;
};

}  // namespace tamso::config
