// Feeds arbitrary text as a .git file to the reader of its "gitdir:" line.
// Beyond not crashing: a named directory is absolute (relative ones are
// taken from the file's folder) and holds no line break.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/worktree_root_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string dir = tamso::config::GitFileDirectory(text, "/work/app/.git");
  if (!dir.empty() && (dir.front() != '/' || dir.find_first_of("\r\n") != std::string::npos)) {
    std::fprintf(stderr, "git_file_directory: %s\n", dir.c_str());
    std::abort();
  }
  return 0;
}
