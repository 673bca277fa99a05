// Rewriting the project configuration file safely: new text is validated by
// the parser that reads it, written to a temporary file beside the target and
// moved into place only while the file still holds the bytes the caller read
// (compare-and-swap). New files are created only when absent; backups never
// overwrite anything.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::config {

// Permission bits of a created configuration file and of a created directory.
inline constexpr mode_t kDefaultConfigFileMode = 0644;
inline constexpr mode_t kConfigDirectoryMode = 0755;

// Replaces the file's content with `replacement` (which must parse as a
// configuration) only while it holds `expected` exactly: "write" /
// "config_changed_before_write" when it did not, "config_changed_during_write"
// when it was swapped or changed while the replacement was prepared. The
// file keeps its permission bits. The only way to rewrite an existing file.
base::Status ReplaceConfigAtomically(const std::string& config_path, std::string_view replacement,
                                     std::string_view expected);

// A backup of the expected bytes, then ReplaceConfigAtomically. The backup
// path is set whenever a backup was written, also when the replacement then
// failed (the backup stays).
struct BackupAndReplaceResult {
  std::string backup_path;
  base::Status status;
};
BackupAndReplaceResult BackupAndReplaceConfig(const std::string& config_path,
                                              std::string_view replacement,
                                              std::string_view expected);

// Creates the file with `content` (which must parse) and `perm` (0644 when
// 0) only when it does not exist: "write" / "config_already_exists"
// otherwise, and the file in place is never touched.
base::Status CreateConfigIfAbsent(const std::string& config_path, std::string_view content,
                                  mode_t perm = 0);

// Creates a timestamped backup beside the file (path + ".bak." + UTC stamp,
// then numbered names) holding its current bytes, with its permission bits.
base::Result<std::string> CreateConfigBackup(const std::string& config_path);

// The file's bytes and its metadata, read without following links and checked
// not to have been swapped meanwhile.
struct ConfigFileSnapshot {
  std::string bytes;
  platform::fs::FileInfo info;
};
base::Result<ConfigFileSnapshot> readConfigFileAndMetadata(const std::string& config_path);

// The compare-and-swap replacement without validating the replacement text:
// the file must hold `expected` exactly and must still be the same file with
// the same bytes just before the move. Nothing is changed on failure and no
// temporary file is left.
base::Status replaceConfigFile(const std::string& config_path, std::string_view replacement,
                               std::string_view expected);

// Creation without validating the content: the directory is made (0755), a
// temporary file with `perm` (0644 when 0) is written and hard-linked as the
// file, so an existing file is never overwritten.
base::Status createConfigFileIfAbsent(const std::string& config_path, std::string_view content,
                                      mode_t perm);

// A new backup of `content` beside the configuration path with `perm`. The
// backup appears complete or not at all: it is written under a temporary name
// and hard-linked as the first free backup name.
base::Result<std::string> writeConfigBackup(const std::string& config_path,
                                            std::string_view content, mode_t perm);

// The clock of backup names: the real clock unless replaced for a scope.
const base::Clock& configBackupNow();
class ScopedConfigBackupClock {
 public:
  explicit ScopedConfigBackupClock(const base::Clock& clock);
  ~ScopedConfigBackupClock();
  ScopedConfigBackupClock(const ScopedConfigBackupClock&) = delete;
  ScopedConfigBackupClock& operator=(const ScopedConfigBackupClock&) = delete;

 private:
  const base::Clock* previous_;
};

// The backup stamp of a time: its UTC form as "20261214T093005Z".
std::string ConfigBackupStamp(const base::Time& t);

}  // namespace tamso::config
