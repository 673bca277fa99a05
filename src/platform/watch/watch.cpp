/*
 * Watches directories through inotify and delivers changes as events on a channel. A reader thread
 * waits on two descriptors, inotify and an eventfd that wakes it for closing, and turns raw
 * records into paths with the map that Add fills. The mutex guards that map and the closed flag,
 * which callers and the reader share. Close only signals the thread; the destructor also waits for
 * it and then releases the descriptors.
 */
#include "platform/watch/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace tamso::platform::watch {
namespace {

// IN_ONLYDIR is a condition, not an event: adding a path that is not a directory fails.
constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

base::Error SysError(const std::string& op, const std::string& path, int err) {
  std::string text = op;
  if (!path.empty()) text += " " + path;
  return base::Error(text + ": " + std::strerror(err));
}

// One mask can set several bits. A rename within a watched directory arrives as two records,
// kRename for the old name and kCreate for the new one.
unsigned OpsOf(uint32_t mask) {
  unsigned ops = 0;
  if (mask & (IN_CREATE | IN_MOVED_TO)) ops |= kCreate;
  if (mask & IN_MODIFY) ops |= kWrite;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) ops |= kRemove;
  if (mask & (IN_MOVED_FROM | IN_MOVE_SELF)) ops |= kRename;
  if (mask & IN_ATTRIB) ops |= kChmod;
  return ops;
}

class InotifyNotifier : public Notifier {
 public:
  InotifyNotifier(int fd, int wake) : fd_(fd), wake_(wake), events_(64), errors_(8) {
    auto [ctx, cancel] = base::WithCancel(base::Background());
    ctx_ = ctx;
    cancel_ = cancel;
    // Started last, when the context and all members it uses are in place.
    reader_ = std::thread([this] { ReadLoop(); });
  }
  ~InotifyNotifier() override {
    Close();
    // The reader must be finished before the descriptors are closed, because it polls and reads
    // them.
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
    ::close(wake_);
  }

  base::Status Add(const std::string& dir) override {
    std::lock_guard lock(mu_);
    if (closed_) return base::Error("inotify_add_watch " + dir + ": notifier is closed");
    // The lock is held from here until the path is stored, so the reader cannot look up the new
    // descriptor too early. Adding the same directory again yields the same descriptor and
    // replaces its path.
    int wd = ::inotify_add_watch(fd_, dir.c_str(), kMask);
    if (wd < 0) return SysError("inotify_add_watch", dir, errno);
    dirs_[wd] = dir;
    return {};
  }

  void Close() override {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
    }
    // Two wake-ups are needed: cancelling frees a reader waiting in Send for a consumer, and the
    // eventfd write below frees one waiting in poll.
    cancel_();
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  base::Chan<Event>& Events() override { return events_; }
  base::Chan<base::Error>& Errors() override { return errors_; }

 private:
  void ReadLoop() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        errors_.TrySend(SysError("poll", "", errno));
        break;
      }
      // Checked before the inotify descriptor, so closing wins over events still queued in the
      // kernel.
      if (fds[1].revents) break;
      ssize_t len = ::read(fd_, buf, sizeof buf);
      if (len < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        errors_.TrySend(SysError("read", "", errno));
        break;
      }
      if (!Dispatch(buf, static_cast<size_t>(len))) break;
    }
    // The reader is the only sender, so closing the channels here, after its loop, means that
    // nothing is sent on a closed channel.
    events_.Close();
    errors_.Close();
  }

  // False when the notifier was closed while delivering.
  bool Dispatch(const char* buf, size_t len) {
    for (size_t off = 0; off + sizeof(inotify_event) <= len;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      // The length covers the name with its padding. A 16-byte header with len 16 moves the offset
      // by 32, whatever the length of the name itself.
      off += sizeof(inotify_event) + ev->len;
      // Must come before the lookup: an overflow record belongs to no watch, so the map would not
      // know it and the loss would go unreported.
      if (ev->mask & IN_Q_OVERFLOW) {
        errors_.TrySend(base::Error("inotify: event queue overflowed"));
        continue;
      }
      std::string path;
      {
        std::lock_guard lock(mu_);
        auto it = dirs_.find(ev->wd);
        if (it == dirs_.end()) continue;
        path = it->second;
        // The kernel has removed this watch, for instance because the directory was deleted, so
        // its descriptor is forgotten.
        if (ev->mask & IN_IGNORED) {
          dirs_.erase(it);
          continue;
        }
      }
      // Events on the watched directory itself have no name and keep the plain directory path.
      if (ev->len > 0 && ev->name[0] != '\0') path += "/" + std::string(ev->name);
      unsigned ops = OpsOf(ev->mask);
      if (ops == 0) continue;
      // Send can wait for a consumer, so mu_ is already released here; otherwise Close could not
      // take it to cancel the wait.
      if (!events_.Send(ctx_, Event{std::move(path), ops}).ok()) return false;
    }
    return true;
  }

  const int fd_;
  const int wake_;
  base::Chan<Event> events_;
  base::Chan<base::Error> errors_;
  base::Context ctx_;
  base::CancelFunc cancel_;
  std::mutex mu_;
  bool closed_ = false;
  std::map<int, std::string> dirs_;
  std::thread reader_;
};

}  // namespace

base::Result<std::unique_ptr<Notifier>> NewNotifier() {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return SysError("inotify_init1", "", errno);
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    return SysError("eventfd", "", err);
  }
  return std::unique_ptr<Notifier>(std::make_unique<InotifyNotifier>(fd, wake));
}

}  // namespace tamso::platform::watch
