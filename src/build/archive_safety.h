// Whole-archive member validation: names, keys, link resolution and the
// checks that turn a zip or tar member list into an archive layout before
// anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "platform/archive/file_mode.h"

namespace tamso::platform::archive {
class ZipReader;
class TarReader;
struct ZipEntry;
}  // namespace tamso::platform::archive

namespace tamso::build {

using platform::archive::FileMode;

inline constexpr int64_t maxArchiveMembers = 100000;
inline constexpr size_t maxArchiveLinkTargetBytes = 4096;
inline constexpr int maxArchiveLinkExpansions = 128;

struct archiveMember {
  std::string name;    // backslashes turned into "/"
  std::string target;  // link target, backslashes turned into "/"
  bool isLink = false;
  bool hardLink = false;
  bool isDir = false;
  FileMode mode = 0;
};

using archiveLinks = std::unordered_map<std::string, archiveMember>;

struct archiveLayout {
  std::vector<archiveMember> members;
  archiveLinks links;  // by archivePathKey of the cleaned name
};

std::string normalizedArchivePath(std::string_view name);
// NFD, full case folding, NFD again.
std::string archivePathKey(std::string_view path);
// Lexical cleaning of a "/" path ("." for an empty result).
std::string cleanArchivePath(std::string_view path);
base::Status validateArchiveRelativePath(std::string_view path);
// The path resolved through the links (none: only "." and ".."), with "/"
// separators; "" for the archive root.
base::Result<std::string> resolveArchiveMember(std::string_view name, const archiveLinks* links);

// Checks the member count, every entry's type and every link's content, then
// the member list. The directory entries are handed back in order.
base::Result<archiveLayout> validateZipArchive(platform::archive::ZipReader& zip,
                                               std::vector<platform::archive::ZipEntry>* entries);
// Reads the tar to its end.
base::Result<archiveLayout> validateTarArchive(platform::archive::TarReader& tar);
base::Result<archiveLayout> validateArchiveMembers(std::vector<archiveMember> members);

}  // namespace tamso::build
