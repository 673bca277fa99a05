// The subcommands of `tamso build`.
#pragma once

#include <memory>

namespace tamso::cli {
// Declares builders that each hand their caller a subcommand to own; cli::Command is only named
// here, so callers need its full definition.
class Command;
}

namespace tamso::cmd {

std::unique_ptr<cli::Command> newBuildUploadCmd();
std::unique_ptr<cli::Command> newBuildRemoteCmd();
std::unique_ptr<cli::Command> newBuildListCmd();
std::unique_ptr<cli::Command> newBuildSecretCmd();
std::unique_ptr<cli::Command> newBuildCancelCmd();
std::unique_ptr<cli::Command> newBuildStatusCmd();

}  // namespace tamso::cmd
