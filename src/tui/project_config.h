// The hub's view of the project configuration: the state of the working
// directory, the recovery that repairs a failing configuration and the
// copy-pasteable commands it suggests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/shown_command.h"

namespace tamso::config {
struct ProjectContext;
}  // namespace tamso::config

namespace tamso::tui {

struct HubServices;

// One of "configured", "missing", "selection_required", "legacy", "invalid"
// or "unavailable".
using projectConfigState = std::string;
// What a setup step or recovery does: "login", "initialize_project",
// "migrate_project", ...
using setupAction = std::string;

struct projectConfigStatus {
  projectConfigState State;
  std::string WorkingDirectory;
  // The working directory when the program was started with -C/--chdir.
  std::string CommandRoot;
  std::string ConfigPath;
  // Present only when configured.
  std::shared_ptr<const config::ProjectContext> Project;
  // Project roots below the working directory, sorted.
  std::vector<std::string> CandidateRoots;
  std::optional<base::Error> Err;
};

struct projectConfigRecovery {
  std::string Summary;
  base::ShownCommand Command;
  base::ShownCommand AlternativeCommand;
  base::ShownCommand PreviewCommand;
  std::vector<base::ShownCommand> CandidateCommands;
  setupAction Action;
};

// An error that carries its recovery; its cause stays reachable.
struct projectConfigRecoveryError {
  projectConfigRecovery recovery;
  std::string Text() const;
};

// A project exists below the working directory and must be chosen.
struct nestedProjectSelectionError {
  std::string WorkingDirectory;
  std::vector<std::string> Roots;
  std::string Text() const;
};

// "tamso", then "-C <root>" when the trimmed root is not empty, then the
// arguments, each one word.
base::ShownCommand projectConfigCommand(std::string_view root,
                                        const std::vector<std::string>& args);
// "git init && tamso init -y", with "-C <dir>" forms when dir is given.
base::ShownCommand projectConfigGitInitCommand(std::string_view dir);
projectConfigRecovery nestedProjectConfigRecovery(const std::vector<std::string>& roots);

// Whether every command of the plan can be shown.
bool pasteablePlan(const projectConfigRecovery& r);

// The recovery that repairs err, if one applies.
std::optional<projectConfigRecovery> projectConfigRecoveryForError(
    const std::optional<base::Error>& err, std::string_view command_root);
// The nested-project recovery when the status lists candidate roots, else
// the recovery of err.
std::optional<projectConfigRecovery> projectConfigRecoveryForStatus(
    const std::optional<base::Error>& err, const projectConfigStatus& status);
// err made to carry its recovery when one applies; otherwise unchanged.
base::Error actionableProjectConfigError(const base::Error& err, std::string_view command_root);

// The command root from the program's arguments: the working directory when
// they hold -C or --chdir with a non-blank value, else "".
std::string commandRootFromArgs(const std::vector<std::string>& args,
                                const std::string& working_directory);
// Classifies the working directory of services.
projectConfigStatus currentProjectConfigStatus(const HubServices& services);

struct healthDiagnostic {
  std::string Code;
  std::string Message;
};
// The machine code and one sentence naming the repair command.
healthDiagnostic projectConfigHealthDiagnostic(const base::Error& err,
                                               std::string_view command_root);

// The distinct, trimmed, non-empty app ids of every build profile, sorted.
std::vector<std::string> canonicalConfiguredAppIDs(const config::ProjectContext* project);

}  // namespace tamso::tui
