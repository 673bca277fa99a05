// Owner-only temporary names for archive conversions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::build {

// $TMPDIR, else /tmp.
std::string systemTempDir();

// A new directory dir/pattern with the "*" replaced by random characters, 0700.
base::Result<std::string> makeTempDir(const std::string& dir, std::string_view pattern);

struct tempFile {
  platform::fs::Fd fd;
  std::string path;
};
// A new file dir/pattern, created exclusively for reading and writing, 0600.
base::Result<tempFile> createTempFile(const std::string& dir, std::string_view pattern);

}  // namespace tamso::build
