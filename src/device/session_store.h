// The files of the session store: the lock file, the atomic replacement of
// the store, and reading it back. Private to the device package.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "device/session_records.h"
#include "platform/fs/fs.h"

namespace tamso::device {

inline constexpr const char* kSessionStoreFile = "device-sessions.json";
inline constexpr const char* kSessionStoreLockFile = "device-sessions.lock";
inline constexpr const char* kLegacySessionFile = "device-session.json";

// The lock file taken exclusively, tried every 20 ms for 5 s.
base::Result<platform::fs::FileLock> lockSessionStore(const std::string& lockPath);

// A temporary file beside path, renamed over it; removed on failure.
base::Status writeFileAtomic(const std::string& path, std::string_view data);

// What reading the store found.
struct storeRead {
  enum Kind { kMissing, kValid, kCorrupt } kind = kMissing;
  persistedState state;
};
// Only a missing file is absent; a file that cannot be read is an error.
base::Result<storeRead> readSessionStore(const std::string& path);

// Moves a store that is not valid JSON aside, to path + ".corrupt-" + a UTC
// stamp, and returns the new name.
base::Result<std::string> moveCorruptStoreAside(const std::string& path, const base::Time& now);

}  // namespace tamso::device
