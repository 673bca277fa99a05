/*
 * Unpacks the members of a checked archive below a root folder, charging each new entry and its
 * content to the shared budget. Files and directories come first through extractMember; stageLinks
 * must follow, because hard links need their targets on disk and recorded. What lands on disk has
 * owner-only permissions, while the archive's own modes and link targets go into metadata. The
 * extractor keeps references to the layout and the budget, so both must outlive it.
 * cleanupArchiveExtraction then removes the folder and settles which error and output path the
 * caller gets.
 */
#include "build/archive_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/gotext.h"
#include "build/joined_error.h"
#include "platform/archive/io.h"
#include "platform/fs/fs.h"
#include "ui/output.h"

namespace tamso::build {

namespace archive = platform::archive;
namespace fs = platform::fs;

namespace {

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

base::Result<archiveExtractor> newArchiveExtractor(const std::string& root,
                                                   const archiveLayout& layout,
                                                   archiveWorkspaceBudget& budget) {
  // Pays for the root folder itself, which createDirectory never charges because the constructor
  // already lists it as known.
  TAMSO_TRY(budget.reserve(archiveFilesystemEntryBytes));
  return archiveExtractor(root, layout, budget);
}

std::string archiveExtractor::OnDisk(const std::string& resolved) const {
  if (resolved.empty()) return root;
  return root + "/" + resolved;
}

base::Status archiveExtractor::createDirectory(const std::string& dir) {
  // Ends the recursion: the root is in the set from the start. For root /w, "/w/a/b" makes /w/a
  // and then /w/a/b and charges 2 x 4096 = 8192 bytes; a later "/w/a/c" pays only for c.
  if (directories.count(dir)) return {};
  if (dir.size() <= root.size()) {
    // Only paths below the root are made here.
    return base::Error::Wrap("failed to create archive directory",
                             fs::PathError("mkdir", dir, EINVAL));
  }
  TAMSO_TRY(createDirectory(ParentOf(dir)));
  TAMSO_TRY(budget.reserve(archiveFilesystemEntryBytes));
  // An existing entry is a failure too, since a directory made here would have been found in the
  // set; a file in the place of a directory is caught this way.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    return base::Error::Wrap("failed to create archive directory",
                             fs::PathError("mkdir", dir, errno));
  }
  directories.insert(dir);
  return {};
}

base::Status archiveExtractor::extractMember(const archiveMember& member,
                                             archive::Reader* content) {
  if (member.isLink) return {};
  // Places the member where its name leads once the archive's links are applied, as those links
  // don't exist on disk during extraction.
  std::string resolved = TAMSO_TRY(resolveArchiveMember(member.name, &layout.links));
  std::string path = OnDisk(resolved);
  if (member.isDir) {
    TAMSO_TRY(createDirectory(path));
    // Recorded after the directory is made, because the metadata key needs the parent folder to
    // exist.
    return metadata.record(path, {member.mode, ""});
  }
  TAMSO_TRY(createDirectory(ParentOf(path)));
  TAMSO_TRY(budget.reserve(archiveFilesystemEntryBytes));
  // O_EXCL makes a second member with the same resolved path fail instead of overwriting the
  // first.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return base::Error::Wrap("failed to create archive file", fs::PathError("open", path, errno));
  }
  fs::Fd file(fd);
  std::optional<base::Error> copy_error;
  if (content) {
    archive::FdWriter out(file.get(), path);
    archiveBudgetWriter writer(out, budget, budget.limitBytes);
    // The limit is read after the entry charge and equals all that is left of the workspace, so an
    // oversized member is stopped by copyArchiveContent's own check before the writer has to
    // refuse.
    auto copied = copyArchiveContent(writer, *content, budget.remainingBytes());
    if (!copied.ok()) copy_error = copied.error();
  }
  // Closed by hand so that a late write error isn't lost; a copy error and a close error are
  // reported together.
  auto close_error = errorOf(file.Close());
  if (auto joined = joinErrors({copy_error, close_error})) {
    return base::Error::Wrap("failed to extract archive file", *joined);
  }
  // Without type bits the mode marks a regular file, which is what stageLinks tests for in a hard
  // link's target.
  return metadata.record(path, {member.mode & ~archive::kModeType, ""});
}

base::Status archiveExtractor::stageLinks() {
  for (const auto& member : layout.members) {
    if (!member.isLink) continue;
    // Uses the cleaned name, not the resolved one: resolving a link's name leads to its target,
    // not to the place of the link itself.
    std::string path = OnDisk(cleanArchivePath(member.name));
    TAMSO_TRY(createDirectory(ParentOf(path)));
    TAMSO_TRY(budget.reserve(archiveFilesystemEntryBytes));
    if (member.hardLink) {
      std::string resolved = TAMSO_TRY(resolveArchiveMember(member.name, &layout.links));
      std::string target = OnDisk(resolved);
      auto md = TAMSO_TRY(metadata.lookup(target));
      // No record means that nothing was extracted there; type bits mean a directory or another
      // special entry.
      if (!md || (md->mode & archive::kModeType) != 0) {
        return base::Error("archive hardlink " + base::Quote(member.name) +
                           " must resolve to a regular file");
      }
      if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, path.c_str(), 0) != 0) {
        return base::Error::Wrap("failed to create archive hardlink",
                                 fs::LinkError("link", target, path, errno));
      }
      // The new name gets the target's record, so both names carry the same mode. The data is
      // shared on disk, hence only the entry was charged.
      TAMSO_TRY(metadata.record(path, *md));
      continue;
    }
    // A symbolic link isn't created on disk, yet its text counts: a target of 12 bytes costs 4096
    // + 12 = 4108.
    TAMSO_TRY(budget.reserve(static_cast<int64_t>(member.target.size())));
    TAMSO_TRY(metadata.record(path, {member.mode, member.target}));
  }
  return {};
}

void cleanupArchiveExtraction(const std::string& tempDir, std::string& resultPath,
                              std::optional<base::Error>& resultError,
                              const removeAllFunc& removeAll) {
  auto removed = removeAll(tempDir);
  if (!removed.ok()) {
    if (resultError) {
      resultError = joinErrors(
          {resultError,
           base::Error::Wrap("failed to remove archive extraction directory", removed.error())});
    } else {
      // A finished conversion stays a success when only the tidying failed; setting resultError
      // here would make the step below delete the good output.
      ui::PrintWarning("Archive conversion succeeded, but temporary directory " + tempDir +
                       " could not be removed; remove it manually to reclaim disk space: " +
                       removed.error().text());
    }
  }
  if (resultError && !resultPath.empty()) {
    // The output may never have been created, so a missing file is fine.
    if (::unlink(resultPath.c_str()) != 0 && errno != ENOENT) {
      resultError =
          joinErrors({resultError, base::Error::Wrap("failed to remove incomplete archive",
                                                     fs::PathError("remove", resultPath, errno))});
    }
    // Cleared even if the removal failed, so the caller never gets the path of an incomplete
    // archive.
    resultPath.clear();
  }
}

}  // namespace tamso::build
