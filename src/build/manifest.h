// App file manifests: every file of a built app with its size, time and,
// for reproducible builds, content hash; their comparison and the in-memory
// delta zip of changed files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tamso::build {

// 1980-01-01 00:00:00 UTC.
inline constexpr int64_t bazelEpochMtime = 315532800;

struct ManifestEntry {
  int64_t Size = 0;
  int64_t Mtime = 0;
  std::string ContentHash;
};

struct AppManifest {
  std::string AppPath;
  std::string Hash;
  std::map<std::string, ManifestEntry> Files;
};

struct ManifestDiff {
  std::vector<std::string> Changed;
  std::vector<std::string> Deleted;
};

base::Result<AppManifest> BuildManifest(const std::string& appPath);
ManifestDiff DiffManifest(const AppManifest* previous, const AppManifest& next);
int64_t DeltaSize(const std::string& appPath, const std::vector<std::string>& changed);
base::Result<std::string> CreateDeltaZip(const std::string& appPath,
                                         const std::vector<std::string>& changed);
base::Result<std::optional<AppManifest>> LoadManifest(const std::string& root,
                                                      const std::string& relPath);
base::Status SaveManifest(const AppManifest& manifest, const std::string& root,
                          const std::string& relPath);

// The manifest file's text, and back.
base::Result<std::string> encodeManifest(const AppManifest& manifest);
base::Result<AppManifest> decodeManifest(std::string_view text);

bool needsContentHashing(const AppManifest& manifest);
base::Status populateContentHashes(AppManifest& manifest);
std::string hashManifestFiles(const std::map<std::string, ManifestEntry>& files);
base::Result<std::string> hashFileContent(const std::string& path);

}  // namespace tamso::build
