// The tree a command line needs. Building all of it costs every run, so a
// line that works within one top-level command gets the root with that
// command alone (and `upgrade`, which the version notice may run); a line
// that lists, suggests among or completes the top-level commands gets the
// whole tree. Either answers the line the same.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace tamso::cmd {

// The tree for args (without the program name): a branch of the whole tree
// or all of it.
std::unique_ptr<cli::Command> newRootCmdFor(const std::vector<std::string>& args);

// The top-level commands' names and aliases ("" for none) in the root's
// order, as the branch builder knows them.
std::vector<std::pair<std::string_view, std::string_view>> topLevelNames();

}  // namespace tamso::cmd
