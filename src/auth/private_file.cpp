/*
 * Replaces a state file so that readers find either the old content or the new, never a partly
 * written file. WriteSteps checks the folder and the destination, fills a temporary sibling and
 * renames it into place; a failure before the rename leaves the destination unchanged.
 * writePrivateFile adds the outer message.
 */
#include <filesystem>
#include <mutex>

#include "auth/internal.h"
#include "platform/fs/fs.h"

namespace tamso::auth {

namespace fs = platform::fs;

namespace {

// Held while the hook runs, so a hook must not call SetBeforeReplaceHook or writePrivateFile: this
// mutex cannot be locked twice by one thread.
std::mutex hook_mu;
std::function<void(const std::string&)>& BeforeReplaceHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

base::Status WriteSteps(const std::string& configDir, const std::string& path,
                        std::string_view data) {
  if (auto made = fs::MkdirAll(configDir, fs::kPrivateDirMode); !made.ok()) {
    return std::move(made).Wrap("create config directory");
  }

  // Lstat does not follow links, so a linked folder is seen as a link and refused.
  auto dir = fs::Lstat(configDir);
  if (!dir.ok()) return std::move(dir).Wrap("inspect config directory").error();
  if (dir->IsSymlink()) {
    return base::Error(
        "config directory must not be a symlink; use a real owner-only directory at " + configDir);
  }
  if (!dir->IsDir()) return base::Error("config path is not a directory: " + configDir);

  auto dest = fs::Lstat(path);
  // An absent destination is the normal first write.
  if (!dest.ok() && !fs::IsNotExist(dest.error())) {
    return std::move(dest).Wrap("inspect destination").error();
  }
  if (dest.ok() && !dest->IsRegular()) {
    return base::Error("destination must be a regular file, not a symlink or special file: " +
                       path);
  }

  std::string base_name = std::filesystem::path(path).filename().string();
  // For "credentials.json" the pattern is ".credentials.json.*". The file sits in the same folder
  // because a rename cannot cross file systems.
  auto created = fs::TempFile::Create(configDir, "." + base_name + ".*", fs::kPrivateFileMode);
  if (!created.ok()) return std::move(created).Wrap("create temporary file").error();
  // Removed on return unless it replaced the destination.
  fs::TempFile tmp = std::move(created).value();

  // Sets the exact mode, whatever the umask removed at creation.
  if (auto s = tmp.Chmod(fs::kPrivateFileMode); !s.ok()) {
    return std::move(s).Wrap("restrict temporary file permissions");
  }
  if (auto s = tmp.Write(data); !s.ok()) return std::move(s).Wrap("write temporary file");
  // Synced before the rename, so that a crash does not leave the final name on incomplete data.
  if (auto s = tmp.Sync(); !s.ok()) return std::move(s).Wrap("sync temporary file");
  if (auto s = tmp.Close(); !s.ok()) return std::move(s).Wrap("close temporary file");

  {
    std::lock_guard lock(hook_mu);
    if (BeforeReplaceHook()) BeforeReplaceHook()(tmp.path());
  }
  if (auto s = tmp.RenameOver(path); !s.ok()) return std::move(s).Wrap("replace destination");
  return base::Ok();
}

}  // namespace

base::Status writePrivateFile(const std::string& configDir, const std::string& path,
                              std::string_view data) {
  return WriteSteps(configDir, path, data)
      .Wrap("cannot write private CLI state; use a writable, owner-only directory at " + configDir);
}

namespace detail {
void SetBeforeReplaceHook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(hook_mu);
  BeforeReplaceHook() = std::move(hook);
}
}  // namespace detail

}  // namespace tamso::auth
