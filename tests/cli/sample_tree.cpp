/*
 * Builds a fresh command tree whose hooks and handlers record what ran rather than doing work.
 * They append "<command path>:<hook>" to the calls list of the returned SampleTree and report
 * success, so a test can check dispatch order and arguments after executing the root. The
 * completion command differs: it writes a script to the command's output and records nothing.
 */
#include "cli/sample_tree.h"

#include <chrono>
#include <ostream>

#include "cli/completion.h"

namespace tamso::cli::testing {

std::unique_ptr<SampleTree> MakeSampleTree() {
  auto tree = std::make_unique<SampleTree>();
  SampleTree* t = tree.get();
  // The hooks keep a raw pointer to the SampleTree. It stays good when the unique_ptr is moved,
  // because the object itself stays put on the heap, but a hook must not run after the tree is
  // destroyed.
  auto record = [t](std::string hook) {
    return [t, hook](Command& cmd, const std::vector<std::string>& args) -> base::Status {
      t->calls.push_back(cmd.CommandPath() + ":" + hook);
      // The pre-run hooks leave args alone, so a command that stops before its handler still shows
      // the arguments of an earlier run.
      if (hook == "run") t->args = args;
      return base::Ok();
    };
  };

  tree->root = std::make_unique<Command>(CommandSpec{
      .use = "clidemo",
      .short_help = "Demo of the command tree",
      .version = "v1.2.3",
      .persistent_pre_run = record("persistent-pre-run"),
  });
  Command& root = *tree->root;
  FlagSet& global = root.PersistentFlags();
  global.Bool("debug", false, "Enable debug logging");
  global.Bool("dev", false, "Use local development servers").Hide();
  global.Bool("json", false, "Output results as JSON");
  global.Bool("quiet", false, "Suppress non-essential output").Short('q');
  global.String("chdir", "", "Run as if started in this directory").Short('C');

  root.AddCommand(
      {.use = "version", .short_help = "Show version information", .run = record("run")});

  Command& test = root.AddCommand({.use = "test", .short_help = "Manage tests"});
  Command& run = test.AddCommand({
      .use = "run <name>",
      .short_help = "Run a test",
      .long_help = "Run a test on a cloud device.",
      .example = "  clidemo test run login-flow\n  clidemo test run login-flow --retries 3",
      .args = ExactArgs(1),
      .pre_run = record("pre-run"),
      .run = record("run"),
  });
  FlagSet& rf = run.Flags();
  // No other flag here starts with "re", which lets the shell tests complete "--re" straight to
  // "--retries".
  rf.Int("retries", 1, "Number of attempts").Short('r');
  rf.Duration("timeout", std::chrono::minutes(0), "Give up after this long");
  rf.String("platform", "", "Build platform from the project configuration");
  rf.Float64("threshold", 0.5, "Pass ratio");
  rf.StringArray("env", {}, "Launch variable KEY=VALUE (repeatable)");
  rf.StringSlice("tag", {}, "Tags, comma separated");
  // Shares its name with the persistent flag on the root, so the tree covers a local flag and an
  // inherited one that collide.
  rf.Bool("json", false, "Print the result document");
  rf.Bool("wait", false, "Wait for the result").Short('w');

  test.AddCommand({.use = "list",
                   .aliases = {"ls"},
                   .short_help = "List tests",
                   .args = NoArgs(),
                   .run = record("run")});

  Command& login = root.AddCommand({.use = "login", .short_help = "Sign in", .run = record("run")});
  login.Flags()
      .String("api-key", "", "API key for headless auth (omit value to be prompted)")
      .NoOptDefault("prompt");

  root.AddCommand({.use = "sync",
                   .short_help = "Sync tests",
                   .args = NoArgs(),
                   .deprecated = "use \"clidemo test sync\" instead",
                   .run = record("run")});
  root.AddCommand(
      {.use = "secret", .short_help = "Not for users", .hidden = true, .run = record("run")});

  root.AddCommand({
      .use = "completion [bash|zsh|fish|powershell]",
      .short_help = "Generate shell completion scripts",
      .valid_args = {"bash", "zsh", "fish", "powershell"},
      .args = MatchAll({ExactArgs(1), OnlyValidArgs()}),
      .run = [](Command& cmd, const std::vector<std::string>& args) -> base::Status {
        // Scripts are generated from the root, not from this subcommand, so they cover the whole
        // program.
        const Command& r = cmd.Root();
        // Indexing args[0] relies on ExactArgs(1) having passed, and OnlyValidArgs limits it to
        // the four names tested here.
        if (args[0] == "bash") GenBashCompletion(r, cmd.Out());
        if (args[0] == "zsh") GenZshCompletion(r, cmd.Out());
        if (args[0] == "fish") GenFishCompletion(r, cmd.Out());
        if (args[0] == "powershell") GenPowerShellCompletion(r, cmd.Out());
        return base::Ok();
      },
      .disable_flags_in_use_line = true,
  });
  return tree;
}

}  // namespace tamso::cli::testing
