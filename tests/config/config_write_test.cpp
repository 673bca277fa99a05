/*
 * Runs the calls that replace, create and back up a configuration file against real files in
 * temporary folders. A typical test sets up a file with known bytes, makes one call, then compares
 * the result's "stage/code" string, the bytes on disk and the folder listing, where a forgotten
 * temporary file would show up. Write failures are provoked by lowering the process's file size
 * limit, and backup names are made predictable by a fake clock. The race test starts separate
 * writer processes, lets them loose together through a go file and then looks for each of their
 * lines in the final file.
 */
#include "config/config_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/file_helpers.h"
#include "platform/proc/proc.h"
#include "project_fixture.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::config {
namespace {

using tamso::testing::ModeOf;
using tamso::testing::ReadText;
using tamso::testing::ScopedUmask;
using testing::CodeOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;

// Both texts are valid documents of 54 bytes and two lines. Other checks lean on this: the size
// limits of 8 and 1024 bytes fall below and above that length, and the race test counts two lines
// before the writers' own.
constexpr char kOld[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kNew[] = "project:\n    id: 7c0e5b1e-8a4b-4a1f-9f57-2b8f0d6e9c11\n";

// A project folder holding config.yaml with kOld.
struct ConfigDir {
  // Must stay the first member: the initialisers of dir and path call it, and members are
  // initialised in order of declaration.
  TempDir tmp;
  std::string dir = tmp.Mkdir(".tamso");
  std::string path = tmp.Write(".tamso/config.yaml", kOld);

  std::vector<std::string> Names() const { return tmp.List(".tamso"); }
};

TEST(ReplaceConfig, SwapsWhenTheFileHoldsTheExpectedBytes) {
  ConfigDir c;
  ASSERT_TRUE(replaceConfigFile(c.path, kNew, kOld).ok());
  EXPECT_EQ(ReadText(c.path), kNew);
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));
}

TEST(ReplaceConfig, OneByteDifferentRefusesAndLeavesNothingBehind) {
  ConfigDir c;
  std::string expected = kOld;
  // Swaps the final newline for a space, so the length stays equal and a comparison of sizes alone
  // would not notice the difference.
  expected.back() = ' ';
  EXPECT_EQ(CodeOf(replaceConfigFile(c.path, kNew, expected)), "write/config_changed_before_write");
  EXPECT_EQ(ReadText(c.path), kOld);
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));
}

TEST(ReplaceConfig, KeepsThePermissionBits) {
  for (mode_t mode : {0600, 0640, 0444, 0751, 0604}) {
    // The trace prints the mode in decimal: 0640 shows up as 416.
    SCOPED_TRACE(mode);
    ConfigDir c;
    ::chmod(c.path.c_str(), mode);
    ASSERT_TRUE(replaceConfigFile(c.path, kNew, kOld).ok());
    EXPECT_EQ(ModeOf(c.path), mode);
  }
  // Only the low nine bits carry over.
  ConfigDir c;
  ::chmod(c.path.c_str(), 04755);
  // The set-user-ID bit is dropped: 04755 & 0777 = 0755.
  ASSERT_TRUE(replaceConfigFile(c.path, kNew, kOld).ok());
  EXPECT_EQ(ModeOf(c.path), 0755u);
}

TEST(ReplaceConfig, FileMustBeARegularFileInPlace) {
  ConfigDir c;
  c.tmp.Write("elsewhere.yaml", kOld);
  std::filesystem::remove(c.path);
  EXPECT_EQ(CodeOf(replaceConfigFile(c.path, kNew, kOld)), "read/config_not_regular_file");

  // The link's target holds exactly the expected bytes, so the refusal can come only from the link
  // itself and not from a mismatch of content.
  std::filesystem::create_symlink(c.tmp.Path("elsewhere.yaml"), c.path);
  EXPECT_EQ(CodeOf(replaceConfigFile(c.path, kNew, kOld)), "read/config_not_regular_file");
  EXPECT_EQ(ReadText(c.tmp.Path("elsewhere.yaml")), kOld);
  EXPECT_TRUE(std::filesystem::is_symlink(c.path));
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));
}

TEST(ReplaceConfig, TemporaryFileThatCannotBeCreated) {
  // The temporary name (dot, name, ".replace-" and digits) exceeds the
  // longest file name while the file's own name does not.
  TempDir tmp;
  // The temporary name takes 1 + 240 + 9 = 250 bytes before its digits, so six or more digits
  // carry it past the usual limit of 255, while 240 alone fits.
  std::string path = tmp.Path(std::string(240, 'c'));
  tmp.Write(std::string(240, 'c'), kOld);
  EXPECT_EQ(CodeOf(replaceConfigFile(path, kNew, kOld)), "write/temporary_file_create_failed");
  EXPECT_EQ(ReadText(path), kOld);
  EXPECT_EQ(tmp.List().size(), 1u);
}

// Limits the size of files this process writes, for a scope.
class ScopedFileSizeLimit {
 public:
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process; with the signal
  // ignored, the write fails with an error the code under test can report. Only the soft limit is
  // lowered, since an unprivileged process could not raise the hard limit again. The limit covers
  // the whole process, so keep the scope tight around the call being tested.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back before the handler, so at no point is the small limit in force while the
  // signal could end the process.
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

TEST(ReplaceConfig, FailedWriteLeavesTheFileAndNoTemporary) {
  ConfigDir c;
  // 54 + 2 + 4096 + 1 = 4153 bytes, well over the limit of 1024 below, so the write can fail after
  // part of the text is already in the temporary file.
  std::string large = std::string(kNew) + "# " + std::string(4096, 'x') + "\n";
  {
    ScopedFileSizeLimit limit(1024);
    EXPECT_EQ(CodeOf(replaceConfigFile(c.path, large, kOld)), "write/config_write_failed");
  }
  EXPECT_EQ(ReadText(c.path), kOld);
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));
}

TEST(ReplaceConfig, ReadingBeforeAWrite) {
  ConfigDir c;
  auto snap = readConfigFileAndMetadata(c.path);
  ASSERT_TRUE(snap.ok());
  EXPECT_EQ(snap->bytes, kOld);
  EXPECT_TRUE(snap->info.IsRegular());
  // A missing file and a folder give the same code, so callers cannot tell the two apart by it.
  EXPECT_EQ(CodeOf(readConfigFileAndMetadata(c.tmp.Path(".tamso/missing.yaml"))),
            "read/config_not_regular_file");
  EXPECT_EQ(CodeOf(readConfigFileAndMetadata(c.dir)), "read/config_not_regular_file");
}

// One race of several writer processes on a fresh file: every successful
// write must be in the file, each writer's in its own order. Returns the
// number of refused attempts (how often the writers overlapped).
int RaceWriters(int writers_count, int wins_each) {
  ConfigDir c;
  const std::string racer = harness::BinaryDir() + "/tests/config/config_write_racer";
  // Lies beside .tamso and not in it, so that the go and ready files stay out of the folder
  // listing checked at the end.
  const std::string go = c.tmp.Path("go");
  std::vector<platform::proc::Process> writers;
  for (int i = 0; i < writers_count; ++i) {
    auto cmd = platform::proc::MakeCommand(
        {racer, c.path, "w" + std::to_string(i), std::to_string(wins_each), go});
    // The writer polls for the go file without a time limit of its own, so this bounds a run that
    // would otherwise wait on.
    cmd.timeout = std::chrono::seconds(240);
    auto p = platform::proc::Process::Start(cmd);
    EXPECT_TRUE(p.ok()) << p.error().text();
    // The ASSERT macros need a function returning void, so a failed check here is an EXPECT
    // followed by a return. The caller looks at HasFailure before it trusts the count.
    if (!p.ok()) return 0;
    writers.push_back(std::move(p).value());
  }
  // All writers are running before any starts, so a slow start on a busy
  // machine does not leave one writer alone with the file.
  for (int i = 0; i < writers_count; ++i) {
    EXPECT_TRUE(harness::WaitForPath(go + ".ready.w" + std::to_string(i)));
  }
  // Releases the writers together: each polls for this file every 200 microseconds.
  c.tmp.Write("go", "");
  int conflicts = 0;
  for (auto& w : writers) {
    auto st = w.Wait();
    EXPECT_TRUE(st.ok()) << st.error().text();
    if (!st.ok()) return conflicts;
    EXPECT_TRUE(st->success()) << w.stdout_text() << w.stderr_text();
    int wins = 0, before = 0, during = 0, read = 0, lock = 0;
    // The format has to match the line the writer prints, word for word; 5 is the number of
    // counters converted.
    EXPECT_EQ(std::sscanf(w.stdout_text().c_str(), "wins=%d before=%d during=%d read=%d lock=%d",
                          &wins, &before, &during, &read, &lock),
              5)
        << w.stdout_text() << w.stderr_text();
    EXPECT_EQ(wins, wins_each) << w.stdout_text();
    conflicts += before + during + read + lock;
  }
  std::string text = ReadText(c.path);
  EXPECT_THAT(text, StartsWith(kOld));
  for (int i = 0; i < writers_count; ++i) {
    // Each search begins where the last match ended, so lines out of order count as lost. The
    // number in a line is the writer's count of successes so far, which a refused attempt leaves
    // unchanged: for w1 the search is for "# w1 0", then "# w1 1" after it. The newline in the
    // pattern keeps 1 from matching the start of 10.
    size_t at = 0;
    for (int n = 0; n < wins_each; ++n) {
      std::string line = "# w" + std::to_string(i) + " " + std::to_string(n) + "\n";
      size_t found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << "lost: " << line;
      if (found == std::string::npos) return conflicts;
      at = found + line.size();
    }
  }
  // Two lines from kOld plus one for each win, so 2 + 3 * 25 = 77 with the values used below. A
  // higher count would mean that a write reported as refused had landed anyway, or that a line was
  // there twice.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + writers_count * wins_each);
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));
  return conflicts;
}

// Runs several writer processes against one file at once. A race proves
// something only when the writers overlapped; a busy machine can run them one
// after another, so a race without any overlap is run again, a few times.
TEST(ReplaceConfig, RacingProcessesNeverLoseAnUpdate) {
  constexpr int kWriters = 3, kWins = 25, kRaces = 5;
  int overlapped = 0;
  for (int race = 0; race < kRaces && overlapped == 0; ++race) {
    overlapped = RaceWriters(kWriters, kWins);
    // A failed race ends the test at once: its count may be partial, and another run could not
    // undo the failure.
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(overlapped, 0) << "the writers never overlapped in " << kRaces << " races";
}

TEST(ReplaceConfig, ALockHeldElsewhereTimesOutInItsOwnWords) {
  ConfigDir c;
  // flock locks belong to the open file description, so a second open of the file conflicts with
  // this one even within the same process. That lets the test play the other writer without
  // starting one. The descriptor has to stay open until the call returns, because closing it
  // releases the lock.
  int fd = ::open(c.path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto st = replaceConfigFile(c.path, kNew, kOld);
  ::close(fd);
  EXPECT_EQ(CodeOf(st), "write/config_lock_timeout");
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), HasSubstr("held a lock on " + c.path));
  EXPECT_EQ(ReadText(c.path), kOld);
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));
}

TEST(ReplaceConfig, ReplacementMustParseBeforeTheFileIsRead) {
  TempDir tmp;
  // Not even the missing file is noticed: the text is refused first.
  std::string path = tmp.Path(".tamso/config.yaml");
  // Each of the three texts is stopped at a different stage: a top-level key of the old layout,
  // broken YAML, and well-formed YAML with an id that breaks the contract.
  EXPECT_EQ(CodeOf(ReplaceConfigAtomically(path, "tests:\n    - a\n", kOld)),
            "classification/legacy_config_requires_migration");
  EXPECT_EQ(CodeOf(ReplaceConfigAtomically(path, "project: [\n", kOld)),
            "yaml_syntax/invalid_yaml");

  ConfigDir c;
  // Here the file exists and matches the expected bytes, so the replacement text is the only
  // ground for refusal.
  EXPECT_EQ(CodeOf(ReplaceConfigAtomically(c.path, "project:\n    id: nope\n", kOld)),
            "contract/invalid_contract");
  EXPECT_EQ(ReadText(c.path), kOld);
  ASSERT_TRUE(ReplaceConfigAtomically(c.path, kNew, kOld).ok());
  EXPECT_EQ(ReadText(c.path), kNew);
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));
}

TEST(BackupAndReplace, BacksUpTheExpectedBytesThenReplaces) {
  ConfigDir c;
  ::chmod(c.path.c_str(), 0640);
  base::FakeClock clock(*base::ParseRFC3339("2026-12-14T09:30:05Z"));
  // Has to be in place before the backup is made, because the name checked below takes its stamp
  // from this clock.
  ScopedConfigBackupClock scoped(clock);
  auto done = BackupAndReplaceConfig(c.path, kNew, kOld);
  ASSERT_TRUE(done.status.ok()) << done.status.error().text();
  EXPECT_EQ(done.backup_path, c.path + ".bak.20261214T093005Z");
  EXPECT_EQ(ReadText(done.backup_path), kOld);
  EXPECT_EQ(ModeOf(done.backup_path), 0640u);
  EXPECT_EQ(ReadText(c.path), kNew);
  EXPECT_EQ(ModeOf(c.path), 0640u);
}

TEST(BackupAndReplace, RefusalsWriteNoBackup) {
  ConfigDir c;
  // The file holds kOld, so expecting kNew stands for a caller whose copy is out of date. The
  // check must come before the backup, or each refused attempt would leave a file behind.
  auto stale = BackupAndReplaceConfig(c.path, kNew, kNew);
  EXPECT_EQ(CodeOf(stale.status), "write/config_changed_before_write");
  EXPECT_EQ(stale.backup_path, "");
  auto invalid = BackupAndReplaceConfig(c.path, "tests: []\n", kOld);
  EXPECT_EQ(CodeOf(invalid.status), "classification/legacy_config_requires_migration");
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));
}

TEST(BackupAndReplace, BackupStaysWhenTheReplacementFails) {
  ConfigDir c;
  std::string large = std::string(kNew) + "# " + std::string(4096, 'x') + "\n";
  BackupAndReplaceResult done;
  {
    // The limit lies between the two sizes: the 54-byte backup fits under 1024 and the 4153-byte
    // replacement does not, which puts the failure after the first step and before the second is
    // complete.
    ScopedFileSizeLimit limit(1024);
    done = BackupAndReplaceConfig(c.path, large, kOld);
  }
  EXPECT_EQ(CodeOf(done.status), "write/config_write_failed");
  ASSERT_FALSE(done.backup_path.empty());
  EXPECT_EQ(ReadText(done.backup_path), kOld);
  EXPECT_EQ(ReadText(c.path), kOld);
  // The configuration file and its backup; a third name would be a leftover temporary file.
  EXPECT_EQ(c.Names().size(), 2u);
}

TEST(CreateConfig, CreatesTheFolderAndTheFile) {
  // Fixes the umask so that the modes below do not depend on the environment of the test run:
  // folders come out as 0777 & ~022 = 0755.
  ScopedUmask umask(022);
  TempDir tmp;
  std::string path = tmp.Path("app/.tamso/config.yaml");
  // A mode of 0 asks for the default, which gives 0644 here; the 0600 further down is taken as it
  // is.
  ASSERT_TRUE(createConfigFileIfAbsent(path, kOld, 0).ok());
  EXPECT_EQ(ReadText(path), kOld);
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(ModeOf(tmp.Path("app/.tamso")), 0755u);
  EXPECT_EQ(ModeOf(tmp.Path("app")), 0755u);
  EXPECT_THAT(tmp.List("app/.tamso"), ElementsAre("config.yaml"));

  std::string other = tmp.Path("other/.tamso/config.yaml");
  ASSERT_TRUE(createConfigFileIfAbsent(other, kOld, 0600).ok());
  EXPECT_EQ(ModeOf(other), 0600u);
}

TEST(CreateConfig, NeverOverwrites) {
  ConfigDir c;
  EXPECT_EQ(CodeOf(createConfigFileIfAbsent(c.path, kNew, 0)), "write/config_already_exists");
  EXPECT_EQ(ReadText(c.path), kOld);
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));

  // A dangling link in place is not followed either.
  TempDir tmp;
  tmp.Mkdir(".tamso");
  // A check that follows links would report this path as absent, and a plain creating open would
  // then write through it to target.yaml.
  std::filesystem::create_symlink(tmp.Path("target.yaml"), tmp.Path(".tamso/config.yaml"));
  EXPECT_EQ(CodeOf(createConfigFileIfAbsent(tmp.Path(".tamso/config.yaml"), kNew, 0)),
            "write/config_already_exists");
  EXPECT_FALSE(std::filesystem::exists(tmp.Path("target.yaml")));
}

TEST(CreateConfig, FolderProblems) {
  TempDir tmp;
  tmp.Mkdir("real");
  tmp.Mkdir("linked");
  // The link leads to a usable folder and is still refused, with a code of its own; a regular file
  // in the folder's place, as further down, counts as a failure to create it.
  std::filesystem::create_directory_symlink(tmp.Path("real"), tmp.Path("linked/.tamso"));
  EXPECT_EQ(CodeOf(createConfigFileIfAbsent(tmp.Path("linked/.tamso/config.yaml"), kOld, 0)),
            "write/config_directory_invalid");
  EXPECT_THAT(tmp.List("real"), ::testing::IsEmpty());

  tmp.Write("blocked/.tamso", "a file");
  EXPECT_EQ(CodeOf(createConfigFileIfAbsent(tmp.Path("blocked/.tamso/config.yaml"), kOld, 0)),
            "write/config_directory_create_failed");
}

TEST(CreateConfig, FailedWriteLeavesNothing) {
  TempDir tmp;
  std::string path = tmp.Path(".tamso/config.yaml");
  {
    // Eight of the 54 bytes fit, so a partial file is possible. Left in place, it would make a
    // later attempt end in config_already_exists.
    ScopedFileSizeLimit limit(8);
    EXPECT_EQ(CodeOf(createConfigFileIfAbsent(path, kOld, 0)), "write/config_write_failed");
  }
  EXPECT_THAT(tmp.List(".tamso"), ::testing::IsEmpty());
}

TEST(CreateConfig, ContentMustParse) {
  TempDir tmp;
  std::string path = tmp.Path(".tamso/config.yaml");
  EXPECT_EQ(CodeOf(CreateConfigIfAbsent(path, "tests: []\n")),
            "classification/legacy_config_requires_migration");
  // The content is checked before the folder is made, so refused text leaves no empty .tamso
  // behind.
  EXPECT_FALSE(std::filesystem::exists(tmp.Path(".tamso")));
  ASSERT_TRUE(CreateConfigIfAbsent(path, kOld).ok());
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(CodeOf(CreateConfigIfAbsent(path, kNew, 0600)), "write/config_already_exists");
  EXPECT_EQ(ReadText(path), kOld);
}

TEST(ConfigBackup, StampIsUTC) {
  // 10:30:05 at an offset of +01:00 is 09:30:05 in UTC, so a stamp built from local time would
  // show the wrong hour.
  auto t = base::ParseRFC3339("2026-12-14T10:30:05+01:00");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(ConfigBackupStamp(*t), "20261214T093005Z");
  EXPECT_EQ(ConfigBackupStamp(base::Time::FromUnix(0)), "19700101T000000Z");
}

TEST(ConfigBackup, NamesInTheSameSecondAreNumbered) {
  ConfigDir c;
  ::chmod(c.path.c_str(), 0640);
  // The fraction .75 does not appear in the stamp, and the clock stands still, so both backups
  // want the same name and the second gets the suffix ".1".
  base::FakeClock clock(*base::ParseRFC3339("2026-12-14T09:30:05.75Z"));
  ScopedConfigBackupClock scoped(clock);

  auto first = CreateConfigBackup(c.path);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(*first, c.path + ".bak.20261214T093005Z");
  auto second = CreateConfigBackup(c.path);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, c.path + ".bak.20261214T093005Z.1");
  for (const auto& p : {*first, *second}) {
    EXPECT_EQ(ReadText(p), kOld);
    EXPECT_EQ(ModeOf(p), 0640u);
  }
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml", "config.yaml.bak.20261214T093005Z",
                                     "config.yaml.bak.20261214T093005Z.1"));
}

TEST(ConfigBackup, AllNamesTaken) {
  ConfigDir c;
  base::FakeClock clock(*base::ParseRFC3339("2026-01-02T03:04:05Z"));
  ScopedConfigBackupClock scoped(clock);
  std::string plain = c.path + ".bak.20260102T030405Z";
  c.tmp.Write(".tamso/config.yaml.bak.20260102T030405Z", "");
  // Takes the suffixes .1 to .9999, the plain name being taken already. The call must give up
  // there and not go on to .10000.
  for (int n = 1; n <= 9999; ++n) {
    ASSERT_TRUE(platform::fs::CreateExclusive(plain + "." + std::to_string(n), 0644).ok());
  }
  EXPECT_EQ(CodeOf(CreateConfigBackup(c.path)), "write/backup_name_unavailable");
  // 1 configuration file + 1 plain backup name + 9999 numbered ones = 10001, so the failed call
  // added nothing.
  EXPECT_EQ(c.Names().size(), 10001u);
}

TEST(ConfigBackup, MissingFileAndUnwritableBackup) {
  ConfigDir c;
  EXPECT_EQ(CodeOf(CreateConfigBackup(c.tmp.Path(".tamso/none.yaml"))),
            "read/config_not_regular_file");
  {
    ScopedFileSizeLimit limit(8);
    // Passes the bytes in directly, so the failure comes from writing the backup. The incomplete
    // copy must be gone afterwards, since its name would pass for a usable backup.
    EXPECT_EQ(CodeOf(writeConfigBackup(c.path, kOld, 0644)), "write/backup_write_failed");
  }
  EXPECT_THAT(c.Names(), ElementsAre("config.yaml"));
}

TEST(ConfigBackup, ClockIsRestoredAfterTheScope) {
  base::FakeClock clock;
  {
    ScopedConfigBackupClock scoped(clock);
    // Compares addresses, not times: the scope must install this very object and afterwards put
    // the real clock back.
    EXPECT_EQ(&configBackupNow(), &clock);
  }
  EXPECT_EQ(&configBackupNow(), &base::RealClock());
}

}  // namespace
}  // namespace tamso::config
