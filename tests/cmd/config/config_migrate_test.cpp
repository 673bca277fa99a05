// `config migrate`'s write step with its replaceable steps: a file changed
// after it was read and a replacement that fails after the backup.
#include "cmd/config/config_migrate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "auth/active_key.h"
#include "cli/command.h"
#include "cmd/kit/services.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

using ::testing::HasSubstr;

// Has no project id. The tests compare the file with this text afterwards to show that its bytes
// were left alone.
constexpr char kLegacyNoID[] = "defaults:\n  timeout: 600\n";

// The configuration is a real file in a temporary worktree, while the working directory and the
// stored key come from replaced steps. Tests then swap single migration steps and look at what is
// left on disk.
class ConfigMigrateWriteTest : public ::testing::Test {
 protected:
  ConfigMigrateWriteTest() {
    tree_.WriteConfig(kLegacyNoID);
    services_.configSteps.workingDirectory = [this]() -> base::Result<std::string> {
      return tree_.root();
    };
    // A successful read of an empty key, not an error.
    services_.configSteps.readActiveConfigToken = []() -> base::Result<auth::ActiveKey> {
      return auth::ActiveKey{};
    };
  }

  // Wraps the handler in a small command, so that it receives a command whose context carries
  // services_. The lambda holds opts and steps by reference, which works because Execute finishes
  // before run returns.
  base::Status run(const configMigrateOptions& opts, const configMigrateSteps& steps) {
    cli::Command cmd(cli::CommandSpec{
        .use = "migrate",
        .args = cli::NoArgs(),
        .run = [&](cli::Command& c,
                   const std::vector<std::string>&) { return runConfigMigrate(c, opts, steps); },
    });
    return cmd.Execute({}, withServices(base::Background(), std::make_shared<Services>(services_)))
        .status;
  }

  // Counts names in .tamso that start with "config.yaml.bak."; the comparison adds 1 for a match
  // and 0 otherwise.
  size_t backups() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tree_.Path(".tamso")))
      n += e.path().filename().string().rfind("config.yaml.bak.", 0) == 0;
    return n;
  }

  harness::TempWorktree tree_;
  Services services_ = defaultServices();
};

TEST_F(ConfigMigrateWriteTest, AFileChangedAfterTheReadIsLeftAloneWithoutABackup) {
  configMigrateSteps steps = defaultConfigMigrateSteps();
  // Differs from the first text in the timeout, 700 against 600, so the final read shows whose
  // content survived.
  const std::string edited = "defaults:\n  timeout: 700\n";
  steps.prepareLocalConfigMigration = [&](const cli::Command& cmd, const std::string& cwd,
                                          const std::string& explicit_id,
                                          const std::string& generated_id) {
    // The real preparation must come first, so that it holds the bytes with 600 while the disk
    // then gets 700. Writing the edit earlier would let the preparation read it, and there would
    // be no conflict to detect.
    auto prepared = prepareConfigMigrationFromDisk(cmd, cwd, explicit_id, generated_id);
    tree_.WriteConfig(edited);  // another editor, between the read and the write
    return prepared;
  };
  base::Status st = run({.write = true}, steps);
  ASSERT_FALSE(st.ok());
  // The message must not speak of a backup, because none was made; the count at the end confirms
  // that.
  EXPECT_THAT(st.error().text(), Not(HasSubstr("after creating backup")));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), edited);
  EXPECT_EQ(backups(), 0u);
}

TEST_F(ConfigMigrateWriteTest, AReplacementThatFailsAfterTheBackupNamesIt) {
  configMigrateSteps steps = defaultConfigMigrateSteps();
  // Returns a backup path and an error together, which is how a replacement that failed after its
  // backup is reported. It touches no file, so the configuration must still be the first text.
  steps.backupAndReplaceConfig = [](const std::string& path, std::string_view, std::string_view) {
    return config::BackupAndReplaceResult{path + ".bak.kept", base::Error("disk full")};
  };
  base::Status st = run({.write = true}, steps);
  ASSERT_FALSE(st.ok());
  // The expected text ends at the colon, so it fixes the backup path but not the wording of the
  // cause.
  EXPECT_THAT(st.error().text(),
              HasSubstr("replace project configuration after creating backup at " +
                        tree_.Path(".tamso/config.yaml") + ".bak.kept: "));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), kLegacyNoID);
}

TEST_F(ConfigMigrateWriteTest, DecliningAndAFailedPromptWriteNothing) {
  configMigrateSteps steps = defaultConfigMigrateSteps();
  // Input is reported as a terminal so that the run reaches the question; write is not set in
  // these runs.
  steps.configMigrationInputTTY = [] { return true; };
  std::string asked;
  steps.confirmConfigMigration = [&](std::string_view message, bool default_yes) {
    asked = message;
    // The question must be put with "no" as its default, so that an empty answer does not start a
    // migration.
    EXPECT_FALSE(default_yes);
    return base::Result<bool>(false);
  };
  // Declining is a normal end of the command, not an error.
  ASSERT_TRUE(run({}, steps).ok());
  EXPECT_EQ(asked, "Continue with migration? An exact-byte backup will be created first.");
  // A prompt that breaks is kept apart from a "no": the command fails and wraps the cause.
  steps.confirmConfigMigration = [](std::string_view, bool) -> base::Result<bool> {
    return base::Error("input closed");
  };
  base::Status failed = run({}, steps);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "confirm project configuration migration: input closed");
  // Checked once at the end, after both the refusal and the failed prompt.
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), kLegacyNoID);
  EXPECT_EQ(backups(), 0u);
}

}  // namespace
}  // namespace tamso::cmd
