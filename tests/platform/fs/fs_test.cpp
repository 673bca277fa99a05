/*
 * Runs the file-system library against real files, mainly in temporary directories, and checks
 * both the returned result and what is left on disk. Directory listings are compared whole, so a
 * forgotten temporary file fails a test. Some tests alter state of the whole process, such as the
 * umask, the file-size limit or a signal's handling, and put it back before they end; they must
 * not share a process with tests running in parallel. Others fork a child, to have a lock holder
 * that can be killed or a user without root's rights.
 */
#include "platform/fs/fs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/file_helpers.h"
#include "platform/fs/held_files.h"
#include "support/temp_dirs.h"

namespace tamso::platform::fs {
namespace {

using harness::TempDir;
using tamso::testing::ModeOf;
using tamso::testing::ReadText;
using tamso::testing::ScopedUmask;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Errors

// Forks a child that opens path (with extra_flags, such as O_CREAT) and holds
// an exclusive flock on it until it is killed; returns once it holds it.
void holdInChild(const std::string& path, int extra_flags, pid_t& child) {
  // The pipe is the signal that the lock is held. Without it the caller could test the lock before
  // the child had taken it.
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the file itself: a descriptor inherited through fork would share its lock
    // with the parent.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | extra_flags, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte;
  // The parent has closed its own write end, so if the child exits early this read returns 0 and
  // the assertion fails instead of waiting forever. A failed ASSERT leaves this helper alone,
  // which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE. Killing and reaping the child
  // is their task too.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
}

TEST(FsErrorTest, TextsReadLikeGo) {
  struct Case {
    base::Error err;
    std::string text;
  };
  // Two edge cases sit among the plain ones: an empty path drops out together with its space,
  // giving "flock: ...", and a number without a known text falls back to "errno 9999".
  const Case cases[] = {
      {PathError("open", "/x/y", ENOENT), "open /x/y: no such file or directory"},
      {PathError("mkdir", "/a", EEXIST), "mkdir /a: file exists"},
      {PathError("open", "/l", ELOOP), "open /l: too many levels of symbolic links"},
      {PathError("open", "/d", EACCES), "open /d: permission denied"},
      {PathError("mkdir", "/f/x", ENOTDIR), "mkdir /f/x: not a directory"},
      {PathError("flock", "", EWOULDBLOCK), "flock: resource temporarily unavailable"},
      {LinkError("link", "/a", "/b", EEXIST), "link /a /b: file exists"},
      {LinkError("rename", "/a", "/b", EXDEV), "rename /a /b: invalid cross-device link"},
      {PathError("read", "/z", 9999), "read /z: errno 9999"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.err.text(), c.text);
}

TEST(FsErrorTest, KindsAreFoundThroughWrapping) {
  struct Case {
    int code;
    bool not_exist, exist, permission;
  };
  // ENOTEMPTY counts as "exists" beside EEXIST, both EACCES and EPERM count as "permission", and
  // ELOOP belongs to no kind.
  const Case cases[] = {
      {ENOENT, true, false, false}, {EEXIST, false, true, false}, {ENOTEMPTY, false, true, false},
      {EACCES, false, false, true}, {EPERM, false, false, true},  {ELOOP, false, false, false},
  };
  for (const auto& c : cases) {
    // Two layers of wrapping show that the search goes down the whole chain rather than one step.
    base::Error err =
        base::Error::Wrap("outer", base::Error::Wrap("inner", PathError("op", "/p", c.code)));
    EXPECT_EQ(IsNotExist(err), c.not_exist) << c.code;
    EXPECT_EQ(IsExist(err), c.exist) << c.code;
    EXPECT_EQ(IsPermission(err), c.permission) << c.code;
    EXPECT_EQ(Errno(err), c.code);
  }
  EXPECT_EQ(Errno(base::Error("plain")), 0);
  // Kinds come from the error's code. Text that merely looks right does not count.
  EXPECT_FALSE(IsNotExist(base::Error("open x: no such file or directory")));
}

// ---------------------------------------------------------------------------
// Reading without following links

TEST(ReadFileTest, ReadsWholeFileAndHonoursLimit) {
  TempDir tmp;
  // The last byte differs from the rest, so a read that stops early or repeats a chunk cannot pass
  // for the whole file.
  std::string big(200000, 'x');
  big[199999] = 'y';
  std::string path = tmp.Write("big", big);
  auto all = ReadFileNoFollow(path);
  ASSERT_TRUE(all.ok()) << all.error().text();
  EXPECT_EQ(*all, big);
  // Reaching the limit cuts the content and is not an error.
  auto some = ReadFileNoFollow(path, 10);
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(*some, std::string(10, 'x'));
  EXPECT_EQ(ReadFileNoFollow(tmp.Write("empty", ""))->size(), 0u);
}

TEST(ReadFileTest, RefusesFinalSymlinkButFollowsLinksAbove) {
  TempDir tmp;
  std::string target = tmp.Write("real/file", "secret");
  std::filesystem::create_symlink(target, tmp.Path("link"));
  auto r = ReadFileNoFollow(tmp.Path("link"));
  ASSERT_FALSE(r.ok());
  // ELOOP is what O_NOFOLLOW yields for a link as the last component, so callers can tell a
  // refused link from a missing file.
  EXPECT_EQ(Errno(r.error()), ELOOP);
  EXPECT_EQ(r.error().text(), "open " + tmp.Path("link") + ": too many levels of symbolic links");

  // A link in a directory part of the path is not the final component.
  std::filesystem::create_directory_symlink(tmp.Path("real"), tmp.Path("dirlink"));
  auto via_dir = ReadFileNoFollow(tmp.Path("dirlink/file"));
  ASSERT_TRUE(via_dir.ok()) << via_dir.error().text();
  EXPECT_EQ(*via_dir, "secret");
}

TEST(ReadFileTest, MissingFileIsNotExist) {
  TempDir tmp;
  auto r = ReadFileNoFollow(tmp.Path("nope"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsNotExist(r.error()));
  EXPECT_EQ(r.error().text(), "open " + tmp.Path("nope") + ": no such file or directory");
}

TEST(ReadFileTest, FifoDoesNotBlockTheOpen) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo(tmp.Path("fifo").c_str(), 0600), 0);
  // An ordinary blocking open for reading would wait here until some writer appeared. With no
  // writer the read meets end of file at once, hence success with empty text.
  auto r = ReadFileNoFollow(tmp.Path("fifo"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "");
}

TEST(ReadFileTest, ThroughDirectoryHandle) {
  TempDir tmp;
  tmp.Write("d/config", "abc");
  std::filesystem::create_symlink(tmp.Path("d/config"), tmp.Path("d/link"));
  auto dir = OpenDir(tmp.Path("d"));
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*ReadFileAt(*dir, "config"), "abc");
  EXPECT_EQ(*ReadFileAt(*dir, "config", 2), "ab");

  struct Case {
    const char* name;
    int code;
  };
  // A name must be a single component. "../d/config" leads to an existing file and is still
  // EINVAL, so the refusal concerns the form of the name and not what it reaches.
  const Case refused[] = {
      {"link", ELOOP}, {"../d/config", EINVAL}, {"..", EINVAL}, {"", EINVAL}, {"missing", ENOENT}};
  for (const auto& c : refused) {
    auto r = ReadFileAt(*dir, c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(Errno(r.error()), c.code) << c.name << ": " << r.error().text();
  }
}

// ---------------------------------------------------------------------------
// Identity and kinds

TEST(IdentityTest, SameAndDifferentObjects) {
  TempDir tmp;
  std::string a = tmp.Write("a", "1");
  std::string b = tmp.Write("b", "1");
  ASSERT_EQ(::link(a.c_str(), tmp.Path("hard").c_str()), 0);
  std::filesystem::create_symlink(a, tmp.Path("sym"));

  // Stat follows the final link and Lstat does not, so ssym describes the file a while lsym
  // describes the link itself.
  auto sa = Stat(a), sb = Stat(b), shard = Stat(tmp.Path("hard"));
  auto ssym = Stat(tmp.Path("sym")), lsym = Lstat(tmp.Path("sym"));
  ASSERT_TRUE(sa.ok() && sb.ok() && shard.ok() && ssym.ok() && lsym.ok());
  EXPECT_TRUE(sa->SameFile(*shard));
  EXPECT_TRUE(sa->SameFile(*ssym));
  // Both files hold "1", so equal content and size do not make them the same file; a hard link
  // does.
  EXPECT_FALSE(sa->SameFile(*sb));
  EXPECT_FALSE(sa->SameFile(*lsym));
  EXPECT_EQ(ssym->kind, Kind::kRegular);
  EXPECT_EQ(lsym->kind, Kind::kSymlink);

  auto fd = Open(a, O_RDONLY);
  ASSERT_TRUE(fd.ok());
  auto sfd = FdStat(fd->get());
  ASSERT_TRUE(sfd.ok());
  EXPECT_TRUE(sfd->SameFile(*sa));
  EXPECT_EQ(sfd->size, 1);

  auto dir = OpenDir(tmp.path());
  ASSERT_TRUE(dir.ok());
  // StatAt behaves like Lstat: it reports the link, not its target.
  auto at_sym = StatAt(*dir, "sym");
  ASSERT_TRUE(at_sym.ok());
  EXPECT_TRUE(at_sym->IsSymlink());
  EXPECT_TRUE(at_sym->SameFile(*lsym));
  EXPECT_TRUE(DirStat(*dir)->SameFile(*Stat(tmp.path())));
}

TEST(IdentityTest, KindsAndExistence) {
  TempDir tmp;
  tmp.Write("file", "x");
  tmp.Mkdir("dir");
  std::filesystem::create_symlink(tmp.Path("gone"), tmp.Path("dangling"));
  ASSERT_EQ(::mkfifo(tmp.Path("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"file", Kind::kRegular},
                        {"dir", Kind::kDirectory},
                        {"dangling", Kind::kSymlink},
                        {"fifo", Kind::kOther}};
  for (const auto& c : cases) {
    auto info = Lstat(tmp.Path(c.name));
    ASSERT_TRUE(info.ok()) << c.name;
    EXPECT_EQ(info->kind, c.kind) << c.name;
    // The dangling link counts as existing, because the question is whether the name is taken and
    // not whether it leads anywhere.
    EXPECT_TRUE(*Exists(tmp.Path(c.name))) << c.name;
  }
  EXPECT_FALSE(*Exists(tmp.Path("missing")));
  EXPECT_TRUE(IsNotExist(Stat(tmp.Path("dangling")).error()));
  // A lookup that fails for a reason other than absence is an error, not a "no". Here a regular
  // file stands where a directory is needed.
  auto below_file = Exists(tmp.Path("file/x"));
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(Errno(below_file.error()), ENOTDIR);
}

// ---------------------------------------------------------------------------
// Lookups below a directory handle

TEST(BeneathTest, OpensThroughEveryComponent) {
  TempDir tmp;
  tmp.Write("a/b/c.txt", "deep");
  auto root = OpenDir(tmp.path());
  ASSERT_TRUE(root.ok());
  // Doubled slashes and "." components are skipped, so all three spellings reach the same file.
  for (const char* rel : {"a/b/c.txt", "a//b/c.txt", "./a/b/./c.txt"}) {
    auto fd = OpenBeneath(*root, rel, O_RDONLY);
    ASSERT_TRUE(fd.ok()) << rel << ": " << fd.error().text();
    EXPECT_EQ(*ReadAll(fd->get(), 100), "deep");
  }
  auto dir = OpenDirBeneath(*root, "a/b");
  ASSERT_TRUE(dir.ok());
  // The new handle's path is the root's path joined with the relative one, which later error texts
  // build on.
  EXPECT_EQ(dir->path(), tmp.Path("a/b"));
  EXPECT_TRUE(DirStat(*dir)->SameFile(*Stat(tmp.Path("a/b"))));
  // "." yields a second handle on the root directory itself.
  auto self = OpenDirBeneath(*root, ".");
  ASSERT_TRUE(self.ok());
  EXPECT_TRUE(DirStat(*self)->SameFile(*DirStat(*root)));
}

TEST(BeneathTest, RefusesLinksAtEveryStepAndEscapes) {
  TempDir tmp;
  tmp.Write("root/a/b/c.txt", "deep");
  tmp.Write("outside/c.txt", "out");
  // Links that stay inside the root are refused just the same.
  std::filesystem::create_directory_symlink(tmp.Path("root/a"), tmp.Path("root/alink"));
  std::filesystem::create_symlink(tmp.Path("root/a/b/c.txt"), tmp.Path("root/a/b/flink"));
  std::filesystem::create_directory_symlink(tmp.Path("outside"), tmp.Path("root/a/out"));
  auto root = OpenDir(tmp.Path("root"));
  ASSERT_TRUE(root.ok());
  struct Case {
    const char* rel;
    int code;
  };
  // Codes tell the refusals apart: ELOOP for a link at the first, middle or last step, EINVAL for
  // a path whose form is refused (empty, absolute or containing ".."), and the usual codes for
  // what is missing or not a directory. "a/../a/b/c.txt" would stay inside the root and is refused
  // all the same.
  const Case cases[] = {
      {"alink/b/c.txt", ELOOP},    {"a/b/flink", ELOOP},     {"a/out/c.txt", ELOOP},
      {"a/../a/b/c.txt", EINVAL},  {"/etc/passwd", EINVAL},  {"", EINVAL},
      {"a/missing/c.txt", ENOENT}, {"a/b/c.txt/x", ENOTDIR},
  };
  for (const auto& c : cases) {
    auto fd = OpenBeneath(*root, c.rel, O_RDONLY);
    ASSERT_FALSE(fd.ok()) << c.rel;
    EXPECT_EQ(Errno(fd.error()), c.code) << c.rel << ": " << fd.error().text();
  }
  auto dir = OpenDirBeneath(*root, "alink");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(Errno(dir.error()), ELOOP);
  // The text names the component that was the link, under the root's full path.
  EXPECT_EQ(dir.error().text(),
            "open " + tmp.Path("root/alink") + ": too many levels of symbolic links");
}

TEST(BeneathTest, MkdirAtAndCreateExclusiveAt) {
  TempDir tmp;
  // A fixed umask makes the modes below independent of the environment. 022 takes nothing from
  // 0700 or 0640.
  ScopedUmask mask(022);
  auto root = OpenDir(tmp.path());
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(MkdirAt(*root, "sub", 0700).ok());
  EXPECT_EQ(ModeOf(tmp.Path("sub")), 0700u);
  EXPECT_TRUE(IsExist(MkdirAt(*root, "sub", 0700).error()));
  auto sub = OpenDirAt(*root, "sub");
  ASSERT_TRUE(sub.ok());
  auto fd = CreateExclusiveAt(*sub, "f", 0640);
  ASSERT_TRUE(fd.ok());
  EXPECT_EQ(ModeOf(tmp.Path("sub/f")), 0640u);
  EXPECT_TRUE(IsExist(CreateExclusiveAt(*sub, "f", 0600).error()));
  // Like the other calls on a handle, MkdirAt takes one component, so a slash is refused before
  // the missing "a" could matter.
  EXPECT_EQ(Errno(MkdirAt(*root, "a/b", 0700).error()), EINVAL);
}

// ---------------------------------------------------------------------------
// Writes

// Two pieces go out whole and in order, also where the pipe takes only part
// of them at a time.
TEST(WriteAllTest, TwoPiecesArriveWholeAndInOrder) {
  // Each piece is larger than the 64 KiB a Linux pipe holds by default, so the writer has to
  // continue after partial writes, also across the border between the two. The distinct end shows
  // a lost tail.
  const std::string first(100000, 'a'), second = std::string(150000, 'b') + "end";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  // Reading must go on in another thread, since WriteAll would otherwise block for good once the
  // pipe is full.
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_TRUE(WriteAll(fds[1], first, second, "pipe").ok());
  // An empty first piece must neither end the write nor drop the second.
  EXPECT_TRUE(WriteAll(fds[1], "", "only the second", "pipe").ok());
  ::close(fds[1]);
  // The write end is closed by now, which lets the reader's loop see end of file and finish.
  // Joining before the comparison also makes its changes to got visible here.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(got, first + second + "only the second");
  auto closed = WriteAll(-1, "a", "b", "nowhere");
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(Errno(closed.error()), EBADF);
  EXPECT_THAT(closed.error().text(), HasSubstr("write nowhere"));
}

// ---------------------------------------------------------------------------
// Exclusive creation

TEST(CreateExclusiveTest, ExactBitsWhateverTheUmask) {
  // The mode given to open is reduced by the umask: 0644 under 077 would become 0600, and under
  // 0777 nothing would remain. The exact bits therefore have to be set after creation.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
    for (mode_t perm : {mode_t{0600}, mode_t{0644}, mode_t{0755}}) {
      TempDir tmp;
      ScopedUmask scoped(mask);
      auto fd = CreateExclusive(tmp.Path("f"), perm);
      ASSERT_TRUE(fd.ok()) << fd.error().text();
      // Writing works even under umask 0777, because access was decided when the descriptor was
      // opened.
      ASSERT_TRUE(WriteAll(fd->get(), "data").ok());
      EXPECT_EQ(ModeOf(tmp.Path("f")), perm) << std::oct << "umask " << mask;
    }
  }
}

TEST(CreateExclusiveTest, ExistingNamesFailAndStayUntouched) {
  TempDir tmp;
  std::string path = tmp.Write("f", "old");
  auto again = CreateExclusive(path, 0600);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(IsExist(again.error()));
  EXPECT_EQ(again.error().text(), "open " + path + ": file exists");
  // The refusal must come before any truncation.
  EXPECT_EQ(ReadText(path), "old");

  // A dangling link is never followed to create its target.
  std::filesystem::create_symlink(tmp.Path("target"), tmp.Path("link"));
  EXPECT_TRUE(IsExist(CreateExclusive(tmp.Path("link"), 0600).error()));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path("target")));
}

// ---------------------------------------------------------------------------
// Atomic replacement

TEST(ReplaceFileTest, ReplacesAndLeavesNothingBehind) {
  TempDir tmp;
  // With a umask of 0 nothing is masked away, so the 0600 seen below is the default of the
  // options.
  ScopedUmask mask(0);
  std::string path = tmp.Write("config.yaml", "old");
  ASSERT_TRUE(ReplaceFile(path, "new content").ok());
  EXPECT_EQ(ReadText(path), "new content");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_THAT(tmp.List(), ElementsAre("config.yaml"));

  WriteOptions opts;
  opts.perm = 0644;
  opts.temp_pattern = ".config.yaml.replace-*";
  ASSERT_TRUE(ReplaceFile(path, "again", opts).ok());
  EXPECT_EQ(ReadText(path), "again");
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_THAT(tmp.List(), ElementsAre("config.yaml"));

  // A missing target is created.
  ASSERT_TRUE(ReplaceFile(tmp.Path("fresh"), "x").ok());
  EXPECT_EQ(ReadText(tmp.Path("fresh")), "x");
}

TEST(ReplaceFileTest, ReplacesALinkItselfNotItsTarget) {
  TempDir tmp;
  std::string target = tmp.Write("target", "keep");
  std::filesystem::create_symlink(target, tmp.Path("link"));
  // A rename acts on the name, so the link gives way to a regular file and its old target is left
  // alone.
  ASSERT_TRUE(ReplaceFile(tmp.Path("link"), "new").ok());
  EXPECT_EQ(ReadText(target), "keep");
  EXPECT_EQ(Lstat(tmp.Path("link"))->kind, Kind::kRegular);
}

TEST(ReplaceFileTest, FailedRenameKeepsTargetAndRemovesTemporary) {
  TempDir tmp;
  tmp.Write("target/inside", "kept");  // a directory cannot be replaced by a file
  Status st = ReplaceFile(tmp.Path("target"), "new");
  ASSERT_FALSE(st.ok());
  // The content was written in full; the failure comes at the last step, when a temporary file
  // already exists and has to be cleaned up.
  EXPECT_THAT(st.error().text(), HasSubstr("rename "));
  EXPECT_EQ(ReadText(tmp.Path("target/inside")), "kept");
  EXPECT_THAT(tmp.List(), ElementsAre("target"));
}

TEST(ReplaceFileTest, FailedWriteKeepsOldContentAndRemovesTemporary) {
  TempDir tmp;
  std::string path = tmp.Write("state.json", "old");
  // Writes past the file-size limit fail with EFBIG (SIGXFSZ is ignored).
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ would end the test process at the first write past the limit.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Lowering the soft limit alone leaves the hard one in place, so the old value can be restored
  // without privileges.
  struct rlimit small = old_limit;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The 4096 bytes cannot fit under 1024, so the write may begin but cannot finish. Limit and
  // handler are restored right after, ahead of the first ASSERT that could leave the test.
  Status st = ReplaceFile(path, std::string(4096, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(Errno(st.error()), EFBIG);
  // The error names the temporary file, which shows that the target was not the file being
  // written.
  EXPECT_THAT(st.error().text(), HasSubstr("write " + tmp.path() + "/.state.json.tmp-"));
  EXPECT_EQ(ReadText(path), "old");
  EXPECT_THAT(tmp.List(), ElementsAre("state.json"));
}

// Runs fn in a child process as an unprivileged user (when the tests run as
// root, which ignores permission bits) and returns its exit code.
int RunUnprivileged(const std::string& tree, const std::function<int()>& fn) {
  const uid_t kNobody = 65534;
  if (::geteuid() == 0) {
    for (auto& e : std::filesystem::recursive_directory_iterator(tree)) {
      // lchown changes a link itself. The new owner needs the whole tree, or the child would fail
      // for reasons the test does not mean.
      if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return 100;
    }
    if (::chown(tree.c_str(), kNobody, kNobody) != 0) return 100;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to change first: once the user is no longer root, setgid would be refused.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(101);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
}

TEST(ReplaceFileTest, ReadOnlyDirectoryFailsCleanly) {
  TempDir tmp;
  std::string path = tmp.Write("ro/f", "old");
  // 0500 still allows listing and entering the directory but no new names in it.
  ASSERT_EQ(::chmod(tmp.Path("ro").c_str(), 0500), 0);
  int code = RunUnprivileged(tmp.path(), [&] {
    Status st = ReplaceFile(path, "new");
    if (st.ok()) return 1;
    if (!IsPermission(st.error())) return 2;
    // rfind with position 0 is a prefix test. The failing step must be the opening of the
    // temporary file, ahead of any change to the target.
    if (st.error().text().rfind("open " + tmp.Path("ro/.f.tmp-"), 0) != 0) return 3;
    Status created = CreateIfAbsent(tmp.Path("ro/g"), "new");
    if (created.ok() || !IsPermission(created.error())) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadText(path), "old");
  EXPECT_THAT(tmp.List("ro"), ElementsAre("f"));
}

TEST(ReplaceFileTest, MissingDirectoryIsNotExist) {
  TempDir tmp;
  Status st = ReplaceFile(tmp.Path("no/such/file"), "x");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(IsNotExist(st.error()));
}

TEST(TempFileTest, NamesFollowThePatternAndVanishUnlessKept) {
  TempDir tmp;
  std::string kept;
  {
    auto t = TempFile::Create(tmp.path(), ".config.yaml.replace-*", 0600);
    ASSERT_TRUE(t.ok());
    std::string name = std::filesystem::path(t->path()).filename().string();
    // Digits take the place of the star. Without a star, as for "x" below, they go to the end.
    EXPECT_THAT(name, ::testing::MatchesRegex("\\.config\\.yaml\\.replace-[0-9]+"));
    auto suffixed = TempFile::Create(tmp.path(), ".device-sessions-*.tmp");
    ASSERT_TRUE(suffixed.ok());
    EXPECT_THAT(suffixed->path(), ::testing::MatchesRegex(".*/\\.device-sessions-[0-9]+\\.tmp"));
    auto plain = TempFile::Create(tmp.path(), "x");
    ASSERT_TRUE(plain.ok());
    EXPECT_THAT(plain->path(), ::testing::MatchesRegex(".*/x[0-9]+"));
    EXPECT_EQ(tmp.List().size(), 3u);
    // A slash would put the file in another directory than the one given.
    EXPECT_FALSE(TempFile::Create(tmp.path(), "a/b*").ok());
  }
  // Leaving the scope destroyed three TempFile objects that had not been renamed, and their files
  // went with them.
  EXPECT_TRUE(tmp.List().empty());
}

TEST(TempFileTest, BothRenamesReplaceTheTargetOnceAndKeepTheMode) {
  struct Case {
    const char* name;
    // A pointer to member lets both rename variants run through the same checks.
    Status (TempFile::*rename)(const std::string&);
  };
  for (const Case& c :
       {Case{"synced", &TempFile::RenameOver}, Case{"unsynced", &TempFile::RenameOverUnsynced}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string target = tmp.Path("out.bin");
    tmp.Write("out.bin", "old");
    auto t = TempFile::Create(tmp.path(), ".dl-*", 0644);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t->Write("new bytes").ok());
    ASSERT_TRUE(((*t).*c.rename)(target).ok());
    EXPECT_EQ(ReadText(target), "new bytes");
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_THAT(tmp.List(), ElementsAre("out.bin"));
    // The temporary name is gone: a second rename has nothing to move.
    Status again = ((*t).*c.rename)(tmp.Path("other.bin"));
    // other.bin is asked for here. The error must say that the source is gone, and the attempt
    // must create nothing.
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(IsNotExist(again.error()));
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("other.bin")));
  }
}

// Sets a path's modification time (not following a final link) to `age` ago.
void Age(const std::string& path, std::chrono::seconds age) {
  const auto when = std::chrono::system_clock::now() - age;
  const timespec ts{std::chrono::system_clock::to_time_t(when), 0};
  // The first entry is the access time and the second the modification time; both get the same
  // whole second.
  const timespec times[2] = {ts, ts};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(TempFileTest, NamesForAPattern) {
  struct Case {
    std::string pattern;
    std::string name;
    bool want;
  };
  // The star stands for one or more decimal digits and the rest must match exactly, suffix
  // included. So ".tamso-download-" lacks its number, "12a" is not a number, and ".x-42" lacks
  // ".tmp". A pattern without a star is read as if it ended in one.
  const Case cases[] = {
      {".tamso-download-*", ".tamso-download-123", true},
      {".tamso-download-*", ".tamso-download-0", true},
      {".tamso-download-*", ".tamso-download-", false},
      {".tamso-download-*", ".tamso-download-12a", false},
      {".tamso-download-*", "tamso-download-12", false},
      {".tamso-download-*", ".tamso-download-12.tmp", false},
      {".x-*.tmp", ".x-42.tmp", true},
      {".x-*.tmp", ".x-42", false},
      {"plain", "plain7", true},
      {"plain", "plain", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TempFile::IsNameFor(c.pattern, c.name), c.want) << c.pattern << " " << c.name;
  }
}

// Only what a killed writer left behind goes: regular files of the pattern,
// this user's, untouched for a day.
TEST(TempFileTest, CreateSweepingRemovesOnlyStaleTemporariesOfItsPattern) {
  TempDir tmp;
  const auto day = std::chrono::duration_cast<std::chrono::seconds>(kStaleTempAge);
  const auto two_days = 2 * day;
  Age(tmp.Write(".dl-11", "stale"), two_days);
  // The pair on either side of the limit leaves a margin, 60 seconds above and an hour below, so
  // the time the test takes cannot move a file across.
  Age(tmp.Write(".dl-12", "just past a day"), day + 60s);
  Age(tmp.Write(".dl-21", "recent"), day - 3600s);
  tmp.Write(".dl-22", "being written");
  Age(tmp.Write(".dl-1x", "not a name of the pattern"), two_days);
  Age(tmp.Write("keep.bin", "the download itself"), two_days);
  Age(tmp.Write(".other-31", "another pattern"), two_days);
  // A directory and a link carry matching names and sufficient age, so their kind is the one
  // reason they stay.
  Age(tmp.Mkdir(".dl-41"), two_days);
  Age(tmp.Write("target", "the link's target"), two_days);
  ASSERT_EQ(::symlink("target", tmp.Path(".dl-51").c_str()), 0);
  Age(tmp.Path(".dl-51"), two_days);
  std::vector<std::string> kept = {".dl-1x", ".dl-21",    ".dl-22",   ".dl-41",
                                   ".dl-51", ".other-31", "keep.bin", "target"};
  // Giving a file away takes root, so this case runs under root alone and the expected list grows
  // with it.
  if (::geteuid() == 0) {
    // Someone else's file is theirs to clean up.
    const std::string foreign = tmp.Write(".dl-61", "another user's");
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
    Age(foreign, two_days);
    kept.push_back(".dl-61");
  }
  std::sort(kept.begin(), kept.end());

  auto created = TempFile::CreateSweeping(tmp.path(), ".dl-*", 0600);
  ASSERT_TRUE(created.ok()) << created.error().text();
  // The new file matches the pattern as well. Its number is not known beforehand, so the name is
  // read back and added to the expected list.
  const std::string own = std::filesystem::path(created->path()).filename().string();
  std::vector<std::string> want = kept;
  want.push_back(own);
  // The listing is compared in sorted order, and the position of the new name depends on its
  // number.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(tmp.List(), want);
  created->Discard();
  EXPECT_EQ(ReadText(tmp.Path("target")), "the link's target");
}

TEST(RemoveStaleTempFilesTest, TheNameTestChoosesAndAMissingDirectoryIsHarmless) {
  TempDir tmp;
  const auto old = 2 * std::chrono::duration_cast<std::chrono::seconds>(kStaleTempAge);
  Age(tmp.Write(".a.tmp-0f", "x"), old);
  Age(tmp.Write(".b.tmp-0f", "x"), old);
  auto dir = OpenDir(tmp.path());
  ASSERT_TRUE(dir.ok());
  // Both files are equally old, so the predicate alone decides which one goes.
  RemoveStaleTempFiles(*dir, [](std::string_view name) { return name.starts_with(".a."); });
  EXPECT_THAT(tmp.List(), ElementsAre(".b.tmp-0f"));

  // The same handle is listed again after the sweep, which shows that an earlier pass over it does
  // not leave later readers at the end.
  auto names = ReadDirNames(*dir);
  ASSERT_TRUE(names.ok());
  EXPECT_THAT(*names, ElementsAre(".b.tmp-0f"));
  auto missing = TempFile::CreateSweeping(tmp.Path("nowhere"), ".dl-*");
  ASSERT_FALSE(missing.ok());
  // The sweep ahead of the creation cannot open the folder either, yet the caller gets the
  // creation's own "not exist".
  EXPECT_TRUE(IsNotExist(missing.error()));
}

// The stale temporary files of a write, left by killed writers, go when the
// same write runs again: from the folder of its temporary files and from
// beside the target; fresh ones and other writes' stay. The temporary file of
// a write with a folder of its own is made there.
TEST(ReplaceFileTest, AWriteRemovesItsStaleTemporariesAndUsesItsOwnFolder) {
  const auto old = 2 * std::chrono::duration_cast<std::chrono::seconds>(kStaleTempAge);
  struct Case {
    const char* name;
    Status (*write)(const std::string&, std::string_view, const WriteOptions&);
  };
  // Both writers take the same options and must clean up alike. The target does not exist at
  // first, so CreateIfAbsent can succeed.
  for (const Case& c : {Case{"replace", &ReplaceFile}, Case{"create", &CreateIfAbsent}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string project = tmp.Mkdir("project");
    tmp.Mkdir("project/tests");
    const std::string target = tmp.Path("project/tests/t1.yaml");
    Age(tmp.Write("project/tests/.t1.yaml.tmp-11", "left beside the target"), old);
    Age(tmp.Write("project/.t1.yaml.tmp-12", "left in its folder"), old);
    tmp.Write("project/.t1.yaml.tmp-13", "being written");
    Age(tmp.Write("project/.t2.yaml.tmp-14", "another file's"), old);
    Age(tmp.Write("project/tests/.t2.yaml.tmp-15", "another file's"), old);
    // Two stale leftovers of t1.yaml, number 11 beside the target and 12 in the temporary folder,
    // disappear in this one call. Number 13 is fresh, and 14 and 15 belong to t2.yaml.
    ASSERT_TRUE(c.write(target, "new", {.perm = 0644, .temp_dir = project}).ok());
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_THAT(tmp.List("project/tests"), ElementsAre(".t2.yaml.tmp-15", "t1.yaml"));
    EXPECT_THAT(tmp.List("project"), ElementsAre(".t1.yaml.tmp-13", ".t2.yaml.tmp-14", "tests"));

    // Only the temporary file's making and moving change the folder now.
    Age(project, 3600s);
    struct stat before {};
    ASSERT_EQ(::stat(project.c_str(), &before), 0);
    // t3.yaml has no leftovers, so the sweep removes nothing and cannot be what changes the
    // folder's time.
    ASSERT_TRUE(c.write(tmp.Path("project/tests/t3.yaml"), "x", {.temp_dir = project}).ok());
    struct stat after {};
    ASSERT_EQ(::stat(project.c_str(), &after), 0);
    // The folder was set back an hour and st_mtime counts whole seconds, so one created or moved
    // entry is enough to show. Had the temporary file been made in project/tests, this time would
    // not have moved.
    EXPECT_GT(after.st_mtime, before.st_mtime);
    EXPECT_THAT(tmp.List("project"), ElementsAre(".t1.yaml.tmp-13", ".t2.yaml.tmp-14", "tests"));
  }
}

// A folder of its own serves the temporary file only on the target's file
// system; otherwise it sits beside the target.
TEST(ReplaceFileTest, TheTemporaryFolderMustBeOnTheTargetsFileSystem) {
  TempDir tmp;
  const std::string target = tmp.Path("tests/t.yaml");
  tmp.Mkdir("tests");
  const std::string file = tmp.Write("a-file", "x");
  // The target itself need not exist yet; its directory is enough to compare file systems.
  EXPECT_EQ(TempDirFor(target, tmp.path()), tmp.path());
  EXPECT_EQ(TempDirFor(target, tmp.Path("missing")), tmp.Path("tests"));
  EXPECT_EQ(TempDirFor(target, file), tmp.Path("tests"));
  // /proc is a file system of its own, and a rename from there to the target would fail with
  // EXDEV.
  EXPECT_EQ(TempDirFor(target, "/proc"), tmp.Path("tests"));
  ASSERT_TRUE(ReplaceFile(target, "y", {.temp_dir = "/proc"}).ok());
  EXPECT_EQ(ReadText(target), "y");
  EXPECT_THAT(tmp.List("tests"), ElementsAre("t.yaml"));
}

// A folder of its own that takes no new file fails the write: the temporary
// file is never made beside the target instead.
TEST(ReplaceFileTest, ATemporaryFolderThatTakesNoFileFailsTheWrite) {
  TempDir tmp;
  const std::string project = tmp.Mkdir("project");
  tmp.Mkdir("project/tests");
  const std::string target = tmp.Write("project/tests/t.yaml", "old");
  ASSERT_EQ(::chmod(project.c_str(), 0500), 0);
  // project/tests stays writable, so a fallback to the target's side would succeed. The child
  // would then return 1, which tells that case from a wrong error (2 or 3).
  int code = RunUnprivileged(tmp.path(), [&] {
    Status st = ReplaceFile(target, "new", {.temp_dir = project});
    if (st.ok()) return 1;
    if (!IsPermission(st.error())) return 2;
    if (st.error().text().rfind("open " + project + "/.t.yaml.tmp-", 0) != 0) return 3;
    return 0;
  });
  ::chmod(project.c_str(), 0700);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadText(target), "old");
  EXPECT_THAT(tmp.List("project/tests"), ElementsAre("t.yaml"));
}

// The temporary name of a write fits in a file name whatever the target's:
// the usual pattern while it fits, else the name's start and a digest of it.
TEST(TempFileTest, TheTemporaryNameOfALongTargetFits) {
  EXPECT_EQ(TempPatternFor("t1.yaml"), ".t1.yaml.tmp-*");
  EXPECT_EQ(TempPatternFor("t1.yaml", "migrate"), ".t1.yaml.migrate-*");
  // 239 is the longest name that keeps the usual pattern: 1 for the dot, 239, 5 for ".tmp-" and up
  // to 10 digits make 255.
  const std::string fits(239, 'a');
  EXPECT_EQ(TempPatternFor(fits), "." + fits + ".tmp-*") << "as earlier versions named it";
  // Both names have 255 bytes and differ at the 250th alone, which the shortened start may not
  // reach. The digest has to keep their patterns apart, or one write could sweep away the other's
  // files.
  const std::string a = TempPatternFor(std::string(250, 'b') + ".yaml");
  const std::string b = TempPatternFor(std::string(249, 'b') + "c.yaml");
  EXPECT_NE(a, b);
  for (const std::string& pattern : {a, b, TempPatternFor(std::string(240, 'a'))}) {
    // The star is taken off and ten digits are added, the longest number allowed for. The 240-byte
    // name is the first that must be shortened.
    EXPECT_LE(pattern.size() - 1 + 10, 255u) << pattern;
    EXPECT_TRUE(pattern.ends_with(".tmp-*")) << pattern;
  }
  // A short name whose pattern is long only by its kind: the name's start is
  // all of it (read within its bytes, which end where the buffer ends).
  const std::vector<char> short_name(10, 'c');
  const std::string long_kind(250, 'k');
  // The view covers exactly the vector's ten bytes with no terminator after them, so code that
  // treats the name as a C string or cuts it at a fixed length would read past the end.
  const std::string shortened =
      TempPatternFor(std::string_view(short_name.data(), short_name.size()), long_kind);
  EXPECT_TRUE(shortened.starts_with(".cccccccccc-")) << shortened;
  EXPECT_TRUE(shortened.ends_with("." + long_kind + "-*")) << shortened;

  // A target whose name takes the 255 bytes a file name may have.
  TempDir tmp;
  const std::string project = tmp.Mkdir("project");
  tmp.Mkdir("project/tests");
  const std::string name = std::string(250, 'b') + ".yaml";
  const std::string target = tmp.Path("project/tests/" + name);
  // The first round creates the target and the second replaces it.
  for (const char* text : {"first", "second"}) {
    Status st = ReplaceFile(target, text, {.temp_dir = project});
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(ReadText(target), text);
  }
  // Without a folder of its own the temporary file is made beside the target, and its name has to
  // fit there as well.
  ASSERT_TRUE(ReplaceFile(tmp.Path(std::string(255, 'c')), "beside").ok());
  EXPECT_THAT(tmp.List("project/tests"), ElementsAre(name));
  EXPECT_THAT(tmp.List("project"), ElementsAre("tests"));
}

// ---------------------------------------------------------------------------
// Held files

// A hold lasts until its own descriptor closes, and a second one fails.
TEST(HeldFilesTest, AHoldOutlivesTheDescriptorItWasTakenFrom) {
  TempDir tmp;
  auto temp = TempFile::Create(tmp.path(), ".w-*", 0600);
  ASSERT_TRUE(temp.ok()) << temp.error().text();
  // The hold has a descriptor of its own, so it can stay in force after the temporary file is
  // closed for writing.
  auto hold = HoldFile(temp->fd(), temp->path());
  ASSERT_TRUE(hold.ok()) << hold.error().text();
  // Close-on-exec keeps a program started meanwhile from inheriting the descriptor and prolonging
  // the hold.
  EXPECT_TRUE(::fcntl(hold->get(), F_GETFD) & FD_CLOEXEC);
  ASSERT_TRUE(temp->Close().ok());

  // A separate open gives a separate open file description, and flock conflicts between those even
  // inside one process.
  auto other = Open(temp->path(), O_RDONLY);
  ASSERT_TRUE(other.ok());
  auto second = HoldFile(other->get(), temp->path());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(Errno(second.error()), EWOULDBLOCK);
  EXPECT_THAT(second.error().text(), HasSubstr("flock " + temp->path() + ": "));

  hold->reset();  // the temporary file's own descriptor is closed already
  EXPECT_TRUE(HoldFile(other->get(), temp->path()).ok());
}

// The sweep removes the files of the pattern whose writer is gone (never
// held, or held by a process that was killed) and keeps those of a writer at
// work, in this process or another, and everything that is not a file of the
// pattern.
TEST(HeldFilesTest, TheSweepRemovesOnlyTheFilesOfWritersThatAreGone) {
  TempDir tmp;
  auto dir = OpenDir(tmp.path());
  ASSERT_TRUE(dir.ok());
  // The name test is broad on purpose: it also accepts .w-dir and .w-link, which must survive
  // because of their kind.
  const auto sweep = [&] {
    RemoveUnheldFiles(*dir, [](std::string_view name) { return name.starts_with(".w-"); });
  };

  // Held by a child until it is killed.
  const std::string killed = tmp.Write(".w-killed", "partial");
  pid_t child = -1;
  ASSERT_NO_FATAL_FAILURE(holdInChild(killed, 0, child));

  tmp.Write(".w-never-held", "left");
  auto mine = Open(tmp.Write(".w-mine", "being written"), O_RDWR);
  ASSERT_TRUE(mine.ok());
  // The path is optional here, unlike in the test above, where the error text is checked.
  auto held = HoldFile(mine->get());
  ASSERT_TRUE(held.ok()) << held.error().text();
  tmp.Write("other-name", "x");
  tmp.Mkdir(".w-dir");
  tmp.Write("target", "the link's target");
  ASSERT_EQ(::symlink("target", tmp.Path(".w-link").c_str()), 0);

  sweep();
  // In this first pass .w-never-held alone goes. No age is involved: the file was written a moment
  // ago, but nobody holds it.
  EXPECT_THAT(tmp.List(),
              ElementsAre(".w-dir", ".w-killed", ".w-link", ".w-mine", "other-name", "target"));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Waiting for the child makes sure that its descriptors are closed and its lock is gone before
  // the next sweep.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  sweep();
  EXPECT_THAT(tmp.List(), ElementsAre(".w-dir", ".w-link", ".w-mine", "other-name", "target"));

  mine->reset();
  // Both the file's own descriptor and the hold are closed before the file counts as abandoned.
  held->reset();
  sweep();
  EXPECT_THAT(tmp.List(), ElementsAre(".w-dir", ".w-link", "other-name", "target"));
  EXPECT_EQ(ReadText(tmp.Path("target")), "the link's target");
}

// ---------------------------------------------------------------------------
// Create-if-absent

TEST(CreateIfAbsentTest, CreatesOnceAndNeverOverwrites) {
  TempDir tmp;
  // 077 would cut 0644 down to 0600, so the check below shows that the umask has no say.
  ScopedUmask mask(077);
  std::string path = tmp.Path("config.yaml");
  WriteOptions opts;
  opts.perm = 0644;
  ASSERT_TRUE(CreateIfAbsent(path, "first", opts).ok());
  EXPECT_EQ(ReadText(path), "first");
  EXPECT_EQ(ModeOf(path), 0644u);

  Status again = CreateIfAbsent(path, "second", opts);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(IsExist(again.error()));
  // Only the end of the text is fixed: the target's path and the reason.
  EXPECT_THAT(again.error().text(), ::testing::EndsWith(" " + path + ": file exists"));
  EXPECT_EQ(ReadText(path), "first");
  EXPECT_THAT(tmp.List(), ElementsAre("config.yaml"));

  // A dangling link in place counts as existing.
  std::filesystem::create_symlink(tmp.Path("elsewhere"), tmp.Path("link"));
  // Taking the name must fail if anything at all is there, even a link that leads nowhere.
  EXPECT_TRUE(IsExist(CreateIfAbsent(tmp.Path("link"), "x").error()));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path("elsewhere")));
}

TEST(CreateIfAbsentTest, RacingCreatorsHaveExactlyOneWinner) {
  TempDir tmp;
  for (int round = 0; round < 40; ++round) {
    std::string path = tmp.Path("f" + std::to_string(round));
    // Each thread counts itself in and spins until both are there, so the two calls start as close
    // together as possible. The counter is made anew for each round.
    std::atomic<int> ready{0};
    Status results[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      // i is captured by value, since the loop goes on changing it while the thread runs. Each
      // thread writes its own slot of results, which is read after the joins.
      threads[i] = std::thread([&, i] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        results[i] = CreateIfAbsent(path, "writer" + std::to_string(i));
      });
    }
    for (auto& t : threads)
      t.join();
    // The two booleans add up to the number of successes: 2 would mean an overwrite, 0 that both
    // gave up.
    int winners = results[0].ok() + results[1].ok();
    ASSERT_EQ(winners, 1) << "round " << round;
    int loser = results[0].ok() ? 1 : 0;
    EXPECT_TRUE(IsExist(results[loser].error()));
    // The content must be that of the call that reported success, so a loser cannot have replaced
    // it. Were thread 0 to win, loser is 1 and the text "writer0".
    EXPECT_EQ(ReadText(path), "writer" + std::to_string(1 - loser));
  }
  EXPECT_EQ(tmp.List().size(), 40u);  // no temporary file left
}

// ---------------------------------------------------------------------------
// Directories

TEST(MkdirAllTest, CreatesParentsAndAcceptsExisting) {
  TempDir tmp;
  ScopedUmask mask(022);
  ASSERT_TRUE(MkdirAll(tmp.Path("a/b/c"), 0777).ok());
  // MkdirAll leaves the umask in force: 0777 & ~022 = 0755. EnsurePrivateDir, tested below, sets
  // exact bits instead.
  EXPECT_EQ(ModeOf(tmp.Path("a/b/c")), 0755u);
  EXPECT_TRUE(MkdirAll(tmp.Path("a/b/c"), 0777).ok());
  EXPECT_TRUE(MkdirAll(tmp.Path("a/b/c/"), 0777).ok());
  tmp.Write("a/file", "x");
  Status st = MkdirAll(tmp.Path("a/file/d"), 0755);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(Errno(st.error()), ENOTDIR);
  Status on_file = MkdirAll(tmp.Path("a/file"), 0755);
  ASSERT_FALSE(on_file.ok());
  // mkdir itself would say "file exists", which this call treats as success for a directory. For a
  // file the text has to give the real obstacle.
  EXPECT_EQ(on_file.error().text(), "mkdir " + tmp.Path("a/file") + ": not a directory");
}

TEST(RemoveTest, FilesDirectoriesAndAbsence) {
  TempDir tmp;
  tmp.Write("f", "x");
  tmp.Write("full/x", "x");
  tmp.Mkdir("empty");
  EXPECT_TRUE(Remove(tmp.Path("f")).ok());
  EXPECT_TRUE(Remove(tmp.Path("empty")).ok());
  // Remove reports a missing name, while RemoveAll below succeeds on its second call with nothing
  // left to remove.
  EXPECT_TRUE(IsNotExist(Remove(tmp.Path("f")).error()));
  EXPECT_TRUE(IsExist(Remove(tmp.Path("full")).error()));  // ENOTEMPTY
  EXPECT_TRUE(RemoveAll(tmp.Path("full")).ok());
  EXPECT_TRUE(RemoveAll(tmp.Path("full")).ok());
  EXPECT_TRUE(tmp.List().empty());
}

// ---------------------------------------------------------------------------
// Owner-only modes

TEST(PrivateTest, DirectoriesAreOwnerOnlyWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
    TempDir tmp;
    ScopedUmask scoped(mask);
    // The parent is made by hand and then given 0755 explicitly, because the umask in force would
    // reduce the bits given to mkdir.
    ASSERT_EQ(::mkdir(tmp.Path("a").c_str(), 0755), 0);
    ::chmod(tmp.Path("a").c_str(), 0755);
    Status st = EnsurePrivateDir(tmp.Path("a/b/c"));
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(ModeOf(tmp.Path("a")), 0755u) << "existing parents keep their bits";
    // Directories that the call creates are private at each level, not just at the last one.
    EXPECT_EQ(ModeOf(tmp.Path("a/b")), 0700u) << std::oct << mask;
    EXPECT_EQ(ModeOf(tmp.Path("a/b/c")), 0700u) << std::oct << mask;
  }
}

TEST(PrivateTest, UnprivilegedOwnerWithFullUmask) {
  // Without root's override, directories created 0000 must still be usable.
  TempDir tmp;
  // The umask is set in the child, so the parent needs no restoring. Its codes tell the stages
  // apart: 1 and 2 for the directories, 3 and 4 for the file.
  int code = RunUnprivileged(tmp.path(), [&] {
    ::umask(0777);
    if (!EnsurePrivateDir(tmp.Path("x/y/z")).ok()) return 1;
    if (ModeOf(tmp.Path("x")) != 0700 || ModeOf(tmp.Path("x/y/z")) != 0700) return 2;
    if (!WritePrivateFile(tmp.Path("x/y/z/f"), "data").ok()) return 3;
    if (ModeOf(tmp.Path("x/y/z/f")) != 0600 || ReadText(tmp.Path("x/y/z/f")) != "data") return 4;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(PrivateTest, ExistingDirectoryIsTightenedAndLinksRefused) {
  TempDir tmp;
  tmp.Mkdir("open");
  ::chmod(tmp.Path("open").c_str(), 0755);
  ASSERT_TRUE(EnsurePrivateDir(tmp.Path("open")).ok());
  EXPECT_EQ(ModeOf(tmp.Path("open")), 0700u);

  tmp.Mkdir("real");
  ::chmod(tmp.Path("real").c_str(), 0755);
  std::filesystem::create_directory_symlink(tmp.Path("real"), tmp.Path("link"));
  // With a trailing slash the kernel would follow the link even under O_NOFOLLOW, so the slashes
  // have to go before the check.
  for (const char* name : {"link", "link/", "link//"}) {
    Status st = EnsurePrivateDir(tmp.Path(name));
    ASSERT_FALSE(st.ok()) << name;
    EXPECT_EQ(Errno(st.error()), ELOOP) << name;
  }
  // The refusal must come before any chmod, or the link's target would have been changed.
  EXPECT_EQ(ModeOf(tmp.Path("real")), 0755u);

  tmp.Mkdir("handle");
  ::chmod(tmp.Path("handle").c_str(), 0777);
  auto dir = OpenDir(tmp.Path("handle"));
  ASSERT_TRUE(dir.ok());
  // Through a handle the change applies to the opened directory, whatever its path names by then.
  ASSERT_TRUE(TightenDir(*dir).ok());
  EXPECT_EQ(ModeOf(tmp.Path("handle")), 0700u);
}

TEST(PrivateTest, FilesAreOwnerOnlyWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
    TempDir tmp;
    ScopedUmask scoped(mask);
    std::string path = tmp.Path("credentials.json");
    ASSERT_TRUE(WritePrivateFile(path, "{}").ok());
    EXPECT_EQ(ModeOf(path), 0600u) << std::oct << mask;
    ::chmod(path.c_str(), 0644);
    // The file was opened up to 0644 just before. A rewrite brings back 0600 instead of keeping
    // the bits it finds.
    ASSERT_TRUE(WritePrivateFile(path, "{\"a\":1}").ok());
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ReadText(path), "{\"a\":1}");
  }
}

// ---------------------------------------------------------------------------
// Lock files

TEST(LockTest, AcquireReleaseAndReacquire) {
  TempDir tmp;
  std::string path = tmp.Path("device-sessions.lock");
  {
    auto lock = Lock(base::Background(), path);
    ASSERT_TRUE(lock.ok()) << lock.error().text();
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(ModeOf(path), 0600u);
    auto other = TryLock(path);
    ASSERT_TRUE(other.ok());
    // Contention is not an error for TryLock: the call succeeds and the optional is empty.
    EXPECT_FALSE(other->has_value()) << "a second open file description must be refused";
    ASSERT_TRUE(lock->Unlock().ok());
    EXPECT_FALSE(lock->held());
    // This lock is given up by its destructor at the end of the scope, which the last check of the
    // test relies on.
    auto now_free = TryLock(path);
    ASSERT_TRUE(now_free.ok());
    EXPECT_TRUE(now_free->has_value());
  }
  EXPECT_TRUE(std::filesystem::exists(path)) << "the lock file is kept";
  auto again = TryLock(path);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->has_value()) << "destruction released the lock";
}

TEST(LockTest, SecondLockerWaitsThenTimesOut) {
  TempDir tmp;
  std::string path = tmp.Path("l.lock");
  auto first = Lock(base::Background(), path);
  ASSERT_TRUE(first.ok());
  LockOptions opts;
  opts.timeout = 300ms;
  opts.interval = 20ms;
  // The steady clock cannot jump, so the measured wait is real time.
  auto start = std::chrono::steady_clock::now();
  auto second = Lock(base::Background(), path, opts);
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(IsLockTimeout(second.error()));
  EXPECT_EQ(second.error().text(), "timed out waiting for lock " + path);
  // The lower bound is exact, as giving up early would be wrong. The upper one is generous, to
  // allow for a slow machine.
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
}

TEST(LockTest, WaiterGetsTheLockWhenReleased) {
  TempDir tmp;
  std::string path = tmp.Path("l.lock");
  auto first = Lock(base::Background(), path);
  ASSERT_TRUE(first.ok());
  std::thread releaser([&] {
    std::this_thread::sleep_for(150ms);
    (void)first->Unlock();
  });
  LockOptions opts;
  opts.timeout = 5s;
  auto second = Lock(base::Background(), path, opts);
  // Joined before the assertion: an ASSERT that returned with the thread still joinable would end
  // the program through std::terminate.
  releaser.join();
  ASSERT_TRUE(second.ok()) << second.error().text();
}

TEST(LockTest, ContextEndStopsTheWait) {
  TempDir tmp;
  std::string path = tmp.Path("l.lock");
  auto first = Lock(base::Background(), path);
  ASSERT_TRUE(first.ok());
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The init-capture gives the thread its own copy of cancel.
  std::thread canceller([&, cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  LockOptions opts;
  // Ten seconds is far beyond the cancellation at 100 ms, so the lock's own timeout cannot be what
  // ends the wait.
  opts.timeout = 10s;
  auto start = std::chrono::steady_clock::now();
  auto second = Lock(ctx, path, opts);
  canceller.join();
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(base::Is(second.error(), base::Canceled()));
  // Callers must be able to tell an ended context from a lock that stayed busy.
  EXPECT_FALSE(IsLockTimeout(second.error()));
  EXPECT_EQ(second.error().text(), "lock " + path + ": context canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  auto [dctx, dcancel] = base::WithTimeout(base::Background(), 100ms);
  auto third = Lock(dctx, path, opts);
  dcancel();
  ASSERT_FALSE(third.ok());
  // The context's deadline passes long before the ten seconds of opts, and it is reported as the
  // context's error, not as a lock timeout.
  EXPECT_TRUE(base::Is(third.error(), base::DeadlineExceeded()));
}

TEST(LockTest, DescriptorLockGuardsTheOpenFileNotThePath) {
  TempDir tmp;
  std::string path = tmp.Write("config.yaml", "old");
  ::chmod(path.c_str(), 0444);
  // The file is read-only and opened for reading alone, which flock accepts: it needs no write
  // access.
  auto fd = Open(path, O_RDONLY);
  ASSERT_TRUE(fd.ok());
  // The descriptor is moved in, so the lock owns it and its life decides how long the file stays
  // locked.
  auto held = LockDescriptor(base::Background(), std::move(fd).value(), path);
  ASSERT_TRUE(held.ok()) << held.error().text();

  LockOptions opts;
  opts.timeout = 100ms;
  auto same_file = Open(path, O_RDONLY);
  ASSERT_TRUE(same_file.ok());
  auto second = LockDescriptor(base::Background(), std::move(same_file).value(), path, opts);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(IsLockTimeout(second.error()));

  // Once the path names another file, that file is free.
  ASSERT_TRUE(ReplaceFile(path, "new").ok());
  // The rename has put a new file under the path, while held still locks the old one. The same
  // call that timed out above now succeeds.
  auto replaced = Open(path, O_RDONLY);
  ASSERT_TRUE(replaced.ok());
  EXPECT_TRUE(LockDescriptor(base::Background(), std::move(replaced).value(), path, opts).ok());
}

TEST(LockTest, HolderInAnotherProcessBlocksUntilItExits) {
  TempDir tmp;
  std::string path = tmp.Path("l.lock");
  pid_t child = -1;
  ASSERT_NO_FATAL_FAILURE(holdInChild(path, O_CREAT, child));

  LockOptions opts;
  opts.timeout = 200ms;
  // This first attempt shows that the child's lock really blocks; otherwise the success below
  // would prove nothing.
  auto busy = Lock(base::Background(), path, opts);
  ASSERT_FALSE(busy.ok());
  EXPECT_TRUE(IsLockTimeout(busy.error()));

  // The kill comes while the second Lock is already waiting, so the waiter has to notice a lock
  // freed by a process's death, without any unlock call.
  std::thread killer([child] {
    std::this_thread::sleep_for(100ms);
    ::kill(child, SIGKILL);
  });
  opts.timeout = 10s;
  auto got = Lock(base::Background(), path, opts);
  killer.join();
  // Reaping the child here, ahead of the assertion, leaves no zombie behind if the lock was not
  // obtained.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(got.ok()) << got.error().text();
}

}  // namespace
}  // namespace tamso::platform::fs
