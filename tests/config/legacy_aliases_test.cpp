/*
 * Exercises the replacement of an older configuration by a canonical one together with the
 * creation of one stub test file per legacy alias. Every test works on real files in a temporary
 * git project. Planning decides for each alias whether its file is created or reused; writing then
 * makes a backup, publishes the stubs and replaces the configuration, in that order. The later
 * tests swap single steps through LegacyConfigAliasWriteOps to fail or interfere at a chosen
 * moment, and then check what is left on disk.
 */
#include "config/legacy_aliases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json/codec.h"
#include "config/config_test_support.h"
#include "config/config_write.h"
#include "config/local_tests.h"
#include "platform/fs/fs.h"
#include "support/temp_dirs.h"

namespace tamso::config {
namespace {

namespace sfs = std::filesystem;

// A git project with an older configuration file, committed.
class TempWorktree {
 public:
  // The configuration must be written before git runs, so that "git add -A" picks it up and the
  // commit is not empty.
  explicit TempWorktree(const std::string& config) {
    dir_.Write(".tamso/config.yaml", config);
    // The exported variables shut out the user's and the system's git settings, and the commit
    // gets its identity through -c because none is configured then. The steps are chained with &&,
    // so the first failure becomes the exit status. The path is in single quotes and so must not
    // contain one.
    std::string cmd = "cd '" + dir_.path() +
                      "' && export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 && git -c "
                      "init.defaultBranch=main init -q && git add -A && "
                      "git -c user.name=t -c user.email=t@example.com commit -qm init";
    // EXPECT and not ASSERT, as gtest's fatal assertions can't be used in a constructor.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Path(std::string_view rel) const { return dir_.Path(rel); }
  void Write(std::string_view rel, std::string_view content) const { dir_.Write(rel, content); }
  std::string Read(std::string_view rel) const { return dir_.Read(rel); }

 private:
  harness::TempDir dir_{"tamso-migrate-"};
};
using testing::FailsWith;

constexpr char kLoginID[] = "5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr char kCartID[] = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";

// Serves both as the file's content and as the content the writer is told to expect. The defaults
// section makes it an older configuration.
const std::string kOlder =
    std::string("defaults:\n  timeout: 60\nproject:\n  id: ") + testing::kProjectID + "\n";
const std::string kCanonical = std::string("project:\n    id: ") + testing::kProjectID + "\n";

// The order matters to the rollback tests: cart is published before login, so a failure at login
// finds cart.yaml already written.
const std::vector<LegacyTestAlias> kAliases = {{"cart", kCartID}, {"login", kLoginID}};

class LegacyAliases : public ::testing::Test {
 protected:
  std::string Config() const { return project_.Path(".tamso/config.yaml"); }
  // With no argument this is the directory itself; with "cart.yaml" it is .tamso/tests/cart.yaml.
  std::string Tests(std::string_view rel = "") const {
    return project_.Path(".tamso/tests" + std::string(rel.empty() ? "" : "/") + std::string(rel));
  }
  // Entries of .tamso/ other than config.yaml and tests.
  std::vector<std::string> Backups() const {
    std::vector<std::string> out;
    for (const auto& e : sfs::directory_iterator(project_.Path(".tamso"))) {
      std::string name = e.path().filename().string();
      // rfind with position 0 can only match at the start, so this is a prefix test.
      if (name.rfind("config.yaml.bak.", 0) == 0) out.push_back(name);
    }
    return out;
  }
  std::vector<std::string> TestsEntries() const {
    std::vector<std::string> out;
    // directory_iterator throws on a missing directory. An empty result therefore means either no
    // directory or nothing in it; tests that care check exists as well.
    if (!sfs::exists(Tests())) return out;
    for (const auto& e : sfs::directory_iterator(Tests()))
      out.push_back(e.path().filename().string());
    // Directory order is unspecified, and the callers compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Stub(const LegacyTestAlias& alias) const {
    auto stub = marshalMigratedTestAlias(alias);
    // Non-fatal, because the function returns a value; a failed stub becomes an empty string after
    // the failure is recorded.
    EXPECT_TRUE(stub.ok());
    return stub.ok() ? *stub : "";
  }

  // gtest builds a new fixture for each test, so no test sees the files of another.
  TempWorktree project_{kOlder};
};

// Round trip: what the migration writes must load through the ordinary local test reader, with the
// remote ID in place and both versions at 0.
TEST_F(LegacyAliases, AStubReadsBackAsALocalTest) {
  project_.Write(".tamso/tests/login.yaml", Stub({"login", kLoginID}));
  std::string text = project_.Read(".tamso/tests/login.yaml");
  EXPECT_EQ(text.rfind("# Tamso Test Definition\n\n", 0), 0u);
  auto test = LoadLocalTest(Tests("login.yaml"));
  ASSERT_TRUE(test.ok()) << test.error().text();
  EXPECT_EQ(test->Test.Metadata.Name, "login");
  EXPECT_EQ(test->Meta.RemoteID, kLoginID);
  EXPECT_EQ(test->Meta.RemoteVersion, 0);
  EXPECT_EQ(test->Meta.LocalVersion, 0);
  EXPECT_FALSE(test->Meta.Checksum.empty());
  // The stored checksum must match one computed from the loaded test, otherwise a new stub would
  // look locally modified.
  EXPECT_EQ(test->Meta.Checksum, ComputeTestChecksum(&test->Test));
  EXPECT_TRUE(test->Test.Blocks.empty());
}

TEST_F(LegacyAliases, PlanningCreatesAndReuses) {
  // With no aliases the plan is empty even though this configuration doesn't exist.
  auto none = PlanLegacyConfigTestAliases(project_.Path("nowhere/config.yaml"), {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  auto fresh = PlanLegacyConfigTestAliases(Config(), kAliases);
  ASSERT_TRUE(fresh.ok()) << fresh.error().text();
  ASSERT_EQ(fresh->size(), 2u);
  EXPECT_EQ((*fresh)[0].Disposition, "create");
  EXPECT_EQ((*fresh)[0].Path, ".tamso/tests/cart.yaml");
  // Path is relative to the project and meant for output, while destination is the full path to
  // write to. The JSON form below leaves destination out.
  EXPECT_EQ((*fresh)[0].destination, Tests("cart.yaml"));
  EXPECT_EQ(base::json::Encode((*fresh)[1]).value_or(""),
            R"({"alias":"login","path":".tamso/tests/login.yaml","disposition":"create"})");

  // The same ID in upper case and in braces is the same test.
  std::string upper = Stub({"login", "5F0E4A3B-2C1D-4E5F-8A9B-0C1D2E3F4A5B"});
  project_.Write(".tamso/tests/login.yaml", upper);
  project_.Write(".tamso/tests/cart.yaml",
                 Stub({"cart", "{9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D}"}));
  // IDs are compared by value and not by spelling, so both files, one in upper case and one in
  // braces, are reused.
  auto reuse = PlanLegacyConfigTestAliases(Config(), kAliases);
  ASSERT_TRUE(reuse.ok()) << reuse.error().text();
  EXPECT_EQ((*reuse)[0].Disposition, "reuse");
  EXPECT_EQ((*reuse)[1].Disposition, "reuse");
}

// The codes separate two situations: a conflict means that something else occupies the place,
// invalid means that the file can't be read as a test or that the alias is unfit as a file name.
TEST_F(LegacyAliases, PlanningFailures) {
  struct Case {
    const char* name;
    std::function<void(const TempWorktree&)> arrange;
    std::vector<LegacyTestAlias> aliases;
    testing::Want want;
  };
  const Case cases[] = {
      {"tests directory is a link",
       [](const TempWorktree& p) {
         // The file gives the link a real directory to point at, so the refusal is due to the link
         // itself and not to a dangling target.
         p.Write("elsewhere/x", "");
         ASSERT_EQ(::symlink(p.Path("elsewhere").c_str(), p.Path(".tamso/tests").c_str()), 0);
       },
       kAliases,
       {"write", "test_alias_directory_conflict", {"tests"}, ""}},
      {"tests directory is a file",
       [](const TempWorktree& p) { p.Write(".tamso/tests", "x"); },
       kAliases,
       {"write", "test_alias_directory_conflict", {"tests"}, ""}},
      {"another test's ID",
       [this](const TempWorktree& p) {
         // A valid stub for the right alias but with cart's ID: the name alone is not enough for
         // reuse.
         p.Write(".tamso/tests/login.yaml", Stub({"login", kCartID}));
       },
       kAliases,
       {"write", "test_alias_destination_conflict", {"tests", "login"}, ""}},
      {"a file without an ID",
       [](const TempWorktree& p) {
         p.Write(".tamso/tests/login.yaml", "test:\n  metadata:\n    name: x\n");
       },
       kAliases,
       {"write", "test_alias_destination_conflict", {"tests", "login"}, ""}},
      {"a directory in the way",
       [](const TempWorktree& p) { p.Write(".tamso/tests/cart.yaml/x", ""); },
       kAliases,
       {"write", "test_alias_destination_conflict", {"tests", "cart"}, ""}},
      {"a link in the way",
       [](const TempWorktree& p) {
         p.Write("target.yaml", "");
         // Creates the tests directory, without which the symlink call would fail.
         p.Write(".tamso/tests/keep", "");
         ASSERT_EQ(
             ::symlink(p.Path("target.yaml").c_str(), p.Path(".tamso/tests/cart.yaml").c_str()), 0);
       },
       kAliases,
       {"write", "test_alias_destination_conflict", {"tests", "cart"}, ""}},
      {"a file that is no test",
       [](const TempWorktree& p) { p.Write(".tamso/tests/cart.yaml", "[unclosed"); },
       kAliases,
       {"write", "test_alias_destination_invalid", {"tests", "cart"}, ""}},
      {"an alias that would leave the directory",
       [](const TempWorktree&) {},
       {{"../../escape", kLoginID}},
       {"write", "test_alias_destination_invalid", {"tests", "../../escape"}, ""}},
      {"an absolute alias",
       [](const TempWorktree&) {},
       {{"/etc/passwd", kLoginID}},
       {"write", "test_alias_destination_invalid", {"tests", "/etc/passwd"}, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own project, since the arranged files would disturb the next one. The
    // fixture's project_ is not touched here; the lambda that captures this needs only Stub.
    TempWorktree project(kOlder);
    c.arrange(project);
    std::string config = project.Path(".tamso/config.yaml");
    // Planning and writing run on the same arrangement and must report the same error, which also
    // shows that planning changed nothing that matters to the writer.
    EXPECT_TRUE(FailsWith(PlanLegacyConfigTestAliases(config, c.aliases), c.want));
    // Writing fails the same way, before any backup.
    auto written =
        BackupAndReplaceConfigWithLegacyTestAliases(config, kCanonical, kOlder, c.aliases);
    EXPECT_TRUE(FailsWith(written.status, c.want));
    EXPECT_TRUE(written.backup_path.empty());
    EXPECT_EQ(project.Read(".tamso/config.yaml"), kOlder);
    for (const auto& e : sfs::directory_iterator(project.Path(".tamso")))
      EXPECT_EQ(e.path().filename().string().find(".bak."), std::string::npos) << e.path();
    // This is where "../../escape" would land, two levels above .tamso/tests.
    EXPECT_FALSE(sfs::exists(project.Path("escape.yaml")));
    // Only the escape case looks at the directory's absence; other cases create .tamso/tests
    // themselves.
    EXPECT_FALSE(sfs::exists(project.Path(".tamso/tests")) && c.aliases[0].Alias == "../../escape");
  }
}

TEST_F(LegacyAliases, WritingCreatesStubsKeepsReusedFilesAndReplacesTheConfig) {
  // The ID has no dashes and the file ends in a comment, so a rewritten stub would differ from it
  // in bytes. The exact comparison further down proves that a reused file is left alone.
  std::string reused = Stub({"login", "5F0E4A3B2C1D4E5F8A9B0C1D2E3F4A5B"}) + "# edited by hand\n";
  project_.Write(".tamso/tests/login.yaml", reused);
  auto written =
      BackupAndReplaceConfigWithLegacyTestAliases(Config(), kCanonical, kOlder, kAliases);
  ASSERT_TRUE(written.status.ok()) << written.status.error().text();
  EXPECT_EQ(project_.Read(".tamso/config.yaml"), kCanonical);
  ASSERT_FALSE(written.backup_path.empty());
  // Reading the backup by its bare name under .tamso also shows that it lies next to the
  // configuration.
  EXPECT_EQ(project_.Read(".tamso/" + sfs::path(written.backup_path).filename().string()), kOlder);
  EXPECT_EQ(project_.Read(".tamso/tests/cart.yaml"), Stub({"cart", kCartID}));
  EXPECT_EQ(project_.Read(".tamso/tests/login.yaml"), reused);
  // An exact list, so a leftover temporary file would fail the test too.
  EXPECT_EQ(TestsEntries(), (std::vector<std::string>{"cart.yaml", "login.yaml"}));
  struct stat st {};
  ASSERT_EQ(::stat(Tests("cart.yaml").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and keeps the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(LegacyAliases, WritingMakesTheTestsDirectory) {
  // Fixes the umask so that the expected mode is definite: 0777 without 022 is 0755. It is
  // process-wide, so it is restored before the first ASSERT, which could otherwise return early
  // and leave it changed for later tests.
  mode_t old = ::umask(022);
  auto written =
      BackupAndReplaceConfigWithLegacyTestAliases(Config(), kCanonical, kOlder, kAliases);
  ::umask(old);
  ASSERT_TRUE(written.status.ok()) << written.status.error().text();
  struct stat st {};
  ASSERT_EQ(::stat(Tests().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(TestsEntries(), (std::vector<std::string>{"cart.yaml", "login.yaml"}));
}

TEST_F(LegacyAliases, WritingWithoutAliasesStillBacksUpAndReplaces) {
  auto written = BackupAndReplaceConfigWithLegacyTestAliases(Config(), kCanonical, kOlder, {});
  ASSERT_TRUE(written.status.ok()) << written.status.error().text();
  EXPECT_EQ(Backups().size(), 1u);
  EXPECT_EQ(project_.Read(".tamso/config.yaml"), kCanonical);
  // With nothing to publish, the tests directory must not be created either.
  EXPECT_FALSE(sfs::exists(Tests()));
}

TEST_F(LegacyAliases, ChecksBeforeTheBackup) {
  // The expected text has one comment line more than the file on disk, which stands for an edit
  // made since the configuration was read.
  EXPECT_TRUE(FailsWith(
      BackupAndReplaceConfigWithLegacyTestAliases(Config(), kCanonical, kOlder + "# x\n", kAliases)
          .status,
      {"write", "config_changed_before_write", {}, ""}));
  // The replacement is itself still in the older format and is refused, although the expected
  // content matches.
  auto legacy_replacement =
      BackupAndReplaceConfigWithLegacyTestAliases(Config(), kOlder, kOlder, kAliases);
  EXPECT_FALSE(legacy_replacement.status.ok());
  // Covers both calls above: neither may leave a backup or a tests directory.
  EXPECT_TRUE(Backups().empty());
  EXPECT_FALSE(sfs::exists(Tests()));
}

TEST_F(LegacyAliases, AFailedPublicationRollsBackAndKeepsTheBackup) {
  LegacyConfigAliasWriteOps ops = LegacyConfigAliasWriteOps::Default();
  // Lets cart through the real publisher and fails only at login, so there is something to roll
  // back.
  ops.legacyConfigAliasPublisher = [](const std::string& destination,
                                      std::string_view content) -> base::Status {
    if (destination.ends_with("login.yaml")) return base::Error("disk full");
    return publishMigratedAliasFile(destination, content);
  };
  auto written =
      BackupAndReplaceConfigWithLegacyTestAliases(Config(), kCanonical, kOlder, kAliases, ops);
  EXPECT_TRUE(
      FailsWith(written.status, {"write", "test_alias_publish_failed", {"tests", "login"}, ""}));
  ASSERT_FALSE(written.backup_path.empty());
  EXPECT_TRUE(sfs::exists(written.backup_path));
  // The configuration is replaced only after all stubs are published, so it is still the older one
  // here.
  EXPECT_EQ(project_.Read(".tamso/config.yaml"), kOlder);
  EXPECT_TRUE(TestsEntries().empty());  // cart.yaml was removed again, no temporary left
}

// The file appears after planning found the place free. The real publisher must then refuse to
// overwrite it, and the rollback must remove cart.yaml, which this run made, but not the foreign
// login.yaml.
TEST_F(LegacyAliases, ADestinationThatAppearsBeforePublishing) {
  LegacyConfigAliasWriteOps ops = LegacyConfigAliasWriteOps::Default();
  ops.legacyConfigAliasPublisher = [this](const std::string& destination,
                                          std::string_view content) -> base::Status {
    if (destination.ends_with("login.yaml"))
      project_.Write(".tamso/tests/login.yaml", "someone else\n");
    return publishMigratedAliasFile(destination, content);
  };
  auto written =
      BackupAndReplaceConfigWithLegacyTestAliases(Config(), kCanonical, kOlder, kAliases, ops);
  EXPECT_TRUE(FailsWith(written.status,
                        {"write", "test_alias_destination_changed", {"tests", "login"}, ""}));
  EXPECT_FALSE(written.backup_path.empty());
  EXPECT_EQ(project_.Read(".tamso/config.yaml"), kOlder);
  EXPECT_EQ(TestsEntries(), std::vector<std::string>{"login.yaml"});
  EXPECT_EQ(project_.Read(".tamso/tests/login.yaml"), "someone else\n");
}

TEST_F(LegacyAliases, AConfigChangedAfterPublishingRollsBack) {
  LegacyConfigAliasWriteOps ops = LegacyConfigAliasWriteOps::Default();
  ops.legacyConfigAliasReplacer = [this](const std::string& path, std::string_view replacement,
                                         std::string_view expected) -> base::Status {
    // Changes the file at the last moment, after the backup and the stubs. The real replacer then
    // compares against the expected text and refuses.
    project_.Write(".tamso/config.yaml", kOlder + "# another writer\n");
    return ReplaceConfigAtomically(path, replacement, expected);
  };
  auto written =
      BackupAndReplaceConfigWithLegacyTestAliases(Config(), kCanonical, kOlder, kAliases, ops);
  EXPECT_TRUE(FailsWith(written.status, {"write", "config_changed_before_write", {}, ""}));
  EXPECT_FALSE(written.backup_path.empty());
  EXPECT_TRUE(sfs::exists(written.backup_path));
  EXPECT_TRUE(TestsEntries().empty());
  // The other writer's content must survive; restoring the backup here would destroy it.
  EXPECT_EQ(project_.Read(".tamso/config.yaml"), kOlder + "# another writer\n");
}

TEST_F(LegacyAliases, AnEditedStubIsNotRolledBack) {
  LegacyConfigAliasWriteOps ops = LegacyConfigAliasWriteOps::Default();
  ops.legacyConfigAliasReplacer = [this](const std::string&, std::string_view,
                                         std::string_view) -> base::Status {
    // Alters a published stub before the replacement fails. The rollback removes only files that
    // still hold what was published: login.yaml goes, cart.yaml stays.
    project_.Write(".tamso/tests/cart.yaml", "edited\n");
    return base::Error("replace failed");
  };
  auto written =
      BackupAndReplaceConfigWithLegacyTestAliases(Config(), kCanonical, kOlder, kAliases, ops);
  // The rollback failure is reported in place of "replace failed", and its path names the tests
  // section and no single alias.
  EXPECT_TRUE(FailsWith(written.status, {"write", "test_alias_rollback_failed", {"tests"}, ""}));
  EXPECT_EQ(TestsEntries(), std::vector<std::string>{"cart.yaml"});
  EXPECT_EQ(project_.Read(".tamso/tests/cart.yaml"), "edited\n");
  EXPECT_EQ(project_.Read(".tamso/config.yaml"), kOlder);
}

TEST_F(LegacyAliases, AFailedBackupStopsEverything) {
  LegacyConfigAliasWriteOps ops = LegacyConfigAliasWriteOps::Default();
  ops.legacyConfigAliasBackupWriter = [](const std::string&, std::string_view,
                                         mode_t) -> base::Result<std::string> {
    return base::Error("no room");
  };
  auto written =
      BackupAndReplaceConfigWithLegacyTestAliases(Config(), kCanonical, kOlder, kAliases, ops);
  EXPECT_FALSE(written.status.ok());
  EXPECT_TRUE(written.backup_path.empty());
  // The missing directory shows that the backup comes before any publishing.
  EXPECT_FALSE(sfs::exists(Tests()));
}

}  // namespace
}  // namespace tamso::config
