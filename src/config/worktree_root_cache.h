// Remembers, per directory, what "git rev-parse --show-toplevel" answered
// there, and asks git again only when a .git entry that decides the answer
// may have changed: the directory itself, or a .git entry from the directory
// up to the remembered root (up to the file-system root after a refusal),
// appeared, disappeared or changed. Safe to use from many threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::config {

// The directory that the text of a .git file names ("gitdir: <path>", a
// relative path taken from the file's own directory); empty when it names
// none.
std::string GitFileDirectory(std::string_view text, const std::string& git_file);

class WorktreeRootCache {
 public:
  WorktreeRootCache();
  ~WorktreeRootCache();
  WorktreeRootCache(const WorktreeRootCache&) = delete;
  WorktreeRootCache& operator=(const WorktreeRootCache&) = delete;

  // resolveGitWorktreeRoot of a link-free directory: the same answer, from
  // memory while nothing it depends on changed. Timeouts are not remembered.
  base::Result<std::string> Root(const std::string& effective_directory);

  // How many times git was asked (for tests and figures).
  size_t Lookups() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tamso::config
