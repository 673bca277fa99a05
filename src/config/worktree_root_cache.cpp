#include "config/worktree_root_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "config/config_error.h"
#include "config/project_context.h"
#include "util/file_paths.h"

namespace tamso::config {

namespace paths = util::paths;

namespace {

// Directories remembered at most; the memory starts afresh past this.
constexpr size_t kMaxEntries = 512;
// A .git file longer than this names no directory we follow.
constexpr size_t kMaxGitFileBytes = 4096;

// What stat(2) says of one path, enough to see it appear, vanish, be replaced
// or be written.
struct Mark {
  int error = 0;  // errno of a failed stat; 0 when it exists
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;

  bool operator==(const Mark&) const = default;
};

int64_t Nanos(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Mark MarkOf(const std::string& path, bool follow) {
  struct stat st {};
  int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return Mark{.error = errno};
  return Mark{.dev = st.st_dev,
              .ino = st.st_ino,
              .mode = st.st_mode,
              .size = st.st_size,
              .mtime_ns = Nanos(st.st_mtim),
              .ctime_ns = Nanos(st.st_ctim)};
}

// The directory a .git file points at; empty when it names none.
std::string GitFileTarget(const std::string& git_file) {
  int fd = ::open(git_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text(kMaxGitFileBytes, '\0');
  ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (got <= 0) return {};
  text.resize(static_cast<size_t>(got));
  return GitFileDirectory(text, git_file);
}

struct Watched {
  std::string path;
  bool follow = false;
  bool identity_only = false;  // a change of contents does not count
  Mark mark;

  bool Holds() const {
    Mark now = MarkOf(path, follow);
    if (!identity_only) return now == mark;
    return now.error == mark.error && now.dev == mark.dev && now.ino == mark.ino;
  }
};

// The paths whose change may change git's answer for dir, each marked now:
// the directory, then each level's .git (and what a link or a .git file
// leads to) from dir upward. `levels` ends at the file-system root.
struct Snapshot {
  std::vector<Watched> watched;
  // Index in `watched` just past each level's entries, level 0 being dir.
  std::vector<std::pair<std::string, size_t>> levels;
};

void Watch(std::vector<Watched>& out, std::string path, bool follow, bool identity_only = false) {
  Mark mark = MarkOf(path, follow);
  out.push_back(Watched{std::move(path), follow, identity_only, mark});
}

Snapshot Take(const std::string& dir) {
  Snapshot s;
  Watch(s.watched, dir, false, true);
  for (std::string level = dir;;) {
    std::string git = paths::Join({level, ".git"});
    Watch(s.watched, git, false);
    const Mark& own = s.watched.back().mark;
    if (own.error == 0 && S_ISLNK(own.mode)) Watch(s.watched, git, true);
    if (own.error == 0 && S_ISREG(own.mode)) {
      if (std::string target = GitFileTarget(git); !target.empty()) {
        Watch(s.watched, target, true);
      }
    }
    s.levels.emplace_back(level, s.watched.size());
    std::string parent = paths::Dir(level);
    if (parent == level) break;
    level = std::move(parent);
  }
  return s;
}

bool Unchanged(const std::vector<Watched>& watched) {
  for (const Watched& w : watched) {
    if (!w.Holds()) return false;
  }
  return true;
}

struct Entry {
  std::vector<Watched> watched;
  base::Result<std::string> answer;
};

}  // namespace

std::string GitFileDirectory(std::string_view text, const std::string& git_file) {
  constexpr std::string_view kPrefix = "gitdir:";
  if (!text.starts_with(kPrefix)) return {};
  std::string_view target = text.substr(kPrefix.size());
  size_t first = target.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  target.remove_prefix(first);
  target = target.substr(0, target.find_first_of("\r\n"));
  if (target.empty()) return {};
  std::string dir(target);
  return paths::IsAbs(dir) ? dir : paths::Join({paths::Dir(git_file), dir});
}

struct WorktreeRootCache::State {
  std::mutex mu;  // guards entries
  std::map<std::string, std::shared_ptr<const Entry>> entries;
  std::atomic<size_t> lookups{0};
};

WorktreeRootCache::WorktreeRootCache() : state_(std::make_unique<State>()) {}
WorktreeRootCache::~WorktreeRootCache() = default;

size_t WorktreeRootCache::Lookups() const {
  return state_->lookups.load();
}

base::Result<std::string> WorktreeRootCache::Root(const std::string& effective_directory) {
  std::shared_ptr<const Entry> known;
  {
    std::lock_guard lock(state_->mu);
    auto it = state_->entries.find(effective_directory);
    if (it != state_->entries.end()) known = it->second;
  }
  if (known && Unchanged(known->watched)) return known->answer;

  // Marked before git runs, so that a change while it runs shows next time.
  Snapshot before = Take(effective_directory);
  state_->lookups.fetch_add(1);
  base::Result<std::string> answer = resolveGitWorktreeRoot(effective_directory);
  if (!answer.ok()) {
    const ConfigError* kind = AsConfigError(answer.error());
    if (kind && kind->Code == "git_worktree_lookup_timed_out") return answer;
  }
  auto entry = std::make_shared<Entry>(Entry{std::move(before.watched), answer});
  if (answer.ok()) {
    // Above the root nothing changes git's answer while the root's .git stays.
    for (const auto& [level, end] : before.levels) {
      if (level == *answer) {
        entry->watched.resize(end);
        break;
      }
    }
  }
  std::lock_guard lock(state_->mu);
  if (state_->entries.size() >= kMaxEntries) state_->entries.clear();
  state_->entries[effective_directory] = std::move(entry);
  return answer;
}

}  // namespace tamso::config
