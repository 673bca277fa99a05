// Installing packages: layouts, records, links, refusals and a write killed
// at each of its steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "install_support.h"

namespace tamso::skillinstall::testing {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(SkillFileHash, OnlyTheOwnerWriteBitTakesPart) {
  EXPECT_EQ(skillFileHash("abc", 0644),
            "56a5fbc7d120e131992bd3e6ba177733989e962daf37d257c6e9e644c4217ad5");
  EXPECT_EQ(skillFileHash("abc", 0444),
            "588efe4211b26978921716f4dc5366d7bded02cfe8a859bba9728e74a5d2d112");
  EXPECT_EQ(skillFileHash("abc", 0755), skillFileHash("abc", 0600));
  EXPECT_EQ(skillFileHash("abc", 0577), skillFileHash("abc", 0444));
}

TEST(ApplySkillInstall, SharedLayoutPutsOnePackageInTheStoreAndLinksClaude) {
  harness::TempDir root;
  Lines lines;
  applyOutcome r =
      applySkillInstall(TestEnv(&lines), {Target(root, "claude"), Target(root, "cursor")},
                        {Catalog("tamso-cli-dev-loop")}, false, false);
  ASSERT_FALSE(r.error) << r.error->text();
  std::string package = root.Path(".agents/skills/tamso-cli-dev-loop");
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].Status, "installed");
  EXPECT_EQ(r.entries[0].Path, package);
  EXPECT_EQ(ReadText(package + "/SKILL.md"), skillcatalog::Get("tamso-cli-dev-loop")->Content);
  EXPECT_TRUE(stdfs::is_regular_file(package + "/agents/openai.yaml"));

  struct stat st {};
  ASSERT_EQ(::stat((package + "/.tamso-install.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((package + "/SKILL.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::string record_text = ReadText(package + "/.tamso-install.json");
  EXPECT_EQ(record_text.back(), '\n');
  auto record = nlohmann::ordered_json::parse(record_text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : record.items())
    keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "name", "cli_version", "files"}));
  EXPECT_EQ(record["schema_version"], 1);
  EXPECT_EQ(record["cli_version"], "1.2.3");
  std::vector<std::string> files;
  for (const auto& [k, v] : record["files"].items())
    files.push_back(k);
  EXPECT_EQ(files, (std::vector<std::string>{"SKILL.md", "agents/openai.yaml"}));
  EXPECT_EQ(record["files"]["SKILL.md"], skillFileHash(ReadText(package + "/SKILL.md"), 0644));

  std::string link = root.Path(".claude/skills/tamso-cli-dev-loop");
  ASSERT_TRUE(stdfs::is_symlink(link));
  EXPECT_EQ(stdfs::read_symlink(link).string(), "../../.agents/skills/tamso-cli-dev-loop");
  EXPECT_EQ(stdfs::canonical(link), stdfs::canonical(package));
  EXPECT_FALSE(stdfs::exists(root.Path(".cursor/skills/tamso-cli-dev-loop")));
  EXPECT_THAT(lines.Joined(),
              HasSubstr("dim: Reload your agent's skills or restart it if the new skills do not "
                        "appear.\n"));
  EXPECT_FALSE(HasLeftovers(root.Path(".agents/skills")));
  EXPECT_FALSE(HasLeftovers(root.Path(".claude/skills")));

  // Again, without force: unchanged, the link untouched.
  Lines again;
  applyOutcome second = applySkillInstall(TestEnv(&again), {Target(root, "claude")},
                                          {Catalog("tamso-cli-dev-loop")}, false, false);
  ASSERT_FALSE(second.error) << second.error->text();
  ASSERT_EQ(second.entries.size(), 1u);
  EXPECT_EQ(second.entries[0].Status, "unchanged");
  EXPECT_THAT(again.Joined(), HasSubstr("Reload your agent's skills"));
}

TEST(ApplySkillInstall, CopyModeMakesAnIndependentPackagePerAgent) {
  harness::TempDir root;
  applyOutcome r = applySkillInstall(TestEnv(), {Target(root, "claude"), Target(root, "cursor")},
                                     {Catalog("tamso-cli-create")}, false, true);
  ASSERT_FALSE(r.error) << r.error->text();
  ASSERT_EQ(r.entries.size(), 2u);
  for (const char* dir : {".claude/skills/tamso-cli-create", ".cursor/skills/tamso-cli-create"}) {
    std::string package = root.Path(dir);
    EXPECT_FALSE(stdfs::is_symlink(package)) << dir;
    EXPECT_TRUE(stdfs::is_regular_file(package + "/SKILL.md")) << dir;
    EXPECT_TRUE(stdfs::is_regular_file(package + "/.tamso-install.json")) << dir;
  }
  EXPECT_FALSE(stdfs::exists(root.Path(".agents")));
}

TEST(ApplySkillInstall, AnEntryInAnAgentDirectoryBlocksTheSharedLayout) {
  struct Case {
    std::string existing;  // made as a directory below the root
    std::string skill;
  };
  for (const Case& c : std::vector<Case>{
           {".claude/skills/tamso-cli-dev-loop", "tamso-cli-dev-loop"},
           {".codex/skills/tamso-cli-dev-loop", "tamso-cli-dev-loop"},
           {".cursor/skills/tamso-cli-auth-bypass-ios", "tamso-cli-auth-bypass"},
       }) {
    for (bool force : {false, true}) {
      harness::TempDir root;
      stdfs::create_directories(root.Path(c.existing));
      applyOutcome r =
          applySkillInstall(TestEnv(), {Target(root, "claude")}, {Catalog(c.skill)}, force, false);
      ASSERT_TRUE(r.error) << c.existing;
      EXPECT_EQ(r.error->text(), "existing installation at " + root.Path(c.existing) +
                                     " is preserved; move it aside before shared installation, "
                                     "or use --copy to keep its current location");
      EXPECT_TRUE(r.entries.empty());
      EXPECT_FALSE(stdfs::exists(root.Path(".agents"))) << c.existing;
    }
  }
  // In copy mode the same directory (with a readable skill) is left as it is.
  harness::TempDir root;
  root.Write(".claude/skills/tamso-cli-dev-loop/SKILL.md", "mine");
  applyOutcome r = applySkillInstall(TestEnv(), {Target(root, "claude")},
                                     {Catalog("tamso-cli-dev-loop")}, false, true);
  ASSERT_FALSE(r.error) << r.error->text();
  EXPECT_EQ(r.entries.at(0).Status, "unchanged");
  EXPECT_EQ(ReadText(root.Path(".claude/skills/tamso-cli-dev-loop/SKILL.md")), "mine");
}

TEST(ApplySkillInstall, RefusesEmptySelectionsAndBrokenLinks) {
  harness::TempDir root;
  EXPECT_EQ(applySkillInstall(TestEnv(), {}, {Catalog("tamso-cli")}, false, false).error->text(),
            "an installation requires at least one skill and one target");
  EXPECT_EQ(applySkillInstall(TestEnv(), {Target(root, "claude")}, {}, false, false).error->text(),
            "an installation requires at least one skill and one target");

  InstallEnv no_links = TestEnv();
  no_links.createSkillSymlink = [](const std::string&, const std::string&) -> base::Status {
    return base::Error("operation not permitted");
  };
  applyOutcome r =
      applySkillInstall(no_links, {Target(root, "claude")}, {Catalog("tamso-cli")}, false, false);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(),
            "Claude compatibility links are unavailable: operation not permitted; use --copy or "
            "choose Claude Code (copy mode) during init");
  EXPECT_FALSE(stdfs::exists(root.Path(".agents")));
  EXPECT_FALSE(HasLeftovers(root.Path(".claude/skills")));
}

TEST(ApplySkillInstall, ALinkThatPointsElsewhereFailsThatSkillOnly) {
  harness::TempDir root;
  stdfs::create_directories(root.Path("elsewhere"));
  stdfs::create_directories(root.Path(".claude/skills"));
  stdfs::create_directory_symlink("../../elsewhere", root.Path(".claude/skills/tamso-cli"));
  // The link is an entry in an agent directory: the shared layout refuses first.
  applyOutcome r =
      applySkillInstall(TestEnv(), {Target(root, "claude")}, {Catalog("tamso-cli")}, false, false);
  ASSERT_TRUE(r.error);
  EXPECT_THAT(r.error->text(), StartsWith("existing installation at "));
  // linkSkillForTarget itself names the link.
  base::Status st = linkSkillForTarget(TestEnv(), Target(root, "claude"), "tamso-cli",
                                       root.Path(".agents/skills/tamso-cli"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "existing link " + root.Path(".claude/skills/tamso-cli") +
                                   " points elsewhere; leaving it unchanged");
  stdfs::create_directories(root.Path(".claude/skills/tamso-mcp"));
  st = linkSkillForTarget(TestEnv(), Target(root, "claude"), "tamso-mcp",
                          root.Path(".agents/skills/tamso-mcp"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "legacy installation at " + root.Path(".claude/skills/tamso-mcp") +
                                   " is preserved; move it aside before retrying to avoid "
                                   "duplicate discovery");
}

TEST(InstallSkillTo, RefusesWhatItMustNotReplace) {
  harness::TempDir root;
  std::string base = root.Path("store");
  stdfs::create_directories(base);
  root.Write("store/tamso-cli", "a file");
  installOutcome r = installSkillTo(TestEnv(), base, Catalog("tamso-cli"), true);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(),
            "refusing to replace a symlink or non-directory at " + base + "/tamso-cli");
  EXPECT_EQ(r.skill_file, base + "/tamso-cli/SKILL.md");

  stdfs::create_directories(root.Path("real"));
  stdfs::create_directory_symlink(root.Path("real"), base + "/tamso-mcp");
  r = installSkillTo(TestEnv(), base, Catalog("tamso-mcp"), true);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(),
            "refusing to replace a symlink or non-directory at " + base + "/tamso-mcp");

  stdfs::create_directories(base + "/tamso-cli-create");
  r = installSkillTo(TestEnv(), base, Catalog("tamso-cli-create"), false);
  ASSERT_TRUE(r.error);
  EXPECT_THAT(r.error->text(),
              StartsWith("existing directory does not contain a readable skill: "));

  skillcatalog::Skill bad = Catalog("tamso-cli");
  for (const char* name : {"", ".", "..", "a/b", "a\\b"}) {
    bad.Name = name;
    r = installSkillTo(TestEnv(), base, bad, false);
    ASSERT_TRUE(r.error) << name;
    EXPECT_EQ(r.error->text(), "invalid skill directory name") << name;
  }
}

TEST(InstallSkillTo, ForceReplacesAndLeavesNoStagingOrBackup) {
  harness::TempDir root;
  std::string base = root.Path("store");
  ASSERT_FALSE(installSkillTo(TestEnv(nullptr, "1.0.0"), base, Catalog("tamso-cli"), false).error);
  AppendText(base + "/tamso-cli/SKILL.md", "\nlocal edit\n");
  root.Write("store/tamso-cli/extra.txt", "x");
  installOutcome r = installSkillTo(TestEnv(nullptr, "2.0.0"), base, Catalog("tamso-cli"), true);
  ASSERT_FALSE(r.error) << r.error->text();
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(ReadText(base + "/tamso-cli/SKILL.md"), Catalog("tamso-cli").Content);
  EXPECT_FALSE(stdfs::exists(base + "/tamso-cli/extra.txt"));
  EXPECT_EQ(nlohmann::json::parse(ReadText(base + "/tamso-cli/.tamso-install.json"))["cli_version"],
            "2.0.0");
  EXPECT_FALSE(HasLeftovers(base));
}

// A write killed at any of its steps leaves the previous package or the new
// one in place, never neither; the next install removes what the killed one
// left beside it.
TEST(InstallSkillTo, AKilledWriteLeavesTheOldOrTheNewPackage) {
  for (bool replacing : {false, true}) {
    for (const char* at : {"staged", "swapped", "checked"}) {
      if (!replacing && std::string_view(at) == "checked") continue;
      harness::TempDir root;
      std::string base = root.Path("store");
      std::string skill_md = base + "/tamso-cli/SKILL.md";
      if (replacing) {
        ASSERT_FALSE(installSkillTo(TestEnv(), base, Catalog("tamso-cli"), false).error);
        AppendText(skill_md, "OLD");
      }
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        InstallEnv env = TestEnv();
        std::string stop_at = at;
        env.at_step = [stop_at](std::string_view step) {
          if (step == stop_at) ::kill(::getpid(), SIGKILL);
        };
        (void)installSkillTo(env, base, Catalog("tamso-cli"), true);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << at << " was not reached";
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      std::string content = ReadText(skill_md);
      bool is_new = content == Catalog("tamso-cli").Content;
      bool is_old = replacing && content == Catalog("tamso-cli").Content + "OLD";
      EXPECT_TRUE(is_new || is_old || (!replacing && !stdfs::exists(base + "/tamso-cli")))
          << "replacing " << replacing << " killed at " << at;
      if (replacing) EXPECT_TRUE(stdfs::exists(skill_md)) << at;

      ASSERT_FALSE(installSkillTo(TestEnv(), base, Catalog("tamso-cli"), true).error) << at;
      EXPECT_EQ(ReadText(skill_md), Catalog("tamso-cli").Content) << at;
      EXPECT_FALSE(HasLeftovers(base)) << "replacing " << replacing << " killed at " << at;
    }
  }
}

TEST(ValidateSkillDestination, ResolvesTheNearestExistingAncestor) {
  harness::TempDir root;
  harness::TempDir outside;
  EXPECT_TRUE(validateSkillDestination(root.Path("a/b/c"), root.path()).ok());
  stdfs::create_directories(root.Path("..x"));
  EXPECT_TRUE(validateSkillDestination(root.Path("..x/skills"), root.path()).ok());
  stdfs::create_directory_symlink(outside.path(), root.Path(".claude"));
  base::Status st = validateSkillDestination(root.Path(".claude/skills"), root.path());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "skill destination " + root.Path(".claude/skills") +
                                   " resolves outside the selected project or home directory");
}

}  // namespace
}  // namespace tamso::skillinstall::testing
