/*
 * Writes the configuration file and its backups by filling a temporary file and then renaming or
 * linking it, so a reader finds complete text under the final name. A rewrite compares two
 * snapshots, one taken before the new text is prepared and one under a lock just before the
 * rename. The entry points that install new text parse it first, then hand it to lower-case
 * counterparts that do the file work without looking at its meaning. Reading errors keep their own
 * stage when they come up through a write. The one piece of shared state is the atomic clock
 * pointer used for backup names.
 */
#include "config/config_write.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <atomic>
#include <optional>

#include "base/context.h"
#include "base/json/writer.h"
#include "base/time.h"
#include "config/authored_config.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "util/file_paths.h"

namespace tamso::config {

namespace fs = platform::fs;
namespace paths = util::paths;

namespace {

base::Error Failure(const char* stage, const char* code) {
  return ConfigError{stage, code}.ToError();
}
base::Error WriteFailure(const char* code) {
  return Failure(kStageWrite, code);
}
// The same, saying which file could not be written and the system's cause
// (a full disk, a read-only file system, a permission).
base::Error WriteFailureOf(const char* code, const std::string& path, const base::Error& cause) {
  return base::Error::Of(
      ConfigError{.Stage = kStageWrite,
                  .Code = code,
                  .Message = fmt::format("{} could not be written: {}", path, cause.text())},
      cause);
}

// Keeps rwx for owner, group and others and drops setuid, setgid and sticky bits: 04755 would
// become 0755.
constexpr mode_t kPermissionBits = 0777;
// Counting starts at 0, the name without a number, so one stamp offers 10000 names.
constexpr int kMaxBackupNumber = 9999;
// How long a replacement waits for another writer's final step.
constexpr auto kReplaceLockTimeout = std::chrono::seconds(5);

// Null stands for the real clock. The pointer is borrowed: a clock installed here must outlive its
// scope.
std::atomic<const base::Clock*> backup_clock{nullptr};

// Writes, flushes and closes a temporary file with the given bits.
base::Status FillTemporary(fs::TempFile& tmp, std::string_view content, mode_t perm) {
  // Set explicitly because chmod, unlike a creation mode, is not reduced by the process umask.
  TAMSO_TRY(tmp.Chmod(perm));
  TAMSO_TRY(tmp.Write(content));
  // Must come before the caller's rename or link; otherwise a crash could leave the final name on
  // content that never reached the disk.
  TAMSO_TRY(tmp.Sync());
  return tmp.Close();
}

// A lock on the file that `before` describes, held through the last check and
// the move, so that two writers never both pass the check. Nothing when the
// path no longer opens as that file (the check that follows tells).
base::Result<std::optional<fs::FileLock>> LockCurrentFile(const std::string& config_path,
                                                          const fs::FileInfo& before) {
  // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO put in the file's
  // place from blocking the open.
  auto fd = fs::Open(config_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd.ok()) return std::optional<fs::FileLock>();
  // Identity is taken from the open descriptor, not from the path, so a swap after the open cannot
  // put the lock on a different file than the one compared.
  auto info = fs::FdStat(fd->get(), config_path);
  if (!info.ok() || !info->SameFile(before)) return std::optional<fs::FileLock>();
  fs::LockOptions opts;
  opts.timeout = kReplaceLockTimeout;
  auto lock = fs::LockDescriptor(base::Background(), std::move(fd).value(), config_path, opts);
  if (!lock.ok()) {
    // Only a timeout gets its own code, since there the caller can simply try again; other lock
    // failures count as a failed replacement.
    if (fs::IsLockTimeout(lock.error())) {
      return ConfigError{
          .Stage = kStageWrite,
          .Code = "config_lock_timeout",
          .Message = fmt::format("another program held a lock on {} for {}s; nothing was changed",
                                 config_path, kReplaceLockTimeout.count())}
          .ToError();
    }
    return WriteFailure("config_replace_failed");
  }
  return std::optional<fs::FileLock>(std::move(lock).value());
}

// Whether a failed backup failed to come into being (as opposed to failing
// while its content was written).
bool BackupCreationStep(const base::Error& err) {
  const fs::OsError* os = base::As<fs::OsError>(err);
  // An error without an OsError counts as a creation failure. Otherwise the operation decides:
  // "link" gives backup_create_failed, while "write" gives backup_write_failed.
  return !os || os->op == "open" || os->op == "createtemp" || os->op == "link";
}

}  // namespace

const base::Clock& configBackupNow() {
  const base::Clock* clock = backup_clock.load();
  return clock ? *clock : base::RealClock();
}

// The exchange installs the new clock and remembers the earlier one in a single step, so scopes
// can nest. They must end in reverse order, or a destructor would reinstall a clock whose scope is
// already over.
ScopedConfigBackupClock::ScopedConfigBackupClock(const base::Clock& clock)
    : previous_(backup_clock.exchange(&clock)) {}

ScopedConfigBackupClock::~ScopedConfigBackupClock() {
  backup_clock.store(previous_);
}

std::string ConfigBackupStamp(const base::Time& t) {
  std::string stamp;
  // 2026-12-14T09:30:05Z becomes 20261214T093005Z. The conversion to UTC matters: with a local
  // offset such as -05:00 this loop would strip the sign along with the colon.
  for (char c : base::FormatRFC3339(t.UTC())) {
    if (c != '-' && c != ':') stamp += c;
  }
  return stamp;
}

base::Result<ConfigFileSnapshot> readConfigFileAndMetadata(const std::string& config_path) {
  auto before = fs::Lstat(config_path);
  // Lstat does not follow links, so a symbolic link is refused like a directory; a missing file
  // gets the same code.
  if (!before.ok() || !before->IsRegular()) {
    return Failure(kStageRead, "config_not_regular_file");
  }
  std::string bytes = TAMSO_TRY(ReadConfigFile(config_path));
  auto after = fs::Lstat(config_path);
  // This catches a file swapped during the read. Callers that need to notice an edit in place
  // compare the bytes too.
  if (!after.ok() || !after->SameFile(*before)) {
    return Failure(kStageRead, "config_changed_during_read");
  }
  return ConfigFileSnapshot{std::move(bytes), *after};
}

base::Status replaceConfigFile(const std::string& config_path, std::string_view replacement,
                               std::string_view expected) {
  ConfigFileSnapshot current = TAMSO_TRY(readConfigFileAndMetadata(config_path));
  if (current.bytes != expected) return WriteFailure("config_changed_before_write");

  // Created in the target's own directory because a rename cannot cross file systems.
  auto tmp =
      fs::TempFile::Create(paths::Dir(config_path), "." + paths::Base(config_path) + ".replace-*");
  if (!tmp.ok()) return WriteFailureOf("temporary_file_create_failed", config_path, tmp.error());
  if (base::Status filled = FillTemporary(*tmp, replacement, current.info.perm & kPermissionBits);
      !filled.ok()) {
    return WriteFailureOf("config_write_failed", config_path, filled.error());
  }

  // The lock must precede the second snapshot; otherwise another writer could finish between that
  // check and the rename. It is held until return. A writer that waited for it then holds the
  // replaced file, so its own second snapshot shows a different one and it stops.
  std::optional<fs::FileLock> lock = TAMSO_TRY(LockCurrentFile(config_path, current.info));
  ConfigFileSnapshot again = TAMSO_TRY(readConfigFileAndMetadata(config_path));
  if (!lock || !again.info.SameFile(current.info) || again.bytes != current.bytes) {
    return WriteFailure("config_changed_during_write");
  }
  if (base::Status moved = tmp->RenameOver(config_path); !moved.ok()) {
    return WriteFailureOf("config_replace_failed", config_path, moved.error());
  }
  return base::Ok();
}

base::Status createConfigFileIfAbsent(const std::string& config_path, std::string_view content,
                                      mode_t perm) {
  const std::string dir = paths::Dir(config_path);
  if (base::Status made = fs::MkdirAll(dir, kConfigDirectoryMode); !made.ok()) {
    return WriteFailureOf("config_directory_create_failed", dir, made.error());
  }
  // Also refuses a symbolic link as the last directory component, which MkdirAll may have accepted
  // as existing.
  auto dir_info = fs::Lstat(dir);
  if (!dir_info.ok() || !dir_info->IsDir()) return WriteFailure("config_directory_invalid");

  auto tmp = fs::TempFile::Create(dir, "." + paths::Base(config_path) + ".create-*");
  if (!tmp.ok()) return WriteFailureOf("temporary_file_create_failed", config_path, tmp.error());
  if (base::Status filled = FillTemporary(*tmp, content, perm == 0 ? kDefaultConfigFileMode : perm);
      !filled.ok()) {
    return WriteFailureOf("config_write_failed", config_path, filled.error());
  }
  // A hard link fails when the name is taken, whereas a rename would replace the file that is
  // there.
  auto linked = tmp->LinkAs(config_path);
  if (!linked.ok()) {
    if (fs::IsExist(linked.error())) return WriteFailure("config_already_exists");
    return WriteFailureOf("config_create_failed", config_path, linked.error());
  }
  return base::Ok();
}

base::Result<std::string> writeConfigBackup(const std::string& config_path,
                                            std::string_view content, mode_t perm) {
  // Read once, so all candidates share a stamp: path.bak.S, then path.bak.S.1, path.bak.S.2.
  // Numbers are needed when two backups fall within the same second.
  const std::string stamp = ConfigBackupStamp(configBackupNow().Now());
  const std::string plain = config_path + ".bak." + stamp;
  for (int n = 0; n <= kMaxBackupNumber; ++n) {
    std::string name = n == 0 ? plain : plain + "." + std::to_string(n);
    // Taken names are passed over before anything is written; the exclusive
    // link below settles a race for the same name.
    auto taken = fs::Exists(name);
    if (!taken.ok()) return WriteFailure("backup_create_failed");
    if (*taken) continue;
    fs::WriteOptions opts;
    opts.perm = perm;
    auto created = fs::CreateIfAbsent(name, content, opts);
    if (!created.ok()) {
      // Another process took the name after the Exists test, so the next number is tried.
      if (fs::IsExist(created.error())) continue;
      return WriteFailureOf(
          BackupCreationStep(created.error()) ? "backup_create_failed" : "backup_write_failed",
          name, created.error());
    }
    return name;
  }
  return WriteFailure("backup_name_unavailable");
}

base::Status ReplaceConfigAtomically(const std::string& config_path, std::string_view replacement,
                                     std::string_view expected) {
  // Parsing comes first, so text the parser rejects fails before the file is even read.
  TAMSO_TRY(ParseAuthoredConfig(replacement));
  return replaceConfigFile(config_path, replacement, expected);
}

BackupAndReplaceResult BackupAndReplaceConfig(const std::string& config_path,
                                              std::string_view replacement,
                                              std::string_view expected) {
  if (auto parsed = ParseAuthoredConfig(replacement); !parsed.ok()) {
    return {"", std::move(parsed).error()};
  }
  auto current = readConfigFileAndMetadata(config_path);
  if (!current.ok()) return {"", std::move(current).error()};
  // Compared before the backup is written, so a caller with outdated bytes leaves no backup
  // behind.
  if (current->bytes != expected) return {"", WriteFailure("config_changed_before_write")};
  auto backup = writeConfigBackup(config_path, expected, current->info.perm & kPermissionBits);
  if (!backup.ok()) return {"", std::move(backup).error()};
  // Parses and compares again, because the file may have changed while the backup was being
  // written.
  return {*backup, ReplaceConfigAtomically(config_path, replacement, expected)};
}

base::Status CreateConfigIfAbsent(const std::string& config_path, std::string_view content,
                                  mode_t perm) {
  TAMSO_TRY(ParseAuthoredConfig(content));
  return createConfigFileIfAbsent(config_path, content, perm);
}

base::Result<std::string> CreateConfigBackup(const std::string& config_path) {
  ConfigFileSnapshot current = TAMSO_TRY(readConfigFileAndMetadata(config_path));
  // The bytes are not parsed, so a file with invalid configuration text can be backed up as well.
  return writeConfigBackup(config_path, current.bytes, current.info.perm & kPermissionBits);
}

}  // namespace tamso::config
