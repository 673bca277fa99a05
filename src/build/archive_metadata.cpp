/*
 * Remembers the mode and link target of extracted entries and later writes the symbolic links
 * among them into a zip. Entries are keyed by the resolved path of their parent folder plus their
 * own last name, so different spellings of a folder meet in one key. That folder must exist when
 * an entry is recorded or looked up, but the entry itself needn't, which is what lets links live
 * only as records.
 */
#include "build/archive_metadata.h"

#include <climits>
#include <cstdlib>

#include "build/archive_budget.h"
#include "platform/archive/zip_writer.h"
#include "platform/fs/fs.h"

namespace tamso::build {

namespace archive = platform::archive;

namespace {

base::Result<std::string> RealPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which has to be freed here after the copy.
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return platform::fs::PathError("lstat", path, errno);
  std::string out(r);
  std::free(r);
  return out;
}

// "/w/a" gives "/w" and "a", "/a" gives "/" and "a", and a bare "a" gives "." and "a".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// Only views the text, so the string must outlive the reader. A read returns 0 once everything is
// consumed.
class StringReader : public archive::Reader {
 public:
  explicit StringReader(std::string_view s) : s_(s) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    n = std::min(n, s_.size());
    std::copy_n(s_.data(), n, buf);
    s_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view s_;
};

}  // namespace

namespace {

base::Result<std::string> CanonicalDir(const std::string& dir) {
  auto real = RealPath(dir);
  if (!real.ok()) return base::Error::Wrap("failed to resolve archive metadata path", real.error());
  return std::move(*real);
}

std::string JoinKey(const std::string& real_dir, const std::string& base_name) {
  // Avoids a double slash, which would make a different key for the same entry.
  if (real_dir == "/") return "/" + base_name;
  return real_dir + "/" + base_name;
}

}  // namespace

base::Result<std::string> archiveMetadataPath(const std::string& path) {
  auto [dir, base_name] = SplitPath(path);
  // The last name stays unresolved: following it would turn a link into its target, and resolving
  // a name that isn't on disk would fail.
  return JoinKey(TAMSO_TRY(CanonicalDir(dir)), base_name);
}

base::Result<std::string> extractedArchiveMetadata::Key(const std::string& path) const {
  auto [dir, base_name] = SplitPath(path);
  // Each folder is resolved once and then remembered, so it mustn't be moved or replaced by a link
  // while these records are in use. A failed resolution isn't stored.
  auto known = canonical_dirs_.find(dir);
  if (known == canonical_dirs_.end())
    known = canonical_dirs_.emplace(dir, TAMSO_TRY(CanonicalDir(dir))).first;
  return JoinKey(known->second, base_name);
}

base::Status extractedArchiveMetadata::record(const std::string& path, archiveFileMetadata md) {
  std::string key = TAMSO_TRY(Key(path));
  // A second record for the same key replaces the first.
  entries_[key] = std::move(md);
  return {};
}

base::Result<std::optional<archiveFileMetadata>> extractedArchiveMetadata::lookup(
    const std::string& path) const {
  std::string key = TAMSO_TRY(Key(path));
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::optional<archiveFileMetadata>();
  return std::optional<archiveFileMetadata>(it->second);
}

base::Status writeArchiveSymlinks(archive::ZipWriter& zw, const std::string& appPath,
                                  const extractedArchiveMetadata& records, int64_t limit) {
  auto root = RealPath(appPath);
  if (!root.ok()) return base::Error::Wrap("failed to resolve app bundle path", root.error());
  // Taken from the path as given, so the zip shows that name even when appPath is itself a link.
  // appPath mustn't end in a slash, or the name would be empty.
  const std::string folder = SplitPath(appPath).second;
  const std::string prefix = *root == "/" ? "/" : *root + "/";
  for (const auto& [key, md] : records.entries()) {
    if ((md.mode & archive::kModeType) != archive::kModeSymlink) continue;
    // For /w/Demo.app, the key /w/Demo.app/Lib/Cur becomes Demo.app/Lib/Cur, while /w/Demo.app2/x
    // lacks the prefix with its slash and is skipped.
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rel = key.substr(prefix.size());
    archive::ZipFileHeader h;
    h.name = folder + "/" + rel;
    h.method = archive::kZipDeflate;
    h.mode = md.mode;
    TAMSO_TRY(zw.CreateEntry(h));
    // In a zip, a symbolic link is an entry whose mode has the link type and whose content is the
    // target path.
    StringReader content(md.linkTarget);
    int64_t copied = TAMSO_TRY(copyArchiveContent(zw, content, limit));
    // One limit covers all links together: with 100 bytes and a first target of 30, the rest share
    // 70.
    limit -= copied;
  }
  return {};
}

}  // namespace tamso::build
