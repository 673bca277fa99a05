// The dashboard while the hub's error is set: its status rows, the next
// steps for each cause and its keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config_error.h"
#include "hub_fakes.h"
#include "platform/term/style.h"
#include "platform/term/width.h"
#include "support/temp_dirs.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// The code sits inside a wrapped error, so whoever reads it has to look through the wrapping. The
// outer words are what the error line starts with.
base::Error ConfigFailure(std::string code) {
  config::ConfigError e;
  e.Stage = "read";
  e.Code = std::move(code);
  return base::Error::Wrap("resolve current project", e.ToError());
}

std::string Screen(const hubModel& m) {
  return platform::term::StripAnsi(m.View());
}

bool Has(const std::string& screen, std::string_view text) {
  return screen.find(text) != std::string::npos;
}

// Sets the error and the configuration status directly, without loading anything. By default the
// status has no state, so the next steps depend on the error alone.
hubModel OnError(const FakeWorld& world, base::Error err, projectConfigStatus status = {}) {
  hubModel m = SignedIn(world);
  m.err = std::move(err);
  m.projectConfigStatus = std::move(status);
  return m;
}

TEST(ErrorDashboardTest, NextStepsByCause) {
  FakeWorld world;
  struct Case {
    const char* name;
    std::optional<base::Error> err;
    projectConfigStatus status;
    // An empty error line skips that check; the row is then about the next steps only.
    std::string error_line;
    std::vector<std::string> lines;  // in order
    bool migrate_hint;
  };
  projectConfigStatus legacy{.State = "legacy"};
  // While a nested project has to be chosen, the status decides the headline and the error's own
  // text is not shown. The number of candidates picks the wording for one or for several.
  projectConfigStatus nested{.State = "selection_required",
                             .CandidateRoots = {"/w/apps/a", "/w/apps/b"}};
  projectConfigStatus one_nested{.State = "selection_required", .CandidateRoots = {"/w/app"}};
  // The space in the root makes quotes necessary in the suggested command.
  projectConfigStatus rooted{.State = "invalid", .CommandRoot = "/w/my app"};
  // The order of the causes matters. The row with "dev loop is not configured (authentication)"
  // matches two of them, and the advice on configuring must win over the one on logging in.
  const Case cases[] = {
      {"older layout",
       actionableProjectConfigError(ConfigFailure("legacy_config_requires_migration"), ""),
       legacy,
       "✗ Local configuration uses the legacy format; run 'tamso config migrate'",
       {"Preview dropped, defaulted, and ambiguous fields with:", "tamso config migrate --check",
        "Press m to review the proposal and confirm migration,",
        "or run tamso config migrate directly."},
       true},
      {"mixed layouts without a carried recovery",
       ConfigFailure("mixed_config_formats"),
       legacy,
       "✗ resolve current project",
       {"tamso config migrate --check"},
       true},
      {"two nested projects",
       base::Error("whatever the load said"),
       nested,
       "✗ Select the nested Tamso project to open",
       {"Choose a nested Tamso project:", "tamso -C /w/apps/a", "tamso -C /w/apps/b"},
       false},
      {"one nested project",
       base::Error("x"),
       one_nested,
       "✗ Open the nested Tamso project",
       {"Open the nested Tamso project with:", "tamso -C /w/app"},
       false},
      {"missing file",
       ConfigFailure("config_not_found"),
       projectConfigStatus{.State = "missing"},
       "✗ resolve current project",
       {"Run tamso config pull to restore an existing project,",
        "or run tamso init to create a new one."},
       false},
      {"outside git",
       ConfigFailure("path_outside_git_worktree"),
       {},
       "",
       // Wrapped at the window's edge (80 columns while none is known), the
       // command whole.
       {"Run Tamso from a Git project root; to make the selected directory a new",
        "repository. Run git init && tamso init -y"},
       false},
      {"other configuration error with a command root",
       ConfigFailure("invalid_contract"),
       rooted,
       "",
       {"Project configuration is invalid. Run tamso -C '/w/my app' config validate"},
       false},
      {"not configured beats authentication",
       base::Error("dev loop is not configured (authentication)"),
       {},
       "",
       {"Run tamso init --detect to re-detect your", "build system and configure the dev loop."},
       false},
      {"authentication",
       base::Error("not authenticated"),
       {},
       "✗ not authenticated",
       {"Press ? then Enter to log in via browser,", "or a for API key authentication."},
       false},
      {"anything else",
       base::Error("failed to fetch tests: boom"),
       {},
       "✗ failed to fetch tests: boom",
       {"Press R to refresh or ? for help."},
       false},
  };
  for (const Case& c : cases) {
    hubModel m = OnError(world, *c.err, c.status);
    std::string screen = Screen(m);
    if (!c.error_line.empty()) {
      EXPECT_TRUE(Has(screen, "  " + c.error_line)) << c.name << "\n" << screen;
    }
    // The search begins at this heading, so text in the error line above cannot pass for a next
    // step.
    size_t at = screen.find("NEXT STEPS");
    ASSERT_NE(at, std::string::npos) << c.name;
    for (const std::string& line : c.lines) {
      // The two spaces are the indent and the line break ends the match, so a line that is longer
      // than expected, or wrapped elsewhere, fails.
      size_t found = screen.find("  " + line + "\n", at);
      EXPECT_NE(found, std::string::npos) << c.name << ": " << line << "\n" << screen;
      // Moving the start forward is what checks the order: a line standing above the one before it
      // is no longer found.
      if (found != std::string::npos) at = found;
    }
    size_t help = screen.rfind("R refresh");
    ASSERT_NE(help, std::string::npos) << c.name;
    // Takes the key line from its beginning. If no line break came before it, rfind gives npos,
    // and adding 1 wraps round to 0.
    std::string key_line = screen.substr(screen.rfind('\n', help) + 1);
    // Compares whether the line begins with the migrate key with whether it should, so a hint
    // shown for the wrong cause fails as well.
    EXPECT_EQ(key_line.starts_with("  m migrate  R refresh  ? help/setup  1-9,0,t screens  q quit"),
              c.migrate_hint)
        << c.name << ": " << key_line;
    EXPECT_FALSE(Has(screen, "STATS")) << c.name;
  }
}

// Lines longer than the window wrap at its edge; each command of the plan
// stands whole on one line wherever it fits in the window.
TEST(ErrorDashboardTest, CommandsStayWholeAtTheWindowsEdge) {
  FakeWorld world;
  struct Case {
    const char* name;
    base::Error err;
    projectConfigStatus status;
  };
  // Spaces, a command substitution and an apostrophe all force quoting, and the spaces also tempt
  // the wrapping to break inside the command. The path is only printed, never run.
  const std::string root = "/home/dev/src/my app $(touch PWNED) it's";
  const Case cases[] = {
      {"outside git", ConfigFailure("path_outside_git_worktree"), {}},
      {"outside git, started with -C",
       ConfigFailure("path_outside_git_worktree"),
       {.State = "unavailable", .CommandRoot = root}},
      {"missing, started with -C",
       ConfigFailure("config_not_found"),
       {.State = "missing", .CommandRoot = root}},
      {"invalid, started with -C",
       ConfigFailure("invalid_contract"),
       {.State = "invalid", .CommandRoot = root}},
      {"legacy, started with -C",
       ConfigFailure("legacy_config_requires_migration"),
       {.State = "legacy", .CommandRoot = root}},
  };
  for (const Case& c : cases) {
    // The error and the plan are made from the same root, so the commands looked for below are the
    // ones the screen should show.
    base::Error err = actionableProjectConfigError(c.err, c.status.CommandRoot);
    auto plan = projectConfigRecoveryForStatus(err, c.status);
    ASSERT_TRUE(plan) << c.name;
    // From wide to narrow: the narrower the window, the more of the long commands stop fitting and
    // are left out of the check for wholeness.
    for (int columns : {100, 80, 64}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(columns));
      hubModel m = OnError(world, err, c.status);
      m.width = columns;
      std::string screen = Screen(m);
      std::vector<std::string> lines;
      for (size_t at = 0, nl; (nl = screen.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(screen.substr(at, nl - at));
      // Measured in columns and not in bytes, since marks such as "✗" take several bytes but one
      // column.
      for (const std::string& line : lines)
        EXPECT_LE(platform::term::StringWidth(line), columns) << line << "\n" << screen;
      for (const std::string& command :
           {plan->Command.Line(), plan->AlternativeCommand.Line(), plan->PreviewCommand.Line()}) {
        // The 2 is the indent. At 64 columns a command of 62 characters must stay whole, while one
        // of 63 may be broken. A plan need not fill all three commands, so empty ones are passed
        // over.
        if (command.empty() || static_cast<int>(command.size()) + 2 > columns) continue;
        bool whole = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
          return line.find(command) != std::string::npos;
        });
        EXPECT_TRUE(whole) << command << "\n" << screen;
      }
    }
  }
}

TEST(ErrorDashboardTest, StatusRows) {
  FakeWorld world;
  struct Case {
    projectConfigState state;
    std::string row;
  };
  // A status without a state is shown like "unavailable", so a model that has not read its
  // configuration still gets a sensible row.
  const Case cases[] = {
      {"configured", "config        ✓ .tamso/config.yaml"},
      {"missing", "config        ✗ .tamso/config.yaml not found"},
      {"legacy", "config        ⚠ .tamso/config.yaml found — migration required"},
      {"invalid", "config        ⚠ .tamso/config.yaml found — invalid"},
      {"selection_required", "config        ⚠ nested project selection required"},
      {"unavailable", "config        ✗ unavailable"},
      {"", "config        ✗ unavailable"},
  };
  for (const Case& c : cases) {
    projectConfigStatus status{.State = c.state};
    std::string screen = Screen(OnError(world, base::Error("boom"), status));
    EXPECT_TRUE(Has(screen, "  " + c.row + "\n")) << c.state << "\n" << screen;
    // The login row depends on the client and not on the configuration, so it is the same for each
    // state.
    EXPECT_TRUE(Has(screen, "  auth          ✓ logged in\n")) << c.state;
  }
  hubModel signed_out = SignedOut(world);
  signed_out.err = base::Error("boom");
  EXPECT_TRUE(Has(Screen(signed_out), "  auth          ✗ not logged in\n"));
}

TEST(ErrorDashboardTest, TheDirectoryRowShortensTheHomeDirectory) {
  struct Case {
    std::optional<std::string> cwd;  // none: unreadable
    std::string home;
    std::string want;
  };
  // Home is shortened only at a path boundary: /home/devel begins with the same letters as
  // /home/dev but is another directory. An empty home shortens nothing.
  const Case cases[] = {
      {"/home/dev", "/home/dev", "~"},
      {"/home/dev/src/app", "/home/dev", "~/src/app"},
      {"/home/devel/app", "/home/dev", "/home/devel/app"},
      {"/srv/app", "", "/srv/app"},
      {std::nullopt, "/home/dev", "unknown"},
  };
  for (const Case& c : cases) {
    FakeWorld world;
    auto services = std::make_shared<HubServices>(*world.Services());
    auto cwd = c.cwd;
    // A failure to read the directory has to end in the word "unknown" on the screen and not in an
    // error of its own.
    services->workingDirectory = [cwd]() -> base::Result<std::string> {
      if (!cwd) return base::Error("getwd: gone");
      return *cwd;
    };
    std::string home = c.home;
    services->homeDirectory = [home] { return home; };
    hubModel m = newHubModel("v1", false, services);
    // The model is made directly and not by SignedIn, so loading is ended by hand to let the error
    // dashboard be drawn.
    m.loading = false;
    m.err = base::Error("boom");
    EXPECT_TRUE(Has(Screen(m), "  directory     " + c.want + "\n")) << c.want << "\n" << Screen(m);
  }
}

TEST(ErrorDashboardTest, Keys) {
  FakeWorld world;
  // The added tests section is what makes the file an older layout. It is on disk because R reads
  // the configuration again and has to find the same state.
  harness::TempWorktree project(std::string(kProjectYAML) + "tests: {}\n");
  world.cwd = project.root();
  hubModel legacy =
      OnError(world, actionableProjectConfigError(ConfigFailure("mixed_config_formats"), ""),
              projectConfigStatus{.State = "legacy"});

  // "?" opens the help screen with a fresh run of the checks; err stays.
  auto [help, checks] = Press(legacy, "?");
  EXPECT_EQ(help.currentView, viewHelp);
  EXPECT_TRUE(help.healthLoading);
  EXPECT_TRUE(help.healthChecks.empty());
  EXPECT_TRUE(help.err);
  EXPECT_NE(Find<HealthCheckMsg>(RunCmd(checks)), nullptr);

  // "m" and "M" run the migration; other keys do nothing.
  for (const char* key : {"m", "M"}) {
    auto [same, cmd] = Press(legacy, key);
    ASSERT_TRUE(cmd) << key;
    term::Msg msg = cmd(base::Background());
    const auto* exec = std::any_cast<term::ExecMsg>(&msg);
    // As with the dev loop, the key only yields the description of the child; no migration runs in
    // this test.
    ASSERT_NE(exec, nullptr) << key;
    ASSERT_EQ(exec->spec.argv.size(), 3u);
    EXPECT_EQ(exec->spec.argv[1], "config");
    EXPECT_EQ(exec->spec.argv[2], "migrate");
    EXPECT_EQ(same.currentView, viewDashboard);
  }
  // An error with no configuration cause, to show that m belongs to the recovery and not to the
  // dashboard as a whole.
  hubModel other = OnError(world, base::Error("failed to fetch tests: boom"));
  EXPECT_FALSE(Press(other, "m").second) << "m without a migration recovery does nothing";
  EXPECT_FALSE(Press(legacy, "a").second);
  // Comparing the whole drawing catches any visible change a key without a meaning might make.
  EXPECT_EQ(Press(legacy, "a").first.View(), legacy.View());
  for (const char* key : {"q", "esc", "ctrl+c"})
    EXPECT_TRUE(IsQuit(Press(legacy, key).second)) << key;

  // "R" re-reads the configuration and reloads with the client.
  auto [refreshed, reload] = Press(legacy, "R");
  // The error goes although the state is still legacy: the refresh gives the load a new chance and
  // does not put the old message back.
  EXPECT_FALSE(refreshed.err);
  EXPECT_TRUE(refreshed.loading);
  EXPECT_EQ(refreshed.projectConfigStatus.State, "legacy");
  auto msgs = RunCmd(reload);
  EXPECT_NE(Find<TestListMsg>(msgs), nullptr);
  EXPECT_NE(Find<DashboardDataMsg>(msgs), nullptr);
  EXPECT_EQ(Find<AuthMsg>(msgs), nullptr);

  // Without a client "R" signs in instead.
  hubModel signed_out = SignedOut(world);
  signed_out.err = base::Error("boom");
  // Signing in comes first, so the tests are not asked for until there is a client to ask with.
  auto [retry, auth] = Press(signed_out, "R");
  msgs = RunCmd(auth);
  EXPECT_NE(Find<AuthMsg>(msgs), nullptr);
  EXPECT_EQ(Find<TestListMsg>(msgs), nullptr);
}

TEST(ErrorDashboardTest, TheMigrationRunsThisProgramsOwnExecutable) {
  FakeWorld world;
  auto services = std::make_shared<HubServices>(*world.Services());
  services->selfExecutable = [] { return std::string("/opt/tamso/bin/tamso"); };
  for (bool dev : {false, true}) {
    term::Msg msg = runProjectConfigMigrationCmd(services, dev)(base::Background());
    const auto* exec = std::any_cast<term::ExecMsg>(&msg);
    ASSERT_NE(exec, nullptr);
    std::vector<std::string> want = {"/opt/tamso/bin/tamso"};
    // The flag is passed on ahead of the subcommand, so the child runs in the same mode as its
    // parent.
    if (dev) want.push_back("--dev");
    want.insert(want.end(), {"config", "migrate"});
    EXPECT_EQ(exec->spec.argv, want);
    // The callback only carries the child's status into the message; judging the outcome is left
    // to the model that receives it.
    auto failed = exec->done(base::Error("exit status 1"));
    ASSERT_NE(std::any_cast<ProjectConfigMigrationDoneMsg>(&failed), nullptr);
    EXPECT_EQ(std::any_cast<ProjectConfigMigrationDoneMsg>(failed).Err->text(), "exit status 1");
    auto clean = exec->done(base::Ok());
    EXPECT_FALSE(std::any_cast<ProjectConfigMigrationDoneMsg>(clean).Err);
  }
  // With no path of its own the program falls back to the bare name, as the dev loop does.
  services->selfExecutable = [] { return std::string(); };
  term::Msg msg = runProjectConfigMigrationCmd(services, false)(base::Background());
  EXPECT_EQ(std::any_cast<term::ExecMsg>(msg).spec.argv.front(), "tamso");
}

// Two things decide the outcome: how the child ended and what the configuration on disk says
// afterwards. The four combinations are tried in turn, each from the same model.
TEST(ErrorDashboardTest, TheReturnFromTheMigration) {
  FakeWorld world;
  harness::TempWorktree project(std::string(kProjectYAML) + "tests: {}\n");
  world.cwd = project.root();
  hubModel m = OnError(world, base::Error("before"), projectConfigStatus{.State = "legacy"});
  // Starts on another screen to show that the return goes to the dashboard.
  m.currentView = viewHelp;

  // Still the older layout after a clean exit: nothing was applied.
  auto [unchanged, none] = m.Update(term::Msg(ProjectConfigMigrationDoneMsg{}));
  EXPECT_FALSE(none);
  EXPECT_EQ(unchanged.currentView, viewDashboard);
  EXPECT_FALSE(unchanged.loading);
  ASSERT_TRUE(unchanged.err);
  // A clean exit alone is no proof of a migration, because the proposal may have been declined;
  // the file still being in the older layout settles it. Only the beginning is compared, since the
  // command to run follows.
  EXPECT_TRUE(unchanged.err->text().starts_with(
      "Migration was not applied; local configuration remains unchanged; run "))
      << unchanged.err->text();
  EXPECT_TRUE(Has(Screen(unchanged), "m migrate"));

  // A failed child with the project still failing names both.
  auto [failed, none2] =
      m.Update(term::Msg(ProjectConfigMigrationDoneMsg{base::Error("exit status 2")}));
  ASSERT_TRUE(failed.err);
  EXPECT_TRUE(
      failed.err->text().starts_with("project configuration migration failed (exit status "
                                     "2): "))
      << failed.err->text();

  // Migrated: the dashboard loads again.
  project.WriteConfig(kProjectYAML);
  auto [done, reload] = m.Update(term::Msg(ProjectConfigMigrationDoneMsg{}));
  EXPECT_FALSE(done.err);
  EXPECT_TRUE(done.loading);
  EXPECT_EQ(done.projectConfigStatus.State, "configured");
  auto msgs = RunCmd(reload);
  EXPECT_NE(Find<TestListMsg>(msgs), nullptr);
  EXPECT_NE(Find<DashboardDataMsg>(msgs), nullptr);

  // A failed child after a successful change: the retry command.
  auto [retry, none3] =
      m.Update(term::Msg(ProjectConfigMigrationDoneMsg{base::Error("signal: interrupt")}));
  // The project loads by now, yet the child's failure is still reported, with the command to
  // repeat.
  EXPECT_EQ(retry.err->text(),
            "project configuration migration failed; retry with 'tamso config migrate': signal: "
            "interrupt");
}

TEST(ProjectConfigStatusTest, ClassifiesTheWorkingDirectory) {
  struct Case {
    const char* name;
    std::optional<std::string> config;  // none: no file
    // Given only in rows without a file of their own, which is where a search below the directory
    // matters.
    std::vector<std::string> nested;    // subdirectories with a project
    projectConfigState want;
    std::string want_err;
  };
  const Case cases[] = {
      {"configured", std::string(kProjectYAML), {}, "configured", ""},
      {"older layout", std::string(kProjectYAML) + "tests: {}\n", {}, "legacy", ""},
      {"invalid",
       std::string(kProjectYAML) + "session:\n    idle_timeout_seconds: x\n",
       {},
       "invalid",
       ""},
      {"missing", std::nullopt, {}, "missing", ""},
      {"one nested",
       std::nullopt,
       {"apps/a"},
       "selection_required",
       "a Tamso project exists below "},
      {"two nested",
       std::nullopt,
       {"apps/b", "apps/a"},
       "selection_required",
       "multiple Tamso projects exist below "},
  };
  for (const Case& c : cases) {
    harness::TempWorktree project(c.config.value_or(""));
    for (const std::string& dir : c.nested)
      project.Write(dir + "/.tamso/config.yaml", kProjectYAML);
    FakeWorld world;
    world.cwd = project.root();
    projectConfigStatus status = currentProjectConfigStatus(*world.Services());
    EXPECT_EQ(status.State, c.want) << c.name << ": " << (status.Err ? status.Err->text() : "");
    // The project is handed out only for a configuration that is valid; for the other states the
    // pointer is null and must not be followed.
    EXPECT_EQ(status.Project != nullptr, c.want == "configured") << c.name;
    EXPECT_EQ(status.CandidateRoots.size(), c.nested.size()) << c.name;
    EXPECT_TRUE(std::is_sorted(status.CandidateRoots.begin(), status.CandidateRoots.end()));
    // Only the start of the text is compared, because the path of the temporary directory comes
    // after it.
    if (!c.want_err.empty()) {
      ASSERT_TRUE(status.Err) << c.name;
      EXPECT_TRUE(status.Err->text().starts_with(c.want_err)) << status.Err->text();
    }
  }
}

TEST(ProjectConfigStatusTest, CommandsAndCommandRoots) {
  EXPECT_EQ(projectConfigCommand("", {"config", "pull"}).Line(), "tamso config pull");
  // A root of nothing but spaces counts as none, so no -C is added.
  EXPECT_EQ(projectConfigCommand("  ", {"init"}).Line(), "tamso init");
  EXPECT_EQ(projectConfigCommand("/w/app-1", {}).Line(), "tamso -C /w/app-1");
  // Single quotes surround the path because of its space and double quotes; a plain path such as
  // /w/app-1 is left bare so the command stays easy to read.
  EXPECT_EQ(projectConfigCommand("/w/my \"app\"", {"init"}).Line(),
            "tamso -C '/w/my \"app\"' init");
  EXPECT_EQ(projectConfigGitInitCommand("").Line(), "git init && tamso init -y");
  // Both halves need the root: git and tamso each take their own -C, and neither changes the
  // directory for the other.
  EXPECT_EQ(projectConfigGitInitCommand("/w/x").Line(),
            "git -C /w/x init && tamso -C /w/x init -y");

  struct Case {
    std::vector<std::string> args;
    bool rooted;
  };
  // The arguments only decide whether a root was given, in each of the four spellings; the path
  // returned is the second parameter. A missing, blank or empty value counts as not given.
  const Case cases[] = {
      {{"-C", "/w"}, true}, {{"--chdir", "/w"}, true}, {{"--chdir=/w"}, true}, {{"-C/w"}, true},
      {{"-C", " "}, false}, {{"--chdir="}, false},     {{"--dev"}, false},     {{}, false},
      {{"-C"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commandRootFromArgs(c.args, "/here"), c.rooted ? "/here" : "")
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace tamso::tui
