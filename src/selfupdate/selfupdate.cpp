/*
 * Replaces the program's executable with a downloaded release by making every risky step happen on
 * a neighbouring file. ReplaceExecutable drives the rest: it fetches the checksum list, resolves
 * the target through its links, stages the binary in the target's own folder, hashes it, makes a
 * backup, then sets the mode, syncs and renames. The order matters, since the rename is the one
 * step that changes the target's path and whatever comes before it can be undone by dropping
 * files. A StagedExecutable carries the temporary file and its hold through these steps. The
 * context is looked at after verification and again just before the rename, and no later.
 */
#include "selfupdate/selfupdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include "base/encoding.h"
#include "platform/fs/held_files.h"
#include "platform/http/http.h"
#include "platform/proc/proc.h"
#include "progress/sink.h"

namespace tamso::selfupdate {

namespace fs = platform::fs;
namespace http = platform::http;
namespace stdfs = std::filesystem;

namespace {

// A bare name has an empty parent, which could not be opened as a folder: "tamso" gives ".", while
// "/usr/bin/tamso" gives "/usr/bin".
std::string parentOf(const std::string& path) {
  std::string dir = stdfs::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// A failure that running with more rights could avoid.
bool needsRights(const base::Error& err) {
  return fs::IsPermission(err) || fs::Errno(err) == EROFS;
}

// The backup beside target: a second name of the same file, so that making
// it changes nothing at target's path; a copy where the file system has no
// hard links. A backup that a killed upgrade left is replaced.
base::Status makeBackup(const std::string& target, const std::string& backup) {
  // link() fails with EEXIST when the new name is taken, so an old backup has to go first. ENOENT
  // is the ordinary case of there being none.
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
    return fs::PathError("remove", backup, errno);
  }
  if (::link(target.c_str(), backup.c_str()) == 0) return base::Ok();
  // errno is saved at once, before a later call can overwrite it. The three codes below mean that
  // a hard link is refused or the file has too many; a full disk or a missing right on the folder
  // is reported instead of being tried again as a copy.
  const int code = errno;
  if (code == EPERM || code == EOPNOTSUPP || code == EMLINK) return copyFile(target, backup);
  return fs::LinkError("link", target, backup, code);
}

// Reads fd (the file at path) to its end, handing each chunk read to `each`;
// the first failure of a read or of `each` ends it.
base::Status readChunks(const fs::Fd& fd, const std::string& path,
                        const std::function<base::Status(std::string_view)>& each) {
  // The buffer is reused for each read, so the view handed to `each` is valid during that call
  // only. A callback that wants to keep bytes must copy them.
  char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::PathError("read", path, errno);
    }
    if (n == 0) return base::Ok();
    TAMSO_TRY(each(std::string_view(buf, static_cast<size_t>(n))));
  }
}

}  // namespace

// Splitting on blanks makes the width of the gap irrelevant: "ab12  tamso-linux" yields
// sums["tamso-linux"] = "ab12". Blank lines and lines with one or three fields are passed over
// without an error, so a malformed line shows up later as a missing asset.
std::map<std::string, std::string> parseChecksums(std::string_view text) {
  std::map<std::string, std::string> sums;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;)
      fields.push_back(w);
    if (fields.size() == 2) sums[fields[1]] = fields[0];
  }
  return sums;
}

base::Result<std::map<std::string, std::string>> downloadChecksums(const base::Context& ctx,
                                                                   const std::string& address,
                                                                   int64_t limit) {
  const http::Client client({.timeout = std::chrono::seconds(30)});
  http::Request req{.method = "GET", .url = address};
  req.body_limit = limit;
  // A refusal is told by its status; its body is not read beyond this.
  req.error_body_limit = 4096;
  http::Response answer = TAMSO_TRY(client.Do(ctx, std::move(req)));
  // The status is judged before the body, so an error page is not parsed as a list. A body that
  // broke off is reported apart from the call's own result, and parsing it regardless could lose
  // lines unnoticed.
  if (answer.status != 200) return base::Error(fmt::format("HTTP {}", answer.status));
  if (answer.body_error) return *answer.body_error;
  return parseChecksums(answer.body);
}

std::string stagingPattern(const std::string& executable) {
  return "." + stdfs::path(executable).filename().string() + ".upgrade-*";
}

base::Result<StagedExecutable> downloadBinary(const base::Context& ctx, const std::string& address,
                                              const std::string& executable, int64_t limit,
                                              const StepHook& at_step) {
  const std::string dir = parentOf(executable);
  const std::string pattern = stagingPattern(executable);
  // Clearing leftovers is a courtesy: if the folder cannot be opened the sweep is skipped, and the
  // creation below reports the real problem. It runs before this download's own file exists.
  if (auto opened = fs::OpenDir(dir); opened.ok()) {
    fs::RemoveUnheldFiles(*opened, [&pattern](std::string_view name) {
      return fs::TempFile::IsNameFor(pattern, name);
    });
  }
  // The file is created in the executable's folder so that the final rename stays within one file
  // system, where it is atomic.
  fs::TempFile file = TAMSO_TRY(fs::TempFile::Create(dir, pattern, fs::kPrivateFileMode));
  // The hold is taken straight after creation, because until then another run's sweep would see a
  // file that nobody holds.
  fs::Fd hold = TAMSO_TRY(fs::HoldFile(file.fd(), file.path()));
  if (at_step) at_step("staged");

  const http::Client client({.timeout = std::chrono::seconds(300)});
  http::Request req{.method = "GET", .url = address};
  req.body_limit = limit;
  // The bytes as the release has them: an encoded answer's Content-Length
  // would not bound what it decodes to.
  req.accept_gzip = false;
  bool written = false;
  TAMSO_TRY(client.Stream(ctx, std::move(req),
                          {.on_response = [](const http::Response& head) -> base::Status {
                             // Refusing here keeps the body of an error answer out of the staged
                             // file.
                             if (head.status != 200)
                               return base::Error(fmt::format("HTTP {}", head.status));
                             return base::Ok();
                           },
                           .on_data = [&](std::string_view data) -> base::Status {
                             TAMSO_TRY(file.Write(data));
                             // "writing" is reported once, after the first write has succeeded, so
                             // a hook stopped there finds a partly filled file.
                             if (at_step && !written) at_step("writing");
                             written = true;
                             return base::Ok();
                           }}));
  // Both members move out together: the caller now owns the temporary file's removal as well as
  // the hold. On the early returns above they are dropped here instead.
  return StagedExecutable{std::move(file), std::move(hold)};
}

base::Result<std::string> calculateChecksum(const std::string& path) {
  fs::Fd fd = TAMSO_TRY(fs::Open(path, O_RDONLY));
  base::Sha256Hasher hasher;
  TAMSO_TRY(readChunks(fd, path, [&](std::string_view chunk) {
    hasher.Update(chunk);
    return base::Ok();
  }));
  return base::HexEncode(hasher.Finish());
}

base::Status copyFile(const std::string& source, const std::string& destination) {
  // The source is opened first, so a missing source leaves an existing destination untruncated.
  fs::Fd in = TAMSO_TRY(fs::Open(source, O_RDONLY));
  fs::Fd out = TAMSO_TRY(fs::Open(destination, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  TAMSO_TRY(readChunks(in, source, [&](std::string_view chunk) {
    return fs::WriteAll(out.get(), chunk, destination);
  }));
  // Closing explicitly matters because some file systems report a failed write only at close, and
  // a destructor would have nowhere to return that error.
  if (base::Status st = out.Close(); !st.ok()) {
    return fs::PathError("close", destination, fs::Errno(st.error()));
  }
  return base::Ok();
}

base::Result<std::string> ReplaceExecutable(const base::Context& ctx, const Release& release,
                                            progress::Sink& sink, const Options& opts) {
  sink.Info("Downloading {}...", release.asset);

  // The list comes before the binary, so a release without an entry for this asset ends here, with
  // nothing downloaded beside the executable.
  auto sums = downloadChecksums(ctx, release.checksums_url, opts.max_checksums_bytes);
  if (!sums.ok()) {
    sink.Failure("Could not download checksums: {}", sums.error().text());
    return base::Error::Wrap(
        "upgrade aborted: checksum file unavailable (possible tampering or network issue)",
        sums.error());
  }
  auto listed = sums->find(release.asset);
  if (listed == sums->end() || listed->second.empty()) {
    return base::Error(
        fmt::format("upgrade aborted: no checksum found for {} in checksums.txt", release.asset));
  }

  // The download goes beside the executable, so the path is needed first.
  std::string exe = opts.executable;
  if (exe.empty()) {
    auto running = platform::proc::ExecutablePath();
    if (!running.ok()) {
      sink.Failure("Failed to get executable path: {}", running.error().text());
      return std::move(running).error();
    }
    exe = *running;
  }
  std::error_code ec;
  // With links resolved, the rename replaces the real file and leaves the link alone: if
  // /usr/bin/tamso points to /opt/tamso/tamso, the target is /opt/tamso/tamso and the backup
  // /opt/tamso/tamso.old.
  stdfs::path resolved_path = stdfs::canonical(exe, ec);
  base::Result<fs::FileInfo> info =
      ec ? base::Result<fs::FileInfo>(fs::PathError("lstat", exe, ec.value()))
         : fs::Stat(resolved_path.string());
  if (!info.ok()) {
    sink.Failure("Failed to resolve executable path: {}", info.error().text());
    return std::move(info).error();
  }
  const std::string target = resolved_path.string();
  const std::string backup = target + ".old";

  const auto step = [&opts](std::string_view name) {
    if (opts.at_step) opts.at_step(name);
  };
  auto staged =
      downloadBinary(ctx, release.binary_url, target, opts.max_executable_bytes, opts.at_step);
  if (!staged.ok()) {
    sink.Failure("Failed to download binary: {}", staged.error().text());
    if (needsRights(staged.error())) {
      sink.Failure("You may need to run with elevated permissions (sudo)");
    }
    return std::move(staged).error();
  }
  fs::TempFile& temp = staged->file;  // removed on every way out

  sink.Info("Verifying checksum...");
  auto computed = calculateChecksum(temp.path());
  if (!computed.ok()) {
    sink.Failure("Failed to calculate checksum: {}", computed.error().text());
    return std::move(computed).error();
  }
  // The texts are compared byte for byte, and calculateChecksum yields lower-case digits, so the
  // list must use lower case too.
  if (*computed != listed->second) {
    sink.Failure("Checksum mismatch (possible tampering)!");
    sink.Failure("Expected: {}", listed->second);
    sink.Failure("Got:      {}", *computed);
    sink.Failure("Please report this to {}", kSecurityContact);
    return base::Error("checksum verification failed");
  }
  sink.Success("Checksum verified");
  step("verified");
  if (auto ended = ctx.Err()) return *ended;

  sink.Info("Creating backup at {}", backup);
  if (base::Status st = makeBackup(target, backup); !st.ok()) {
    sink.Failure("Failed to create backup: {}", st.error().text());
    sink.Failure("You may need to run with elevated permissions (sudo)");
    return std::move(st).error();
  }
  // Until the rename the executable is untouched: a failure only drops the
  // backup and the download.
  auto dropBackup = [&backup] { (void)::unlink(backup.c_str()); };
  step("backed up");

  sink.Info("Installing new version...");
  // The staged file was created private, so it needs the old executable's permission bits before
  // it takes its place. The mask keeps only those: 04755 would become 0755. Doing this before the
  // sync puts the mode on disk along with the bytes.
  if (base::Status st = temp.Chmod(info->perm & 0777); !st.ok()) {
    dropBackup();
    sink.Failure("Failed to set permissions: {}", st.error().text());
    return std::move(st).error();
  }
  base::Status installed = temp.Sync();
  if (installed.ok()) {
    step("ready");
    // The last point at which an ended context stops the upgrade; after the rename the new program
    // is in place and the function goes on to success.
    if (auto ended = ctx.Err()) {
      dropBackup();
      return *ended;
    }
    installed = temp.RenameOverUnsynced(target);
  }
  if (!installed.ok()) {
    dropBackup();
    sink.Failure("Failed to install new version: {}", installed.error().text());
    return std::move(installed).error();
  }
  staged->hold.reset();
  step("renamed");
  // The new program is in place; a failed sync of the folder can only let a
  // crash bring back the old one.
  if (auto folder = fs::OpenDir(parentOf(target)); folder.ok()) (void)::fsync(folder->fd());
  // Dropping the backup removes the old program's last name in this folder. A process still
  // running from it keeps its file until it exits.
  dropBackup();

  const std::string done = fmt::format("Successfully upgraded to {}", release.tag);
  sink.Ended({.kind = progress::Outcome::Kind::kDone, .text = done});
  return target;
}

}  // namespace tamso::selfupdate
