// Agent-skill directories on disk: home expansion and the install targets the
// skill commands work on.
#pragma once

#include <string>
#include <string_view>

namespace tamso::cmd {

// One skill directory.
struct skillInstallTarget {
  std::string tool;     // "shared", "cursor", "claude" or "codex"
  std::string path;     // cleaned, home expanded
  bool global = false;  // in the user's home rather than the project

  bool operator==(const skillInstallTarget&) const = default;
};

// path with a leading "~" (alone or before "/") replaced by the user's home
// directory; other paths, and every path while the home is unknown, unchanged.
std::string expandHome(std::string_view path);

}  // namespace tamso::cmd
