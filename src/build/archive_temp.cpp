/*
 * Builds private temporary files and directories by filling a random part into a name pattern and
 * letting the kernel refuse names already in use, so no separate existence check comes before
 * creation.
 */
#include "build/archive_temp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/encoding.h"

namespace tamso::build {

namespace fs = platform::fs;

namespace {

std::string Fill(std::string_view pattern) {
  // Replaces only the last "*"; a pattern without one gets the random part at its end.
  std::string random = base::RandomHex(8);
  size_t star = pattern.rfind('*');
  if (star == std::string_view::npos) return std::string(pattern) + random;
  return std::string(pattern.substr(0, star)) + random + std::string(pattern.substr(star + 1));
}

}  // namespace

std::string systemTempDir() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  return "/tmp";
}

base::Result<std::string> makeTempDir(const std::string& dir, std::string_view pattern) {
  for (int attempt = 0;; ++attempt) {
    std::string path = dir + "/" + Fill(pattern);
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    // Only a name clash is retried, with a fresh random name each time. Attempts 0 to 100 make 101
    // tries; other errors return at once.
    if (errno != EEXIST || attempt >= 100) return fs::PathError("mkdir", path, errno);
  }
}

base::Result<tempFile> createTempFile(const std::string& dir, std::string_view pattern) {
  for (int attempt = 0;; ++attempt) {
    std::string path = dir + "/" + Fill(pattern);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return tempFile{fs::Fd(fd), path};
    if (errno != EEXIST || attempt >= 100) return fs::PathError("open", path, errno);
  }
}

}  // namespace tamso::build
