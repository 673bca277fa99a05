/*
 * Sorts command types into three recorded block types by exact comparison, with "instructions" as
 * the fallback for every type that is not named here.
 */
#include "interactive/step_record.h"

#include "interactive/command.h"

namespace tamso::interactive {

std::string blockTypeFor(std::string_view cmd_type) {
  if (cmd_type == cmdtype::Back || cmd_type == cmdtype::Wait || cmd_type == cmdtype::GoHome ||
      cmd_type == cmdtype::KillApp || cmd_type == cmdtype::Navigate ||
      cmd_type == cmdtype::OpenApp) {
    return "manual";
  }
  if (cmd_type == cmdtype::Validation) return "validation";
  return "instructions";
}

}  // namespace tamso::interactive
