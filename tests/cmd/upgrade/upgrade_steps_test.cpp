// The upgrade's steps one by one: version comparisons, install methods, the
// updater child processes, the proof of an installed executable, the prompted
// upgrade, the version cache and the skill directories found after an
// upgrade.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "base/chan.h"
#include "cmd/upgrade/upgrade.h"
#include "platform/scoped_env.h"
#include "platform/signal/signal.h"
#include "support/captured_stderr.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"
#include "ui/ui.h"

namespace tamso::cmd {
namespace {

using harness::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The comparison splits on dots and reads three numbers. Whatever follows a hyphen is dropped, so
// "0.2.0-beta.1" equals "0.2.0" and "0.2.1-rc.1" counts as 0.2.1. Missing parts and parts that
// aren't numbers count as 0. A "+" suffix is not dropped: "3+abc" spoils its part, which makes
// "1.2.3+abc" equal to 1.2.0.
TEST(VersionComparison, LooseNumbersOfTheNotice) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  for (const Case& c : std::vector<Case>{
           {"0.1.0", "0.2.0", -1},
           {"0.10.0", "0.9.0", 1},
           {"1.2.3", "1.2.3", 0},
           {"0.2.0-beta.1", "0.2.0", 0},
           {"0.2.0", "0.2.1-rc.1", -1},
           {"1.2", "1.2.0", 0},
           {"1", "1.0.1", -1},
           {"1.2.3+abc", "1.2.0", 0},  // the third part is not a number
           {"1.2.3.4", "1.2.3", -1},   // the third part keeps the dots: 1.2.0
           {"x.y.z", "0.0.0", 0},
           {"", "0.0.1", -1},
           {"2.0.0", "10.0.0", -1},
       }) {
    EXPECT_EQ(compareSemver(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
}

// Stricter than compareSemver: a pre-release sorts below its release, so v0.2.0-rc.1 is offered
// v0.2.0, while build metadata makes no difference. The leading "v" is optional. A running version
// that doesn't parse, such as "dev", is always offered the tag, and force accepts the same version
// or an older one.
TEST(VersionComparison, WhatTheCommandInstalls) {
  struct Case {
    const char* running;
    const char* tag;
    bool force;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"v0.1.0", "v0.2.0", false, true},
           {"0.2.0", "v0.2.0", false, false},
           {"v0.2.0", "v0.2.0", true, true},
           {"v0.3.0", "v0.2.0", false, false},
           {"v0.3.0", "v0.2.0", true, true},
           {"v0.2.0-rc.1", "v0.2.0", false, true},
           {"v0.2.0+build.1", "v0.2.0+build.2", false, false},
           {"dev", "v0.2.0", false, true},
       }) {
    EXPECT_EQ(isUpgradeAvailable(c.running, c.tag, c.force), c.want)
        << c.running << " -> " << c.tag << (c.force ? " forced" : "");
  }
}

// True means the tag is older than the running version. If either side is no version ("dev",
// "latest"), the answer is false, so false doesn't prove that the tag is newer. Versions that
// differ only in build metadata are not older than each other.
TEST(VersionComparison, AnOlderRelease) {
  struct Case {
    const char* running;
    const char* tag;
    bool older;
  };
  for (const Case& c : std::vector<Case>{
           {"2.0.0", "v1.0.0", true},
           {"v0.3.0", "v0.2.0", true},
           {"v0.2.0", "v0.2.0-rc.1", true},
           {"v0.2.0", "0.2.0", false},
           {"v0.2.0+build.2", "v0.2.0+build.1", false},
           {"v0.1.0", "v0.2.0", false},
           {"dev", "v0.2.0", false},
           {"v0.3.0", "latest", false},
       }) {
    EXPECT_EQ(isOlderRelease(c.running, c.tag), c.older) << c.running << " -> " << c.tag;
  }
}

// Detection looks only at the text of the path, and none of these files has to exist. Matching
// ignores case ("Site-Packages") and copes with backslashes. The order of the rules matters: a
// node_modules folder below /opt/homebrew is still homebrew. A path that matches nothing, the
// empty one included, falls back to "direct".
TEST(InstallMethod, FromTheExecutablesPath) {
  struct Case {
    const char* path;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"/opt/homebrew/bin/tamso", "homebrew"},
           {"/usr/local/Cellar/tamso/1.0/bin/tamso", "homebrew"},
           {"/opt/homebrew/lib/node_modules/x/tamso", "homebrew"},  // first match wins
           {"/usr/lib/node_modules/@tamso/cli/bin/tamso", "npm"},
           {"C:\\Users\\me\\AppData\\Roaming\\npm\\tamso.exe", "npm"},
           {"/home/me/.local/pipx/venvs/tamso/bin/tamso", "pipx"},
           {"/usr/lib/python3/dist-packages/tamso/tamso", "pip"},
           {"/venv/lib/python3.12/Site-Packages/tamso/tamso", "pip"},
           {"/usr/local/bin/tamso", "direct"},
           {"", "direct"},
       }) {
    EXPECT_EQ(detectInstallMethodFromPath(c.path), c.want) << c.path;
  }
  // The name carries an operating system and an architecture, and the test expects exactly this
  // pair wherever it runs.
  EXPECT_EQ(releaseAssetName(), "tamso-linux-amd64");
}

// The pid a file holds, or 0.
pid_t readPid(const std::string& path) {
  std::ifstream in(path);
  // If the file can't be opened, the extraction leaves pid untouched, so this initial 0 is what a
  // missing file yields. The cancellation test polls until the result is above 0.
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// Whether the process has ended: it is gone or only a zombie waits for its reaping.
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // The stat file disappears once the process has been reaped, so failing to open it means the
  // process is gone.
  if (!stat) return true;
  std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself contain spaces or parentheses, so the
  // state letter is looked up after the last one. For "812 (sh) Z 1 ..." the three characters from
  // there are ") Z", a zombie. If the process vanishes between opening and reading, the text has
  // no parenthesis, which also counts as ended.
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || line.compare(paren, 3, ") Z") == 0;
}

// Builds a shell command whose args arrive as $1, $2 and so on. The extra "sh" fills $0; without
// it the first argument would be taken as the script's name and all the others would shift by one.
platform::proc::Command Script(const std::string& text, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/bin/sh", "-c", text, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::proc::MakeCommand(std::move(argv));
}

// Covers three outcomes of runUpgradeProcess: the child's own exit status, a context that ended
// before the start, and a cancellation while the child and its background process are running.
TEST(UpdaterProcess, ExitStatusAndCancellation) {
  EXPECT_TRUE(runUpgradeProcess(base::Background(), Script("exit 0", {})).ok());
  base::Status failed = runUpgradeProcess(base::Background(), Script("exit 4", {}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "exit status 4");

  // An ended context starts nothing.
  TempDir dir;
  auto [done, cancel_now] = base::WithCancel(base::Background());
  cancel_now();
  // The script would leave a file behind if it ran at all, so the missing "ran" shows that no
  // child was started, which the returned error alone wouldn't prove.
  base::Status skipped = runUpgradeProcess(done, Script("touch " + dir.Path("ran"), {}));
  EXPECT_TRUE(base::Is(skipped.error(), base::Canceled()));
  EXPECT_FALSE(dir.Exists("ran"));

  // Cancelling kills the child's whole tree, its background children too.
  // The background child notes its pid once it runs; once it is gone it can
  // no longer write "late".
  auto [ctx, cancel] = base::WithCancel(base::Background());
  const std::string pidFile = dir.Path("background.pid");
  // runUpgradeProcess blocks this thread, so the cancellation has to come from another one. It
  // waits for the pid file, because cancelling earlier could end the shell before the background
  // child exists, and the test would then prove nothing about it. The call to cancel follows even
  // if the wait fails, so the test needn't sit through the 30 second sleep. Capturing by "cancel =
  // cancel" makes a copy of the structured binding.
  std::thread canceller([cancel = cancel, &pidFile] {
    EXPECT_TRUE(harness::WaitFor([&] { return readPid(pidFile) > 0; }, "the background child"));
    cancel();
  });
  auto started = std::chrono::steady_clock::now();
  // The inner shell gets the pid file as $1 and the "late" path as $2. Its script is in single
  // quotes, so $$ is expanded by the inner shell and gives its own pid. Writing to "$1.part" and
  // renaming it keeps the poller from reading a half-written number. The outer shell's "sleep 30"
  // keeps the foreground process alive until the cancellation.
  base::Status st = runUpgradeProcess(
      ctx, Script("sh -c 'echo $$ >\"$1.part\"; mv \"$1.part\" \"$1\"; sleep 3; touch \"$2\"' "
                  "sh \"$1\" \"$2\" & sleep 30",
                  {pidFile, dir.Path("late")}));
  canceller.join();
  EXPECT_TRUE(base::Is(st.error(), base::Canceled())) << st.error().text();
  // The bound lies far below the foreground's 30 seconds, so the call must have returned because
  // of the cancellation. It also matches the background child's 3 second sleep, before which
  // "late" can't appear.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  const pid_t background = readPid(pidFile);
  EXPECT_GT(background, 0);
  // A killed process takes a moment to end, so its end is polled for. Only after that is the check
  // for "late" conclusive, as nobody is left to create the file.
  EXPECT_TRUE(
      harness::WaitFor([&] { return processEnded(background); }, "the background child's end"));
  EXPECT_FALSE(dir.Exists("late"));
}

TEST(VerifyInstalled, ReadsTheVersionTheExecutableReports) {
  TempDir dir;
  // Writes an executable shell script that stands in for the installed CLI and returns its path.
  // Using the same name again replaces the earlier script.
  auto program = [&](const std::string& name, const std::string& body) {
    dir.Write(name, "#!/bin/sh\n" + body, 0755);
    return dir.Path(name);
  };
  // The reported version has spaces around it, and the result below comes back trimmed. A version
  // newer than the expected one is accepted: v0.3.0 satisfies v0.2.0. The result is the version
  // the executable reported, not the one asked for.
  const std::string newer = program("newer", "printf '{\"version\":\" v0.3.0 \"}'\n");
  auto ok = verifyInstalledUpgrade(base::Background(), defaultUpgradeSteps(), newer, "v0.2.0");
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(*ok, "v0.3.0");
  // The expected version may lack the "v"; the returned one keeps the executable's spelling.
  EXPECT_EQ(*verifyInstalledUpgrade(base::Background(), defaultUpgradeSteps(), newer, "0.3.0"),
            "v0.3.0");

  // This script reports the value of TAMSO_TELEMETRY_DISABLED as its version, which lets the error
  // reveal the child's environment. A blank value would give "invalid version information", as a
  // case below shows. The "invalid version" message therefore means that the variable reached the
  // child with some text in it.
  const std::string env =
      program("env", "printf '{\"version\":\"%s\"}' \"$TAMSO_TELEMETRY_DISABLED\"\n");
  EXPECT_EQ(verifyInstalledUpgrade(base::Background(), defaultUpgradeSteps(), env, "1.0.0")
                .error()
                .text(),
            "the installed CLI returned an invalid version; run 'tamso version'");

  struct Case {
    std::string body;
    std::string expected;
    std::string error;
  };
  // Output that isn't JSON and a blank version share one message, while a version that is present
  // but malformed, such as v1.02.0 with its leading zero, gets another. A release candidate
  // doesn't satisfy its final release. With "latest" the fault lies in the requested tag, and the
  // message says so although the executable's own version is fine.
  for (const Case& c : std::vector<Case>{
           {"printf '{\"version\":\"v0.1.9\"}'\n", "v0.2.0",
            "the installed CLI is still v0.1.9, expected v0.2.0; check your package manager and "
            "PATH, then run 'tamso upgrade'"},
           {"printf '{\"version\":\"v0.2.0-rc.1\"}'\n", "v0.2.0",
            "the installed CLI is still v0.2.0-rc.1, expected v0.2.0; check your package manager "
            "and PATH, then run 'tamso upgrade'"},
           {"printf 'tamso version v0.2.0'\n", "v0.2.0",
            "the installed CLI returned invalid version information; run 'tamso version'"},
           {"printf '{\"version\":\"  \"}'\n", "v0.2.0",
            "the installed CLI returned invalid version information; run 'tamso version'"},
           {"printf '{\"version\":\"v1.02.0\"}'\n", "v0.2.0",
            "the installed CLI returned an invalid version; run 'tamso version'"},
           {"printf '{\"version\":\"v1.0.0\"}'\n", "latest",
            "the requested release has an invalid version; run 'tamso upgrade'"},
           {"exit 2\n", "v0.2.0",
            "could not verify the installed CLI; run 'tamso version': exit status 2"},
       }) {
    auto r = verifyInstalledUpgrade(base::Background(), defaultUpgradeSteps(), program("p", c.body),
                                    c.expected);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().text(), c.error) << c.body;
  }
  // The end of this message is the system's reason for not starting a missing file, so only the
  // fixed beginning is compared.
  EXPECT_THAT(
      verifyInstalledUpgrade(base::Background(), defaultUpgradeSteps(), dir.Path("none"), "v1.0.0")
          .error()
          .text(),
      StartsWith("could not verify the installed CLI; run 'tamso version': "));
}

TEST(PromptedInstall, HomebrewPrefixAndUnsupportedMethods) {
  harness::CapturedStderr out;
  TempDir dir;
  std::string prefix_output;
  UpgradeSteps steps = defaultUpgradeSteps();
  // The fake brew appends its arguments to a log and prints a path only for --prefix. The final
  // "exit 0" is needed because the failed [ ] test would otherwise make update and upgrade look
  // like failures. prefix_output is captured by reference and read at each call, so assigning it
  // later changes the next answer. It serves as printf's format, which is why the strings contain
  // an escaped \n.
  steps.brewCommandRunner = [&](const std::string&, const std::vector<std::string>& args) {
    return Script("echo \"$*\" >> " + dir.Path("log") + "; [ \"$1\" = --prefix ] && printf '" +
                      prefix_output + "'; exit 0",
                  args);
  };
  const versionCheckResult brew{true, "v0.2.0", "homebrew"};

  prefix_output = "/opt/homebrew/opt/tamso\\n";
  auto path = installPromptedUpgrade(base::Background(), steps, brew);
  ASSERT_TRUE(path.ok()) << path.error().text();
  // The trailing newline is stripped from the prefix and the executable's place below it is added.
  EXPECT_EQ(*path, "/opt/homebrew/opt/tamso/bin/tamso");
  // The order is part of the contract: refresh the formulae, upgrade, and only then ask for the
  // prefix.
  EXPECT_EQ(dir.Read("log"), "update\nupgrade tamso\n--prefix tamso\n");
  EXPECT_THAT(out.text(), HasSubstr("✓ Successfully upgraded via Homebrew\n"));

  // The prefix must be a single absolute path, so two lines, a relative path and empty output are
  // all refused. The brew commands succeed in each case, which leaves the path check as the only
  // source of the error.
  for (std::string bad : {"/a\\n/b\\n", "relative/path", ""}) {
    prefix_output = bad;
    auto r = installPromptedUpgrade(base::Background(), steps, brew);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().text(),
              "Homebrew returned an invalid installation path; run 'brew --prefix tamso'");
  }

  // These methods are refused with an error that names them.
  for (const char* method : {"npm", "pip", "pipx"}) {
    auto r = installPromptedUpgrade(base::Background(), steps, {true, "v0.2.0", method});
    EXPECT_EQ(r.error().text(),
              std::string("inline upgrade is not supported for ") + method + " installations");
  }
}

// The blocks below share one set of fakes, which read answer, installed and verified by reference.
// Each block changes only what it needs, and the install counter runs on from one to the next, so
// their order matters.
TEST(PromptedUpgrade, AnswersAndOutcomes) {
  cli::Command upgrade({.use = "upgrade"});
  const versionCheckResult result{true, "v0.2.0", "direct"};
  base::Result<bool> answer = true;
  int installs = 0;
  base::Result<std::string> installed = std::string("/opt/tamso");
  base::Result<std::string> verified = std::string("v0.2.1");
  std::string verified_path;
  UpgradeSteps steps = defaultUpgradeSteps();
  steps.confirmInlineUpgrade = [&](std::string_view message, bool default_yes) {
    EXPECT_EQ(message, "Update now?");
    EXPECT_TRUE(default_yes);
    return answer;
  };
  steps.installInlineUpgrade = [&](const base::Context& ctx, const UpgradeSteps&,
                                   const versionCheckResult& r) {
    // The install step must get a context with a deadline, so that a hanging installation can't
    // block the command forever.
    EXPECT_TRUE(ctx.Deadline().has_value());
    EXPECT_EQ(r.LatestVersion, "v0.2.0");
    ++installs;
    return installed;
  };
  steps.verifyInlineUpgrade = [&](const base::Context&, const UpgradeSteps&,
                                  const std::string& path, const std::string& want) {
    verified_path = path;
    EXPECT_EQ(want, "v0.2.0");
    return verified;
  };

  {
    harness::CapturedStderr out;
    ASSERT_TRUE(runPromptedUpgrade(upgrade, steps, result).ok());
    // The path returned by the install step is the one handed to verification.
    EXPECT_EQ(verified_path, "/opt/tamso");
    // The message shows the verified v0.2.1, not the v0.2.0 that was asked for, so the user learns
    // what is really installed.
    EXPECT_EQ(out.text(),
              "✓ Verified Tamso CLI v0.2.1.\nThe update did not change project "
              "configuration or rerun your previous command.\n");
  }
  {
    harness::CapturedStderr out;
    answer = false;
    // Declining is a success, not an error. The count of 1 below comes from the first block and
    // shows that nothing was installed this time.
    ASSERT_TRUE(runPromptedUpgrade(upgrade, steps, result).ok());
    EXPECT_EQ(out.text(), "Update later with: tamso upgrade\n");
    EXPECT_EQ(installs, 1);
  }
  {
    answer = base::Error("EOF");
    base::Status st = runPromptedUpgrade(upgrade, steps, result);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(),
              "could not read update confirmation; run 'tamso upgrade' when ready: EOF");
    // The user sees the cause in the error's text, while the diagnostic for analytics is a fixed
    // phrase without any of that detail.
    EXPECT_EQ(analytics::SafeDiagnosticOf(st.error()), "CLI upgrade failed");
  }
  {
    answer = true;
    // A failed verification reaches the user with its text unchanged, whereas the failed
    // confirmation above was given a prefix.
    verified = base::Error("the installed CLI is still v0.1.0, expected v0.2.0");
    base::Status st = runPromptedUpgrade(upgrade, steps, result);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "the installed CLI is still v0.1.0, expected v0.2.0");
    EXPECT_EQ(analytics::SafeDiagnosticOf(st.error()), "CLI upgrade failed");
  }
}

// The completion event's properties of a recorded run of runPromptedUpgrade.
analytics::TelemetryEvent recordedUpgrade(cli::Command& upgrade, const UpgradeSteps& steps,
                                          const versionCheckResult& result) {
  // Declared before the recorder because the flusher writes into it by reference: locals are
  // destroyed in reverse order, so the vector outlives the recorder.
  std::vector<analytics::TelemetryPayload> batches;
  auto rec = analytics::NewWithFlusher(
      {}, [&](analytics::TelemetryPayload p) { batches.push_back(std::move(p)); });
  auto run = rec->StartCommand(&upgrade, {});
  // The prompted upgrade receives no recorder as an argument; the run travels in the command's
  // context. It therefore has to be set before the call.
  upgrade.SetContext(analytics::ContextWithCommandRun(base::Background(), run));
  harness::CapturedStderr out;
  run->Complete(runPromptedUpgrade(upgrade, steps, result));
  run->Flush();
  // The command belongs to the caller and is used again for the next case, so this run must not
  // stay in its context after the local batches are gone.
  upgrade.SetContext(base::Background());
  // A run is expected to give one batch of two events, the second being the completion. Anything
  // else yields an empty event, whose name then fails the caller's comparison instead of an index
  // running out of range.
  if (batches.size() != 1 || batches[0].events.size() != 2) return {};
  return batches[0].events[1];
}

TEST(PromptedUpgrade, TelemetryOutcome) {
  TempDir home;
  const char* saved_home = std::getenv("HOME");
  // The value is copied because the pointer from getenv may become invalid once setenv changes the
  // variable. After that, saved_home only tells whether HOME was set at all.
  std::string restore_home = saved_home ? saved_home : "";
  ::setenv("HOME", home.path().c_str(), 1);

  cli::Command upgrade({.use = "upgrade"});
  const versionCheckResult result{true, "v0.2.0", "direct"};
  base::Result<bool> answer = true;
  base::Result<std::string> verified = std::string("v0.2.1");
  UpgradeSteps steps = defaultUpgradeSteps();
  steps.confirmInlineUpgrade = [&](std::string_view, bool) { return answer; };
  steps.installInlineUpgrade = [&](const base::Context&, const UpgradeSteps&,
                                   const versionCheckResult&) {
    return base::Result<std::string>(std::string("/opt/tamso"));
  };
  steps.verifyInlineUpgrade = [&](const base::Context&, const UpgradeSteps&, const std::string&,
                                  const std::string&) { return verified; };

  struct Case {
    base::Result<bool> answer;
    base::Result<std::string> verified;
    std::string event;
    std::string status;
  };
  // Declining counts as a completed command with exit code 0. An answer that can't be read is
  // "cancelled" and a failed verification is "failed"; both are failed commands with exit code 1.
  const std::vector<Case> cases = {
      {true, std::string("v0.2.1"), "cli_command_completed", "succeeded"},
      {false, std::string("v0.2.1"), "cli_command_completed", "declined"},
      {base::Error("EOF"), std::string("v0.2.1"), "cli_command_failed", "cancelled"},
      {true, base::Error("still old"), "cli_command_failed", "failed"},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    verified = c.verified;
    analytics::TelemetryEvent done = recordedUpgrade(upgrade, steps, result);
    EXPECT_EQ(done.event, c.event) << c.status;
    EXPECT_EQ(done.properties["domain"], "cli_upgrade") << c.status;
    EXPECT_EQ(done.properties["domain_status"], c.status);
    EXPECT_EQ(done.properties["selection_source"], "prompted") << c.status;
    if (c.event == "cli_command_failed") {
      // Neither "EOF" nor "still old" may show up here: both failures are recorded under the same
      // fixed phrase.
      EXPECT_EQ(done.properties["error_message"], "CLI upgrade failed");
      EXPECT_EQ(done.properties["exit_code"], 1);
    } else {
      EXPECT_EQ(done.properties["exit_code"], 0);
    }
  }

  // A HOME that was unset before is unset again rather than left as an empty string, which other
  // code could tell apart.
  if (saved_home) {
    ::setenv("HOME", restore_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(PromptedUpgrade, NeverOnCIOrForAnAgent) {
  UpgradeSteps steps = defaultUpgradeSteps();
  // With the terminal reported as present, only the environment can decide the answers that
  // follow.
  steps.upgradeTerminalAvailable = [] { return true; };
  const std::vector<const char*> ci = {"CI",       "GITHUB_ACTIONS", "GITLAB_CI",
                                       "CIRCLECI", "BUILDKITE",      "JENKINS_URL"};
  // The test may itself run on a CI machine or under an agent, so these variables are cleared
  // first. Otherwise the positive check below would depend on where it runs.
  for (const char* name : ci)
    ::unsetenv(name);
  for (const char* name : {"CODEX_SHELL", "CODEX_CI", "CODEX_THREAD_ID", "CURSOR_AGENT",
                           "CLAUDE_CODE_REMOTE", "CLAUDECODE"}) {
    ::unsetenv(name);
  }
  EXPECT_TRUE(canPromptForUpgrade(steps));
  for (const char* name : ci) {
    ::setenv(name, "", 1);
    // An empty value counts as not set, so a variable's mere presence doesn't stop the prompt.
    EXPECT_TRUE(canPromptForUpgrade(steps)) << name << " set but empty";
    ::setenv(name, "1", 1);
    EXPECT_FALSE(canPromptForUpgrade(steps)) << name;
    ::unsetenv(name);
  }
  ::setenv("CURSOR_AGENT", "1", 1);
  EXPECT_FALSE(canPromptForUpgrade(steps));
  ::unsetenv("CURSOR_AGENT");

  // The environment is clear again at this point, so the refusal can only come from the missing
  // terminal.
  steps.upgradeTerminalAvailable = [] { return false; };
  EXPECT_FALSE(canPromptForUpgrade(steps));
}

TEST(VersionCache, WrittenAndReadBack) {
  TempDir home;
  const std::string path = home.Path(".tamso/version-check.json");
  // The nanoseconds are there on purpose: the comparison after reading fails if the file keeps
  // only whole seconds.
  const base::Time at = base::Time::FromUnix(1767366245, 123456789);
  writeVersionCache(path, at, "v0.2.0");
  auto cache = readVersionCache(path);
  ASSERT_TRUE(cache.ok()) << cache.error().text();
  EXPECT_EQ(cache->last_checked, at);
  EXPECT_EQ(cache->latest_version, "v0.2.0");
  // The mask limits the comparison to the owner, group and other bits. The result must be exactly
  // 0644: writable by the owner, readable by everybody.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));

  // Truncated JSON has to give an error and not a partly filled cache.
  home.Write(".tamso/version-check.json", "{\"last_checked\": 5");
  EXPECT_FALSE(readVersionCache(path).ok());
  writeVersionCache(std::nullopt, at, "v9.9.9");  // no home: nothing
}

TEST(VersionCheckSkip, FlagsAndExemptCommands) {
  cli::Command root({.use = "tamso", .version = "v1"});
  // The flags are persistent on the root, so the subcommand docs can parse them too.
  root.PersistentFlags().Bool("json", false, "");
  root.PersistentFlags().Bool("quiet", false, "");
  root.InitDefaultVersionFlag();
  cli::Command& docs =
      root.AddCommand({.use = "docs", .run = [](auto&, auto&) { return base::Ok(); }});
  cli::Command& skill = root.AddCommand({.use = "skill"});
  cli::Command& skill_update = skill.AddCommand({.use = "update"});
  cli::Command& mcp = root.AddCommand({.use = "mcp"});
  cli::Command& serve = mcp.AddCommand({.use = "serve"});
  cli::Command& upgrade = root.AddCommand({.use = "upgrade", .aliases = {"update"}});

  // A missing command is no reason to skip the check.
  EXPECT_FALSE(shouldSkipVersionCheck(nullptr));
  EXPECT_FALSE(shouldSkipVersionCheck(&docs));
  EXPECT_TRUE(shouldSkipVersionCheck(&skill_update));
  EXPECT_TRUE(shouldSkipVersionCheck(&serve));
  EXPECT_TRUE(shouldSkipVersionCheck(&upgrade));
  ASSERT_TRUE(docs.ParseFlags({"--json"}).ok());
  EXPECT_TRUE(shouldSkipVersionCheck(&docs));
  // Parsed values stay on the command, so --json=false takes back the previous step and leaves
  // --quiet as the reason for skipping.
  ASSERT_TRUE(docs.ParseFlags({"--json=false", "--quiet"}).ok());
  EXPECT_TRUE(shouldSkipVersionCheck(&docs));
  ASSERT_TRUE(root.ParseFlags({"--version"}).ok());
  EXPECT_TRUE(shouldSkipVersionCheck(&root));
}

// Each services value holds its own check: the notice follows the check that
// was started, and a check never started shows nothing.
TEST(VersionCheck, TheNoticeComesFromTheCheckStarted) {
  TempDir home;
  testing::ScopedEnvVars env({{"HOME", home.path()}, {"TAMSO_NO_UPDATE_NOTIFIER", std::nullopt}});
  // The cache is stamped with the current time and holds a version above the v0.1.0 passed to the
  // check, so there is something to announce.
  writeVersionCache(home.Path(".tamso/version-check.json"), base::Time::NowLocal(), "v0.2.0");
  cli::Command root({.use = "tamso"});
  cli::Command& docs =
      root.AddCommand({.use = "docs", .run = [](auto&, auto&) { return base::Ok(); }});

  std::shared_ptr<VersionCheckState> started = newVersionCheckState();
  std::shared_ptr<VersionCheckState> idle = newVersionCheckState();
  startVersionCheck(started, "v0.1.0");
  harness::CapturedStderr out;
  // Both calls write to the same capture, so the idle state goes first, while the text must still
  // be empty. Asked second, its silence would be hidden behind the other's notice.
  printVersionWarning(*idle, &docs);
  EXPECT_EQ(out.text(), "");
  printVersionWarning(*started, &docs);
  EXPECT_THAT(out.text(), HasSubstr("A new version of Tamso CLI is available: v0.2.0"));
}

// The watch's context ends on an interrupt or a termination; the handling
// of the signal from before the watch is back after it, and a channel
// registered for the signal still gets it while the watch lives.
TEST(InterruptWatch, EndsOnTheSignalAndPutsTheHandlingBack) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    // Ignoring the signal first gives a known handling to recognise after the watch. The original
    // handling is kept in "before" and put back at the end of each round.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(sig, &ignore, &before), 0);
    // The channel has room for one value, so the signal can be held until the test receives it
    // after the watch is gone.
    base::Chan<int> earlier(1);
    platform::signal::Notify(earlier, {sig});
    {
      // The inner scope ends the watch before the handling is examined.
      InterruptWatch watch(base::Background());
      EXPECT_FALSE(watch.context().Done());
      ASSERT_EQ(::raise(sig), 0);
      EXPECT_TRUE(harness::WaitFor([&] { return watch.context().Done(); }, "the watch's end"));
    }
    // Receiving under a timeout turns a lost signal into a test failure instead of a hang.
    auto [ctx, cancel] = base::WithTimeout(base::Background(), harness::WaitDeadline());
    base::Result<std::optional<int>> got = earlier.Recv(ctx);
    cancel();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->value_or(0), sig);
    // The channel's registration has to go as well before the handling is read, since the test
    // expects SIG_IGN with nobody listening any more.
    platform::signal::Stop(earlier);

    struct sigaction after {};
    // One call does two things: it restores the handling from before the test and reports in
    // "after" what was in place until now.
    ASSERT_EQ(::sigaction(sig, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
  }
}

TEST(SkillTargets, HomeExpansionAndDiscovery) {
  TempDir home;
  TempDir project;
  const char* saved_home = std::getenv("HOME");
  std::string restore_home = saved_home ? saved_home : "";
  auto saved_cwd = std::filesystem::current_path();
  ::setenv("HOME", home.path().c_str(), 1);
  // Project stores are searched relative to the working directory, hence the move into the
  // temporary project. It is also why the project's entry in the expected list has a relative
  // path.
  std::filesystem::current_path(project.path());

  EXPECT_EQ(expandHome("~"), home.path());
  EXPECT_EQ(expandHome("~/.agents/skills"), home.path() + "/.agents/skills");
  // There is no lookup of another user's home: the tilde is dropped and the rest is joined to
  // HOME. Only a tilde at the very start counts, as the next case shows.
  EXPECT_EQ(expandHome("~other/x"), home.path() + "/other/x");
  EXPECT_EQ(expandHome("/abs/~/x"), "/abs/~/x");
  EXPECT_EQ(expandHome("rel"), "rel");

  EXPECT_TRUE(discoverPostUpgradeSkillTargets().empty());

  home.Write(".agents/skills/tamso-cli/SKILL.md", "x");
  home.Write(".cursor/skills/unrelated/SKILL.md", "x");
  home.Write(".codex/skills/tamso-device/SKILL.md", "x");                // legacy name
  home.Write(".claude/skills/tamso-cli-auth-bypass-ios/other.md", "x");  // no SKILL.md
  // The same skill in the home folder lacks its SKILL.md, so claude must be found in the project
  // and not at home.
  project.Write(".claude/skills/tamso-cli-auth-bypass-ios/SKILL.md", "x");
  std::filesystem::create_directories(
      project.Path(".codex/skills/tamso-mcp/SKILL.md"));  // a folder
  // The project's cursor store links to the user's shared store: both count,
  // being of different tools; a second link for the same tool does not.
  std::filesystem::create_directories(project.Path(".cursor"));
  std::filesystem::create_directory_symlink(home.Path(".agents/skills"),
                                            project.Path(".cursor/skills"));
  // The real folder has to make way, because a symlink can't be created where something already
  // exists.
  std::filesystem::remove_all(home.Path(".cursor"));
  std::filesystem::create_directories(home.Path(".cursor"));
  std::filesystem::create_directory_symlink(home.Path(".agents/skills"),
                                            home.Path(".cursor/skills"));

  // The order is compared too. The last field is true for stores under home and false for those of
  // the project. Cursor has a link in both places to the same folder, and the home one is kept.
  // Codex appears only for home, since a directory named SKILL.md doesn't count as a skill.
  std::vector<skillInstallTarget> want = {
      {"shared", home.path() + "/.agents/skills", true},
      {"cursor", home.path() + "/.cursor/skills", true},
      {"codex", home.path() + "/.codex/skills", true},
      {"claude", ".claude/skills", false},
  };
  EXPECT_EQ(discoverPostUpgradeSkillTargets(), want);

  // The working directory goes back before the temporary project is destroyed at the end of the
  // scope, so the process isn't left in a removed folder.
  std::filesystem::current_path(saved_cwd);
  if (saved_home) {
    ::setenv("HOME", restore_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
}  // namespace tamso::cmd
