// The program's frame through the real binary: help, dispatch errors and
// suggestions, the global flags, version, docs, completion and the process
// roles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The first and last lines of the short help. Both include their newline, so matching the end also
// rules out text after the final line.
constexpr char kCondensedHelpStart[] = "Tamso - Mobile App Testing on Cloud Devices\n";
constexpr char kCondensedHelpEnd[] = "Use \"tamso --help\" for a full list of commands.\n";

// The command list is compared whole and in order, so adding, removing or moving a top-level
// command means updating this test.
TEST(Help, RootListsTheTopLevelCommandsInOrder) {
  RunResult r = RunTamso({.args = {"--help"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("Mobile App Testing on Cloud Devices."));
  size_t at = r.out.find("Available Commands:\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::vector<std::string> listed;
  std::istringstream lines(r.out.substr(at));
  std::string line;
  // Drops the heading, so the loop below begins with the first command.
  std::getline(lines, line);
  // Reads up to the blank line that closes the section. A name starts after two spaces and ends at
  // the next one: for "  version  ..." the space is found at 9, and 9 - 2 = 7 characters give
  // "version".
  while (std::getline(lines, line) && !line.empty())
    listed.push_back(line.substr(2, line.find(' ', 2) - 2));
  EXPECT_EQ(
      listed,
      (std::vector<std::string>{
          "version",  "auth",     "init",       "app",    "explore", "tovra",  "build",  "cache",
          "test",     "workflow", "session",    "report", "config",  "github", "global", "module",
          "script",   "tag",      "file",       "docs",   "mcp",     "schema", "doctor", "ping",
          "feedback", "upgrade",  "completion", "device", "dev",     "run",    "skill",  "help"}));
  EXPECT_THAT(r.out, HasSubstr("  -C, --chdir string   Run as if started in this directory (the "
                               "project dir containing .tamso/)\n"));
  EXPECT_THAT(r.out, HasSubstr("  -q, --quiet          Suppress non-essential output\n"));
  EXPECT_THAT(r.out,
              HasSubstr("      --json           Output results as JSON (where supported)\n"));
  EXPECT_THAT(r.out, HasSubstr("      --debug          Enable debug logging\n"));
  // The text must not occur anywhere on the page, which also excludes a flag whose name merely
  // begins that way.
  EXPECT_THAT(r.out, Not(HasSubstr("--dev")));
  // "help" and "--help" have to print the same page, byte for byte.
  EXPECT_EQ(RunTamso({.args = {"help"}}).out, r.out);
}

TEST(Help, AGroupPrintsItsHelpAndSucceeds) {
  // A bare group, its --help flag and the help command lead to the same page. Naming a group
  // without a subcommand is not an error, so the exit code is 0 and the text goes to standard
  // output.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"config"}, {"config", "--help"}, {"help", "config"}}) {
    RunResult r = RunTamso({.args = args});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, StartsWith("Inspect, validate, migrate, pull, and publish "
                                  ".tamso/config.yaml.\n"));
    EXPECT_THAT(r.out, HasSubstr("\nUsage:\n  tamso config"));
    EXPECT_THAT(r.out, HasSubstr("\nGlobal Flags:\n"));
  }
  RunResult mcp = RunTamso({.args = {"mcp"}});
  ASSERT_EQ(mcp.exit_code, 0) << mcp.Describe();
  EXPECT_THAT(mcp.out, StartsWith("MCP (Model Context Protocol) server commands.\n"));

  // An alias resolves to the command itself, whose help lists the main name first.
  RunResult upgrade = RunTamso({.args = {"update", "--help"}});
  ASSERT_EQ(upgrade.exit_code, 0) << upgrade.Describe();
  EXPECT_THAT(upgrade.out, HasSubstr("Aliases:\n  upgrade, update\n"));
}

// On a terminal the program's own help keeps the kit's styles (and nothing
// else of an escape sequence); off it the same page is plain.
TEST(Help, OnATerminalTheRootsHelpKeepsItsStyles) {
  // Matches style sequences only, those ending in "m". Once they are removed, an escape character
  // still in the text must belong to some other kind of sequence, such as a cursor movement, and
  // fails the check below.
  const std::regex sgr("\x1b\\[[0-9;]*m");
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"--help"}, {"help"}, {"-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = RunTamso({.args = args, .pty = true});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    // The style must be reset directly after the heading, so it can't run on into the following
    // text.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\x1b\\[[0-9;]*mQuick Start:\x1b\\[0m")))
        << r.out;
    const std::string plain = std::regex_replace(r.out, sgr, "");
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << r.out;
    // A terminal turns each newline into a carriage return and newline, so the line ending differs
    // from that of piped output.
    EXPECT_THAT(plain, HasSubstr("Quick Start:\r\n"));
    EXPECT_THAT(plain, HasSubstr("Available Commands:"));
    // The same arguments without a terminal must give no escape character at all.
    RunResult piped = RunTamso({.args = args});
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;
  }
}

// The polling commands' --follow states its default in its own words, once.
TEST(Help, AFlagThatStatesItsDefaultShowsItOnce) {
  for (const char* command : {"logs", "perf", "requests"}) {
    RunResult r = RunTamso({.args = {"device", command, "--help"}});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr("  -f, --follow"));
    EXPECT_THAT(r.out, HasSubstr("Continuously poll (default: true)\n")) << command;
    // The generated form has no colon, so "(default: true)" in the flag's own words doesn't match
    // it, and only a second, automatic mention would.
    EXPECT_THAT(r.out, Not(HasSubstr("(default true)"))) << command;
  }
}

TEST(Dispatch, UnknownCommandWithSuggestion) {
  // The verb was typed before its group. The suggestion swaps the two and keeps the remaining
  // words, so "open test x" becomes "tamso test open x". The output is compared in full, including
  // the blank line at the end.
  RunResult r = RunTamso({.args = {"open", "test", "x"}});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unknown command \"open\" for \"tamso\"\n"
            "Run 'tamso --help' for usage.\n"
            "\n"
            "Did you mean:\n"
            "  tamso test open x\n"
            "\n");

  // Some words have a fixed counterpart rather than a similar spelling: "hotreload" leads to dev,
  // and "setup hotreload" to init --detect.
  RunResult hot = RunTamso({.args = {"hotreload"}});
  EXPECT_EQ(hot.exit_code, 1) << hot.Describe();
  EXPECT_THAT(hot.err, EndsWith("Run 'tamso --help' for usage.\n\nDid you mean:\n  tamso dev\n\n"));

  RunResult setup = RunTamso({.args = {"setup", "hotreload"}});
  EXPECT_THAT(setup.err, HasSubstr("Did you mean:\n  tamso init --detect\n"));

  // No group word: the facility's lines and hint only.
  RunResult list = RunTamso({.args = {"list", "--all"}});
  EXPECT_EQ(list.exit_code, 1);
  // "list" becomes "test" with two letters changed, close enough for a spelling hint. In this form
  // the hint comes before the usage line, while the reordered suggestion above comes after it.
  EXPECT_EQ(list.err,
            "Error: unknown command \"list\" for \"tamso\"\n\nDid you mean this?\n\ttest\n\n"
            "Run 'tamso --help' for usage.\n");

  // Words before the verb stay in front of the group.
  RunResult flagged = RunTamso({.args = {"-q", "open", "test", "x"}});
  // The leading -q is repeated in the suggestion, so the proposed command can be run as printed
  // with the same options.
  EXPECT_EQ(flagged.exit_code, 1);
  EXPECT_THAT(flagged.err, EndsWith("\nDid you mean:\n  tamso -q test open x\n\n"));

  // The facility's own near-miss hints come with the error.
  RunResult typo = RunTamso({.args = {"confg"}});
  // One missing letter. The hint is part of the error text itself, so it follows the first line
  // directly.
  EXPECT_EQ(typo.exit_code, 1);
  EXPECT_THAT(typo.err, StartsWith("Error: unknown command \"confg\" for \"tamso\"\n\nDid you mean "
                                   "this?\n\tconfig\n\n"));
}

// Three ways to get arguments wrong: a value outside the accepted set, too few arguments and an
// unknown flag. They share exit code 1 and a single line of error without the usage page.
TEST(Dispatch, ArgumentErrorsExitOne) {
  RunResult tcsh = RunTamso({.args = {"completion", "tcsh"}});
  EXPECT_EQ(tcsh.exit_code, 1) << tcsh.Describe();
  EXPECT_EQ(tcsh.out, "");
  EXPECT_EQ(tcsh.err,
            "Error: invalid argument \"tcsh\" for \"tamso completion\": it takes one of bash, "
            "zsh, fish, powershell\n");

  RunResult none = RunTamso({.args = {"completion"}});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "Error: accepts 1 arg(s), received 0\n");

  RunResult flag = RunTamso({.args = {"version", "--frobnicate"}});
  EXPECT_EQ(flag.exit_code, 1);
  EXPECT_EQ(flag.err, "Error: unknown flag: --frobnicate\n");
}

TEST(Version, JSONOnStandardOutputOnly) {
  RunResult r = RunTamso({.args = {"version", "--json"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.err, "");
  // Checked before parsing, so malformed output ends the test with a readable failure instead of a
  // parser exception. It also fixes the two-space indentation.
  ASSERT_THAT(r.out, StartsWith("{\n  \"commit\": "));
  // ordered_json keeps the keys in the order they were printed. The plain json type sorts them,
  // and since the expected order is alphabetical, the comparison below would then pass for any
  // printed order.
  auto doc = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) {
    keys.push_back(key);
    EXPECT_TRUE(value.is_string()) << key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"commit", "date", "version"}));
  EXPECT_EQ(doc["version"], "dev");
  EXPECT_EQ(r.out.back(), '\n');
}

TEST(Version, TextAndVersionFileCandidates) {
  TempDir start;
  // The spaces and newline around the version must be trimmed, as the expected output has neither.
  start.Write("VERSION", "  v9.9.9\n");
  RunResult r = RunTamso({.args = {"version"}, .cwd = start.path()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Standard output holds just the version line, so a script can read it; the banner with commit
  // and build date goes to standard error.
  EXPECT_EQ(r.out, "tamso version v9.9.9\n");
  EXPECT_THAT(r.err, HasSubstr("Version: v9.9.9"));  // the banner
  EXPECT_THAT(r.err, HasSubstr("Commit: "));
  EXPECT_THAT(r.err, HasSubstr("Built: "));

  // The candidates are read before --chdir moves the process.
  TempDir other;
  other.Write("VERSION", "v1.1.1\n");
  // The two directories hold different versions, so the result tells which file was read: v1.1.1
  // here would mean the lookup happened after the move. The -q removes the banner, leaving
  // standard error empty.
  RunResult moved = RunTamso({.args = {"-C", other.path(), "version", "-q"}, .cwd = start.path()});
  EXPECT_EQ(moved.out, "tamso version v9.9.9\n") << moved.Describe();
  EXPECT_EQ(moved.err, "");

  // No readable candidate: "dev".
  RunResult plain = RunTamso({.args = {"version", "-q"}});
  EXPECT_EQ(plain.out, "tamso version dev\n");
}

TEST(Version, FlagRunsNoHook) {
  TempDir start;
  start.Write("VERSION", "v0.1.128\n");
  RunResult r = RunTamso({.args = {"--version"}, .cwd = start.path()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "tamso version v0.1.128\n");
  // Unlike the version command, the --version flag prints no banner, even without -q.
  EXPECT_EQ(r.err, "");
  // The --chdir hook would fail on a missing directory; --version answers first.
  RunResult hooked = RunTamso({.args = {"-C", "/no/such/dir", "--version"}, .cwd = start.path()});
  EXPECT_EQ(hooked.exit_code, 0) << hooked.Describe();
  EXPECT_EQ(hooked.out, "tamso version v0.1.128\n");
}

TEST(GlobalFlags, Chdir) {
  RunResult missing = RunTamso({.args = {"-C", "/no/such/dir", "version"}});
  EXPECT_EQ(missing.exit_code, 1);
  // Empty output shows that the version command didn't run after the failed change of directory.
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "Error: --chdir /no/such/dir: chdir /no/such/dir: no such file or directory\n");

  // A directory made only of spaces counts as not given, so the command runs where it was started.
  RunResult blank = RunTamso({.args = {"-C", "   ", "version", "-q"}});
  EXPECT_EQ(blank.exit_code, 0) << blank.Describe();

  // The value may be attached to the short flag without a space. The error still names the long
  // form of the flag.
  RunResult attached = RunTamso({.args = {"-C/no/such/dir", "docs"}});
  EXPECT_EQ(attached.exit_code, 1);
  EXPECT_THAT(attached.err, StartsWith("Error: --chdir /no/such/dir: "));
}

TEST(GlobalFlags, DebugRecordAndQuietMode) {
  RunResult debug = RunTamso({.args = {"--debug", "docs"}});
  EXPECT_EQ(debug.exit_code, 0) << debug.Describe();
  // The pattern is anchored at the start, so the record must come before other output. It expects
  // a date and time with a numeric UTC offset, then the level letter and the message.
  EXPECT_THAT(debug.err, ::testing::ContainsRegex(
                             "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+[-+][0-9:]+ D Debug logging "
                             "enabled\n"));
  EXPECT_THAT(debug.err, HasSubstr("Opening documentation: https://docs.tamso.dev\n"));

  RunResult plain = RunTamso({.args = {"docs"}});
  EXPECT_THAT(plain.err, Not(HasSubstr("Debug logging enabled")));

  // --json and -q silence info lines; an error line still prints.
  for (const char* flag : {"--json", "-q"}) {
    // With a PATH that holds no programs the browser can't be started, which provides the error
    // line this check needs. Because the output must start with that line, nothing may be printed
    // before it.
    RunResult quiet = RunTamso({.args = {flag, "docs"}, .env = {{"PATH", "/nonexistent"}}});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.Describe();
    EXPECT_THAT(quiet.err, Not(HasSubstr("Opening documentation")));
    EXPECT_THAT(quiet.err, StartsWith("✗ Failed to open browser: "));
  }
}

TEST(Docs, NoBrowserStillSucceeds) {
  RunResult r = RunTamso({.args = {"docs"}, .env = {{"PATH", "/nonexistent"}}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // The address is printed before the launch is attempted, so the user can still open it by hand.
  // That is why a missing browser isn't treated as a failure and the exit code stays 0.
  EXPECT_EQ(r.err,
            "Opening documentation: https://docs.tamso.dev\n"
            "✗ Failed to open browser: exec: \"xdg-open\": executable file not found in $PATH\n");
}

TEST(BareProgram, CondensedHelpOffATerminal) {
  // Without a terminal there is nothing to interact with, so the bare program prints the short
  // help and ends. Adding --json changes nothing: the output is the same text, not JSON.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{}, {"--json"}}) {
    RunResult r = RunTamso({.args = args});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, StartsWith(kCondensedHelpStart));
    EXPECT_THAT(r.out, EndsWith(kCondensedHelpEnd));
    EXPECT_EQ(r.err, "");
  }
}

TEST(BareProgram, AtATerminalTheHubOpensExceptInJSONMode) {
  {
    // With no arguments on a terminal the program stays open, so the test waits for the sign-in
    // text before it sends the key that quits. Sending "q" earlier could reach the program before
    // it reads keys.
    PtySession term(TamsoBinary(), {.rows = 40, .cols = 100});
    ASSERT_TRUE(term.WaitForText("SIGN IN")) << term.Screen();
    term.Send("q");
    RunResult r = term.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
  }
  // No key is sent here: with --json or -q the program must print the short help and end by
  // itself, even on a terminal.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"--json"}, {"-q"}}) {
    PtySession term(TamsoBinary(), {.args = args, .rows = 40, .cols = 100});
    RunResult r = term.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.screen, HasSubstr("Getting Started:"));
    EXPECT_THAT(r.screen, HasSubstr("Use \"tamso --help\" for a full list of commands."));
  }
}

TEST(ProcessRole, TelemetrySenderReadsStdinAndExitsZero) {
  // The variable selects the role before arguments are looked at; otherwise the unknown command
  // would give an error and exit code 1. The input is larger than the usual 64 KiB pipe buffer on
  // Linux, so the writer can finish only if the process reads it.
  RunResult r = RunTamso({.args = {"no-such-command", "--frobnicate"},
                          .env = {{"TAMSO_TELEMETRY_HELPER", "1"}},
                          .stdin_data = std::string(200000, 'x')});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  // Only the exact value "1" selects the role. Values that merely look like it leave the program
  // in its normal mode, where --version answers as usual.
  for (const char* value : {"true", "01", " 1"}) {
    RunResult command =
        RunTamso({.args = {"--version"}, .env = {{"TAMSO_TELEMETRY_HELPER", value}}});
    EXPECT_EQ(command.out, "tamso version dev\n") << value;
  }
}

TEST(Completion, PowerShellScriptText) {
  RunResult r = RunTamso({.args = {"completion", "powershell"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, StartsWith("# powershell completion for tamso\n"));
  EXPECT_THAT(r.out,
              HasSubstr("Register-ArgumentCompleter -Native -CommandName 'tamso' -ScriptBlock"));
  // The script calls the program back through this hidden command to get its candidates, so the
  // two have to agree on the name.
  EXPECT_THAT(r.out, HasSubstr("__complete"));

  RunResult help = RunTamso({.args = {"completion", "--help"}});
  EXPECT_THAT(help.out, HasSubstr("Usage:\n  tamso completion [bash|zsh|fish|powershell]\n"));
  EXPECT_THAT(help.out, HasSubstr("tamso completion powershell | Out-String | Invoke-Expression"));
}

// The completion-request command answers for the real tree.
TEST(Completion, RequestCommand) {
  RunResult r = RunTamso({.args = {"__complete", "conf"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // A candidate is a name, a tab and a description on one line; a final line starting with a colon
  // closes the answer. Shell scripts split on these marks, so stray text would break them.
  EXPECT_EQ(r.out, "config\tInspect and synchronize project configuration\n:4\n");

  // Below a top-level command, with a global flag before it.
  RunResult deep = RunTamso({.args = {"__complete", "-q", "test", "r"}});
  ASSERT_EQ(deep.exit_code, 0) << deep.Describe();
  EXPECT_EQ(deep.out,
            "remote\tList all tests in your organization\n"
            "run\tRun a test by name or ID\n"
            "rename\tRename a test without recreating it\n"
            "report\tShow detailed test report\n"
            "restore\tRestore a test to a specific version\n"
            ":4\n");
}

}  // namespace
}  // namespace tamso::harness

namespace tamso::harness {
namespace {

// Resolves symbolic links, so expected paths agree with the program's even when the temporary
// directory is reached through a link. The path must exist, as canonical() throws otherwise.
std::string realPath(const std::string& p) {
  return std::filesystem::canonical(p).string();
}

TEST(ConfigPath, SelectedWithChdir) {
  TempWorktree wt("project:\n    id: 00000000-0000-0000-0000-000000000000\n");
  std::string want = realPath(wt.root()) + "/.tamso/config.yaml";
  // Selecting the project with -C and starting inside it, as the next run does, must lead to the
  // same file.
  RunResult r = RunTamso({.args = {"-C", wt.root(), "config", "path"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, want + "\n");
  EXPECT_EQ(r.err, "");

  RunResult json = RunTamso({.args = {"config", "path", "--json"}, .cwd = wt.root()});
  ASSERT_EQ(json.exit_code, 0) << json.Describe();
  // The expected text is joined without JSON escaping, which holds as long as the temporary path
  // contains no quotes, backslashes or control characters.
  EXPECT_EQ(json.out, "{\"path\":\"" + want + "\"}\n");

  // The command takes no arguments, so a further word is reported as an unknown command below
  // "config path".
  RunResult extra = RunTamso({.args = {"config", "path", "x"}, .cwd = wt.root()});
  EXPECT_EQ(extra.exit_code, 1);
  EXPECT_EQ(extra.err, "Error: unknown command \"x\" for \"tamso config path\"\n");
}

TEST(ConfigPath, FailuresAreOneSentence) {
  // The prefix puts spaces in the path, so the suggested commands work only if they quote it, and
  // the test sees whether they do.
  TempDir plain("tamso test dir ");
  RunResult r = RunTamso({.args = {"-C", plain.path(), "config", "path"}});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_EQ(r.out, "");
  // The path appears as it was given to -C, with links unresolved, so it is compared with
  // plain.path() directly. Both suggested commands repeat it, so they can be run from any
  // directory.
  EXPECT_EQ(r.err,
            "Error: the current directory is not a usable Git worktree; run from the project "
            "directory or pass '-C <project-dir>'; for a new repository, run `git -C '" +
                plain.path() + "' init`, then \"tamso -C '" + plain.path() + "' init -y\"\n");

  // A worktree without configuration, with one project below.
  TempWorktree wt;
  // The only configuration lies below the starting directory. It must not be picked up silently;
  // the error points to it and leaves the choice to the user.
  wt.Write("apps/mobile/.tamso/config.yaml", "project:\n    id: x\n");
  RunResult nested = RunTamso({.args = {"config", "path"}, .cwd = wt.root()});
  EXPECT_EQ(nested.exit_code, 1) << nested.Describe();
  // No -C was given here, so the program works out the directory itself and prints it with links
  // resolved, hence realPath().
  EXPECT_EQ(nested.err,
            "Error: no .tamso/config.yaml applies to the current directory, but a nested Tamso "
            "project exists; run \"tamso -C " +
                realPath(wt.root()) + "/apps/mobile config path\" to select it\n");
}

}  // namespace
}  // namespace tamso::harness
