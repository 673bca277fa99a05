// What the file-system tests check about files: their text and mode, under a
// umask of the test's choosing. Their temporary directories are
// harness::TempDir (support/temp_dirs.h).
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tamso::testing {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline unsigned ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

// Sets the umask for a scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

}  // namespace tamso::testing
