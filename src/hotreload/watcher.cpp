/*
 * Turns a notifier's raw events for a directory tree into debounced lists of changed files. Start
 * adds the directories and then launches a task running eventLoop, which collects relative paths
 * and sends one FileChangeEvent to onChange when no further match has come for the debounce time.
 * The pending set and its deadline are locals of that task and need no lock; mu covers running,
 * the start and the stop. Stop only tells the task to end, and the destructor joins it.
 */
#include "hotreload/watcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "base/clock.h"
#include "base/clock_timer.h"
#include "base/text.h"
#include "platform/watch/watch.h"

namespace tamso::hotreload {
namespace stdfs = std::filesystem;
namespace watch = platform::watch;

namespace {

// Trailing slashes go first, so "app/build//" gives "build" and not an empty name; a lone "/" does
// give an empty one.
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsRealDir(const std::string& path) {
  // lstat does not follow links, so a link to a directory fails the test, as does a path that has
  // already vanished.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RelativeTo(const std::string& root, const std::string& path) {
  std::error_code ec;
  stdfs::path rel = stdfs::relative(path, root, ec);
  // With no relative form to offer, the path goes out as it came.
  if (ec || rel.empty()) return path;
  return rel.generic_string();
}

}  // namespace

bool isRelevantEvent(unsigned ops) {
  return (ops & (watch::kCreate | watch::kWrite | watch::kRemove)) != 0;
}

bool matchesExtension(const std::vector<std::string>& extensions, std::string_view path) {
  // Only the last element is searched: "src/App.TSX" gives ".tsx", "a.d/readme" gives "", and
  // ".env" is an extension as a whole.
  size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : base::text::ToLower(name.substr(dot));
  for (const auto& want : extensions) {
    if (base::text::EqualFold(ext, want)) return true;
  }
  return false;
}

bool isExcludedDir(const std::vector<std::string>& excluded, std::string_view base_name) {
  for (const auto& name : excluded) {
    if (base::text::EqualFold(name, base_name)) return true;
  }
  return false;
}

base::Result<std::unique_ptr<FileWatcher>> NewFileWatcher(std::string root,
                                                          std::vector<std::string> extensions,
                                                          std::vector<std::string> exclude_dirs,
                                                          base::Duration debounce) {
  auto notifier = watch::NewNotifier();
  if (!notifier.ok()) return notifier.error();
  return NewFileWatcherWith(
      std::move(notifier).value(), std::move(root),
      FileWatcherConfig{std::move(extensions), std::move(exclude_dirs), debounce});
}

base::Result<std::unique_ptr<FileWatcher>> NewFileWatcherWith(
    std::unique_ptr<watch::Notifier> notifier, std::string root, FileWatcherConfig config,
    base::Clock* clock) {
  // Zero, the config's initial value, and anything negative select the default of 800 ms.
  if (config.Debounce <= base::Duration::zero()) config.Debounce = kDefaultDebounce;
  // The constructor is private and this function is its friend; std::make_unique could not reach
  // it.
  return std::unique_ptr<FileWatcher>(new FileWatcher(
      std::move(notifier), std::move(root), std::move(config), clock ? *clock : base::RealClock()));
}

FileWatcher::FileWatcher(std::unique_ptr<watch::Notifier> notifier, std::string root,
                         FileWatcherConfig cfg, base::Clock& clock)
    : rootDir(std::move(root)),
      config(std::move(cfg)),
      watcher(std::move(notifier)),
      clock_(clock) {}

FileWatcher::~FileWatcher() {
  Stop();
  // Stop has released mu by now. The join has to finish before the members go, because the task
  // uses them through this.
  if (task_.joinable()) task_.join();
}

base::Status FileWatcher::Start(const base::Context& ctx) {
  std::lock_guard lock(mu);
  if (running) return {};
  running = true;
  // The walk comes before the thread exists, so Add is not called here and from handleNewDir at
  // the same time.
  if (auto st = addDirsRecursive(); !st.ok()) return st;
  task_ = std::thread([this, ctx] { eventLoop(ctx); });
  return {};
}

void FileWatcher::Stop() {
  std::lock_guard lock(mu);
  if (!running) return;
  running = false;
  watcher->Close();
  done.Fire();
}

base::Status FileWatcher::addDirsRecursive() {
  // Depth first in lexical order; links to directories are not followed.
  std::vector<std::string> stack{rootDir};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    // Skipped before its children are listed, so an excluded directory takes its whole subtree
    // with it.
    if (isExcludedDir(config.ExcludeDirs, BaseName(dir))) continue;
    if (auto st = watcher->Add(dir); !st.ok()) return st;
    std::vector<std::string> children;
    // A directory that cannot be listed sets ec and counts as having no children, while a failed
    // Add ends the walk.
    std::error_code ec;
    for (auto it = stdfs::directory_iterator(dir, ec); !ec && it != stdfs::directory_iterator();
         it.increment(ec)) {
      std::error_code sec;
      if (it->symlink_status(sec).type() == stdfs::file_type::directory) {
        children.push_back(it->path().string());
      }
    }
    // Descending, because the stack is popped from its back: a, b, c are pushed as c, b, a and a
    // is visited first.
    std::sort(children.begin(), children.end(), std::greater<>());
    for (auto& child : children)
      stack.push_back(std::move(child));
  }
  return {};
}

void FileWatcher::handleNewDir(const std::string& path) {
  if (!IsRealDir(path) || isExcludedDir(config.ExcludeDirs, BaseName(path))) return;
  (void)watcher->Add(path);
}

void FileWatcher::eventLoop(base::Context ctx) {
  std::set<std::string> pending;
  std::optional<base::SteadyTime> fire_at;
  // A token whenever the clock may have reached fire_at.
  base::Chan<int> quiet{1};
  // The callback only leaves a token, so the burst state is touched by this task alone. One
  // waiting token is enough, since fireIfDue looks at the clock itself.
  base::ClockTimer timer(clock_, [&quiet] { quiet.TrySend(0); });
  // Ends the burst once its quiet period has passed on the clock.
  auto fireIfDue = [&] {
    // A token may be out of date: with 800 ms and matches at 0 and 500, one left at 800 does
    // nothing, as fire_at is now 1300.
    if (!fire_at || clock_.Steady() < *fire_at) return;
    fire_at.reset();
    if (pending.empty()) return;
    FileChangeEvent event{{pending.begin(), pending.end()}, clock_.Now()};
    pending.clear();
    onChange.TrySend(std::move(event));  // dropped while an earlier one waits
  };
  bool end = false;
  while (!end) {
    base::Selector sel;
    sel.OnEvent(done, [&] { end = true; });
    // An error itself is dropped and watching goes on; only a closed channel ends the loop.
    sel.OnRecv<base::Error>(watcher->Errors(), [&](std::optional<base::Error> err) {
      if (!err) end = true;
    });
    sel.OnRecv<watch::Event>(watcher->Events(), [&](std::optional<watch::Event> ev) {
      if (!ev) {
        end = true;
        return;
      }
      if (!isRelevantEvent(ev->ops)) return;
      // An event after the quiet period ended starts the next burst.
      fireIfDue();
      // Must precede the extension test, which would return for a new directory whose name has no
      // watched extension.
      if (ev->ops & watch::kCreate) handleNewDir(ev->path);
      if (!matchesExtension(config.Extensions, ev->path)) return;
      pending.insert(RelativeTo(rootDir, ev->path));
      fire_at = clock_.Steady() + config.Debounce;
      timer.Arm(*fire_at);
    });
    sel.OnRecv<int>(quiet, [&](std::optional<int>) { fireIfDue(); });
    if (!sel.Wait(ctx).ok()) end = true;
  }
  // A burst still waiting for its quiet period is discarded, not sent early.
  timer.Disarm();
  pending.clear();
  onChange.Close();
}

}  // namespace tamso::hotreload
