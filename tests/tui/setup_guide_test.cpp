// The getting-started guide: its steps from the health checks, enter on each
// step, the sign-in and initialisation children and the guide's block.
#include "tui/setup_guide.h"

#include <gtest/gtest.h>

#include "hub_fakes.h"
#include "platform/term/width.h"
#include "support/temp_dirs.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Makes health checks from pairs of name and status. Each message is derived from its pair: {"App
// Linked", "warning"} says "App Linked says warning", which lets a test see where a check's own
// text is passed on.
std::vector<HealthCheck> Rows(std::initializer_list<std::pair<const char*, const char*>> rows,
                              std::string code = "") {
  std::vector<HealthCheck> out;
  for (const auto& [name, status] : rows) {
    HealthCheck c{name, status, "", std::string(name) + " says " + status};
    // The code goes to the project row alone; given without such a row, it has no effect.
    if (std::string_view(name) == "Project Config") c.Code = code;
    out.push_back(c);
  }
  return out;
}

// Flattens each step into one line of label, status, message and action, so a whole guide is
// compared in a single check and a failure prints readable text. A step without an action ends in
// a bare bar.
std::vector<std::string> Summary(const std::vector<SetupStep>& steps) {
  std::vector<std::string> out;
  for (const SetupStep& s : steps)
    out.push_back(s.Label + "|" + s.Status + "|" + s.Message + "|" + s.Action);
  return out;
}

// The table fixes how the steps depend on each other. Until Authentication is ok, the guide is the
// login step alone, and a warning there counts the same as an error. After that there are six
// steps, and a blocked one names the step it waits for: step 4 waits for 3, while steps 5 and 6
// both wait for 4.
TEST(SetupGuideTest, StepsFollowTheHealthChecks) {
  struct Case {
    const char* name;
    std::vector<HealthCheck> rows;
    std::vector<std::string> want;
  };
  // Two steps can be current at once: a legacy project can be migrated while the service is
  // unreachable, but a project without any row then waits for step 2. The code on the project row
  // chooses between migrating, selecting a nested project and initialising. Build System is a
  // check without a step of its own, so seven good rows still give six steps.
  const Case cases[] = {
      {"signed out",
       Rows({{"Authentication", "error"}}),
       {"Log in|current|enter: browser login  a: API key login|login"}},
      {"no rows at all", {}, {"Log in|current|enter: browser login  a: API key login|login"}},
      {"authentication only a warning",
       Rows({{"Authentication", "warning"}}),
       {"Log in|current|enter: browser login  a: API key login|login"}},
      {"every check ok",
       Rows({{"Authentication", "ok"},
             {"API Connection", "ok"},
             {"Project Config", "ok"},
             {"Build System", "ok"},
             {"App Linked", "ok"},
             {"Build Uploaded", "ok"},
             {"Tests Configured", "ok"}}),
       {"Log in|done|authenticated|login", "Connect to API|done|connected|retry_api",
        "Initialize project|done|configured|initialize_project",
        "Link or create an app|done|app linked|link_app",
        "Build and upload|done|build available|build",
        "Create your first test|done|tests configured|create_test"}},
      {"legacy project while the service is unreachable",
       Rows({{"Authentication", "ok"},
             {"API Connection", "error"},
             {"Project Config", "warning"},
             {"App Linked", "warning"},
             {"Build Uploaded", "warning"}},
            "legacy_config_requires_migration"),
       {"Log in|done|authenticated|login", "Connect to API|current|press enter to retry|retry_api",
        "Migrate project config|current|enter: review proposal and confirm|migrate_project",
        "Link or create an app|blocked|requires step 3|link_app",
        "Build and upload|blocked|requires step 4|build",
        "Create your first test|blocked|requires step 4|create_test"}},
      {"mixed formats",
       Rows({{"Authentication", "ok"}, {"API Connection", "ok"}, {"Project Config", "warning"}},
            "mixed_config_formats"),
       {"Log in|done|authenticated|login", "Connect to API|done|connected|retry_api",
        "Migrate project config|current|enter: review proposal and confirm|migrate_project",
        "Link or create an app|blocked|requires step 3|link_app",
        "Build and upload|blocked|requires step 4|build",
        "Create your first test|blocked|requires step 4|create_test"}},
      {"nested projects",
       Rows({{"Authentication", "ok"}, {"API Connection", "ok"}, {"Project Config", "warning"}},
            "nested_project_selection_required"),
       {"Log in|done|authenticated|login", "Connect to API|done|connected|retry_api",
        "Select nested project|blocked|Project Config says warning|",
        "Link or create an app|blocked|requires step 3|link_app",
        "Build and upload|blocked|requires step 4|build",
        "Create your first test|blocked|requires step 4|create_test"}},
      {"missing project, service reachable",
       Rows({{"Authentication", "ok"}, {"API Connection", "ok"}, {"Project Config", "warning"}},
            "config_not_found"),
       {"Log in|done|authenticated|login", "Connect to API|done|connected|retry_api",
        "Initialize project|current|press enter to set up|initialize_project",
        "Link or create an app|blocked|requires step 3|link_app",
        "Build and upload|blocked|requires step 4|build",
        "Create your first test|blocked|requires step 4|create_test"}},
      {"no project row, service unreachable",
       Rows({{"Authentication", "ok"}, {"API Connection", "warning"}}),
       {"Log in|done|authenticated|login", "Connect to API|current|press enter to retry|retry_api",
        "Initialize project|blocked|requires step 2|initialize_project",
        "Link or create an app|blocked|requires step 3|link_app",
        "Build and upload|blocked|requires step 4|build",
        "Create your first test|blocked|requires step 4|create_test"}},
      {"app linked, no build, no tests",
       Rows({{"Authentication", "ok"},
             {"API Connection", "ok"},
             {"Project Config", "ok"},
             {"App Linked", "ok"},
             {"Build Uploaded", "warning"},
             {"Tests Configured", "warning"}}),
       {"Log in|done|authenticated|login", "Connect to API|done|connected|retry_api",
        "Initialize project|done|configured|initialize_project",
        "Link or create an app|done|app linked|link_app",
        "Build and upload|hint|tamso build --platform <platform>|build",
        "Create your first test|current|press enter to create|create_test"}},
      {"configured, no app",
       Rows({{"Authentication", "ok"},
             {"API Connection", "ok"},
             {"Project Config", "ok"},
             {"App Linked", "warning"}}),
       {"Log in|done|authenticated|login", "Connect to API|done|connected|retry_api",
        "Initialize project|done|configured|initialize_project",
        "Link or create an app|current|press enter to set up|link_app",
        "Build and upload|blocked|requires step 4|build",
        "Create your first test|blocked|requires step 4|create_test"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Summary(deriveSetupSteps(c.rows)), c.want) << c.name;
  }
  // The first row of a name counts.
  auto twice = Rows({{"Authentication", "error"}, {"Authentication", "ok"}});
  // The error comes first, so only the login step results; had the later ok counted, there would
  // be six steps.
  EXPECT_EQ(deriveSetupSteps(twice).size(), 1u);
}

// Cursors are indexes from 0 while the guide numbers its steps from 1, so cursor 1 stands on step
// 2.
TEST(SetupGuideTest, CursorMovesSkipStepsThatCannotRun) {
  // Only indexes 1 and 4 can be selected in this list, one being current and the other a hint; the
  // four blocked steps around them must be jumped over.
  std::vector<SetupStep> steps(6, SetupStep{"s", "blocked", "", ""});
  steps[1].Status = "current";
  steps[4].Status = "hint";
  // Going down from 4 passes the blocked 5, wraps to 0, which is blocked too, and stops at 1.
  EXPECT_EQ(moveSetupCursor(steps, 4, true), 1) << "down wraps round to step 2";
  EXPECT_EQ(moveSetupCursor(steps, 1, true), 4);
  EXPECT_EQ(moveSetupCursor(steps, 1, false), 4) << "up wraps round";
  EXPECT_EQ(moveSetupCursor(steps, 4, false), 1);
  std::vector<SetupStep> one = {{"Log in", "current", "", "login"}};
  // With a single selectable step the search comes back to where it began, in either direction.
  EXPECT_EQ(moveSetupCursor(one, 0, true), 0);
  EXPECT_EQ(moveSetupCursor(one, 0, false), 0);
  // An empty list must not be indexed or used as a divisor; the cursor comes back unchanged.
  EXPECT_EQ(moveSetupCursor({}, 0, true), 0);
  std::vector<SetupStep> none(6, SetupStep{"s", "done", "", ""});
  // When nothing can be selected the search has to end after one round and leave the cursor at 3.
  EXPECT_EQ(moveSetupCursor(none, 3, true), 3);
}

TEST(SetupGuideTest, HealthResultsKeepTheCursorOnASelectableStep) {
  // Gives current steps at indexes 1 and 2; index 0 is done and 3 to 5 are blocked.
  auto legacy_offline =
      Rows({{"Authentication", "ok"}, {"API Connection", "error"}, {"Project Config", "warning"}},
           "legacy_config_requires_migration");
  setupGuideState fresh;
  setupGuideState g = guideAfterHealthCheck(fresh, legacy_offline);
  EXPECT_EQ(g.setupCursor, 1) << "a fresh hub starts on step 2";
  // Index 2 is selectable but not the first such step, so this tells keeping the cursor from
  // resetting it.
  g.setupCursor = 2;
  EXPECT_EQ(guideAfterHealthCheck(g, legacy_offline).setupCursor, 2) << "a selectable cursor stays";
  g.setupCursor = 5;
  // Step 6 is blocked, so the cursor falls back to the first selectable step, index 1.
  EXPECT_EQ(guideAfterHealthCheck(g, legacy_offline).setupCursor, 1);
  auto nested =
      Rows({{"Authentication", "ok"}, {"API Connection", "ok"}, {"Project Config", "warning"}},
           "nested_project_selection_required");
  // Here steps 1 and 2 are done and the other four blocked, so there is no step to fall back to
  // and the cursor goes to 0.
  g.setupCursor = 3;
  EXPECT_EQ(guideAfterHealthCheck(g, nested).setupCursor, 0) << "nothing selectable";
}

TEST(SetupGuideTest, TheGuideBlock) {
  // Every step done: no block.
  std::vector<SetupStep> done(6, SetupStep{"x", "done", "ok", ""});
  EXPECT_EQ(renderSetupGuide(done, 0, 58), "");
  EXPECT_EQ(renderSetupGuide({}, 0, 58), "");

  // These rows bring out four markers in one drawing: a tick for a done step, a triangle at the
  // cursor, a hollow circle for a selectable step off the cursor and a dot for a blocked one.
  auto steps = deriveSetupSteps(
      Rows({{"Authentication", "ok"}, {"API Connection", "error"}, {"Project Config", "warning"}},
           "legacy_config_requires_migration"));
  std::string text = platform::term::StripAnsi(renderSetupGuide(steps, 1, 58));
  std::vector<std::string> lines;
  // Collects only text that ends in a newline, so an unfinished last line would be missing from
  // the count below.
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  // Nine lines are one empty line, the heading, the rule and six steps.
  ASSERT_EQ(lines.size(), 9u) << text;
  EXPECT_EQ(lines[0], "") << "the heading's empty line comes first";
  // From here on index 0 is the heading, 1 the rule and 2 the first step.
  lines.erase(lines.begin());
  EXPECT_TRUE(lines[0].starts_with("  GETTING STARTED")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("step 2 of 6")) << lines[0];
  EXPECT_EQ(platform::term::StringWidth(lines[0]), 58) << "the counter ends at column 58";
  // The rule is 58 characters long after an indent of two, so it reaches column 60, two further
  // than the counter above it.
  EXPECT_EQ(
      lines[1], "  " + std::string() + [] {
        std::string rule;
        for (int i = 0; i < 58; ++i)
          rule += "─";
        return rule;
      }());
  EXPECT_EQ(lines[2], "  ✓ 1. Log in                     authenticated");
  EXPECT_EQ(lines[3], "  ▸ 2. Connect to API             press enter to retry");
  EXPECT_EQ(lines[4], "  ○ 3. Migrate project config     enter: review proposal and confirm");
  EXPECT_EQ(lines[5], "  · 4. Link or create an app      requires step 3");

  // A narrow width gets no padding before the counter.
  text = platform::term::StripAnsi(renderSetupGuide(steps, 1, 20));
  // The heading takes 17 columns and the counter 11, which makes 28. At width 58 that leaves 30
  // columns of padding; at 20 nothing is left, and the two stand side by side without being cut.
  EXPECT_TRUE(text.starts_with("\n  GETTING STARTEDstep 2 of 6\n")) << text;

  // A hint step off the cursor shows a hollow marker.
  auto hinted = deriveSetupSteps(Rows({{"Authentication", "ok"},
                                       {"API Connection", "ok"},
                                       {"Project Config", "ok"},
                                       {"App Linked", "ok"}}));
  // The cursor is on step 6, so step 5, a hint, is drawn without it.
  text = platform::term::StripAnsi(renderSetupGuide(hinted, 5, 58));
  EXPECT_NE(text.find("  ○ 5. Build and upload           tamso build --platform <platform>\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  ▸ 6. Create your first test"), std::string::npos) << text;
  // A step whose child is still running says so.
  auto offline = deriveSetupSteps(
      Rows({{"Authentication", "ok"}, {"API Connection", "ok"}, {"Project Config", "warning"}},
           "config_not_found"));
  // The last argument holds the actions whose child is running. The cursor is on this very step,
  // so the running marker takes precedence over the cursor's triangle, and the usual message gives
  // way to "running...".
  text = platform::term::StripAnsi(renderSetupGuide(offline, 2, 58, {"initialize_project"}));
  EXPECT_NE(text.find("  ● 3. Initialize project         running...\n"), std::string::npos) << text;
}

TEST(SetupGuideTest, ChildrenAreTheProgramsOwnExecutable) {
  FakeWorld world;
  // Works on a copy of the services, so replacing selfExecutable here leaves those of the world
  // alone.
  auto services = std::make_shared<HubServices>(*world.Services());
  services->selfExecutable = [] { return std::string("/opt/tamso/bin/tamso"); };
  // The first flag adds --api-key at the end. The second puts --dev directly after the program,
  // ahead of the subcommand, as the third check shows.
  EXPECT_EQ(authLoginCmd(*services, false, false).argv,
            (std::vector<std::string>{"/opt/tamso/bin/tamso", "auth", "login"}));
  EXPECT_EQ(authLoginCmd(*services, true, false).argv,
            (std::vector<std::string>{"/opt/tamso/bin/tamso", "auth", "login", "--api-key"}));
  EXPECT_EQ(
      authLoginCmd(*services, true, true).argv,
      (std::vector<std::string>{"/opt/tamso/bin/tamso", "--dev", "auth", "login", "--api-key"}))
      << "a hub in dev mode signs in to the development service";
  // When the program's own path is not known, the command falls back to the bare name.
  services->selfExecutable = [] { return std::string(); };
  EXPECT_EQ(authLoginCmd(*services, false, false).argv,
            (std::vector<std::string>{"tamso", "auth", "login"}));
}

// A stand-in for the program that records its arguments and fails or not.
struct FakeSelf {
  // Holds both the script and the file of recorded arguments, so the object has to live until the
  // child has ended and its arguments have been read.
  harness::TempDir dir;
  // Writes an executable shell script that runs the given body and returns its path. The arguments
  // go to a file beside the script and are appended, so a second run would show up as a second
  // line.
  std::string Script(std::string_view body) {
    dir.Write("tamso",
              "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/args\"\n" + std::string(body) + "\n");
    // The file is run as a program, which needs the execute permission that plain writing does not
    // promise.
    std::filesystem::permissions(dir.Path("tamso"), std::filesystem::perms::owner_all);
    return dir.Path("tamso");
  }
};

// Runs a real child process for each case and checks the message that comes back as well as the
// arguments the child was given.
TEST(SetupGuideTest, TheInitialisationChildReportsItsOutputOnFailure) {
  struct Case {
    const char* name;
    const char* body;
    // Empty when the child is expected to succeed.
    std::optional<std::string> want_err;
  };
  // In the second case the child writes to both output streams. Both end up in the message in
  // order, with the spaces at the two ends of the whole text trimmed and the line break between
  // them kept. A child that prints nothing is described by its exit status instead.
  const Case cases[] = {
      {"success", "echo made it; exit 0", std::nullopt},
      {"failure with output", "echo '  first' ; echo 'second  ' >&2; exit 2",
       "project initialization failed: first\nsecond"},
      {"failure without output", "exit 3", "project initialization failed: exit status 3"},
  };
  for (const Case& c : cases) {
    // A new script directory for each case keeps the recorded arguments of one run out of the
    // next.
    FakeSelf self;
    std::string path = self.Script(c.body);
    FakeWorld world;
    auto services = std::make_shared<HubServices>(*world.Services());
    services->selfExecutable = [path] { return path; };
    auto msgs = RunCmd(initProjectCmd(services));
    const SetupActionMsg* done = Find<SetupActionMsg>(msgs);
    ASSERT_NE(done, nullptr) << c.name;
    EXPECT_EQ(done->Action, "initialize_project");
    // Presence is checked apart from the text, so an unexpected or a missing error fails here and
    // the next line never reads an error that is not there.
    EXPECT_EQ(done->Err.has_value(), c.want_err.has_value()) << c.name;
    if (done->Err && c.want_err) EXPECT_EQ(done->Err->text(), *c.want_err) << c.name;
    // The exact text shows that the child ran once, and that it was told not to ask questions.
    EXPECT_EQ(self.dir.Read("args"), "init --non-interactive\n") << c.name;
  }
}

// A signed-in model on the help screen with the guide of these rows.
hubModel OnHelp(const FakeWorld& world, const std::vector<HealthCheck>& rows) {
  hubModel m = SignedIn(world);
  m.currentView = viewHelp;
  HealthCheckMsg checks;
  checks.Checks = rows;
  // A state that resolving in the test's world does not give, so a later test can tell that the
  // project was resolved again.
  checks.ProjectConfigStatus.State = "missing";
  // Delivers the checks as a message, so the steps and the cursor are derived by the hub itself
  // and not set by the test.
  return m.Update(term::Msg(checks)).first;
}

// A function, not a list, so each use builds its own rows. In the guide they give, steps 1 and 2
// are done, step 3 is current and the rest are blocked.
const auto kAllButProject = [] {
  return Rows({{"Authentication", "ok"}, {"API Connection", "ok"}, {"Project Config", "warning"}},
              "config_not_found");
};

TEST(SetupGuideTest, EnterRunsTheSelectedStep) {
  FakeWorld world;
  // Initialisation runs once, however often enter is pressed meanwhile.
  hubModel m = OnHelp(world, kAllButProject());
  // Index 2 is the only selectable step, so the cursor lands there without a key press.
  ASSERT_EQ(m.guide.setupCursor, 2);
  // The command is only checked for being there and never run, so no child process starts.
  auto [started, cmd] = Press(m, "enter");
  EXPECT_TRUE(cmd);
  // The action's name is the key of the running mark. It is what stops the second enter below and
  // what the drawing turns into "running...".
  EXPECT_TRUE(started.guide.running.contains("initialize_project"));
  auto [again, none] = Press(started, "enter");
  EXPECT_FALSE(none) << "a second enter starts no second child";
  EXPECT_NE(platform::term::StripAnsi(again.View()).find("running..."), std::string::npos);

  // Its end re-reads the project and runs the checks again, on this screen.
  auto [after, checks] = again.Update(term::Msg(SetupActionMsg{"initialize_project", {}}));
  // The mark must go when the child ends, or the step could not be started again.
  EXPECT_FALSE(after.guide.running.contains("initialize_project"));
  EXPECT_EQ(after.currentView, viewHelp);
  EXPECT_TRUE(after.healthLoading);
  // The old rows are dropped at once, so the screen does not show results from before the
  // initialisation while the new checks run.
  EXPECT_TRUE(after.healthChecks.empty());
  EXPECT_TRUE(checks);
  EXPECT_EQ(after.projectConfigStatus.State, "unavailable") << "resolved again";

  // A failure goes to the dashboard's error screen with the child's text.
  auto [failed, nothing] = again.Update(term::Msg(
      SetupActionMsg{"initialize_project", base::Error("project initialization failed: boom")}));
  // Unlike the success above, a failure starts no new checks.
  EXPECT_FALSE(nothing);
  EXPECT_EQ(failed.currentView, viewDashboard);
  EXPECT_FALSE(failed.loading);
  ASSERT_TRUE(failed.err);
  EXPECT_EQ(failed.err->text(), "project initialization failed: boom");

  // Steps that are done, blocked or only a hint do nothing.
  for (int64_t i : {0, 3, 4, 5}) {
    hubModel at = m;
    at.guide.setupCursor = i;
    auto [same, no_cmd] = Press(at, "enter");
    EXPECT_FALSE(no_cmd) << i;
    EXPECT_EQ(same.currentView, viewHelp) << i;
  }
}

TEST(SetupGuideTest, EachActionOfTheGuide) {
  FakeWorld world;
  // With no project row and the service failing, step 3 is blocked, which leaves retrying the
  // connection as the selectable step.
  hubModel retry = OnHelp(world, Rows({{"Authentication", "ok"}, {"API Connection", "error"}}));
  ASSERT_EQ(retry.guide.setupCursor, 1);
  auto [retried, checks] = Press(retry, "enter");
  EXPECT_TRUE(retried.healthLoading);
  EXPECT_TRUE(retried.healthChecks.empty());
  // Here the command is run, which shows that it really performs the checks and does not merely
  // exist.
  EXPECT_TRUE(Find<HealthCheckMsg>(RunCmd(checks)));

  hubModel migrate = OnHelp(world, Rows({{"Authentication", "ok"}, {"Project Config", "warning"}},
                                        "legacy_config_requires_migration"));
  ASSERT_EQ(migrate.guide.setupSteps[2].Action, "migrate_project");
  // There is no API Connection row, so step 2 is not done and the cursor would not be on step 3 by
  // itself.
  migrate.guide.setupCursor = 2;
  auto [migrating, exec] = Press(migrate, "enter");
  ASSERT_TRUE(exec);
  // Running the command starts no child. It returns a message describing the program to run, so
  // the test can inspect the arguments without anything being migrated.
  term::Msg handed = exec(base::Background());
  // The pointer form of any_cast gives null for another type instead of throwing. The pointer
  // refers into handed, which therefore has to stay alive while spec is used.
  const auto* spec = std::any_cast<term::ExecMsg>(&handed);
  ASSERT_NE(spec, nullptr);
  // The first argument is the path of the running program, which differs between machines, so the
  // comparison starts after it.
  EXPECT_EQ(std::vector<std::string>(spec->spec.argv.begin() + 1, spec->spec.argv.end()),
            (std::vector<std::string>{"config", "migrate"}));
  EXPECT_FALSE(Press(migrating, "enter").second) << "the migration is still running";
  // The migration ends with a message of its own type, not SetupActionMsg, and it too has to clear
  // the mark.
  hubModel back = migrating.Update(term::Msg(ProjectConfigMigrationDoneMsg{})).first;
  EXPECT_FALSE(back.guide.running.contains("migrate_project"));

  hubModel link = OnHelp(world, Rows({{"Authentication", "ok"},
                                      {"API Connection", "ok"},
                                      {"Project Config", "ok"},
                                      {"App Linked", "warning"}}));
  ASSERT_EQ(link.guide.setupCursor, 3);
  // An arbitrary position other than 0, so that a reset of the dashboard's cursor would be
  // noticed.
  link.dashboard.actionCursor = 4;
  auto [apps, unused] = Press(link, "enter");
  EXPECT_EQ(apps.currentView, viewAppList);
  EXPECT_EQ(apps.appsView.appCursor, 0);
  EXPECT_TRUE(apps.appsView.appsLoading);
  EXPECT_EQ(apps.dashboard.actionCursor, 4) << "the dashboard's cursor is not moved";
  // Valid credentials before the hub holds a client: the list opens unloaded.
  hubModel no_client = link;
  no_client.client = nullptr;
  auto [empty_list, no_load] = Press(no_client, "enter");
  EXPECT_EQ(empty_list.currentView, viewAppList);
  // The list still shows itself as loading although no load was started.
  EXPECT_TRUE(empty_list.appsView.appsLoading);
  EXPECT_FALSE(no_load);

  hubModel create = OnHelp(world, Rows({{"Authentication", "ok"},
                                        {"API Connection", "ok"},
                                        {"Project Config", "ok"},
                                        {"App Linked", "ok"}}));
  create.guide.setupCursor = 5;
  // Outside a project the wizard cannot be built: the hub error says why and
  // the help screen stays.
  auto [refused, none] = Press(create, "enter");
  EXPECT_FALSE(none);
  EXPECT_EQ(refused.currentView, viewHelp);
  // No half-built wizard may be left behind, since the help screen stays in front.
  EXPECT_FALSE(refused.createModel);
  ASSERT_TRUE(refused.err.has_value());
  // In a project the step opens the create-test wizard.
  harness::TempWorktree project{kProjectYAML};
  FakeWorld in_project;
  // Set before OnHelp builds the hub; being inside a project is the one difference from the
  // refused attempt above.
  in_project.cwd = project.root();
  hubModel ready = OnHelp(in_project, Rows({{"Authentication", "ok"},
                                            {"API Connection", "ok"},
                                            {"Project Config", "ok"},
                                            {"App Linked", "ok"}}));
  ready.guide.setupCursor = 5;
  hubModel created = Press(ready, "enter").first;
  EXPECT_EQ(created.currentView, viewCreateTest);
  ASSERT_TRUE(created.createModel);
  EXPECT_FALSE(created.err.has_value());
  EXPECT_NE(platform::term::StripAnsi(created.View()).find("Test name:"), std::string::npos);
}

// Takes both ways of signing in through starting the child, its failure and its success. Failure
// and success each begin from the same signing hub, so neither sees the effects of the other.
TEST(SetupGuideTest, SignInFromTheGuide) {
  FakeWorld world;
  hubModel m = SignedOut(world);
  m.currentView = viewHelp;
  HealthCheckMsg out;
  out.Checks = Rows({{"Authentication", "error"}});
  m = m.Update(term::Msg(out)).first;
  // Signed out, the guide is the login step alone, so enter can only mean signing in.
  ASSERT_EQ(m.guide.setupSteps.size(), 1u);

  for (const char* key : {"enter", "a"}) {
    auto [signing, exec] = Press(m, key);
    // Set when the child starts, so that the hub still knows where to go once the sign-in answer
    // arrives. A failure has to clear it, or a later sign-in would leave the screen unasked.
    EXPECT_TRUE(signing.returnToDashboardAfterAuth) << key;
    ASSERT_TRUE(exec) << key;
    term::Msg msg = exec(base::Background());
    // Points into msg, and its done callback is called several times below, so msg must live to
    // the end of the loop body.
    const auto* spec = std::any_cast<term::ExecMsg>(&msg);
    ASSERT_NE(spec, nullptr) << key;
    bool api_key = std::string_view(key) == "a";
    // Only the last argument tells the two ways apart: enter ends in "login", and a adds
    // "--api-key" after it.
    EXPECT_EQ(spec->spec.argv.back(), api_key ? "--api-key" : "login") << key;
    EXPECT_FALSE(Press(signing, key).second) << "the sign-in child is still running";

    // The child fails: back to the sign-in layout with the reason and new checks.
    auto [failed, checks] = signing.Update(spec->done(base::Status(base::Error("exit status 1"))));
    EXPECT_FALSE(failed.returnToDashboardAfterAuth);
    ASSERT_TRUE(failed.authErr);
    // The user sees a fixed text that names both keys; the child's own "exit status 1" is not
    // shown.
    EXPECT_EQ(failed.authErr->text(),
              "authentication canceled or failed; press Enter for browser login or 'a' for API "
              "key");
    EXPECT_EQ(failed.currentView, viewHelp);
    EXPECT_TRUE(failed.healthLoading);
    EXPECT_TRUE(Find<HealthCheckMsg>(RunCmd(checks)));

    // It succeeds: the start-up sign-in runs again and the dashboard follows.
    auto [ok, auth] = signing.Update(spec->done(base::Ok()));
    EXPECT_FALSE(ok.authErr);
    // The child's success is not yet a signed-in hub: it only sets off the sign-in, whose answer
    // is delivered further down.
    EXPECT_TRUE(ok.loading);
    // A copy of the world that now holds a token, as if the child had stored one. The world used
    // by the next round of the loop stays without it.
    FakeWorld signed_in = world;
    signed_in.token = "fresh";
    hubModel with_token = ok;
    with_token.services = signed_in.Services();
    // Reports the child's success a second time, now to a hub whose services can find the token,
    // and runs the resulting command to get a genuine sign-in answer.
    auto msgs = RunCmd(with_token.Update(spec->done(base::Ok())).second);
    const AuthMsg* signed_msg = Find<AuthMsg>(msgs);
    ASSERT_NE(signed_msg, nullptr);
    // The answer goes to ok, whose services have no token, so the key checked below can only have
    // come in the message.
    hubModel home = ok.Update(term::Msg(*signed_msg)).first;
    EXPECT_EQ(home.currentView, viewDashboard);
    EXPECT_FALSE(home.returnToDashboardAfterAuth);
    EXPECT_EQ(home.apiKey, "fresh");
  }
}

}  // namespace
}  // namespace tamso::tui
