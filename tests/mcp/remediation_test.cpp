// Command lines of remedies: quoted so that sh, bash, zsh and fish all pass
// each argument through unchanged and expand nothing.
#include "mcp/remediation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/gotext.h"
#include "base/json/codec.h"
#include "mcp_fixture.h"
#include "support/paste_shells.h"

namespace tamso::mcp {
namespace {

using testing::ScopedEnv;

TEST(QuoteRemediationArgument, QuotesWhatAShellWouldInterpret) {
  struct Case {
    std::string arg;
    // No value means that the argument cannot be shown at all, as opposed to needing quotes.
    std::optional<std::string> want;
  };
  // The empty string needs '' or the argument would vanish from the line. Single quotes are the
  // usual form; an apostrophe switches to double quotes. A backslash gets a double-quoted piece of
  // its own, because fish treats some backslashes inside single quotes as escapes while sh does
  // not: back\slash becomes three adjoining pieces that the shell joins into one word. A newline
  // is kept inside quotes, but tabs, other control characters and the zero-width space give no
  // value.
  const Case cases[] = {
      {"", "''"},
      {"config", "config"},
      {"/srv/app-1/mobile_v2.0", "/srv/app-1/mobile_v2.0"},
      {"a_b@c%d+e=f:g,h.i/j-k", "a_b@c%d+e=f:g,h.i/j-k"},
      {"my project", "'my project'"},
      {"x$(touch PWNED)", "'x$(touch PWNED)'"},
      {"x`touch PWNED`", "'x`touch PWNED`'"},
      {"$HOME", "'$HOME'"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"back\\slash", "'back'\"\\\\\"'slash'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"*", "'*'"},
      {"a;b", "'a;b'"},
      {"line\nbreak", "'line\nbreak'"},
      {"tab\there", std::nullopt},
      {"zero\u200bwidth", std::nullopt},
      {"esc\x1b[31m", std::nullopt},
      {"del\x7f", std::nullopt},
      {"c1\xc2\x85", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoteRemediationArgument(c.arg), c.want) << base::Quote(c.arg);
  }
}

TEST(TamsoRemediationCommand, EveryShellRunsEachLineWithTheArgumentsAsGiven) {
  // With the variable unset the program is the bare word tamso, which the prefix check and the
  // expected argv both rely on.
  ScopedEnv env({{"TAMSO_MCP_EXECUTABLE", std::nullopt}});
  harness::PasteBench bench;
  // Several arguments would create PWNED if the shell ran any part of them. The one with \' mixes
  // a backslash and a quote, which fish and sh read differently within single quotes. The empty
  // argument must still arrive as an argument.
  const std::vector<std::vector<std::string>> cases = {
      {"-C", "/srv/app", "config", "pull"},
      {"-C", "/srv/x$(touch PWNED)", "init", "--non-interactive"},
      {"-C", "/srv/x`touch PWNED`", "config", "validate"},
      {"-C", "/srv/$(touch${IFS}PWNED)/$HOME", "config", "pull"},
      {"-C", "/srv/it's here", "config", "migrate", "--write"},
      {"-C", "/srv/\"quoted\" \\ dir", "config", "pull"},
      {"-C", "/srv/*", "config", "pull"},
      {"-C", "/srv/a;touch PWNED", "config", "pull"},
      {"-C", "", "config", "pull"},
      {"-C", "/srv/a\nb", "config", "pull"},
      {"-C", "/srv/e\\';touch PWNED;echo \\", "config", "pull"},
      {"auth", "login"},
  };
  for (const auto& args : cases) {
    std::string line = tamsoRemediationCommand(args).Line();
    ASSERT_FALSE(line.empty()) << args[1];
    EXPECT_EQ(line.rfind("tamso ", 0), 0u) << line;
    std::vector<std::string> argv = {"tamso"};
    argv.insert(argv.end(), args.begin(), args.end());
    for (const auto& shell : harness::PasteShells()) {
      // Compares against the log of exactly one run with this argv, so a split, lost or altered
      // argument fails, as does a second command.
      EXPECT_EQ(bench.Paste(shell, line), harness::PasteBench::Log({argv}))
          << shell.name << ": " << line;
      EXPECT_FALSE(bench.Pwned()) << shell.name << ": " << line;
    }
  }
}

// One word that cannot be shown empties the whole line; a command with that word dropped would do
// something else.
TEST(TamsoRemediationCommand, WordsThatCannotBeShownGiveNoLine) {
  EXPECT_EQ(tamsoRemediationCommand({"-C", "/srv/\x1b]0;x\x07", "config", "pull"}).Line(), "");
  EXPECT_EQ(tamsoRemediationCommand({"-C", "/srv/a\tb", "config", "pull"}).Line(), "");
}

TEST(TamsoRemediationCommand, AnyOtherProgramNameIsAlwaysQuoted) {
  harness::TempDir bin("tamso-mcp-exe-");
  // The file name has both a space and an apostrophe, and the script prints its argument count and
  // first argument. Run with auth login it prints 2:auth, which shows that the name was read as
  // one word.
  std::string program = bin.Write("my tamso's", "#!/bin/sh\necho \"$#:$1\"\n", 0755);
  struct Case {
    std::string env;
    std::string want_prefix;
  };
  // Blanks around the value are trimmed, and an empty value falls back to tamso. The /usr/local
  // path has no character that needs quoting as an argument, yet it is quoted as a program name.
  const Case cases[] = {
      {"  tamso  ", "tamso auth login"},
      {"", "tamso auth login"},
      {"/usr/local/bin/tamso", "'/usr/local/bin/tamso' auth login"},
      {program, "\"" + bin.path() + "/my tamso's\" auth login"},
  };
  for (const Case& c : cases) {
    ScopedEnv env({{"TAMSO_MCP_EXECUTABLE", c.env}});
    EXPECT_EQ(tamsoRemediationCommand({"auth", "login"}).Line(), c.want_prefix) << c.env;
  }
  ScopedEnv env({{"TAMSO_MCP_EXECUTABLE", program}});
  harness::RunResult r = harness::RunProgram(
      "/bin/sh", {.args = {"-c", tamsoRemediationCommand({"auth", "login"}).Line()}});
  EXPECT_EQ(r.out, "2:auth\n") << r.Describe();

  // The rule for arguments holds for the program too: an escape character in its name leaves no
  // line to show.
  ScopedEnv control({{"TAMSO_MCP_EXECUTABLE", "/bin/ta\x1bmso"}});
  EXPECT_EQ(tamsoRemediationCommand({"auth", "login"}).Line(), "");
}

TEST(Remediation, WritesActionAndRestartAlwaysAndTheRestWhenSet) {
  EXPECT_EQ(
      *base::json::Encode(Remediation{.ActionKind = "restart_session", .RestartRequired = true}),
      R"({"action_kind":"restart_session","restart_required":true})");
  // Here restart_required is written although false, while the first case shows that an empty
  // directory and an empty list of roots leave no key behind.
  EXPECT_EQ(*base::json::Encode(Remediation{.ActionKind = "select_project_dir",
                                            .WorkingDirectory = "/w",
                                            .CandidateRoots = {"/w/a", "/w/b"}}),
            R"({"action_kind":"select_project_dir","working_directory":"/w",)"
            R"("candidate_roots":["/w/a","/w/b"],"restart_required":false})");
}

}  // namespace
}  // namespace tamso::mcp
