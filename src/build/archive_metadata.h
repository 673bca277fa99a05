// Extraction records: the archive mode and link target of every extracted
// path, keyed by its canonical location, and the link entries of the re-zip.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/archive/file_mode.h"

namespace tamso::platform::archive {
class ZipWriter;
}

namespace tamso::build {

struct archiveFileMetadata {
  platform::archive::FileMode mode = 0;
  std::string linkTarget;
};

// The path's parent with every link resolved, joined with its last element.
base::Result<std::string> archiveMetadataPath(const std::string& path);

class extractedArchiveMetadata {
 public:
  base::Status record(const std::string& path, archiveFileMetadata md);
  base::Result<std::optional<archiveFileMetadata>> lookup(const std::string& path) const;
  // Every record in ascending key order.
  const std::map<std::string, archiveFileMetadata>& entries() const { return entries_; }

 private:
  // archiveMetadataPath, resolving each directory once: the directories of
  // one extraction are only ever created, never replaced by links.
  base::Result<std::string> Key(const std::string& path) const;

  std::map<std::string, archiveFileMetadata> entries_;
  mutable std::map<std::string, std::string, std::less<>> canonical_dirs_;
};

// Appends a link entry for every symbolic-link record inside the bundle.
base::Status writeArchiveSymlinks(platform::archive::ZipWriter& zw, const std::string& appPath,
                                  const extractedArchiveMetadata& records, int64_t limit);

}  // namespace tamso::build
