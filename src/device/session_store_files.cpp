/*
 * Takes the store's lock, replaces the store through a temporary file, reads it back as one of
 * three outcomes, and renames a corrupt store aside. The functions share no state and only
 * lockSessionStore touches the lock, so holding it across a read and the write that follows is up
 * to the caller.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

#include "device/session_store.h"

namespace tamso::device {

namespace fs = platform::fs;
using base::Error;
using base::Result;
using base::Status;

namespace {
constexpr auto kLockTimeout = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(20);
}  // namespace

Result<fs::FileLock> lockSessionStore(const std::string& lockPath) {
  // O_CREAT lets the first caller make the file; O_NOFOLLOW makes the open fail if the last part
  // of the path is a symbolic link.
  Result<fs::Fd> fd = fs::Open(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (!fd.ok()) {
    return Error::Wrap(fmt::format("open session store lock {}", lockPath), fd.error());
  }
  Result<fs::FileLock> lock =
      fs::LockDescriptor(base::Background(), std::move(*fd), lockPath,
                         fs::LockOptions{.timeout = kLockTimeout, .interval = kLockRetry});
  if (lock.ok()) return lock;
  if (fs::IsLockTimeout(lock.error())) {
    // The 5s is written out here, so it has to change together with kLockTimeout.
    return Error(fmt::format(
        "timed out after 5s waiting for the session store lock {}; another tamso process may be "
        "stuck",
        lockPath));
  }
  return Error::Wrap(fmt::format("lock session store {}", lockPath), lock.error());
}

Status writeFileAtomic(const std::string& path, std::string_view data) {
  std::string dir = path.substr(0, path.rfind('/'));
  // The temporary file goes in the same directory because a rename cannot cross file systems.
  fs::TempFile tmp = TAMSO_TRY(fs::TempFile::Create(dir, ".device-sessions-*.tmp", 0600));
  TAMSO_TRY(tmp.Write(data));
  TAMSO_TRY(tmp.Chmod(0600));
  TAMSO_TRY(tmp.Close());
  return tmp.RenameOver(path);
}

Result<storeRead> readSessionStore(const std::string& path) {
  Result<std::string> data = fs::ReadFileNoFollow(path);
  if (!data.ok()) {
    if (fs::IsNotExist(data.error())) return storeRead{};
    return Error::Wrap("read device session store", data.error());
  }
  Result<persistedState> state = decodePersistedState(*data);
  // The decoding error is dropped and the Result is still ok, so callers must look at kind before
  // using state.
  if (!state.ok()) return storeRead{storeRead::kCorrupt, {}};
  return storeRead{storeRead::kValid, std::move(*state)};
}

Result<std::string> moveCorruptStoreAside(const std::string& path, const base::Time& now) {
  time_t secs = static_cast<time_t>(now.unix_seconds);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char stamp[32];
  // For unix_seconds 0 the stamp is 19700101T000000Z.
  strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  std::string aside = fmt::format("{}.corrupt-{}", path, stamp);
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    return fs::LinkError("rename", path, aside, errno);
  }
  return aside;
}

}  // namespace tamso::device
