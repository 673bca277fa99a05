// Project setup states of real git worktrees, with the remedy of each.
#include "mcp/setup_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json/codec.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "mcp_fixture.h"
#include "outcome/outcome.h"

namespace tamso::mcp {
namespace {

using harness::TempDir;
using harness::TempWorktree;
using testing::RunCommandLine;
using testing::ScopedEnv;

// Parses as YAML but must be classed as legacy_config, not invalid; the migration tests rest on
// that difference from kBrokenConfig.
constexpr char kLegacyConfig[] =
    "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\ntests: {}\n";
// The flow sequence is opened and never closed, so the text fails in the YAML parser itself,
// before any field of the project can be looked at.
constexpr char kBrokenConfig[] = "project: [\n";

// Encoding the whole remedy lets one string comparison pin the key order and also which keys are
// left out when unset. An absent remedy becomes "none", which is not JSON and so cannot match an
// encoded one.
std::string remediationJSON(const setupProjectStatus& s) {
  return s.Remediation ? *base::json::Encode(*s.Remediation) : "none";
}

class SetupState : public ::testing::Test {
 protected:
  // The expected command lines below start with the bare word tamso, so a value for this variable
  // in the developer's own environment must not reach the resolver.
  ScopedEnv env_{{{"TAMSO_MCP_EXECUTABLE", std::nullopt}}};
};

TEST_F(SetupState, InitializedFromTheRootAndFromBelowIt) {
  TempWorktree wt(testing::kProjectConfig, {{"src/app/main.c", ""}});
  // The second start directory has no .tamso of its own, so the resolver has to walk up from
  // src/app; both passes must report the worktree root and not the directory they started from.
  for (const std::string& dir : {wt.root(), wt.Path("src/app")}) {
    setupProjectStatus s = resolveSetupProjectStateForMode(dir);
    EXPECT_EQ(s.State, "initialized") << dir;
    EXPECT_EQ(s.ProjectDirectory, wt.root());
    EXPECT_FALSE(s.Remediation) << remediationJSON(s);
    EXPECT_EQ(s.Message, "");
  }
}

// One worktree is resolved twice with a project added in between, so the second call must look at
// the disk again; an answer remembered for this root would still say nested.
TEST_F(SetupState, OneProjectBelowIsNestedAndTwoAreAmbiguous) {
  TempWorktree wt({}, {{"apps/mobile/.tamso/config.yaml", testing::kProjectConfig}});
  setupProjectStatus nested = resolveSetupProjectStateForMode(wt.root());
  EXPECT_EQ(nested.State, "nested");
  EXPECT_EQ(nested.ProjectDirectory, wt.Path("apps/mobile"));
  EXPECT_FALSE(nested.Remediation);

  wt.Write("apps/admin/.tamso/config.yaml", testing::kProjectConfig);
  setupProjectStatus ambiguous = resolveSetupProjectStateForMode(wt.root());
  EXPECT_EQ(ambiguous.State, "ambiguous");
  // With two candidates none is picked, so the directory stays empty and the choice moves to
  // candidate_roots.
  EXPECT_EQ(ambiguous.ProjectDirectory, "");
  // apps/admin is written after apps/mobile but is expected first, so candidates must come in path
  // order and not in the order of creation. The message below lists them in the same order.
  EXPECT_EQ(remediationJSON(ambiguous),
            R"({"action_kind":"select_project_dir","working_directory":")" + wt.root() +
                R"(","candidate_roots":[")" + wt.Path("apps/admin") + R"(",")" +
                wt.Path("apps/mobile") + R"("],"restart_required":false})");
  EXPECT_EQ(ambiguous.Message, "multiple initialized Tamso projects found under \"" + wt.root() +
                                   "\": " + wt.Path("apps/admin") + ", " + wt.Path("apps/mobile") +
                                   "; retry with project_dir set to one candidate root");
}

// Needs a temporary directory that does not itself lie inside a Git worktree, or the walk upwards
// would find one and the state would differ.
TEST_F(SetupState, OutsideGitSelectsAProjectDirectory) {
  TempDir dir("tamso-mcp-nogit-");
  setupProjectStatus s = resolveSetupProjectStateForMode(dir.path());
  EXPECT_EQ(s.State, "outside_git");
  EXPECT_EQ(s.ProjectDirectory, "");
  EXPECT_TRUE(s.Failure);
  // Unlike the ambiguous remedy, this one names an environment variable and has no candidate_roots
  // key, since outside a worktree there is nothing to search.
  EXPECT_EQ(remediationJSON(s), R"({"action_kind":"select_project_dir","env_name":)"
                                R"("TAMSO_PROJECT_DIR","working_directory":")" +
                                    dir.path() + R"(","restart_required":false})");
  EXPECT_EQ(s.Message,
            "Tamso project configuration requires an active Git worktree; select a project "
            "directory inside one and retry");
}

TEST_F(SetupState, NotInitializedOffersPullAndInit) {
  TempWorktree wt({}, {{"README", "x"}});
  setupProjectStatus s = resolveSetupProjectStateForMode(wt.root());
  EXPECT_EQ(s.State, "not_initialized");
  ASSERT_TRUE(s.Remediation);
  EXPECT_EQ(s.Remediation->ActionKind, "command");
  // The path is expected without quotes, which holds only while the temporary root contains no
  // character that needs quoting in a shell.
  EXPECT_EQ(s.Remediation->Command, "tamso -C " + wt.root() + " config pull");
  EXPECT_EQ(s.Remediation->AlternativeCommand, "tamso -C " + wt.root() + " init --non-interactive");
  EXPECT_EQ(s.Remediation->WorkingDirectory, wt.root());
  EXPECT_EQ(s.Message, "no Tamso project config was found; run \"tamso -C " + wt.root() +
                           " config pull\" to restore an existing project, or \"tamso -C " +
                           wt.root() + " init --non-interactive\" to create a new one");
  ASSERT_TRUE(s.Failure);
  // Callers can tell a missing project from other failures by the error's type, so the typed cause
  // has to survive in Failure and not just its text.
  EXPECT_TRUE(base::As<config::MissingProjectRootError>(*s.Failure));
}

TEST_F(SetupState, LegacyConfigChecksThenWrites) {
  TempWorktree wt(kLegacyConfig);
  setupProjectStatus s = resolveSetupProjectStateForMode(wt.root());
  EXPECT_EQ(s.State, "legacy_config");
  EXPECT_EQ(s.ProjectDirectory, wt.root());
  ASSERT_TRUE(s.Remediation);
  std::string check = "tamso -C " + wt.root() + " config migrate --check --json";
  std::string apply = "tamso -C " + wt.root() + " config migrate --write";
  EXPECT_EQ(s.Remediation->ActionKind, "repair_project_config");
  // The primary command is the check, so a client that simply runs Command gets the proposal and
  // changes nothing; writing needs the separate ApplyCommand.
  EXPECT_EQ(s.Remediation->Command, check);
  EXPECT_EQ(s.Remediation->CheckCommand, check);
  EXPECT_EQ(s.Remediation->ApplyCommand, apply);
  EXPECT_EQ(s.Remediation->ConfigPath, wt.Path(".tamso/config.yaml"));
  EXPECT_EQ(s.Message, "legacy Tamso config requires migration; run `" + check +
                           "` to inspect the proposal, then `" + apply +
                           "` to back up and apply it");
}

TEST_F(SetupState, InvalidConfigIsValidated) {
  TempWorktree wt(kBrokenConfig);
  setupProjectStatus s = resolveSetupProjectStateForMode(wt.root());
  EXPECT_EQ(s.State, "invalid");
  EXPECT_EQ(s.ProjectDirectory, wt.root());
  ASSERT_TRUE(s.Remediation);
  std::string validate = "tamso -C " + wt.root() + " config validate";
  EXPECT_EQ(s.Remediation->Command, validate);
  EXPECT_EQ(s.Remediation->CheckCommand, validate);
  // No command can repair a broken file, so the apply step stays empty and the message asks for
  // the fields to be edited by hand.
  EXPECT_EQ(s.Remediation->ApplyCommand, "");
  EXPECT_EQ(s.Message, "Tamso config \"" + wt.Path(".tamso/config.yaml") + "\" is invalid; run \"" +
                           validate + "\", repair the reported fields, and retry");
}

// Finding a single project below the root is not enough for nested: its config is read as well,
// and a legacy or broken one decides the state instead.
TEST_F(SetupState, ANestedProjectIsReadToo) {
  TempWorktree legacy({}, {{"apps/mobile/.tamso/config.yaml", kLegacyConfig}});
  setupProjectStatus s = resolveSetupProjectStateForMode(legacy.root());
  EXPECT_EQ(s.State, "legacy_config");
  EXPECT_EQ(s.ProjectDirectory, legacy.Path("apps/mobile"));

  TempWorktree broken({}, {{"apps/mobile/.tamso/config.yaml", kBrokenConfig}});
  EXPECT_EQ(resolveSetupProjectStateForMode(broken.root()).State, "invalid");
}

TEST_F(SetupState, SearchesFourLevelsDownAndSkipsOtherTrees) {
  struct Case {
    std::string project;
    std::string want_state;
  };
  // The depth limit counts directories from the worktree root to the project: a/b/c/d is four down
  // and is found, a/b/c/d/e is five down and is not. The remaining projects lie within that depth,
  // so only the skipping rules can hide them.
  const Case cases[] = {
      {"a/b/c/d", "nested"},
      {"a/b/c/d/e", "not_initialized"},
      {"node_modules/pkg", "not_initialized"},
      {"build/out", "not_initialized"},
      {"vendor/lib", "not_initialized"},
      {"sub", "not_initialized"},  // holds its own .git below
  };
  for (const Case& c : cases) {
    TempWorktree wt({}, {{c.project + "/.tamso/config.yaml", testing::kProjectConfig}});
    // A .git file with a gitdir line is how linked worktrees and submodules mark their root. Its
    // presence alone must stop the search, as the path it names does not exist; without it, sub
    // would be one level down and count as nested.
    if (c.project == "sub") wt.Write("sub/.git", "gitdir: /nowhere\n");
    setupProjectStatus s = resolveSetupProjectStateForMode(wt.root());
    EXPECT_EQ(s.State, c.want_state) << c.project;
    if (c.want_state == "nested") EXPECT_EQ(s.ProjectDirectory, wt.Path(c.project));
  }
}

TEST_F(SetupState, AHostileDirectoryNameYieldsALineTheShellRunsSafely) {
  TempDir parent("tamso-mcp-hostile-");
  // A shell expands $(...) both unquoted and inside double quotes, so a command line that carries
  // this name without stronger quoting would create a file called PWNED.
  std::string dir = parent.Path("x$(touch PWNED)");
  std::filesystem::create_directories(dir);
  harness::RunResult init = harness::RunProgram("git", {.args = {"init", "-q", dir}});
  ASSERT_EQ(init.exit_code, 0) << init.Describe();

  setupProjectStatus s = resolveSetupProjectStateForMode(dir);
  ASSERT_EQ(s.State, "not_initialized");
  ASSERT_TRUE(s.Remediation);
  for (const std::string& line : {s.Remediation->Command, s.Remediation->AlternativeCommand}) {
    testing::ShellRun run = RunCommandLine(line, parent.path());
    EXPECT_EQ(run.exit_code, 0) << line << "\n" << run.err;
    // Guards the index below. The arguments after the program name start with -C, so the directory
    // is args[1], and it must arrive as one unsplit word.
    ASSERT_GE(run.args.size(), 2u) << line;
    EXPECT_EQ(run.args[1], dir) << line;
    // The line runs in the parent directory, where a relative touch would leave its file; the next
    // check covers a command that had first moved into the directory.
    EXPECT_FALSE(std::filesystem::exists(parent.Path("PWNED"))) << line;
    EXPECT_FALSE(std::filesystem::exists(dir + "/PWNED")) << line;
  }
}

TEST_F(SetupState, ADirectoryWithControlCharactersGetsNoCommandLine) {
  TempDir parent("tamso-mcp-control-");
  // ESC ]0; up to BEL is the terminal sequence that sets the window title, so printing this path
  // raw would act on the user's terminal.
  std::string dir = parent.Path("evil\x1b]0;title\x07");
  std::filesystem::create_directories(dir);
  ASSERT_EQ(harness::RunProgram("git", {.args = {"init", "-q", dir}}).exit_code, 0);
  setupProjectStatus s = resolveSetupProjectStateForMode(dir);
  ASSERT_EQ(s.State, "not_initialized");
  // The remedy itself is still present; only its command lines are left empty, because the path
  // cannot be shown in a form to copy.
  ASSERT_TRUE(s.Remediation);
  EXPECT_EQ(s.Remediation->Command, "");
  EXPECT_EQ(s.Remediation->AlternativeCommand, "");
  EXPECT_EQ(s.Message.find('\x1b'), std::string::npos);
}

// The text is taken from Message if set, else from Failure, else built from the state, as
// "ambiguous" gives "Tamso project setup is ambiguous".
TEST(ProjectSetupError, TextAndCause) {
  base::Error with_message = ToError(projectSetupError{{.State = "invalid", .Message = "fix it"}});
  EXPECT_EQ(with_message.text(), "fix it");
  base::Error cause =
      config::ConfigError{.Stage = "read", .Code = "x", .Message = "boom"}.ToError();
  base::Error with_failure = ToError(projectSetupError{{.State = "invalid", .Failure = cause}});
  EXPECT_EQ(with_failure.text(), "boom");
  // The cause has to stay reachable by type through the setup error, not merely lend it its text.
  EXPECT_TRUE(base::As<config::ConfigError>(with_failure));
  EXPECT_EQ(ToError(projectSetupError{{.State = "ambiguous"}}).text(),
            "Tamso project setup is ambiguous");
}

TEST(ProjectResolutionFailure, OutcomeCodeFollowsTheState) {
  // Five states map to their own name after project_. The nested state has no code of its own and
  // falls back to project_not_found, the code that an unrelated error also gets.
  const std::pair<std::string, std::string> cases[] = {
      {"invalid", "project_invalid"},
      {"ambiguous", "project_ambiguous"},
      {"outside_git", "project_outside_git"},
      {"legacy_config", "project_legacy_config"},
      {"not_initialized", "project_not_initialized"},
      {"nested", "project_not_found"},
  };
  for (const auto& [state, code] : cases) {
    Remediation remedy{.ActionKind = "command", .Command = "tamso x"};
    // The setup error sits one level down, so its state and remedy must be found through the
    // chain, while Reason keeps the full text with the "resolve: " prefix.
    base::Error err = base::Error::Wrap(
        "resolve",
        ToError(projectSetupError{{.State = state, .Remediation = remedy, .Message = "m"}}));
    auto [envelope, remediation] = projectResolutionFailure(err);
    EXPECT_EQ(envelope.OperationStatus, "failed");
    EXPECT_EQ(envelope.OutcomeCode, code) << state;
    EXPECT_EQ(envelope.Reason, "resolve: m");
    EXPECT_FALSE(envelope.Retryable);
    EXPECT_EQ(remediation, remedy);
  }
  auto [envelope, remediation] = projectResolutionFailure(base::Error("other"));
  EXPECT_EQ(envelope.OutcomeCode, "project_not_found");
  EXPECT_FALSE(remediation);
}

TEST(LocalProjectConfigAbsent, OnlyAMissingEntryCounts) {
  TempDir dir("tamso-mcp-absent-");
  EXPECT_TRUE(localProjectConfigAbsent(dir.path()));
  std::filesystem::create_directories(dir.Path(".tamso"));
  // The link's target does not exist, so a check that follows links would report the config as
  // absent. The entry itself is there, and that is what must count.
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path(".tamso/config.yaml"));
  EXPECT_FALSE(localProjectConfigAbsent(dir.path()));
}

}  // namespace
}  // namespace tamso::mcp
