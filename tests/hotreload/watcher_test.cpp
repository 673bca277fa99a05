#include "hotreload/watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/gotext.h"
#include "platform/watch/watch.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::hotreload {
namespace {

using namespace std::chrono_literals;
using harness::TempDir;

const std::vector<std::string> kExtensions = {".dart", ".yaml"};
const std::vector<std::string> kExcluded = {"build",   ".dart_tool", ".git",    ".idea",
                                            ".vscode", "ios",        "android", "web",
                                            "linux",   "macos",      "windows", ".tamso"};

// The watched file a test writes last in a burst, to learn that the watcher
// has taken everything before it.
constexpr char kMarker[] = "marker.dart";

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

int Shell(const std::string& cmd) {
  return std::system(cmd.c_str());
}

// Appends to an existing file in one write: the watcher sees one write of it
// and nothing else.
void Append(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << path;
  ::close(fd);
}

std::optional<FileChangeEvent> NextChange(FileWatcher& w,
                                          base::Duration within = harness::WaitDeadline()) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), within);
  auto got = w.Changes().Recv(ctx);
  cancel();
  if (!got.ok() || !*got) return std::nullopt;
  return std::move(**got);
}

// The system's notifier, its events handed to the watcher one at a time.
// After each event of the marker it hands on two changes of the marker's
// attributes alone, which the watcher ignores: once the second is in the
// queue the first has been taken, so the watcher has handled the marker's
// event and every event before it.
class PacedNotifier : public platform::watch::Notifier {
 public:
  PacedNotifier(std::unique_ptr<platform::watch::Notifier> system, std::string marker)
      : system_(std::move(system)), marker_(std::move(marker)), forwarder_([this] { forward(); }) {}
  ~PacedNotifier() override {
    Close();
    forwarder_.join();
  }
  base::Status Add(const std::string& dir) override { return system_->Add(dir); }
  void Close() override {
    stop_.second();
    system_->Close();
  }
  base::Chan<platform::watch::Event>& Events() override { return events_; }
  base::Chan<base::Error>& Errors() override { return system_->Errors(); }

  // Waits until the watcher has handled n events of the marker.
  bool WaitForMarkers(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, harness::WaitDeadline(), [&] { return markers_ >= n; });
  }

 private:
  void forward() {
    const base::Context& ctx = stop_.first;
    const platform::watch::Event attributes{marker_, platform::watch::kChmod};
    for (;;) {
      auto got = system_->Events().Recv(ctx);
      if (!got.ok() || !*got) break;
      const bool marker = (*got)->path == marker_;
      if (!events_.Send(ctx, std::move(**got)).ok()) break;
      if (!marker) continue;
      if (!events_.Send(ctx, attributes).ok() || !events_.Send(ctx, attributes).ok()) break;
      {
        std::lock_guard lock(mu_);
        ++markers_;
      }
      cv_.notify_all();
    }
    events_.Close();
  }

  std::unique_ptr<platform::watch::Notifier> system_;
  const std::string marker_;
  base::Chan<platform::watch::Event> events_{1};
  const std::pair<base::Context, base::CancelFunc> stop_ = base::WithCancel(base::Background());
  std::mutex mu_;
  std::condition_variable cv_;
  int markers_ = 0;
  std::thread forwarder_;  // last: starts once the rest is made
};

// A watcher of a tree whose quiet period runs on a clock the test drives,
// over the system's notifier. The tree gets the marker before the watch
// starts.
class DrivenWatcher {
 public:
  explicit DrivenWatcher(const TempDir& dir, base::Duration debounce = kDefaultDebounce)
      : debounce_(debounce), marker_(dir.Write(kMarker, "// marker\n")) {
    auto system = platform::watch::NewNotifier();
    if (!system.ok()) throw std::runtime_error(system.error().text());
    auto notifier = std::make_unique<PacedNotifier>(std::move(system).value(), marker_);
    notifier_ = notifier.get();
    auto w = NewFileWatcherWith(std::move(notifier), dir.path(), {kExtensions, kExcluded, debounce},
                                &clock_);
    if (!w.ok()) throw std::runtime_error(w.error().text());
    watcher_ = std::move(w).value();
    if (auto st = watcher_->Start(base::Background()); !st.ok()) {
      throw std::runtime_error(st.error().text());
    }
  }

  FileWatcher& watcher() { return *watcher_; }
  base::FakeClock& clock() { return clock_; }

  // Whether the watcher has taken the one event of a save made at the
  // clock's present moment: its quiet period then ends one debounce from now.
  ::testing::AssertionResult TookSaveNow() {
    if (clock_.WaitForSleeperUntil(clock_.Steady() + debounce_, harness::WaitDeadline())) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "no quiet period of " << base::FormatDuration(debounce_) << " began with the save";
  }
  // Writes the marker and waits until the watcher has handled that write,
  // and so every event before it.
  ::testing::AssertionResult TookMarker() {
    Append(marker_, "//\n");
    if (notifier_->WaitForMarkers(++markers_)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the watcher did not take the marker's write";
  }
  // TookMarker, then the quiet period passes: the event that follows, its
  // files sorted.
  std::optional<FileChangeEvent> EndBurst() {
    if (auto took = TookMarker(); !took) {
      ADD_FAILURE() << took.message();
      return std::nullopt;
    }
    clock_.Advance(debounce_);
    auto ev = NextChange(*watcher_);
    if (ev) std::sort(ev->Files.begin(), ev->Files.end());
    return ev;
  }

 private:
  base::Duration debounce_;
  std::string marker_;
  int markers_ = 0;
  base::FakeClock clock_;              // outlives the watcher
  PacedNotifier* notifier_ = nullptr;  // owned by the watcher
  std::unique_ptr<FileWatcher> watcher_;
};

TEST(FileWatcherTest, SavesWithinTheQuietPeriodMakeOneEventAfterTheLastSave) {
  TempDir dir;
  const std::string app = dir.Write("lib/app.dart", "v0\n");
  DrivenWatcher dw(dir);
  base::FakeClock& clock = dw.clock();
  // Three saves 200 ms apart, well within the quiet period: each starts it
  // again.
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) clock.Advance(200ms);
    Append(app, "v" + std::to_string(i) + "\n");
    ASSERT_TRUE(dw.TookSaveNow()) << "save " << i;
  }
  const base::Time last_save = clock.Now();
  clock.Advance(kDefaultDebounce);
  auto ev = NextChange(dw.watcher());
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"lib/app.dart"});
  EXPECT_EQ(base::FormatRFC3339Nano(ev->Timestamp),
            base::FormatRFC3339Nano(last_save.Add(kDefaultDebounce)))
      << "made when the quiet period after the last save ends";
  ev = dw.EndBurst();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{kMarker}) << "one burst, one event";
}

TEST(FileWatcherTest, WithoutAClockTheQuietPeriodRunsInRealTime) {
  TempDir dir;
  const std::string app = dir.Write("lib/app.dart", "v0\n");
  auto w = NewFileWatcher(dir.path(), kExtensions, kExcluded, 100ms);
  ASSERT_TRUE(w.ok()) << w.error().text();
  ASSERT_TRUE((*w)->Start(base::Background()).ok());
  const auto before = std::chrono::steady_clock::now();
  Append(app, "v1\n");
  auto ev = NextChange(**w);
  const auto waited = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"lib/app.dart"});
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(std::chrono::abs(base::Time::Now().Sub(ev->Timestamp)), 1h) << "the time of day";
}

struct ExtensionCase {
  std::string file;
  bool counts;
};

TEST(FileWatcherTest, OnlyWatchedExtensionsCountInAnyLetterCase) {
  for (const auto& c : std::vector<ExtensionCase>{{"pubspec.yaml", true},
                                                  {"README.md", false},
                                                  {"lib/MAIN.DART", true},
                                                  {"lib/notes", false},
                                                  {"lib/x.dart.bak", false}}) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    dir.Mkdir("lib");
    DrivenWatcher dw(dir);
    dir.Write(c.file, "x");
    auto ev = dw.EndBurst();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->Files, c.counts ? Sorted({c.file, kMarker}) : std::vector<std::string>{kMarker});
  }
}

TEST(FileWatcherTest, ExcludedDirectoriesAtAnyDepthAndCaseAreNeverWatched) {
  TempDir dir;
  for (auto d : {"build", ".dart_tool", "Android", "lib/src/BUILD", "packages/a/ios"}) {
    dir.Mkdir(d);
  }
  DrivenWatcher dw(dir);
  dir.Write("build/out.dart", "x");
  dir.Write(".dart_tool/x.yaml", "x");
  dir.Write("Android/app.dart", "x");
  dir.Write("lib/src/BUILD/gen.dart", "x");
  dir.Write("packages/a/ios/x.dart", "x");
  dir.Write("lib/src/ok.dart", "x");
  auto ev = dw.EndBurst();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, (std::vector<std::string>{"lib/src/ok.dart", kMarker}));
}

TEST(FileWatcherTest, DirectoriesCreatedAfterStartAreWatchedUnlessExcluded) {
  TempDir dir;
  DrivenWatcher dw(dir);
  dir.Mkdir("feature");
  dir.Mkdir("web");
  // Once the watcher has taken the marker, it has taken both new directories.
  auto ev = dw.EndBurst();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{kMarker}) << "a directory is no watched file";
  dir.Write("web/main.dart", "x");
  dir.Write("feature/page.dart", "x");
  ev = dw.EndBurst();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, (std::vector<std::string>{"feature/page.dart", kMarker}));
}

TEST(FileWatcherTest, MovesAndAttributeChangesAloneAreIgnoredButDeletesCount) {
  TempDir dir;
  TempDir elsewhere;
  dir.Write("lib/a.dart", "x");
  dir.Write("lib/b.dart", "x");
  DrivenWatcher dw(dir);
  ASSERT_EQ(::chmod(dir.Path("lib/a.dart").c_str(), 0600), 0);
  std::filesystem::rename(dir.Path("lib/b.dart"), elsewhere.Path("b.dart"));
  auto ev = dw.EndBurst();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{kMarker});
  std::filesystem::remove(dir.Path("lib/a.dart"));
  ev = dw.EndBurst();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, (std::vector<std::string>{"lib/a.dart", kMarker}));
}

TEST(FileWatcherTest, SedInPlaceAndEditorRenameSavesCountAsWrites) {
  TempDir dir;
  dir.Write("lib/main.dart", "old\n");
  dir.Write("pubspec.yaml", "name: x\n");
  DrivenWatcher dw(dir);
  ASSERT_EQ(Shell("sed -i 's/old/new/' '" + dir.Path("lib/main.dart") + "'"), 0);
  auto ev = dw.EndBurst();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, (std::vector<std::string>{"lib/main.dart", kMarker}));

  // An editor writes a temporary file beside the target and renames it over.
  dir.Write("pubspec.yaml.swp~", "name: y\n");
  std::filesystem::rename(dir.Path("pubspec.yaml.swp~"), dir.Path("pubspec.yaml"));
  ev = dw.EndBurst();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, (std::vector<std::string>{kMarker, "pubspec.yaml"}));
}

TEST(FileWatcherTest, EventCollectsEveryChangedFileOnce) {
  TempDir dir;
  dir.Mkdir("lib");
  DrivenWatcher dw(dir);
  dir.Write("lib/a.dart", "1");
  dir.Write("lib/b.dart", "1");
  dir.Write("lib/a.dart", "2");
  auto ev = dw.EndBurst();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, (std::vector<std::string>{"lib/a.dart", "lib/b.dart", kMarker}));
}

TEST(FileWatcherTest, BurstWhileThePreviousEventIsUntakenIsLost) {
  TempDir dir;
  const std::string first = dir.Write("lib/first.dart", "1\n");
  const std::string second = dir.Write("lib/second.dart", "1\n");
  DrivenWatcher dw(dir);
  base::FakeClock& clock = dw.clock();
  Append(first, "2\n");
  ASSERT_TRUE(dw.TookSaveNow());
  clock.Advance(kDefaultDebounce);
  ASSERT_TRUE(
      harness::WaitFor([&] { return dw.watcher().Changes().size() == 1; }, "the first event"));
  // A burst whose quiet period ends while the first event waits untaken.
  Append(second, "2\n");
  ASSERT_TRUE(dw.TookSaveNow());
  clock.Advance(kDefaultDebounce);
  // A moment later the marker: once it is taken, that burst has ended.
  clock.Advance(1ms);
  ASSERT_TRUE(dw.TookMarker());
  auto ev = NextChange(dw.watcher());
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"lib/first.dart"});
  clock.Advance(kDefaultDebounce);
  ev = NextChange(dw.watcher());
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{kMarker}) << "the second burst is lost";
}

TEST(FileWatcherTest, StartTwiceAndStopTwiceAreHarmlessAndStopClosesTheQueue) {
  TempDir dir;
  DrivenWatcher dw(dir);
  EXPECT_TRUE(dw.watcher().Start(base::Background()).ok());
  dw.watcher().Stop();
  dw.watcher().Stop();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), harness::WaitDeadline());
  auto got = dw.watcher().Changes().Recv(ctx);
  ASSERT_TRUE(got.ok()) << "queue closed, not timed out";
  EXPECT_FALSE(*got);
}

// A notifier without a kernel behind it: it records the directories added,
// or refuses each of them.
class FakeNotifier : public platform::watch::Notifier {
 public:
  explicit FakeNotifier(std::vector<std::string>& added, bool refuse = false)
      : added_(added), refuse_(refuse) {}
  base::Status Add(const std::string& dir) override {
    if (refuse_) return base::Error("inotify_add_watch " + dir + ": No space left on device");
    added_.push_back(dir);
    return {};
  }
  void Close() override {
    events_.Close();
    errors_.Close();
  }
  base::Chan<platform::watch::Event>& Events() override { return events_; }
  base::Chan<base::Error>& Errors() override { return errors_; }

 private:
  std::vector<std::string>& added_;
  bool refuse_;
  base::Chan<platform::watch::Event> events_{1};
  base::Chan<base::Error> errors_{1};
};

TEST(FileWatcherTest, RootNamedLikeAnExcludedDirectoryIsNotWatched) {
  TempDir dir;
  std::string root = dir.Mkdir("build");
  dir.Mkdir("build/lib");
  std::vector<std::string> added;
  auto w =
      NewFileWatcherWith(std::make_unique<FakeNotifier>(added), root, {kExtensions, kExcluded, {}});
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE((*w)->Start(base::Background()).ok());
  EXPECT_EQ(added, std::vector<std::string>{}) << "neither the root nor a directory below it";
  (*w)->Stop();
}

TEST(FileWatcherTest, EndingTheContextClosesTheQueue) {
  TempDir dir;
  auto w = NewFileWatcher(dir.path(), kExtensions, kExcluded, 100ms);
  ASSERT_TRUE(w.ok());
  auto [ctx, cancel] = base::WithCancel(base::Background());
  ASSERT_TRUE((*w)->Start(ctx).ok());
  cancel();
  auto [wait, stop] = base::WithTimeout(base::Background(), harness::WaitDeadline());
  auto got = (*w)->Changes().Recv(wait);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(*got);
}

TEST(FileWatcherTest, FailureToAddADirectoryFailsTheStart) {
  TempDir dir;
  std::vector<std::string> added;
  auto w = NewFileWatcherWith(std::make_unique<FakeNotifier>(added, /*refuse=*/true), dir.path(),
                              {{".dart"}, {}, {}});
  ASSERT_TRUE(w.ok());
  auto st = (*w)->Start(base::Background());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "inotify_add_watch " + dir.path() + ": No space left on device");
  (*w)->Stop();
}

TEST(FileWatcherTest, ExtensionAndExclusionRules) {
  EXPECT_TRUE(matchesExtension({".dart"}, "a/b.c/x.DaRt"));
  EXPECT_FALSE(matchesExtension({".dart"}, "a.dart/x"));
  EXPECT_TRUE(matchesExtension({""}, "dir\\Makefile"));
  EXPECT_FALSE(matchesExtension({".dart"}, "lib\\x.dart.orig"));
  EXPECT_TRUE(isExcludedDir(kExcluded, ".DART_TOOL"));
  EXPECT_FALSE(isExcludedDir(kExcluded, "builds"));
}

}  // namespace
}  // namespace tamso::hotreload
