// Helpers of the installer's tests: a scope in a temporary directory, file
// reads and the entries of a directory.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "skillinstall/skillinstall.h"
#include "support/temp_dirs.h"

namespace tamso::skillinstall::testing {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void AppendText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    out.push_back(e.path().filename().string());
  return out;
}

// Whether dir holds a staging, backup or probe directory.
inline bool HasLeftovers(const std::string& dir) {
  for (const std::string& name : Names(dir)) {
    if (name.starts_with(".tamso-skill-") || name.starts_with(".tamso-link-check-")) return true;
  }
  return false;
}

struct Lines {
  std::vector<std::pair<std::string, std::string>> lines;
  std::string Joined() const {
    std::string out;
    for (const auto& [level, text] : lines)
      out += level + ": " + text + "\n";
    return out;
  }
};

inline InstallEnv TestEnv(Lines* lines = nullptr, std::string version = "1.2.3") {
  InstallEnv env = DefaultInstallEnv(std::move(version));
  if (lines != nullptr) {
    env.print = [lines](std::string_view level, std::string_view text) {
      lines->lines.emplace_back(std::string(level), std::string(text));
    };
  }
  return env;
}

inline skillInstallTarget Target(const harness::TempDir& root, const std::string& tool) {
  return {.tool = tool, .path = root.Path("." + tool + "/skills")};
}

inline skillcatalog::Skill Catalog(const std::string& name) {
  return *skillcatalog::Get(name);
}

}  // namespace tamso::skillinstall::testing
