/*
 * Expands "~" and "~/..." from the HOME variable, and returns "~name" forms, or any path when HOME
 * is unset or empty, unchanged.
 */
#include "cmd/skill_targets.h"

#include <cstdlib>

namespace tamso::cmd {

std::string expandHome(std::string_view path) {
  if (path != "~" && !path.starts_with("~/")) return std::string(path);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::string(path);
  std::string out(home);
  if (path.size() > 1) {
    while (out.size() > 1 && out.back() == '/')
      out.pop_back();
    out += path.substr(1);
  }
  return out;
}

}  // namespace tamso::cmd
