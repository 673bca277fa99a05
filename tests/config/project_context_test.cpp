/*
 * Builds small project trees on disk and checks how a working directory is turned into a project:
 * the effective directory, the git worktree root around it, the nearest .tamso/config.yaml between
 * the two, and the paths relative to the repository. ResolveConfigFileContext joins these steps
 * and reads the bytes; ResolveProjectContext goes on to parse and normalize them.
 * FindNestedProjectRoots searches the other way, down from a folder. CodeOf turns a failure into a
 * "stage/code" string for comparison. Some tests change environment variables or the current
 * directory of the process and restore them, so they cannot run in parallel threads.
 */
#include "config/project_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/yaml_document.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "project_fixture.h"

namespace tamso::config {
namespace {

using testing::CodeOf;
using ::testing::ElementsAre;
using testing::GitInit;
using ::testing::IsEmpty;
using testing::ScopedEnv;
using testing::TempDir;

// The id is repeated as a literal in the parse test near the end, so the two must change together.
// The closing newline matters as well: that test appends a second top-level key straight after
// this text.
constexpr char kConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// An empty root puts the file directly under tmp, without a leading slash; "apps/mobile" gives
// apps/mobile/.tamso/config.yaml.
std::string WriteProject(const TempDir& tmp, const std::string& root) {
  return tmp.Write((root.empty() ? "" : root + "/") + ".tamso/config.yaml", kConfig);
}

// The empty second argument means no change of directory, so the start folder is itself the
// effective directory and the search climbs from a/b/c to the config at the top.
TEST(ProjectContext, FromSubdirectoryBelowTheWorktreeRoot) {
  TempDir tmp;
  GitInit(tmp.path());
  WriteProject(tmp, "");
  tmp.Mkdir("a/b/c");

  auto ctx = ResolveConfigFileContext(tmp.Path("a/b/c"), "");
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  EXPECT_EQ(ctx->EffectiveDirectory, tmp.Path("a/b/c"));
  // The context holds link-free paths, so this comparison needs tmp.path() to be link-free too.
  EXPECT_EQ(ctx->WorktreeRoot, tmp.path());
  EXPECT_EQ(ctx->ProjectRoot, tmp.path());
  EXPECT_EQ(ctx->ConfigPath, tmp.Path(".tamso/config.yaml"));
  EXPECT_EQ(ctx->TestsDir, tmp.Path(".tamso/tests"));
  // A project at the worktree root is written as ".", not as an empty string.
  EXPECT_EQ(ctx->RepositoryRelativeProjectRoot, ".");
  EXPECT_EQ(ctx->RepositoryRelativeExecutionDirectory, "a/b/c");
  EXPECT_EQ(ctx->OriginalBytes, kConfig);
}

TEST(ProjectContext, ProjectInASubfolderOfTheRepository) {
  TempDir tmp;
  GitInit(tmp.path());
  WriteProject(tmp, "apps/mobile");
  tmp.Mkdir("apps/mobile/src/screens/home");

  auto ctx = ResolveConfigFileContext(tmp.Path("apps/mobile/src/screens/home"), "");
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  EXPECT_EQ(ctx->ProjectRoot, tmp.Path("apps/mobile"));
  EXPECT_EQ(ctx->RepositoryRelativeProjectRoot, "apps/mobile");
  EXPECT_EQ(ctx->RepositoryRelativeExecutionDirectory, "apps/mobile/src/screens/home");

  // Starting in the project folder itself makes the execution directory equal to the project root,
  // here "apps/mobile", still counted from the repository and not from the project.
  auto at_root = ResolveConfigFileContext(tmp.Path("apps/mobile"), "");
  ASSERT_TRUE(at_root.ok()) << at_root.error().text();
  EXPECT_EQ(at_root->RepositoryRelativeExecutionDirectory, "apps/mobile");
}

// The lookup starts at link/src but all expected paths lie under repo. Links are resolved before
// the repository-relative path is formed; otherwise link/src would not lie below the root at repo,
// and "src" could not be derived.
TEST(ProjectContext, SymlinkedCheckoutGivesLinkFreePaths) {
  TempDir tmp;
  GitInit(tmp.Path("repo"));
  WriteProject(tmp, "repo");
  tmp.Mkdir("repo/src");
  std::filesystem::create_directory_symlink(tmp.Path("repo"), tmp.Path("link"));

  auto ctx = ResolveConfigFileContext(tmp.Path("link/src"), "");
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  EXPECT_EQ(ctx->EffectiveDirectory, tmp.Path("repo/src"));
  EXPECT_EQ(ctx->WorktreeRoot, tmp.Path("repo"));
  EXPECT_EQ(ctx->ConfigPath, tmp.Path("repo/.tamso/config.yaml"));
  EXPECT_EQ(ctx->RepositoryRelativeExecutionDirectory, "src");
}

TEST(ProjectContext, LinkedWorktreeIsItsOwnRoot) {
  TempDir tmp;
  GitInit(tmp.Path("main"));
  WriteProject(tmp, "main");
  // The commit has to come before "worktree add": the new worktree is a checkout of HEAD, and that
  // is how its own copy of .tamso/config.yaml gets there.
  testing::Git(tmp.Path("main"), {"add", "."});
  testing::Git(tmp.Path("main"), {"commit", "-q", "-m", "init"});
  testing::Git(tmp.Path("main"), {"worktree", "add", "-q", tmp.Path("feature")});

  auto ctx = ResolveConfigFileContext(tmp.Path("feature"), "");
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  // Git links the two worktrees, yet the root must be the checkout that holds the start folder, so
  // the config is read from feature and not from main.
  EXPECT_EQ(ctx->WorktreeRoot, tmp.Path("feature"));
  EXPECT_EQ(ctx->ConfigPath, tmp.Path("feature/.tamso/config.yaml"));
}

TEST(ProjectContext, NestedRepositoryStopsTheSearchAtItsRoot) {
  TempDir tmp;
  GitInit(tmp.path());
  WriteProject(tmp, "");
  GitInit(tmp.Path("vendor/inner"));
  tmp.Mkdir("vendor/inner/src");

  // The outer repository does have a config two levels above vendor/inner, but the climb ends at
  // the innermost worktree root, so the answer is "not found" and not the outer project.
  auto inner = ResolveConfigFileContext(tmp.Path("vendor/inner/src"), "");
  EXPECT_EQ(CodeOf(inner), "read/config_not_found");

  // With a config of its own the inner repository resolves, and its project root is "." because
  // paths are now counted from vendor/inner.
  WriteProject(tmp, "vendor/inner");
  auto found = ResolveConfigFileContext(tmp.Path("vendor/inner/src"), "");
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(found->WorktreeRoot, tmp.Path("vendor/inner"));
  EXPECT_EQ(found->RepositoryRelativeProjectRoot, ".");
}

// A .tamso folder that merely lacks config.yaml does not end the climb: from pkg the search moves
// on to the project at the top. This differs from a .tamso or config.yaml of the wrong kind, which
// fails in the next test.
TEST(ProjectContext, TamsoFolderWithoutConfigIsPassedOver) {
  TempDir tmp;
  GitInit(tmp.path());
  WriteProject(tmp, "");
  tmp.Mkdir("pkg/.tamso/tests");

  auto ctx = ResolveConfigFileContext(tmp.Path("pkg"), "");
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  EXPECT_EQ(ctx->ProjectRoot, tmp.path());
}

// An entry of the wrong kind stops the search with an error instead of being skipped in favour of
// a parent. The arrange function of a case fills the tree around "work", the folder where the
// search starts.
TEST(ProjectContext, LinksAndWrongKindsAreRefused) {
  struct Case {
    const char* name;
    void (*arrange)(const TempDir&);
    const char* code;
  };
  const Case cases[] = {
      {"tamso folder is a link to a project folder",
       [](const TempDir& t) {
         // The link leads to a folder with a good config, so the link itself is the sole reason
         // for the refusal.
         t.Write("real/config.yaml", kConfig);
         std::filesystem::create_directory_symlink(t.Path("real"), t.Path("work/.tamso"));
       },
       "read/config_not_regular_file"},
      {"tamso is a file below the project",
       [](const TempDir& t) {
         // A usable project sits one level above work. The error shows that the search does not
         // fall back to it once it meets a .tamso that is a plain file.
         WriteProject(t, "");
         t.Write("work/.tamso", "not a folder");
       },
       "read/config_not_regular_file"},
      {"config is a link to a regular file",
       [](const TempDir& t) {
         // As with the linked folder, the target is a good config; being reached through a link is
         // what makes it fail.
         t.Write("real.yaml", kConfig);
         t.Mkdir("work/.tamso");
         std::filesystem::create_symlink(t.Path("real.yaml"), t.Path("work/.tamso/config.yaml"));
       },
       "read/config_not_regular_file"},
      {"config is a directory", [](const TempDir& t) { t.Mkdir("work/.tamso/config.yaml"); },
       "read/config_not_regular_file"},
      {"config is a fifo",
       [](const TempDir& t) {
         // A blocking open of a fifo for reading waits for a writer, and there is none here, so a
         // lookup that opened it that way before checking its kind would hang this test.
         t.Mkdir("work/.tamso");
         ::mkfifo(t.Path("work/.tamso/config.yaml").c_str(), 0644);
       },
       "read/config_not_regular_file"},
      {"config one byte too large",
       [](const TempDir& t) {
         // Together with ConfigAtTheLimitIsRead this fixes the limit as inclusive: MaxConfigBytes
         // is read, one byte more is refused.
         t.Write("work/.tamso/config.yaml", std::string(MaxConfigBytes + 1, '#'));
       },
       "read/config_too_large"},
      {"no config up to the root", [](const TempDir&) {}, "read/config_not_found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    GitInit(tmp.path());
    tmp.Mkdir("work");
    c.arrange(tmp);
    // The tree is new for each case, so nothing from an earlier arrangement can be found by a
    // later search.
    EXPECT_EQ(CodeOf(ResolveConfigFileContext(tmp.Path("work"), "")), c.code);
    // Discovery on its own must give the same code as the full lookup, the size limit included. It
    // takes the worktree root as an argument.
    EXPECT_EQ(CodeOf(DiscoverConfigPath(tmp.Path("work"), tmp.path())), c.code);
  }
}

TEST(ProjectContext, ConfigAtTheLimitIsRead) {
  TempDir tmp;
  GitInit(tmp.path());
  std::string big(MaxConfigBytes, '#');
  tmp.Write(".tamso/config.yaml", big);
  // The content is one long YAML comment with no project id, and the call still succeeds: this
  // step returns the bytes without judging them as configuration.
  auto ctx = ResolveConfigFileContext(tmp.path(), "");
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  EXPECT_EQ(ctx->OriginalBytes.size(), MaxConfigBytes);
}

TEST(ProjectContext, OutsideAnyRepository) {
  TempDir tmp;
  // The config is present, so the failure can come from the missing repository alone, and it is
  // reported even though a project could be found on disk.
  WriteProject(tmp, "");
  // A ceiling keeps git from finding a repository above the temp dir.
  ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", std::filesystem::path(tmp.path()).parent_path());
  EXPECT_EQ(CodeOf(ResolveConfigFileContext(tmp.path(), "")), "read/git_worktree_unavailable");
  EXPECT_EQ(CodeOf(ResolveGitWorktreeRoot(tmp.path(), "")), "read/git_worktree_unavailable");
}

TEST(ProjectContext, ChangeDirectory) {
  TempDir tmp;
  GitInit(tmp.path());
  WriteProject(tmp, "");
  tmp.Mkdir("a/b");
  tmp.Write("a/file.txt", "x");

  // The second argument is taken relative to the first, so "b" from a gives a/b. An absolute one
  // replaces the first argument, and ".." is folded away, leaving a/b/.. as a.
  auto relative = ResolveEffectiveDirectory(tmp.Path("a"), "b");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(*relative, tmp.Path("a/b"));

  auto absolute = ResolveEffectiveDirectory(tmp.Path("a/b"), tmp.Path("a"));
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(*absolute, tmp.Path("a"));

  auto up = ResolveEffectiveDirectory(tmp.Path("a/b"), "..");
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(*up, tmp.Path("a"));

  // The codes separate a path that exists but is no folder from one that does not exist. The full
  // lookup passes the first code through unchanged.
  EXPECT_EQ(CodeOf(ResolveEffectiveDirectory(tmp.Path("a"), "file.txt")),
            "read/effective_directory_not_directory");
  EXPECT_EQ(CodeOf(ResolveConfigFileContext(tmp.Path("a"), "file.txt")),
            "read/effective_directory_not_directory");
  EXPECT_EQ(CodeOf(ResolveEffectiveDirectory(tmp.Path("a"), "missing")),
            "read/effective_directory_unavailable");

  auto both = ResolveGitWorktreeRoot(tmp.path(), "a/b");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->EffectiveDirectory, tmp.Path("a/b"));
  EXPECT_EQ(both->WorktreeRoot, tmp.path());
}

TEST(ProjectContext, RelativeWorkingDirectoryIsTakenFromTheProcess) {
  TempDir tmp;
  tmp.Mkdir("x/y");
  std::string saved = std::filesystem::current_path();
  // The current directory belongs to the whole process. It is put back before the ASSERT below,
  // because a failed ASSERT leaves the function at once and later tests would then start in this
  // temp folder.
  std::filesystem::current_path(tmp.path());
  auto dir = ResolveEffectiveDirectory("x", "y");
  std::filesystem::current_path(saved);
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, tmp.Path("x/y"));
}

// No git repository is needed here, since the worktree root is passed in. The start folder must
// lie inside that root, and a missing root and a missing start have codes of their own.
TEST(ProjectContext, DiscoveryOutsideTheWorktree) {
  TempDir tmp;
  tmp.Mkdir("repo");
  tmp.Mkdir("elsewhere");
  EXPECT_EQ(CodeOf(DiscoverConfigPath(tmp.Path("elsewhere"), tmp.Path("repo"))),
            "read/effective_directory_outside_worktree");
  EXPECT_EQ(CodeOf(DiscoverConfigPath(tmp.Path("repo"), tmp.Path("missing"))),
            "read/worktree_root_unavailable");
  EXPECT_EQ(CodeOf(DiscoverConfigPath(tmp.Path("missing"), tmp.Path("repo"))),
            "read/effective_directory_unavailable");
}

TEST(ProjectContext, RepositoryRelativePath) {
  struct Case {
    const char* root;
    const char* candidate;
    const char* want;
  };
  // Containment goes by path components, not by text: "/rx" begins with "/r" but lies outside it.
  // The root "/" already ends in a separator, and "..data" is an ordinary name, not a step up, so
  // the last row gives "r/..data".
  const Case cases[] = {
      {"/r", "/r", "."},
      {"/r", "/r/a/b", "a/b"},
      {"/r", "/rx", "read/path_outside_git_worktree"},
      {"/r", "/", "read/path_outside_git_worktree"},
      {"/r/a", "/r/b", "read/path_outside_git_worktree"},
      {"/r", "relative", "read/path_outside_git_worktree"},
      {"/", "/r/..data", "r/..data"},
  };
  for (const Case& c : cases) {
    // The want column holds a relative path for rows that succeed and an error code for the
    // others.
    auto rel = repositoryRelativePath(c.root, c.candidate);
    EXPECT_EQ(rel.ok() ? *rel : CodeOf(rel), c.want) << c.root << " " << c.candidate;
  }
}

// A stand-in git on PATH that runs the given shell body.
class FakeGit {
 public:
  // PATH keeps /usr/bin and /bin after the fake's folder, so the body can still call tools such as
  // sleep while "git" is found in the fake's folder first.
  explicit FakeGit(const std::string& body)
      : path_(tmp_.Write("bin/git", "#!/bin/sh\n" + body + "\n")),
        env_("PATH", tmp_.Path("bin") + ":/usr/bin:/bin") {
    ::chmod(path_.c_str(), 0755);
  }

 private:
  // Members are initialized in this order, and both path_ and env_ use tmp_, so tmp_ must stay
  // first. Destruction runs backwards, which restores PATH before the folder object goes away.
  TempDir tmp_;
  std::string path_;
  ScopedEnv env_;
};

TEST(ProjectContext, GitAnswersThatAreNotAWorktree) {
  TempDir tmp;
  tmp.Mkdir("repo/sub");
  tmp.Mkdir("other");
  struct Case {
    std::string body;
    const char* code;
  };
  // A failed exit, blank output and a path that does not exist all count as no worktree. In the
  // fifth row repo/sub/../../other folds to other, which exists but does not contain repo/sub,
  // hence the different code. The last row shows that a trailing CR LF is stripped from the answer
  // before use.
  const Case cases[] = {
      {"exit 128", "read/git_worktree_unavailable"},
      {"printf ''", "read/git_worktree_unavailable"},
      {"printf '\\r\\n'", "read/git_worktree_unavailable"},
      {"echo " + tmp.Path("missing"), "read/git_worktree_unavailable"},
      {"echo " + tmp.Path("repo/sub/../../other"), "read/path_outside_git_worktree"},
      {"printf '%s\\r\\n' " + tmp.Path("repo"), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeGit git(c.body);
    EXPECT_EQ(CodeOf(ResolveGitWorktreeRoot(tmp.Path("repo/sub"), "")), c.code);
  }
}

TEST(ProjectContext, GitThatHangsIsStoppedAfterFiveSeconds) {
  TempDir tmp;
  // The exec replaces the shell with sleep, so there is one process to stop and no child is left
  // that could keep the output open.
  FakeGit git("exec sleep 30");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CodeOf(ResolveGitWorktreeRoot(tmp.path(), "")), "read/git_worktree_lookup_timed_out");
  // The bound leaves slack for a slow machine but stays well under the 30 seconds of sleep, so
  // waiting for the fake to finish would fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(ProjectContext, ReadConfigFile) {
  TempDir tmp;
  tmp.Write("p/.tamso/config.yaml", kConfig);
  auto bytes = ReadConfigFile(tmp.Path("p/.tamso/config.yaml"));
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, kConfig);

  EXPECT_EQ(CodeOf(ReadConfigFile(tmp.Path("p/.tamso/missing.yaml"))), "read/config_read_failed");
  EXPECT_EQ(CodeOf(ReadConfigFile(tmp.Path("nowhere/config.yaml"))), "read/config_read_failed");

  // The config itself is a regular file here; the link is the folder that holds it, and that is
  // refused too.
  std::filesystem::create_directory_symlink(tmp.Path("p/.tamso"), tmp.Path("p/linked"));
  EXPECT_EQ(CodeOf(ReadConfigFile(tmp.Path("p/linked/config.yaml"))),
            "read/config_not_regular_file");

  // A plain file where the folder should be is reported as a wrong kind, not as a failed read like
  // the missing paths above.
  tmp.Write("q/.tamso", "file");
  EXPECT_EQ(CodeOf(ReadConfigFile(tmp.Path("q/.tamso/config.yaml"))),
            "read/config_not_regular_file");

  tmp.Write("big/config.yaml", std::string(MaxConfigBytes + 1, '#'));
  EXPECT_EQ(CodeOf(ReadConfigFile(tmp.Path("big/config.yaml"))), "read/config_too_large");
}

// A file that cannot be read says which path and why. Root reads any file
// whatever its mode, so the mode case only runs for other users; the other
// cases fail for root too.
TEST(ProjectContext, ReadFailuresNameThePathAndTheReason) {
  TempDir tmp;
  struct Case {
    std::string name;
    std::string path;
    std::string code;
    std::string message;
  };
  std::vector<Case> cases;
  if (::geteuid() != 0) {
    tmp.Write("locked/.tamso/config.yaml", kConfig);
    ::chmod(tmp.Path("locked/.tamso/config.yaml").c_str(), 0);
    cases.push_back({"mode 000", tmp.Path("locked/.tamso/config.yaml"), "read/config_read_failed",
                     "read " + tmp.Path("locked/.tamso/config.yaml") + ": permission denied"});
  }
  std::filesystem::create_directories(tmp.Path("dir/.tamso/config.yaml"));
  cases.push_back({"a directory in its place", tmp.Path("dir/.tamso/config.yaml"),
                   "read/config_not_regular_file",
                   "read " + tmp.Path("dir/.tamso/config.yaml") + ": not a regular file"});
  // The link is judged without being followed. Following it would end in "no such file or
  // directory" instead.
  std::filesystem::create_directories(tmp.Path("dangling/.tamso"));
  std::filesystem::create_symlink(tmp.Path("nothing"), tmp.Path("dangling/.tamso/config.yaml"));
  cases.push_back({"a dangling link", tmp.Path("dangling/.tamso/config.yaml"),
                   "read/config_not_regular_file",
                   "read " + tmp.Path("dangling/.tamso/config.yaml") + ": not a regular file"});
  // The relative target "loop" names the link itself, so resolving it never ends. The expected
  // message names loop/.tamso and not the config file, because the failure already arises at the
  // containing folder.
  std::filesystem::create_symlink("loop", tmp.Path("loop"));
  cases.push_back({"a looping link above it", tmp.Path("loop/.tamso/config.yaml"),
                   "read/config_read_failed",
                   "read " + tmp.Path("loop/.tamso") + ": too many levels of symbolic links"});
  // The folder dir/.tamso exists from the directory case above, so just the last component is
  // missing.
  cases.push_back({"a missing file", tmp.Path("dir/.tamso/missing.yaml"), "read/config_read_failed",
                   "read " + tmp.Path("dir/.tamso/missing.yaml") + ": no such file or directory"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = ReadConfigFile(c.path);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(CodeOf(bytes), c.code);
    EXPECT_EQ(bytes.error().text(), c.message);
  }
}

// Byte order puts capitals before small letters, so Zeta comes before apps; the projects are
// written in another order to show that the result is sorted.
TEST(NestedProjects, FindsRootsInByteOrder) {
  TempDir tmp;
  WriteProject(tmp, "packages/web");
  WriteProject(tmp, "apps/mobile");
  WriteProject(tmp, "Zeta");
  auto roots = FindNestedProjectRoots(tmp.path());
  ASSERT_TRUE(roots.ok()) << roots.error().text();
  EXPECT_THAT(*roots,
              ElementsAre(tmp.Path("Zeta"), tmp.Path("apps/mobile"), tmp.Path("packages/web")));
}

TEST(NestedProjects, DepthSkippedFoldersAndLinks) {
  TempDir tmp;
  // The start folder is itself a candidate, and finding a project there does not end the descent:
  // a/b/c/d is reported as well.
  WriteProject(tmp, "");
  WriteProject(tmp, "a/b/c/d");      // four levels down: found
  WriteProject(tmp, "a/b/c/d/e/f");  // below the depth limit
  WriteProject(tmp, "e/f/g/h/i");    // five levels down
  // node_modules, build and vendor are skipped by name, also below another folder such as x.
  WriteProject(tmp, "node_modules/pkg");
  WriteProject(tmp, "x/build/app");
  WriteProject(tmp, "x/vendor");      // the folder holding .tamso is skipped
  WriteProject(tmp, ".tamso/inner");  // .tamso is never entered
  WriteProject(tmp, "target");
  // Linked folders are not entered, so the project in target is listed once and not again under
  // linked.
  std::filesystem::create_directory_symlink(tmp.Path("target"), tmp.Path("linked"));
  // A .tamso that is a link does not make viafile a project, although real holds a config.
  tmp.Write("real/config.yaml", kConfig);
  tmp.Mkdir("viafile");
  std::filesystem::create_directory_symlink(tmp.Path("real"), tmp.Path("viafile/.tamso"));
  // Writing x creates a real .tamso folder. A config.yaml that is a link to a regular file does
  // count in this search, whereas ResolveConfigFileContext refuses such a file.
  tmp.Write("linkedconfig/.tamso/x", "");
  std::filesystem::create_symlink(tmp.Path("real/config.yaml"),
                                  tmp.Path("linkedconfig/.tamso/config.yaml"));

  auto roots = FindNestedProjectRoots(tmp.path());
  ASSERT_TRUE(roots.ok()) << roots.error().text();
  EXPECT_THAT(*roots, ElementsAre(tmp.path(), tmp.Path("a/b/c/d"), tmp.Path("linkedconfig"),
                                  tmp.Path("target")));
}

TEST(NestedProjects, MissingStartAndRelativeStart) {
  TempDir tmp;
  // A missing start is a success with an empty list, not an error.
  auto none = FindNestedProjectRoots(tmp.Path("missing"));
  ASSERT_TRUE(none.ok());
  EXPECT_THAT(*none, IsEmpty());

  WriteProject(tmp, "rel/app");
  std::string saved = std::filesystem::current_path();
  // A relative start is taken from the current directory, yet the roots come back absolute. The
  // directory is restored before the checks, which may leave the test early.
  std::filesystem::current_path(tmp.path());
  auto roots = FindNestedProjectRoots("rel");
  std::filesystem::current_path(saved);
  ASSERT_TRUE(roots.ok());
  EXPECT_THAT(*roots, ElementsAre(tmp.Path("rel/app")));
}

TEST(NestedProjects, UnreadableFolderIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir tmp;
  WriteProject(tmp, "open/app");
  WriteProject(tmp, "closed/app");
  ::chmod(tmp.Path("closed").c_str(), 0);
  // One folder that cannot be listed costs its own projects but does not fail the whole search.
  auto roots = FindNestedProjectRoots(tmp.path());
  ASSERT_TRUE(roots.ok());
  EXPECT_THAT(*roots, ElementsAre(tmp.Path("open/app")));
}

TEST(ProjectRootErrors, Texts) {
  // The path is printed in quotes with its own quotes escaped, so a name like a "b" keeps its
  // limits readable in the message.
  EXPECT_EQ(MissingProjectRootError{"/work/a \"b\""}.ToError().text(),
            "no initialized Tamso project found from \"/work/a \\\"b\\\"\"; run \"tamso init "
            "--non-interactive\" in that directory");
  auto ambiguous = AmbiguousProjectRootsError{"/w", {"/w/a", "/w/b"}}.ToError();
  EXPECT_EQ(ambiguous.text(),
            "multiple initialized Tamso projects found under \"/w\": /w/a, /w/b; retry with "
            "project_dir set to one candidate root");
  // The typed error survives the conversion, so a caller can take the candidate roots from it
  // without parsing the text.
  ASSERT_NE(base::As<AmbiguousProjectRootsError>(ambiguous), nullptr);
  EXPECT_THAT(base::As<AmbiguousProjectRootsError>(ambiguous)->Roots, ElementsAre("/w/a", "/w/b"));
}

TEST(ProjectContext, ResolvedProjectIsParsedAndCompiledUnderItsDirectories) {
  TempDir tmp;
  GitInit(tmp.path());
  const std::string yaml =
      std::string(kConfig) + "session:\n    before_script:\n        script_path: ./scripts/a.sh\n";
  tmp.Write("apps/mobile/.tamso/config.yaml", yaml);
  tmp.Mkdir("apps/mobile/src");

  auto file = ResolveConfigFileContext(tmp.Path("apps/mobile/src"), "");
  ASSERT_TRUE(file.ok()) << file.error().text();
  EXPECT_EQ(file->CompilationContext(),
            (CompilationContext{.RepositoryRelativeProjectRoot = "apps/mobile",
                                .ExecutionDirectory = "apps/mobile/src"}));

  // Starts one level higher and reaches the same folder through the change of directory: apps plus
  // mobile/src. The context must therefore match the one found above.
  auto project = ResolveProjectContext(tmp.Path("apps"), "mobile/src");
  ASSERT_TRUE(project.ok()) << project.error().text();
  EXPECT_EQ(project->EffectiveDirectory, tmp.Path("apps/mobile/src"));
  EXPECT_EQ(project->WorktreeRoot, tmp.path());
  EXPECT_EQ(project->ProjectRoot, tmp.Path("apps/mobile"));
  EXPECT_EQ(project->ConfigPath, tmp.Path("apps/mobile/.tamso/config.yaml"));
  EXPECT_EQ(project->TestsDir, tmp.Path("apps/mobile/.tamso/tests"));
  EXPECT_EQ(project->RepositoryRelativeProjectRoot, "apps/mobile");
  EXPECT_EQ(project->RepositoryRelativeExecutionDirectory, "apps/mobile/src");
  EXPECT_EQ(project->OriginalBytes, yaml);
  EXPECT_EQ(project->Authored.Project.ID, "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01");
  EXPECT_EQ(project->Aggregate.ProjectID, "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01");
  EXPECT_FALSE(project->Aggregate.ProjectConfigurationHash.empty());

  // Normalizing the authored config by hand with the file context must give an equal aggregate,
  // which ties the resolver to these two relative directories and not to absolute ones.
  auto same = NormalizeAuthoredConfig(project->Authored, file->CompilationContext());
  ASSERT_TRUE(same.ok()) << same.error().text();
  EXPECT_EQ(project->Aggregate, *same);
}

TEST(ProjectContext, EachStepsFailureIsReturnedUnchanged) {
  TempDir outside;
  outside.Write(".tamso/config.yaml", kConfig);
  EXPECT_EQ(CodeOf(ResolveProjectContext(outside.path(), "")), "read/git_worktree_unavailable");

  TempDir repo;
  GitInit(repo.path());
  EXPECT_EQ(CodeOf(ResolveProjectContext(repo.path(), "")), "read/config_not_found");

  repo.Write(".tamso/config.yaml", "project: [unclosed\n");
  auto broken = ResolveProjectContext(repo.path(), "");
  // The same bytes are parsed directly, and both the ConfigError and its text are compared, so any
  // wrapping or added path in the resolver would show up here.
  auto parsed = ParseAuthoredConfig("project: [unclosed\n");
  ASSERT_FALSE(broken.ok());
  ASSERT_FALSE(parsed.ok());
  ASSERT_NE(AsConfigError(broken.error()), nullptr);
  EXPECT_EQ(*AsConfigError(broken.error()), *AsConfigError(parsed.error()));
  EXPECT_EQ(broken.error().text(), parsed.error().text());
}

}  // namespace
}  // namespace tamso::config
