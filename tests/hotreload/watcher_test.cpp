#include "hotreload/watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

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

std::unique_ptr<FileWatcher> Watch(const std::string& root, base::Duration debounce = 150ms) {
  auto w = NewFileWatcher(root, kExtensions, kExcluded, debounce);
  EXPECT_TRUE(w.ok()) << w.error().text();
  auto st = (*w)->Start(base::Background());
  EXPECT_TRUE(st.ok()) << st.error().text();
  return std::move(w).value();
}

std::optional<FileChangeEvent> NextChange(FileWatcher& w, base::Duration within = 2s) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), within);
  auto got = w.Changes().Recv(ctx);
  cancel();
  if (!got.ok() || !*got) return std::nullopt;
  return std::move(**got);
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

int Shell(const std::string& cmd) {
  return std::system(cmd.c_str());
}

TEST(FileWatcherTest, SavesWithinTheQuietPeriodMakeOneEventAfterTheLastSave) {
  TempDir dir;
  dir.Write("lib/app.dart", "v0");
  auto w = Watch(dir.path(), kDefaultDebounce);
  auto last = std::chrono::steady_clock::now();
  for (int i = 1; i <= 3; ++i) {
    dir.Write("lib/app.dart", "v" + std::to_string(i));
    last = std::chrono::steady_clock::now();
    // Paces the saves as a person would, well within the quiet period.
    std::this_thread::sleep_for(200ms);
  }
  auto ev = NextChange(*w, 3s);
  auto after = std::chrono::steady_clock::now() - last;
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"lib/app.dart"});
  EXPECT_GE(after, 780ms);
  EXPECT_FALSE(NextChange(*w, 1200ms)) << "one burst, one event";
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
    auto w = Watch(dir.path());
    dir.Write(c.file, "x");
    auto ev = NextChange(*w, 700ms);
    ASSERT_EQ(ev.has_value(), c.counts);
    if (ev) {
      EXPECT_EQ(ev->Files, std::vector<std::string>{c.file});
    }
  }
}

TEST(FileWatcherTest, ExcludedDirectoriesAtAnyDepthAndCaseAreNeverWatched) {
  TempDir dir;
  for (auto d : {"build", ".dart_tool", "Android", "lib/src/BUILD", "packages/a/ios"}) {
    dir.Mkdir(d);
  }
  auto w = Watch(dir.path());
  dir.Write("build/out.dart", "x");
  dir.Write(".dart_tool/x.yaml", "x");
  dir.Write("Android/app.dart", "x");
  dir.Write("lib/src/BUILD/gen.dart", "x");
  dir.Write("packages/a/ios/x.dart", "x");
  EXPECT_FALSE(NextChange(*w, 600ms));
  dir.Write("lib/src/ok.dart", "x");
  auto ev = NextChange(*w);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"lib/src/ok.dart"});
}

TEST(FileWatcherTest, DirectoriesCreatedAfterStartAreWatchedUnlessExcluded) {
  TempDir dir;
  auto w = Watch(dir.path());
  dir.Mkdir("feature");
  dir.Mkdir("web");
  // The watcher has taken both new directories once a save inside the later
  // one is reported, and that event names the save alone.
  std::optional<FileChangeEvent> probe;
  for (int i = 0; !probe && i < 30; ++i) {
    dir.Write("feature/probe.dart", std::to_string(i));
    probe = NextChange(*w, 3s);
  }
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->Files, std::vector<std::string>{"feature/probe.dart"})
      << "a directory is no watched file";
  dir.Write("web/main.dart", "x");
  dir.Write("feature/page.dart", "x");
  auto ev = NextChange(*w);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"feature/page.dart"});
}

TEST(FileWatcherTest, MovesAndAttributeChangesAloneAreIgnoredButDeletesCount) {
  TempDir dir;
  TempDir elsewhere;
  dir.Write("lib/a.dart", "x");
  dir.Write("lib/b.dart", "x");
  auto w = Watch(dir.path());
  ASSERT_EQ(::chmod(dir.Path("lib/a.dart").c_str(), 0600), 0);
  std::filesystem::rename(dir.Path("lib/b.dart"), elsewhere.Path("b.dart"));
  EXPECT_FALSE(NextChange(*w, 600ms));
  std::filesystem::remove(dir.Path("lib/a.dart"));
  auto ev = NextChange(*w);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"lib/a.dart"});
}

TEST(FileWatcherTest, SedInPlaceAndEditorRenameSavesCountAsWrites) {
  TempDir dir;
  dir.Write("lib/main.dart", "old\n");
  dir.Write("pubspec.yaml", "name: x\n");
  auto w = Watch(dir.path());
  ASSERT_EQ(Shell("sed -i 's/old/new/' '" + dir.Path("lib/main.dart") + "'"), 0);
  auto ev = NextChange(*w);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"lib/main.dart"});

  // An editor writes a temporary file beside the target and renames it over.
  dir.Write("pubspec.yaml.swp~", "name: y\n");
  std::filesystem::rename(dir.Path("pubspec.yaml.swp~"), dir.Path("pubspec.yaml"));
  ev = NextChange(*w);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"pubspec.yaml"});
}

TEST(FileWatcherTest, EventCollectsEveryChangedFileOnce) {
  TempDir dir;
  dir.Mkdir("lib");
  auto w = Watch(dir.path());
  dir.Write("lib/a.dart", "1");
  dir.Write("lib/b.dart", "1");
  dir.Write("lib/a.dart", "2");
  auto ev = NextChange(*w);
  ASSERT_TRUE(ev);
  EXPECT_EQ(Sorted(ev->Files), (std::vector<std::string>{"lib/a.dart", "lib/b.dart"}));
}

TEST(FileWatcherTest, BurstWhileThePreviousEventIsUntakenIsLost) {
  TempDir dir;
  dir.Mkdir("lib");
  auto w = Watch(dir.path(), 100ms);
  dir.Write("lib/first.dart", "1");
  ASSERT_TRUE(harness::WaitFor([&] { return w->Changes().size() == 1; }, "the first event"));
  dir.Write("lib/second.dart", "1");
  // The lost burst leaves nothing to wait on: four quiet periods for it to end.
  std::this_thread::sleep_for(400ms);
  auto ev = NextChange(*w);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Files, std::vector<std::string>{"lib/first.dart"});
  EXPECT_FALSE(NextChange(*w, 400ms));
}

TEST(FileWatcherTest, StartTwiceAndStopTwiceAreHarmlessAndStopClosesTheQueue) {
  TempDir dir;
  auto w = Watch(dir.path());
  EXPECT_TRUE(w->Start(base::Background()).ok());
  w->Stop();
  w->Stop();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 2s);
  auto got = w->Changes().Recv(ctx);
  ASSERT_TRUE(got.ok()) << "queue closed, not timed out";
  EXPECT_FALSE(*got);
}

TEST(FileWatcherTest, RootNamedLikeAnExcludedDirectoryIsNotWatched) {
  TempDir dir;
  std::string root = dir.Mkdir("build");
  auto w = Watch(root);
  dir.Write("build/lib.dart", "x");
  EXPECT_FALSE(NextChange(*w, 500ms));
}

TEST(FileWatcherTest, EndingTheContextClosesTheQueue) {
  TempDir dir;
  auto w = NewFileWatcher(dir.path(), kExtensions, kExcluded, 100ms);
  ASSERT_TRUE(w.ok());
  auto [ctx, cancel] = base::WithCancel(base::Background());
  ASSERT_TRUE((*w)->Start(ctx).ok());
  cancel();
  auto [wait, stop] = base::WithTimeout(base::Background(), 2s);
  auto got = (*w)->Changes().Recv(wait);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(*got);
}

// A notifier that refuses directories, for the failed start.
class RefusingNotifier : public platform::watch::Notifier {
 public:
  base::Status Add(const std::string& dir) override {
    return base::Error("inotify_add_watch " + dir + ": No space left on device");
  }
  void Close() override {
    events_.Close();
    errors_.Close();
  }
  base::Chan<platform::watch::Event>& Events() override { return events_; }
  base::Chan<base::Error>& Errors() override { return errors_; }

 private:
  base::Chan<platform::watch::Event> events_{1};
  base::Chan<base::Error> errors_{1};
};

TEST(FileWatcherTest, FailureToAddADirectoryFailsTheStart) {
  TempDir dir;
  auto w =
      NewFileWatcherWith(std::make_unique<RefusingNotifier>(), dir.path(), {{".dart"}, {}, {}});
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
