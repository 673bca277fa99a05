// File systems a test mounts over a folder of its own (as root): a small
// tmpfs that fills up, or a bind mount of another folder, read-only when
// asked; unmounted when the value ends. And a run of the program as a user
// other than root, for whom a file's permission bits hold.
//
//   if (!CanMount()) GTEST_SKIP() << kNeedsRoot;
//   ScratchMount full = ScratchMount::Tmpfs(dir.Path("full"), 64 * 1024);
//   ScratchMount ro = ScratchMount::Bind(src, dir.Path("ro"), /*read_only=*/true);
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/run_tamso.h"

namespace tamso::harness {

inline constexpr char kNeedsRoot[] =
    "mounting a file system, or running as another user, needs root: the case is left out";

// Whether this process may mount file systems (it is root and a probe
// mount succeeds).
bool CanMount();

class ScratchMount {
 public:
  // A tmpfs of `bytes` over `at` (created).
  static ScratchMount Tmpfs(const std::string& at, size_t bytes);
  // `from` seen at `at` (created).
  static ScratchMount Bind(const std::string& from, const std::string& at, bool read_only = false);
  ScratchMount(ScratchMount&& other) noexcept : at_(std::move(other.at_)) { other.at_.clear(); }
  ScratchMount& operator=(ScratchMount&&) = delete;
  ~ScratchMount();

  bool mounted() const { return !at_.empty(); }
  // Fills the file system but for `left` bytes.
  void FillLeaving(size_t left) const;

 private:
  explicit ScratchMount(std::string at) : at_(std::move(at)) {}
  std::string at_;  // empty when nothing is mounted
};

// A user id other than root's that owns nothing here.
inline constexpr uid_t kOtherUser = 65534;

// Gives `paths` (recursively) to kOtherUser.
void GiveToOtherUser(const std::vector<std::string>& paths);

// The program as kOtherUser (setpriv), with options.home as its home.
RunResult RunTamsoAsOtherUser(const RunOptions& options);

}  // namespace tamso::harness
