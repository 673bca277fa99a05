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

#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/shell_command.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

constexpr char kProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// The older layout, which the migration rewrites.
constexpr char kLegacyProject[] = R"(project:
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

std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// One tmux server of its own with one pane running the program.
class TmuxHub {
 public:
  TmuxHub(const FakeService& svc, std::map<std::string, std::string> env, const std::string& cwd,
          const std::vector<std::string>& args = {})
      : socket_("tamso-hub-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
    dir_.Write("tmux.conf", "set -g status off\n");
    RunOptions options{.env = std::move(env), .service = &svc};
    auto child_env = ChildEnvironment(options, home_.path(), "");
    child_env["TERM"] = "tmux-256color";
    // The program runs in the foreground of a shell that then reports its
    // exit status and keeps the pane (and its terminal state) open.
    std::string hub = "echo $$ > " + ShellQuote(dir_.Path("pid")) + "\nexec env -i";
    for (const auto& [k, v] : child_env)
      hub += " " + ShellQuote(k + "=" + v);
    hub += " " + ShellQuote(TamsoBinary());
    for (const std::string& arg : args)
      hub += " " + ShellQuote(arg);
    hub += "\n";
    dir_.Write("hub.sh", hub);
    dir_.Write("run.sh", "#!/bin/sh\nsh " + ShellQuote(dir_.Path("hub.sh")) +
                             "\necho \"hub-exit=$?\"\nexec sleep 3600\n");
    int code = 0;
    Shell("chmod +x " + ShellQuote(dir_.Path("run.sh")), &code);
    std::string out = Shell(Base() + " -f " + ShellQuote(dir_.Path("tmux.conf")) +
                                " new-session -d -x 100 -y 40 -c " + ShellQuote(cwd) + " " +
                                ShellQuote(dir_.Path("run.sh")),
                            &code);
    started_ = code == 0;
    if (!started_) ADD_FAILURE() << "tmux did not start: " << out;
  }
  ~TmuxHub() {
    int code = 0;
    Shell(Base() + " kill-server 2>/dev/null", &code);
  }

  std::string Base() const { return "tmux -L " + socket_; }
  std::string Tmux(const std::string& args) const {
    int code = 0;
    return Shell(Base() + " " + args, &code);
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t 0 " + keys); }
  std::string Pane() const { return Tmux("capture-pane -p -t 0"); }
  std::string Format(const std::string& format) const {
    std::string out = Tmux("display-message -p -t 0 " + ShellQuote(format));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
      out.pop_back();
    return out;
  }
  ::testing::AssertionResult WaitForPane(const std::string& pattern) const {
    std::regex re(pattern);
    auto result = WaitFor([&] { return std::regex_search(Pane(), re); }, "pane shows " + pattern);
    if (!result) return result << "\n" << Pane();
    return result;
  }
  // Waits for the program to end; its exit status (128 + n for signal n).
  std::optional<int> WaitForExit() const {
    std::regex re("hub-exit=([0-9]+)");
    std::smatch match;
    std::string pane;
    if (!WaitFor([&] { return std::regex_search(pane = Pane(), match, re); }, "the hub ends")) {
      ADD_FAILURE() << pane;
      return std::nullopt;
    }
    return std::stoi(match[1].str());
  }
  pid_t Pid() const {
    std::ifstream in(dir_.Path("pid"));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  bool started() const { return started_; }

 private:
  static inline int count_ = 0;
  std::string socket_;
  TempDir dir_;
  TempDir home_;
  bool started_ = false;
};

class HubJourneyTest : public TamsoTest {
 protected:
  HubJourneyTest() : org_(ServeSampleOrganisation(svc_)) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  SampleOrganisation org_;
  TempWorktree project_{kProject};
  bool have_tmux_ = false;
};

TEST_F(HubJourneyTest, SignedOutTheHubShowsTheSignInScreenAndQuitsCleanly) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TmuxHub hub(svc_, {}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("SIGN IN"));
  ASSERT_TRUE(hub.WaitForPane("not authenticated — run 'tamso auth login' first"));
  EXPECT_EQ(hub.Format("#{alternate_on}"), "1");
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  EXPECT_EQ(hub.Format("#{alternate_on}"), "0");
  EXPECT_EQ(hub.Format("#{cursor_flag}"), "1");
}

TEST_F(HubJourneyTest, SignedInTheDashboardShowsTheServicesFiguresAndRuns) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("Tests 3 ↑50%    Workflows 1    Runs 12 ↓25%    Fail 8%    Avg 42s"));
  ASSERT_TRUE(hub.WaitForPane("✗  Checkout +failed +1h ago"));
  EXPECT_TRUE(hub.WaitForPane("●  Search +running +just now"));
  EXPECT_TRUE(hub.WaitForPane("✓  Login +passed +5m ago"));
  EXPECT_TRUE(hub.WaitForPane("▸ \\[1\\] Browse workflows"));

  // Quick actions open their screens; esc comes back.
  hub.Keys("1");
  ASSERT_TRUE(hub.WaitForPane("BROWSE WORKFLOWS"));
  EXPECT_TRUE(hub.WaitForPane("Browse workflows is not available in this version\\."));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("8");
  ASSERT_TRUE(hub.WaitForPane("session\\.idle_timeout_seconds: 1800"));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));

  // R loads the figures again.
  size_t before = svc_.Count("GET", "/api/v1/entity/users/get_dashboard_metrics");
  hub.Keys("R");
  EXPECT_TRUE(svc_.WaitForCount("GET", "/api/v1/entity/users/get_dashboard_metrics", before + 1));
  ASSERT_TRUE(hub.WaitForPane("Tests 3"));

  // ctrl+s is a key, not flow control: the screen still answers.
  hub.Keys("C-s");
  hub.Keys("2");
  ASSERT_TRUE(hub.WaitForPane("MANAGE APPS"));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));

  // A narrower terminal reflows the screen: the header box is 38 cells wide.
  hub.Tmux("resize-window -t 0 -x 40 -y 40");
  ASSERT_TRUE(hub.WaitForPane("\n╰(─){36}╯\n"));
  std::string pane = hub.Pane();
  std::istringstream lines(pane);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 40u * 4) << line;
  }

  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  EXPECT_EQ(hub.Format("#{alternate_on}"), "0");
  EXPECT_EQ(hub.Format("#{cursor_flag}"), "1");
}

TEST_F(HubJourneyTest, TerminationSignalsRestoreTheTerminal) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  for (int sig : {SIGTERM, SIGHUP}) {
    TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
    ASSERT_TRUE(hub.started());
    ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
    ASSERT_EQ(hub.Format("#{alternate_on}"), "1");
    EXPECT_EQ(hub.Format("#{cursor_flag}"), "0");
    pid_t pid = hub.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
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
  EXPECT_EQ(hub.Pane().find("Debug logging enabled"), std::string::npos) << hub.Pane();
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  EXPECT_TRUE(hub.WaitForPane("Debug logging enabled"));
}

TEST_F(HubJourneyTest, AnOlderConfigurationShowsTheErrorDashboardAndMMigratesOnTheTerminal) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TempWorktree legacy(kLegacyProject);
  // Another "tamso" first on the search path must not be the one started.
  TempDir bin;
  bin.Write("tamso", "#!/bin/sh\necho wrong tamso started\nexit 3\n");
  int code = 0;
  Shell("chmod +x " + ShellQuote(bin.Path("tamso")), &code);
  const char* path = std::getenv("PATH");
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
  EXPECT_TRUE(hub.WaitForPane("\n +tamso config migrate --check\n"));
  EXPECT_TRUE(hub.WaitForPane("m migrate +R refresh +\\? help/setup +q quit"));

  // The migration runs on the terminal: its question, then the hub again.
  hub.Keys("m");
  ASSERT_TRUE(hub.WaitForPane("Continue with migration\\?"));
  EXPECT_EQ(hub.Format("#{alternate_on}"), "0");
  hub.Keys("y Enter");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  EXPECT_TRUE(hub.WaitForPane("Tests 3"));
  EXPECT_EQ(hub.Format("#{alternate_on}"), "1");
  EXPECT_NE(legacy.Read(".tamso/config.yaml"), kLegacyProject);
  EXPECT_EQ(hub.Pane().find("wrong tamso"), std::string::npos);

  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  EXPECT_EQ(hub.Pane().find("wrong tamso"), std::string::npos) << hub.Pane();
}

TEST_F(HubJourneyTest, AFailingDevLoopShowsItsLastStandardErrorLine) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TempWorktree project(kDevProject);
  // The dev loop's start fails at its first call to the service.
  svc_.On("GET", "/api/v1/apps/", Reply::Error(500, "apps are down for maintenance"));
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("6");
  ASSERT_TRUE(hub.WaitForPane("\\n  ✗ Error: [^\\n]*apps are down for maintenance"));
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
  svc_.On("GET", "/health_check", Reply::Status(200));
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("?");
  ASSERT_TRUE(hub.WaitForPane("SETUP CHECKS"));
  EXPECT_TRUE(hub.WaitForPane("✓ Authentication +Authenticated"));
  EXPECT_TRUE(hub.WaitForPane("✓ API Connection +Connected \\(latency: [0-9]+ms\\)"));
  EXPECT_TRUE(hub.WaitForPane("✓ Project Config +Configured"));
  EXPECT_TRUE(hub.WaitForPane("⚠ App Linked +No app linked"));
  EXPECT_TRUE(hub.WaitForPane("⚠ Tests Configured +No tests"));
  EXPECT_EQ(svc_.Count("GET", "/health_check"), 1u);
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
