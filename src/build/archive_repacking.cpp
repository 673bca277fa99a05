/*
 * Turns an iOS app into an upload zip, starting from a zip, a gzip tar or a bundle on disk. Both
 * archive roads follow the same steps: validate the whole member list, extract into a fresh
 * temporary directory, stage the links, choose one ".app" directory and zip it again with the
 * recorded modes. One workspace budget is handed from step to step, so extraction and the new zip
 * share a single limit. Finish ends both roads once the temporary directory exists; the new zip is
 * created outside that directory and belongs to the caller.
 */
#include "build/archive_repacking.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/gotext.h"
#include "base/text.h"
#include "build/archive_extraction.h"
#include "build/archive_metadata.h"
#include "build/archive_staging.h"
#include "build/archive_temp.h"
#include "build/joined_error.h"
#include "build/tree_walk.h"
#include "platform/archive/file_mode.h"
#include "platform/archive/io.h"
#include "platform/archive/tar_reader.h"
#include "platform/archive/zip_reader.h"
#include "platform/archive/zip_writer.h"
#include "platform/dynlib/dynlib.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "util/file_paths.h"

namespace tamso::build {

namespace archive = platform::archive;
namespace fs = platform::fs;

namespace {

// Keeps empty elements, so the result always has one element more than the path has slashes:
// "payload/foo.app" gives two, and an empty string gives one empty element. The bundle ranking
// counts these elements as depth.
std::vector<std::string> Components(const std::string& rel) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    out.push_back(
        rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

// Lets a link target held in memory pass through copyArchiveContent, so that link entries count
// against the same limit as file contents.
class LinkTargetReader : public archive::Reader {
 public:
  explicit LinkTargetReader(std::string s) : s_(std::move(s)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    // pos_ never passes s_.size(), so the unsigned subtraction cannot wrap. At the end it gives 0,
    // and a return of 0 tells the caller that the content is finished.
    n = std::min(n, s_.size() - pos_);
    std::copy_n(s_.data() + pos_, n, buf);
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t pos_ = 0;
};

base::Status RemoveAll(const std::string& path) {
  return fs::RemoveAll(path);
}

// Runs the clean-up on a road's result.
base::Result<std::string> Finish(const std::string& tempDir, base::Result<std::string> result) {
  // An empty path stands for a failed road, which has no zip to hand over.
  std::string path = result.ok() ? *result : std::string();
  std::optional<base::Error> error;
  if (!result.ok()) error = result.error();
  cleanupArchiveExtraction(tempDir, path, error, RemoveAll);
  // Tested after the clean-up rather than before, so an error that the clean-up leaves here turns
  // a successful road into a failed one.
  if (error) return *error;
  return path;
}

}  // namespace

base::Result<std::string> ExtractAppFromArchive(const std::string& archivePath) {
  return extractAppFromArchive(archivePath, archiveLimits{});
}

// The format is detected from the content, so this accepts a zip just as ExtractAppFromArchive
// does.
base::Result<std::string> ExtractAppFromTarGz(const std::string& archivePath) {
  return ExtractAppFromArchive(archivePath);
}

// Compares the first four bytes with the signature of a zip local file header. Only a failed open
// is an error; a failed read or a file shorter than four bytes gives false.
base::Result<bool> isZipFile(const std::string& path) {
  auto fd = fs::Open(path, O_RDONLY);
  if (!fd.ok()) return fd.error();
  archive::FdReader r(fd->get(), path);
  auto head = archive::ReadUpTo(r, 4);
  if (!head.ok()) return false;
  return *head == std::string("PK\x03\x04", 4);
}

// The file name plays no part in the choice. Whatever does not start like a zip goes down the tar
// road, whose errors then describe the problem.
base::Result<std::string> extractAppFromArchive(const std::string& archivePath,
                                                const archiveLimits& limits) {
  auto zip = isZipFile(archivePath);
  if (!zip.ok()) return base::Error::Wrap("failed to detect archive format", zip.error());
  if (*zip) return extractAppFromZip(archivePath, limits);
  return extractAppFromTarGz(archivePath, limits);
}

base::Result<std::string> extractAppFromZip(const std::string& archivePath,
                                            const archiveLimits& limits) {
  auto opened = archive::ZipReader::Open(archivePath);
  if (!opened.ok()) return base::Error::Wrap("failed to open zip", opened.error());
  std::unique_ptr<archive::ZipReader> zip = std::move(*opened);
  // Records whether the zip still has to be closed, so that close_into can serve every early
  // return and Close runs once at most.
  bool zip_open = true;
  auto close_into = [&](base::Error err) -> base::Error {
    if (!zip_open) return err;
    zip_open = false;
    return *joinErrors({err, errorOf(zip->Close())});
  };

  // Validation comes before the temporary directory is made, so a rejected archive leaves nothing
  // to remove and can return without Finish.
  std::vector<archive::ZipEntry> entries;
  auto layout = validateZipArchive(*zip, &entries);
  if (!layout.ok()) return close_into(layout.error());

  auto temp = makeTempDir(systemTempDir(), "tamso-extract-*");
  if (!temp.ok())
    return close_into(base::Error::Wrap("failed to create temp directory", temp.error()));
  const std::string tempDir = *temp;

  // The steps sit in a lambda so that each early return inside it still reaches Finish, which
  // needs the result to clean up.
  auto road = [&]() -> base::Result<std::string> {
    archiveWorkspaceBudget budget{limits.workspaceBytes, 0};
    auto ex = newArchiveExtractor(tempDir, *layout, budget);
    if (!ex.ok()) return close_into(ex.error());
    archiveExtractor& extractor = *ex;
    for (size_t i = 0; i < entries.size(); ++i) {
      // The index pairs the two lists: validateZipArchive makes one member per entry, in directory
      // order, and validation does not reorder them.
      const archiveMember& member = layout->members[i];
      // Directories have no content, and the target of a link was already read into the member
      // during validation, so neither needs its entry opened.
      if (member.isDir || member.isLink) {
        if (auto s = extractor.extractMember(member, nullptr); !s.ok())
          return close_into(s.error());
        continue;
      }
      auto content = zip->OpenEntry(entries[i]);
      if (!content.ok())
        return close_into(base::Error::Wrap("failed to open zip entry", content.error()));
      auto s = extractor.extractMember(member, content->get());
      // The entry's reader is dropped before the next entry is opened and before either path can
      // close the zip it reads from.
      content->reset();
      if (!s.ok()) return close_into(s.error());
    }
    // Cleared before the call, so a failing Close is not tried again. From here on errors are
    // returned directly and no longer through close_into.
    zip_open = false;
    if (auto s = zip->Close(); !s.ok())
      return base::Error::Wrap("failed to close source zip", s.error());
    // Runs after the last member has been extracted and before the bundle search, which relies on
    // the finished tree.
    TAMSO_TRY(extractor.stageLinks());
    std::string bundle = TAMSO_TRY(preferredIOSAppBundle(tempDir, *layout));
    return zipAppBundle(bundle, &extractor.metadata, budget, limits.artifactBytes);
  };
  return Finish(tempDir, road());
}

// Second pass over a tar whose headers were already validated. It relies on the stream yielding
// the same entries in the same order as layout.members, and extracts by the validated member
// instead of the header just read. A stream that ends early is an error; nothing is read past the
// last member.
base::Result<extractedArchiveMetadata> extractValidatedTar(archive::TarReader& tar,
                                                           const std::string& root,
                                                           const archiveLayout& layout,
                                                           archiveWorkspaceBudget& budget) {
  archiveExtractor extractor = TAMSO_TRY(newArchiveExtractor(root, layout, budget));
  for (const auto& member : layout.members) {
    auto next = tar.Next();
    if (!next.ok()) return base::Error::Wrap("failed to read validated tar entry", next.error());
    if (!next->has_value()) {
      return base::Error::Wrap("failed to read validated tar entry", base::Error("unexpected EOF"));
    }
    TAMSO_TRY(extractor.extractMember(member, &tar));
  }
  TAMSO_TRY(extractor.stageLinks());
  return std::move(extractor.metadata);
}

base::Result<extractedTarGz> extractTarGz(const std::string& archivePath,
                                          const std::string& tempDir,
                                          archiveWorkspaceBudget& budget) {
  auto src = fs::Open(archivePath, O_RDONLY);
  if (!src.ok()) return base::Error::Wrap("failed to open tar.gz", src.error());
  archive::FdReader reader(src->get(), archivePath);
  auto staged = stageValidatedTar(reader, tempDir, budget, stagingMemoryBytesFor(src->get()));
  // The source is closed as soon as the staged copy exists, since all later steps read only that
  // copy.
  auto src_close = errorOf(src->Close());
  if (!staged.ok() || src_close) {
    // Two cases meet here. If staging failed, there is no staged file to handle. If only closing
    // the source failed, the staged copy is complete and must be closed and unlinked before its
    // path is lost.
    std::optional<base::Error> stage_error;
    if (!staged.ok()) {
      stage_error = staged.error();
    } else {
      (void)staged->file.Close();
      ::unlink(staged->path.c_str());
    }
    return *joinErrors({stage_error, src_close});
  }
  stagedTar& st = *staged;
  // For failures before extraction starts. It closes the staged file but leaves it on disk, inside
  // tempDir, which extractAppFromTarGz passes to Finish.
  auto close_staging = [&](base::Error err) -> base::Error {
    return *joinErrors({err, errorOf(st.file.Close())});
  };
  auto info = fs::FdStat(st.file.get(), st.path);
  if (!info.ok())
    return close_staging(base::Error::Wrap("failed to inspect temporary tar", info.error()));
  extractedTarGz out;
  // A subdirectory keeps the extracted tree apart from the staged tar in tempDir, so an archive
  // member cannot collide with it and the bundle search does not walk over it.
  out.root = tempDir + "/app";
  if (::mkdir(out.root.c_str(), 0700) != 0) {
    return close_staging(base::Error::Wrap("failed to create extraction directory",
                                           fs::PathError("mkdir", out.root, errno)));
  }
  auto staged_reader = openStagedTar(st);
  archive::TarReader tar(*staged_reader);
  auto records = extractValidatedTar(tar, out.root, st.layout, budget);
  // The error is held back, because the staged tar must be released, closed and unlinked whether
  // or not extraction worked. All failures are then reported together.
  std::optional<base::Error> extract_error;
  if (!records.ok()) extract_error = records.error();
  releaseStagedTar(st);
  auto close_error = errorOf(st.file.Close());
  std::optional<base::Error> remove_error;
  if (::unlink(st.path.c_str()) != 0) remove_error = fs::PathError("remove", st.path, errno);
  if (auto joined = joinErrors({extract_error, close_error, remove_error})) {
    return base::Error::Wrap("failed to extract temporary tar", *joined);
  }
  // Given back only after the unlink succeeded, so the budget never counts space as free while the
  // file still uses it. The joined check above also guarantees that records holds a value here.
  budget.usedBytes -= st.size + archiveFilesystemEntryBytes;
  out.layout = std::move(st.layout);
  out.records = std::move(*records);
  return out;
}

base::Result<std::string> extractAppFromTarGz(const std::string& archivePath,
                                              const archiveLimits& limits) {
  auto temp = makeTempDir(systemTempDir(), "tamso-extract-*");
  if (!temp.ok()) return base::Error::Wrap("failed to create temp directory", temp.error());
  const std::string tempDir = *temp;

  auto road = [&]() -> base::Result<std::string> {
    archiveWorkspaceBudget budget{limits.workspaceBytes, 0};
    TAMSO_TRY(budget.reserve(archiveFilesystemEntryBytes));
    extractedTarGz extracted = TAMSO_TRY(extractTarGz(archivePath, tempDir, budget));
    std::string bundle = TAMSO_TRY(preferredIOSAppBundle(extracted.root, extracted.layout));
    return zipAppBundle(bundle, &extracted.records, budget, limits.artifactBytes);
  };
  return Finish(tempDir, road());
}

// Walks the extracted tree, collects each ".app" directory that could be an iPhone app or a
// standalone App Clip, and returns the best one by the order of the sort below. An empty status
// from the callback means "go on", also for directories that are passed over. A bundle without
// Info.plist is skipped, while other read errors end the search.
base::Result<std::string> preferredIOSAppBundle(const std::string& root,
                                                const archiveLayout& layout) {
  std::vector<iosAppBundleCandidate> candidates;
  auto walked = walkTree(root, [&](const std::string& path, const struct stat& st) -> base::Status {
    if (!S_ISDIR(st.st_mode) || path == root) return {};
    if (!std::string_view(base::text::ToLower(util::paths::Base(path))).ends_with(".app"))
      return {};
    const std::string rel = path.substr(root.size() + 1);
    // Resolves links through the validated layout, so a plist reached by a link inside the archive
    // is read at its real location. The read itself refuses to follow links on disk.
    std::string plist_path = TAMSO_TRY(resolveArchiveMember(rel + "/Info.plist", &layout.links));
    auto bytes = fs::ReadFileNoFollow(root + "/" + plist_path);
    if (!bytes.ok()) {
      if (fs::IsNotExist(bytes.error())) return {};
      return bytes.error();
    }
    iosAppBundleCandidate c;
    // Stays empty when the plist cannot be decoded. All checks below then find nothing, so a
    // malformed bundle remains a candidate and only ranks lower.
    std::map<std::string, platform::plist::Value> values;
    auto decoded = platform::plist::DecodeDictionary(*bytes);
    if (decoded.ok()) {
      values = std::move(*decoded);
    } else if (base::As<platform::dynlib::LoadError>(decoded.error())) {
      return decoded.error();  // not the bundle's fault
    } else {
      c.malformedMetadata = true;
    }
    auto is_true = [&](const char* key) {
      auto it = values.find(key);
      return it != values.end() && it->second.kind == platform::plist::Value::Kind::kBool &&
             it->second.boolean;
    };
    auto str = [&](const char* key) -> std::string {
      auto it = values.find(key);
      if (it == values.end() || it->second.kind != platform::plist::Value::Kind::kString) return "";
      return it->second.str;
    };
    // Any one of these marks a watch app, which is left out even if it is the only bundle.
    if (is_true("WKWatchKitApp") || is_true("WKApplication") ||
        !str("WKCompanionAppBundleIdentifier").empty() ||
        base::text::ToLower(str("DTPlatformName")).starts_with("watch")) {
      return {};
    }
    const bool has_clip_key = values.count("NSAppClip") > 0;
    c.path = path;
    c.isAppClip = has_clip_key;
    c.normalizedPath = base::text::ToLower(rel);
    // For "payload/foo.app/appclips/clip.app" this gives depth 4, two bundles and isAppClip set by
    // the folder name, even without the NSAppClip key.
    for (const auto& comp : Components(c.normalizedPath)) {
      ++c.pathDepth;
      if (comp.size() >= 4 && std::string_view(comp).ends_with(".app")) ++c.appBundleCount;
      if (comp == "appclips") c.isAppClip = true;
    }
    // A clip counts only when it has the key and is not nested in another bundle.
    // "payload/clip.app" with NSAppClip stays; the nested clip of the example above is dropped
    // because its appBundleCount is 2.
    if (c.isAppClip && !(has_clip_key && c.appBundleCount == 1)) return {};
    candidates.push_back(std::move(c));
    return {};
  });
  if (!walked.ok()) return base::Error::Wrap("failed to inspect app bundles", walked.error());
  if (candidates.empty()) {
    return base::Error(
        "no supported iOS .app bundle found in archive; include an iPhone app or a standalone App "
        "Clip with "
        "NSAppClip metadata");
  }
  // Full apps come before clips, then outer bundles before nested ones, shallow before deep, and
  // readable metadata before malformed. "payload/foo.app" (one bundle) thus beats
  // "payload/foo.app/plugins/bar.app" (two). The lower-case path breaks the remaining ties, so the
  // choice does not depend on the walk order.
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.isAppClip != b.isAppClip) return !a.isAppClip;
    if (a.appBundleCount != b.appBundleCount) return a.appBundleCount < b.appBundleCount;
    if (a.pathDepth != b.pathDepth) return a.pathDepth < b.pathDepth;
    if (a.malformedMetadata != b.malformedMetadata) return !a.malformedMetadata;
    return a.normalizedPath < b.normalizedPath;
  });
  return candidates.front().path;
}

// Without records the modes come from the disk, and the bundle gets a workspace budget of its own.
base::Result<std::string> ZipAppBundle(const std::string& appPath) {
  archiveWorkspaceBudget budget{archiveWorkspaceLimitBytes, 0};
  return zipAppBundle(appPath, nullptr, budget, archiveUploadLimitBytes);
}

// Writes the bundle into a new temporary zip and returns its path. On any failure after creation
// the file is closed and unlinked, so the caller owns a file only on success.
base::Result<std::string> zipAppBundle(const std::string& appPath,
                                       const extractedArchiveMetadata* records,
                                       archiveWorkspaceBudget& budget, int64_t artifactLimit) {
  TAMSO_TRY(budget.reserve(archiveFilesystemEntryBytes));
  auto created = createTempFile(systemTempDir(), "tamso-*.zip");
  if (!created.ok()) return base::Error::Wrap("failed to create temp zip file", created.error());
  fs::Fd file = std::move(created->fd);
  const std::string out_path = created->path;

  // Output flows from zw through the budget check into the file, so compressed bytes and zip
  // headers both count. Each writer refers to the one before it, which fixes the order of
  // declaration.
  archive::FdWriter file_writer(file.get(), out_path);
  archiveBudgetWriter budget_writer(file_writer, budget, artifactLimit);
  archive::ZipWriter zw(budget_writer);

  // Trailing slashes would leave no usable folder name and shift the substr below. "/tmp/Foo.app/"
  // becomes "/tmp/Foo.app", and its Info.plist is stored as "Foo.app/Info.plist".
  std::string trimmed = appPath;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  const std::string folder = util::paths::Base(trimmed);
  // Sum of uncompressed content bytes. Each copy may use only what remains of the workspace limit,
  // so many small files are bounded like one large file.
  int64_t repacked = 0;

  auto walked =
      walkTree(trimmed, [&](const std::string& path, const struct stat& st) -> base::Status {
        const bool is_dir = S_ISDIR(st.st_mode);
        if (path == trimmed && is_dir) return {};
        std::string name =
            path == trimmed ? folder : folder + "/" + path.substr(trimmed.size() + 1);
        archive::ZipFileHeader h;
        h.method = archive::kZipDeflate;
        h.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
        h.mode = archive::FromUnixMode(st.st_mode);
        if (records) {
          auto md = TAMSO_TRY(records->lookup(path));
          if (md) {
            h.mode = md->mode;
          } else if (is_dir) {
            // An archive may hold files without listing their directories, so a directory with no
            // record gets a default mode. A file with no record is an error, because its mode
            // would be a guess.
            h.mode = archive::kModeDir | 0755;
          } else {
            return base::Error("missing archive metadata for " + base::Quote(name));
          }
        }
        if (is_dir) {
          // The trailing slash is what marks a directory entry in a zip; it has no content to
          // compress.
          h.name = name + "/";
          h.method = archive::kZipStore;
          return zw.CreateEntry(h);
        }
        h.name = name;
        if (S_ISLNK(st.st_mode)) {
          std::string target(4096, '\0');
          ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
          if (n < 0) {
            return base::Error::Wrap("failed to read app bundle symlink",
                                     fs::PathError("readlink", path, errno));
          }
          target.resize(static_cast<size_t>(n));
          // Zip paths use forward slashes, and the same replacement is applied to targets read
          // from archives.
          std::replace(target.begin(), target.end(), '\\', '/');
          TAMSO_TRY(zw.CreateEntry(h));
          LinkTargetReader content(std::move(target));
          repacked += TAMSO_TRY(copyArchiveContent(zw, content, budget.limitBytes - repacked));
          return {};
        }
        TAMSO_TRY(zw.CreateEntry(h));
        // O_NOFOLLOW makes the open fail if the path has become a link since the walk looked at
        // it, and O_NONBLOCK keeps a FIFO from blocking the open.
        auto in = fs::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (!in.ok()) return in.error();
        archive::FdReader reader(in->get(), path);
        auto copied = copyArchiveContent(zw, reader, budget.limitBytes - repacked);
        std::optional<base::Error> copy_error;
        if (copied.ok()) {
          repacked += *copied;
        } else {
          copy_error = copied.error();
        }
        // The descriptor is closed even when the copy failed, and both errors are reported.
        if (auto joined = joinErrors({copy_error, errorOf(in->Close())})) return *joined;
        return {};
      });
  if (walked.ok() && records)
    walked = writeArchiveSymlinks(zw, trimmed, *records, budget.limitBytes - repacked);

  auto remove_out = [&]() -> std::optional<base::Error> {
    if (::unlink(out_path.c_str()) != 0) return fs::PathError("remove", out_path, errno);
    return std::nullopt;
  };
  if (!walked.ok()) {
    auto zw_close = errorOf(zw.Close());
    auto file_close = errorOf(file.Close());
    auto removed = remove_out();
    return base::Error::Wrap("failed to create zip",
                             *joinErrors({walked.error(), zw_close, file_close, removed}));
  }
  // Closing the writer emits the central directory through the budget check, so it can still fail
  // on a limit and must come before the file is closed.
  if (auto s = zw.Close(); !s.ok()) {
    auto file_close = errorOf(file.Close());
    auto removed = remove_out();
    return base::Error::Wrap("failed to close zip writer",
                             *joinErrors({s.error(), file_close, removed}));
  }
  if (auto s = file.Close(); !s.ok()) {
    auto removed = remove_out();
    return base::Error::Wrap("failed to close zip file", *joinErrors({s.error(), removed}));
  }
  return out_path;
}

}  // namespace tamso::build
