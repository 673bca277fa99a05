/*
 * Maps tool names to their skill directories through one fixed table, either relative to the
 * project or under the user's home. User paths pass through expandHome, which falls back to the
 * unexpanded path when the home lookup fails.
 */
#include "cmd/skill_install/skill_targets.h"

#include <filesystem>

#include "platform/fs/home.h"

namespace tamso::cmd {

namespace {

// Turns a failed lookup into "", which expandHome reads as "leave the path alone"; userHome keeps
// the reason.
std::string homeDirectory() {
  return platform::fs::HomeDirectory().value_or("");
}

struct skillDirectoryRow {
  std::string_view tool;
  std::string_view project;
  std::string_view user;
};

constexpr skillDirectoryRow skillDirectories[] = {
    {"cursor", ".cursor/skills", "~/.cursor/skills"},
    {"claude", ".claude/skills", "~/.claude/skills"},
    {"codex", ".codex/skills", "~/.codex/skills"},
};

}  // namespace

base::Result<std::string> userHome() {
  return platform::fs::HomeDirectory();
}

std::string expandHome(std::string_view path) {
  if (!path.starts_with("~")) return std::string(path);
  std::string home = homeDirectory();
  if (home.empty()) return std::string(path);
  std::string rest(path.substr(1));
  // relative_path drops the slash after "~"; an absolute right side would replace home in the
  // join. With home /home/u, "~/.codex/skills" becomes /home/u/.codex/skills.
  std::string joined = (std::filesystem::path(home) / std::filesystem::path(rest).relative_path())
                           .lexically_normal()
                           .string();
  while (joined.size() > 1 && joined.back() == '/')
    joined.pop_back();
  return joined;
}

std::vector<skillInstallTarget> resolveDirectoriesForScope(const std::vector<std::string>& tools,
                                                           bool global) {
  std::vector<skillInstallTarget> out;
  for (const std::string& tool : tools) {
    for (const skillDirectoryRow& row : skillDirectories) {
      if (row.tool != tool) continue;
      out.push_back({.tool = tool,
                     .path = global ? expandHome(row.user) : std::string(row.project),
                     .global = global});
    }
  }
  return out;
}

}  // namespace tamso::cmd
