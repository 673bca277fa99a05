// The repair plan of every project-configuration state, built from real
// directories, and the command lines it offers as a POSIX shell reads them.
#include "tui/project_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_error.h"
#include "hub_fakes.h"
#include "support/shell_command.h"
#include "support/temp_dirs.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// A directory name that holds a command substitution. If a shell expands it, a file named PWNED
// appears in the current directory, which the test looks for afterwards.
constexpr char kPwned[] = "x$(touch PWNED)";

// Plans are chosen by the code, so the stage is fixed here and the tests vary only the code.
base::Error CodeFailure(std::string code) {
  config::ConfigError e;
  e.Stage = "read";
  e.Code = std::move(code);
  return e.ToError();
}

// Quotes for the helper's own shell lines, apart from the quoting under test, so a mistake there
// cannot hide itself. A single quote closes the word, is added escaped and opens it again: it's
// becomes 'it'\''s'.
std::string ShellWord(std::string_view s) {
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

// What sh does with a command line: the words each program gets, one per
// line in brackets. tamso and git only print their arguments.
std::string WordsOf(const std::string& line, const std::string& dir) {
  // The line goes into a script file as it is, so sh parses it just as if it were pasted; passing
  // it as an argument would add another layer of quoting. The two shell functions take precedence
  // over installed programs of the same name, so none of those is run.
  harness::TempDir scripts;
  scripts.Write("run.sh",
                "tamso() { printf 'tamso'; printf ' [%s]' \"$@\"; printf '\\n'; }\n"
                "git() { printf 'git'; printf ' [%s]' \"$@\"; printf '\\n'; }\n" +
                    line + "\n");
  int code = 0;
  // The script runs inside the given directory, so a relative touch would leave its file there.
  // Error output is merged in, so a syntax error shows up in the returned text.
  std::string out = harness::Shell(
      "cd " + ShellWord(dir) + " && sh " + ShellWord(scripts.Path("run.sh")) + " 2>&1", &code);
  EXPECT_EQ(code, 0) << line << "\n" << out;
  return out;
}

// The expected plan with its command lines as plain text. An empty line means that the plan offers
// no such command.
struct Plan {
  std::string Summary, Command, AlternativeCommand, PreviewCommand;
  std::vector<std::string> CandidateCommands;
  // Names the step the hub can carry out itself; empty when the user has to act.
  setupAction Action;
};

// Each case builds its directories on disk, reads the state through the hub's services and follows
// the result from the status to the plan, to the error text and finally to a shell that runs the
// offered lines.
TEST(RepairPlanTest, EveryStateGetsItsPlanAndItsCommandLinesPasteAsTyped) {
  struct Case {
    const char* name;
    bool git = true;                    // inside a Git worktree
    std::optional<std::string> config;  // none: no file
    std::vector<std::string> nested;    // subdirectories with a project
    bool chdir = false;                 // the hub was started with -C
    projectConfigState want_state;
    // The plan with "<wd>" for the working directory; none: no plan.
    std::optional<Plan> want;
    std::string want_error;  // the recovery error's text, "<wd>" as above
    // The words sh hands to the programs for the main command line.
    std::string want_words;
  };
  // Both variants add lines to the same YAML that counts as "configured" on its own, so the added
  // lines alone decide the state.
  const std::string legacy = std::string(kProjectYAML) + "tests: {}\n";
  const std::string invalid = std::string(kProjectYAML) + "session:\n    idle_timeout_seconds: x\n";
  // Two cases differ from "missing" only in what surrounds the absent file: a nested project turns
  // the state into "selection_required", and a directory outside a worktree into "unavailable".
  // Starting with -C changes no state, but each command must then repeat the directory, so that it
  // works from wherever it is pasted.
  const Case cases[] = {
      {"configured",
       true,
       std::string(kProjectYAML),
       {},
       false,
       "configured",
       std::nullopt,
       "",
       ""},
      {"missing",
       true,
       std::nullopt,
       {},
       false,
       "missing",
       Plan{"Project configuration file is missing",
            "tamso config pull",
            "tamso init",
            "",
            {},
            "initialize_project"},
       "Project configuration file is missing; run 'tamso config pull' to restore an existing "
       "project, or 'tamso init' to create a new one",
       "tamso [config] [pull]\n"},
      {"missing, started with -C",
       true,
       std::nullopt,
       {},
       true,
       "missing",
       Plan{"Project configuration file is missing",
            "tamso -C '<wd>' config pull",
            "tamso -C '<wd>' init",
            "",
            {},
            "initialize_project"},
       // Commands holding single quotes are not set in single quotes.
       "Project configuration file is missing; run `tamso -C '<wd>' config pull` to restore an "
       "existing project, or `tamso -C '<wd>' init` to create a new one",
       "tamso [-C] [<wd>] [config] [pull]\n"},
      {"legacy, started with -C",
       true,
       legacy,
       {},
       true,
       "legacy",
       Plan{"Local configuration uses the legacy format",
            "tamso -C '<wd>' config migrate",
            "",
            "tamso -C '<wd>' config migrate --check",
            {},
            "migrate_project"},
       "Local configuration uses the legacy format; run `tamso -C '<wd>' config migrate`",
       "tamso [-C] [<wd>] [config] [migrate]\n"},
      {"legacy",
       true,
       legacy,
       {},
       false,
       "legacy",
       Plan{"Local configuration uses the legacy format",
            "tamso config migrate",
            "",
            "tamso config migrate --check",
            {},
            "migrate_project"},
       "Local configuration uses the legacy format; run 'tamso config migrate'",
       "tamso [config] [migrate]\n"},
      {"invalid, started with -C",
       true,
       invalid,
       {},
       true,
       "invalid",
       Plan{"Project configuration is invalid", "tamso -C '<wd>' config validate", "", "", {}, ""},
       "Project configuration is invalid; run `tamso -C '<wd>' config validate`",
       "tamso [-C] [<wd>] [config] [validate]\n"},
      {"one nested project named to run a command",
       true,
       std::nullopt,
       {kPwned},
       false,
       "selection_required",
       Plan{"Open the nested Tamso project", "", "", "", {"tamso -C '<wd>/x$(touch PWNED)'"}, ""},
       "Open the nested Tamso project; choose one project command: `tamso -C '<wd>/x$(touch "
       "PWNED)'`",
       ""},
      {"two nested projects",
       true,
       std::nullopt,
       {"apps/b", "apps/a"},
       false,
       "selection_required",
       Plan{"Select the nested Tamso project to open",
            "",
            "",
            "",
            {"tamso -C '<wd>/apps/a'", "tamso -C '<wd>/apps/b'"},
            ""},
       "Select the nested Tamso project to open; choose one project command: `tamso -C "
       "'<wd>/apps/a'`, `tamso -C '<wd>/apps/b'`",
       ""},
      {"outside a Git worktree, started with -C",
       false,
       std::nullopt,
       {},
       true,
       "unavailable",
       Plan{"Run Tamso from a Git project root; to make the selected directory a new repository",
            "git -C '<wd>' init && tamso -C '<wd>' init -y",
            "",
            "",
            {},
            ""},
       "Run Tamso from a Git project root; to make the selected directory a new repository; run "
       "`git -C '<wd>' init && tamso -C '<wd>' init -y`",
       "git [-C] [<wd>] [init]\ntamso [-C] [<wd>] [init] [-y]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The working directory itself is named to run a command when pasted.
    harness::TempDir base;
    std::string wd = base.Path(kPwned);
    std::filesystem::create_directories(wd);
    if (c.git) {
      int code = 0;
      // A real repository is made, since the state depends on whether the directory lies in a
      // worktree.
      harness::Shell("git init -q " + ShellWord(wd), &code);
      ASSERT_EQ(code, 0);
    }
    if (c.config) base.Write(std::string(kPwned) + "/.tamso/config.yaml", *c.config);
    for (const std::string& dir : c.nested)
      base.Write(std::string(kPwned) + "/" + dir + "/.tamso/config.yaml", kProjectYAML);
    FakeWorld world;
    world.cwd = wd;
    // The services are copied so that programArgs can be replaced for this case.
    auto services = std::make_shared<HubServices>(*world.Services());
    bool chdir = c.chdir;
    services->programArgs = [chdir, wd] {
      return chdir ? std::vector<std::string>{"-C", wd} : std::vector<std::string>{};
    };
    // Replaces each "<wd>", four characters long, with the real path and searches again from the
    // start. This ends because the path does not contain "<wd>" itself.
    auto fill = [&wd](std::string s) {
      for (size_t at; (at = s.find("<wd>")) != std::string::npos;)
        s.replace(at, 4, wd);
      return s;
    };

    projectConfigStatus status = currentProjectConfigStatus(*services);
    EXPECT_EQ(status.State, c.want_state) << (status.Err ? status.Err->text() : "");
    // Without -C the root stays empty, and this is what keeps the -C part out of the commands
    // built from it.
    EXPECT_EQ(status.CommandRoot, c.chdir ? wd : "");
    auto plan = projectConfigRecoveryForStatus(status.Err, status);
    // Both sides must agree on whether there is a plan, so past the next line the expected plan
    // can be read without a further check. The configured case, which has none, ends there.
    ASSERT_EQ(plan.has_value(), c.want.has_value());
    if (!plan) continue;
    EXPECT_EQ(plan->Summary, c.want->Summary);
    EXPECT_EQ(plan->Command.Line(), fill(c.want->Command));
    EXPECT_EQ(plan->AlternativeCommand.Line(), fill(c.want->AlternativeCommand));
    EXPECT_EQ(plan->PreviewCommand.Line(), fill(c.want->PreviewCommand));
    std::vector<std::string> candidates;
    for (const std::string& cmd : c.want->CandidateCommands)
      candidates.push_back(fill(cmd));
    std::vector<std::string> got_candidates;
    for (const base::ShownCommand& cmd : plan->CandidateCommands)
      got_candidates.push_back(cmd.Line());
    // The order counts too: the nested projects are created as "apps/b" and then "apps/a", but
    // must be offered with "apps/a" first.
    EXPECT_EQ(got_candidates, candidates);
    EXPECT_EQ(plan->Action, c.want->Action);

    ASSERT_TRUE(status.Err);
    base::Error actionable = actionableProjectConfigError(*status.Err, status.CommandRoot);
    EXPECT_EQ(actionable.text(), fill(c.want_error));
    // Once wrapped, the plan is not added again.
    EXPECT_EQ(actionableProjectConfigError(actionable, status.CommandRoot).text(),
              actionable.text());

    // Every line the plan offers reaches the programs as the words it names
    // and runs nothing else.
    if (!c.want_words.empty())
      EXPECT_EQ(WordsOf(plan->Command.Line(), base.path()), fill(c.want_words));
    // The words of these lines are not compared; WordsOf still checks that sh accepts them, and
    // the file checks below cover what they might have run.
    for (const std::string& line : {plan->AlternativeCommand.Line(), plan->PreviewCommand.Line()}) {
      if (!line.empty()) WordsOf(line, base.path());
    }
    for (const std::string& line : got_candidates) {
      // Takes the directory out of the line by cutting "tamso -C " and the outer quotes, so "tamso
      // -C '<wd>/apps/a'" leaves "<wd>/apps/a". This works because the directories here hold no
      // single quote of their own.
      std::string root = line.substr(std::string("tamso -C ").size());
      if (root.front() == '\'') root = root.substr(1, root.size() - 2);
      EXPECT_EQ(WordsOf(line, base.path()), "tamso [-C] [" + root + "]\n");
    }
    // Looked for both where the lines were run and in the working directory itself.
    EXPECT_FALSE(std::filesystem::exists(base.Path("PWNED")));
    EXPECT_FALSE(std::filesystem::exists(wd + "/PWNED"));
  }
}

TEST(RepairPlanTest, ADirectoryThatCannotBeShownGetsNoCommandLineAndASentenceWhy) {
  const std::string why(base::kUnshownCommand);
  // The names hold an escape sequence, a tab, a delete character, a C1 control and a zero-width
  // space. Quoting would keep a shell from misreading them, but what the terminal shows would
  // still not be what the command says.
  for (std::string dir :
       {std::string("/w/evil\x1b]0;x\x07"), std::string("/w/tab\tx"), std::string("/w/del\x7f"),
        std::string("/w/c1\xc2\x9b"), std::string("/w/zw\u200b")}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(projectConfigCommand(dir, {"config", "pull"}).Line(), "");
    EXPECT_EQ(projectConfigGitInitCommand(dir).Line(), "");
    base::Error missing = CodeFailure("config_not_found");
    auto plan = projectConfigRecoveryForError(missing, dir);
    ASSERT_TRUE(plan);
    // The plan still exists and keeps its summary; it only has no line to paste, so callers must
    // ask this before they offer one.
    EXPECT_FALSE(pasteablePlan(*plan));
    EXPECT_EQ(plan->Command.Line(), "");
    EXPECT_EQ(plan->AlternativeCommand.Line(), "");
    EXPECT_EQ(actionableProjectConfigError(missing, dir).text(),
              "Project configuration file is missing " + why);
    base::Error legacy = CodeFailure("legacy_config_requires_migration");
    plan = projectConfigRecoveryForError(legacy, dir);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->PreviewCommand.Line(), "") << "no preview of a line that was not built";
    EXPECT_EQ(plan->Action, "migrate_project") << "the hub can still migrate itself";
    EXPECT_EQ(projectConfigHealthDiagnostic(legacy, dir).Message,
              "Local configuration uses the legacy format " + why);
    // The candidate keeps its place in the list with an empty line instead of being left out.
    EXPECT_EQ(nestedProjectConfigRecovery({dir}).CandidateCommands.at(0).Line(), "");
    // The command root is empty here, so it is the nested directory alone that keeps the line from
    // being shown.
    EXPECT_EQ(
        actionableProjectConfigError(base::Error::Of(nestedProjectSelectionError{"/w", {dir}}), "")
            .text(),
        "Open the nested Tamso project " + why);
  }
}

// A directory with a line feed is shown quoted, the line feed inside the
// quotes, as the line commands show it.
TEST(RepairPlanTest, ADirectoryWithALineFeedIsQuoted) {
  // Unlike the tab in the test above, a line feed does not stop the command from being shown.
  base::Error missing = CodeFailure("config_not_found");
  auto plan = projectConfigRecoveryForError(missing, "/w/line\nbreak");
  ASSERT_TRUE(plan);
  EXPECT_TRUE(pasteablePlan(*plan));
  EXPECT_EQ(plan->Command.Line(), "tamso -C '/w/line\nbreak' config pull");
  // A command that spans lines gets lines of its own, indented by two spaces, instead of being set
  // in quotes or backticks within the sentence.
  EXPECT_EQ(actionableProjectConfigError(missing, "/w/line\nbreak").text(),
            "Project configuration file is missing; run \n  tamso -C '/w/line\nbreak' config "
            "pull\n to restore an existing project, or \n  tamso -C '/w/line\nbreak' init\n to "
            "create a new one");
}

TEST(RepairPlanTest, ArgumentQuoting) {
  struct Case {
    std::string in, want;
  };
  // Plain path characters stay unquoted, and others put the word in single quotes. A word with a
  // single quote goes into double quotes, unless it also holds something that expands there:
  // "/w/it's $HOME" is built from '/w/it', then "'", then 's $HOME', which the shell joins into
  // one word. A backslash is likewise set apart as a doubled one in double quotes.
  const Case cases[] = {
      {"/w/app-1_v2@x%+=:,.", "tamso -C /w/app-1_v2@x%+=:,."},
      {"/w/my app", "tamso -C '/w/my app'"},
      {"/w/it's", "tamso -C \"/w/it's\""},
      {"/w/it's $HOME", "tamso -C '/w/it'\"'\"'s $HOME'"},
      {"/w/\"q\"", "tamso -C '/w/\"q\"'"},
      {"/w/a\\b", "tamso -C '/w/a'\"\\\\\"'b'"},
      {"/w/$HOME", "tamso -C '/w/$HOME'"},
      {"/w/`id`", "tamso -C '/w/`id`'"},
      {"/w/café", "tamso -C '/w/café'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(projectConfigCommand(c.in, {}).Line(), c.want) << c.in;
  }
}

TEST(RepairPlanTest, HealthRowMessagesJoinTheSummaryAndCommandsWithADash) {
  healthDiagnostic d = projectConfigHealthDiagnostic(CodeFailure("config_not_found"), "");
  EXPECT_EQ(d.Code, "config_not_found");
  EXPECT_EQ(d.Message,
            "Project configuration file is missing — run 'tamso config pull' to restore an "
            "existing project, or 'tamso init' to create a new one");

  // The message puts single quotes around a command that holds none and backticks around one that
  // does. "/w/a" needs no quoting and "/w/b c" does, so one message shows both forms.
  d = projectConfigHealthDiagnostic(
      base::Error::Of(nestedProjectSelectionError{"/w", {"/w/a", "/w/b c"}}), "");
  EXPECT_EQ(d.Code, "nested_project_selection_required");
  EXPECT_EQ(d.Message,
            "Select the nested Tamso project to open — 'tamso -C /w/a' or `tamso -C '/w/b c'`");

  // A code without a plan of its own falls back to the plan for an invalid configuration, and the
  // command carries the root it was given.
  d = projectConfigHealthDiagnostic(CodeFailure("something_else"), "/w/r");
  EXPECT_EQ(d.Message, "Project configuration is invalid — run 'tamso -C /w/r config validate'");

  // An error without a plan names the validation command.
  d = projectConfigHealthDiagnostic(base::Error("disk on fire"), "");
  // A plain error carries no code, so the field stays empty, and the message uses a fixed sentence
  // without the error's own text.
  EXPECT_EQ(d.Code, "");
  EXPECT_EQ(d.Message, "Project config is invalid — run 'tamso config validate'");
}

}  // namespace
}  // namespace tamso::tui
