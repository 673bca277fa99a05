/*
 * Takes the lock on a project's test files in two waits, so that a waiting caller can be told who
 * holds it before the full time-out has passed. The holder writes its pid and name into the lock
 * file itself, and a waiter reads that record for the notice and for the final TestFilesBusy
 * error. The record only informs: failing to write or read it does not change the outcome of
 * locking.
 */
#include "config/test_files_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "config/local_tests.h"

namespace tamso::config {

namespace fs = platform::fs;

namespace {

// The process that holds the lock, as it recorded itself: "<pid> <holder>".
std::string describeHolder(const std::string& path) {
  auto text = fs::ReadFileNoFollow(path, 4096);
  if (!text.ok()) return "another tamso process";
  std::string_view record = base::text::TrimSpace(*text);
  // The record can be empty for a moment, since a holder truncates it before writing its own.
  if (record.empty()) return "another tamso process";
  size_t space = record.find(' ');
  std::string_view pid = record.substr(0, space);
  std::string_view what =
      space == std::string_view::npos ? "" : base::text::TrimSpace(record.substr(space + 1));
  std::string out = "process " + std::string(pid);
  if (!what.empty()) out += " (" + std::string(what) + ")";
  return out;
}

// Records this process in the lock file it holds; a failure leaves the
// record out and the lock held.
void recordHolder(const std::string& path, const std::string& holder) {
  fs::Fd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return;
  std::string record = std::to_string(::getpid()) + " " + holder + "\n";
  // Emptied first so that a shorter record leaves no tail of an older, longer one.
  if (::ftruncate(fd.get(), 0) != 0) return;
  (void)!::pwrite(fd.get(), record.data(), record.size(), 0);
}

}  // namespace

std::string TestFilesBusy::Text() const {
  return other + " is syncing this project's tests and still holds " + path +
         "; try again when it has finished";
}

std::string TestFilesLockPath(const std::string& tests_dir) {
  // The name x.yaml only completes a file path to derive the directory from; an empty result
  // becomes the current directory.
  std::string dir = LocalTestTempDir(base::text::JoinPath(tests_dir, "x.yaml"));
  if (dir.empty()) dir = ".";
  return base::text::JoinPath(dir, std::string(kTestFilesLockFile));
}

base::Result<fs::FileLock> LockTestFiles(const base::Context& ctx, const std::string& tests_dir,
                                         const TestFilesLockOptions& opts) {
  const std::string path = TestFilesLockPath(tests_dir);
  auto failed = [&](const base::Error& err) {
    return base::Error::Wrap("failed to lock the project's test files", err);
  };
  // With the defaults the waits are 1 second and then 119 seconds. The cap keeps the second from
  // going negative: a timeout of 500 ms with notice_after at 1 s gives 500 ms and 0.
  const auto notice_after = std::min(opts.notice_after, opts.timeout);
  auto first = fs::Lock(ctx, path, {.timeout = notice_after});
  if (first.ok()) {
    recordHolder(path, opts.holder);
    return std::move(first).value();
  }
  if (!fs::IsLockTimeout(first.error())) return failed(first.error());
  std::string other = describeHolder(path);
  if (opts.waiting) opts.waiting(other);
  auto locked = fs::Lock(ctx, path, {.timeout = opts.timeout - notice_after});
  if (locked.ok()) {
    recordHolder(path, opts.holder);
    return std::move(locked).value();
  }
  if (fs::IsLockTimeout(locked.error())) {
    // Described afresh, because the lock may have changed hands during the second wait.
    return base::Error::Of(TestFilesBusy{path, describeHolder(path)});
  }
  return failed(locked.error());
}

}  // namespace tamso::config
