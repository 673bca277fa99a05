// The program's frame: process roles, the root command with its pre-run
// hook and handler, dispatch with the unknown-command suggestion.
//
//   int main(int argc, char** argv) { return tamso::cmd::Main(argc, argv); }
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace tamso::cmd {

struct Services;

// --- Process ---

// Chooses the process role and runs it; returns the exit status.
int Main(int argc, char** argv);

// The telemetry-sender role: reads one batch from in and returns. Runs when
// TAMSO_TELEMETRY_HELPER is exactly "1".
void runTelemetrySender(std::istream& in);
bool isTelemetrySenderRole(const char* helper_env);

// --- Root command ---

// The whole command tree: the root with its persistent flags and the 33
// top-level commands in their fixed order. A tree serves one command line.
std::unique_ptr<cli::Command> newRootCmd();

// The root's pre-run hook and handler.
base::Status rootPersistentPreRun(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runRoot(cli::Command& cmd, const std::vector<std::string>& args);

// Dispatches args (without the program name) on root with services, prints a
// returned error with the suggestion when one applies, and gives the exit
// status.
int Execute(cli::Command& root, const std::vector<std::string>& args,
            std::shared_ptr<const Services> services);
// Dispatch, the error line of a failed command, then the version notice.
cli::ExecuteResult executeWithVersionNotice(cli::Command& root,
                                            const std::vector<std::string>& args,
                                            std::shared_ptr<const Services> services);

// The corrected command line for an unknown top-level word, if a rewrite
// rule applies.
std::optional<std::string> suggestCorrectCommand(std::string_view word,
                                                 const std::vector<std::string>& args,
                                                 const cli::Command& root);
// A blank line, "Did you mean:", the suggestion indented, a blank line.
void printCommandSuggestion(std::string_view suggestion);
// The word of an "unknown command "<word>"" error text, if it is one.
std::optional<std::string> unknownCommandWord(std::string_view error_text);

}  // namespace tamso::cmd
