// The `docs` command.
#include "cmd/kit/commands.h"
#include "ui/ui.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newDocsCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "docs",
      .short_help = "Open Tamso documentation in browser",
      .run = [](cli::Command&, const std::vector<std::string>&) -> base::Status {
        ui::PrintInfo("Opening documentation: {}", ui::DocsURL);
        if (base::Status st = ui::OpenBrowser(ui::DocsURL); !st.ok()) {
          ui::PrintError("Failed to open browser: {}", st.error().text());
        }
        return base::Ok();
      },
  });
}

}  // namespace tamso::cmd
