// Source packaging of remote builds: git's view of the worktree, the patch,
// the archives and the presigned upload.
#include "build/remote_build_source.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "api/remote_builds.h"
#include "api/remote_builds_service.h"
#include "api/transfers_service.h"
#include "api/unions.h"
#include "base/context.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "base/uuid.h"
#include "platform/archive/gzip_writer.h"
#include "platform/archive/io.h"
#include "platform/archive/tar_writer.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"

namespace tamso::build {

namespace {

namespace fs = platform::fs;
namespace proc = platform::proc;
namespace archive = platform::archive;

// git in dir with its output captured; a run that did not succeed is an
// error carrying "exit status N" (git's standard error in *stderr_text).
base::Result<std::string> runGit(const base::Context& ctx, const std::string& dir,
                                 std::vector<std::string> args, std::string* stderr_text) {
  std::vector<std::string> argv{"git"};
  // args is taken by value, so its strings can be moved out without touching the caller's.
  for (std::string& a : args)
    argv.push_back(std::move(a));
  proc::Command cmd = proc::MakeCommand(std::move(argv));
  cmd.dir = dir;
  base::Result<proc::RunResult> run = proc::Run(ctx, cmd);
  // Git could not be run at all; *stderr_text is left as it was, unlike in the case of a non-zero
  // exit below.
  if (!run.ok()) return run.error();
  // Filled in before the exit check, because callers quote git's own message when the run failed.
  if (stderr_text) *stderr_text = run->stderr_text;
  if (!run->success()) {
    proc::ExitState state;
    state.exit_code = run->exit_code;
    state.signaled = run->signaled;
    state.signal = run->signal;
    return base::Error(state.Text());
  }
  return std::move(run->stdout_text);
}

// A new empty file in the temporary directory: prefix, a random part, suffix.
base::Result<std::string> createTempFile(std::string_view prefix, std::string_view suffix) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  // When no temporary directory can be determined, /tmp is used instead of failing.
  if (ec) dir = "/tmp";
  std::string tmpl = (dir / fmt::format("{}XXXXXX{}", prefix, suffix)).string();
  // mkstemps needs the six X characters directly before the suffix and the suffix length to find
  // them. It writes the chosen name into tmpl, so tmpl is the real path afterwards. The file now
  // exists, which is why later opens of it do not pass O_CREAT.
  int fd = ::mkstemps(tmpl.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return fs::PathError("open", tmpl, errno);
  ::close(fd);
  return tmpl;
}

// The result of unlink is ignored: this runs on failure paths, where the earlier error is the one
// to report.
void removeQuietly(const std::string& path) {
  ::unlink(path.c_str());
}

base::Result<int64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fs::PathError("stat", path, errno);
  return static_cast<int64_t>(st.st_size);
}

// The archive at path when it holds more than a token; otherwise it is
// removed and "<what> produced an empty or near-empty archive (<n>
// bytes)<hint>" fails.
base::Result<std::string> keptArchive(const std::string& path, std::string_view what,
                                      std::string_view hint) {
  auto size = fileSize(path);
  if (!size.ok()) {
    removeQuietly(path);
    return base::Error::Wrap("failed to stat archive", size.error());
  }
  // The limit itself is accepted: 100 bytes is kept, 99 is removed and refused.
  if (*size < kMinSourceArchiveBytes) {
    removeQuietly(path);
    return base::Error(
        fmt::format("{} produced an empty or near-empty archive ({} bytes){}", what, *size, hint));
  }
  return path;
}

bool unsafeRelativePath(std::string_view p) {
  if (p.empty() || p.front() == '/') return true;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    // Whole path elements are compared, so "a/../b" is refused while "a/..b" passes. After the
    // last element end is the length of p, which puts start one past it and ends the loop.
    if (p.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Copies one file's bytes into the tar entry through buf.
base::Status copyInto(archive::TarWriter& tar, const std::string& full, const std::string& rel,
                      int64_t size, std::vector<char>& buf) {
  // O_NOFOLLOW makes the open fail if the file became a symbolic link after the caller's lstat,
  // instead of archiving the link's target under a header made for a regular file.
  int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::Error::Wrap("failed to open " + rel, fs::PathError("open", full, errno));
  fs::Fd owned(fd);
  // The tar header already announced size bytes, so exactly that many must follow. Bytes added to
  // the file since then are not read; a file that shrank fails below. With a 1 MiB buffer, 2.5 MiB
  // takes at least three reads, the last for at most 0.5 MiB.
  int64_t left = size;
  while (left > 0) {
    ssize_t got = ::read(fd, buf.data(), std::min<int64_t>(left, buf.size()));
    // A read interrupted by a signal transferred nothing and is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return base::Error::Wrap("failed to archive " + rel, fs::PathError("read", full, errno));
    }
    // End of file came before the announced size. Going on would leave the entry short and shift
    // the headers that follow.
    if (got == 0) {
      return base::Error::Wrap(
          "failed to archive " + rel,
          base::Error("archive/tar: missed writing " + std::to_string(left) + " bytes"));
    }
    auto w = tar.Write(std::string_view(buf.data(), static_cast<size_t>(got)));
    if (!w.ok()) return base::Error::Wrap("failed to archive " + rel, w.error());
    left -= got;
  }
  auto closed = owned.Close();
  if (!closed.ok()) return base::Error::Wrap("failed to close " + rel, closed.error());
  return base::Ok();
}

// Streams the listed files through tar and gzip into out_path, which must already exist. On
// failure the partial file stays behind, and the caller removes it.
base::Status writeWorkingTreeArchive(const std::string& dir, const std::vector<std::string>& files,
                                     const std::string& out_path) {
  int fd = ::open(out_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    return base::Error::Wrap("failed to create temp file", fs::PathError("open", out_path, errno));
  }
  fs::Fd out(fd);
  archive::FdWriter file_writer(out.get(), out_path);
  archive::GzipWriter gz(file_writer);
  archive::TarWriter tar(gz);
  // One 1 MiB buffer serves every file, so memory use does not grow with the size of the tree.
  std::vector<char> buf(1 << 20);
  for (const std::string& rel : files) {
    const std::string full = dir + "/" + rel;
    struct stat st {};
    // lstat describes a link itself, so links are stored as links and not as the files they point
    // to.
    if (::lstat(full.c_str(), &st) != 0) {
      // The file vanished after it was listed, or a parent directory was replaced by a file; it is
      // left out and the archive goes on.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return base::Error::Wrap("failed to stat " + rel, fs::PathError("lstat", full, errno));
    }
    if (S_ISDIR(st.st_mode)) continue;
    archive::TarEntry entry;
    std::string name = rel;
    std::replace(name.begin(), name.end(), '\\', '/');
    entry.name = name;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type, which tar
    // records in typeflag.
    entry.mode = st.st_mode & 07777;
    entry.uid = st.st_uid;
    entry.gid = st.st_gid;
    entry.mtime = st.st_mtime;
    if (S_ISLNK(st.st_mode)) {
      // readlink cuts off silently and adds no terminator, so a completely filled buffer may mean
      // a truncated target. The extra byte avoids that in the usual case: a 10-byte target gets 11
      // bytes and n is 10. If the link grew meanwhile, the buffer doubles until there is room to
      // spare. A reported size of 0 starts with 257 bytes.
      std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
      ssize_t n;
      while ((n = ::readlink(full.c_str(), target.data(), target.size())) ==
             static_cast<ssize_t>(target.size()))
        target.resize(target.size() * 2);
      if (n < 0) {
        return base::Error::Wrap("failed to read symlink " + rel,
                                 fs::PathError("readlink", full, errno));
      }
      target.resize(static_cast<size_t>(n));
      // In tar, '2' marks a symbolic link and '0' a regular file. A link carries its target in the
      // header and has no data, so its size is not set.
      entry.typeflag = '2';
      entry.linkname = target;
    } else if (S_ISREG(st.st_mode)) {
      entry.typeflag = '0';
      entry.size = st.st_size;
    } else {
      // A pipe, socket or device in the list fails the whole archive; it is not skipped as a
      // directory is.
      return base::Error::Wrap(
          "failed to create tar header for " + rel,
          base::Error("archive/tar: sockets, pipes and devices not supported"));
    }
    auto header = tar.WriteHeader(entry);
    if (!header.ok())
      return base::Error::Wrap("failed to write tar header for " + rel, header.error());
    if (entry.typeflag == '0') TAMSO_TRY(copyInto(tar, full, rel, entry.size, buf));
  }
  // Closing runs from the inside out: tar writes its end marker into gzip, gzip writes its
  // remaining data and trailer to the descriptor, and only then is the descriptor closed. Another
  // order would cut the archive short.
  auto tar_closed = tar.Close();
  if (!tar_closed.ok()) return base::Error::Wrap("failed to close tar archive", tar_closed.error());
  auto gz_closed = gz.Close();
  if (!gz_closed.ok()) return base::Error::Wrap("failed to close gzip archive", gz_closed.error());
  // Closed explicitly because a write error can surface as late as close, and it has to be
  // reported before the archive is used.
  auto closed = out.Close();
  if (!closed.ok()) return base::Error::Wrap("failed to close source archive", closed.error());
  return base::Ok();
}

}  // namespace

dirtyTreeState checkDirtyTree(const base::Context& ctx, const std::string& dir) {
  auto out = runGit(ctx, dir, {"status", "--porcelain", "."}, nullptr);
  // A directory outside a repository, or a machine without git, therefore reports no changes
  // instead of an error.
  if (!out.ok()) return {};
  std::string_view trimmed = base::text::TrimSpace(*out);
  if (trimmed.empty()) return {};
  // Trimming removed the final newline, so the line count is one more than the newlines left: two
  // changed files leave one newline and give 2. The empty case has to return first, or it would
  // count as 1.
  int lines = 1 + static_cast<int>(std::count(trimmed.begin(), trimmed.end(), '\n'));
  return {true, lines};
}

base::Result<sourcePatch> createRepoBackedSourcePatch(const base::Context& ctx,
                                                      const std::string& worktree_root) {
  auto path = createTempFile("tamso-source-patch-", ".patch");
  if (!path.ok()) return base::Error::Wrap("failed to create temp patch", path.error());
  std::string err_text;
  // Comparing with HEAD covers staged and unstaged changes together, but not untracked files. With
  // --binary, changed binary files are written as data that can be applied. The whole diff is held
  // in memory, unlike the archives.
  auto diff = runGit(ctx, worktree_root, {"diff", "--binary", "HEAD"}, &err_text);
  if (!diff.ok()) {
    removeQuietly(*path);
    return base::Error::WithCause(
        fmt::format("git diff failed: {}\n{}", diff.error().text(), err_text), diff.error());
  }
  // Collects the outcome of open, write and close, so that a single check below removes the file
  // whichever of them failed.
  base::Status written = base::Ok();
  int fd = ::open(path->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    written = fs::PathError("open", *path, errno);
  } else {
    fs::Fd file(fd);
    written = fs::WriteAll(file.get(), *diff, *path);
    if (written.ok()) written = file.Close();
  }
  if (!written.ok()) {
    removeQuietly(*path);
    return base::Error::Wrap("failed to write patch", written.error());
  }
  // An empty diff is not an error: the file still exists and must be removed, and the flag tells
  // the caller there is nothing to apply.
  return sourcePatch{*path, base::text::TrimSpace(*diff).empty()};
}

base::Result<std::string> createSourceArchive(const base::Context& ctx,
                                              const std::string& worktree_root) {
  auto path = createTempFile("tamso-source-", ".tar.gz");
  if (!path.ok()) return base::Error::Wrap("failed to create temp file", path.error());
  std::string err_text;
  auto archived =
      runGit(ctx, worktree_root, {"archive", "--format=tar.gz", "-o", *path, "HEAD"}, &err_text);
  if (!archived.ok()) {
    removeQuietly(*path);
    return base::Error::WithCause(
        fmt::format("git archive failed: {}\n{}", archived.error().text(), err_text),
        archived.error());
  }
  // A commit with next to no content still lets git succeed, so the size check catches it and the
  // hint says what to do.
  return keptArchive(*path, "git archive", "; ensure project files are committed");
}

base::Result<std::vector<std::string>> parseGitFileList(std::string_view output) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\0', start);
    // The last entry counts even without a closing NUL: both "a\0b" and "a\0b\0" give "a" and "b".
    if (end == std::string_view::npos) end = output.size();
    std::string entry(base::text::TrimSpace(output.substr(start, end - start)));
    start = end + 1;
    // Repeats are possible because git lists a path once per index stage while a merge is
    // unresolved; a second copy would put the file into the archive twice.
    if (entry.empty() || seen.count(entry)) continue;
    // One such path fails the whole list instead of being dropped, so no archive is made from a
    // partial listing.
    if (unsafeRelativePath(entry)) {
      return base::Error("unsafe source path from git: " + entry);
    }
    // The copy for seen is made before entry is moved into out; after the move its content could
    // no longer be relied on.
    seen.insert(entry);
    out.push_back(std::move(entry));
  }
  return out;
}

base::Result<std::vector<std::string>> listWorkingTreeSnapshotFiles(const base::Context& ctx,
                                                                    const std::string& dir) {
  std::string err_text;
  // With -z names end in NUL and are not quoted, so names with newlines or special characters
  // arrive unchanged for parseGitFileList.
  auto listed =
      runGit(ctx, dir, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}, &err_text);
  if (!listed.ok()) {
    std::string detail(base::text::TrimSpace(err_text));
    // Git's own message is added only when there is one, which avoids an error text ending in a
    // bare colon.
    base::Error cause = detail.empty() ? listed.error()
                                       : base::Error::WithCause(
                                             listed.error().text() + ": " + detail, listed.error());
    return base::Error::Wrap("failed to list git-tracked source files", cause);
  }
  std::vector<std::string> entries = TAMSO_TRY(parseGitFileList(*listed));
  std::vector<std::string> taken;
  for (std::string& entry : entries) {
    const std::string full = dir + "/" + entry;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      // The index still lists files that were deleted from disk but not yet staged as removed; the
      // snapshot leaves them out.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return base::Error::Wrap("failed to inspect " + entry, fs::PathError("lstat", full, errno));
    }
    // A submodule is listed by git as a single entry that is a directory on disk, so its contents
    // are not part of the snapshot.
    if (S_ISDIR(st.st_mode)) continue;
    taken.push_back(std::move(entry));
  }
  // Sorting gives the archive a fixed entry order that does not depend on how git groups tracked
  // and untracked files.
  std::sort(taken.begin(), taken.end());
  // Checked after the filtering, so a list whose files are all gone from disk fails as well.
  if (taken.empty()) return base::Error("no source files found to archive");
  return taken;
}

base::Result<std::string> createSourceArchiveIncludingWorkingTree(const base::Context& ctx,
                                                                  const std::string& dir) {
  // Listing comes before the temporary file is created, so a failure here leaves nothing to
  // remove.
  std::vector<std::string> files = TAMSO_TRY(listWorkingTreeSnapshotFiles(ctx, dir));
  auto path = createTempFile("tamso-dev-source-", ".tar.gz");
  if (!path.ok()) return base::Error::Wrap("failed to create temp file", path.error());
  auto written = writeWorkingTreeArchive(dir, files, *path);
  if (!written.ok()) {
    removeQuietly(*path);
    return written.error();
  }
  return keptArchive(*path, "working tree archive", "");
}

base::Result<api::RemoteBuildSourceUploadResponse> uploadRemoteBuildSourceFile(
    const base::Context& ctx, const sourceUploadServices& services, const std::string& upload_name,
    const std::string& path, const base::UUID& app_id) {
  // The size is measured first because the request for the upload address includes it; the file
  // should not change between this point and the upload. The file is not removed here, whether the
  // upload succeeds or fails.
  auto size = fileSize(path);
  if (!size.ok()) return base::Error::Wrap("failed to stat " + upload_name, size.error());
  api::RemoteBuildSourceUploadResponse target =
      TAMSO_TRY(services.remoteBuilds.GetRemoteBuildUploadURL(ctx, upload_name, *size, app_id));
  // A response without form fields is uploaded with an empty set of them.
  TAMSO_TRY(services.transfers.UploadFileToPresignedPost(
      ctx, target.upload_url, target.upload_fields.value_or(std::map<std::string, std::string>{}),
      path));
  return target;
}

// A repository takes precedence: when git is given, source_key is ignored, even if it is blank.
// Its values are copied without trimming, so the caller passes an already normalized source.
base::Result<std::string> remoteBuildRequestSource(const std::optional<config::BuildSource>& git,
                                                   const std::string& source_key,
                                                   const std::string& patch_key) {
  if (git) {
    api::RemoteBuildGitSource src;
    src.lfs = git->LFS;
    // An empty patch key or ref leaves the member unset, so the request does not carry an empty
    // string for it.
    if (!patch_key.empty()) src.patch_key = patch_key;
    if (!git->Ref.empty()) src.ref = git->Ref;
    src.repo_url = git->RepoURL;
    src.type = "git";
    return base::json::Encode(src);
  }
  std::string key(base::text::TrimSpace(source_key));
  // With no repository, the archive key is the only source left, so a blank one is an error.
  if (key.empty()) return base::Error("remote build source is required");
  return base::json::Encode(api::RemoteBuildArchiveSource{key, "archive"});
}

}  // namespace tamso::build
