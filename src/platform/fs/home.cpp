/*
 * Turns the value of HOME into an absolute directory path, or into an error saying why it can't.
 */
#include "platform/fs/home.h"

#include <cstdlib>

namespace tamso::platform::fs {

base::Result<std::string> HomeDirectoryOf(const std::optional<std::string>& home) {
  if (!home || home->empty()) {
    return base::Error("could not determine the home directory: HOME is not set");
  }
  if ((*home)[0] != '/') {
    return base::Error("could not determine the home directory: HOME is not an absolute path");
  }
  std::string dir = *home;
  // Stopping at one character keeps "/" and "//" as "/" rather than an empty path.
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  return dir;
}

base::Result<std::string> HomeDirectory() {
  const char* home = std::getenv("HOME");
  return HomeDirectoryOf(home ? std::optional<std::string>(home) : std::nullopt);
}

}  // namespace tamso::platform::fs
