// The guided prompts of the rename commands.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::cmd {

// How a rename's questions are answered without asking.
inline constexpr std::string_view kRenameWithoutAsking =
    "give the current and the new name as arguments, and --yes to apply without asking";

// False with the non-interactive flag; else whether a question can be asked
// (ui::CanAsk).
bool renamePromptsEnabled(bool non_interactive);

// Asks "Enter new <kind> name [<suggested>]:" (":" alone without a
// suggestion) until the trimmed answer passes validateResourceName; an empty
// answer takes the suggestion. An input failure is returned.
base::Result<std::string> promptForRenameName(std::string_view kind, std::string_view suggested);

// Asks "Apply rename?" (default yes). An answer that cannot be read fails
// with a message naming --yes.
base::Result<bool> confirmRename();

// A rename's selection that gave no choice: a question nobody could answer
// keeps its sentence; any other end is "selection cancelled".
base::Error renameSelectionFailed(const base::Error& err);

}  // namespace tamso::cmd
