// Handlers still to come.
#include "cmd/commands.h"
#include "cmd/device_actions.h"

namespace tamso::cmd {

#define TAMSO_PENDING(name) \
  base::Status name(cli::Command& cmd, const std::vector<std::string>& args) { \
    return notAvailableYet(cmd, args);                                           \
  }
TAMSO_PENDING(runDeviceReport)

}  // namespace tamso::cmd
