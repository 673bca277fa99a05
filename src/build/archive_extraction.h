// Extraction of a validated archive into a private workspace: only the
// validated members, at their resolved paths, owner-only; hard links as hard
// links to extracted files; symbolic links only as records.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "build/archive_budget.h"
#include "build/archive_metadata.h"
#include "build/archive_safety.h"

namespace tamso::platform::archive {
class Reader;
}

namespace tamso::build {

class archiveExtractor {
 public:
  archiveExtractor(std::string root, const archiveLayout& layout, archiveWorkspaceBudget& budget)
      : root(std::move(root)), layout(layout), budget(budget) {
    directories.insert(this->root);
  }

  base::Status createDirectory(const std::string& dir);
  // content is absent for directories and links.
  base::Status extractMember(const archiveMember& member, platform::archive::Reader* content);
  base::Status stageLinks();

  std::string root;
  const archiveLayout& layout;
  archiveWorkspaceBudget& budget;
  std::set<std::string> directories;
  extractedArchiveMetadata metadata;

 private:
  std::string OnDisk(const std::string& resolved) const;
};

base::Result<archiveExtractor> newArchiveExtractor(const std::string& root,
                                                   const archiveLayout& layout,
                                                   archiveWorkspaceBudget& budget);

using removeAllFunc = std::function<base::Status(const std::string&)>;

// Last step of every conversion: removes the extraction directory and, after
// a failure, the incomplete output.
void cleanupArchiveExtraction(const std::string& tempDir, std::string& resultPath,
                              std::optional<base::Error>& resultError,
                              const removeAllFunc& removeAll);

}  // namespace tamso::build
