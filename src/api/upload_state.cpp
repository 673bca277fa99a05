// The resume records of multipart uploads: one owner-only JSON file per
// upload, named by a key of app, version, path and size, written atomically.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "api/multipart_upload.h"
#include "base/encoding.h"
#include "base/json/codec.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "platform/fs/fs.h"
#include "platform/fs/home.h"
#include "privatefs/privatefs.h"

namespace tamso::api {

namespace fs = platform::fs;
using base::Context;
using base::Error;
using base::Result;
using base::Status;

namespace {

// 1 << 20 is 1048576 bytes, the limit handed to the read when a record is loaded.
constexpr size_t kMaxRecordBytes = 1 << 20;
// Relative to the home directory. OpenStateDir and resolveUploadStateDir both build on it, so the
// directory named to a caller is the one that is opened.
constexpr std::string_view kDefaultStateRel = ".tamso/uploads";

// An empty path gives the working directory. When getcwd fails the path comes back as given, so
// the result can still be relative and uploadStateKey checks for the leading slash.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  if (path.empty()) return cwd;
  return base::text::JoinPath(cwd, path);
}

// Lexical cleaning of an absolute path, as Go's filepath.Abs does.
std::string CleanAbsolute(const std::string& path) {
  // The elements form a stack: ".." pops one and does nothing at the root, while empty elements
  // and "." are skipped. "/a/./b//../c" pushes a and b, pops b, pushes c and yields "/a/c". Only
  // the text is worked on; symbolic links are not resolved.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string elem = path.substr(i, slash - i);
    if (elem == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!elem.empty() && elem != ".") {
      parts.push_back(std::move(elem));
    }
    i = slash + 1;
  }
  std::string out;
  for (const auto& p : parts)
    out += "/" + p;
  return out.empty() ? "/" : out;
}

Result<std::string> HomeDir() {
  return fs::HomeDirectory();
}

// The record directory, opened (and created owner-only when `create`).
Result<fs::Dir> OpenStateDir(const std::string& configured, bool create) {
  // A configured directory is used as given and the home directory is not looked up. Without
  // `create` nothing is made on disk, and a directory that cannot be opened is an error, which
  // load and delete take as having no record.
  if (!configured.empty()) {
    if (create) TAMSO_TRY(fs::EnsurePrivateDir(configured));
    return fs::OpenDir(configured);
  }
  std::string home = TAMSO_TRY(HomeDir().Wrap("failed to resolve home directory"));
  return create ? privatefs::CreateDirectory(home, kDefaultStateRel)
                : privatefs::OpenDirectory(home, kDefaultStateRel);
}

std::string RecordName(const std::string& key) {
  return key + ".json";
}

}  // namespace

// The zero bytes keep the fields apart: without them app "ab" with version "c" and app "a" with
// version "bc" would hash the same text. The file's contents play no part. Changing the order or
// the separators changes every key, so records already on disk would no longer be found.
std::string uploadStateKey(std::string_view app_id, std::string_view version,
                           const std::string& path, int64_t size) {
  std::string text;
  text.append(app_id);
  text.push_back('\0');
  text.append(version);
  text.push_back('\0');
  std::string abs = AbsolutePath(path);
  // A path that stayed relative goes in unchanged, since CleanAbsolute would turn "a/b" into
  // "/a/b", the name of another file.
  text.append(!abs.empty() && abs[0] == '/' ? CleanAbsolute(abs) : abs);
  text.push_back('\0');
  text.append(std::to_string(size));
  return base::Sha256Hex(text);
}

// The file is read ahead on a second thread while what was read is hashed,
// so copying it out of the page cache overlaps the hash.
Result<std::string> fileSHA256(const Context& ctx, const std::string& path) {
  fs::Fd fd = TAMSO_TRY(fs::Open(path, O_RDONLY));
  constexpr size_t kChunk = 1 << 20;
  constexpr size_t kSlots = 4;
  // Chunks hashed between two looks at the context (a mutex each).
  constexpr size_t kChunksPerCheck = 4;
  // A ring of four 1 MiB buffers, used outside the lock. The counters say who owns a slot: the
  // reader fills chunk i until read_count passes i, then the hash has it until hashed_count passes
  // i.
  std::array<std::string, kSlots> chunks;
  std::array<size_t, kSlots> sizes{};
  std::mutex mu;
  std::condition_variable cv;
  size_t read_count = 0;    // chunks read and not empty
  size_t hashed_count = 0;  // chunks hashed, whose slots are free again
  bool ended = false;       // the file's end or a failed read
  bool stopped = false;     // the hash gave up: the reader ends too
  std::optional<Error> failure;
  std::thread reader([&] {
    for (size_t i = 0;; ++i) {
      {
        std::unique_lock lock(mu);
        // With nothing hashed yet, i = 4 gives 4 - 0 < 4, false, so the reader waits; after one
        // chunk is hashed 4 - 1 = 3 lets it reuse slot 0. hashed_count never exceeds i, so the
        // unsigned difference cannot wrap.
        cv.wait(lock, [&] { return i - hashed_count < kSlots || stopped; });
        if (stopped) return;
      }
      std::string& chunk = chunks[i % kSlots];
      // Buffers are allocated on first use, so a small file does not pay for all four. They keep
      // their full length; a short read is recorded in `sizes`.
      if (chunk.empty()) chunk.resize(kChunk);
      ssize_t n;
      do {
        n = ::read(fd.get(), chunk.data(), chunk.size());
      } while (n < 0 && errno == EINTR);
      std::lock_guard lock(mu);
      // Zero is the end of the file and a negative count a failure. Both set `ended`, or the
      // hashing side would wait forever.
      if (n < 0) failure = fs::PathError("read", path, errno);
      if (n <= 0) {
        ended = true;
      } else {
        sizes[i % kSlots] = static_cast<size_t>(n);
        ++read_count;
      }
      cv.notify_all();
      if (ended) return;
    }
  });
  base::Sha256Hasher hasher;
  std::optional<Error> interrupted;
  for (size_t i = 0;; ++i) {
    if (i % kChunksPerCheck == 0) {
      if (auto err = ctx.Err()) {
        interrupted = std::move(err);
        break;
      }
    }
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return read_count > i || ended; });
      // Chunks read before the end are still hashed. With three chunks, i = 0 to 2 are hashed and
      // i = 3 finds read_count at 3 and leaves.
      if (read_count <= i) break;
    }
    hasher.Update(std::string_view(chunks[i % kSlots].data(), sizes[i % kSlots]));
    std::lock_guard lock(mu);
    ++hashed_count;
    cv.notify_all();
  }
  {
    std::lock_guard lock(mu);
    // Needed on an interrupted hash, where the reader may be waiting for a free slot: without the
    // flag and the wake-up, join would not return. After the join, `failure` can be read without
    // the lock.
    stopped = true;
    cv.notify_all();
  }
  reader.join();
  // An ended context takes precedence over a read failure, and either one means no hash is
  // returned, not one of the part that was read.
  if (interrupted) return *interrupted;
  if (failure) return *failure;
  return base::HexEncode(hasher.Finish());
}

// Only builds the path; the directory is neither created nor opened.
Result<std::string> resolveUploadStateDir(const std::string& configured) {
  if (!configured.empty()) return configured;
  std::string home = TAMSO_TRY(HomeDir().Wrap("failed to resolve home directory"));
  return home + "/" + std::string(kDefaultStateRel);
}

std::optional<resumableUploadState> loadResumableUploadState(const std::string& configured_dir,
                                                             const std::string& key) {
  auto dir = OpenStateDir(configured_dir, /*create=*/false);
  if (!dir.ok()) return std::nullopt;
  auto text = fs::ReadFileAt(*dir, RecordName(key), kMaxRecordBytes);
  if (!text.ok()) return std::nullopt;
  auto state = base::json::Decode<resumableUploadState>(*text);
  // A record that is missing, unreadable, undecodable or without either upload ID counts as no
  // record, so callers have one case to handle.
  if (!state.ok() || state->UploadID.empty() || state->S3UploadID.empty()) return std::nullopt;
  return std::move(state).value();
}

Status writeResumableUploadState(const std::string& configured_dir, const std::string& key,
                                 const resumableUploadState& state) {
  fs::Dir dir = TAMSO_TRY(OpenStateDir(configured_dir, /*create=*/true));
  std::string text = TAMSO_TRY(base::json::Encode(state, {.indent = true}));
  // key.<random>.tmp, created exclusively and owner-only, then renamed over
  // the record.
  std::string temp;
  fs::Fd fd;
  for (int tries = 0;; ++tries) {
    temp =
        key + "." + std::to_string(std::strtoull(base::RandomHex(4).c_str(), nullptr, 16)) + ".tmp";
    auto created = fs::CreateExclusiveAt(dir, temp, fs::kPrivateFileMode);
    if (created.ok()) {
      fd = std::move(created).value();
      break;
    }
    // Only a name already taken is tried again, up to 101 attempts in all; any other error returns
    // at once.
    if (!fs::IsExist(created.error()) || tries >= 100) return std::move(created).error();
  }
  // Removes the temporary file and passes on the first error; a failed removal is ignored so that
  // it cannot hide the cause.
  auto discard = [&](Error err) -> Status {
    unlinkat(dir.fd(), temp.c_str(), 0);
    return err;
  };
  if (Status w = fs::WriteAll(fd.get(), text, dir.Join(temp)); !w.ok()) {
    return discard(std::move(w).error());
  }
  // The contents must reach the disk before the rename, or a crash could leave the record's name
  // on an incomplete file. Until the rename an earlier record stays intact.
  if (fsync(fd.get()) != 0) return discard(fs::PathError("sync", dir.Join(temp), errno));
  if (Status c = fd.Close(); !c.ok()) return discard(std::move(c).error());
  const std::string name = RecordName(key);
  if (renameat(dir.fd(), temp.c_str(), dir.fd(), name.c_str()) != 0) {
    return discard(fs::LinkError("rename", dir.Join(temp), dir.Join(name), errno));
  }
  // Makes the rename itself durable. Its result is ignored because the new record is already in
  // place.
  fsync(dir.fd());
  return base::Ok();
}

// Turns a failed save into a warning, so the caller gets no error to act on. Without a `warn`
// function the failure is dropped.
void saveResumableUploadState(const std::string& configured_dir, const std::string& key,
                              const resumableUploadState& state,
                              const std::function<void(std::string_view)>& warn) {
  if (Status st = writeResumableUploadState(configured_dir, key, state); !st.ok() && warn) {
    warn(fmt::format(
        "warning: could not save upload resume state ({}); this upload won't be resumable if "
        "interrupted\n",
        st.error().text()));
  }
}

// Best effort: a missing directory or record is ignored, and the directory is not created just to
// delete from it.
void deleteResumableUploadState(const std::string& configured_dir, const std::string& key) {
  auto dir = OpenStateDir(configured_dir, /*create=*/false);
  if (!dir.ok()) return;
  unlinkat(dir->fd(), RecordName(key).c_str(), 0);
}

}  // namespace tamso::api
