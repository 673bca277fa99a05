// `tamso mcp serve` as a process a test starts and speaks to itself.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/proc/proc.h"
#include "support/run_tamso.h"

namespace tamso::harness {

// The command of `tamso mcp serve` with extra arguments, in the environment a
// run with options gets with HOME at home and bin_dir first on PATH; its
// standard input and output on pipes.
inline platform::proc::Command McpServeCommand(const RunOptions& options, const std::string& home,
                                               const std::string& bin_dir = "",
                                               const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {TamsoBinary(), "mcp", "serve"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  platform::proc::Command cmd = platform::proc::MakeCommand(std::move(argv));
  cmd.env.emplace();
  for (const auto& [k, v] : ChildEnvironment(options, home, bin_dir))
    cmd.env->push_back(k + "=" + v);
  cmd.stdin_from = platform::proc::Input::Pipe();
  cmd.stdout_to = platform::proc::Output::Pipe();
  return cmd;
}

}  // namespace tamso::harness
