// The skill commands through the real binary, in a throw-away project and
// home.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

constexpr const char* kAllNames =
    "tamso-cli, tamso-cli-create, tamso-cli-analyze, tamso-cli-optimize-tests, "
    "tamso-cli-dev-loop, tamso-cli-tovra, tamso-cli-tovra-review, tamso-cli-auth-bypass, "
    "tamso-mcp, tamso-mcp-create, tamso-mcp-analyze, tamso-mcp-dev-loop";

class SkillCommand : public ::testing::Test {
 protected:
  RunResult run(std::vector<std::string> args, RunOptions extra = {}) {
    extra.args = std::move(args);
    if (extra.home.empty()) extra.home = home_.path();
    if (extra.cwd.empty()) extra.cwd = project_.path();
    return RunTamso(extra);
  }
  TempDir home_{"tamso-home-"};
  TempDir project_{"tamso-project-"};
};

TEST_F(SkillCommand, ListShowsThePublicSkillsOrAll) {
  RunResult r = run({"skill", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_THAT(lines[0], StartsWith("tamso-cli-dev-loop \u2014 "));
  EXPECT_THAT(lines[1], StartsWith("tamso-cli-tovra \u2014 "));
  EXPECT_THAT(lines[2], StartsWith("tamso-cli-create \u2014 "));
  EXPECT_THAT(lines[3], StartsWith("tamso-cli-auth-bypass \u2014 "));
  EXPECT_THAT(r.err, HasSubstr("Choose skills with tamso skill install, or pass --name <skill>. "
                               "Use list --all for optional skills."));

  RunResult all = run({"skill", "list", "--all"});
  ASSERT_EQ(all.exit_code, 0) << all.Describe();
  EXPECT_EQ(Lines(all.out).size(), 12u);
  EXPECT_THAT(all.out, StartsWith("tamso-cli \u2014 Base CLI skill"));

  RunResult json = run({"skill", "list", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.Describe();
  EXPECT_EQ(Lines(json.out).size(), 1u);
  EXPECT_THAT(json.out,
              StartsWith("{\"skills\":[{\"name\":\"tamso-cli-dev-loop\",\"description\":"));
  EXPECT_THAT(json.err, Not(HasSubstr("Choose skills")));

  RunResult installed = run({"skill", "list", "--installed", "--all", "--json"});
  ASSERT_EQ(installed.exit_code, 0) << installed.Describe();
  EXPECT_EQ(installed.out, "{\"skills\":[]}\n");
}

TEST_F(SkillCommand, ShowAndExport) {
  RunResult show = run({"skill", "show", "--name", "tamso-cli-auth-bypass-ios"});
  ASSERT_EQ(show.exit_code, 0) << show.Describe();
  EXPECT_THAT(show.out, StartsWith("---\nname: tamso-cli-auth-bypass\n"));
  std::string content = show.out;

  RunResult missing = run({"skill", "show"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err,
              HasSubstr(std::string("Error: --name is required. Available skills: ") + kAllNames));
  RunResult unknown = run({"skill", "export", "--name", " nope "});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("Error: unknown skill \"nope\". Available skills: "));

  RunResult exported = run({"skill", "export", "--name", "tamso-cli-create"});
  ASSERT_EQ(exported.exit_code, 0) << exported.Describe();
  EXPECT_THAT(exported.err, HasSubstr("Exported tamso-cli-create to SKILL.md"));
  std::string written = ReadFile(project_.Path("SKILL.md"));
  EXPECT_THAT(written, StartsWith("---\nname: tamso-cli-create\n"));
  struct stat st {};
  ASSERT_EQ(::stat(project_.Path("SKILL.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // An existing file is replaced only with --force.
  project_.Write("SKILL.md", "mine");
  RunResult refused = run({"skill", "export", "--name", "tamso-cli-auth-bypass"});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_THAT(refused.err, HasSubstr("Error: SKILL.md already exists; pass --force to replace it"));
  EXPECT_EQ(ReadFile(project_.Path("SKILL.md")), "mine");
  RunResult forced = run({"skill", "export", "--name", "tamso-cli-auth-bypass", "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_EQ(ReadFile(project_.Path("SKILL.md")), content);

  RunResult nested = run({"skill", "export", "--name", "tamso-mcp", "-o", "out/deeper/S.md"});
  EXPECT_EQ(nested.exit_code, 0) << nested.Describe();
  EXPECT_THAT(nested.err, HasSubstr("Exported tamso-mcp to out/deeper/S.md"));
  EXPECT_THAT(ReadFile(project_.Path("out/deeper/S.md")), StartsWith("---\nname: tamso-mcp\n"));
}

TEST_F(SkillCommand, InstallSharesPackagesAndLinksClaude) {
  RunResult r = run({"skill", "install", "--name", "tamso-cli-create", "--name",
                     "tamso-cli-create,tamso-cli-dev-loop", "--claude", "--cursor", "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  for (const char* name : {"tamso-cli-create", "tamso-cli-dev-loop"}) {
    std::string package = project_.Path(std::string(".agents/skills/") + name);
    EXPECT_TRUE(stdfs::is_regular_file(package + "/SKILL.md")) << name;
    EXPECT_TRUE(stdfs::is_regular_file(package + "/.tamso-install.json")) << name;
    std::string link = project_.Path(std::string(".claude/skills/") + name);
    ASSERT_TRUE(stdfs::is_symlink(link)) << name;
    EXPECT_EQ(stdfs::read_symlink(link).string(), std::string("../../.agents/skills/") + name);
    EXPECT_FALSE(stdfs::exists(project_.Path(std::string(".cursor/skills/") + name)));
  }
  EXPECT_LT(r.err.find("tamso-cli-create: installed"), r.err.find("tamso-cli-dev-loop: installed"));
  EXPECT_THAT(r.err, HasSubstr("Reload your agent's skills"));
  for (const auto& e : stdfs::directory_iterator(project_.Path(".agents/skills"))) {
    EXPECT_THAT(e.path().filename().string(), Not(StartsWith(".tamso-skill-")));
  }

  RunResult listed = run({"skill", "list", "--installed"});
  ASSERT_EQ(listed.exit_code, 0) << listed.Describe();
  EXPECT_EQ(Lines(listed.out).size(), 2u) << listed.out;

  RunResult update = run({"skill", "update", "--json"});
  ASSERT_EQ(update.exit_code, 0) << update.Describe();
  EXPECT_THAT(update.out, HasSubstr("\"status\":\"updated\""));

  std::ofstream(project_.Path(".agents/skills/tamso-cli-create/SKILL.md"), std::ios::app) << "x\n";
  RunResult preserved = run({"skill", "update", "tamso-cli-create"});
  EXPECT_EQ(preserved.exit_code, 1) << preserved.Describe();
  EXPECT_THAT(preserved.err, HasSubstr("Error: tamso-cli-create: local changes at SKILL.md; "
                                       "leaving skill unchanged"));
  EXPECT_THAT(ReadFile(project_.Path(".agents/skills/tamso-cli-create/SKILL.md")),
              ::testing::EndsWith("x\n"));

  RunResult global = run({"skill", "update", "--global", "tamso-cli-create"});
  EXPECT_EQ(global.exit_code, 1);
  EXPECT_THAT(global.err, HasSubstr("Error: tamso-cli-create is not installed in this scope"));
}

TEST_F(SkillCommand, ARecordOfAnotherSchemaNamesItsFileAndTheReinstall) {
  RunResult r = run({"skill", "install", "--name", "tamso-cli-create", "--cursor", "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  const std::string record = project_.Path(".agents/skills/tamso-cli-create/.tamso-install.json");
  std::string text = ReadFile(record);
  const std::string one = "\"schema_version\": 1";
  size_t at = text.find(one);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, one.size(), "\"schema_version\": 2");
  std::ofstream(record, std::ios::trunc) << text;

  RunResult update = run({"skill", "update", "tamso-cli-create"});
  EXPECT_EQ(update.exit_code, 1) << update.Describe();
  EXPECT_THAT(update.err, HasSubstr("unsupported or invalid installation record (" + record + ")"))
      << update.Describe();
  EXPECT_THAT(update.err, HasSubstr("run 'tamso skill install --name tamso-cli-create --force'"))
      << update.Describe();
}

TEST_F(SkillCommand, CopyModeAndLegacyEntries) {
  RunResult copy = run({"skill", "install", "--name", "tamso-cli", "--claude", "--copy", "-y"});
  ASSERT_EQ(copy.exit_code, 0) << copy.Describe();
  EXPECT_FALSE(stdfs::is_symlink(project_.Path(".claude/skills/tamso-cli")));
  EXPECT_TRUE(stdfs::is_regular_file(project_.Path(".claude/skills/tamso-cli/SKILL.md")));
  EXPECT_FALSE(stdfs::exists(project_.Path(".agents")));

  // The copy blocks a later shared install, also with --force.
  for (bool force : {false, true}) {
    std::vector<std::string> args{"skill", "install", "--name", "tamso-cli", "--claude", "-y"};
    if (force) args.push_back("--force");
    RunResult shared = run(args);
    EXPECT_EQ(shared.exit_code, 1) << shared.Describe();
    EXPECT_THAT(shared.err, HasSubstr("Error: existing installation at .claude/skills/tamso-cli is "
                                      "preserved; move it aside before shared installation, or "
                                      "use --copy to keep its current location"));
    EXPECT_FALSE(stdfs::exists(project_.Path(".agents")));
  }
}

TEST_F(SkillCommand, InstallChoosesSkillsAndAgentsOrFails) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"skill", "install", "--yes"},
            "choose skills explicitly with --name <skill> or --all; --yes does not select skills"},
           {{"skill", "install", "--all", "--name", "tamso-cli"},
            "--all cannot be combined with --name, --skill, --cli, or --mcp"},
           {{"skill", "install", "--skill", "tamso-cli", "--mcp"},
            "--name cannot be combined with --cli or --mcp"},
           {{"skill", "install", "--name", " , "},
            std::string("no valid skill names provided. Available skills: ") + kAllNames},
           {{"skill", "install", "--name", "tamso-cli", "--agent", "Cursor"},
            "unknown agent \"Cursor\"; choose cursor, codex, or claude-code"},
           {{"skill", "install", "--name", "tamso-cli", "-y"},
            "no agent selected or detected; pass --agent cursor, --agent codex, or --agent "
            "claude-code"},
           {{"skill", "tamso-cli-dev-loop", "install", "--all", "--claude", "--yes"},
            "--all cannot be combined with --name, --skill, --cli, or --mcp"},
           {{"skill", "tamso-cli-dev-loop", "install", "--cli", "--claude", "--yes"},
            "--name cannot be combined with --cli or --mcp"},
       }) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error + "\n")) << c.args.back();
  }
  EXPECT_FALSE(stdfs::exists(project_.Path(".agents")));

  // --cli picks the eight CLI skills; --agent claude-code and --claude are one target.
  RunResult cli =
      run({"skill", "install", "--cli", "--agent", "claude-code", "--claude", "--json"});
  ASSERT_EQ(cli.exit_code, 0) << cli.Describe();
  RunResult names = RunProgram("jq", {.args = {"-c", "[.skills[].name]"}, .stdin_data = cli.out});
  EXPECT_EQ(
      names.out,
      "[\"tamso-cli\",\"tamso-cli-create\",\"tamso-cli-analyze\",\"tamso-cli-optimize-tests\","
      "\"tamso-cli-dev-loop\",\"tamso-cli-tovra\",\"tamso-cli-tovra-review\","
      "\"tamso-cli-auth-bypass\"]\n");
}

TEST_F(SkillCommand, DetectedAgentsAndTheShortcut) {
  stdfs::create_directories(home_.Path(".codex"));
  RunResult r = run({"skill", "tamso-cli-dev-loop", "install", "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_TRUE(stdfs::is_regular_file(project_.Path(".agents/skills/tamso-cli-dev-loop/SKILL.md")));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(project_.Path(".agents/skills")),
                          stdfs::directory_iterator{}),
            1);
  EXPECT_FALSE(stdfs::exists(project_.Path(".codex/skills/tamso-cli-dev-loop")));
}

TEST_F(SkillCommand, JSONIsPrintedWhenSomeSkillsFail) {
  project_.Write(".agents/skills/tamso-cli", "not a package");
  RunResult r = run({"skill", "install", "--name", "tamso-cli,tamso-mcp", "--codex", "--json"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  RunResult q = RunProgram("jq", {.args = {"-c", "[.skills[] | [.name, .status, has(\"reason\")]]"},
                                  .stdin_data = r.out});
  EXPECT_EQ(q.out, "[[\"tamso-cli\",\"failed\",true],[\"tamso-mcp\",\"installed\",false]]\n");
  EXPECT_THAT(r.err,
              HasSubstr("Error: tamso-cli: refusing to replace a symlink or non-directory at "
                        ".agents/skills/tamso-cli\n"));
}

TEST_F(SkillCommand, ADeclinedPlanChangesNothing) {
  RunResult r = run({"skill", "install", "--name", "tamso-cli", "--claude"},
                    {.pty = true, .steps = {{"Install the selected skills?", "n\r"}}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("  tamso-cli"));
  EXPECT_THAT(r.out, HasSubstr("Shared packages: .agents/skills"));
  EXPECT_THAT(r.out, HasSubstr("  Agent: claude"));
  EXPECT_FALSE(stdfs::exists(project_.Path(".agents/skills/tamso-cli")));
  EXPECT_FALSE(stdfs::exists(project_.Path(".claude/skills/tamso-cli")));
}

}  // namespace
}  // namespace tamso::harness
