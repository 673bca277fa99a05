// The top-level commands, one builder each, in the order the root adds them.
//
// A command family lives in its own source file, which defines its builder
// and attaches its subcommands and flags there:
//
//   std::unique_ptr<cli::Command> newWorkflowCmd() {
//     auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{...});
//     cmd->AddCommand(newWorkflowRunCmd());
//     return cmd;
//   }
//
// Groups whose commands are still to come are defined in groups.cpp; a family
// that grows moves its builder from there into its own file.
#pragma once

#include <memory>

#include "cli/command.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newVersionCmd();
std::unique_ptr<cli::Command> newAuthCmd();
std::unique_ptr<cli::Command> newInitCmd();
std::unique_ptr<cli::Command> newAppCmd();
std::unique_ptr<cli::Command> newExploreCmd();
std::unique_ptr<cli::Command> newTovraCmd();
std::unique_ptr<cli::Command> newBuildCmd();
std::unique_ptr<cli::Command> newCacheCmd();
std::unique_ptr<cli::Command> newTestCmd();
std::unique_ptr<cli::Command> newWorkflowCmd();
std::unique_ptr<cli::Command> newSessionCmd();
std::unique_ptr<cli::Command> newReportCmd();
std::unique_ptr<cli::Command> newProofCmd();
std::unique_ptr<cli::Command> newConfigCmd();
std::unique_ptr<cli::Command> newGithubCmd();
std::unique_ptr<cli::Command> newGlobalCmd();
std::unique_ptr<cli::Command> newSyncCmd();
std::unique_ptr<cli::Command> newModuleCmd();
std::unique_ptr<cli::Command> newScriptCmd();
std::unique_ptr<cli::Command> newTagCmd();
std::unique_ptr<cli::Command> newFileCmd();
std::unique_ptr<cli::Command> newDocsCmd();
std::unique_ptr<cli::Command> newMcpCmd();
std::unique_ptr<cli::Command> newSchemaCmd();
std::unique_ptr<cli::Command> newDoctorCmd();
std::unique_ptr<cli::Command> newPingCmd();
std::unique_ptr<cli::Command> newFeedbackCmd();
std::unique_ptr<cli::Command> newUpgradeCmd();
std::unique_ptr<cli::Command> newCompletionCmd();
std::unique_ptr<cli::Command> newDeviceCmd();
std::unique_ptr<cli::Command> newDevCmd();
std::unique_ptr<cli::Command> newRunCmd();
std::unique_ptr<cli::Command> newSkillCmd();
// The `build` family, defined with its handlers (newBuildCmd returns it).
std::unique_ptr<cli::Command> newProjectBuildCmd();
// The `cache` family, defined with its handlers (newCacheCmd returns it).
std::unique_ptr<cli::Command> newBuildCacheCmd();
// `tovra annotations`, which `tovra` adds as its last subcommand.
std::unique_ptr<cli::Command> newTovraAnnotationsCmd();

// The handler of a group that runs without a word: prints the group's help
// and succeeds; a word that names no subcommand fails as at the top level
// ("unknown command %q for %q" with similar names).
base::Status printOwnHelp(cli::Command& cmd, const std::vector<std::string>& args);

// The handler of a command that this version does not have yet: fails with
// "<command path> is not available in this version".
base::Status notAvailableYet(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace tamso::cmd
