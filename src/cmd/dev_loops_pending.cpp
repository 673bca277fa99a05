// The loop entry points that this version does not have yet: each fails with
// exit status 1 and says so, never succeeding without having run.
#include <fmt/format.h>

#include "cli/command.h"
#include "cmd/dev_start.h"

namespace tamso::cmd {

namespace {

base::Error notAvailable(const cli::Command& cmd, std::string_view what) {
  return base::Error(
      fmt::format("{} ({}) is not available in this version", cmd.CommandPath(), what));
}

}  // namespace

base::Status runDevRebuildOnly(cli::Command& cmd, const std::string&, const std::string&,
                               const projectDevInvocation&) {
  return notAvailable(cmd, "native rebuild loop");
}

base::Status runDevHotReloadLoop(cli::Command& cmd, const devHotReloadStart&) {
  return notAvailable(cmd, "hot-reload loop");
}

}  // namespace tamso::cmd
