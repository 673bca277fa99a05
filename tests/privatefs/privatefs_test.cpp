/*
 * Checks, on a real temporary tree, how directories below a trusted root are opened or created one
 * component at a time. A relative path is first judged as text, then walked, and the result is a
 * handle whose actual location is read back from the kernel. The create and open calls are mostly
 * run side by side, since they share refusals but differ in what they change on disk. A hook that
 * fires between inspecting and opening a component lets a test swap that component at the critical
 * moment.
 */
#include "privatefs/privatefs.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "privatefs/hooks.h"
#include "support/temp_dirs.h"

namespace tamso::privatefs {
namespace {

namespace stdfs = std::filesystem;
namespace fs = platform::fs;
using ::testing::HasSubstr;

class PrivateFsTest : public ::testing::Test {
 protected:
  // A known 0755 lets the tests tell a root that was left alone from one tightened to 0700.
  void SetUp() override { chmod(root_.c_str(), 0755); }
  // The hook outlives a test body, and the lambdas set below capture by reference, so it has to be
  // cleared before a later test could call one.
  void TearDown() override { detail::SetAfterInspectHook(nullptr); }
  std::string P(const std::string& rel) const { return root_ + "/" + rel; }
  // Uses lstat, so a link reports its own mode and not its target's. A path that cannot be
  // examined gives 0.
  static unsigned Mode(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  // The path the handle refers to, read back from the kernel.
  static std::string Where(const fs::Dir& dir) {
    // On Linux this link names the directory that is really open, which makes it a check
    // independent of the path the handle stores.
    return stdfs::read_symlink("/proc/self/fd/" + std::to_string(dir.fd())).string();
  }

  harness::TempDir tmp_{"privatefs-test-"};
  // Must stay declared after tmp_, because members are initialised in declaration order and this
  // one reads tmp_.
  std::string root_ = tmp_.path();
};

// Two refusals are kept apart. "a/../.." climbs above the root and gets the relative-path message;
// "a/../b" would end inside the root, but still contains a parent step and gets the traversal
// message.
TEST_F(PrivateFsTest, RefusesPathsOutsideTheRootBeforeOpeningAnything) {
  struct Case {
    std::string rel;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"", "open managed directory \"\": use a relative path within the trusted root"},
           {"/etc", "open managed directory \"/etc\": use a relative path within the trusted root"},
           {"../x", "open managed directory \"../x\": use a relative path within the trusted root"},
           {"a/../..",
            "open managed directory \"a/../..\": use a relative path within the trusted root"},
           {"a/../b", "open managed directory \"a/../b\": parent traversal is not allowed"},
           {"a/..", "open managed directory \"a/..\": parent traversal is not allowed"},
       }) {
    for (bool create : {false, true}) {
      auto dir = create ? CreateDirectory(root_, c.rel) : OpenDirectory(root_, c.rel);
      ASSERT_FALSE(dir.ok()) << c.rel;
      EXPECT_EQ(dir.error().text(), c.text);
    }
  }
  // Neither name exists even though "a/../b" begins with an ordinary component, so the text was
  // refused before the walk made anything.
  EXPECT_FALSE(stdfs::exists(P("a")));
  EXPECT_FALSE(stdfs::exists(P("b")));
}

TEST_F(PrivateFsTest, CreatesOwnerOnlyAndLeavesExistingParentsAlone) {
  stdfs::create_directory(P("a"));
  // Set explicitly because the process umask can narrow the mode that create_directory leaves.
  chmod(P("a").c_str(), 0755);
  auto dir = CreateDirectory(root_, "a/b/c");
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  EXPECT_EQ(Where(*dir), P("a/b/c"));
  EXPECT_EQ(dir->path(), P("a/b/c"));
  // Of a/b/c, the parent a existed and keeps 0755, while the new b and c get 0700.
  EXPECT_EQ(Mode(P("a")), 0755u);
  EXPECT_EQ(Mode(P("a/b")), 0700u);
  EXPECT_EQ(Mode(P("a/b/c")), 0700u);
  EXPECT_EQ(Mode(root_), 0755u);

  // Files opened through the handle land inside it.
  auto file = fs::CreateExclusiveAt(*dir, "state.json", 0600);
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(stdfs::exists(P("a/b/c/state.json")));

  // An existing final directory is tightened by a create, not by an open.
  stdfs::create_directory(P("open"));
  // Position decides: a kept 0755 above as a parent, whereas this directory is the last component
  // and goes to 0700 on create.
  chmod(P("open").c_str(), 0755);
  ASSERT_TRUE(OpenDirectory(root_, "open").ok());
  EXPECT_EQ(Mode(P("open")), 0755u);
  ASSERT_TRUE(CreateDirectory(root_, "open").ok());
  EXPECT_EQ(Mode(P("open")), 0700u);
}

// "a//b/" is walked as a then b, and "./a" as a alone, so neither spelling changes which directory
// is reached.
TEST_F(PrivateFsTest, EmptyAndDotComponentsAreSkipped) {
  auto ab = CreateDirectory(root_, "a//b/");
  ASSERT_TRUE(ab.ok()) << ab.error().text();
  EXPECT_EQ(Where(*ab), P("a/b"));
  auto a = OpenDirectory(root_, "./a");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(Where(*a), P("a"));

  // "." is the root itself, whose mode a create leaves alone.
  auto self = CreateDirectory(root_, ".");
  ASSERT_TRUE(self.ok());
  EXPECT_EQ(Where(*self), root_);
  EXPECT_EQ(Mode(root_), 0755u);
}

TEST_F(PrivateFsTest, MissingDirectoryWithoutCreationIsNotFound) {
  stdfs::create_directory(P("a"));
  auto dir = OpenDirectory(root_, "a/missing");
  ASSERT_FALSE(dir.ok());
  EXPECT_TRUE(fs::IsNotExist(dir.error())) << dir.error().text();
  EXPECT_FALSE(stdfs::exists(P("a/missing")));
  // A missing root reports the same kind of error as a missing component below it.
  auto root = OpenDirectory(root_ + "/nope", "a");
  ASSERT_FALSE(root.ok());
  EXPECT_TRUE(fs::IsNotExist(root.error()));
}

TEST_F(PrivateFsTest, RefusesSymbolicLinksAndFilesAtEveryLevel) {
  const std::vector<std::string> chain = {"a", "a/b", "a/b/c"};
  // level chooses the component that is planted; those above it are real directories. At level 1,
  // a is real, a/b is planted, and the message must name the directory a and the component "b".
  for (size_t level = 0; level < chain.size(); ++level) {
    for (bool as_file : {false, true}) {
      // remove_all on a link deletes the link and not what it points to, so elsewhere needs its
      // own removal.
      stdfs::remove_all(P("a"));
      stdfs::remove_all(P("elsewhere"));
      // Mirrors the tail of the chain: with a linked here, following the link would find b/c and
      // succeed, so the refusal cannot be blamed on a missing directory.
      stdfs::create_directories(P("elsewhere/b/c"));
      for (size_t i = 0; i < level; ++i)
        stdfs::create_directory(P(chain[i]));
      const std::string planted = P(chain[level]);
      if (as_file) {
        std::ofstream(planted) << "x";
      } else {
        // A link to a real directory inside the root is still refused.
        stdfs::create_directory_symlink(P("elsewhere"), planted);
      }
      std::string parent = level == 0 ? root_ : P(chain[level - 1]);
      std::string name = stdfs::path(chain[level]).filename();
      std::string want = "open managed directory " + parent +
                         ": replace the symlink or non-directory component \"" + name +
                         "\" with a real directory";
      // Taken before the calls and compared afterwards, since the starting mode depends on the
      // umask.
      const unsigned target_mode = Mode(P("elsewhere/b/c"));
      for (bool create : {false, true}) {
        auto dir = create ? CreateDirectory(root_, "a/b/c") : OpenDirectory(root_, "a/b/c");
        ASSERT_FALSE(dir.ok()) << planted << " create=" << create;
        EXPECT_EQ(dir.error().text(), want);
      }
      // Nothing behind the link was created or tightened.
      EXPECT_EQ(Mode(P("elsewhere/b/c")), target_mode);
      EXPECT_FALSE(stdfs::exists(P("elsewhere/b/c/c")));
    }
  }
  // The trusted root's own path may hold links.
  stdfs::remove_all(P("a"));
  stdfs::create_directory_symlink(root_, P("root-link"));
  auto via_link = CreateDirectory(P("root-link"), "x");
  ASSERT_TRUE(via_link.ok()) << via_link.error().text();
  // The handle reports the real root, not root-link, because the link was followed on the way to
  // the root.
  EXPECT_EQ(Where(*via_link), P("x"));
}

// The swap happens after b was examined and before it is opened, so success would mean handing out
// a directory that was never inspected.
TEST_F(PrivateFsTest, AComponentSwappedAfterInspectionIsDetected) {
  stdfs::create_directories(P("a/b"));
  detail::SetAfterInspectHook([&](std::string_view component) {
    if (component != "b") return;
    // Renaming, not deleting, keeps the inspected directory's inode in use, so the new b cannot
    // receive the same inode number and pass for the old one.
    stdfs::rename(P("a/b"), P("a/old-b"));
    stdfs::create_directory(P("a/b"));
  });
  auto dir = CreateDirectory(root_, "a/b");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), "open managed directory " + P("a") +
                                    ": component \"b\" changed while opening; retry the operation");

  // Swapped for a link in that moment: the opening itself refuses it.
  detail::SetAfterInspectHook([&](std::string_view component) {
    if (component != "b") return;
    stdfs::remove_all(P("a/b"));
    // old-b is left from the first swap, so the link leads to a real directory and is not refused
    // for dangling.
    stdfs::create_directory_symlink(P("a/old-b"), P("a/b"));
  });
  auto linked = OpenDirectory(root_, "a/b");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(fs::Errno(linked.error()), ELOOP) << linked.error().text();
}

TEST_F(PrivateFsTest, HandleVariantsWorkBelowAnOpenDirectory) {
  auto parent = CreateDirectory(root_, "state");
  ASSERT_TRUE(parent.ok());
  auto child = CreateDirectoryInRoot(*parent, "dev/ctx");
  ASSERT_TRUE(child.ok()) << child.error().text();
  EXPECT_EQ(Where(*child), P("state/dev/ctx"));
  EXPECT_EQ(child->path(), P("state/dev/ctx"));
  EXPECT_EQ(Mode(P("state/dev/ctx")), 0700u);
  auto again = OpenDirectoryInRoot(*parent, "dev");
  ASSERT_TRUE(again.ok());
  // The parent handle stays open and usable.
  EXPECT_TRUE(fs::DirStat(*parent).ok());
  // The path would lead back to the parent itself, but it leaves the handle's directory first and
  // is refused as text.
  auto refused = OpenDirectoryInRoot(*parent, "../state");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().text(), HasSubstr("use a relative path within the trusted root"));
}

// Four threads race to make the same three levels. A thread that loses the race for one level has
// to accept the directory another has just made, or the count falls below 4. A new name each round
// makes all of them start from nothing.
TEST_F(PrivateFsTest, ConcurrentCreatorsBothSucceed) {
  for (int round = 0; round < 20; ++round) {
    std::string rel = "race" + std::to_string(round) + "/x/y";
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t) {
      // Capturing rel and ok by reference works because the threads are joined before the round
      // ends.
      threads.emplace_back([&] {
        if (CreateDirectory(root_, rel).ok()) ++ok;
      });
    }
    for (auto& t : threads)
      t.join();
    EXPECT_EQ(ok, 4) << rel;
  }
}

}  // namespace
}  // namespace tamso::privatefs
