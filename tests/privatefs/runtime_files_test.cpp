/*
 * Exercises writing, tightening, reading and removing small runtime files, with modes and contents
 * checked on disk. One group of calls takes a plain path; the other takes a root plus a relative
 * path, creates the directories between them when writing, and refuses links on the way. Refusals
 * are checked twice, by the returned error and by proof that nothing was created or altered.
 */
#include "privatefs/runtime_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dirs.h"

namespace tamso::privatefs {
namespace {

// Masks with 07777, so set-id and sticky bits would also break a comparison. If lstat fails, the
// expectation is recorded and the zeroed struct gives 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PrivateRuntimeFile, RewritesInPlaceOwnerOnly) {
  harness::TempDir dir;
  // The old text is longer than "new", so a write that did not truncate would leave a visible
  // tail; 0644 shows that an existing file is tightened as well.
  dir.Write("status.json", "a much longer old content", 0644);
  ASSERT_TRUE(writePrivateRuntimeFile(dir.Path("status.json"), "new").ok());
  EXPECT_EQ(dir.Read("status.json"), "new");
  EXPECT_EQ(modeOf(dir.Path("status.json")), 0600);

  ASSERT_TRUE(writePrivateRuntimeFile(dir.Path("fresh.pid"), "123").ok());
  EXPECT_EQ(dir.Read("fresh.pid"), "123");
  EXPECT_EQ(modeOf(dir.Path("fresh.pid")), 0600);
}

TEST(PrivateRuntimeFile, RefusesALinkAsTheFile) {
  harness::TempDir dir;
  dir.Write("target", "keep");
  std::filesystem::create_symlink(dir.Path("target"), dir.Path("link"));
  EXPECT_FALSE(writePrivateRuntimeFile(dir.Path("link"), "x").ok());
  EXPECT_EQ(dir.Read("target"), "keep");
}

// Three outcomes: true for a regular file that is there, false without error for a missing one,
// and an error for anything of another kind.
TEST(TightenExistingPrivateRuntimeFile, Kinds) {
  harness::TempDir dir;
  dir.Write("wide", "x", 0644);
  auto r = tightenExistingPrivateRuntimeFile(dir.Path("wide"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(*r);
  EXPECT_EQ(modeOf(dir.Path("wide")), 0600);

  r = tightenExistingPrivateRuntimeFile(dir.Path("missing"));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);

  std::filesystem::create_directory(dir.Path("sub"));
  r = tightenExistingPrivateRuntimeFile(dir.Path("sub"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "private runtime path is not a regular file: " + dir.Path("sub"));

  // Opening a FIFO for reading normally waits for a writer, so the call has to refuse the pipe
  // without getting stuck on it. Its mode must stay as it was.
  ASSERT_EQ(::mkfifo(dir.Path("pipe").c_str(), 0644), 0);
  r = tightenExistingPrivateRuntimeFile(dir.Path("pipe"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(modeOf(dir.Path("pipe")), 0644);

  // The target is a regular file that was accepted above; the link is refused for being a link.
  std::filesystem::create_symlink(dir.Path("wide"), dir.Path("link"));
  r = tightenExistingPrivateRuntimeFile(dir.Path("link"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "private runtime path is not a regular file: " + dir.Path("link"));
}

TEST(ManagedRuntimeFile, WriteReadRemove) {
  harness::TempDir root;
  privateRuntimePath p{root.path(), "dev-sessions/ctx-1/status.json"};
  EXPECT_EQ(p.String(), root.path() + "/dev-sessions/ctx-1/status.json");
  ASSERT_TRUE(writeManagedRuntimeFile(p, "{}").ok());
  EXPECT_EQ(modeOf(root.Path("dev-sessions")), 0700);
  EXPECT_EQ(modeOf(root.Path("dev-sessions/ctx-1")), 0700);
  EXPECT_EQ(modeOf(root.Path("dev-sessions/ctx-1/status.json")), 0600);
  auto data = readManagedRuntimeFile(p);
  ASSERT_TRUE(data.ok()) << data.error().text();
  EXPECT_EQ(*data, "{}");
  ASSERT_TRUE(removeManagedRuntimeFile(p).ok());
  EXPECT_FALSE(root.Exists("dev-sessions/ctx-1/status.json"));

  // A name without a directory part is written directly into the root.
  privateRuntimePath top{root.path(), "_current"};
  ASSERT_TRUE(writeManagedRuntimeFile(top, "ctx-1").ok());
  EXPECT_EQ(root.Read("_current"), "ctx-1");
}

TEST(ManagedRuntimeFile, ReadingCreatesNothing) {
  harness::TempDir root;
  EXPECT_FALSE(readManagedRuntimeFile({root.path(), "a/b/c.json"}).ok());
  EXPECT_FALSE(root.Exists("a"));
  // Despite the function's name, O_RDONLY without O_CREAT makes neither the file nor its parent
  // directories.
  auto fd = openOrCreateManagedRuntimeFile({root.path(), "a/b/c.json"}, O_RDONLY);
  EXPECT_FALSE(fd.ok());
  EXPECT_FALSE(root.Exists("a"));
}

TEST(ManagedRuntimeFile, InvalidRelativePaths) {
  harness::TempDir root;
  // Besides climbing and absolute paths, the list has "", "." and "a/.", which name no file at the
  // end.
  for (std::string rel : {"..", "../x", "a/../../x", "/etc/passwd", "", "a/.", "."}) {
    auto st = writeManagedRuntimeFile({root.path(), rel}, "x");
    ASSERT_FALSE(st.ok()) << rel;
    EXPECT_EQ(st.error().text(),
              "open managed runtime file: invalid relative path \"" + rel + "\"");
  }
  // Also shows that "a/../../x" did not leave an a behind.
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

TEST(ManagedRuntimeFile, LinkOnTheWayIsRefused) {
  harness::TempDir root, elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), root.Path("dev-sessions"));
  EXPECT_FALSE(writeManagedRuntimeFile({root.path(), "dev-sessions/ctx/status.json"}, "x").ok());
  // An empty target proves that ctx was not created through the link before the refusal.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace tamso::privatefs
