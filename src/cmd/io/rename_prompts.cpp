#include "cmd/io/rename_prompts.h"

#include <fmt/format.h>

#include "base/trimmed.h"
#include "cmd/io/helpers.h"
#include "ui/ui.h"

namespace tamso::cmd {

bool renamePromptsEnabled(bool non_interactive) {
  if (non_interactive) return false;
  return ui::IsInputTTY();
}

base::Result<std::string> promptForRenameName(std::string_view kind, std::string_view suggested) {
  std::string question = fmt::format("Enter new {} name", kind);
  question += suggested.empty() ? std::string(":") : fmt::format(" [{}]:", suggested);
  for (;;) {
    std::string answer = TAMSO_TRY(ui::Prompt(question));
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
  base::Result<bool> yes = ui::PromptConfirm("Apply rename?", true);
  if (!yes.ok()) {
    return base::Error::Wrap("cannot ask for confirmation (use --yes to rename without asking)",
                             yes.error());
  }
  return yes;
}

}  // namespace tamso::cmd
