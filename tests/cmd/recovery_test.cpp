/*
 * Builds shell command lines as text: single arguments are quoted where needed, and whole `tamso`
 * and `git` lines get a quoted directory after -C. Quoting is compared with expected text and also
 * run through a real sh. The line builders quote the directory but join the remaining arguments as
 * given.
 */
#include "cmd/recovery.h"

#include <gtest/gtest.h>

#include "cmd/cmd.h"
#include "platform/proc/proc.h"

namespace tamso::cmd {
namespace {

TEST(QuoteCLIRecoveryArgument, SafeValuesStayUnquoted) {
  for (std::string_view v : {"./app/ios", "key=a+b:c,d", "user@host", "50%", "a_b-c.d/e"}) {
    EXPECT_EQ(quoteCLIRecoveryArgument(v), v);
  }
}

// Nothing can be escaped inside single quotes, so a quote in the value closes the string, adds \'
// and opens it again: it's becomes 'it'\''s'. An empty value needs '' or the argument would
// disappear from the line. Letters outside ASCII are quoted too.
TEST(QuoteCLIRecoveryArgument, EverythingElseIsSingleQuoted) {
  struct Row {
    std::string_view in, want;
  } rows[] = {
      {"", "''"},
      {"my dir", "'my dir'"},
      {"C:\\Users\\me\\app", "'C:\\Users\\me\\app'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's", "'it'\\''s'"},
      {"$(touch pwned)", "'$(touch pwned)'"},
      {"`id`", "'`id`'"},
      {"$HOME", "'$HOME'"},
      {"café", "'café'"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(quoteCLIRecoveryArgument(r.in), r.want) << r.in;
}

// A POSIX shell reads every quoted value back as the value itself: nothing
// is expanded, substituted or split.
TEST(QuoteCLIRecoveryArgument, ShellTakesQuotedValuesLiterally) {
  for (std::string v :
       {"", "my dir", "it's", "a''b", "$(echo x)", "`echo x`", "$HOME ${PATH}", "a\\b\"c",
        "line\nbreak", "*?[a]", "; echo injected", "!!", "~root", "tab\there"}) {
    // printf '%s' adds no line feed and leaves backslashes in its argument alone, so the output
    // can be compared byte for byte. A value split into words would show: printf repeats the
    // format, and my dir would come back as mydir.
    auto r = platform::proc::Run(
        base::Background(),
        platform::proc::MakeCommand({"sh", "-c", "printf '%s' " + quoteCLIRecoveryArgument(v)}));
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->stdout_text, v) << quoteCLIRecoveryArgument(v);
  }
}

TEST(CLIRecoveryCommand, DirectoryOnlyWhenNotBlank) {
  EXPECT_EQ(cliRecoveryCommandInDirectory("", {"config", "path"}), "tamso config path");
  // A directory made only of blanks counts as none, so no -C is written.
  EXPECT_EQ(cliRecoveryCommandInDirectory("   ", {"config", "path"}), "tamso config path");
  EXPECT_EQ(cliRecoveryCommandInDirectory("./app", {"init", "--force", "-y"}),
            "tamso -C ./app init --force -y");
  EXPECT_EQ(cliRecoveryCommandInDirectory("/tmp/my dir", {"config", "validate"}),
            "tamso -C '/tmp/my dir' config validate");
  // Arguments are the caller's to quote.
  EXPECT_EQ(cliRecoveryCommandInDirectory("", {"test", "run", "my test"}),
            "tamso test run my test");
  EXPECT_EQ(gitRecoveryCommand("/repo root", {"status"}), "git -C '/repo root' status");
  EXPECT_EQ(gitRecoveryCommand("", {"init"}), "git init");
}

// The directory is taken from the root flags here and follows the same rule for blanks and
// quoting.
TEST(CLIRecoveryCommand, UsesTheRootChdirFlag) {
  RootFlags root;
  root.chdir = "/tmp/my dir";
  EXPECT_EQ(cliRecoveryCommand(root, {"config", "validate"}),
            "tamso -C '/tmp/my dir' config validate");
  root.chdir = "  ";
  EXPECT_EQ(cliRecoveryCommand(root, {"config", "validate"}), "tamso config validate");
}

}  // namespace
}  // namespace tamso::cmd
