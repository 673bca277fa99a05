// `config migrate` through the real binary in real git worktrees against the
// stand-in: proposals, writes with backups and alias files, the prompt, the
// project identity, the service lookups and the telemetry it records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json/codec.h"
#include "config/authored_config.h"
#include "config/compilation_context.h"
#include "config/normalize.h"
#include "support/fake_apps.h"
#include "support/fake_project_configurations.h"
#include "support/fake_service.h"
#include "support/fake_workflows.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/scratch_mount.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The tests write an older-layout file into a temporary worktree, set what the fake service
// answers, run the command, and compare the printed JSON or text, the files on disk and the
// recorded requests. Runs are signed out unless a test asks otherwise, and then the project
// catalogue is not read. A signed-in run can look the repository up in the catalogue, which
// `store_` answers from the projects added to it, and then send its proposal for validation.
// Handlers and projects must therefore be in place before the run they are meant for.
constexpr char kFileID[] = "0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e";
// `kFileID` is the ID written in `kLegacy`, while this one appears in no local file. An assertion
// on `project_id` thus tells whether the file or another source decided the identity.
constexpr char kRemoteID[] = "7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13";
// Stands for a project that belongs to another path, or for an explicit choice that conflicts with
// the registered one.
constexpr char kMigrateOtherID[] = "c3e1f5a7-9b2d-4c6e-8f0a-1b3d5f7a9c2e";
constexpr char kMigrateCatalog[] = "/api/v1/projects/catalog";
constexpr char kMigrateValidate[] = "/api/v1/projects/{id}/configuration/validate";
constexpr char kMigrateTelemetry[] = "/api/v1/telemetry/cli-analytics";

// An older file with a test alias, retired fields and a defaulted timeout.
constexpr char kLegacy[] = R"(project:
  id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e
  name: Shop
defaults:
  timeout: 600
  open_browser: false
tests:
  login: 5F0E4A3B-2C1D-4E5F-8A9B-0C1D2E3F4A5B
build:
  system: xcode
  platforms:
    ios:
      command: make ios
      output: build/App.app
      timeout: 0
)";

// An older file without a project ID.
constexpr char kLegacyNoID[] = R"(defaults:
  timeout: 600
hotreload:
  port: 8081
)";

// Review builds and a workflow list that name service resources.
constexpr char kLegacyNames[] = R"(project:
  id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e
build:
  system: expo
  platforms:
    ios:
      command: npx expo run:ios
    android:
      command: npx expo run:android
pr_review:
  actions:
    workflows: [Smoke, Nightly, Twice]
  builds:
    ios:
      app: Shop iOS
      framework: expo_ios
    android:
      app: Shop Android
      framework: expo_android
)";

// Computes the hash a service would report for a submitted configuration, by decoding the JSON and
// normalising it with the program's own config code. The project root fills both fields of the
// context, for example "." at the top of the repository. Failures come back as plain words that
// cannot be mistaken for a hash, so they surface as a failed comparison.
std::string migrateServiceHash(const std::string& configuration, const std::string& root) {
  auto authored = base::json::Decode<config::AuthoredConfig>(configuration);
  if (!authored.ok()) return "undecodable";
  auto aggregate =
      config::NormalizeAuthoredConfig(*authored, config::CompilationContext{root, root});
  return aggregate.ok() ? aggregate->ProjectConfigurationHash : "invalid";
}

// Returns full paths in no particular order, so callers compare counts or one-element lists. The
// directory has to exist, since the iterator throws otherwise.
std::vector<std::string> migrateBackupsIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    // `rfind` with position 0 tests only the start of the name. The configuration itself,
    // "config.yaml", lacks the ".bak." part and is not counted.
    if (name.rfind("config.yaml.bak.", 0) == 0) found.push_back(e.path().string());
  }
  return found;
}

// Binary mode keeps line endings as they are, which the exact-byte comparisons need. A file that
// cannot be opened reads as an empty string and so shows up as a mismatch.
std::string readMigrateFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds JSON mode to exactly one line on stdout: a stray message or a missing newline fails the
// count. With exceptions off, unparsable output gives a discarded value instead of a throw at this
// point.
json onlyLine(const RunResult& r) {
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.Describe();
  return json::parse(r.out, nullptr, false);
}

class ConfigMigrateTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, whatever this list says: `org_` needs
  // `svc_`, and `store_` needs both. Reordering the fields below would use a member before it is
  // built.
  ConfigMigrateTest()
      : org_(ServeSampleOrganisation(svc_)),
        store_(svc_, org_.api_key, "acme", "shop", migrateServiceHash) {
    // The remote names the same repository as `store_`, which is how a catalogue lookup from this
    // worktree finds the projects added there.
    tree_.Git({"remote", "add", "origin", "https://github.com/acme/shop.git"});
  }

  // Runs the command at the root of `tree_` unless `dir` names another folder. Tests with their
  // own worktree pass its root here.
  RunResult migrate(std::vector<std::string> args, bool signed_in = false,
                    std::string_view dir = {}) {
    RunOptions opts;
    opts.args = {"config", "migrate"};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.cwd = dir.empty() ? tree_.root() : std::string(dir);
    if (signed_in) opts.env = {{"TAMSO_API_KEY", org_.api_key}};
    // The fake service is attached to signed-out runs too, so a test can assert that a request was
    // not sent.
    opts.service = &svc_;
    return RunTamso(opts);
  }

  // The service's validation of a proposal: its hash, and the current copy.
  void serveValidate(json current) {
    // `current` is captured by value because the handler is called after this function has
    // returned. Calling the function again replaces the earlier answer, which the loop in
    // `ComparisonOutcomes` depends on.
    svc_.On("POST", kMigrateValidate, Authorized(org_.api_key, [current](const RecordedRequest& r) {
              json body = r.Json();
              // The hash is taken from the body that was sent, so it fits whatever proposal the
              // command made and no test has to hard-code one.
              std::string hash =
                  migrateServiceHash(body["configuration"].dump(),
                                     body["locator"]["repository_relative_project_root"]);
              return Reply::Json({{"candidate_project_configuration_hash", hash},
                                  {"current", current},
                                  {"status", "valid"}});
            }));
  }

  TempWorktree tree_;
  FakeService svc_;
  SampleOrganisation org_;
  FakeProjectConfigurations store_;
};

TEST_F(ConfigMigrateTest, CheckProposesAndWritesNothing) {
  tree_.WriteConfig(kLegacy);
  RunResult r = migrate({"--check", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = onlyLine(r);
  EXPECT_EQ(doc["outcome"], "proposal");
  EXPECT_EQ(doc["project_id"], kFileID);
  EXPECT_EQ(doc["configuration"]["project"]["id"], kFileID);
  // A backup path is reported only for a write, and `--check` makes none.
  EXPECT_FALSE(doc.contains("backup_path"));
  // The alias file is announced with "create" but not made; the end of the test checks that it
  // does not exist.
  EXPECT_EQ(doc["test_aliases"], json::parse(R"([{"alias":"login","path":".tamso/tests/login.yaml",
                                               "disposition":"create"}])"));
  ASSERT_TRUE(doc["omissions"].is_array());
  // Becomes true only if the retired `project.name` is listed and marked as omitted. Dropping a
  // field from the user's file without reporting it would leave this false.
  bool dropped_name = false;
  for (const auto& o : doc["omissions"]) {
    EXPECT_TRUE(o.contains("code") && o.contains("path") && o.contains("message") &&
                o.contains("disposition"))
        << o.dump();
    if (o["path"] == json::array({"project", "name"})) dropped_name = o["disposition"] == "omitted";
  }
  EXPECT_TRUE(dropped_name) << doc.dump();
  // Signed out: no catalogue read, the local source's advice.
  EXPECT_EQ(doc["reconciliation"]["status"], "skipped");
  EXPECT_EQ(doc["reconciliation"]["outcome"], "no_canonical_project");
  EXPECT_EQ(doc["reconciliation"]["next_action"], "run_config_validate_then_push_or_remain_local");
  EXPECT_FALSE(doc["reconciliation"].contains("authority"));
  // The skipped status must reflect that no lookup took place, not one that was tried and failed.
  EXPECT_EQ(svc_.Requests("POST", kMigrateCatalog).size(), 0u);

  RunResult text = migrate({"--check"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_EQ(text.out, "");
  EXPECT_THAT(text.err, HasSubstr("Config migration ready\n"));
  EXPECT_THAT(text.err, HasSubstr("Legacy fields: "));
  EXPECT_THAT(text.err, HasSubstr("  Review: inspect \"tamso config migrate --check --json\""));
  EXPECT_THAT(text.err, HasSubstr("No files changed (--check)\n"));

  // Checked after both runs, so neither JSON nor text mode may touch the file, leave a backup or
  // create the alias file.
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), kLegacy);
  EXPECT_TRUE(migrateBackupsIn(tree_.Path(".tamso")).empty());
  EXPECT_FALSE(tree_.Exists(".tamso/tests/login.yaml"));
}

// The older-layout fixtures of the translation, through the command: the
// proposal carries the golden canonical configuration and change records,
// and --write replaces the file with it behind an exact backup.
TEST_F(ConfigMigrateTest, LegacyFixturesProposeTheirGoldenConfiguration) {
  const std::string fixtures = harness::SourceDir() + "/tests/config/testdata/legacy/";
  for (const char* name :
       {"legacy_full", "legacy_anchors", "mixed_session", "mixed_invalid_build", "build_dropped"}) {
    SCOPED_TRACE(name);
    // Each fixture gets its own worktree, because the `--write` below replaces the file and leaves
    // a backup behind.
    TempWorktree tree;
    tree.Git({"remote", "add", "origin", "https://github.com/acme/shop.git"});
    const std::string input = readMigrateFile(fixtures + name + ".yaml");
    const json golden = json::parse(readMigrateFile(fixtures + name + ".golden.json"));
    // A golden file that records an error or an already canonical input would have no proposal to
    // compare, so the test stops here instead of failing in a confusing way later.
    ASSERT_FALSE(golden.contains("error"));
    ASSERT_FALSE(golden["already_canonical"].get<bool>());
    tree.WriteConfig(input);

    RunResult r = migrate({"--check", "--json"}, false, tree.root());
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    json doc = onlyLine(r);
    EXPECT_EQ(doc["outcome"], "proposal");
    EXPECT_EQ(doc["configuration"], golden["canonical"]) << doc["configuration"].dump(2);
    EXPECT_EQ(doc["project_id"], golden["canonical"]["project"]["id"]);
    json records = json::array();
    // The default covers a document without the key, so a fixture with no change records compares
    // as an empty list.
    for (const json& o : doc.value("omissions", json::array())) {
      std::string path;
      // Joins the path parts with dots, so ["project", "name"] becomes "project.name", the form
      // the golden records use.
      for (const json& part : o["path"])
        path += (path.empty() ? "" : ".") + part.get<std::string>();
      records.push_back({o["code"], path, o["disposition"], o["message"]});
    }
    // Arrays compare by position, so the order of the records is checked as well as their content.
    EXPECT_EQ(records, golden["records"]) << records.dump(2);
    // Only the number of aliases is compared here; the paths and contents of alias files are
    // covered by the tests that use `kLegacy`.
    EXPECT_EQ(doc.value("test_aliases", json::array()).size(), golden["aliases"].size());
    EXPECT_EQ(tree.Read(".tamso/config.yaml"), input);
    EXPECT_TRUE(migrateBackupsIn(tree.Path(".tamso")).empty());

    RunResult w = migrate({"--write", "--json"}, false, tree.root());
    ASSERT_EQ(w.exit_code, 0) << w.Describe();
    json written = onlyLine(w);
    EXPECT_EQ(written["outcome"], "migrated");
    EXPECT_EQ(written["configuration"], golden["canonical"]);
    ASSERT_TRUE(written["backup_path"].is_string()) << written.dump();
    // The backup must equal the input byte for byte, comments and formatting included, since the
    // migrated file does not keep the old text.
    EXPECT_EQ(readMigrateFile(written["backup_path"]), input);
    // A third run feeds the written file back in: the output of a migration has to be recognised
    // as canonical and read back as the same configuration.
    RunResult again = migrate({"--check", "--json"}, false, tree.root());
    ASSERT_EQ(again.exit_code, 0) << again.Describe();
    json canonical = onlyLine(again);
    EXPECT_EQ(canonical["outcome"], "already_canonical");
    EXPECT_EQ(canonical["configuration"], golden["canonical"]);
  }
}

TEST_F(ConfigMigrateTest, WriteBacksUpCreatesAliasesAndThenIsCanonical) {
  tree_.WriteConfig(kLegacy);
  RunResult r = migrate({"--write", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // JSON mode keeps stderr empty on success, so the report appears on stdout alone.
  EXPECT_EQ(r.err, "");
  json doc = onlyLine(r);
  EXPECT_EQ(doc["outcome"], "migrated");
  ASSERT_TRUE(doc["backup_path"].is_string()) << doc.dump();
  const std::string backup = doc["backup_path"];
  EXPECT_EQ(readMigrateFile(backup), kLegacy);
  // Compares the whole list, which proves both that there is exactly one backup and that it is the
  // one the report names.
  EXPECT_EQ(migrateBackupsIn(tree_.Path(".tamso")), std::vector<std::string>{backup});
  ASSERT_TRUE(tree_.Exists(".tamso/tests/login.yaml"));
  // `kLegacy` spells this test ID in upper case; the alias file must hold it in lower case.
  EXPECT_THAT(tree_.Read(".tamso/tests/login.yaml"),
              HasSubstr("5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b"));
  EXPECT_THAT(tree_.Read(".tamso/config.yaml"), HasSubstr(kFileID));
  // `open_browser` is one of the retired fields and must be gone from the new file, while it
  // survives in the backup.
  EXPECT_THAT(tree_.Read(".tamso/config.yaml"), Not(HasSubstr("open_browser")));
  EXPECT_TRUE(doc.contains("reconciliation"));

  // The migrated file is canonical: nothing is written again, also with --write.
  for (auto args : {std::vector<std::string>{"--write", "--json"},
                    std::vector<std::string>{"--check", "--json"}}) {
    RunResult again = migrate(args);
    ASSERT_EQ(again.exit_code, 0) << again.Describe();
    json canonical = onlyLine(again);
    EXPECT_EQ(canonical["outcome"], "already_canonical");
    EXPECT_EQ(canonical["project_id"], kFileID);
    // An already canonical file has nothing to propose, so these keys are left out altogether and
    // a reader of the JSON cannot take them for an empty proposal.
    EXPECT_FALSE(canonical.contains("omissions"));
    EXPECT_FALSE(canonical.contains("reconciliation"));
    EXPECT_FALSE(canonical.contains("backup_path"));
  }
  RunResult text = migrate({"--write"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err,
              HasSubstr("Local project configuration already uses the canonical contract\n"));
  // Still one backup after three more runs, two of them with `--write`: a run that changes nothing
  // must not add another.
  EXPECT_EQ(migrateBackupsIn(tree_.Path(".tamso")).size(), 1u);
}

// The service compares the proposal before anything is committed: while it
// answers, the file still holds the older layout, and neither the backup nor
// the alias file exists yet.
TEST_F(ConfigMigrateTest, WriteCommitsOnlyAfterTheServiceComparison) {
  tree_.WriteConfig(kLegacy);
  store_.Add({.project_id = kFileID});
  // Guards `seen`, which the handler fills while the service is answering and the test reads
  // afterwards.
  std::mutex mu;
  std::vector<std::string> seen;  // the file, then the alias and backup states
  const std::string dir = tree_.Path(".tamso");
  // Takes over the validation route for this test. The handler looks at the disk at the moment the
  // command is waiting for its answer, which is the only time the order of comparison and commit
  // can be observed from outside.
  svc_.On("POST", kMigrateValidate,
          Authorized(org_.api_key, [&mu, &seen, dir](const RecordedRequest& r) {
            {
              std::lock_guard<std::mutex> lock(mu);
              // Three entries are pushed per request: the file's content, then a word or an empty
              // string for the alias file and for the backup.
              seen.push_back(readMigrateFile(dir + "/config.yaml"));
              seen.push_back(std::filesystem::exists(dir + "/tests/login.yaml") ? "alias" : "");
              seen.push_back(migrateBackupsIn(dir).empty() ? "" : "backup");
            }
            json body = r.Json();
            std::string hash = migrateServiceHash(
                body["configuration"].dump(), body["locator"]["repository_relative_project_root"]);
            return Reply::Json({{"candidate_project_configuration_hash", hash},
                                {"current", {{"state", "absent"}}},
                                {"status", "valid"}});
          }));
  RunResult r = migrate({"--write", "--json"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = onlyLine(r);
  EXPECT_EQ(doc["outcome"], "migrated");
  EXPECT_EQ(doc["reconciliation"]["status"], "succeeded") << doc.dump();
  EXPECT_EQ(doc["reconciliation"]["outcome"], "absent");
  std::lock_guard<std::mutex> lock(mu);
  // One request gives three entries; a second comparison would give six and fail here. The check
  // also keeps the indexing below in range.
  ASSERT_EQ(seen.size(), 3u) << "the service compared the proposal once";
  EXPECT_EQ(seen[0], kLegacy);
  // Empty strings mean that neither the alias file nor the backup existed yet. Both are checked
  // again after the run, when they must be there.
  EXPECT_EQ(seen[1], "");
  EXPECT_EQ(seen[2], "");
  EXPECT_TRUE(tree_.Exists(".tamso/tests/login.yaml"));
  EXPECT_EQ(migrateBackupsIn(dir).size(), 1u);
}

// A proposal the service refuses is not committed: the file, the alias files
// and the backup stay as they were, by --write and by the prompt alike.
TEST_F(ConfigMigrateTest, ARejectedProposalIsNeverWritten) {
  tree_.WriteConfig(kLegacy);
  store_.Add({.project_id = kFileID});
  svc_.On("POST", kMigrateValidate, Authorized(org_.api_key, [](const RecordedRequest&) {
            return Reply::Json({{"error", "invalid"},
                                {"detail", "App abc is not active"},
                                {"errors",
                                 {{{"field", "pr_review.build.ios.app_id"},
                                   {"message", "gone"},
                                   {"type", "referenced_app_not_available"}}}}},
                               422);
          }));
  // With `--check` the same refusal is a finding to report, so the run still exits 0. Only the
  // attempt to write turns it into a failure.
  RunResult check = migrate({"--check", "--json"}, true);
  ASSERT_EQ(check.exit_code, 0) << check.Describe();
  EXPECT_EQ(onlyLine(check)["reconciliation"]["outcome"], "app_reference_unavailable");

  RunResult r = migrate({"--write", "--json"}, true);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // Both streams are searched, as the test fixes the wording but not where JSON mode prints the
  // error.
  EXPECT_NE((r.out + r.err)
                .find("the migrated configuration was not written because Tamso "
                      "rejected it: Canonical comparison was rejected: App abc is "
                      "not active"),
            std::string::npos)
      << r.Describe();
  // The refusal arrives before anything is committed, so there is nothing to undo: old bytes, no
  // alias file, no backup.
  EXPECT_EQ(readMigrateFile(tree_.Path(".tamso/config.yaml")), kLegacy);
  EXPECT_FALSE(tree_.Exists(".tamso/tests/login.yaml"));
  EXPECT_TRUE(migrateBackupsIn(tree_.Path(".tamso")).empty());
}

TEST_F(ConfigMigrateTest, WriteInTextModeNamesTheBackup) {
  tree_.WriteConfig(kLegacyNoID);
  RunResult r = migrate({"--write"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Config migration ready\n"));
  EXPECT_THAT(r.err, HasSubstr("Migrated the local project configuration\n"));
  auto backups = migrateBackupsIn(tree_.Path(".tamso"));
  ASSERT_EQ(backups.size(), 1u);
  // The message has to contain the backup's full path, so the user can find the old file without
  // searching for it.
  EXPECT_THAT(r.err, HasSubstr(backups.front()));
  EXPECT_EQ(readMigrateFile(backups.front()), kLegacyNoID);
}

// A full disk: the write fails saying so and what to free, not that the
// folder is to be made writable; the configuration stays as it was.
TEST_F(ConfigMigrateTest, AWriteOnAFullDiskSaysTheDiskIsFull) {
  // Mounting needs rights an ordinary test run may lack, so the test is skipped rather than
  // failed.
  if (!CanMount()) GTEST_SKIP() << kNeedsRoot;
  const std::string tamso = tree_.Path(".tamso");
  // The mount goes over the folder before the configuration is written. The other way round it
  // would hide the file, and the command would find no project.
  ScratchMount disk = ScratchMount::Tmpfs(tamso, 64 * 1024);
  ASSERT_TRUE(disk.mounted());
  tree_.WriteConfig(kLegacyNoID);
  // Filled only after the configuration is in place, leaving zero bytes, so the first thing the
  // command tries to store has no room.
  disk.FillLeaving(0);
  RunResult r = migrate({"--write"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("no space left on device"));
  EXPECT_THAT(r.err, HasSubstr("free space on the disk that holds it"));
  EXPECT_THAT(r.err, Not(HasSubstr("writable")));
  // Read while `disk` is still mounted, since the file lives on that small file system and not in
  // the worktree beneath it.
  EXPECT_EQ(readMigrateFile(tamso + "/config.yaml"), kLegacyNoID);
  EXPECT_TRUE(migrateBackupsIn(tamso).empty());
}

TEST_F(ConfigMigrateTest, UsageErrorsFailBeforeAnythingIsRead) {
  tree_.WriteConfig(kLegacy);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--check", "--write"}, "Error: --check and --write cannot be used together\n"},
      {{"--project", "abc"}, "Error: invalid --project \"abc\": expected a UUID\n"},
      {{"--json"},
       "Error: JSON migration requires --check or --write because prompts are disabled\n"},
  };
  for (const Case& c : cases) {
    RunResult r = migrate(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.message)) << r.Describe();
    // Stdout stays empty for usage errors, also in the `--json` case, so a script never receives a
    // partial document.
    EXPECT_EQ(r.out, "");
  }
  // --check with --write fails even outside any project.
  TempDir elsewhere;
  // The folder holds no project, so getting the flag message and not a missing-project one shows
  // that flags are checked first.
  RunResult outside = migrate({"--check", "--write"}, false, elsewhere.path());
  EXPECT_THAT(outside.err, HasSubstr("--check and --write cannot be used together"));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), kLegacy);
}

// A file of a few hundred bytes whose aliases expand past the limit is
// refused as expanding too far, not as a file too large to read.
TEST_F(ConfigMigrateTest, AnAliasBombIsRefusedForWhatItExpandsTo) {
  // Level a holds nine strings and each later level lists the one before it nine times: b stands
  // for 81 strings, c for 729, and i for 9^9 = 387,420,489. The text itself stays at about 350
  // bytes.
  std::string bomb =
      "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  for (char level = 'b'; level <= 'i'; ++level) {
    const std::string prev(1, static_cast<char>(level - 1));
    bomb += std::string(1, level) + ": &" + level + " [";
    // Writes nine references separated by commas, so level b becomes "b: &b [*a,*a,...]". The
    // first one gets no comma in front.
    for (int i = 0; i < 9; ++i)
      bomb += (i ? ",*" : "*") + prev;
    bomb += "]\n";
  }
  // Puts the largest level under a key of the older layout, so the expansion is reached through a
  // field that migration reads.
  bomb += "tests: *i\n";
  // Keeps the premise honest: the file must stay small, or the refusal could be about its size on
  // disk.
  ASSERT_LT(bomb.size(), 1000u);
  tree_.WriteConfig(bomb);
  RunResult r = migrate({"--check"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: the content of .tamso/config.yaml is too large to load "
                               "once expanded; reduce what it repeats"))
      << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("reduce it below"))) << r.Describe();
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), bomb);
}

TEST_F(ConfigMigrateTest, AnUpperCaseProjectFlagIsNormalised) {
  tree_.WriteConfig(kLegacy);
  // The flag has blanks around it and upper-case letters; the result must be the trimmed,
  // lower-case form. It also replaces the ID that `kLegacy` already contains.
  RunResult r =
      migrate({"--check", "--json", "--project", " 7D2A9E41-5B3C-4F6D-8E1A-2C4B6D8F0A13 "});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(onlyLine(r)["project_id"], kRemoteID);
}

TEST_F(ConfigMigrateTest, WithoutATerminalThePromptNamesBothFlags) {
  tree_.WriteConfig(kLegacy);
  RunResult r = migrate({});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The proposal is still shown before the error, so a run without a terminal tells the user what
  // would change even though it cannot ask.
  EXPECT_THAT(r.err, HasSubstr("Config migration ready\n"));
  EXPECT_THAT(r.err, HasSubstr("Error: confirmation requires an interactive terminal; rerun "
                               "\"tamso config migrate --check\" to inspect or \"tamso config "
                               "migrate --write\" to apply\n"));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), kLegacy);
  EXPECT_TRUE(migrateBackupsIn(tree_.Path(".tamso")).empty());
}

TEST_F(ConfigMigrateTest, TheConfirmationPromptOnATerminal) {
  struct Case {
    std::string answer;
    bool migrated;
  } cases[] = {{"\r", false}, {"n\r", false}, {"y\r", true}};
  for (const Case& c : cases) {
    // A new worktree per answer keeps the accepted case from changing the file the others start
    // from.
    TempWorktree tree;
    tree.WriteConfig(kLegacyNoID);
    // Each step waits for its text on the terminal and then sends the answer. On the
    // pseudo-terminal the messages are read from `out`, where the other text-mode tests look at
    // `err`.
    RunOptions opts{.args = {"config", "migrate"},
                    .service = &svc_,
                    .cwd = tree.root(),
                    .pty = true,
                    .cols = 160,
                    .steps = {{"Continue with migration?", c.answer}}};
    RunResult r = RunTamso(opts);
    // Declining is a normal end and not an error, so all three answers exit 0.
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr("An exact-byte backup will be created first."));
    if (c.migrated) {
      EXPECT_THAT(r.out, HasSubstr("Migrated the local project configuration"));
      EXPECT_EQ(migrateBackupsIn(tree.Path(".tamso")).size(), 1u);
      EXPECT_NE(tree.Read(".tamso/config.yaml"), kLegacyNoID);
    } else {
      EXPECT_THAT(r.out, HasSubstr("Local configuration left unchanged"));
      EXPECT_EQ(tree.Read(".tamso/config.yaml"), kLegacyNoID);
      EXPECT_TRUE(migrateBackupsIn(tree.Path(".tamso")).empty());
    }
  }
}

TEST_F(ConfigMigrateTest, TheGeneratedIDFollowsTheRepositoryNotTheClonePath) {
  // Runs without a key, so no registered project can supply the ID and it has to be generated
  // locally from the worktree.
  auto proposedID = [&](const TempWorktree& tree, std::string_view dir = {}) {
    RunOptions opts{.args = {"config", "migrate", "--check", "--json"},
                    .service = &svc_,
                    .cwd = dir.empty() ? tree.root() : tree.Path(dir)};
    RunResult r = RunTamso(opts);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return onlyLine(r)["project_id"].get<std::string>();
  };
  // The first three point to the same repository written as an HTTPS URL, as an SSH address and in
  // other letter case. The two foreign ones share a URL on a host that is not GitHub.
  TempWorktree first, second, other_case, foreign_a, foreign_b;
  first.Git({"remote", "add", "origin", "https://github.com/acme/shop.git"});
  second.Git({"remote", "add", "origin", "git@github.com:acme/shop.git"});
  other_case.Git({"remote", "add", "origin", "https://github.com/ACME/Shop.git"});
  foreign_a.Git({"remote", "add", "origin", "https://git.example.test/acme/shop.git"});
  foreign_b.Git({"remote", "add", "origin", "https://git.example.test/acme/shop.git"});
  for (const TempWorktree* t : {&first, &second, &other_case, &foreign_a, &foreign_b})
    t->WriteConfig(kLegacyNoID);
  const std::string id = proposedID(first);
  // In the text form of a UUID, index 14 is the version digit, after eight digits, a dash, four
  // digits and a dash. A 5 marks a name-based ID, which is computed from its input and so repeats
  // for equal input. The length is tested first to keep the index in range.
  EXPECT_TRUE(id.size() == 36 && id[14] == '5') << id;
  EXPECT_EQ(proposedID(second), id);
  EXPECT_EQ(proposedID(other_case), id);
  EXPECT_NE(proposedID(foreign_a), id);
  // For an unrecognised host even an identical URL does not give two clones the same ID.
  EXPECT_NE(proposedID(foreign_a), proposedID(foreign_b));

  // A nested project has its own ID, the same in every clone.
  first.Write("apps/mobile/.tamso/config.yaml", kLegacyNoID);
  second.Write("apps/mobile/.tamso/config.yaml", kLegacyNoID);
  const std::string nested = proposedID(first, "apps/mobile");
  // The project's folder is part of what the ID is made from, so two projects in one repository do
  // not collide.
  EXPECT_NE(nested, id);
  EXPECT_EQ(proposedID(second, "apps/mobile"), nested);
}

TEST_F(ConfigMigrateTest, TheRegisteredProjectOfThePathIsAdopted) {
  tree_.WriteConfig(kLegacy);
  // Added without a root, it is the project at the top of the repository, where the command runs.
  // The second one lies under another path and must not be chosen.
  store_.Add({.project_id = kRemoteID});
  store_.Add({.project_id = kMigrateOtherID, .root = "apps/other"});
  serveValidate({{"state", "absent"}});
  RunResult r = migrate({"--check", "--json"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  json doc = onlyLine(r);
  // The registered ID wins over `kFileID` from the local file, in the report and inside the
  // proposed configuration alike.
  EXPECT_EQ(doc["project_id"], kRemoteID);
  EXPECT_EQ(doc["configuration"]["project"]["id"], kRemoteID);
  EXPECT_EQ(doc["reconciliation"], json({{"status", "succeeded"},
                                         {"outcome", "absent"},
                                         {"next_action", "publish_or_remain_divergent"},
                                         {"explanation",
                                          "Tamso has no canonical configuration for this project; "
                                          "publish it when ready or deliberately remain "
                                          "divergent."}}));
  auto catalog = svc_.WaitForRequest("POST", kMigrateCatalog);
  ASSERT_TRUE(catalog);
  // The catalogue is asked for the repository as a whole. The config path is not sent, so matching
  // a project to the path is the command's own work.
  EXPECT_EQ(catalog->Json(),
            json({{"namespace", "acme"}, {"provider", "github"}, {"repository_name", "shop"}}));
  auto validate = svc_.WaitForRequest("POST", kMigrateValidate);
  ASSERT_TRUE(validate);
  // The proposal is validated under the adopted ID. Using the one from the file would ask the
  // service about a different project.
  EXPECT_EQ(validate->Param("id"), kRemoteID);
  EXPECT_EQ(validate->Json()["locator"], json({{"namespace", "acme"},
                                               {"provider", "github"},
                                               {"repository_name", "shop"},
                                               {"repository_relative_project_root", "."}}));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), kLegacy);
}

TEST_F(ConfigMigrateTest, ComparisonOutcomes) {
  tree_.WriteConfig(kLegacy);
  store_.Add({.project_id = kFileID});
  struct Case {
    std::string name;
    // The first case carries a hash that no computed one can equal, so the copies count as
    // different. The second claims a copy is present but does not include it, which must be
    // reported as an invalid response and not as absent.
    json current;
    std::string outcome;
    std::string next_action;
  } cases[] = {
      {"divergent manual",
       {{"state", "present"},
        {"resource",
         {{"authority", "manual"},
          {"configuration", {{"project", {{"id", kFileID}}}}},
          {"namespace", "acme"},
          {"project_configuration_hash", "other"},
          {"provider", "github"},
          {"repository_name", "shop"},
          {"repository_relative_config_path", ".tamso/config.yaml"},
          {"repository_relative_project_root", "."},
          {"source", "cli"}}}},
       "divergent",
       "push_or_pull_or_remain_divergent"},
      {"present without a resource",
       {{"state", "present"}},
       "invalid_response",
       "run_config_validate"},
  };
  for (const Case& c : cases) {
    // Replaces the previous case's answer; the worktree stays the same, as `--check` writes
    // nothing.
    serveValidate(c.current);
    RunResult r = migrate({"--check", "--json"}, true);
    ASSERT_EQ(r.exit_code, 0) << c.name << r.Describe();
    json rec = onlyLine(r)["reconciliation"];
    EXPECT_EQ(rec["outcome"], c.outcome) << c.name << rec.dump();
    EXPECT_EQ(rec["next_action"], c.next_action) << c.name;
  }
}

TEST_F(ConfigMigrateTest, SeveralProjectsWithoutAMatchForThePath) {
  tree_.WriteConfig(kLegacy);
  // Both projects lie under subfolders, so neither matches the file at the top and there is no way
  // to tell which is meant.
  store_.Add({.project_id = kRemoteID, .root = "apps/one"});
  store_.Add({.project_id = kMigrateOtherID, .root = "apps/two"});
  RunResult check = migrate({"--check", "--json"}, true);
  ASSERT_EQ(check.exit_code, 0) << check.Describe();
  json doc = onlyLine(check);
  // `--check` falls back to the ID in the file and reports the ambiguity, so the proposal can
  // still be inspected.
  EXPECT_EQ(doc["project_id"], kFileID);
  EXPECT_EQ(doc["reconciliation"]["outcome"], "catalog_ambiguous");

  RunResult write = migrate({"--write"}, true);
  // `--write` has to settle on an identity, and without a terminal it cannot ask. It fails instead
  // of picking one of the two.
  EXPECT_EQ(write.exit_code, 1) << write.Describe();
  EXPECT_THAT(write.err, HasSubstr("the verified repository has canonical projects but none "
                                   "matches this config path; rerun interactively to select one, "
                                   "or pass '--project <id>'"));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), kLegacy);

  // An explicit project of another root, nothing registered here: accepted.
  RunResult chosen = migrate({"--check", "--json", "--project", kMigrateOtherID}, true);
  ASSERT_EQ(chosen.exit_code, 0) << chosen.Describe();
  EXPECT_EQ(onlyLine(chosen)["project_id"], kMigrateOtherID);
}

TEST_F(ConfigMigrateTest, AnExplicitIDThatIsNotThePathsProject) {
  tree_.WriteConfig(kLegacy);
  store_.Add({.project_id = kRemoteID});
  // Unlike the test above, a project is registered for exactly this path, so another explicit ID
  // is a conflict and fails even with `--check`.
  RunResult r = migrate({"--check", "--project", kMigrateOtherID}, true);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: --project does not match the Tamso project registered for "
                               "this config path; omit --project to use the registered "
                               "project\n"));
}

TEST_F(ConfigMigrateTest, CatalogueRefusalsStayLocal) {
  tree_.WriteConfig(kLegacy);
  struct Case {
    int status;
    std::string code;
    std::string outcome;
  } cases[] = {
      {401, "unauthorized", "catalog_authentication_required"},
      {403, "forbidden", "catalog_access_denied"},
      {404, "repository_projects_inaccessible", "repository_inaccessible"},
      {503, "unavailable", "repository_provider_unavailable"},
  };
  for (const Case& c : cases) {
    // Replaces the catalogue that `store_` serves. `c` is copied into the handler, so it does not
    // depend on the loop variable.
    svc_.On("POST", kMigrateCatalog, [c](const RecordedRequest&) {
      return Reply::Json({{"code", c.code}, {"error", "refused"}}, c.status);
    });
    RunResult r = migrate({"--check", "--json"}, true);
    // A failed lookup does not fail the check: the proposal is made with the file's own ID, and
    // the reason is given in `reconciliation`.
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    json doc = onlyLine(r);
    EXPECT_EQ(doc["project_id"], kFileID);
    EXPECT_EQ(doc["reconciliation"]["status"], "skipped") << c.status;
    EXPECT_EQ(doc["reconciliation"]["outcome"], c.outcome) << c.status << doc.dump();
  }
}

TEST_F(ConfigMigrateTest, LegacyNamesResolvedOrRecordedWhy) {
  FakeApps apps(svc_, org_);
  apps.Add({.id = "a1b2c3d4-0000-4000-8000-0000000000a1", .name = "Shop iOS", .platform = "iOS"});
  // Differs from the "Shop Android" in `kLegacyNames` only in letter case, which must be enough
  // for it not to be found.
  apps.Add({.id = "a1b2c3d4-0000-4000-8000-0000000000a2",
            .name = "shop android",
            .platform = "Android"});
  FakeWorkflows workflows(svc_, org_);
  workflows.Add({.id = "f1b2c3d4-0000-4000-8000-0000000000f1", .name = "Smoke"});
  // Two workflows share one name, so "Twice" is ambiguous. "Nightly" is deliberately not added and
  // therefore has no match.
  workflows.Add({.id = "f1b2c3d4-0000-4000-8000-0000000000f2", .name = "Twice"});
  workflows.Add({.id = "f1b2c3d4-0000-4000-8000-0000000000f3", .name = "Twice"});
  tree_.WriteConfig(kLegacyNames);
  RunResult r = migrate({"--check", "--json"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  json doc = onlyLine(r);
  // Maps a dotted path to its code. List positions arrive as strings too, so the first workflow is
  // "pr_review.actions.workflows.0"; a second record for the same path would overwrite the first.
  std::map<std::string, std::string> codes;
  for (const auto& o : doc["omissions"]) {
    std::string path;
    for (const auto& p : o["path"])
      path += (path.empty() ? "" : ".") + p.get<std::string>();
    codes[path] = o["code"];
  }
  struct Expect {
    std::string path;
    std::string code;
  } expected[] = {
      {"pr_review.builds.ios.app", "legacy_app_reference_resolved"},
      // Names match exactly, letter case included.
      {"pr_review.builds.android.app", "legacy_app_name_not_found"},
      {"pr_review.actions.workflows.0", "legacy_workflow_reference_resolved"},
      {"pr_review.actions.workflows.1", "legacy_workflow_reference_not_found"},
      {"pr_review.actions.workflows.2", "legacy_workflow_reference_ambiguous"},
  };
  for (const Expect& e : expected)
    EXPECT_EQ(codes[e.path], e.code) << e.path << doc.dump();
  const json& configuration = doc["configuration"];
  // The resolved name ends up as an ID in another place: `pr_review.builds.ios.app` becomes
  // `app_id` under the build profile "pr-review".
  EXPECT_EQ(configuration["build"]["profiles"]["pr-review"]["ios"]["app_id"],
            "a1b2c3d4-0000-4000-8000-0000000000a1")
      << doc.dump();
  // Without a resolved app the Android entry is left out entirely, so no half-filled profile is
  // proposed.
  EXPECT_FALSE(configuration["build"]["profiles"]["pr-review"].contains("android"));
  // Of the three names only "Smoke" has a single match; the missing and the ambiguous one must not
  // leave a guess in the list.
  EXPECT_EQ(configuration["pr_review"]["workflow_ids"],
            json::array({"f1b2c3d4-0000-4000-8000-0000000000f1"}));
}

TEST_F(ConfigMigrateTest, SignedOutEveryNameSaysToSignIn) {
  tree_.WriteConfig(kLegacyNames);
  RunResult r = migrate({"--check", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = onlyLine(r);
  // The two kinds are recorded differently. Apps get one sign-in record per platform, here two.
  // Workflows get one sign-in record for the whole list plus one unresolved record per name, here
  // 1 + 3.
  int app_auth = 0, workflow_auth = 0, unresolved = 0;
  for (const auto& o : doc["omissions"]) {
    if (o["code"] == "legacy_app_authentication_required") {
      ++app_auth;
      EXPECT_THAT(o["message"].get<std::string>(), HasSubstr("run \"tamso auth login\""));
    }
    if (o["code"] == "workflow_authentication_required") {
      ++workflow_auth;
      // The path stops at the list and has no index, since the sign-in problem concerns all its
      // names at once.
      EXPECT_EQ(o["path"], json::array({"pr_review", "actions", "workflows"}));
    }
    if (o["code"] == "legacy_workflow_reference_unresolved") ++unresolved;
  }
  EXPECT_EQ(app_auth, 2) << doc.dump();
  EXPECT_EQ(workflow_auth, 1) << doc.dump();
  EXPECT_EQ(unresolved, 3) << doc.dump();
}

TEST_F(ConfigMigrateTest, TelemetryRecordsTheOutcomeAndCoarseProperties) {
  svc_.On("POST", kMigrateTelemetry, Reply::Json({{"ok", true}}));
  // Returns the last event of the nth batch, counted from 1. It waits for the batch because
  // delivery may finish after the command's output is read. The numbering relies on each run
  // sending one batch.
  auto completion = [&](size_t nth) {
    EXPECT_TRUE(svc_.WaitForCount("POST", kMigrateTelemetry, nth)) << svc_.Describe();
    auto batches = svc_.Requests("POST", kMigrateTelemetry);
    // The failed wait above does not stop the test, so this keeps `batches[nth - 1]` from reading
    // past the end.
    if (batches.size() < nth) return json::object();
    json events = batches[nth - 1].Json()["events"];
    return events.empty() ? json::object() : events.back();
  };
  // `migrate()` cannot be used here: this run has to remove the variable that turns telemetry off
  // from the command's environment.
  auto run = [&](std::vector<std::string> args) {
    RunOptions opts{.args = {"config", "migrate"},
                    .env = {{"TAMSO_API_KEY", org_.api_key}},
                    .service = &svc_,
                    .cwd = tree_.root(),
                    .unset = {"TAMSO_TELEMETRY_DISABLED"}};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    return RunTamso(opts);
  };
  tree_.WriteConfig(kLegacy);

  RunResult conflict = run({"--check", "--write"});
  EXPECT_EQ(conflict.exit_code, 1);
  json failed = completion(1);
  EXPECT_EQ(failed["properties"]["domain"], "config_migration") << failed.dump();
  EXPECT_EQ(failed["properties"]["domain_status"], "failed");
  // The recorded message is a fixed sentence and not the printed error about the two flags, so
  // nothing the user typed is sent along.
  EXPECT_EQ(failed["properties"]["error_message"], "project configuration migration failed");
  // The flags clash before any identity is worked out, so there is no source to record.
  EXPECT_FALSE(failed["properties"].contains("config_migration_identity_source"));

  RunResult proposal = run({"--check"});
  ASSERT_EQ(proposal.exit_code, 0) << proposal.Describe();
  json p = completion(2)["properties"];
  EXPECT_EQ(p["domain_status"], "proposal") << p.dump();
  // No project was added to the store, so although the run is signed in, the ID comes from the
  // file.
  EXPECT_EQ(p["config_migration_identity_source"], "local_existing");
  EXPECT_GT(p["config_migration_omitted_count"].get<int>(), 0);
  // `kLegacy` has one value that is replaced by a default, the iOS build's timeout of 0.
  EXPECT_EQ(p["config_migration_defaulted_count"], 1);
  EXPECT_TRUE(p["config_migration_resolved_count"].is_number());
  EXPECT_FALSE(p.contains("config_migration_backup_created"));
  // Counts and categories may be sent, but the project's ID must not appear anywhere in the
  // properties.
  EXPECT_THAT(p.dump(), Not(HasSubstr(kFileID)));

  RunResult written = run({"--write"});
  ASSERT_EQ(written.exit_code, 0) << written.Describe();
  json w = completion(3)["properties"];
  EXPECT_EQ(w["domain_status"], "migrated") << w.dump();
  EXPECT_EQ(w["config_migration_backup_created"], true);

  RunResult canonical = run({"--check"});
  ASSERT_EQ(canonical.exit_code, 0) << canonical.Describe();
  json c = completion(4)["properties"];
  EXPECT_EQ(c["domain_status"], "already_canonical") << c.dump();
  // The run before this one rewrote the file, so the same ID now counts as coming from a canonical
  // configuration, and there are no omissions left to count.
  EXPECT_EQ(c["config_migration_identity_source"], "existing_canonical");
  EXPECT_FALSE(c.contains("config_migration_omitted_count"));
}

}  // namespace
}  // namespace tamso::harness
