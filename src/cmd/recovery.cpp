#include "cmd/recovery.h"

#include "base/text.h"
#include "cmd/cmd.h"

namespace tamso::cmd {

namespace {

bool isSafeRecoveryChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

std::string lineInDirectory(std::string_view program, std::string_view directory,
                            const std::vector<std::string>& args) {
  std::string line(program);
  if (!base::text::TrimSpace(directory).empty()) {
    line += " -C ";
    line += quoteCLIRecoveryArgument(directory);
  }
  for (const auto& arg : args) {
    line += ' ';
    line += arg;
  }
  return line;
}

}  // namespace

std::string quoteCLIRecoveryArgument(std::string_view value) {
  bool safe = !value.empty();
  for (char c : value) {
    if (!isSafeRecoveryChar(c)) {
      safe = false;
      break;
    }
  }
  if (safe) return std::string(value);
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string cliRecoveryCommand(const RootFlags& root, const std::vector<std::string>& args) {
  return cliRecoveryCommandInDirectory(root.chdir, args);
}

std::string cliRecoveryCommandInDirectory(std::string_view directory,
                                          const std::vector<std::string>& args) {
  return lineInDirectory("tamso", directory, args);
}

std::string gitRecoveryCommand(std::string_view worktree_root,
                               const std::vector<std::string>& args) {
  return lineInDirectory("git", worktree_root, args);
}

}  // namespace tamso::cmd
