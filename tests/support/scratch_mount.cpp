/*
 * Puts a tmpfs or a bind mount over a folder with mount(2), which takes root, and detaches it in
 * the destructor. A mount that fails yields a value with an empty path, on which FillLeaving and
 * the destructor do nothing, so a caller checks mounted(). The last two functions hand files to
 * another user id and run the program under it.
 */
#include "support/scratch_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dirs.h"

namespace tamso::harness {

// The probe runs once per process and the answer is kept; root alone is not enough, since a
// container may refuse mounts.
bool CanMount() {
  static const bool can = [] {
    if (::geteuid() != 0) return false;
    TempDir probe;
    const std::string at = probe.Path("probe");
    std::filesystem::create_directories(at);
    if (::mount("tamso-probe", at.c_str(), "tmpfs", 0, "size=16k") != 0) return false;
    ::umount2(at.c_str(), MNT_DETACH);
    return true;
  }();
  return can;
}

ScratchMount ScratchMount::Tmpfs(const std::string& at, size_t bytes) {
  std::filesystem::create_directories(at);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tamso-scratch", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return ScratchMount("");
  }
  return ScratchMount(at);
}

ScratchMount ScratchMount::Bind(const std::string& from, const std::string& at, bool read_only) {
  std::filesystem::create_directories(at);
  if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return ScratchMount("");
  // Owned from here on, so the early return below unmounts it again.
  ScratchMount made(at);
  // Linux ignores MS_RDONLY while a bind mount is being made; a remount applies it.
  if (read_only &&
      ::mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return ScratchMount("");
  }
  return made;
}

ScratchMount::~ScratchMount() {
  if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
}

void ScratchMount::FillLeaving(size_t left) const {
  if (at_.empty()) return;
  const std::string path = at_ + "/.filler";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
  // Free `left` bytes again.
  const auto size = std::filesystem::file_size(path);
  // With a filler of 65536 bytes and left = 4096 the file shrinks to 61440; a left beyond its size
  // empties it.
  std::filesystem::resize_file(path, size > left ? size - left : 0);
}

void GiveToOtherUser(const std::vector<std::string>& paths) {
  for (const std::string& root : paths) {
    (void)::chown(root.c_str(), kOtherUser, kOtherUser);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      (void)::lchown(it->path().c_str(), kOtherUser, kOtherUser);
    }
  }
}

RunResult RunTamsoAsOtherUser(const RunOptions& options) {
  RunOptions run = options;
  run.args = {"--reuid=" + std::to_string(kOtherUser), "--regid=" + std::to_string(kOtherUser),
              "--clear-groups", TamsoBinary()};
  run.args.insert(run.args.end(), options.args.begin(), options.args.end());
  return RunProgram("setpriv", run);
}

}  // namespace tamso::harness
