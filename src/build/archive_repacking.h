// Conversion of an iOS app, in an archive or on disk, into its upload zip: a
// zip whose only top-level folder is the ".app" bundle.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "build/archive_budget.h"
#include "build/archive_metadata.h"
#include "build/archive_safety.h"

namespace tamso::platform::archive {
class TarReader;
}

namespace tamso::build {

struct archiveLimits {
  int64_t workspaceBytes = archiveWorkspaceLimitBytes;
  int64_t artifactBytes = archiveUploadLimitBytes;
};

struct iosAppBundleCandidate {
  std::string path;
  std::string normalizedPath;
  bool isAppClip = false;
  int appBundleCount = 0;
  int pathDepth = 0;
  bool malformedMetadata = false;
};

// Path of the upload zip (a new file of the caller's in the temporary
// directory); zips and gzip tars are both accepted.
base::Result<std::string> ExtractAppFromArchive(const std::string& archivePath);
base::Result<std::string> ExtractAppFromTarGz(const std::string& archivePath);
base::Result<std::string> extractAppFromArchive(const std::string& archivePath,
                                                const archiveLimits& limits);
base::Result<bool> isZipFile(const std::string& path);
base::Result<std::string> extractAppFromZip(const std::string& archivePath,
                                            const archiveLimits& limits);
base::Result<std::string> extractAppFromTarGz(const std::string& archivePath,
                                              const archiveLimits& limits);

// A gzip tar staged and validated in tempDir, then extracted from the staged
// copy into root, tempDir + "/app"; the staged copy is removed and its bytes
// given back to the budget before it returns.
struct extractedTarGz {
  std::string root;
  archiveLayout layout;
  extractedArchiveMetadata records;
};
base::Result<extractedTarGz> extractTarGz(const std::string& archivePath,
                                          const std::string& tempDir,
                                          archiveWorkspaceBudget& budget);

base::Result<extractedArchiveMetadata> extractValidatedTar(platform::archive::TarReader& tar,
                                                           const std::string& root,
                                                           const archiveLayout& layout,
                                                           archiveWorkspaceBudget& budget);
base::Result<std::string> preferredIOSAppBundle(const std::string& root,
                                                const archiveLayout& layout);

// The upload zip of an ".app" directory on disk.
base::Result<std::string> ZipAppBundle(const std::string& appPath);
// records is absent for a bundle that did not come from an archive.
base::Result<std::string> zipAppBundle(const std::string& appPath,
                                       const extractedArchiveMetadata* records,
                                       archiveWorkspaceBudget& budget, int64_t artifactLimit);

}  // namespace tamso::build
