// The EAS sign-in check before a local Expo build: which EAS tool runs (the
// project's own, or a pinned download only after the user agreed), who the
// tool says is signed in, an interactive login when one is needed and
// possible, and whether the build may go ahead.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/shown_command.h"
#include "firstbuild/wizard_io.h"

namespace tamso::firstbuild {

// The EAS tool package run through npx when the project has none of its own;
// its major version is pinned so no unreviewed release is downloaded and run.
inline constexpr std::string_view kPinnedEASCLIPackage = "eas-cli@27";

// The whoami check's own time limit.
inline constexpr std::chrono::seconds kEASWhoAmITimeout{30};

// How the EAS tool is started in a project.
struct easTool {
  // The words before the tool's arguments ("node_modules/.bin/eas", or
  // "npx" "--yes" "eas-cli@27").
  std::vector<std::string> argv;
  // True when running it downloads the package (the npx form).
  bool downloads = false;

  // The words as a command shown to paste.
  base::ShownCommand command() const;
  // The shell text of the words, for build commands.
  std::string commandLine() const;
};

// The project's node_modules/.bin/eas when it is an executable file, else the
// pinned npx form.
easTool resolveEASTool(const std::string& projectDir);

// Preflight statuses.
inline constexpr std::string_view kEASAuthenticated = "authenticated";
inline constexpr std::string_view kEASNeedsLogin = "needs_login";
inline constexpr std::string_view kEASTooling = "tooling";
inline constexpr std::string_view kEASTransient = "transient";

std::string classifyEASAuthPreflight(std::string_view output,
                                     const std::optional<base::Error>& err);
// The first non-blank line of the output, else the error's text, else
// "unknown error".
std::string summarizeEASOutput(std::string_view output, const std::optional<base::Error>& err);

struct easCommandResult {
  std::string output;  // both streams, trimmed
  std::optional<base::Error> err;
};

// "<tool> whoami" in the project directory without standard input, its
// process group killed when the time limit passes or ctx ends.
easCommandResult runEASWhoAmI(
    const base::Context& ctx, const std::string& projectDir, const easTool& tool,
    base::Duration timeout = std::chrono::duration_cast<base::Duration>(kEASWhoAmITimeout));
// "<tool> login" on the program's own terminal.
base::Status runEASLoginInteractive(const base::Context& ctx, const std::string& projectDir,
                                    const easTool& tool);

// CI is not set (CI / GITHUB_ACTIONS non-blank) and standard input is a
// terminal.
bool canPromptForEASLogin();

struct easAuthSteps {
  std::function<easCommandResult(const std::string& projectDir, const easTool& tool)> whoami;
  std::function<base::Status(const std::string& projectDir, const easTool& tool)> login;
  std::function<bool()> canPrompt;
};

// The real steps under ctx (whoami with its time limit).
easAuthSteps realEASAuthSteps(const base::Context& ctx);

// True when the Expo build may go ahead. Asks before a download of the pinned
// tool and before a login; without a terminal it names the command to run.
bool ensureExpoEASAuth(const std::string& projectDir, const easTool& tool,
                       const easAuthSteps& steps, progress::Sink& out,
                       const wizardPrompts& prompts);

}  // namespace tamso::firstbuild
