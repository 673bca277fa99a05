/*
 * Decides whether an Expo build may start, by running the EAS CLI's whoami and sorting the outcome
 * into authenticated, needs login, tooling or transient. The tool is resolved first, as a
 * project-local binary or an npx download, and the eas commands run or shown are built from it.
 * ensureExpoEASAuth drives the flow through a record of callables, for which realEASAuthSteps
 * supplies the ones that start processes. An inconclusive check lets the build go on, while a
 * refused download, a broken tool or a missing login stops it with commands to run by hand.
 */
#include "firstbuild/eas_auth.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/gotext.h"
#include "base/shell_quote.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "platform/proc/proc.h"
#include "platform/term/terminal.h"
#include "progress/sink.h"

namespace tamso::firstbuild {

namespace {

namespace text = base::text;

bool easAuthContains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::vector<std::string> easAuthArgv(const easTool& tool, std::string_view subcommand) {
  std::vector<std::string> argv = tool.argv;
  argv.emplace_back(subcommand);
  return argv;
}

}  // namespace

base::ShownCommand easTool::command() const {
  return base::ShownCommand::Of(argv);
}

// Quotes each word separately, so an argument with spaces or shell characters stays one word when
// a shell reads the line.
std::string easTool::commandLine() const {
  std::vector<std::string> words;
  for (const auto& w : argv)
    words.push_back(base::ShellQuote(w));
  return text::Join(words, " ");
}

easTool resolveEASTool(const std::string& projectDir) {
  std::string local = text::JoinPath(projectDir, "node_modules/.bin/eas");
  struct stat st {};
  // stat follows symbolic links, so the links npm places in .bin count as regular files when their
  // target is one.
  if (::stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(local.c_str(), X_OK) == 0)
    return easTool{{"node_modules/.bin/eas"}, false};
  // The true marks a tool that npx may have to download, which makes ensureExpoEASAuth ask first.
  // The local path above is relative and works because the commands run with projectDir as their
  // directory.
  return easTool{{"npx", "--yes", std::string(kPinnedEASCLIPackage)}, true};
}

// Without an error the output is not read at all. With one, "Not logged in" gives needs login,
// "npx: command not found" gives tooling, and a bare "exit status 1" gives transient.
std::string classifyEASAuthPreflight(std::string_view output,
                                     const std::optional<base::Error>& err) {
  if (!err) return std::string(kEASAuthenticated);
  // Output and error text are searched together, since a program that could not start may show
  // only in the error, and a login request only in the output.
  std::string combined(text::TrimSpace(output));
  if (!combined.empty()) combined += "\n";
  combined += err->text();
  std::string t = text::ToLower(text::TrimSpace(combined));
  if (t.empty()) return std::string(kEASTransient);
  // The text was lowercased, so the phrases must be lowercase too. Unreadable stdin counts only
  // together with "log in", as alone it does not show what was being asked.
  if (easAuthContains(t, "not logged in") || easAuthContains(t, "log in to eas") ||
      easAuthContains(t, "an expo user account is required") ||
      (easAuthContains(t, "stdin is not readable") && easAuthContains(t, "log in")))
    return std::string(kEASNeedsLogin);
  // Tested after the login phrases, so text that matches both kinds is taken as a missing login.
  for (std::string_view phrase :
       {"npx: command not found", "command not found: npx", "executable file not found",
        "no such file or directory", "could not determine executable to run",
        "eas-cli: command not found", "unable to locate package eas-cli"}) {
    if (easAuthContains(t, phrase)) return std::string(kEASTooling);
  }
  return std::string(kEASTransient);
}

// Reduces the output to one line for a warning: "\nError: x\nmore" gives "Error: x". Blank output
// falls back to the error text, then to a fixed phrase.
std::string summarizeEASOutput(std::string_view output, const std::optional<base::Error>& err) {
  std::string_view rest = text::TrimSpace(output);
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = text::TrimSpace(rest.substr(0, nl));
    if (!line.empty()) return std::string(line);
    if (nl == std::string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  if (err && !err->text().empty()) return err->text();
  return "unknown error";
}

easCommandResult runEASWhoAmI(const base::Context& ctx, const std::string& projectDir,
                              const easTool& tool, base::Duration timeout) {
  std::string combined;
  platform::proc::Command cmd = platform::proc::MakeCommand(easAuthArgv(tool, "whoami"));
  cmd.dir = projectDir;
  // With no input to read, whoami cannot sit waiting for an answer to a login question.
  cmd.stdin_from = platform::proc::Input::Null();
  // Both streams are served on the waiting thread, so one buffer keeps
  // their order without a lock.
  auto append = [&combined](std::string_view line) {
    combined.append(line);
    combined += '\n';
  };
  cmd.stdout_to = platform::proc::Output::Lines(append);
  cmd.stderr_to = platform::proc::Output::Lines(append);
  cmd.timeout = timeout;
  auto run = platform::proc::Run(ctx, cmd);
  easCommandResult result;
  // Stored before the run is judged, so a command that failed or timed out keeps what it printed
  // for the classifier.
  result.output = text::Trimmed(combined);
  if (!run.ok()) {
    if (platform::proc::IsTimeout(run.error()))
      result.err = base::Error::Wrap(
          "EAS whoami did not answer within " + base::FormatDuration(timeout), run.error());
    else
      result.err = run.error();
  } else if (!run->success()) {
    // This text matches none of the classifier's phrases, so for a plain failed exit the output
    // alone decides the status.
    result.err = base::Error(run->signaled ? "signal: " + std::to_string(run->signal)
                                           : "exit status " + std::to_string(run->exit_code));
  }
  return result;
}

// Success means only that the login command exited cleanly; the caller runs whoami again to learn
// whether the user is logged in.
base::Status runEASLoginInteractive(const base::Context& ctx, const std::string& projectDir,
                                    const easTool& tool) {
  platform::proc::Command cmd = platform::proc::MakeCommand(easAuthArgv(tool, "login"));
  cmd.dir = projectDir;
  cmd.stdin_from = platform::proc::Input::Inherit();
  cmd.stdout_to = platform::proc::Output::Inherit();
  cmd.stderr_to = platform::proc::Output::Inherit();
  // The login reads the terminal, so it stays in the foreground group.
  cmd.new_process_group = false;
  auto run = platform::proc::Run(ctx, cmd);
  if (!run.ok()) return run.error();
  if (!run->success())
    return base::Error(run->signaled ? "signal: " + std::to_string(run->signal)
                                     : "exit status " + std::to_string(run->exit_code));
  return base::Ok();
}

bool canPromptForEASLogin() {
  for (const char* name : {"CI", "GITHUB_ACTIONS"}) {
    const char* v = std::getenv(name);
    // Any nonblank value turns prompting off, even "false"; an empty or blank variable counts as
    // unset.
    if (v && !text::TrimSpace(v).empty()) return false;
  }
  return platform::term::IsTerminal(STDIN_FILENO);
}

easAuthSteps realEASAuthSteps(const base::Context& ctx) {
  easAuthSteps steps;
  // Captures ctx by value, so the steps do not depend on the caller's variable staying alive.
  steps.whoami = [ctx](const std::string& dir, const easTool& tool) {
    return runEASWhoAmI(ctx, dir, tool);
  };
  steps.login = [ctx](const std::string& dir, const easTool& tool) {
    return runEASLoginInteractive(ctx, dir, tool);
  };
  steps.canPrompt = [] { return canPromptForEASLogin(); };
  return steps;
}

// True means the build may go on, not that a login was proven. The whoami and login steps are
// called without a check and must be set; canPrompt and the confirm prompt may be empty.
bool ensureExpoEASAuth(const std::string& projectDir, const easTool& tool,
                       const easAuthSteps& steps, progress::Sink& out,
                       const wizardPrompts& prompts) {
  const base::ShownCommand eas = tool.command();
  const base::ShownCommand loginLine = tool.command().Arg("login");
  const bool canPrompt = steps.canPrompt && steps.canPrompt();

  // Consent comes before whoami because that call would already make npx fetch the package, and
  // --yes silences npx's own question.
  if (tool.downloads) {
    bool agreed = false;
    if (canPrompt && prompts.confirm) {
      auto answer = prompts.confirm("EAS CLI is not installed in this project. Download and run " +
                                        base::ShellCommandInText(eas, '`') + "?",
                                    true);
      // A failed prompt counts as a refusal, although the suggested answer is yes.
      agreed = answer.ok() && *answer;
    }
    if (!agreed) {
      out.Warning("EAS CLI is not installed in this project (node_modules/.bin/eas).");
      out.Nested(progress::Tone::kDetail, "Install it: npm install --save-dev eas-cli");
      out.Nested(progress::Tone::kDetail, "Or run: " + loginLine.Shown());
      return false;
    }
  }

  easCommandResult first = steps.whoami(projectDir, tool);
  std::string status = classifyEASAuthPreflight(first.output, first.err);
  if (status == kEASAuthenticated) return true;
  // Handled before any login offer, since a tool that cannot run could not log in either.
  if (status == kEASTooling) {
    out.Warning("EAS CLI check failed: " + summarizeEASOutput(first.output, first.err));
    out.Info("Fix your local EAS setup:");
    out.Nested(progress::Tone::kDetail, tool.command().Arg("--version").Shown());
    out.Nested(progress::Tone::kDetail, loginLine.Shown());
    return false;
  }
  if (status == kEASTransient) {
    out.Warning("Could not verify EAS login before build: " +
                summarizeEASOutput(first.output, first.err));
    out.Detail("Continuing build anyway (preflight was inconclusive).");
    return true;
  }

  if (canPrompt && prompts.confirm) {
    auto answer = prompts.confirm(
        "EAS login required. Run " + base::ShellCommandInText(loginLine, '`') + " now?", true);
    if (answer.ok() && *answer) {
      // A failed login only warns; the whoami that follows decides. If it still reports a missing
      // login or a tooling problem, control falls through to the final warning.
      if (auto st = steps.login(projectDir, tool); !st.ok())
        out.Warning("EAS login failed: " + st.error().text());
      easCommandResult second = steps.whoami(projectDir, tool);
      std::string again = classifyEASAuthPreflight(second.output, second.err);
      if (again == kEASAuthenticated) {
        out.Success("EAS login confirmed.");
        return true;
      }
      if (again == kEASTransient) {
        out.Warning("Could not verify EAS login after login attempt: " +
                    summarizeEASOutput(second.output, second.err));
        out.Detail("Continuing build anyway (preflight was inconclusive).");
        return true;
      }
    }
  }
  // Reached when prompting is impossible, the user declined, or the second check did not clear the
  // build.
  out.Warning("EAS login is required before running Expo builds.");
  out.Nested(progress::Tone::kDetail, "Run: " + loginLine.Shown());
  return false;
}

}  // namespace tamso::firstbuild
