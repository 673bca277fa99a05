// One command line run by /bin/sh, for tests that set up or check files with
// outside tools (git, tar).
#pragma once

#include <string>

namespace tamso::harness {

// The combined standard output and error of `command`; its exit status goes
// into *code.
std::string Shell(const std::string& command, int* code);

}  // namespace tamso::harness
