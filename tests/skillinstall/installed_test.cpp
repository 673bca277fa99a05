// Installed packages: the record read, the scan of a scope and the update's
// decision for each package.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "install_support.h"

namespace tamso::skillinstall::testing {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string ValidRecord() {
  return R"({"schema_version":1,"name":"tamso-cli","cli_version":"x","files":{"SKILL.md":")" +
         std::string(64, 'a') + R"("}})";
}

TEST(ReadInstalledSkillState, ValidatesTheRecord) {
  struct Case {
    std::string record;
    std::string error;  // empty: accepted; a prefix for decoding errors
  };
  std::string hash(64, 'a');
  for (const Case& c : std::vector<Case>{
           {ValidRecord(), ""},
           {R"({"schema_version":1,"name":"tamso-cli","files":{"SKILL.md":")" +
                std::string(64, 'F') + R"("},"extra":true})",
            ""},
           {"not json", "invalid installation record: "},
           {R"({"schema_version":2,"name":"tamso-cli","files":{"SKILL.md":")" + hash + R"("}})",
            "unsupported or invalid installation record"},
           {R"({"schema_version":1,"name":"tamso-cli-auth-bypass-ios","files":{"SKILL.md":")" +
                hash + R"("}})",
            "unsupported or invalid installation record"},
           {R"({"schema_version":1,"name":"tamso-cli","files":{}})",
            "unsupported or invalid installation record"},
           {R"({"schema_version":1,"name":"tamso-cli","files":{"SKILL.md":""}})",
            "unsupported or invalid installation record"},
           {R"({"schema_version":1,"name":"tamso-cli","files":{"SKILL.md":")" + hash +
                R"(","../outside":")" + hash + R"("}})",
            "invalid installation record file entry"},
           {R"({"schema_version":1,"name":"tamso-cli","files":{"SKILL.md":")" + hash +
                R"(","/etc/passwd":")" + hash + R"("}})",
            "invalid installation record file entry"},
           {R"({"schema_version":1,"name":"tamso-cli","files":{"SKILL.md":")" + hash +
                R"(","a\\b":")" + hash + R"("}})",
            "invalid installation record file entry"},
           {R"({"schema_version":1,"name":"tamso-cli","files":{"SKILL.md":"abc"}})",
            "invalid installation record file entry"},
           {R"({"schema_version":1,"name":"tamso-cli","files":{"SKILL.md":")" +
                std::string(64, 'g') + R"("}})",
            "invalid installation record file hash"},
       }) {
    harness::TempDir dir;
    dir.Write(".tamso-install.json", c.record);
    auto r = readInstalledSkillState(dir.path());
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.record << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r.ok()) << c.record;
      EXPECT_THAT(r.error().text(), StartsWith(c.error)) << c.record;
    }
  }
}

TEST(ReadInstalledSkillState, RefusesIrregularAndOversizedRecords) {
  harness::TempDir dir;
  // Exactly 1 MiB is accepted, one byte more is not.
  std::string record = ValidRecord();
  record.append(1048576 - record.size(), ' ');
  dir.Write("a/.tamso-install.json", record);
  EXPECT_TRUE(readInstalledSkillState(dir.Path("a")).ok());
  dir.Write("b/.tamso-install.json", record + " ");
  EXPECT_EQ(readInstalledSkillState(dir.Path("b")).error().text(), "invalid installation record");
  // A link to a valid record, and a directory, are not records.
  stdfs::create_directories(dir.Path("c"));
  stdfs::create_symlink(dir.Path("a/.tamso-install.json"), dir.Path("c/.tamso-install.json"));
  EXPECT_EQ(readInstalledSkillState(dir.Path("c")).error().text(), "invalid installation record");
  stdfs::create_directories(dir.Path("d/.tamso-install.json"));
  EXPECT_EQ(readInstalledSkillState(dir.Path("d")).error().text(), "invalid installation record");
  EXPECT_FALSE(readInstalledSkillState(dir.Path("missing")).ok());
}

// A scope with one freshly installed package in the shared store.
struct InstalledScope {
  harness::TempDir root;
  std::string store = root.Path(".agents/skills");
  std::string package = store + "/tamso-cli-dev-loop";

  InstalledScope() {
    applyOutcome r = applySkillInstall(TestEnv(), {Target(root, "claude")},
                                       {Catalog("tamso-cli-dev-loop")}, false, false);
    if (r.error) throw std::runtime_error(r.error->text());
  }
};

TEST(UpdateInstalledSkills, FollowsTheDecisionTable) {
  struct Case {
    std::string name;
    std::function<void(InstalledScope&)> change;
    std::string status;
    std::string reason;
  };
  const std::string file = "/tamso-cli-dev-loop";
  for (const Case& c : std::vector<Case>{
           {"untouched", [](InstalledScope&) {}, "updated", ""},
           {"edited", [](InstalledScope& s) { AppendText(s.package + "/SKILL.md", "mine\n"); },
            "preserved", "local changes at SKILL.md; leaving skill unchanged"},
           {"read-only",
            [](InstalledScope& s) { ::chmod((s.package + "/SKILL.md").c_str(), 0444); },
            "preserved", "local changes at SKILL.md; leaving skill unchanged"},
           {"executable",
            [](InstalledScope& s) { ::chmod((s.package + "/SKILL.md").c_str(), 0755); }, "updated",
            ""},
           {"new file",
            [](InstalledScope& s) {
              s.root.Write(".agents/skills/tamso-cli-dev-loop/agents/notes.md", "x");
            },
            "preserved", "local file at agents/notes.md; leaving skill unchanged"},
           {"new directory",
            [](InstalledScope& s) { stdfs::create_directories(s.package + "/drafts"); },
            "preserved", "local directory at drafts; leaving skill unchanged"},
           {"removed file",
            [](InstalledScope& s) { stdfs::remove(s.package + "/agents/openai.yaml"); },
            "preserved", "installed files were removed; leaving skill unchanged"},
           {"symlink",
            [](InstalledScope& s) {
              stdfs::create_symlink("/etc/hostname", s.package + "/link.md");
            },
            "preserved", "local symlink at link.md; leaving skill unchanged"},
           {"replaced by a link",
            [](InstalledScope& s) {
              s.root.Write("outside.md", "x");
              stdfs::remove(s.package + "/SKILL.md");
              stdfs::create_symlink(s.root.Path("outside.md"), s.package + "/SKILL.md");
            },
            "preserved", "local symlink at SKILL.md; leaving skill unchanged"},
           {"pipe", [](InstalledScope& s) { ::mkfifo((s.package + "/pipe").c_str(), 0600); },
            "preserved", "non-regular file at pipe; leaving skill unchanged"},
           {"no record",
            [](InstalledScope& s) { stdfs::remove(s.package + "/.tamso-install.json"); },
            "preserved",
            "not managed by Tamso; reinstall explicitly with --name tamso-cli-dev-loop --force "
            "to adopt it"},
           {"bad record",
            [](InstalledScope& s) {
              s.root.Write(".agents/skills/tamso-cli-dev-loop/.tamso-install.json", "{");
            },
            "preserved", "invalid installation record: "},
       }) {
    InstalledScope scope;
    c.change(scope);
    std::string before = ReadText(scope.package + "/SKILL.md");
    Lines lines;
    auto r = updateInstalledSkills(TestEnv(&lines, "9.9.9"), scope.root.path(), {});
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
    ASSERT_EQ(r->entries.size(), 1u) << c.name;
    const skillInstallEntry& e = r->entries[0];
    EXPECT_EQ(e.Name, "tamso-cli-dev-loop") << c.name;
    EXPECT_EQ(e.Path, stdfs::canonical(scope.package).string()) << c.name;
    EXPECT_EQ(e.Status, c.status) << c.name;
    EXPECT_THAT(e.Reason, StartsWith(c.reason)) << c.name;
    if (c.status == "updated") {
      EXPECT_FALSE(r->error) << c.name;
      auto record = nlohmann::json::parse(ReadText(scope.package + "/.tamso-install.json"));
      EXPECT_EQ(record["cli_version"], "9.9.9") << c.name;
      EXPECT_TRUE(validateManagedSkill(scope.package, "tamso-cli-dev-loop") == std::nullopt);
    } else {
      ASSERT_TRUE(r->error) << c.name;
      EXPECT_THAT(r->error->text(), StartsWith("tamso-cli-dev-loop: " + c.reason)) << c.name;
      EXPECT_EQ(ReadText(scope.package + "/SKILL.md"), before) << c.name;
    }
    EXPECT_THAT(lines.Joined(), HasSubstr("info: tamso-cli-dev-loop: " + c.status + "\n"));
    EXPECT_FALSE(HasLeftovers(scope.store)) << c.name;
  }
}

TEST(UpdateInstalledSkills, AnEditMadeDuringTheUpdateIsKept) {
  InstalledScope scope;
  InstallEnv env = TestEnv();
  std::string skill_md = scope.package + "/SKILL.md";
  // Edited after the check and before the new package is put in place.
  env.at_step = [skill_md](std::string_view step) {
    if (step == "staged") AppendText(skill_md, "edited meanwhile\n");
  };
  auto r = updateInstalledSkills(env, scope.root.path(), {});
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].Status, "preserved");
  EXPECT_EQ(r->entries[0].Reason, "local changes at SKILL.md; leaving skill unchanged");
  EXPECT_THAT(ReadText(skill_md), HasSubstr("edited meanwhile\n"));
  EXPECT_FALSE(HasLeftovers(scope.store));
}

TEST(UpdateInstalledSkills, ChecksNamesBeforeChangingAnything) {
  InstalledScope scope;
  auto unknown = updateInstalledSkills(TestEnv(), scope.root.path(), {"nope"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "unknown skill \"nope\"");
  auto missing =
      updateInstalledSkills(TestEnv(), scope.root.path(), {"tamso-cli-dev-loop", "tamso-mcp"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "tamso-mcp is not installed in this scope");

  harness::TempDir empty;
  Lines lines;
  auto none = updateInstalledSkills(TestEnv(&lines), empty.path(), {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->entries.empty());
  EXPECT_FALSE(none->error);
  EXPECT_EQ(lines.Joined(), "info: No installed skills in this scope; nothing changed.\n");
}

TEST(InstalledSkillPaths, ListsEachPackageOnceUnderItsName) {
  InstalledScope scope;
  // A package moved to another catalog name, one moved outside the catalog's
  // names (found through its record), an alias directory, and a plain file.
  ASSERT_FALSE(installSkillTo(TestEnv(), scope.store, Catalog("tamso-cli"), false).error);
  stdfs::rename(scope.store + "/tamso-cli", scope.store + "/tamso-mcp");
  ASSERT_FALSE(installSkillTo(TestEnv(), scope.store, Catalog("tamso-cli-create"), false).error);
  stdfs::rename(scope.store + "/tamso-cli-create", scope.store + "/my-create");
  scope.root.Write(".cursor/skills/tamso-cli-auth-bypass-ios/SKILL.md", "x");
  scope.root.Write(".cursor/skills/README.md", "x");
  auto entries = installedSkillPaths(scope.root.path());
  ASSERT_TRUE(entries.ok()) << entries.error().text();
  std::vector<std::pair<std::string, std::string>> got;
  for (const skillInstallEntry& e : *entries) {
    got.emplace_back(e.Name, stdfs::path(e.Path).filename().string());
    EXPECT_EQ(e.Status, "installed");
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"tamso-cli-create", "my-create"},
                     {"tamso-cli-dev-loop", "tamso-cli-dev-loop"},
                     {"tamso-mcp", "tamso-mcp"},
                     {"tamso-cli-auth-bypass", "tamso-cli-auth-bypass-ios"},
                 }));

  auto r = updateInstalledSkills(TestEnv(), scope.root.path(), {});
  ASSERT_TRUE(r.ok()) << r.error().text();
  std::map<std::string, std::string> reasons;
  for (const skillInstallEntry& e : r->entries)
    reasons[stdfs::path(e.Path).filename().string()] = e.Status + ": " + e.Reason;
  EXPECT_EQ(reasons["my-create"], "preserved: skill directory was renamed; leaving it unchanged");
  EXPECT_EQ(reasons["tamso-mcp"], "preserved: unsupported or invalid installation record");
  EXPECT_EQ(reasons["tamso-cli-auth-bypass-ios"],
            "preserved: skill directory was renamed; leaving it unchanged");
  EXPECT_EQ(reasons["tamso-cli-dev-loop"], "updated: ");
}

TEST(InstalledSkillPaths, StopsAtAnEntryOutsideTheScope) {
  harness::TempDir root;
  harness::TempDir outside;
  outside.Write("tamso-cli/SKILL.md", "x");
  stdfs::create_directories(root.Path(".agents/skills"));
  stdfs::create_directory_symlink(outside.Path("tamso-cli"), root.Path(".agents/skills/tamso-cli"));
  auto r = installedSkillPaths(root.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "skill destination " + root.Path(".agents/skills/tamso-cli") +
                                  " resolves outside the selected project or home directory");
  stdfs::remove(root.Path(".agents/skills/tamso-cli"));
  stdfs::create_directory_symlink(root.Path("gone"), root.Path(".agents/skills/tamso-cli"));
  r = installedSkillPaths(root.path());
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().text(), HasSubstr(root.Path(".agents/skills/tamso-cli")));
}

}  // namespace
}  // namespace tamso::skillinstall::testing
