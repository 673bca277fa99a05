// The `dev` command tree.
#include "cli/command.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_logs_cmd.h"
#include "cmd/dev/dev_start.h"
#include "cmd/kit/commands.h"
#include "cmd/session/session_target.h"

namespace tamso::cmd {

namespace {

constexpr const char* kDevLongHelp =
    "Start and manage local development loops backed by cloud device sessions.\n"
    "\n"
    "Tamso detects your project type (Expo, React Native, Swift, Android), starts hot reload,\n"
    "provisions a cloud device, installs the latest dev build and opens a live viewer.\n"
    "'tamso dev' is the common path.\n"
    "\n"
    "Dev contexts are local to the worktree: separate worktrees each use the default context.\n"
    "Use --context only to target a specific named loop.\n"
    "\n"
    "After starting, drive the device with the tamso device commands, for example:\n"
    "  tamso device screenshot\n"
    "  tamso device tap --target \"Login button\"";

// The rule that attached sessions survive the end of the loop is also told in the help of `dev
// stop`; keep the two texts in step.
constexpr const char* kAttachLongHelp =
    "Record an existing, running device session as the primary device of a dev context, so\n"
    "that the next 'tamso dev --context <name>' reuses it instead of provisioning one.\n"
    "\n"
    "This does not start the dev loop. Attached sessions are left running when the loop\n"
    "exits; end or detach them with 'tamso device stop', the viewer or 'tamso dev stop'.\n"
    "Without --context the usual context resolution applies, and a missing context is\n"
    "created with the session's platform.";

// The start handler over the start flags bound to opts.
cli::Handler devStartHandler(std::shared_ptr<const devStartOptions> opts) {
  // The handler owns a share of the options. The flags hold only raw addresses into that object,
  // so this share keeps them valid for as long as the command keeps its handler, long after the
  // function that built the command has returned.
  return [opts = std::move(opts)](cli::Command& cmd, const std::vector<std::string>& args) {
    return runDevStart(cmd, args, *opts);
  };
}

// `dev start` gets its own options object, separate from the one newDevCmd binds. The two commands
// share the registration and the handler, but a value parsed into one's options does not appear in
// the other's.
std::unique_ptr<cli::Command> newDevStartCmd() {
  auto opts = std::make_shared<devStartOptions>();
  auto cmd = std::make_unique<cli::Command>(
      cli::CommandSpec{.use = "start",
                       .short_help = "Start a hot reload device loop",
                       .run = devStartHandler(opts)});
  // opts is still usable here because devStartHandler was given a copy of the pointer. Moving it
  // into the handler above would leave a null pointer to dereference on this line.
  registerDevStartFlags(*cmd, *opts);
  return cmd;
}

// The options are allocated on the heap and captured by value in the handler, since parsing and
// running happen after this function returns. The other subcommands with flags of their own follow
// the same pattern.
std::unique_ptr<cli::Command> newDevRebuildCmd() {
  auto opts = std::make_shared<devRebuildOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "rebuild",
      .short_help = "Trigger a rebuild in a running dev session",
      .long_help = "Send a rebuild signal to a running tamso dev process.\n"
                   "For use by agents, automation, and MCP tools.\n"
                   "\n"
                   "With --wait, blocks until the rebuild completes and reports the result.\n"
                   "With --json, outputs machine-readable status (implies --wait).",
      .example = "  tamso dev rebuild\n"
                 "  tamso dev rebuild --wait\n"
                 "  tamso dev rebuild --wait --json\n"
                 "  tamso dev rebuild --wait --timeout 60",
      .run = [opts](cli::Command& c,
                    const std::vector<std::string>&) { return runDevRebuild(c, *opts); },
  });
  cmd->Flags().Bool("wait", false, "Block until rebuild completes", &opts->wait);
  cmd->Flags().Int("timeout", 120, "Timeout in seconds (with --wait)", &opts->timeout);
  // Setting --json does not touch opts->wait. The implied wait promised in the help is therefore
  // up to runDevRebuild, which has to look at both fields.
  cmd->Flags().Bool("json", false, "Output result as JSON (implies --wait)", &opts->json);
  return cmd;
}

// Parsing fills the options and runDevStatus reads them. Without --wait-ready it prints one status
// and returns at once, whatever --timeout says.
std::unique_ptr<cli::Command> newDevStatusCmd() {
  auto opts = std::make_shared<devStatusOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "status",
      .short_help = "Check dev session state",
      .long_help = "Report whether a dev session is running and its current state.\n"
                   "Always outputs JSON.",
      .example = "  tamso dev status\n"
                 "  tamso dev status | jq .running\n"
                 "  tamso dev status | jq .last_rebuild_status",
      .run = [opts](cli::Command& c,
                    const std::vector<std::string>&) { return runDevStatus(c, *opts); },
  });
  cmd->Flags().Bool("wait-ready", false, "Block until the dev loop has a live device session",
                    &opts->waitReady);
  // The 300 here matches kDefaultReadyTimeoutSeconds, which runDevStatus substitutes for zero or
  // negative values. If only one is changed, leaving the flag out and passing --timeout 0 wait for
  // different times.
  cmd->Flags().Int("timeout", 300, "Timeout in seconds (with --wait-ready)", &opts->timeout);
  return cmd;
}

// There are no flags of its own to bind, so runDevAttach serves directly as the handler and no
// shared options are needed. The --context in the last example is the persistent flag that
// newDevCmd defines on the parent.
std::unique_ptr<cli::Command> newDevAttachCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "attach <session-id|index|active>",
      .short_help = "Attach a device session to a dev context",
      .long_help = kAttachLongHelp,
      .example = "  tamso dev attach active\n"
                 "  tamso dev attach 0\n"
                 "  tamso dev attach e2b927a6\n"
                 "  tamso dev attach active --context checkout",
      .args = cli::ExactArgs(1),
      .run = runDevAttach,
  });
}

// The context is a required argument here, whereas other subcommands choose theirs with --context.
// ExactArgs(1) rejects a missing or extra name before runDevContextUse is called, so the handler
// can count on one argument.
std::unique_ptr<cli::Command> newDevUseCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "use <context>",
      .short_help = "Set the current dev context",
      .long_help = "Mark a dev context as current, so that status, rebuild and stop target it\n"
                   "by default, and make its primary session the active device session.",
      .example = "  tamso dev use ios-main\n"
                 "  tamso dev use default",
      .args = cli::ExactArgs(1),
      .run = runDevContextUse,
  });
}

// The context name is optional, and the argument rule accepts any number of words. The handler
// therefore receives args as typed, and telling apart no name, one name, several names and a name
// combined with --all is left to runDevStop.
std::unique_ptr<cli::Command> newDevStopCmd() {
  auto opts = std::make_shared<devStopOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "stop [context]",
      .short_help = "Stop a dev context",
      .long_help = "Stop the local dev loop of a context. A device session the context created\n"
                   "is stopped too; an attached session is left running. --all stops every\n"
                   "context in the current worktree.",
      .example = "  tamso dev stop\n"
                 "  tamso dev stop ios-main\n"
                 "  tamso dev stop --all",
      .args = cli::ArbitraryArgs(),
      .run = [opts](cli::Command& c,
                    const std::vector<std::string>& args) { return runDevStop(c, args, *opts); },
  });
  cmd->Flags().Bool("all", false, "Stop all dev contexts in the current worktree", &opts->all);
  cmd->Flags().Bool("json", false, "Output result as JSON", &opts->json);
  return cmd;
}

// Extra words are not rejected by the argument rule; they reach runDevList in its argument list.
std::unique_ptr<cli::Command> newDevListCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List dev contexts in the current worktree",
      .long_help = "Show every dev context of the current worktree with its platform, state,\n"
                   "session and viewer address.",
      .args = cli::ArbitraryArgs(),
      .run = runDevList,
  });
}

// `auth` itself has no handler and only groups its subcommands; the work hangs on `refresh`.
std::unique_ptr<cli::Command> newDevAuthCmd() {
  auto auth = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "auth", .short_help = "Manage auth bypass state for the running dev session"});
  // A single flag needs no options struct, but it needs the same lifetime: the handler's copy of
  // the pointer keeps the bool alive, while the flag below holds only its address. The handler
  // must capture json by value for that reason.
  auto json = std::make_shared<bool>(false);
  auto refresh = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "refresh",
      .short_help = "Re-fire the auth bypass deep link from session boot values",
      .long_help =
          "Re-open the auth_bypass deep link on the active dev session using the same\n"
          "launch values applied at session boot. Use when the app under test shows a\n"
          "logged-out state mid-session but the boot token is still valid.\n"
          "\n"
          "Does not remint session.before_script or org launch variables: launch environment is\n"
          "fixed at boot, and apps that compare the deep-link token to\n"
          "TAMSO_AUTH_BYPASS_TOKEN (or another launch-env gate) reject a newly minted\n"
          "value. If the token itself expired, run `tamso dev stop` then\n"
          "`tamso dev` so a fresh mint is applied as launch environment.",
      .example = "  tamso dev auth refresh\n"
                 "  tamso dev auth refresh --json",
      .run = [json](cli::Command& c,
                    const std::vector<std::string>&) { return runDevAuthRefresh(c, *json); },
  });
  registerSessionTargetFlags(*refresh);
  refresh->Flags().Bool("json", false, "Output result as JSON", json.get());
  // This hands over ownership and leaves refresh null, so its flags have to be registered before
  // this line.
  auth->AddCommand(std::move(refresh));
  return auth;
}

}  // namespace

// The parent command runs the start handler itself, so plain `tamso dev` and `tamso dev start`
// both end in runDevStart, each with its own options. A new subcommand needs a builder like those
// above and an AddCommand call here.
std::unique_ptr<cli::Command> newDevCmd() {
  auto opts = std::make_shared<devStartOptions>();
  auto dev = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "dev",
      .short_help = "Start or attach a dev loop on a cloud device session",
      .long_help = kDevLongHelp,
      .run = devStartHandler(opts),
  });
  registerDevStartFlags(*dev, *opts);
  // The flag is persistent so that the subcommands accept it too, unlike the start flags above,
  // which `dev start` has to register again. It is bound to no variable: a handler asks its
  // command for the value, as runDevStatus does through getDevContextFlag.
  dev->PersistentFlags().String(
      "context", "", "Explicit dev context to target (optional; defaults are worktree-local)");
  dev->AddCommand(newDevStartCmd());
  dev->AddCommand(newDevRebuildCmd());
  dev->AddCommand(newDevStatusCmd());
  dev->AddCommand(newDevAttachCmd());
  dev->AddCommand(newDevUseCmd());
  dev->AddCommand(newDevStopCmd());
  dev->AddCommand(newDevListCmd());
  dev->AddCommand(newDevLogsCmd());
  dev->AddCommand(newDevAuthCmd());
  return dev;
}

}  // namespace tamso::cmd
