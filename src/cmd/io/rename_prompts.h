// The guided prompts of the rename commands.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::cmd {

// False with the non-interactive flag; else whether standard input is a
// terminal.
bool renamePromptsEnabled(bool non_interactive);

// Asks "Enter new <kind> name [<suggested>]:" (":" alone without a
// suggestion) until the trimmed answer passes validateResourceName; an empty
// answer takes the suggestion. An input failure is returned.
base::Result<std::string> promptForRenameName(std::string_view kind, std::string_view suggested);

// Asks "Apply rename?" (default yes). An answer that cannot be read fails
// with a message naming --yes.
base::Result<bool> confirmRename();

}  // namespace tamso::cmd
