// Source packaging against real git worktrees: the dirty check, the patch
// that `git apply --check` accepts, the committed and working-tree archives
// that `tar -tzf` lists, git's file list, and the source record.
#include "build/remote_build_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "support/run_tamso.h"
#include "support/shell_command.h"
#include "support/temp_dirs.h"

namespace tamso::build {
namespace {

using harness::TempDir;
using harness::TempWorktree;
using ::testing::HasSubstr;
using ::testing::Not;

// Lists the members of a gzipped tar, one name per line. A failing tar is recorded with its output
// but does not stop the test, so the caller's own checks on the returned text still run.
std::string listing(const std::string& archive) {
  int code = 0;
  std::string out = harness::Shell("tar -tzf " + archive, &code);
  EXPECT_EQ(code, 0) << out;
  return out;
}

// The context is built on the first call and kept in a function-local static, so the returned
// reference stays valid for every test that passes it on.
const base::Context& ctx() {
  static base::Context bg = base::Background();
  return bg;
}

TEST(SourcePackaging, DirtyCheckCountsGitStatusLines) {
  TempWorktree repo("", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
  EXPECT_FALSE(checkDirtyTree(ctx(), repo.root()).dirty);
  repo.Write("a.txt", "changed\n");
  repo.Write("new.txt", "new\n");
  dirtyTreeState s = checkDirtyTree(ctx(), repo.root());
  EXPECT_TRUE(s.dirty);
  // The modified a.txt and the untracked new.txt give one status line each; the unchanged b.txt
  // gives none.
  EXPECT_EQ(s.count, 2);
  TempDir plain;
  EXPECT_FALSE(checkDirtyTree(ctx(), plain.path()).dirty) << "a failing git counts as clean";
}

TEST(SourcePackaging, PatchOfTrackedChangesApplies) {
  // The explicit length 3 is needed because a string built from the bare literal would end at its
  // leading NUL byte and leave logo.bin empty.
  TempWorktree repo("",
                    {{"src/app.js", "one\ntwo\n"}, {"logo.bin", std::string("\x00\x01\x02", 3)}});
  // A clean tree still succeeds and still leaves a patch file on disk, marked by the empty flag.
  // The caller has to delete the file in both cases.
  auto clean = createRepoBackedSourcePatch(ctx(), repo.root());
  ASSERT_TRUE(clean.ok()) << clean.error().text();
  EXPECT_TRUE(clean->empty);
  ::unlink(clean->path.c_str());

  repo.Write("src/app.js", "one\nTWO\n");
  // The NUL bytes make git treat the file as binary, so its change can only travel in the binary
  // patch form looked for below.
  repo.Write("logo.bin", std::string("\x00\x09\x02\xff", 4));
  repo.Write("untracked.txt", "not in the patch\n");
  auto patch = createRepoBackedSourcePatch(ctx(), repo.root());
  ASSERT_TRUE(patch.ok()) << patch.error().text();
  EXPECT_FALSE(patch->empty);
  EXPECT_THAT(patch->path, HasSubstr("tamso-source-patch-"));
  struct stat st {};
  ASSERT_EQ(::stat(patch->path.c_str(), &st), 0);
  // The mask drops the file-type bits. What remains must be read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The patch applies to a fresh checkout of HEAD.
  TempDir other;
  int code = 0;
  // A clone receives commits, not working-tree edits, so the patch is checked against the same
  // HEAD it was made from. The check runs after the cd, so the patch path has to be absolute.
  std::string out =
      harness::Shell("git clone -q " + repo.root() + " " + other.Path("c") + " && cd " +
                         other.Path("c") + " && git apply --check " + patch->path,
                     &code);
  EXPECT_EQ(code, 0) << out;
  int read_code = 0;
  std::string text = harness::Shell("cat " + patch->path, &read_code);
  EXPECT_THAT(text, HasSubstr("GIT binary patch"));
  EXPECT_THAT(text, Not(HasSubstr("untracked.txt")));
  ::unlink(patch->path.c_str());

  TempDir plain;
  auto failed = createRepoBackedSourcePatch(ctx(), plain.path());
  ASSERT_FALSE(failed.ok());
  // The expected text stops before the number, which leaves the exact exit status of git diff
  // open.
  EXPECT_THAT(failed.error().text(), HasSubstr("git diff failed: exit status"));
}

TEST(SourcePackaging, CommittedArchiveHoldsHeadOnly) {
  TempWorktree repo("", {{"main.c", "int main(void) { return 0; }\n"}});
  // One tracked file is changed and one untracked file is added, so an archive taken from the
  // working tree would show up either by name or by content.
  repo.Write("main.c", "uncommitted\n");
  repo.Write("extra.c", "untracked\n");
  auto archive = createSourceArchive(ctx(), repo.root());
  ASSERT_TRUE(archive.ok()) << archive.error().text();
  EXPECT_THAT(*archive, HasSubstr("tamso-source-"));
  std::string names = listing(*archive);
  EXPECT_THAT(names, HasSubstr("main.c"));
  EXPECT_THAT(names, Not(HasSubstr("extra.c")));
  int code = 0;
  // The -O option writes the member to standard output, which allows a comparison with the
  // committed text instead of the uncommitted one.
  EXPECT_EQ(harness::Shell("tar -xOzf " + *archive + " main.c", &code),
            "int main(void) { return 0; }\n");
  ::unlink(archive->c_str());

  TempDir plain;
  auto failed = createSourceArchive(ctx(), plain.path());
  ASSERT_FALSE(failed.ok());
  // Git's own message follows the exit status on a new line, so the reason for the failure reaches
  // the user.
  EXPECT_THAT(failed.error().text(), HasSubstr("git archive failed: exit status 128\nfatal:"));
}

TEST(SourcePackaging, WorkingTreeArchiveFollowsGitsView) {
  // The starting files cover the separate cases: src/index.ts gets edited, gone.ts is tracked but
  // deleted from disk, and build is a plain file whose name could be taken for an output
  // directory.
  TempWorktree repo("", {{".gitignore", "node_modules/\n.env\n"},
                         {"src/index.ts", "export {}\n"},
                         {"gone.ts", "x\n"},
                         {"build", "a file named build\n"}});
  repo.Write("src/index.ts", "export const changed = 1;\n");
  repo.Write("docs/new.md", "untracked\n");
  repo.Write(".env", "TOKEN=secret\n");
  repo.Write("node_modules/dep/index.js", "ignored\n");
  ::unlink(repo.Path("gone.ts").c_str());
  ASSERT_EQ(::symlink("src/index.ts", repo.Path("entry.ts").c_str()), 0);

  auto files = listWorkingTreeSnapshotFiles(ctx(), repo.root());
  ASSERT_TRUE(files.ok()) << files.error().text();
  // The list is sorted. It takes in the untracked docs/new.md and the untracked link, and leaves
  // out the ignored .env and node_modules as well as gone.ts, which is still in git's index but no
  // longer on disk.
  EXPECT_EQ(*files, (std::vector<std::string>{".gitignore", "build", "docs/new.md", "entry.ts",
                                              "src/index.ts"}));

  auto archive = createSourceArchiveIncludingWorkingTree(ctx(), repo.root());
  ASSERT_TRUE(archive.ok()) << archive.error().text();
  EXPECT_THAT(*archive, HasSubstr("tamso-dev-source-"));
  // The whole listing is compared, so extra entries for directories such as docs/ or src/ would
  // fail here.
  EXPECT_EQ(listing(*archive), ".gitignore\nbuild\ndocs/new.md\nentry.ts\nsrc/index.ts\n");
  int code = 0;
  EXPECT_EQ(harness::Shell("tar -xOzf " + *archive + " src/index.ts", &code),
            "export const changed = 1;\n");
  // The verbose listing prints an arrow only for a symbolic link, which shows that the link itself
  // is stored and not a copy of its target.
  EXPECT_THAT(harness::Shell("tar -tvzf " + *archive + " entry.ts", &code),
              HasSubstr("entry.ts -> src/index.ts"));
  ::unlink(archive->c_str());
}

TEST(SourcePackaging, NothingIsArchivedWhenGitCannotListFiles) {
  // Outside a repository the directory is never walked: ignored secrets
  // such as .env would otherwise be uploaded.
  TempDir plain;
  plain.Write(".env", "TOKEN=secret\n");
  plain.Write("main.c", "int main;\n");
  auto archive = createSourceArchiveIncludingWorkingTree(ctx(), plain.path());
  ASSERT_FALSE(archive.ok());
  EXPECT_THAT(
      archive.error().text(),
      HasSubstr("failed to list git-tracked source files: exit status 128: fatal: not a git "
                "repository"));

  // Every file ignored: git lists nothing, and nothing is walked either.
  TempWorktree ignored("", {{".gitignore", "*\n"}});
  // Removing .gitignore from the index leaves it on disk, where its own pattern * then matches it.
  // Git therefore has neither a tracked nor an unignored file to report.
  ignored.Git({"rm", "-q", "--cached", ".gitignore"});
  ignored.Write(".env", "TOKEN=secret\n");
  auto none = createSourceArchiveIncludingWorkingTree(ctx(), ignored.root());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "no source files found to archive");
}

TEST(SourcePackaging, GitFileListEntries) {
  struct Case {
    std::string out;
    std::vector<std::string> want;
    std::string error;
  };
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL bytes. In the first case the entries are b, a, b, an empty
  // one and " c ": the repeat and the empty entry are dropped, the spaces are trimmed and
  // first-seen order is kept, giving b, a, c. Dots inside a name such as a/..b are accepted, while
  // a/../../up is refused because it resolves to ../up.
  for (const Case& c : std::vector<Case>{
           {"b\0a\0b\0\0 c \0"s, {"b", "a", "c"}, ""},
           {""s, {}, ""},
           {"a/..b\0..c\0"s, {"a/..b", "..c"}, ""},
           {"/etc/passwd\0"s, {}, "unsafe source path from git: /etc/passwd"},
           {"..\0"s, {}, "unsafe source path from git: .."},
           {"../up\0"s, {}, "unsafe source path from git: ../up"},
           {"a/../../up\0"s, {}, "unsafe source path from git: a/../../up"},
       }) {
    auto got = parseGitFileList(c.out);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(SourcePackaging, SourceRecord) {
  auto archive = remoteBuildRequestSource(std::nullopt, "  sources/1/source.tar.gz ", "");
  ASSERT_TRUE(archive.ok());
  EXPECT_EQ(*archive, R"({"key":"sources/1/source.tar.gz","type":"archive"})");
  auto missing = remoteBuildRequestSource(std::nullopt, "  ", "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "remote build source is required");
  config::BuildSource git{"git", "https://git.example/shop.git", "", "ios", false};
  // Keys come out in alphabetical order. The empty ref and patch key are left out, whereas lfs is
  // written even when false.
  EXPECT_EQ(*remoteBuildRequestSource(git, "", ""),
            R"({"lfs":false,"repo_url":"https://git.example/shop.git","type":"git"})");
  git.Ref = "release";
  git.LFS = true;
  // With a git source given, the archive key "ignored" has no effect on the record.
  EXPECT_EQ(
      *remoteBuildRequestSource(git, "ignored", "patches/1"),
      R"({"lfs":true,"patch_key":"patches/1","ref":"release","repo_url":"https://git.example/shop.git","type":"git"})");
}

}  // namespace
}  // namespace tamso::build
