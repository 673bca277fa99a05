// The `config` group and its read-only subcommands.
#include "base/json/record.h"
#include "base/json/writer.h"
#include "cmd/cmd.h"
#include "cmd/commands.h"
#include "cmd/config_sentences.h"

namespace tamso::cmd {

namespace {

// Wraps the path in an object, so the JSON form has a named key instead of a bare string.
struct configPathOutput {
  std::string path;
};
TAMSO_JSON_RECORD(configPathOutput) {
  field("path", &Self::path);
}

// Asks for the file context and not the whole project context, as the path is all that gets
// printed. Both output forms flush before returning.
base::Status runConfigPath(cli::Command& cmd, const std::vector<std::string>&) {
  auto wd = configSteps().workingDirectory();
  if (!wd.ok()) return base::Error::Wrap("get working directory", wd.error());
  auto file = configSteps().resolveLocalConfigFileContext(*wd, "");
  if (!file.ok()) return actionableLocalConfigError(file.error());
  if (projectConfigurationJSON(cmd)) {
    // An encoding failure returns here, before anything has been written.
    std::string line =
        TAMSO_TRY(base::json::Encode(configPathOutput{file->ConfigPath}, base::json::kCompactLine));
    cmd.Out() << line << std::flush;
    return base::Ok();
  }
  cmd.Out() << file->ConfigPath << "\n" << std::flush;
  return base::Ok();
}

}  // namespace

// One place that names the flag; `config path` and `config validate` both choose their output form
// through it.
bool projectConfigurationJSON(const cli::Command& cmd) {
  return boolFlag(cmd, "json");
}

// Builds the group and passes ownership to the caller. Run without a subcommand, it prints its own
// help. The examples are fixed text, so renaming a subcommand means editing them too. `path` is
// the one subcommand attached here.
std::unique_ptr<cli::Command> newConfigCmd() {
  auto config = std::make_unique<cli::Command>(cli::CommandSpec{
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
  config->AddCommand({
      .use = "path",
      .short_help = "Show the selected project config path",
      .args = cli::NoArgs(),
      .run = runConfigPath,
  });
  return config;
}

}  // namespace tamso::cmd
