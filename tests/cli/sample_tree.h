// A small tree in the shape of the program's: persistent root flags, a group
// with leaf commands that use each flag kind, an alias, a hidden and a
// deprecated command, and a completion command that prints the scripts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace tamso::cli::testing {

struct SampleTree {
  std::unique_ptr<Command> root;
  // "<command path>:<hook>" in the order hooks and handlers ran.
  std::vector<std::string> calls;
  // The positional arguments the last handler got.
  std::vector<std::string> args;
};

std::unique_ptr<SampleTree> MakeSampleTree();

}  // namespace tamso::cli::testing
