/*
 * Asks for a new name and for confirmation in a guided rename, and turns a selection that ended
 * without a choice into the error to return.
 */
#include "cmd/io/rename_prompts.h"

#include <fmt/format.h>

#include "base/trimmed.h"
#include "cmd/io/helpers.h"
#include "ui/ui.h"

namespace tamso::cmd {

bool renamePromptsEnabled(bool non_interactive) {
  if (non_interactive) return false;
  return ui::CanAsk();
}

base::Result<std::string> promptForRenameName(std::string_view kind, std::string_view suggested) {
  std::string question = fmt::format("Enter new {} name", kind);
  question += suggested.empty() ? std::string(":") : fmt::format(" [{}]:", suggested);
  // Only a valid name or a failed prompt ends the loop; a refused name prints its reason and asks
  // again.
  for (;;) {
    std::string answer = TAMSO_TRY(ui::Prompt(question, kRenameWithoutAsking));
    // Done before trimming, so an answer of blanks becomes empty and is validated as such instead
    // of taking the suggestion.
    if (answer.empty()) answer = std::string(suggested);
    answer = base::text::Trimmed(answer);
    if (auto valid = validateResourceName(answer, kind); !valid.ok()) {
      ui::PrintWarning("{}", valid.error().text());
      continue;
    }
    return answer;
  }
}

base::Result<bool> confirmRename() {
  return ui::PromptConfirm("Apply rename?", true, "use --yes to rename without asking");
}

base::Error renameSelectionFailed(const base::Error& err) {
  if (base::As<ui::UnansweredQuestion>(err)) return err;
  return base::Error::WithCause("selection cancelled", err);
}

}  // namespace tamso::cmd
