// The write path of an init run on real files: creation, one backup of a
// found file, compare-and-swap afterwards, the sticky first failure; and the
// merged .tamso/.gitignore.
#include "projectinit/config_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/authored_config.h"
#include "projectinit/draft.h"
#include "support/temp_dirs.h"

namespace tamso::projectinit {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A fixed ID makes the written YAML predictable down to the byte.
constexpr char kWriterID[] = "c3e1f5a7-9b2d-4c6e-8f0a-1b3d5f7a9c2e";

// The smallest draft used here: an ID and a timeout, giving just the project and session sections.
initConfigDraft simpleDraft() {
  initConfigDraft d;
  d.Project.ID = kWriterID;
  d.IdleTimeoutSeconds = 1800;
  return d;
}

// Counts directory entries with ".bak." in their name; each comparison adds 0 or 1.
int backupsIn(const harness::TempDir& dir) {
  int n = 0;
  for (const std::string& name : dir.List(".tamso"))
    n += name.find(".bak.") != std::string::npos;
  return n;
}

// The state starts with nullopt, meaning no file was found. After the first write it has to expect
// the bytes it wrote itself, otherwise the second write would look like a foreign edit and be
// refused.
TEST(InitConfigWrite, CreatesThenReplacesWhatItWrote) {
  harness::TempDir dir;
  dir.Mkdir(".tamso");
  const std::string path = dir.Path(".tamso/config.yaml");
  initConfigWriteState state(std::nullopt, nullptr);
  initConfigDraft draft = simpleDraft();
  ASSERT_TRUE(writeInitProjectConfig(&state, path, &draft).ok());
  std::string first = dir.Read(".tamso/config.yaml");
  EXPECT_EQ(first, std::string("project:\n    id: ") + kWriterID +
                       "\nsession:\n    idle_timeout_seconds: 1800\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  draft.IdleTimeoutSeconds = 900;
  ASSERT_TRUE(writeInitProjectConfig(&state, path, &draft).ok());
  EXPECT_THAT(dir.Read(".tamso/config.yaml"), HasSubstr("idle_timeout_seconds: 900"));
  // Replacing its own output needs no backup, because no earlier file was there to lose.
  EXPECT_EQ(backupsIn(dir), 0);
  // The output must also be readable by the parser for authored configurations.
  EXPECT_TRUE(config::ParseAuthoredConfig(dir.Read(".tamso/config.yaml")).ok());
}

// An ID of blanks counts as missing. The new one is stored in the draft and not just in the file,
// so later writes of that draft keep it. The folder .tamso is not made beforehand, so the write
// has to create it.
TEST(InitConfigWrite, NewProjectIDWhenBlank) {
  harness::TempDir dir;
  initConfigWriteState state(std::nullopt, nullptr);
  initConfigDraft draft = simpleDraft();
  draft.Project.ID = "  ";
  ASSERT_TRUE(writeInitProjectConfig(&state, dir.Path(".tamso/config.yaml"), &draft).ok());
  // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(draft.Project.ID.size(), 36u);
  EXPECT_THAT(dir.Read(".tamso/config.yaml"), HasSubstr(draft.Project.ID));
}

TEST(InitConfigWrite, FoundFileIsBackedUpOnce) {
  harness::TempDir dir;
  const std::string old = std::string("project:\n    id: ") + kWriterID + "\n";
  dir.Write(".tamso/config.yaml", old);
  // The state receives the bytes as found. They must match the file on disk, since the first write
  // compares against them.
  initConfigWriteState state(old, nullptr);
  initConfigDraft draft = simpleDraft();
  const std::string path = dir.Path(".tamso/config.yaml");
  ASSERT_TRUE(writeInitProjectConfig(&state, path, &draft).ok());
  EXPECT_EQ(backupsIn(dir), 1);
  // A changed value forces a real second write; with the same draft the count would stay at 1 even
  // if backups were made for each change.
  draft.IdleTimeoutSeconds = 60;
  ASSERT_TRUE(writeInitProjectConfig(&state, path, &draft).ok());
  EXPECT_EQ(backupsIn(dir), 1);
}

TEST(InitConfigWrite, UnchangedBytesAreNeitherBackedUpNorRewritten) {
  harness::TempDir dir;
  const std::string path = dir.Path(".tamso/config.yaml");
  initConfigDraft draft = simpleDraft();
  {
    // What the draft writes, as a first run left it.
    initConfigWriteState first(std::nullopt, nullptr);
    ASSERT_TRUE(writeInitProjectConfig(&first, path, &draft).ok());
  }
  // These bytes seed the second state, just as a new run would read them from disk.
  const std::string same = dir.Read(".tamso/config.yaml");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  // A second run over the file: every write of the same draft leaves it be.
  initConfigWriteState again(same, nullptr);
  // Repeated because a skipped write must leave the state fit for the next one, still without a
  // backup.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(writeInitProjectConfig(&again, path, &draft).ok());
  EXPECT_EQ(backupsIn(dir), 0);
  EXPECT_EQ(dir.Read(".tamso/config.yaml"), same);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // A replacement through a temporary file and a rename would show up here as a different inode.
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced by a new file

  // The first change still backs the found file up, once.
  draft.IdleTimeoutSeconds = 60;
  // The first of these two calls makes the backup and writes; the second finds its own bytes in
  // place, so the count remains 1.
  ASSERT_TRUE(writeInitProjectConfig(&again, path, &draft).ok());
  ASSERT_TRUE(writeInitProjectConfig(&again, path, &draft).ok());
  EXPECT_EQ(backupsIn(dir), 1);
  EXPECT_THAT(dir.Read(".tamso/config.yaml"), HasSubstr("idle_timeout_seconds: 60"));
}

// Once a write has failed, the state keeps that error and returns it for later writes, so a run
// cannot overwrite a foreign edit by simply trying again.
TEST(InitConfigWrite, FirstFailureSticks) {
  harness::TempDir dir;
  initConfigWriteState state(std::nullopt, nullptr);
  initConfigDraft draft = simpleDraft();
  const std::string path = dir.Path(".tamso/config.yaml");
  ASSERT_TRUE(writeInitProjectConfig(&state, path, &draft).ok());

  // Someone else edits the file while the wizard waits.
  const std::string edited = std::string("project:\n    id: ") + kWriterID + "\n# mine\n";
  // The edited text differs from the bytes the state wrote, and the unchanged draft gives the next
  // call no new content of its own. The write must notice the difference and leave the edit alone.
  dir.Write(".tamso/config.yaml", edited);
  base::Status changed = writeInitProjectConfig(&state, path, &draft);
  ASSERT_FALSE(changed.ok());
  EXPECT_THAT(changed.error().text(), HasSubstr("config_changed_before_write"));
  EXPECT_EQ(dir.Read(".tamso/config.yaml"), edited);

  // Later writes return the same failure, even of a broken draft.
  EXPECT_EQ(writeInitProjectConfig(&state, path, nullptr).error().text(), changed.error().text());
  ASSERT_TRUE(currentInitConfigWriteError(&state));
  EXPECT_EQ(currentInitConfigWriteError(&state)->text(), changed.error().text());
  EXPECT_EQ(dir.Read(".tamso/config.yaml"), edited);
  // A null state counts as having no error.
  EXPECT_FALSE(currentInitConfigWriteError(nullptr));
}

// Here nullopt is an expectation that the file is absent. One that turned up since then is treated
// like a foreign edit, even though no write has happened yet.
TEST(InitConfigWrite, FileThatAppearedIsNotOverwritten) {
  harness::TempDir dir;
  const std::string theirs = std::string("project:\n    id: ") + kWriterID + "\n";
  dir.Write(".tamso/config.yaml", theirs);
  initConfigWriteState state(std::nullopt, nullptr);
  initConfigDraft draft = simpleDraft();
  EXPECT_FALSE(writeInitProjectConfig(&state, dir.Path(".tamso/config.yaml"), &draft).ok());
  EXPECT_EQ(dir.Read(".tamso/config.yaml"), theirs);
  // The stored failure is looked at before the draft: a null draft returns the old error here,
  // while the same null draft on a fresh state gives "init config is nil".
  EXPECT_EQ(writeInitProjectConfig(&state, dir.Path(".tamso/config.yaml"), nullptr).error().text(),
            currentInitConfigWriteError(&state)->text());
  initConfigWriteState fresh(std::nullopt, nullptr);
  EXPECT_EQ(writeInitProjectConfig(&fresh, dir.Path("x.yaml"), nullptr).error().text(),
            "init config is nil");
}

TEST(InitGitignore, MergesRulesIntoTheUsersFile) {
  // With no file at all, the result is the complete built-in text.
  EXPECT_EQ(mergeInitGitignore(std::nullopt), std::string(kInitGitignore));
  // Pins the length, so an accidental change to the built-in text is noticed even though the other
  // checks compare against the constant itself.
  EXPECT_EQ(kInitGitignore.size(), 273u);
  // Merging the built-in text into itself adds nothing, so repeated runs do not grow the file.
  EXPECT_EQ(mergeInitGitignore(std::string(kInitGitignore)), std::string(kInitGitignore));
  struct Case {
    std::string name, existing, want;
  };
  for (const Case& c : std::vector<Case>{
           {"everything ignored already, negations missing", "*\nmine.log",
            "*\nmine.log\n\n# Shared Tamso project files.\n!.gitignore\n!config.yaml\n!tests/\n"
            "!tests/**\ntests/**/.*.tmp-*\n"},
           {"negations before a missing star are repeated after it", "!tests/\nlocal/\n",
            "!tests/\nlocal/\n\n# Shared Tamso project files.\n*\n!.gitignore\n!config.yaml\n"
            "!tests/\n!tests/**\ntests/**/.*.tmp-*\n"},
           {"un-ignore lines above the star do not count", "!config.yaml\n*\n!.gitignore\n",
            "!config.yaml\n*\n!.gitignore\n\n# Shared Tamso project files.\n!config.yaml\n!tests/\n"
            "!tests/**\ntests/**/.*.tmp-*\n"},
           {"one rule missing", "*\n!.gitignore\n!config.yaml\n!tests/\n# keep\n",
            "*\n!.gitignore\n!config.yaml\n!tests/\n# keep\n\n# Shared Tamso project files.\n"
            "!tests/**\ntests/**/.*.tmp-*\n"},
           {"a NEL is a pattern to git, not a blank", "\xc2\x85\n",
            "\xc2\x85\n\n# Shared Tamso project files.\n*\n!.gitignore\n!config.yaml\n!tests/\n"
            "!tests/**\ntests/**/.*.tmp-*\n"},
           {"ASCII blanks only count as an empty file", " \t\n\n", std::string(kInitGitignore)},
       }) {
    EXPECT_EQ(mergeInitGitignore(c.existing), c.want) << c.name;
  }
}

TEST(InitGitignore, WritesIntoTheFolder) {
  harness::TempDir dir;
  dir.Mkdir(".tamso");
  ASSERT_TRUE(writeInitGitignore(dir.Path(".tamso")).ok());
  EXPECT_EQ(dir.Read(".tamso/.gitignore"), std::string(kInitGitignore));
  dir.Write(".tamso/.gitignore", "# mine\nsecrets/\n");
  ASSERT_TRUE(writeInitGitignore(dir.Path(".tamso")).ok());
  // The user's lines stay at the top, followed by a blank line and then the added block.
  EXPECT_THAT(dir.Read(".tamso/.gitignore"), StartsWith("# mine\nsecrets/\n\n"));
  // Checks that the star comes directly before the first negation.
  EXPECT_THAT(dir.Read(".tamso/.gitignore"), HasSubstr("\n*\n!.gitignore\n"));
}

}  // namespace
}  // namespace tamso::projectinit
