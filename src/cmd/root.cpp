// The root command, its global flags and pre-run hook, dispatch and exit
// statuses.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>

#include "api/client.h"
#include "api/retry_notice.h"
#include "base/text.h"
#include "cli/completion.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/run_interrupt.h"
#include "cmd/kit/services.h"
#include "cmd/program.h"
#include "cmd/root_tree.h"
#include "config/base_urls.h"
#include "diag/logger.h"
#include "platform/fs/fs.h"
#include "platform/signal/ends.h"
#include "tui/tui.h"
#include "ui/terminal_text.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// The commands that need no address, and the two that diagnose them.
bool skipsAddressSettings(const cli::Command& cmd) {
  static const std::set<std::string, std::less<>> kSkipping = {"help",
                                                               "version",
                                                               "completion",
                                                               "doctor",
                                                               "ping",
                                                               cli::kCompleteCommand,
                                                               cli::kCompleteNoDescCommand};
  for (const cli::Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (kSkipping.contains(c->Name())) return true;
  }
  return false;
}

}  // namespace

base::Status rootPersistentPreRun(cli::Command& cmd, const std::vector<std::string>&) {
  std::string dir = stringFlag(cmd, "chdir");
  if (!base::text::TrimSpace(dir).empty() && ::chdir(dir.c_str()) != 0) {
    std::string reason = platform::fs::PathError("chdir", dir, errno).text();
    ui::PrintPlainError(fmt::format("Error: --chdir {}: {}\n", dir, reason));
    services(cmd).hooks.exitProcess(kExitFailure);
  }

  bool debug = boolFlag(cmd, "debug");
  if (debug) {
    diag::SetDebug(true);
    diag::Debugf("Debug logging enabled");
  }
  ui::SetDebugMode(debug);

  ui::SetQuietMode(boolFlag(cmd, "quiet") || boolFlag(cmd, "json"));

  // An address setting that is no address is refused before anything uses
  // it (help, the version and completion need none).
  if (!skipsAddressSettings(cmd)) {
    TAMSO_TRY(config::CheckBackendURLOverride());
    TAMSO_TRY(config::CheckAppURLOverride());
  }

  api::SetDefaultVersion(resolvedVersion());
  api::SetDebugLogger([](std::string_view line) { ui::PrintDebug(line); });

  const Hooks& hooks = services(cmd).hooks;
  if (!hooks.shouldSkipVersionCheck(cmd)) hooks.startVersionCheck(resolvedVersion());
  return base::Ok();
}

base::Status runRoot(cli::Command& cmd, const std::vector<std::string>&) {
  bool json = boolFlag(cmd, "json");
  bool quiet = boolFlag(cmd, "quiet");
  bool dev = boolFlag(cmd, "dev");
  const Hooks& hooks = services(cmd).hooks;
  if (hooks.runHub && tui::ShouldRunTUI(json, quiet)) {
    // The hub lives long: a hint is said with its line, not at its end.
    ui::HintsInline inline_hints;
    base::Status st = hooks.runHub(resolvedVersion(), dev);
    if (!st.ok()) {
      ui::PrintPlainError("TUI error: " + st.error().text() + "\n");
      hooks.exitProcess(kExitFailure);
    }
    return base::Ok();
  }
  cmd.StyledOut() << ui::GetCondensedHelp() << std::flush;
  return base::Ok();
}

namespace {

using Builder = std::unique_ptr<cli::Command> (*)();

// A top-level command: its name and alias as its builder declares them (a
// test holds the two together), and whether it works on the whole tree.
struct TopLevel {
  std::string_view name;
  std::string_view alias;
  Builder build;
  bool whole_tree = false;
};

constexpr TopLevel kTopLevel[] = {
    {"version", "", newVersionCmd},
    {"auth", "", newAuthCmd},
    {"init", "", newInitCmd},
    {"app", "", newAppCmd},
    {"explore", "", newExploreCmd},
    {"tovra", "", newTovraCmd},
    {"build", "", newBuildCmd},
    {"cache", "", newCacheCmd},
    {"test", "", newTestCmd},
    {"workflow", "", newWorkflowCmd},
    {"session", "", newSessionCmd},
    {"report", "", newReportCmd},
    {"proof", "", newProofCmd},
    {"config", "", newConfigCmd},
    {"github", "", newGithubCmd},
    {"global", "", newGlobalCmd},
    {"sync", "", newSyncCmd},
    {"module", "", newModuleCmd},
    {"script", "", newScriptCmd},
    {"tag", "", newTagCmd},
    {"file", "", newFileCmd},
    {"docs", "", newDocsCmd},
    {"mcp", "", newMcpCmd, true},
    {"schema", "", newSchemaCmd, true},
    {"doctor", "", newDoctorCmd},
    {"ping", "", newPingCmd},
    {"feedback", "", newFeedbackCmd},
    {"upgrade", "update", newUpgradeCmd},
    {"completion", "", newCompletionCmd, true},
    {"device", "", newDeviceCmd},
    {"dev", "", newDevCmd},
    {"run", "", newRunCmd},
    {"skill", "", newSkillCmd},
};

// Built into every branch: the version notice may run it after any command.
constexpr std::string_view kUpgrade = "upgrade";

std::unique_ptr<cli::Command> newRootShell() {
  auto root = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "tamso",
      .short_help = "Mobile app testing on cloud devices",
      .long_help_func = ui::GetHelpText,
      .version = resolvedVersion(),
      .persistent_pre_run = rootPersistentPreRun,
      .run = runRoot,
  });
  // The flags keep their values themselves: each tree has its own.
  cli::FlagSet& global = root->PersistentFlags();
  global.Bool("debug", false, "Enable debug logging");
  global.Bool("dev", false, "Use local development servers (reads PORT from .env files)").Hide();
  global.Bool("json", false, "Output results as JSON (where supported)");
  global.Bool("quiet", false, "Suppress non-essential output").Short('q');
  global
      .String("chdir", "",
              "Run as if started in this directory (the project dir containing .tamso/)")
      .Short('C');
  return root;
}

// The first top-level command that a word of line names.
const TopLevel* firstNamed(const std::vector<std::string>& line) {
  for (const std::string& word : line) {
    for (const TopLevel& top : kTopLevel) {
      if (word == top.name || (!top.alias.empty() && word == top.alias)) return &top;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<cli::Command> newRootCmd() {
  std::unique_ptr<cli::Command> root = newRootShell();
  for (const TopLevel& top : kTopLevel)
    root->AddCommand(top.build());
  return root;
}

std::unique_ptr<cli::Command> newRootCmdFor(const std::vector<std::string>& args) {
  // A completion request completes its last word on the line before it.
  std::vector<std::string> line = args;
  if (!args.empty() &&
      (args[0] == cli::kCompleteCommand || args[0] == cli::kCompleteNoDescCommand)) {
    if (args.size() < 3) return newRootCmd();
    line.assign(args.begin() + 1, args.end() - 1);
  }
  const TopLevel* named = firstNamed(line);
  if (named == nullptr || named->whole_tree) return newRootCmd();
  std::unique_ptr<cli::Command> root = newRootShell();
  for (const TopLevel& top : kTopLevel) {
    if (&top == named || top.name == kUpgrade) root->AddCommand(top.build());
  }
  // The word may be a flag's value, or follow another word: the branch serves
  // the line only when the line's lookup reaches into it, as it then does on
  // the whole tree.
  if (root->Find(line).command == root.get()) return newRootCmd();
  return root;
}

std::vector<std::pair<std::string_view, std::string_view>> topLevelNames() {
  std::vector<std::pair<std::string_view, std::string_view>> names;
  for (const TopLevel& top : kTopLevel)
    names.emplace_back(top.name, top.alias);
  return names;
}

namespace {

// A request tried again is shown on a terminal, so that the wait is not
// silent.
void showRetry(const api::RetryNotice& n) {
  const std::string why = n.status == 0 ? std::string("could not reach the service")
                                        : fmt::format("the service answered HTTP {}", n.status);
  ui::SpinnerNote(fmt::format("{}; trying again, {} of {}", why, n.attempt, n.attempts));
}

}  // namespace

cli::ExecuteResult executeWithVersionNotice(cli::Command& root,
                                            const std::vector<std::string>& args,
                                            std::shared_ptr<const Services> s) {
  const Hooks& hooks = s->hooks;
  // The hints this command's lines hold back, said after its last line.
  ui::HeldHints hints;
  cli::ExecuteResult result =
      root.Execute(args, api::WithRetryObserver(withServices(base::Background(), s), showRetry));
  // The error line comes first, then the notice; the caller acts on the error.
  // A command whose reader left ends as a broken pipe does, with no line.
  if (!result.status.ok() && platform::signal::OutputLost()) {
    platform::signal::EndAsBrokenPipe();
  }
  if (!result.status.ok()) {
    std::cout.flush();
    std::ostringstream line;
    cli::PrintError(result, line);
    ui::PrintPlainError(line.str());
  }
  // A hint any line held back is said once, after the last line.
  hints.Say();
  hooks.printVersionWarning(result.command != nullptr ? result.command : &root);
  return result;
}

std::optional<std::string> unknownCommandWord(std::string_view text) {
  if (text.find("unknown command") == std::string_view::npos) return std::nullopt;
  constexpr std::string_view kPhrase = "unknown command \"";
  size_t start = text.find(kPhrase);
  if (start == std::string_view::npos) return std::nullopt;
  start += kPhrase.size();
  size_t end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

int Execute(cli::Command& root, const std::vector<std::string>& args,
            std::shared_ptr<const Services> s) {
  s->hooks.installAnalytics(root);
  cli::ExecuteResult result = executeWithVersionNotice(root, args, s);
  if (result.status.ok()) return kExitOK;
  if (base::As<interruptedCommand>(result.status.error())) return kExitInterrupted;
  if (result.command != &root) return kExitFailure;
  if (auto word = unknownCommandWord(result.status.error().text())) {
    if (auto suggestion = suggestCorrectCommand(*word, args, root)) {
      printCommandSuggestion(*suggestion);
    }
  }
  return kExitFailure;
}

}  // namespace tamso::cmd
