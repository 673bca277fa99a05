/*
 * Holds a cache of git worktree roots to the answers of git itself, asked directly through
 * resolveGitWorktreeRoot. The main test builds a small tree, asks twice, changes the tree on disk
 * and asks twice again; the answers must match git's at both points, and Lookups() shows when the
 * cache went back to git instead of using what it remembered. Errors are remembered and compared
 * like roots. Further tests cover changes that must not cost a new lookup, threads sharing one
 * cache, project contexts resolved with and without a cache, and the reading of a .git file's
 * gitdir line.
 */
#include "config/worktree_root_cache.h"

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/project_context.h"
#include "gtest/gtest.h"
#include "project_fixture.h"

namespace tamso::config {
namespace {

namespace stdfs = std::filesystem;
using testing::CodeOf;
using testing::Git;
using testing::GitInit;
using testing::TempDir;

// A repository with one commit, so that worktrees and submodules can be made
// from it.
void GitInitWithCommit(const std::string& dir) {
  GitInit(dir);
  Git(dir, {"commit", "-q", "--allow-empty", "-m", "first"});
}

// What a lookup answered, comparable across the cache and git itself.
std::string AnswerOf(const base::Result<std::string>& answer) {
  // Root and error get different prefixes so that they can never compare equal, and an error is
  // reduced to its code, leaving its message out of the comparison.
  return answer.ok() ? "root " + *answer : "error " + CodeOf(answer);
}

struct Scenario {
  const char* name;
  // Builds the tree in base and returns the directory to ask about.
  std::function<std::string(const std::string& base)> setup;
  // Changes the tree after the first answer was remembered.
  std::function<void(const std::string& base)> change;
  // Whether git answers differently after the change.
  bool answer_changes = true;
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> kScenarios = {
      {"git init after a refusal",
       [](const std::string& base) {
         stdfs::create_directories(base + "/plain/sub");
         return base + "/plain/sub";
       },
       [](const std::string& base) { GitInit(base + "/plain"); }},
      {"the root's .git removed",
       [](const std::string& base) {
         GitInit(base + "/repo");
         stdfs::create_directories(base + "/repo/a");
         return base + "/repo/a";
       },
       [](const std::string& base) { stdfs::remove_all(base + "/repo/.git"); }},
      {"the root's .git replaced by a fresh repository",
       [](const std::string& base) {
         GitInit(base + "/repo");
         return base + "/repo";
       },
       [](const std::string& base) {
         // The root's path is the same afterwards, hence answer_changes is false, yet the test
         // still expects a second lookup: a new .git at the same place counts as a change.
         stdfs::remove_all(base + "/repo/.git");
         GitInit(base + "/repo");
       },
       false},
      {"a linked worktree added below the directory's root",
       [](const std::string& base) {
         GitInitWithCommit(base + "/main");
         stdfs::create_directories(base + "/main/linked");
         return base + "/main/linked";
       },
       [](const std::string& base) {
         Git(base + "/main", {"worktree", "add", "-q", "--detach", "linked"});
       }},
      {"a linked worktree's .git file removed",
       [](const std::string& base) {
         GitInitWithCommit(base + "/main");
         Git(base + "/main", {"worktree", "add", "-q", "--detach", "linked"});
         stdfs::create_directories(base + "/main/linked/src");
         return base + "/main/linked/src";
       },
       [](const std::string& base) { stdfs::remove(base + "/main/linked/.git"); }},
      {"a submodule's .git file removed",
       [](const std::string& base) {
         GitInitWithCommit(base + "/lib");
         GitInitWithCommit(base + "/super");
         // Git by default refuses to clone a submodule over the file protocol, so this one command
         // allows it for the local lib.
         Git(base + "/super",
             {"-c", "protocol.file.allow=always", "submodule", "add", "-q", base + "/lib", "lib"});
         return base + "/super/lib";
       },
       [](const std::string& base) { stdfs::remove(base + "/super/lib/.git"); }},
      {"a nested repository created inside",
       [](const std::string& base) {
         GitInit(base + "/outer");
         stdfs::create_directories(base + "/outer/a/b");
         return base + "/outer/a/b";
       },
       [](const std::string& base) { GitInit(base + "/outer/a"); }},
      {"the repository's folder renamed and a plain one made in its place",
       [](const std::string& base) {
         GitInit(base + "/one");
         stdfs::create_directories(base + "/one/x");
         return base + "/one/x";
       },
       [](const std::string& base) {
         stdfs::rename(base + "/one", base + "/two");
         stdfs::create_directories(base + "/one/x");
       }},
      {"another repository moved in between the directory and its root",
       [](const std::string& base) {
         GitInit(base + "/host");
         stdfs::create_directories(base + "/host/slot/x");
         GitInit(base + "/guest");
         stdfs::create_directories(base + "/guest/x");
         return base + "/host/slot/x";
       },
       [](const std::string& base) {
         // The old slot must go first, since a rename cannot replace a folder that still has
         // content. guest brings its own x, so the asked path exists again and its root moves from
         // host to host/slot.
         stdfs::remove_all(base + "/host/slot");
         stdfs::rename(base + "/guest", base + "/host/slot");
       }},
  };
  return kScenarios;
}

TEST(WorktreeRootCache, AnswersAsGitDoesAcrossChanges) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    TempDir tmp;
    const std::string base = stdfs::canonical(tmp.path()).string();
    const std::string dir = s.setup(base);
    WorktreeRootCache cache;

    const std::string before = AnswerOf(resolveGitWorktreeRoot(dir));
    EXPECT_EQ(AnswerOf(cache.Root(dir)), before);
    EXPECT_EQ(AnswerOf(cache.Root(dir)), before);
    EXPECT_EQ(cache.Lookups(), 1u) << "an unchanged tree asks git once";

    s.change(base);
    const std::string after = AnswerOf(resolveGitWorktreeRoot(dir));
    if (s.answer_changes) {
      EXPECT_NE(after, before) << "the change must change git's answer";
    }
    EXPECT_EQ(AnswerOf(cache.Root(dir)), after);
    EXPECT_EQ(AnswerOf(cache.Root(dir)), after);
    // One lookup more than before: the change forces a new one, and the repeated question after it
    // is answered from memory.
    EXPECT_EQ(cache.Lookups(), 2u);
  }
}

TEST(WorktreeRootCache, ChangesAboveTheRootAndInsideTheTreeKeepTheAnswer) {
  TempDir tmp;
  // Git reports paths with symlinks resolved, and the expected root is built from this string, so
  // the temporary directory's path is resolved first.
  const std::string base = stdfs::canonical(tmp.path()).string();
  GitInit(base + "/repo");
  stdfs::create_directories(base + "/repo/a/b");
  const std::string dir = base + "/repo/a/b";
  WorktreeRootCache cache;
  ASSERT_EQ(AnswerOf(cache.Root(dir)), "root " + base + "/repo");

  // These add entries to base, to the asked directory and to the root, which updates those
  // folders' modification times. The count must stay at one, so a cache that went by folder times
  // would fail here.
  GitInit(base + "/unrelated");                 // beside the repository
  tmp.Write("repo/a/b/file.txt", "text\n");     // an ordinary file in the tree
  stdfs::create_directories(base + "/repo/c");  // a sibling folder
  EXPECT_EQ(AnswerOf(cache.Root(dir)), "root " + base + "/repo");
  EXPECT_EQ(cache.Lookups(), 1u);
}

TEST(WorktreeRootCache, ConcurrentLookupsAgreeWithGit) {
  TempDir tmp;
  const std::string base = stdfs::canonical(tmp.path()).string();
  GitInit(base + "/repo");
  std::vector<std::string> dirs = {base + "/repo", base + "/repo/a", base + "/plain"};
  for (const std::string& d : dirs)
    stdfs::create_directories(d);
  std::vector<std::string> expected;
  for (const std::string& d : dirs)
    expected.push_back(AnswerOf(resolveGitWorktreeRoot(d)));

  WorktreeRootCache cache;
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    // t is captured by value because the loop goes on changing it. Each thread appends only to its
    // own seen[t], and seen is not resized while they run, so no lock is needed here and cache is
    // what the threads contend for.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round)
        for (const std::string& d : dirs)
          seen[t].push_back(AnswerOf(cache.Root(d)));
    });
  }
  for (auto& th : threads)
    th.join();
  for (const auto& answers : seen) {
    ASSERT_EQ(answers.size(), 5 * dirs.size());
    // Every thread asks about the three directories in the same order five times, 15 answers in
    // all, so answer 7 belongs to dirs[7 % 3], which is repo/a.
    for (size_t i = 0; i < answers.size(); ++i)
      EXPECT_EQ(answers[i], expected[i % dirs.size()]);
  }
}

TEST(WorktreeRootCache, ProjectContextWithCacheMatchesWithout) {
  TempDir tmp;
  const std::string base = stdfs::canonical(tmp.path()).string();
  GitInit(base + "/app");
  tmp.Write("app/.tamso/config.yaml", "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n");
  stdfs::create_directories(base + "/app/src");
  WorktreeRootCache cache;
  for (int round = 0; round < 2; ++round) {
    auto with = ResolveProjectContextWith(&cache, base + "/app/src", "");
    auto without = ResolveProjectContext(base + "/app/src", "");
    ASSERT_TRUE(with.ok()) << with.error().text();
    ASSERT_TRUE(without.ok()) << without.error().text();
    EXPECT_EQ(with->WorktreeRoot, without->WorktreeRoot);
    EXPECT_EQ(with->ProjectRoot, without->ProjectRoot);
    EXPECT_EQ(with->RepositoryRelativeExecutionDirectory,
              without->RepositoryRelativeExecutionDirectory);
  }
  EXPECT_EQ(cache.Lookups(), 1u);
}

TEST(GitFileDirectory, ReadsTheGitdirLine) {
  // A relative path is taken from the folder that holds the .git file: ../.git/modules/lib read in
  // /r/lib gives /r/.git/modules/lib. Blanks after the colon and a line ending of either kind are
  // dropped, and a missing final newline is accepted. The keyword must be in lower case. Text with
  // no usable path gives an empty string.
  struct Case {
    const char* text;
    const char* dir;
  } cases[] = {
      {"gitdir: /r/.git/worktrees/w\n", "/r/.git/worktrees/w"},
      {"gitdir:\t../.git/modules/lib\r\n", "/r/.git/modules/lib"},
      {"gitdir: sub/x", "/r/lib/sub/x"},
      {"gitdir:   \n", ""},
      {"gitdir:", ""},
      {"GITDIR: /x\n", ""},
      {"", ""},
      {"ref: refs/heads/main\n", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GitFileDirectory(c.text, "/r/lib/.git"), c.dir) << c.text;
}

}  // namespace
}  // namespace tamso::config
