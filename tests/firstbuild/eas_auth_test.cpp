/*
 * Tests the sign-in check that precedes an Expo build, first as plain functions that sort and
 * shorten command output, then as a whole flow run against real child processes. The flow tests
 * put a bash script in place of the project's EAS tool or of npx and steer it through small files
 * in a state directory. The script logs its arguments there too, so a test can compare the
 * commands run with the prompts asked and the lines printed. Tools, state files and scripted
 * answers must be in place before the flow starts, because the script reads its files when it is
 * called.
 */
#include "firstbuild/eas_auth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "firstbuild/recording_output.h"
#include "platform/proc/proc.h"
#include "platform/scoped_env.h"
#include "support/temp_dirs.h"

namespace tamso::firstbuild {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::RecordingOutput;
using testing::ScriptedPrompts;

TEST(ClassifyEASAuthPreflight, Table) {
  struct Case {
    std::string output;
    std::optional<std::string> err;
    std::string want;
  };
  // The rows pin an order of precedence. Without an error the text is ignored, so "Not logged in"
  // still counts as authenticated. With one, login wording counts in the output or in the error
  // and in any letter case, as "please LOG IN first" shows. An unreadable stdin alone proves
  // nothing and stays transient.
  const Case cases[] = {
      {"Not logged in", std::nullopt, "authenticated"},
      {"jane", std::nullopt, "authenticated"},
      {"Not logged in", "exit status 1", "needs_login"},
      {"", "Log in to EAS with email", "needs_login"},
      {"An Expo user account is required to proceed.", "exit status 1", "needs_login"},
      {"Input is required, but stdin is not readable.", "please LOG IN first", "needs_login"},
      {"stdin is not readable", "exit status 1", "transient"},
      {"", "exec: \"npx\": executable file not found in $PATH", "tooling"},
      {"bash: npx: command not found", "exit status 127", "tooling"},
      {"npm ERR! could not determine executable to run", "exit status 1", "tooling"},
      {"", "exit status 1", "transient"},
      {"  \n ", "", "transient"},
      {"Request failed: ECONNRESET", "exit status 1", "transient"},
  };
  for (const auto& c : cases) {
    std::optional<base::Error> err;
    // An empty error text is still an error: the row with err "" sets the optional and so ends as
    // transient, not authenticated.
    if (c.err) err = base::Error(*c.err);
    EXPECT_EQ(classifyEASAuthPreflight(c.output, err), c.want)
        << c.output << " / " << c.err.value_or("");
  }
}

TEST(SummarizeEASOutput, FirstNonBlankLineThenErrorThenUnknown) {
  // The chosen line is trimmed, and lines of spaces count as blank, so the error text is used only
  // when the output holds nothing visible.
  EXPECT_EQ(summarizeEASOutput("\n   \n  first line  \nsecond", base::Error("x")), "first line");
  EXPECT_EQ(summarizeEASOutput("  \n", base::Error("exit status 3")), "exit status 3");
  EXPECT_EQ(summarizeEASOutput("", std::nullopt), "unknown error");
}

// A project folder with a fake EAS tool in node_modules/.bin (and a fake npx
// on PATH) whose whoami answers from the files the test writes.
class EASAuthTest : public ::testing::Test {
 protected:
  EASAuthTest()
      : path_({{"PATH", bin_.path() + ":" + ToolsDir()},
               {"CI", std::nullopt},
               {"GITHUB_ACTIONS", std::nullopt}}) {}

  // Only the utilities the fake tools use, so no real npx is ever found.
  std::string ToolsDir() {
    // create_symlink throws if the link already exists, so this can run only once per fixture,
    // which the constructor does.
    for (const char* name : {"bash", "cat", "cp", "sleep", "touch"}) {
      std::string target = "/usr/bin/" + std::string(name);
      if (!std::filesystem::exists(target)) target = "/bin/" + std::string(name);
      std::filesystem::create_symlink(target, tools_.Path(name));
    }
    return tools_.path();
  }

  // The script of a tool: whoami prints $DIR/whoami.out and exits with
  // $DIR/whoami.rc, or succeeds once $DIR/logged-in exists; login creates
  // it unless $DIR/login.rc says otherwise.
  static std::string Script(const std::string& dir) {
    // The call is logged before anything else, so one that hangs or fails is still recorded. The
    // patterns match the bare "whoami" and also "--yes eas-cli@27 whoami". In whoami, logged-in is
    // tested before whoami.rc, so a login overrides a failing status. In login, login.then wins
    // over the marker: it replaces the whoami text and leaves whoami.rc as it was.
    return "#!/bin/bash\n"
           "D='" +
           dir +
           "'\n"
           "echo \"$*\" >> \"$D/calls\"\n"
           "case \"$*\" in\n"
           "  *whoami*)\n"
           "    [ -f \"$D/whoami.sleep\" ] && { echo $$ > \"$D/whoami.pid\"; sleep 30; }\n"
           "    [ -f \"$D/logged-in\" ] && { echo jane; exit 0; }\n"
           "    cat \"$D/whoami.out\" 2>/dev/null\n"
           "    exit $(cat \"$D/whoami.rc\" 2>/dev/null || echo 0);;\n"
           "  *login*)\n"
           "    rc=$(cat \"$D/login.rc\" 2>/dev/null || echo 0)\n"
           "    if [ -f \"$D/login.then\" ]; then cp \"$D/login.then\" \"$D/whoami.out\";\n"
           "    elif [ \"$rc\" = 0 ]; then touch \"$D/logged-in\"; fi\n"
           "    exit $rc;;\n"
           "esac\n";
  }
  // Both installed tools run the same script on the same state directory, so only the logged
  // arguments tell them apart: "whoami" for the project's tool, "--yes eas-cli@27 whoami" for npx.
  void InstallProjectTool() {
    std::string p = project_.Write("node_modules/.bin/eas", Script(state_.path()));
    ::chmod(p.c_str(), 0755);
  }
  void InstallNpx() {
    std::string p = bin_.Write("npx", Script(state_.path()));
    ::chmod(p.c_str(), 0755);
  }
  void Whoami(const std::string& out, int rc) {
    state_.Write("whoami.out", out + "\n");
    state_.Write("whoami.rc", std::to_string(rc));
  }
  std::string Calls() const { return state_.Read("calls"); }

  bool Run(bool terminal) {
    // The steps are the real ones except for the terminal test, which is fixed so that the result
    // does not depend on how the test binary was started.
    easAuthSteps steps = realEASAuthSteps(base::Background());
    steps.canPrompt = [terminal] { return terminal; };
    return ensureExpoEASAuth(project_.path(), resolveEASTool(project_.path()), steps, out_,
                             prompts_.Bind());
  }

  // Declaration order matters: path_ reads the paths of bin_ and tools_ while it is built, so it
  // must stay below them.
  harness::TempDir project_, state_, bin_, tools_;
  tamso::testing::ScopedEnvVars path_;
  RecordingOutput out_;
  ScriptedPrompts prompts_;
};

TEST_F(EASAuthTest, ProjectToolIsPreferredAndASignedInUserGoesAhead) {
  InstallProjectTool();
  InstallNpx();
  Whoami("Not logged in", 0);  // exit status 0 wins over the text
  easTool tool = resolveEASTool(project_.path());
  EXPECT_FALSE(tool.downloads);
  EXPECT_EQ(tool.commandLine(), "node_modules/.bin/eas");
  EXPECT_TRUE(Run(false));
  EXPECT_THAT(out_.Lines(), IsEmpty());
  EXPECT_EQ(Calls(), "whoami\n");  // the project's tool, not npx
}

// The refused runs come first because the script only appends to calls; after the agreed run the
// file exists and its absence could no longer be checked.
TEST_F(EASAuthTest, WithoutAProjectToolThePinnedDownloadNeedsConsent) {
  InstallNpx();
  Whoami("jane", 0);
  easTool tool = resolveEASTool(project_.path());
  EXPECT_TRUE(tool.downloads);
  EXPECT_EQ(tool.commandLine(), "npx --yes eas-cli@27");

  // No terminal: nothing is downloaded, the command to run is named.
  EXPECT_FALSE(Run(false));
  EXPECT_FALSE(state_.Exists("calls"));
  EXPECT_THAT(out_.Said(),
              ElementsAre("warn: EAS CLI is not installed in this project (node_modules/.bin/eas).",
                          "dim:   Install it: npm install --save-dev eas-cli",
                          "dim:   Or run: npx --yes eas-cli@27 login"));

  // Declined on a terminal: the same.
  prompts_.confirms = {false};
  EXPECT_FALSE(Run(true));
  EXPECT_FALSE(state_.Exists("calls"));

  // Agreed: the pinned package runs.
  prompts_.confirms = {true};
  EXPECT_TRUE(Run(true));
  EXPECT_EQ(Calls(), "--yes eas-cli@27 whoami\n");
}

TEST_F(EASAuthTest, NeedsLoginOnATerminalLogsInAndConfirms) {
  InstallProjectTool();
  Whoami("Not logged in", 1);
  prompts_.confirms = {true};
  EXPECT_TRUE(Run(true));
  EXPECT_THAT(prompts_.asked,
              ElementsAre("EAS login required. Run `node_modules/.bin/eas login` now?"));
  EXPECT_THAT(out_.Said(), ElementsAre("success: EAS login confirmed."));
  // whoami.rc still holds 1 at the second whoami; it succeeds because login created logged-in,
  // which the script looks at first.
  EXPECT_EQ(Calls(), "whoami\nlogin\nwhoami\n");
}

TEST_F(EASAuthTest, NeedsLoginInCIStopsWithoutAPrompt) {
  InstallProjectTool();
  Whoami("Not logged in", 1);
  EXPECT_FALSE(Run(false));
  EXPECT_THAT(prompts_.asked, IsEmpty());
  EXPECT_THAT(out_.Said(), ElementsAre("warn: EAS login is required before running Expo builds.",
                                       "dim:   Run: node_modules/.bin/eas login"));
}

TEST_F(EASAuthTest, FailedLoginStillNotSignedInStops) {
  InstallProjectTool();
  Whoami("Not logged in", 1);
  // With status 4 the script does not create logged-in, so whoami keeps giving the same "Not
  // logged in" answer.
  state_.Write("login.rc", "4");
  prompts_.confirms = {true};
  EXPECT_FALSE(Run(true));
  EXPECT_THAT(out_.Said(), ElementsAre("warn: EAS login failed: exit status 4",
                                       "warn: EAS login is required before running Expo builds.",
                                       "dim:   Run: node_modules/.bin/eas login"));
}

TEST_F(EASAuthTest, LoginThenNetworkFailureGoesAhead) {
  InstallProjectTool();
  Whoami("Not logged in", 1);
  // The login succeeds, the next whoami fails on the network.
  state_.Write("login.then", "request failed: getaddrinfo ENOTFOUND api.expo.dev\n");
  prompts_.confirms = {true};
  // whoami.rc is still 1 but the text no longer mentions a login, so the result is transient, and
  // that does not stop a build.
  EXPECT_TRUE(Run(true));
  EXPECT_THAT(out_.Said(),
              ElementsAre("warn: Could not verify EAS login after login attempt: request failed: "
                          "getaddrinfo ENOTFOUND api.expo.dev",
                          "dim: Continuing build anyway (preflight was inconclusive)."));
}

TEST_F(EASAuthTest, MissingNpxIsATooling) {
  // The download was agreed, but npx is not on PATH.
  prompts_.confirms = {true};
  EXPECT_FALSE(Run(true));
  auto said = out_.Said();
  // This has to end the test on a mismatch, since the indexing below would read past the end of a
  // shorter list.
  ASSERT_EQ(said.size(), 4u);
  EXPECT_THAT(said[0],
              HasSubstr("warn: EAS CLI check failed: exec: \"npx\": executable file not found"));
  EXPECT_EQ(said[1], "info: Fix your local EAS setup:");
  EXPECT_EQ(said[2], "dim:   npx --yes eas-cli@27 --version");
  EXPECT_EQ(said[3], "dim:   npx --yes eas-cli@27 login");
}

TEST_F(EASAuthTest, UnrecognisedFailureIsTransientAndGoesAhead) {
  InstallProjectTool();
  // The output is just a newline, so the summary falls back to the error text, "exit status 3".
  Whoami("", 3);
  EXPECT_TRUE(Run(false));
  EXPECT_THAT(out_.Said(),
              ElementsAre("warn: Could not verify EAS login before build: exit status 3",
                          "dim: Continuing build anyway (preflight was inconclusive)."));
}

TEST_F(EASAuthTest, WhoamiPastItsTimeLimitIsTransientAndLeavesNoProcess) {
  InstallProjectTool();
  state_.Write("whoami.sleep", "");
  auto started = std::chrono::steady_clock::now();
  easCommandResult r = runEASWhoAmI(base::Background(), project_.path(),
                                    resolveEASTool(project_.path()), std::chrono::seconds(1));
  // The script would sleep for 30 seconds, so returning within 20 shows that the limit ended the
  // call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_TRUE(r.err.has_value());
  EXPECT_THAT(r.err->text(), HasSubstr("EAS whoami did not answer within 1s"));
  EXPECT_EQ(classifyEASAuthPreflight(r.output, r.err), "transient");
  pid_t pid = std::atoi(state_.Read("whoami.pid").c_str());
  // atoi gives 0 for a missing or empty pid file, and 0 does not name a single process.
  ASSERT_GT(pid, 0);
  // The process may take a moment to disappear. If the call returns after about 1 second, this
  // deadline falls at about 21, before the 30-second sleep would end by itself, so a surviving
  // script is still caught.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (platform::proc::IsAlive(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(platform::proc::IsAlive(pid));
  // The test passes its own limit of 1 second, so the default one is checked separately.
  EXPECT_EQ(kEASWhoAmITimeout, std::chrono::seconds(30));
}

}  // namespace
}  // namespace tamso::firstbuild
