/*
 * Adds 2>&1 to a command line, reads its output through popen to the end and then takes the exit
 * status from pclose.
 */
#include "support/shell_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace tamso::harness {

std::string Shell(const std::string& command, int* code) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) {
    *code = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  *code = WEXITSTATUS(::pclose(p));
  return out;
}

}  // namespace tamso::harness
