// A recursive watcher of a project tree: saved files with a watched extension,
// outside excluded directories, reported as one change event per burst after
// a quiet period.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace tamso::base {
class Clock;
}  // namespace tamso::base

namespace tamso::platform::watch {
class Notifier;
}

namespace tamso::hotreload {

struct FileWatcherConfig {
  std::vector<std::string> Extensions;   // each with its leading dot
  std::vector<std::string> ExcludeDirs;  // directory base names
  base::Duration Debounce{0};
};

struct FileChangeEvent {
  std::vector<std::string> Files;  // relative to the root, each once
  base::Time Timestamp;
};

inline constexpr base::Duration kDefaultDebounce = std::chrono::milliseconds(800);

class FileWatcher {
 public:
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // The first call walks the tree and starts the event task; later calls do
  // nothing. Returns the error of adding a directory.
  base::Status Start(const base::Context& ctx);
  // Closes the notifier and ends the event task; harmless twice.
  void Stop();
  // Closed when the event task ends.
  base::Chan<FileChangeEvent>& Changes() { return onChange; }

 private:
  friend base::Result<std::unique_ptr<FileWatcher>> NewFileWatcherWith(
      std::unique_ptr<platform::watch::Notifier>, std::string, FileWatcherConfig, base::Clock*);
  FileWatcher(std::unique_ptr<platform::watch::Notifier> notifier, std::string root,
              FileWatcherConfig config, base::Clock& clock);

  base::Status addDirsRecursive();
  void eventLoop(base::Context ctx);
  void handleNewDir(const std::string& path);

  std::string rootDir;
  FileWatcherConfig config;
  std::unique_ptr<platform::watch::Notifier> watcher;
  base::Clock& clock_;  // times the quiet period and stamps the events
  base::Chan<FileChangeEvent> onChange{1};
  base::Event done;
  std::mutex mu;
  bool running = false;
  std::thread task_;
};

// Events count only when they create, write or remove.
bool isRelevantEvent(unsigned ops);
// The path's extension (from the last "." of its last element) equals one of
// the extensions, ignoring case.
bool matchesExtension(const std::vector<std::string>& extensions, std::string_view path);
bool isExcludedDir(const std::vector<std::string>& excluded, std::string_view base_name);

base::Result<std::unique_ptr<FileWatcher>> NewFileWatcher(std::string root,
                                                          std::vector<std::string> extensions,
                                                          std::vector<std::string> exclude_dirs,
                                                          base::Duration debounce);
// The same over a given notifier, with the quiet period on `clock` (the real
// clock when none is given).
base::Result<std::unique_ptr<FileWatcher>> NewFileWatcherWith(
    std::unique_ptr<platform::watch::Notifier> notifier, std::string root, FileWatcherConfig config,
    base::Clock* clock = nullptr);

}  // namespace tamso::hotreload
