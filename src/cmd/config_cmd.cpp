// The `config` group and its read-only subcommands `path` and `show`.
#include "cmd/commands.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newConfigCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "config",
      .short_help = "Inspect and synchronize project configuration",
      .long_help = "Inspect, validate, migrate, pull, and publish .tamso/config.yaml.\n"
                   "\n"
                   "Examples:\n"
                   "  tamso config path\n"
                   "  tamso config show\n"
                   "  tamso config validate\n"
                   "  tamso config migrate --check\n"
                   "  tamso config push\n"
                   "  tamso config pull\n"
                   "  tamso config authorize-cursor-proof",
      .run = printOwnHelp,
  });
}

}  // namespace tamso::cmd
