// The handlers shared by command groups: a group run without a word prints
// its help; a command still to come says so.
#include "base/gotext.h"
#include "cmd/kit/commands.h"

namespace tamso::cmd {

base::Status printOwnHelp(cli::Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) return cli::ErrHelp();
  return base::Error("unknown command " + base::Quote(args[0]) + " for " +
                     base::Quote(cmd.CommandPath()) + cmd.FindSuggestions(args[0]));
}

base::Status notAvailableYet(cli::Command& cmd, const std::vector<std::string>&) {
  return base::Error(cmd.CommandPath() + " is not available in this version");
}

}  // namespace tamso::cmd
