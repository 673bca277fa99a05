// The hub on a real terminal: tmux runs the program in a pane of a fixed size,
// the test types with send-keys and reads the pane with capture-pane.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "hub_journey.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/shell_command.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

// Runs the hub in a tmux pane and follows it from start to exit: sign-in, dashboard, signals,
// held-back error output, migration, a failing dev loop and the setup checks. Besides the text of
// the pane, the tests read tmux's own flags for the alternate screen and the cursor, which tell
// whether the hub has taken the terminal or given it back. The pane can still be read after the
// program has ended, so exit code and terminal state are checked together. Answers a test needs
// from the service are set before its hub starts.
constexpr char kHubProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// The older layout, which the migration rewrites.
constexpr char kHubLegacyProject[] = R"(project:
  id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e
  name: Shop
defaults:
  timeout: 600
tests:
  login: 5F0E4A3B-2C1D-4E5F-8A9B-0C1D2E3F4A5B
)";

// A project whose dev loop can start.
constexpr char kDevProject[] = R"(project:
    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01
build:
    framework: react_native
    profiles:
        dev:
            ios:
                build_commands:
                    - yarn build:ios
)";

class HubJourneyTest : public TamsoTest {
 protected:
  // Looks for tmux once per test through the shell's exit code, 0 when it is found; each test then
  // skips itself if it is missing.
  HubJourneyTest() : org_(ServeSampleOrganisation(svc_)) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  SampleOrganisation org_;
  TempWorktree project_{kHubProject};
  bool have_tmux_ = false;
};

TEST_F(HubJourneyTest, SignedOutTheHubShowsTheSignInScreenAndQuitsCleanly) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // No API key in the environment, which is what makes the hub start signed out.
  TmuxHub hub(svc_, {}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("SIGN IN"));
  // The choices say how to sign in; no line beneath them says it again.
  ASSERT_TRUE(hub.WaitForPane("Use API key login"));
  EXPECT_EQ(hub.Pane().find("tamso auth login"), std::string::npos) << hub.Pane();
  // 1 while the pane shows the alternate screen, which full-screen programs use so that the user's
  // earlier output comes back when they end.
  EXPECT_EQ(hub.Format("#{alternate_on}"), "1");
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  // Read after the exit, so it shows the state the program left behind: normal screen, and a
  // visible cursor on the next line.
  EXPECT_EQ(hub.Format("#{alternate_on}"), "0");
  EXPECT_EQ(hub.Format("#{cursor_flag}"), "1");
}

TEST_F(HubJourneyTest, SignedInTheDashboardShowsTheServicesFiguresAndRuns) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  // One pattern for the whole row, so the figures must stand side by side in this order and with
  // these gaps.
  ASSERT_TRUE(hub.WaitForPane("Tests 3 ↑50%    Workflows 1    Runs 12 ↓25%    Fail 8%    Avg 42s"));
  ASSERT_TRUE(hub.WaitForPane("✗  Checkout +failed +1h ago"));
  EXPECT_TRUE(hub.WaitForPane("●  Search +running +just now"));
  EXPECT_TRUE(hub.WaitForPane("✓  Login +passed +5m ago"));
  EXPECT_TRUE(hub.WaitForPane("▸ \\[1\\] Browse workflows"));

  // Quick actions open their screens; esc comes back.
  hub.Keys("1");
  ASSERT_TRUE(hub.WaitForPane("Workflows  [0-9]+"));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("8");
  // The dot is escaped; unescaped it would match any character.
  ASSERT_TRUE(hub.WaitForPane("session\\.idle_timeout_seconds: 1800"));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));

  // R loads the figures again.
  size_t before = svc_.Count("GET", "/api/v1/entity/users/get_dashboard_metrics");
  hub.Keys("R");
  // The refreshed figures are the same as before, so only the extra request proves that R loaded
  // them again.
  EXPECT_TRUE(svc_.WaitForCount("GET", "/api/v1/entity/users/get_dashboard_metrics", before + 1));
  ASSERT_TRUE(hub.WaitForPane("Tests 3"));

  // ctrl+s is a key, not flow control: the screen still answers.
  hub.Keys("C-s");
  hub.Keys("2");
  // The app screen's own banner: the dashboard names the action too.
  ASSERT_TRUE(hub.WaitForPane("TAMSO  Manage apps"));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));

  // A narrower terminal reflows the screen: the header box is 38 cells wide.
  hub.Tmux("resize-window -t 0 -x 40 -y 40");
  // The box character takes three bytes in UTF-8. The group makes {36} repeat the whole character;
  // without it a pattern matched byte by byte would repeat only the last byte. Two corners and 36
  // dashes make 38 cells.
  ASSERT_TRUE(hub.WaitForPane("\n╰(─){36}╯\n"));
  std::string pane = hub.Pane();
  std::istringstream lines(pane);
  for (std::string line; std::getline(lines, line);) {
    // size() counts bytes, not cells. A character takes at most four bytes in UTF-8, so 40 cells
    // of one character each fit in 160 bytes; a line above that is surely too wide.
    EXPECT_LE(line.size(), 40u * 4) << line;
  }

  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  EXPECT_EQ(hub.Format("#{alternate_on}"), "0");
  EXPECT_EQ(hub.Format("#{cursor_flag}"), "1");
}

TEST_F(HubJourneyTest, TerminationSignalsRestoreTheTerminal) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // Each signal gets a hub of its own, as the one before has ended.
  for (int sig : {SIGTERM, SIGHUP}) {
    TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
    ASSERT_TRUE(hub.started());
    ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
    // The hub must have taken the screen before the signal; otherwise the checks after it would
    // pass without anything being restored.
    ASSERT_EQ(hub.Format("#{alternate_on}"), "1");
    EXPECT_EQ(hub.Format("#{cursor_flag}"), "0");
    pid_t pid = hub.Pid();
    // Guards the kill below: a pid of 0 would signal the test's own process group, and -1 every
    // process it may signal.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    // The shells' convention for a death by signal: SIGTERM is 15 and gives 143, SIGHUP is 1 and
    // gives 129.
    EXPECT_EQ(hub.WaitForExit(), 128 + sig) << strsignal(sig);
    EXPECT_EQ(hub.Format("#{alternate_on}"), "0") << strsignal(sig);
    EXPECT_EQ(hub.Format("#{cursor_flag}"), "1") << strsignal(sig);
  }
}

TEST_F(HubJourneyTest, StandardErrorIsHeldBackWhileTheScreenIsInUse) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root(), {"--debug"});
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("Tests 3"));
  // The figures are already drawn, so the debug line has been held back and is not just late.
  EXPECT_EQ(hub.Pane().find("Debug logging enabled"), std::string::npos) << hub.Pane();
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  // Held back does not mean dropped: the line has to appear once the screen is given back.
  EXPECT_TRUE(hub.WaitForPane("Debug logging enabled"));
}

TEST_F(HubJourneyTest, AnOlderConfigurationShowsTheErrorDashboardAndMMigratesOnTheTerminal) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TempWorktree legacy(kHubLegacyProject);
  // Another "tamso" first on the search path must not be the one started.
  TempDir bin;
  // Prints a telltale line and exits with 3, so starting it by mistake would show in the pane.
  bin.Write("tamso", "#!/bin/sh\necho wrong tamso started\nexit 3\n");
  int code = 0;
  Shell("chmod +x " + ShellQuote(bin.Path("tamso")), &code);
  const char* path = std::getenv("PATH");
  // The decoy's directory goes first on the search path, ahead of the real one, so a hub that
  // looked up "tamso" by name would start the decoy.
  TmuxHub hub(svc_,
              {{"TAMSO_API_KEY", org_.api_key},
               {"PATH", bin.path() + ":" + (path ? path : "/usr/bin:/bin")}},
              legacy.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(
      hub.WaitForPane("✗ Local configuration uses the legacy format; run 'tamso config "
                      "migrate'"));
  EXPECT_TRUE(hub.WaitForPane("config +⚠ \\.tamso/config\\.yaml found — migration required"));
  EXPECT_TRUE(hub.WaitForPane("auth +✓ logged in"));
  // Line breaks on both sides: the command stands alone on its row, with nothing around it to be
  // copied along.
  EXPECT_TRUE(hub.WaitForPane("\n +tamso config migrate --check\n"));
  EXPECT_TRUE(hub.WaitForPane("m migrate +R refresh +\\? help/setup +1-9,0,t screens +q quit"));

  // The migration runs on the terminal: its question, then the hub again.
  hub.Keys("m");
  ASSERT_TRUE(hub.WaitForPane("Continue with migration\\?"));
  // The hub has left its screen for the time of the question, so the migration talks to the plain
  // terminal.
  EXPECT_EQ(hub.Format("#{alternate_on}"), "0");
  // Two keys in one call: send-keys takes each word as a key of its own.
  hub.Keys("y Enter");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  EXPECT_TRUE(hub.WaitForPane("Tests 3"));
  EXPECT_EQ(hub.Format("#{alternate_on}"), "1");
  // Only checks that the file has changed; what the new layout looks like is not compared here.
  EXPECT_NE(legacy.Read(".tamso/config.yaml"), kHubLegacyProject);
  EXPECT_EQ(hub.Pane().find("wrong tamso"), std::string::npos);

  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  // Looked for a second time because leaving the alternate screen brings back the normal one,
  // where the migration wrote its output.
  EXPECT_EQ(hub.Pane().find("wrong tamso"), std::string::npos) << hub.Pane();
}

TEST_F(HubJourneyTest, AFailingDevLoopShowsItsLastStandardErrorLine) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // Used in place of the fixture's project, which has no build section for the dev loop to start
  // from.
  TempWorktree project(kDevProject);
  // The dev loop's start fails at its first call to the service.
  svc_.On("GET", "/api/v1/apps/", Reply::Error(500, "apps are down for maintenance"));
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("6");
  // The line break and two spaces tie the match to the start of a row, and the rest must be on
  // that same row.
  ASSERT_TRUE(hub.WaitForPane("\\n  ✗ Error: [^\\n]*apps are down for maintenance"));
  // The hub is back on its own screen after the failure, not ended by it.
  EXPECT_EQ(hub.Format("#{alternate_on}"), "1");
  EXPECT_TRUE(hub.WaitForPane("Press R to refresh or \\? for help\\."));
  // R clears the error and the dashboard comes back.
  hub.Keys("R");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubJourneyTest, QuestionMarkShowsTheSetupChecks) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // Gives the connection check a service that answers, so its row can show a tick.
  svc_.On("GET", "/health_check", Reply::Status(200));
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("?");
  ASSERT_TRUE(hub.WaitForPane("HEALTH CHECKS"));
  EXPECT_TRUE(hub.WaitForPane("✓ Authentication +Authenticated"));
  // The latency differs from run to run, so any number of milliseconds will do.
  EXPECT_TRUE(hub.WaitForPane("✓ API Connection +Connected \\(latency: [0-9]+ms\\)"));
  EXPECT_TRUE(hub.WaitForPane("✓ Project Config +Configured"));
  // The fixture's project holds nothing but an id, so the app and the tests are warnings while the
  // configuration itself passes.
  EXPECT_TRUE(hub.WaitForPane("⚠ App Linked +No app linked"));
  EXPECT_TRUE(hub.WaitForPane("⚠ Tests Configured +No tests"));
  // Opening the checks asks the service exactly once; redrawing the screen must not ask again.
  EXPECT_EQ(svc_.Count("GET", "/health_check"), 1u);
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
