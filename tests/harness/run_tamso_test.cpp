#include "support/run_tamso.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/curl.h"
#include "support/fake_browser.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Splits each line at its first '=', so "A=b=c" gives A the value "b=c". Lines without '=' are
// skipped and a repeated name keeps its last value. A value that itself contains a line break is
// cut at the break.
std::map<std::string, std::string> ParseEnv(const std::string& text) {
  std::map<std::string, std::string> env;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

// Signal 0 delivers nothing and just checks that the process can be signalled. A child that has
// ended but has not been waited for still counts as alive, so a false result also means that it
// was reaped.
bool Alive(pid_t pid) {
  return kill(pid, 0) == 0;
}

TEST(RunTamso, RunsTheBuiltProgram) {
  RunResult r = RunTamso({.args = {"--version"}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, StartsWith("tamso version "));
  // Compared whole, so a stray warning on standard error fails the test even when the version is
  // right.
  EXPECT_EQ(r.err, "");
  RunResult bad = RunTamso({.args = {"no-such-command"}});
  EXPECT_EQ(bad.exit_code, 1) << bad.Describe();
  EXPECT_THAT(bad.err, HasSubstr("Error: "));
}

// Plants variables in the test process, which children would inherit, then reads back what a child
// really got from the output of env.
TEST(RunTamso, EnvironmentIsStrippedAndPointedAtLoopback) {
  // What a developer's or CI's shell might hold.
  setenv("TAMSO_API_KEY", "real-key", 1);
  setenv("TAMSO_BACKEND_URL", "https://api.example.invalid", 1);
  setenv("HTTPS_PROXY", "http://proxy.example.invalid:3128", 1);
  setenv("NO_PROXY", "*", 1);
  setenv("CI", "true", 1);
  setenv("GITHUB_TOKEN", "ghp_x", 1);
  setenv("CLAUDECODE", "1", 1);
  setenv("CURSOR_CONVERSATION_ID", "bc-1", 1);
  setenv("XDG_CONFIG_HOME", "/root/.config", 1);
  setenv("SSH_CONNECTION", "1 2 3 4", 1);
  setenv("LC_ALL", "C.UTF-8", 1);

  FakeService svc;
  RunResult r = RunProgram("env", {.env = {{"EXTRA", "1"}, {"CI", "set-by-test"}},
                                   .service = &svc,
                                   .unset = {"TAMSO_NO_UPDATE_NOTIFIER"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto env = ParseEnv(r.out);
  for (const char* gone :
       {"TAMSO_API_KEY", "NO_PROXY", "GITHUB_TOKEN", "CLAUDECODE", "CURSOR_CONVERSATION_ID",
        "XDG_CONFIG_HOME", "SSH_CONNECTION", "TAMSO_NO_UPDATE_NOTIFIER", "TERM"}) {
    // count leaves the map alone. Reading env[gone] would add an empty entry, and a missing
    // variable would look like one set to nothing.
    EXPECT_EQ(env.count(gone), 0u) << gone;
  }
  EXPECT_EQ(env["TAMSO_BACKEND_URL"], svc.url());
  EXPECT_EQ(env["TAMSO_APP_URL"], svc.url());
  EXPECT_EQ(env["HTTPS_PROXY"], "http://127.0.0.1:9");
  // Both spellings matter because programs differ in which they read; curl takes the proxy for
  // plain http from the lower-case name alone.
  EXPECT_EQ(env["http_proxy"], "http://127.0.0.1:9");
  EXPECT_EQ(env["TAMSO_TELEMETRY_DISABLED"], "1");
  // CI was planted as "true", so this shows that a value from .env wins over the inherited one.
  EXPECT_EQ(env["CI"], "set-by-test");
  EXPECT_EQ(env["EXTRA"], "1");
  EXPECT_EQ(env["LC_ALL"], "C.UTF-8");
  EXPECT_THAT(env["PATH"], HasSubstr(":/usr/bin"));
  // A fresh HOME that is gone after the run, and the working directory by default.
  ASSERT_THAT(env["HOME"], StartsWith("/"));
  // The check for a leading "/" has to come first: an empty HOME would also not exist, and this
  // line would pass for the wrong reason.
  EXPECT_FALSE(std::filesystem::exists(env["HOME"]));
  // A stub browser comes first on PATH.
  std::string first = env["PATH"].substr(0, env["PATH"].find(':'));
  EXPECT_NE(first.find("tamso-bin-"), std::string::npos) << first;

  for (const char* name :
       {"TAMSO_API_KEY", "TAMSO_BACKEND_URL", "HTTPS_PROXY", "NO_PROXY", "CI", "GITHUB_TOKEN",
        "CLAUDECODE", "CURSOR_CONVERSATION_ID", "XDG_CONFIG_HOME", "SSH_CONNECTION", "LC_ALL"}) {
    // setenv changed the whole process, so the names are cleared before the bare run below and
    // before later tests.
    unsetenv(name);
  }
  // Without a service the program is sent to a closed loopback port.
  auto bare = ParseEnv(RunProgram("env", {}).out);
  EXPECT_EQ(bare["TAMSO_BACKEND_URL"], "http://127.0.0.1:9");
}

TEST(RunTamso, RequestsLeavingLoopbackFailAtOnce) {
  // curl honours the proxy variables the child gets; loopback is excluded here.
  RunResult r = RunProgram(
      "curl", {.args = {"-sS", "--max-time", "10", "-o", "/dev/null", "http://example.invalid/"}});
  EXPECT_NE(r.exit_code, 0);
  // The address in curl's message shows that the connection to the proxy failed, and not a lookup
  // of example.invalid, which would also give a non-zero status.
  EXPECT_THAT(r.err, HasSubstr("127.0.0.1"));
}

TEST(RunTamso, StdinWorkingDirectoryAndGivenHome) {
  TempDir home;
  TempDir work;
  // The input has no line end, so the bare echo supplies one and the directory and the home each
  // land on their own line for the exact comparison below.
  RunResult r =
      RunProgram("bash", {.args = {"-c", "cat; echo; pwd; echo \"$HOME\"; touch \"$HOME/marker\""},
                          .home = home.path(),
                          .cwd = work.path(),
                          .stdin_data = std::string("from stdin")});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "from stdin\n" + work.path() + "\n" + home.path() + "\n");
  // A home given by the caller outlives the run, unlike the fresh one made by default, so files
  // left in it can be examined.
  EXPECT_TRUE(home.Exists("marker"));
  // Without stdin_data the child reads end of file at once.
  EXPECT_EQ(RunProgram("cat", {}).out, "");
  // Input the child never reads is dropped.
  RunResult unread = RunProgram("true", {.stdin_data = std::string(1 << 20, 'x')});
  // The input is 1 << 20 = 1,048,576 bytes, more than a Linux pipe holds by default, so a run that
  // insisted on delivering it whole could not finish.
  EXPECT_EQ(unread.exit_code, 0) << unread.Describe();
}

TEST(RunTamso, ExitStatusSignalAndTimeout) {
  EXPECT_EQ(RunProgram("bash", {.args = {"-c", "echo out; echo err >&2; exit 3"}}).exit_code, 3);
  RunResult both = RunProgram("bash", {.args = {"-c", "echo out; echo err >&2"}});
  EXPECT_EQ(both.out, "out\n");
  EXPECT_EQ(both.err, "err\n");
  // $$ is the shell's own pid, so bash ends by signal. Such an end is reported as exit_code -1
  // with the number in signal, which keeps it apart from an ordinary exit status.
  RunResult killed = RunProgram("bash", {.args = {"-c", "kill -TERM $$"}});
  EXPECT_EQ(killed.exit_code, -1);
  EXPECT_EQ(killed.signal, SIGTERM);
  auto start = std::chrono::steady_clock::now();
  RunResult slow = RunProgram("sleep", {.args = {"30"}, .timeout = std::chrono::milliseconds(200)});
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(slow.signal, SIGKILL);
  // The limit of five seconds is far above the 200 ms timeout and far below the 30 s sleep, so it
  // tells a stopped program from one that was waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A program that cannot be started still yields a result: status 127, as shells use for a
  // command not found, with the reason in err.
  RunResult missing = RunProgram("no-such-program-here", {});
  EXPECT_EQ(missing.exit_code, 127);
  EXPECT_THAT(missing.err, HasSubstr("cannot run"));
}

TEST(RunTamso, HelpersLeftBehindAreStopped) {
  // A background child holding the output pipes does not keep the run waiting.
  auto start = std::chrono::steady_clock::now();
  // The sleeper inherits bash's output pipes and would hold them open for 60 s after bash ends. A
  // reader waiting for end of file would wait as long.
  RunResult r = RunProgram("bash", {.args = {"-c", "sleep 60 & echo $!"}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  pid_t helper = std::atoi(r.out.c_str());
  ASSERT_GT(helper, 0) << r.Describe();
  EXPECT_FALSE(Alive(helper));

  RunResult kept = RunProgram(
      "bash", {.args = {"-c", "sleep 60 >/dev/null 2>&1 & echo $!"}, .keep_detached = true});
  pid_t detached = std::atoi(kept.out.c_str());
  // atoi gives 0 when there is no number, and kill with pid 0 signals the caller's whole process
  // group, so this must stop the test before the SIGKILL below.
  ASSERT_GT(detached, 0);
  EXPECT_TRUE(Alive(detached));
  kill(detached, SIGKILL);
  waitpid(detached, nullptr, 0);  // handed to this process when bash ended
}

TEST(RunTamso, PseudoTerminalDrawsAScreen) {
  RunResult r = RunProgram(
      "bash", {.args = {"-c",
                        "stty size; [ -t 0 ] && [ -t 1 ] && echo tty; "
                        "printf '\\033[5;3Hmoved\\033[1;1H\\033[2Kfirst'; printf '\\033[7;1H'"},
               .pty = true,
               .rows = 10,
               .cols = 40});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // Row 1 first held "10 40", then was erased and rewritten as "first"; "tty" stays on row 2.
  // "moved" starts at row 5, column 3, hence two blank rows and two spaces before it. The blank
  // rows below it are left out, although the cursor ends on row 7.
  EXPECT_EQ(r.screen, "first\ntty\n\n\n  moved");
  EXPECT_EQ(r.err, "");
  // out keeps the raw bytes in the order written, so the size is still there after the screen lost
  // it.
  EXPECT_THAT(r.out, HasSubstr("10 40\r\n"));  // stty size, with the terminal's line ends
  // On pipes the same program sees no terminal.
  EXPECT_EQ(RunProgram("bash", {.args = {"-c", "[ -t 1 ]"}}).exit_code, 1);
}

TEST(RunTamso, PseudoTerminalTakesKeystrokes) {
  // Each step waits for its prompt before its keys are sent. The first types "tam", erases the "m"
  // and adds "so", so the program reads "taso".
  RunResult r = RunProgram(
      "bash", {.args = {"-c",
                        "read -r -p 'name? ' n; echo \"hello $n\"; read -r -p 'more? ' m; "
                        "echo \"bye $m\""},
               .pty = true,
               .steps = {{"name?", "tam" + keys::kBackspace + "so" + keys::kEnter},
                         {"more?", "x" + keys::kEnter}}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.screen, HasSubstr("hello taso"));
  EXPECT_THAT(r.screen, HasSubstr("bye x"));
}

TEST(RunTamso, PtySessionInterruptsAndResizes) {
  // "ready" is printed after both traps are set, so waiting for it keeps the resize and the ^C
  // from arriving too early. The loop sleeps in short steps because bash runs a trap once the
  // foreground command has ended.
  PtySession term("bash", {.args = {"-c",
                                    "trap 'echo interrupted; exit 7' INT; "
                                    "trap 'echo \"size $(stty size)\"' WINCH; echo ready; "
                                    "while :; do sleep 0.02; done"},
                           .rows = 12,
                           .cols = 50});
  ASSERT_TRUE(term.WaitForText("ready")) << term.Screen();
  EXPECT_FALSE(term.exited());
  term.Resize(20, 70);
  ASSERT_TRUE(term.WaitForText("size 20 70")) << term.Screen();
  // bash may drop a ^C that lands while its resize trap still runs (seen on a
  // loaded machine); a later one, once it is back in its loop, runs the trap.
  bool interrupted = false;
  for (int i = 0; i < 5 && !interrupted; ++i) {
    term.Send(keys::kCtrlC);
    interrupted = term.WaitForText("interrupted", Scaled(std::chrono::milliseconds(2000)));
  }
  EXPECT_TRUE(interrupted) << term.Screen();
  RunResult r = term.Wait();
  // Status 7 comes from the INT trap; a shell killed by the signal would report -1.
  EXPECT_EQ(r.exit_code, 7) << r.Describe();
  EXPECT_THAT(r.screen, HasSubstr("interrupted"));
}

TEST(RunTamso, PtySessionAnswersCursorQueries) {
  // The program moves to row 4, column 6 and asks where the cursor is. The terminal must type back
  // ESC[4;6R; read stops at the R, and stripping up to the "[" leaves "4;6". The final sleep keeps
  // the program running while the screen is examined.
  PtySession term("bash", {.args = {"-c",
                                    "printf '\\033[4;6H\\033[6n'; IFS= read -rsd R pos; "
                                    "printf '\\033[1;1Hpos=%s' \"${pos#*[}\"; sleep 5"}});
  ASSERT_TRUE(term.WaitForText("pos=4;6")) << term.Screen();
  // Rows count from 0 here, while the escape sequences count from 1, so the text written at 1;1
  // leaves the cursor on row 0.
  EXPECT_EQ(term.Snapshot().cursor_row(), 0);
  // The destructor stops the program that is still sleeping.
}

TEST(RunTamso, ProgramVersionOnATerminal) {
  PtySession term(TamsoBinary(), {.args = {"--version"}});
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.screen, StartsWith("tamso version "));
}

TEST(TempWorktree, IsAGitWorktreeWithConfigAndFiles) {
  TempWorktree wt("project:\n    name: demo\n",
                  {{"app/package.json", "{}"}, {".tamso/tests/login.yaml", "test: {}\n"}});
  EXPECT_EQ(wt.Read(".tamso/config.yaml"), "project:\n    name: demo\n");
  RunResult top = wt.Git({"rev-parse", "--show-toplevel"});
  // git prints the path with symbolic links resolved, so root() has to be in that form too.
  EXPECT_EQ(top.out, wt.root() + "\n") << top.Describe();
  EXPECT_EQ(wt.Git({"status", "--porcelain"}).out, "");
  EXPECT_EQ(wt.Git({"rev-list", "--count", "HEAD"}).out, "1\n");
  EXPECT_EQ(wt.Git({"branch", "--show-current"}).out, "main\n");
  wt.WriteTestFile("checkout", "test: {}\n");
  EXPECT_TRUE(wt.Exists(".tamso/tests/checkout.yaml"));
  // The new file is written but not committed. git names the file itself because its folder
  // already has a tracked one, login.yaml; a wholly untracked folder would be listed as the
  // folder.
  EXPECT_EQ(wt.Git({"status", "--porcelain"}).out, "?? .tamso/tests/checkout.yaml\n");
  wt.CommitAll("add checkout");
  EXPECT_EQ(wt.Git({"rev-list", "--count", "HEAD"}).out, "2\n");
  std::string root = wt.root();
  {
    TempWorktree gone;
    // The path is copied out so that it can be checked after the destructor has run.
    root = gone.root();
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(FakeBrowser, RecordsOpenedAddressesWithoutFetching) {
  FakeBrowser browser;
  RunResult r = RunProgram(
      "bash", {.args = {"-c", "xdg-open 'https://app.example.invalid/r/1'"}, .browser = &browser});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(browser.Opened(), std::vector<std::string>{"https://app.example.invalid/r/1"});
  EXPECT_TRUE(browser.Fetches().empty());
}

TEST(FakeBrowser, FollowsTheSignInPageToTheLoopbackCallback) {
  FakeService web;
  web.ServeBrowserSignIn({{"token", "tok-1"}, {"email", "dev@example.invalid"}});
  FakeService callback;  // stands for the program's one-shot callback server
  callback.On("GET", "/callback", Reply::Html(200, "<html>signed in</html>"));
  FakeBrowser browser(/*fetch=*/true);
  // The sign-in page learns from port where to send the browser, and state must come back
  // unchanged in the callback.
  const std::string login =
      web.url() + "/cli/auth?port=" + std::to_string(callback.port()) + "&state=abc123";
  // The address is passed as $0, outside the script text, so bash does not take its "&" for a
  // background operator.
  RunResult r = RunProgram(
      "bash", {.args = {"-c", "xdg-open \"$0\"; xdg-open https://example.invalid/x", login},
               .browser = &browser});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  auto hit = callback.WaitForRequest("GET", "/callback");
  ASSERT_TRUE(hit) << web.Describe();
  EXPECT_EQ(hit->Query("state"), "abc123");
  EXPECT_EQ(hit->Query("token"), "tok-1");
  EXPECT_EQ(hit->Query("email"), "dev@example.invalid");
  ASSERT_TRUE(browser.WaitForFetches(2));
  auto fetches = browser.Fetches();
  EXPECT_EQ(browser.Opened().size(), 2u);
  // Matches fetches by address, so the test does not depend on which of the two was recorded
  // first.
  for (const auto& f : fetches) {
    if (f.url == login) {
      EXPECT_EQ(f.status, 200);
      // final_url is where the redirect ended, while url stays the address that was opened.
      EXPECT_THAT(f.final_url, StartsWith(callback.url() + "/callback?state=abc123"));
    } else {
      EXPECT_EQ(f.url, "https://example.invalid/x");
      EXPECT_EQ(f.status, 0);  // refused: not a loopback address
    }
  }
}

#ifdef TAMSO_STAND_IN_PATH
TEST(StandIn, ServesTheSampleOrganisationUntilInterrupted) {
  PtySession stand_in(TAMSO_STAND_IN_PATH, {});
  ASSERT_TRUE(stand_in.WaitForText("export TAMSO_API_KEY=")) << stand_in.Screen();
  const std::string screen = stand_in.Screen();
  const std::string marker = "listening on ";
  const size_t at = screen.find(marker);
  ASSERT_NE(at, std::string::npos) << screen;
  // The address runs from just after the marker to the end of that screen line.
  const size_t from = at + marker.size();
  const std::string url = screen.substr(from, screen.find('\n', from) - from);
  ASSERT_THAT(url, StartsWith("http://127.0.0.1:"));
  SampleOrganisation org;
  CurlResult me = Curl(
      {"-H", "Authorization: Bearer " + org.api_key, url + "/api/v1/entity/users/get_user_uuid"});
  EXPECT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(nlohmann::json::parse(me.body)["org_id"], org.org_id);
  EXPECT_EQ(Curl({url + "/api/v1/entity/users/get_user_uuid"}).status, 401);
  CurlResult tests = Curl({"-H", "Authorization: Bearer " + org.api_key,
                           url + "/api/v1/tests/get_simple_tests?limit=2&offset=0"});
  EXPECT_EQ(nlohmann::json::parse(tests.body)["tests"].size(), 2u);
  // limit=2 cuts the list to two entries, while count still gives the total of 3.
  EXPECT_EQ(nlohmann::json::parse(tests.body)["count"], 3);
  stand_in.Send(keys::kCtrlC);
  RunResult r = stand_in.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_FALSE(r.timed_out);
}
#endif

}  // namespace
}  // namespace tamso::harness
