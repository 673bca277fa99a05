// The handler of a command whose flags are bound to the fields of one
// options value that the command owns.
//
//   auto opts = std::make_shared<fileListOptions>();
//   ... .run = withOptions(opts, runFileList) ...
//   list->Flags().Bool("json", false, "Output as JSON", &opts->json);
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace tamso::cmd {

// Calls run(cmd, args, *opts) with the options as parsed for this run.
template <class Options, class Run>
cli::Handler withOptions(std::shared_ptr<Options> opts, Run run) {
  return [opts = std::move(opts), run](cli::Command& cmd, const std::vector<std::string>& args) {
    return run(cmd, args, std::as_const(*opts));
  };
}

}  // namespace tamso::cmd
